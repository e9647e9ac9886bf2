#include "pngwrite.h"

#include "deflatejoin.h"
#include "parallelrows.h"

#include <QColorSpace>

#include <QtEndian>
#include <algorithm>
#include <limits>
#include <cstring>
#include <libdeflate.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <new>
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

// libpng's filter heuristic minimises the sum of the filtered bytes taken
// as signed. Each filter runs in a loop of its own over the raw rows (no
// filtered byte feeds another), summing as it goes: vector code.
inline quint32 signedAbs(uchar v)
{
    return quint32(std::abs(int(static_cast<signed char>(v))));
}

quint32 signedSum(const uchar *__restrict v, int n)
{
    quint32 sum = 0;
    for (int i = 0; i < n; ++i)
        sum += signedAbs(v[i]);
    return sum;
}

template <int Bpp>
quint32 subFilter(const uchar *__restrict cur, uchar *__restrict out, int n)
{
    quint32 sum = 0;
    for (int i = 0; i < Bpp; ++i) {
        out[i] = cur[i];
        sum += signedAbs(out[i]);
    }
    for (int i = Bpp; i < n; ++i) {
        const uchar v = uchar(cur[i] - cur[i - Bpp]);
        out[i] = v;
        sum += signedAbs(v);
    }
    return sum;
}

quint32 upFilter(const uchar *__restrict cur, const uchar *__restrict up, uchar *__restrict out, int n)
{
    quint32 sum = 0;
    for (int i = 0; i < n; ++i) {
        const uchar v = uchar(cur[i] - up[i]);
        out[i] = v;
        sum += signedAbs(v);
    }
    return sum;
}

template <int Bpp>
quint32 avgFilter(const uchar *__restrict cur, const uchar *__restrict up, uchar *__restrict out, int n)
{
    quint32 sum = 0;
    for (int i = 0; i < Bpp; ++i) {
        out[i] = uchar(cur[i] - (up[i] >> 1));
        sum += signedAbs(out[i]);
    }
    for (int i = Bpp; i < n; ++i) {
        const uchar v = uchar(cur[i] - ((cur[i - Bpp] + up[i]) >> 1));
        out[i] = v;
        sum += signedAbs(v);
    }
    return sum;
}

