#include "picturepyramid.h"

#include "hugepages.h"
#include "parallelrows.h"

#include <algorithm>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Four pixels' mean, channel by channel, two channels at a time in 16-bit
// lanes (four bytes sum to at most 1020). Halves round up and down by turns
// (`odd`), so that a level's rounding has no bias and none piles up over
// the levels.
inline QRgb mean4(QRgb a, QRgb b, QRgb c, QRgb d, bool odd)
{
    constexpr quint32 kLow = 0x00ff00ffu;
    const quint32 bias = odd ? 0x00020002u : 0x00010001u;
    const quint32 even = (a & kLow) + (b & kLow) + (c & kLow) + (d & kLow) + bias;
    const quint32 high = ((a >> 8) & kLow) + ((b >> 8) & kLow) + ((c >> 8) & kLow) + ((d >> 8) & kLow) + bias;
    return ((even >> 2) & kLow) | (((high >> 2) & kLow) << 8);
}

#if defined(__SSE2__)
using UInt4 = quint32 __attribute__((vector_size(16)));

// The even and the odd pixels of eight.
inline void split(const QRgb *p, UInt4 *even, UInt4 *odd)
{
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(p));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(p + 4));
    *even = UInt4(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    *odd = UInt4(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// mean4 of texels i .. i + 3 of row j at once.
inline void mean4x4(const QRgb *top, const QRgb *bottom, int i, int j, QRgb *out)
{
    constexpr quint32 kLow = 0x00ff00ffu;
    UInt4 a, b, c, d;
    split(top + 2 * i, &a, &b);
    split(bottom + 2 * i, &c, &d);
    const UInt4 odd = ((UInt4{0, 1, 2, 3} + quint32(i + j)) & 1u) != 0u;
    const UInt4 bias = (odd & 0x00020002u) | (~odd & 0x00010001u);
    const UInt4 even = (a & kLow) + (b & kLow) + (c & kLow) + (d & kLow) + bias;
    const UInt4 high = ((a >> 8) & kLow) + ((b >> 8) & kLow) + ((c >> 8) & kLow) + ((d >> 8) & kLow) + bias;
    const UInt4 mean = ((even >> 2) & kLow) | (((high >> 2) & kLow) << 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), __m128i(mean));
}
#endif

// Texels lo .. hi of row j of the next level; an odd last column or row is
// taken twice.
void halveRow(const PyramidLevel &from, const PyramidLevel &to, int j, int lo, int hi, QRgb *out)
{
    const QRgb *top = from.bits + qsizetype(2 * j) * from.stride;
    const QRgb *bottom = 2 * j + 1 < from.h ? top + from.stride : top;
    const int whole = from.w / 2, end = std::min(hi + 1, whole);
    int i = lo;
#if defined(__SSE2__)
    for (; i + 4 <= end; i += 4)
        mean4x4(top, bottom, i, j, out);
#endif
    for (; i < end; ++i)
        out[i] = mean4(top[2 * i], top[2 * i + 1], bottom[2 * i], bottom[2 * i + 1], (i + j) & 1);
    if (whole < to.w && hi >= whole)
        out[whole] = mean4(top[2 * whole], top[2 * whole], bottom[2 * whole], bottom[2 * whole], (whole + j) & 1);
}

// Rows per block: about a millisecond of work between two passes of the
// event loop.
constexpr int kTexelsPerBlock = 1 << 16;

} // namespace

int PicturePyramid::topFor(int w, int h, int top)
{
    int k = 0;
    for (; k < top && (w > 1 || h > 1); ++k) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return k;
}

bool PicturePyramid::build(const QRgb *bits, qsizetype stride, int w, int h, int top, const PyramidSpans *spans)
{
    levels.assign(1, PyramidLevel{bits, stride, w, h});
    qsizetype total = 0;
    for (int k = 1, lw = w, lh = h; k <= top && (lw > 1 || lh > 1); ++k) {
        lw = (lw + 1) / 2;
        lh = (lh + 1) / 2;
        total += qsizetype(lw) * lh;
    }
    if (total > 0) {
        store.reset(new (std::nothrow) QRgb[size_t(total)]);
        if (!store)
            return false;
        preferHugePages(store.get(), total * qsizetype(sizeof(QRgb)));
    }
    QRgb *next = store.get();
    while (top-- > 0 && (levels.back().w > 1 || levels.back().h > 1)) {
        const PyramidLevel from = levels.back();
        const PyramidLevel to{next, (from.w + 1) / 2, (from.w + 1) / 2, (from.h + 1) / 2};
        QRgb *out = next;
        const int k = int(levels.size());
        const bool listed = spans && spans->listed(k) && spans->lo[size_t(k)].size() == size_t(to.h);
        forRowBlocks(to.h, std::max(1, kTexelsPerBlock / to.w), true, engineThreads(),
                     [&](qint64 first, qint64 last, int) {
            for (qint64 j = first; j < last; ++j) {
                const int lo = listed ? std::max(0, spans->lo[size_t(k)][size_t(j)]) : 0;
                const int hi = listed ? std::min(to.w - 1, spans->hi[size_t(k)][size_t(j)]) : to.w - 1;
                if (lo <= hi)
                    halveRow(from, to, int(j), lo, hi, out + j * to.stride);
            }
        });
        levels.push_back(to);
        next += qsizetype(to.w) * to.h;
    }
    return true;
}
