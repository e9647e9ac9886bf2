// Picture bytes, read the way the program reads a picture file (format from
// the content, size checked before decoding), then converted by the pipeline
// into a small map.
#include "fuzzsetup.h"
#include "mappipeline.h"
#include "pictureloading.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

// A fuzzing budget, not a limit of the program: larger pictures are legal
// but would make every such input cost gigabytes and seconds.
constexpr int budgetSide = 2048;

// Removed when the fuzzer exits.
QString inputPath()
{
    static const QTemporaryDir folder;
    return folder.path() + "/input";
}

bool withinBudget(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    return !size.isValid() || (size.width() <= budgetSide && size.height() <= budgetSide);
}

// A circle, camera and angles taken from the picture's own size, so that
// every input converts something.
MapSettings settingsFor(const QImage &picture, quint8 choice)
{
    MapSettings s;
    s.centerX = picture.width() / 2;
    s.centerY = picture.height() / 2;
    s.radius = qMin(picture.width(), picture.height()) * (choice % 8) / 14;
    s.distance = 1.0 + (choice % 5) * 2.5;
    s.outputSizeX = 64;
    s.outputSizeY = 32;
    s.latitude = (choice % 7) * 30.0 - 90.0;
    s.longitude = (choice % 11) * 36.0 - 180.0;
    s.azimuth = (choice % 3) * 120.0;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzApplication<QGuiApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    if (!withinBudget(bytes))
        return 0;
    QFile file(inputPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 0;
    file.close();
    QImage picture;
    if (loadPicture(inputPath(), picture)) {
        const QImage map = makeMap(picture, settingsFor(picture, size ? data[0] : 0));
        if (map.size() != QSize(64, 32))
            __builtin_trap();
    }
    return 0;
}
