#include "pictureloading.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSize>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kSuffixes[] = {"png", "jpg", "jpeg", "jpe", "gif"};

bool fail(QImage &image, QString *why, const QString &reason)
{
    image = QImage();
    if (why)
        *why = reason;
    return false;
}

// The whole file, or false when it is no regular file or cannot be read. The
// file is opened without blocking, so that a FIFO is seen for what it is.
bool readRegularFile(const QString &path, QByteArray *bytes, bool *regular)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    *regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    QFile file;
    const bool opened = *regular && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!opened) {
        ::close(fd);
        return false;
    }
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// Memory the system can still give without swapping; -1 when unknown.
qint64 availableBytes()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : meminfo.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

int bitsPerPixel(QImage::Format format)
{
    return format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
}

QString tooLarge(qint64 bytes)
{
    return QStringLiteral("is too large (needs %1 MB)").arg((bytes + (1 << 20) - 1) >> 20);
}

// The size a header claims, checked before decoding; empty when it passes.
// Decoding takes the picture at the decoder's depth, and a conversion then
// makes a 32-bit copy of any other format.
QString sizeProblem(const QSize &claimed, QImage::Format format)
{
    const qint64 pixels = qint64(claimed.width()) * claimed.height();
    const int bits = bitsPerPixel(format);
    const qint64 decoded = pixels * bits / 8;
    const qint64 needed = bits == 32 ? decoded : decoded + pixels * 4;
    if (claimed.width() > maxPictureSide || claimed.height() > maxPictureSide || pixels > maxPicturePixels
        || decoded > maxImageBytes)
        return tooLarge(needed);
    const qint64 available = availableBytes();
    if (available >= 0 && needed > available)
        return tooLarge(needed);
    return QString();
}

// Whether the data runs to its format's end mark: PNG's IEND chunk, JPEG's
// end of image after the last scan (entropy-coded data never holds FF DA or
// FF D9, and an embedded thumbnail's end comes before the main scan), GIF's
// trailer. Anything after the mark (cameras append data) is allowed.
bool complete(const QByteArray &bytes, const QByteArray &format)
{
    if (format == "png")
        return bytes.contains(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    if (format == "jpeg" || format == "jpg") {
        const int scan = bytes.lastIndexOf(QByteArray("\xff\xda", 2));
        return scan >= 0 && bytes.indexOf(QByteArray("\xff\xd9", 2), scan) >= 0;
    }
    if (format == "gif") {
        int end = bytes.size();
        while (end > 0 && bytes.at(end - 1) == '\0')
            --end;
        return end > 0 && bytes.at(end - 1) == ';';
    }
    return true;
}

} // namespace

bool loadPicture(const QString &path, QImage &image, QString *why)
{
    QByteArray bytes;
    bool regular = true;
    if (!readRegularFile(path, &bytes, &regular))
        return fail(image, why, regular ? QStringLiteral("cannot be read") : QStringLiteral("is not a regular file"));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize claimed = reader.size();
    // A reader that cannot tell the size before decoding gives an invalid
    // size; such pictures are decoded as before.
    if (claimed.isValid()) {
        const QString problem = sizeProblem(claimed, reader.imageFormat());
        if (!problem.isEmpty())
            return fail(image, why, problem);
        if (QImage(claimed, reader.imageFormat() == QImage::Format_Invalid ? QImage::Format_ARGB32
                                                                            : reader.imageFormat()).isNull())
            return fail(image, why, QStringLiteral("not enough memory"));
    }
    const QByteArray format = reader.format();
    if (!format.isEmpty() && !complete(bytes, format))
        return fail(image, why, QStringLiteral("is incomplete"));
    image = reader.read();
    if (image.isNull())
        return fail(image, why, QStringLiteral("cannot be read"));
    return true;
}

bool loadPicture(const QString &path, QImage &image, const char **why)
{
    QString reason;
    if (loadPicture(path, image, &reason))
        return true;
    if (why) {
        if (reason.startsWith(QLatin1String("is too large")))
            *why = "is too large";
        else if (reason == QLatin1String("is not a regular file"))
            *why = "is not a regular file";
        else if (reason == QLatin1String("is incomplete"))
            *why = "is incomplete";
        else if (reason == QLatin1String("not enough memory"))
            *why = "not enough memory";
        else
            *why = "cannot be read";
    }
    return false;
}

bool hasPictureSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const char *s : kSuffixes)
        if (suffix == QLatin1String(s))
            return true;
    return false;
}

QStringList pictureNameFilters()
{
    QStringList filters;
    for (const char *s : kSuffixes)
        filters << QStringLiteral("*.") + QLatin1String(s);
    return filters;
}

QString withPictureFilters(const QString &filter)
{
    const int close = filter.lastIndexOf(QLatin1Char(')'));
    if (close < 0)
        return filter;
    const QString list = filter.left(close);
    QString added;
    for (const QString &pattern : pictureNameFilters())
        if (!list.split(QRegExp(QStringLiteral("[\\s(]+"))).contains(pattern, Qt::CaseInsensitive))
            added += QLatin1Char(' ') + pattern;
    return list + added + filter.mid(close);
}
