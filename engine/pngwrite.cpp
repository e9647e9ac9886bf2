#include "pngwrite.h"

#include "deflatejoin.h"
#include "parallelrows.h"

#include <QColorSpace>

#include <QtEndian>
#include <algorithm>
#include <limits>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <vector>

namespace {

// A band of about this many bytes of pixels at the least: fewer restarts of
// the compressor's window than that cost nothing to speak of in size.
constexpr qint64 kMinBandBytes = 256 * 1024;
// Bands per worker, so that uneven bands still share out well.
constexpr int kBandsPerWorker = 4;

struct CompressorFree
{
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

void put32(uchar *p, quint32 v)
{
    qToBigEndian(v, p);
}

void appendChunk(QByteArray *out, const char *type, const uchar *data, quint32 size)
{
    uchar head[8];
    put32(head, size);
    std::memcpy(head + 4, type, 4);
    quint32 crc = quint32(libdeflate_crc32(0, head + 4, 4));
    if (size) // libdeflate starts afresh on a null buffer
        crc = quint32(libdeflate_crc32(crc, data, size));
    out->append(reinterpret_cast<const char *>(head), 8);
    out->append(reinterpret_cast<const char *>(data), int(size));
    uchar tail[4];
    put32(tail, crc);
    out->append(reinterpret_cast<const char *>(tail), 4);
}

// One map row in PNG's byte order: R, G, B (and A) from Qt's 32-bit pixels.
void rgbaRow(const QRgb *in, int width, uchar *out)
{
    for (int x = 0; x < width; ++x) {
        const quint32 p = in[x];
        const quint32 v = ((p >> 16) & 0xff) | (p & 0xff00ff00u) | ((p & 0xff) << 16);
        std::memcpy(out + 4 * x, &v, 4);
    }
}

void rgbRow(const QRgb *in, int width, uchar *out)
{
    for (int x = 0; x < width; ++x, out += 3) {
        out[0] = uchar(in[x] >> 16);
        out[1] = uchar(in[x] >> 8);
        out[2] = uchar(in[x]);
    }
}

// The sum libpng's filter heuristic minimises: bytes taken as signed.
quint32 signedSum(const uchar *v, int n)
{
    quint32 sum = 0;
    for (int i = 0; i < n; ++i)
        sum += v[i] < 128 ? v[i] : 256 - v[i];
    return sum;
}

// Each of PNG's filters on one raw row (`up` the row above, raw), the one
// of least signed sum written after its type byte, as libpng chooses.
class RowFilter
{
public:
    RowFilter(int rowBytes, int bpp) : n(rowBytes), bpp(bpp), scratch(size_t(rowBytes) * 4) {}

    void filter(const uchar *cur, const uchar *up, uchar *out)
    {
        uchar *sub = scratch.data(), *upf = sub + n, *avg = upf + n, *paeth = avg + n;
        for (int i = 0; i < bpp; ++i) {
            sub[i] = cur[i];
            upf[i] = uchar(cur[i] - up[i]);
            avg[i] = uchar(cur[i] - (up[i] >> 1));
            paeth[i] = uchar(cur[i] - up[i]);
        }
        for (int i = bpp; i < n; ++i) {
            const int a = cur[i - bpp], b = up[i], c = up[i - bpp];
            sub[i] = uchar(cur[i] - a);
            upf[i] = uchar(cur[i] - b);
            avg[i] = uchar(cur[i] - ((a + b) >> 1));
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            paeth[i] = uchar(cur[i] - pred);
        }
        const uchar *rows[5] = {cur, sub, upf, avg, paeth};
        int best = 0;
        quint32 bestSum = signedSum(cur, n);
        for (int f = 1; f < 5; ++f) {
            const quint32 s = signedSum(rows[f], n);
            if (s < bestSum) {
                bestSum = s;
                best = f;
            }
        }
        out[0] = uchar(best);
        std::memcpy(out + 1, rows[best], size_t(n));
    }

private:
    int n;
    int bpp;
    std::vector<uchar> scratch;
};

struct Layout
{
    int width = 0;
    int height = 0;
    bool alpha = false;
    int bpp = 0;
    int rowBytes = 0;
};

// A band's rows as straight 32-bit pixels, the row above it first (when
// there is one): premultiplied maps through Qt's own conversion, so that the
// colours are those Qt's writer stores.
QImage straightRows(const QImage &map, int first, int last)
{
    const int from = std::max(0, first - 1);
    const QImage view(map.constScanLine(from), map.width(), last - from, map.bytesPerLine(), map.format());
    return map.format() == QImage::Format_ARGB32_Premultiplied ? view.convertToFormat(QImage::Format_ARGB32)
                                                               : view;
}

struct Band
{
    std::vector<uchar> chunk; // a whole IDAT chunk
    quint32 adler = 1;
    qint64 rawBytes = 0;
    bool ok = false;
};

// Filters and compresses rows [first, last) into one IDAT chunk; the first
// band carries the zlib header, every band but the last is left open.
void encodeBand(const QImage &map, const Layout &l, int level, int first, int last, libdeflate_compressor *c,
                Band *band)
{
    const QImage rows = straightRows(map, first, last);
    const int offset = first > 0 ? 1 : 0;
    std::vector<uchar> raw(size_t(last - first) * size_t(l.rowBytes + 1));
    std::vector<uchar> prev(size_t(l.rowBytes), 0), cur(size_t(l.rowBytes));
    RowFilter filter(l.rowBytes, l.bpp);
    const auto toBytes = l.alpha ? rgbaRow : rgbRow;
    if (offset)
        toBytes(reinterpret_cast<const QRgb *>(rows.constScanLine(0)), l.width, prev.data());
    for (int y = first; y < last; ++y) {
        toBytes(reinterpret_cast<const QRgb *>(rows.constScanLine(y - first + offset)), l.width, cur.data());
        uchar *out = raw.data() + size_t(y - first) * size_t(l.rowBytes + 1);
        if (level == 0) {
            out[0] = 0;
            std::memcpy(out + 1, cur.data(), cur.size());
        } else {
            filter.filter(cur.data(), prev.data(), out);
        }
        std::swap(prev, cur);
    }
    band->rawBytes = qint64(raw.size());
    band->adler = quint32(libdeflate_adler32(1, raw.data(), raw.size()));
    const size_t head = 8 + (first == 0 ? 2 : 0);
    const size_t bound = libdeflate_deflate_compress_bound(c, raw.size());
    band->chunk.resize(head + bound + 5 + 4);
    uchar *data = band->chunk.data() + head;
    size_t size = libdeflate_deflate_compress(c, raw.data(), raw.size(), data, bound);
    if (size == 0 || (last < l.height && !leaveDeflateOpen(data, &size)))
        return;
    if (first == 0) {
        // CMF: deflate, 32 KiB window; FLG: the level's hint, checked.
        const uchar flg = level <= 1 ? 0x01 : level <= 5 ? 0x5e : level == 6 ? 0x9c : 0xda;
        band->chunk[8] = 0x78;
        band->chunk[9] = flg;
        size += 2;
    }
    uchar *chunk = band->chunk.data();
    put32(chunk, quint32(size));
    std::memcpy(chunk + 4, "IDAT", 4);
    put32(chunk + 8 + size, quint32(libdeflate_crc32(0, chunk + 4, size + 4)));
    band->chunk.resize(size + 12);
    band->ok = true;
}

QByteArray header(const QImage &map, const Layout &l)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    uchar ihdr[13];
    put32(ihdr, quint32(l.width));
    put32(ihdr + 4, quint32(l.height));
    ihdr[8] = 8;
    ihdr[9] = l.alpha ? 6 : 2;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    appendChunk(&out, "IHDR", ihdr, 13);
    // Qt's writer states the density whenever the map has one.
    if (map.dotsPerMeterX() > 0 || map.dotsPerMeterY() > 0) {
        uchar phys[9];
        put32(phys, quint32(map.dotsPerMeterX()));
        put32(phys + 4, quint32(map.dotsPerMeterY()));
        phys[8] = 1;
        appendChunk(&out, "pHYs", phys, 9);
    }
    return out;
}

} // namespace

