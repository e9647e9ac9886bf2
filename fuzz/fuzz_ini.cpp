// INI bytes, read the way the program reads its settings, language and
// parameter files: QSettings in INI format with the UTF-8 codec, values
// converted with toInt, toDouble, toBool and toString and put to use. The
// main window reads the bytes as both of its files, draws its circle over a
// picture with what it read and, where the output is small, converts.
#include "failureoutput.h"
#include "fuzzsetup.h"
#include "mainwindowprobe.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdio>
#include <cstdint>

namespace {

// A fuzzing budget: larger maps are legal but slow every input down.
constexpr qint64 budgetPixels = 128 * 128;

struct Window
{
    QTemporaryDir files;
    QString folder = files.path();
    MainWindow window;
    MainWindowProbe probe{window};

    // As a silent batch: what it has to tell about a settings file goes to
    // a stream (here nowhere) instead of a box that would wait for an answer.
    Window()
    {
        probe.startupTimer()->stop();
        window.commandLine = QStringList{QStringLiteral("fuzz_ini"), QStringLiteral("/batch")};
        if (std::FILE *null = std::fopen("/dev/null", "w"))
            failureOutput() = null;
    }
};

// QSettings caches what it read by file name and checks only size and time,
// so each input gets names of its own.
QString freshName(const QString &folder, const char *kind)
{
    static quint64 counter = 0;
    return folder + "/" + QString::number(++counter) + kind;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

Window &window()
{
    static Window w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzApplication<QApplication>();
    window();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Window &w = window();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    w.window.settingFileName = freshName(w.folder, ".ini");
    w.window.langFileName = freshName(w.folder, "_lang.ini");
    if (writeBytes(w.window.settingFileName, bytes) && writeBytes(w.window.langFileName, bytes)) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        w.probe.srcImage() = picture;
        w.probe.imageWidth() = 40;
        w.probe.imageHeight() = 30;
        w.probe.circleSelected() = true;
        w.window.readShowString();
        if (qint64(w.probe.outputSizeX()) * w.probe.outputSizeY() <= budgetPixels)
            w.probe.convertImage();
    }
    QFile::remove(w.window.settingFileName);
    QFile::remove(w.window.langFileName);
    return 0;
}
