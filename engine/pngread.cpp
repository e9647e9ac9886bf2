#include "pngread.h"

#include "hugepages.h"
#include "parallelrows.h"
#include "pictureloading.h"

#include <QtEndian>
#include <cstring>
#include <libdeflate.h>
#include <atomic>
#include <memory>
#include <thread>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct Header
{
    quint32 width = 0;
    quint32 height = 0;
    bool alpha = false;
    quint32 dpmX = 0;
    quint32 dpmY = 0;
    bool density = false;
    std::vector<std::pair<const uchar *, quint32>> idat;
};

quint32 be32(const uchar *p)
{
    return qFromBigEndian<quint32>(p);
}

// Chunks that change what Qt's reader makes of the pixels (transparency,
// colour, orientation) or that this reader does not know to be harmless.
bool leftToQt(const uchar *type)
{
    static const char *const mine[] = {"IHDR", "IDAT", "IEND", "PLTE", "pHYs", "tEXt", "zTXt", "iTXt",
                                       "tIME", "bKGD", "hIST", "sPLT"};
    for (const char *t : mine)
        if (std::memcmp(type, t, 4) == 0)
            return false;
    static const char *const colour[] = {"tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "eXIf", "oFFs"};
    for (const char *t : colour)
        if (std::memcmp(type, t, 4) == 0)
            return true;
    return !(type[0] & 0x20); // an unknown critical chunk
}

bool readIhdr(const uchar *d, quint32 length, Header *h)
{
    if (length != 13)
        return false;
    h->width = be32(d);
    h->height = be32(d + 4);
    const bool rgb = d[9] == 2, rgba = d[9] == 6;
    h->alpha = rgba;
    return h->width > 0 && h->height > 0 && h->width <= quint32(maxPictureSide) && h->height <= quint32(maxPictureSide)
            && d[8] == 8 && (rgb || rgba) && d[10] == 0 && d[11] == 0 && d[12] == 0;
}

// Walks the chunks up to IEND, every CRC checked; false for anything Qt is
// to read.
bool parse(const QByteArray &bytes, Header *h)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0)
        return false;
    bool idatDone = false;
    for (qint64 at = 8;;) {
        if (at + 12 > size)
            return false;
        const quint32 length = be32(p + at);
        const uchar *type = p + at + 4, *data = p + at + 8;
        if (length > 0x7fffffffu || at + 12 + qint64(length) > size)
            return false;
        if (be32(data + length) != quint32(libdeflate_crc32(0, type, length + 4)))
            return false;
        const bool isIdat = std::memcmp(type, "IDAT", 4) == 0;
        if (at == 8 ? std::memcmp(type, "IHDR", 4) != 0 || !readIhdr(data, length, h) : leftToQt(type))
            return false;
        if (isIdat) {
            if (idatDone)
                return false;
            h->idat.emplace_back(data, length);
        } else if (!h->idat.empty()) {
            idatDone = true;
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            return !h->idat.empty();
        if (std::memcmp(type, "pHYs", 4) == 0 && h->idat.empty() && !h->density && length == 9) {
            // Qt takes a density stated in metres, as libpng hands it over.
            h->dpmX = be32(data);
            h->dpmY = be32(data + 4);
            if (h->dpmX > 0x7fffffffu || h->dpmY > 0x7fffffffu)
                return false;
            h->density = data[8] == 1;
        }
        at += 12 + qint64(length);
    }
}