bool pngEncodable(const QImage &map)
{
    const QImage::Format f = map.format();
    return !map.isNull()
            && (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied)
            && map.textKeys().isEmpty() && !map.colorSpace().isValid() && map.offset().isNull();
}

int pngLevelForQuality(int quality)
{
    return (100 - qBound(0, quality, 100)) * 9 / 91;
}

bool encodePng(const QImage &map, int level, QByteArray *out, QString *error, int threads)
{
    auto fail = [error](const char *why) {
        if (error)
            *error = QString::fromLatin1(why);
        return false;
    };
    if (!pngEncodable(map) || level < 0 || level > 9)
        return fail("the map is of no kind the PNG encoder takes");
    Layout l;
    l.width = map.width();
    l.height = map.height();
    l.alpha = map.format() != QImage::Format_RGB32;
    l.bpp = l.alpha ? 4 : 3;
    l.rowBytes = l.width * l.bpp;
    const int workers = std::min(threads > 0 ? threads : engineThreads(), engineThreads());
    const qint64 minRows = (kMinBandBytes + l.rowBytes - 1) / l.rowBytes;
    const qint64 shareRows = (l.height + qint64(workers) * kBandsPerWorker - 1) / (qint64(workers) * kBandsPerWorker);
    const int bandRows = int(std::max<qint64>(1, std::max(minRows, shareRows)));
    const int bandCount = (l.height + bandRows - 1) / bandRows;
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    std::vector<Compressor> compressors(static_cast<size_t>(workers));
    forRowBlocks(bandCount, 1, false, workers, [&](qint64 b, qint64, int worker) {
        Compressor &c = compressors[size_t(worker)];
        if (!c)
            c.reset(libdeflate_alloc_compressor(level));
        if (!c)
            return;
        const int first = int(b) * bandRows;
        encodeBand(map, l, level, first, std::min(l.height, first + bandRows), c.get(), &bands[size_t(b)]);
    });
    QByteArray png = header(map, l);
    qint64 total = png.size() + 16 + 12;
    quint32 adler = 1;
    for (const Band &band : bands) {
        if (!band.ok)
            return fail("not enough memory to compress the map");
        total += qint64(band.chunk.size());
        adler = adler32Combine(adler, band.adler, quint64(band.rawBytes));
    }
    if (total > std::numeric_limits<int>::max())
        return fail("the PNG would pass 2 GiB");
    png.reserve(int(total));
    for (const Band &band : bands)
        png.append(reinterpret_cast<const char *>(band.chunk.data()), int(band.chunk.size()));
    uchar sum[4];
    put32(sum, adler);
    appendChunk(&png, "IDAT", sum, 4);
    appendChunk(&png, "IEND", nullptr, 0);
    *out = png;
    return true;
}
