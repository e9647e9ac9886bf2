#pragma once
// Moving one pixel from a source image to a destination image exactly as
// dst.setPixelColor(x, y, src.pixelColor(sx, sy)) does: straight on the scan
// lines for the 32-bit formats, through the colour calls for all others.
#include <QImage>
#include <cstring>

enum class PixelKind { Rgb32, Argb32, Argb32Pm, Other };

PixelKind pixelKind(QImage::Format format);

// What the colour calls make of one channel between two 32-bit kinds, at
// index (alpha << 8 | value). Null for an Rgb32 source, whose pixels read as
// opaque (and opaque pixels pass unchanged).
const quint8 *channelTable(PixelKind src, PixelKind dst);
// The pipeline's colour path: an ARGB32 sample written into a premultiplied
// map, and read and written once more by the turn when `turned`.
const quint8 *mapChannelTable(bool turned);

struct Convert32
{
    const quint8 *table = nullptr;
    bool srcOpaque = false; // an Rgb32 source
    bool dstAlpha = true;

    QRgb operator()(QRgb in) const
    {
        const uint a = srcOpaque ? 255u : in >> 24;
        if (a == 255u)
            return 0xff000000u | in;
        const quint8 *t = table + (a << 8);
        return ((dstAlpha ? a : 255u) << 24) | (uint(t[(in >> 16) & 255u]) << 16)
                | (uint(t[(in >> 8) & 255u]) << 8) | t[in & 255u];
    }
};

Convert32 convert32(PixelKind src, PixelKind dst);

// A destination's rows, detached once by the calling thread so that threads
// writing into them never call into the shared image.
struct Target
{
    uchar *bits;
    qsizetype bpl;
    int width;
    int depth;
    QImage::Format format;
};

inline Target targetOf(QImage &dst)
{
    return {dst.bits(), dst.bytesPerLine(), dst.width(), dst.depth(), dst.format()};
}

// Writes pixels into the rows of a destination; one per block of rows, since
// the generic one keeps a row of its own. beginRow / put ... / endRow.
class Fast32Sink
{
public:
    static constexpr bool kBands = true; // rows may be written a part at a time

    Fast32Sink(const QImage &src, const Target &dst, const Convert32 &convert)
        : srcBits(src.constBits()), srcBpl(src.bytesPerLine()), dstBits(dst.bits), dstBpl(dst.bpl),
          convert(convert)
    {
    }
    void beginRow(int y) { line = reinterpret_cast<QRgb *>(dstBits + qsizetype(y) * dstBpl); }
    void put(int x, int sx, int sy)
    {
        line[x] = convert(reinterpret_cast<const QRgb *>(srcBits + qsizetype(sy) * srcBpl)[sx]);
    }
    void endRow() {}

private:
    const uchar *srcBits;
    qsizetype srcBpl;
    uchar *dstBits;
    qsizetype dstBpl;
    Convert32 convert;
    QRgb *line = nullptr;
};

// Any formats: the colour calls on a private one-row image of the
// destination's format, copied in and out of the destination's row.
class GenericSink
{
public:
    static constexpr bool kBands = false;

    GenericSink(const QImage &src, const Target &dst)
        : src(src), row(dst.width, 1, dst.format), dstBits(dst.bits), dstBpl(dst.bpl),
          rowBytes((qsizetype(dst.width) * dst.depth + 7) / 8)
    {
    }
    void beginRow(int y)
    {
        current = dstBits + qsizetype(y) * dstBpl;
        std::memcpy(row.bits(), current, rowBytes);
    }
    void put(int x, int sx, int sy) { row.setPixelColor(x, 0, src.pixelColor(sx, sy)); }
    void endRow() { std::memcpy(current, row.constBits(), rowBytes); }

private:
    const QImage &src;
    QImage row;
    uchar *dstBits;
    qsizetype dstBpl;
    qsizetype rowBytes;
    uchar *current = nullptr;
};

// Whether the scan-line sink covers these images.
bool fast32(const QImage &src, const QImage &dst);
