/*
 * Judges a map already on disk by its format, stored size and last bytes, so that a rerun can tell
 * which pictures still need work. The pixels are not decoded, so the check costs little even for
 * large maps. The other two functions serve the folders: one clears temporary files whose names
 * derive from the given outputs, the other tries out a folder with a real file.
 */
#include "outputfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

namespace {

// Whether the file ends with its format's end mark: PNG's IEND chunk,
// JPEG's end of image. Every map this program writes ends so.
bool endsWhole(QFile &file, const char *format)
{
    const bool png = qstrcmp(format, "png") == 0;
    // An IEND chunk is 4 bytes of length, 4 of type and 4 of checksum, so 12; JPEG ends in a
    // 2-byte marker.
    const qint64 tail = png ? 12 : 2;
    if (file.size() < tail || !file.seek(file.size() - tail))
        return false;
    const QByteArray end = file.read(tail);
    return png ? end == QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12) : end == QByteArray("\xff\xd9", 2);
}

} // namespace

// A file this program did not write, or wrote under other settings, is
// left alone; one cut short is what a killed writer leaves, and is redone.
OutputState outputState(const QString &path, const char *format, const QSize &size)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link needs the second test; it then counts as
    // Different, not Missing.
    if (!info.exists() && !info.isSymLink())
        return OutputState::Missing;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return OutputState::Different;
    if (file.size() == 0)
        return OutputState::Incomplete;
    QImageReader reader(&file);
    const QByteArray found = reader.format();
    const bool sameFormat = found == format || (found == "jpeg" && qstrcmp(format, "jpg") == 0);
    if (!sameFormat)
        return OutputState::Different;
    // Read before endsWhole(), which moves the position of the file the reader works on.
    const QSize stored = reader.size();
    if (!endsWhole(file, format))
        return OutputState::Incomplete;
    return stored == size ? OutputState::Complete : OutputState::Different;
}

int removeLeftovers(const QStringList &outputs)
{
    // Grouped so that each folder is listed once, however many outputs it holds.
    QHash<QString, QSet<QString>> namesByFolder;
    for (const QString &o : outputs) {
        const QFileInfo info(o);
        namesByFolder[info.absolutePath()].insert(info.fileName());
    }
    // For "a.png.x7Kq2Z" the capture is "a.png"; the file goes only if that is one of the outputs.
    static const QRegularExpression temporary(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    int removed = 0;
    for (auto it = namesByFolder.cbegin(); it != namesByFolder.cend(); ++it) {
        const QDir folder(it.key());
        for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QRegularExpressionMatch m = temporary.match(entry);
            if (m.hasMatch() && it.value().contains(m.captured(1)) && QFile::remove(folder.filePath(entry)))
                ++removed;
        }
    }
    return removed;
}

bool prepareFolder(const QString &folder, QString *error)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        *error = QStringLiteral("is not a folder");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot be made");
        return false;
    }
    // The probe deletes itself when the function returns.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".sferalo-map-probe.XXXXXX")));
    if (!probe.open()) {
        *error = QStringLiteral("cannot be written: ") + probe.errorString();
        return false;
    }
    return true;
}