template <int Bpp>
quint32 paethFilter(const uchar *__restrict cur, const uchar *__restrict up, uchar *__restrict out, int n)
{
    quint32 sum = 0;
    for (int i = 0; i < Bpp; ++i) {
        out[i] = uchar(cur[i] - up[i]);
        sum += signedAbs(out[i]);
    }
    int i = Bpp;
#if defined(__SSE2__)
    // Eight bytes at a time in 16-bit lanes: the left (a), upper (b) and
    // upper-left (c) neighbours are raw bytes, so the lanes are independent.
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xff), ones = _mm_set1_epi16(1);
    const __m128i full = _mm_set1_epi16(256);
    auto load = [zero](const uchar *q) { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(q)), zero); };
    auto absolute = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i sums = zero;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = load(cur + i - Bpp), b = load(up + i), c = load(up + i - Bpp), x = load(cur + i);
        const __m128i pa0 = _mm_sub_epi16(b, c), pb0 = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(pa0), pb = absolute(pb0), pc = absolute(_mm_add_epi16(pa0, pb0));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bc = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
        const __m128i pred = _mm_or_si128(_mm_and_si128(notA, bc), _mm_andnot_si128(notA, a));
        const __m128i d = _mm_and_si128(_mm_sub_epi16(x, pred), low);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(d, zero));
        // |d| as a signed byte is the smaller of d and 256 - d.
        sums = _mm_add_epi32(sums, _mm_madd_epi16(_mm_min_epi16(d, _mm_sub_epi16(full, d)), ones));
    }
    quint32 lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), sums);
    sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
    for (; i < n; ++i) {
        const int a = cur[i - Bpp], b = up[i], c = up[i - Bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        out[i] = uchar(cur[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        sum += signedAbs(out[i]);
    }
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
        quint32 sums[5];
        sums[0] = signedSum(cur, n);
        sums[2] = upFilter(cur, up, upf, n);
        if (bpp == 4)
            filters<4>(cur, up, sub, avg, paeth, sums);
        else
            filters<3>(cur, up, sub, avg, paeth, sums);
        const uchar *rows[5] = {cur, sub, upf, avg, paeth};
        int best = 0;
        for (int f = 1; f < 5; ++f)
            if (sums[f] < sums[best])
                best = f;
        out[0] = uchar(best);
        std::memcpy(out + 1, rows[best], size_t(n));
    }

private:
    template <int Bpp>
    void filters(const uchar *cur, const uchar *up, uchar *sub, uchar *avg, uchar *paeth, quint32 *sums)
    {
        sums[1] = subFilter<Bpp>(cur, sub, n);
        sums[3] = avgFilter<Bpp>(cur, up, avg, n);
        sums[4] = paethFilter<Bpp>(cur, up, paeth, n);
    }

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

// Rows as straight 32-bit pixels: premultiplied maps through Qt's own
// conversion, so that the colours are those Qt's writer stores.
QImage straightRows(const QImage &map, int first, int count)
{
    const QImage view(map.constScanLine(first), map.width(), count, map.bytesPerLine(), map.format());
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

// One worker's buffers, kept from band to band: the filtered rows and the
// compressor's output stay in the cache, and no band pays for fresh pages.
struct Worker
{
    Compressor compressor;
    std::vector<uchar> raw;
    std::vector<uchar> deflated;
    std::vector<uchar> prev, cur;
    std::unique_ptr<RowFilter> filter;
};

// Rows converted at a time: a few dozen kilobytes.
constexpr int kConvertRows = 4;

// Filters rows [first, last) of the map into w.raw, the row above the band
// taken as the first one's neighbour; false when memory runs out.
bool filterBand(const QImage &map, const Layout &l, int level, int first, int last, Worker &w)
{
    const auto toBytes = l.alpha ? rgbaRow : rgbRow;
    std::fill(w.prev.begin(), w.prev.end(), 0);
    if (first > 0) {
        const QImage above = straightRows(map, first - 1, 1);
        if (above.isNull())
            return false;
        toBytes(reinterpret_cast<const QRgb *>(above.constScanLine(0)), l.width, w.prev.data());
    }
    for (int y = first; y < last; y += kConvertRows) {
        const int count = std::min(kConvertRows, last - y);
        const QImage rows = straightRows(map, y, count);
        if (rows.isNull())
            return false;
        for (int i = 0; i < count; ++i) {
            toBytes(reinterpret_cast<const QRgb *>(rows.constScanLine(i)), l.width, w.cur.data());
            uchar *out = w.raw.data() + size_t(y + i - first) * size_t(l.rowBytes + 1);
            if (level == 0) {
                out[0] = 0;
                std::memcpy(out + 1, w.cur.data(), w.cur.size());
            } else {
                w.filter->filter(w.cur.data(), w.prev.data(), out);
            }
            std::swap(w.prev, w.cur);
        }
    }
    return true;
}

void compressBand(const QImage &map, const Layout &l, int level, int first, int last, Worker &w, Band *band)
{
    const size_t rawSize = size_t(last - first) * size_t(l.rowBytes + 1);
    if (!w.compressor) {
        w.compressor.reset(libdeflate_alloc_compressor(level));
        if (!w.compressor)
            return;
        w.filter = std::make_unique<RowFilter>(l.rowBytes, l.bpp);
        w.prev.resize(size_t(l.rowBytes));
        w.cur.resize(size_t(l.rowBytes));
    }
    if (w.raw.size() < rawSize)
        w.raw.resize(rawSize);
    if (!filterBand(map, l, level, first, last, w))
        return;
    band->rawBytes = qint64(rawSize);
    band->adler = quint32(libdeflate_adler32(1, w.raw.data(), rawSize));
    const size_t bound = libdeflate_deflate_compress_bound(w.compressor.get(), rawSize) + 5;
    if (w.deflated.size() < bound)
        w.deflated.resize(bound);
    size_t size = libdeflate_deflate_compress(w.compressor.get(), w.raw.data(), rawSize, w.deflated.data(), bound);
    if (size == 0 || (last < l.height && !leaveDeflateOpen(w.deflated.data(), &size)))
        return;
    // CMF: deflate, 32 KiB window; FLG: the level's hint, checked.
    const uchar zlib[2] = {0x78, uchar(level <= 1 ? 0x01 : level <= 5 ? 0x5e : level == 6 ? 0x9c : 0xda)};
    const size_t head = first == 0 ? 2 : 0;
    band->chunk.resize(8 + head + size + 4);
    uchar *chunk = band->chunk.data();
    put32(chunk, quint32(head + size));
    std::memcpy(chunk + 4, "IDAT", 4);
    std::memcpy(chunk + 8, zlib, head);
    std::memcpy(chunk + 8 + head, w.deflated.data(), size);
    put32(chunk + 8 + head + size, quint32(libdeflate_crc32(0, chunk + 4, head + size + 4)));
    band->ok = true;
}

// Filters and compresses rows [first, last) into one IDAT chunk; the first
// band carries the zlib header, every band but the last is left open.
// band->ok stays false on any failure, running out of memory included.
void encodeBand(const QImage &map, const Layout &l, int level, int first, int last, Worker &w, Band *band)
{
    try {
        compressBand(map, l, level, first, last, w, band);
    } catch (const std::bad_alloc &) {
        band->ok = false;
    }
}

// Bands of about a megabyte of rows, fewer where that leaves some workers
// without several bands, but never under kMinBandBytes.
int rowsPerBand(const Layout &l, int workers)
{
    constexpr qint64 kBandBytes = 1024 * 1024;
    const qint64 rowBytes = l.rowBytes + 1;
    const qint64 byBytes = (kBandBytes + rowBytes - 1) / rowBytes;
    const qint64 byShare = (l.height + qint64(workers) * kBandsPerWorker - 1) / (qint64(workers) * kBandsPerWorker);
    const qint64 least = (kMinBandBytes + rowBytes - 1) / rowBytes;
    return int(std::max<qint64>(1, std::max(least, std::min(byBytes, byShare))));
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
    const int bandRows = rowsPerBand(l, workers);
    const int bandCount = (l.height + bandRows - 1) / bandRows;
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    std::vector<Worker> scratch(static_cast<size_t>(workers));
    forRowBlocks(bandCount, 1, false, workers, [&](qint64 b, qint64, int worker) {
        const int first = int(b) * bandRows;
        encodeBand(map, l, level, first, std::min(l.height, first + bandRows), scratch[size_t(worker)],
                   &bands[size_t(b)]);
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