// PNG's filters undone in place on bytes [begin, end) of a row, those
// before `begin` already undone; `up` is the row above, unfiltered (zeros
// for the first). `begin` and `end` fall on whole pixels of `Bpp` bytes.
#if defined(__SSE2__)
// A pixel's bytes in 16-bit lanes. Four bytes are read for a pixel of
// three: the rows have a byte to spare after them (the next filter byte,
// or the buffer's slack).
inline __m128i loadPixel(const uchar *q)
{
    int v;
    std::memcpy(&v, q, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

template <int Bpp>
void storePixel(uchar *q, __m128i p)
{
    const int v = _mm_cvtsi128_si32(_mm_packus_epi16(p, _mm_setzero_si128()));
    if (Bpp == 4) {
        std::memcpy(q, &v, 4);
    } else { // the next pixel's first byte is not undone yet
        q[0] = uchar(v);
        q[1] = uchar(v >> 8);
        q[2] = uchar(v >> 16);
    }
}

// Sub (1), Average (3) and Paeth (4) a pixel at a time from `begin` on
// (at least one pixel in), each pixel from its left neighbour `a`, the
// one above `b` and the upper-left `c`.
template <int Bpp, int Filter>
void unfilterPixels(uchar *row, const uchar *up, int begin, int end)
{
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xff);
    __m128i a = loadPixel(row + begin - Bpp), c = loadPixel(up + begin - Bpp);
    for (int i = begin; i < end; i += Bpp) {
        const __m128i x = loadPixel(row + i);
        const __m128i b = loadPixel(up + i);
        __m128i pred;
        if (Filter == 1) {
            pred = a;
        } else if (Filter == 3) {
            pred = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        } else {
            const __m128i pa0 = _mm_sub_epi16(b, c), pb0 = _mm_sub_epi16(a, c);
            const __m128i pc0 = _mm_add_epi16(pa0, pb0);
            const __m128i pa = _mm_max_epi16(pa0, _mm_sub_epi16(zero, pa0));
            const __m128i pb = _mm_max_epi16(pb0, _mm_sub_epi16(zero, pb0));
            const __m128i pc = _mm_max_epi16(pc0, _mm_sub_epi16(zero, pc0));
            // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
            const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
            const __m128i notB = _mm_cmpgt_epi16(pb, pc);
            const __m128i bc = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
            pred = _mm_or_si128(_mm_and_si128(notA, bc), _mm_andnot_si128(notA, a));
        }
        a = _mm_and_si128(_mm_add_epi16(x, pred), low);
        storePixel<Bpp>(row + i, a);
        c = b;
    }
}
#endif

// PNG's filters undone in place on bytes [begin, end) of a row, those
// before `begin` already undone; `up` is the row above, unfiltered (zeros
// for the first). `begin` and `end` fall on whole pixels of `Bpp` bytes.
template <int Bpp>
void unfilterSpan(uchar filter, uchar *row, const uchar *up, int begin, int end)
{
    if (filter == 0)
        return;
    if (filter == 2) {
        for (int i = begin; i < end; ++i)
            row[i] = uchar(row[i] + up[i]);
        return;
    }
    if (begin == 0) { // no left neighbour: Sub keeps, Average halves, Paeth takes the one above
        for (int i = 0; i < Bpp && i < end; ++i)
            row[i] = uchar(row[i] + (filter == 1 ? 0 : filter == 3 ? up[i] >> 1 : up[i]));
        begin = Bpp;
    }
#if defined(__SSE2__)
    if (filter == 1)
        unfilterPixels<Bpp, 1>(row, up, begin, end);
    else if (filter == 3)
        unfilterPixels<Bpp, 3>(row, up, begin, end);
    else
        unfilterPixels<Bpp, 4>(row, up, begin, end);
#else
    for (int i = begin; i < end; ++i) {
        const int a = row[i - Bpp], b = up[i], c = up[i - Bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int pred = filter == 1 ? a : filter == 3 ? (a + b) >> 1 : pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        row[i] = uchar(row[i] + pred);
    }
#endif
}

void expandRgb(const uchar *in, int width, QRgb *out)
{
    for (int x = 0; x < width; ++x, in += 3)
        out[x] = 0xff000000u | quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
}

void expandRgba(const uchar *in, int width, QRgb *out)
{
    for (int x = 0; x < width; ++x) {
        quint32 v;
        std::memcpy(&v, in + 4 * x, 4);
        out[x] = ((v & 0xff) << 16) | (v & 0xff00ff00u) | ((v >> 16) & 0xff);
    }
}

// A few pauses while the rows asked for are about to be done, then the
// core handed back: on a busy machine the thread that makes them may need it.
void pauseOrYield(int spins)
{
#if defined(__SSE2__)
    if (spins < 64) {
        _mm_pause();
        return;
    }
#endif
    std::this_thread::yield();
}

struct DecompressorFree
{
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// The zlib stream of all IDAT chunks, inflated to exactly `rawSize` bytes.
bool inflateAll(const Header &h, uchar *raw, size_t rawSize)
{
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d)
        return false;
    std::vector<uchar> joined;
    const uchar *z = h.idat.front().first;
    size_t zSize = h.idat.front().second;
    if (h.idat.size() > 1) {
        for (const auto &chunk : h.idat)
            joined.insert(joined.end(), chunk.first, chunk.first + chunk.second);
        z = joined.data();
        zSize = joined.size();
    }
    // A stream that ends early, runs on or fails its check is Qt's to judge.
    return libdeflate_zlib_decompress(d.get(), z, zSize, raw, rawSize, nullptr) == LIBDEFLATE_SUCCESS;
}

// Rows spread into Qt's pixels at a time.
constexpr int kExpandRows = 16;
// Pictures from this size on are spread on several cores.
constexpr qint64 kParallelPixels = qint64(1) << 20;

// Undoes the filters row after row (each needs the one above) on one
// thread, which never waits; the other workers spread the rows it has done
// into Qt's pixels meanwhile, and it joins them at the end.
bool unfilterAll(const Header &h, uchar *raw, QImage *out)
{
    const int width = int(h.width), height = int(h.height);
    const int bpp = h.alpha ? 4 : 3, n = width * bpp;
    const size_t stride = size_t(n) + 1;
    for (int y = 0; y < height; ++y)
        if (raw[size_t(y) * stride] > 4)
            return false;
    const std::vector<uchar> zeros(stride + 8, 0);
    uchar *bits = out->bits();
    const qsizetype bpl = out->bytesPerLine();
    std::atomic<int> ready{0}, nextExpand{0};
    const auto expandFrom = [&](int first) {
        for (int y = first; y < std::min(height, first + kExpandRows); ++y) {
            const uchar *in = raw + size_t(y) * stride + 1;
            QRgb *line = reinterpret_cast<QRgb *>(bits + y * bpl);
            (h.alpha ? expandRgba : expandRgb)(in, width, line);
        }
    };
    // Small pictures are done on the calling thread alone: threads started
    // for them would cost more (and reserve memory for each) than they save.
    const int workers = qint64(width) * height < kParallelPixels
            ? 1 : std::min(engineThreads(), (height + kExpandRows - 1) / kExpandRows);
    forRowBlocks(workers, 1, false, workers, [&](qint64 block, qint64, int) {
        if (block == 0) {
            for (int y = 0; y < height; ++y) {
                uchar *row = raw + size_t(y) * stride;
                const uchar *up = y ? row - stride + 1 : zeros.data();
                if (h.alpha)
                    unfilterSpan<4>(row[0], row + 1, up, 0, n);
                else
                    unfilterSpan<3>(row[0], row + 1, up, 0, n);
                ready.store(y + 1, std::memory_order_release);
            }
        }
        for (int first; (first = nextExpand.fetch_add(kExpandRows)) < height;) {
            const int need = std::min(height, first + kExpandRows);
            for (int spins = 0; ready.load(std::memory_order_acquire) < need; ++spins)
                pauseOrYield(spins);
            expandFrom(first);
        }
    });
    return true;
}

} // namespace

bool decodePngFast(const QByteArray &bytes, QImage *image)
{
    Header h;
    if (!parse(bytes, &h))
        return false;
    const int width = int(h.width), height = int(h.height);
    const int bpp = h.alpha ? 4 : 3;
    const size_t stride = size_t(width) * size_t(bpp) + 1;
    const qint64 rawBytes = qint64(stride) * height;
    const qint64 available = availableMemoryBytes();
    if (qint64(width) * height > maxPicturePixels || (available >= 0 && rawBytes > available))
        return false;
    // Slack after the rows for the unfiltering's four-byte reads.
    const std::unique_ptr<uchar[]> raw(new (std::nothrow) uchar[size_t(rawBytes) + 8]);
    if (!raw)
        return false;
    touchPages(raw.get(), rawBytes);
    if (!inflateAll(h, raw.get(), size_t(rawBytes)))
        return false;
    const QImage::Format format = h.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    QImage out = image->size() == QSize(width, height) && image->format() == format ? *image
                                                                                    : QImage(width, height, format);
    if (out.isNull())
        return false;
    *image = QImage(); // one reference: bits() writes in place
    preferHugePages(out.bits(), out.sizeInBytes()); // its pages are taken by the workers that fill it
    if (!unfilterAll(h, raw.get(), &out)) {
        *image = out;
        return false;
    }
    if (h.density) {
        out.setDotsPerMeterX(int(h.dpmX));
        out.setDotsPerMeterY(int(h.dpmY));
    }
    *image = out;
    return true;
}
