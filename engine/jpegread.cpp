#include "jpegread.h"

#include "hugepages.h"
#include "parallelrows.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <turbojpeg.h>

namespace {

struct Markers
{
    int densityUnit = 0;
    int densityX = 0;
    int densityY = 0;
    int jfifCount = 0;
    bool rotated = false; // an EXIF orientation other than 1, or one unread
};

quint16 be16(const uchar *p)
{
    return qFromBigEndian<quint16>(p);
}

// The orientation tag of an EXIF block's first IFD: true when it asks for
// a turn or cannot be read, as Qt would then decide.
bool exifTurns(const uchar *tiff, int size)
{
    if (size < 8)
        return true;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return true;
    auto u16 = [&](int at) { return little ? qFromLittleEndian<quint16>(tiff + at) : qFromBigEndian<quint16>(tiff + at); };
    auto u32 = [&](int at) { return little ? qFromLittleEndian<quint32>(tiff + at) : qFromBigEndian<quint32>(tiff + at); };
    const quint32 ifd = u32(4);
    if (ifd > quint32(size - 2))
        return true;
    const int entries = u16(int(ifd));
    for (int i = 0; i < entries; ++i) {
        const qint64 at = qint64(ifd) + 2 + qint64(i) * 12;
        if (at + 12 > size)
            return true;
        if (u16(int(at)) == 0x0112)
            return u16(int(at) + 8) != 1;
    }
    return false;
}

// The segments before the first scan: JFIF density and EXIF orientation.
bool readMarkers(const uchar *p, qint64 size, Markers *m)
{
    if (size < 4 || p[0] != 0xff || p[1] != 0xd8)
        return false;
    for (qint64 i = 2; i + 4 <= size;) {
        if (p[i] != 0xff)
            return false;
        const uchar marker = p[i + 1];
        if (marker == 0xff) {
            ++i;
            continue;
        }
        if (marker == 0xda)
            return true;
        const int length = be16(p + i + 2);
        if (length < 2 || i + 2 + length > size)
            return false;
        const uchar *d = p + i + 4;
        const int n = length - 2;
        if (marker == 0xe0 && n >= 14 && std::memcmp(d, "JFIF\0", 5) == 0) {
            ++m->jfifCount;
            m->densityUnit = d[7];
            m->densityX = be16(d + 8);
            m->densityY = be16(d + 10);
        } else if (marker == 0xe1 && n >= 6 && std::memcmp(d, "Exif\0\0", 6) == 0) {
            m->rotated = m->rotated || exifTurns(d + 6, n - 6);
        }
        i += 2 + length;
    }
    return false;
}

// The density as Qt's reader sets it from libjpeg's JFIF fields.
void setDensity(QImage *image, const Markers &m)
{
    if (m.densityUnit == 1) {
        image->setDotsPerMeterX(int(100. * m.densityX / 2.54));
        image->setDotsPerMeterY(int(100. * m.densityY / 2.54));
    } else if (m.densityUnit == 2) {
        image->setDotsPerMeterX(int(100. * m.densityX));
        image->setDotsPerMeterY(int(100. * m.densityY));
    }
}

struct Handle
{
    tjhandle h = tjInitDecompress();
    ~Handle()
    {
        if (h)
            tjDestroy(h);
    }
};

} // namespace

bool decodeJpegFast(const QByteArray &bytes, QImage *image)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    Markers m;
    if (!readMarkers(p, bytes.size(), &m) || m.rotated || m.jfifCount > 1)
        return false;
    Handle t;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (!t.h || tjDecompressHeader3(t.h, p, static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                                    &colourspace) != 0)
        return false;
    if (colourspace != TJCS_YCbCr && colourspace != TJCS_RGB && colourspace != TJCS_GRAY)
        return false;
    const bool grey = colourspace == TJCS_GRAY;
    const QImage::Format format = grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    QImage out = image->size() == QSize(width, height) && image->format() == format ? *image
                                                                                    : QImage(width, height, format);
    if (out.isNull())
        return false;
    *image = QImage(); // one reference: bits() writes in place
    touchPages(out.bits(), out.sizeInBytes()); // the decoder then writes without a fault
    // No flags: the accurate DCT and fancy upsampling, libjpeg's defaults,
    // which Qt's reader keeps too.
    const int done = tjDecompress2(t.h, p, static_cast<unsigned long>(bytes.size()), out.bits(), width,
                                   int(out.bytesPerLine()), height, grey ? TJPF_GRAY : TJPF_BGRX, 0);
    if (done != 0)
        return false;
    setDensity(&out, m);
    *image = out;
    return true;
}
