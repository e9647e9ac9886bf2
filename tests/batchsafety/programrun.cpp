/*
 * Starts a program in a process of its own, waits for it up to a deadline and hands back how it
 * ended and what it wrote to standard error. Around that it prepares what a run needs, from the
 * environment to sample pictures and settings, and inspects a live process or the files a run
 * leaves. The functions keep no results between calls.
 */
#include "programrun.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>

namespace batchsafety {

QProcessEnvironment userEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QT_LOGGING_RULES");
    // Under LeakSanitizer a clean exit lists the suppressions used; a leak
    // is still reported (and ends the program as crashed).
    const QString lsan = env.value("LSAN_OPTIONS");
    // Options are joined by ":", so those the caller has set stay in force; an empty value gets no
    // leading colon.
    env.insert("LSAN_OPTIONS", lsan + (lsan.isEmpty() ? "" : ":") + "print_suppressions=0");
    return env;
}

Run run(const QStringList &command, const QString &folder, const QProcessEnvironment &env, int ms)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(command.first(), command.mid(1));
    Run r;
    r.finished = p.waitForFinished(ms);
    if (!r.finished) {
        // The second wait lets the killed process end before its exit state and output are read.
        p.kill();
        p.waitForFinished();
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.errBytes = p.readAllStandardError();
    r.err = QString::fromUtf8(r.errBytes);
    return r;
}

QString described(const Run &r)
{
    return QString("finished %1, crashed %2, exit %3, stderr:\n%4")
            .arg(r.finished).arg(r.crashed).arg(r.exitCode).arg(r.err);
}

QString samplePicture()
{
    return QStringLiteral(SFERALO_SOURCE_DIR "/samples/globe.png");
}

QByteArray samplePng()
{
    return readAll(samplePicture());
}

QByteArray sampleJpeg()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(samplePicture()).save(&buffer, "jpg", 90);
    return bytes;
}

QByteArray batchSettings(const QString &outFolder, const QStringList &changes)
{
    QList<QPair<QString, QString>> keys{
        {"CenterX", "500"},      {"CenterY", "500"},      {"Radius", "490"},     {"Distance", "6.6"},
        {"OutputFolder", outFolder}, {"OutputFormat", "1"}, {"OutputSizeX", "1024"}, {"OutputSizeY", "512"},
    };
    for (const QString &change : changes) {
        // The value is everything after the first "=", so it may contain "=" itself. "Distance=1"
        // replaces 6.6, while "Latitude=nan" names no listed key and is appended.
        const QString key = change.section('=', 0, 0);
        const QString value = change.section('=', 1);
        auto it = std::find_if(keys.begin(), keys.end(), [&](const auto &k) { return k.first == key; });
        if (it == keys.end())
            keys.append({key, value});
        else
            it->second = value;
    }
    QByteArray text = "[General]\n";
    for (const auto &k : keys)
        text += (k.first + "=" + k.second).toUtf8() + "\n";
    return text;
}

QStringList lines(const QString &text)
{
    return text.split('\n', Qt::SkipEmptyParts);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool catches(qint64 pid, int signal)
{
    const QByteArray status = readAll(QString("/proc/%1/status").arg(pid));
    // The line holds a hexadecimal mask in which signal n is bit n - 1: SIGTERM, 15, is 0x4000. A
    // process that is gone gives no text, hence false.
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (signal - 1));
    return false;
}

QStringList scratchFiles(const QString &folder)
{
    // Matches "map.png.Ab12Cd" but not "map.png". `folder` must come without a trailing slash, as
    // one character after it is cut off below.
    static const QRegularExpression scratch(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (scratch.match(it.fileName()).hasMatch())
            found << path.mid(folder.size() + 1);
    }
    return found;
}

} // namespace batchsafety
