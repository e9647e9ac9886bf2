#include "pictureloading.h"

#include "hugepages.h"
#include "jpegread.h"
#include "pngread.h"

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
    const qint64 available = availableMemoryBytes();
    if (available >= 0 && needed > available)
        return tooLarge(needed);
    return QString();
}

quint8 byteAt(const QByteArray &bytes, qint64 i)
{
    return static_cast<quint8>(bytes.at(int(i)));
}

// Where the entropy-coded data that starts at `i` ends: at the first marker
// other than a stuffed FF 00 or a restart marker; -1 when the data runs out.
qint64 endOfScan(const QByteArray &bytes, qint64 i)
{
    for (; i + 1 < bytes.size(); ++i) {
        if (byteAt(bytes, i) != 0xff)
            continue;
        const quint8 next = byteAt(bytes, i + 1);
        if (next != 0x00 && !(next >= 0xd0 && next <= 0xd7) && next != 0xff)
            return i;
    }
    return -1;
}

// A JPEG walked segment by segment from its start to its end-of-image
// marker; anything after it (phones append videos) is left alone.
bool completeJpeg(const QByteArray &bytes)
{
    qint64 i = 2; // after the start-of-image marker
    while (i + 1 < bytes.size()) {
        if (byteAt(bytes, i) != 0xff)
            return false;
        const quint8 marker = byteAt(bytes, i + 1);
        if (marker == 0xd9)
            return true;
        if (marker == 0xff) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= bytes.size())
            return false;
        const qint64 length = (qint64(byteAt(bytes, i + 2)) << 8) | byteAt(bytes, i + 3);
        i += 2 + length;
        if (marker == 0xda) {
            i = i <= bytes.size() ? endOfScan(bytes, i) : -1;
            if (i < 0)
                return false;
        }
    }
    return false;
}

// Sub-blocks from `i` up to their zero-length terminator; the position after
// it, or -1 when the data runs out.
qint64 afterSubBlocks(const QByteArray &bytes, qint64 i)
{
    while (i < bytes.size()) {
        const quint8 size = byteAt(bytes, i);
        i += 1 + size;
        if (size == 0)
            return i;
    }
    return -1;
}

qint64 afterColourTable(const QByteArray &bytes, qint64 flagsAt, qint64 i)
{
    const quint8 flags = byteAt(bytes, flagsAt);
    return flags & 0x80 ? i + 3 * (qint64(2) << (flags & 7)) : i;
}

// A GIF walked block by block up to its trailer.
bool completeGif(const QByteArray &bytes)
{
    if (bytes.size() < 13)
        return false;
    qint64 i = afterColourTable(bytes, 10, 13);
    while (i >= 0 && i < bytes.size()) {
        const quint8 block = byteAt(bytes, i);
        if (block == 0x3b)
            return true;
        if (block == 0x21) { // extension: label, then sub-blocks
            i = afterSubBlocks(bytes, i + 2);
        } else if (block == 0x2c) { // image: descriptor, colour table, code size, data
            if (i + 10 > bytes.size())
                return false;
            i = afterSubBlocks(bytes, afterColourTable(bytes, i + 9, i + 10) + 1);
        } else {
            return false;
        }
    }
    return false;
}

// Whether the data runs to its format's end: PNG's IEND chunk, JPEG's
// end-of-image marker, GIF's trailer.
bool complete(const QByteArray &bytes, const QByteArray &format)
{
    if (format == "png")
        return bytes.contains(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    if (format == "jpeg" || format == "jpg")
        return completeJpeg(bytes);
    if (format == "gif")
        return completeGif(bytes);
    return true;
}

// Either fast decoder, handed the target as its only reference so that it
// writes into it in place; false leaves the target (or a null image) for Qt.
bool fastDecode(const QByteArray &bytes, bool png, bool jpeg, QImage *target)
{
    if (!png && !jpeg)
        return false;
    QImage fast;
    fast.swap(*target);
    if (png ? decodePngFast(bytes, &fast) : decodeJpegFast(bytes, &fast)) {
        target->swap(fast);
        return true;
    }
    target->swap(fast);
    return false;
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
    QImage target;
    if (claimed.isValid()) {
        const QString problem = sizeProblem(claimed, reader.imageFormat());
        if (!problem.isEmpty())
            return fail(image, why, problem);
        target = QImage(claimed, reader.imageFormat() == QImage::Format_Invalid ? QImage::Format_ARGB32
                                                                                 : reader.imageFormat());
        if (target.isNull())
            return fail(image, why, QStringLiteral("not enough memory"));
    }
    const QByteArray format = reader.format();
    if (!format.isEmpty() && !complete(bytes, format))
        return fail(image, why, QStringLiteral("is incomplete"));
    // The decoders write every line into the image they are given: on huge
    // pages, the map's samples find it with few page-table walks.
    const bool jpeg = format == "jpeg" || format == "jpg";
    const bool png = format == "png";
    if ((jpeg || png) && !target.isNull())
        preferHugePages(target.bits(), target.sizeInBytes());
    // The common kinds first, decoded fast into the same pixels; whatever
    // those decoders leave (other kinds, damage, rotations) goes to Qt.
    if (fastDecode(bytes, png, jpeg, &target)) {
        image = target;
        return true;
    }
    const bool intoTarget = jpeg;
    image = intoTarget ? target : QImage();
    target = QImage();
    if (!reader.read(&image))
        image = QImage();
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

qint64 availableMemoryBytes()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : meminfo.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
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
