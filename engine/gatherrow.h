#pragma once
// A map row from its sample offsets: the colour at each offset, transparent
// black where the offset is -1.
#include <QRgb>
#include <QtGlobal>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

template <class Colour>
inline void colourRow(const Colour &colour, const qint32 *index, QRgb *line, int w)
{
    for (int x = 0; x < w; ++x)
        line[x] = index[x] < 0 ? 0u : colour(index[x]);
}

// The same into a row of the finished map, which nothing reads before the
// whole map is done: streaming stores keep the map's lines out of the cache
// and spare the memory their reads for ownership, a third of a kept map's
// traffic. A worker ends its rows with endStreamedRows().
constexpr int kPrefetchAhead = 32;

// The Colour types' prefetch(): a hint, free to ignore.
inline void prefetchSample(const void *p)
{
    __builtin_prefetch(p);
}

template <class Colour>
inline void streamRow(const Colour &colour, const qint32 *index, QRgb *line, int w)
{
#if defined(__SSE2__)
    const auto at = [&](int x) { return index[x] < 0 ? 0u : colour(index[x]); };
    int x = 0;
    for (; x < w && (reinterpret_cast<quintptr>(line + x) & 15u) != 0; ++x)
        line[x] = at(x);
    // The offsets are known ahead: asking for the samples a few dozen
    // pixels early turns a cache miss a pixel into misses in flight.
    for (; x + 4 <= w; x += 4) {
        for (int k = x + kPrefetchAhead; k < x + kPrefetchAhead + 4 && k < w; ++k)
            if (index[k] >= 0)
                colour.prefetch(index[k]);
        const __m128i four = _mm_set_epi32(int(at(x + 3)), int(at(x + 2)), int(at(x + 1)), int(at(x)));
        _mm_stream_si128(reinterpret_cast<__m128i *>(line + x), four);
    }
    for (; x < w; ++x)
        line[x] = at(x);
#else
    colourRow(colour, index, line, w);
#endif
}

// Streamed stores are ordered before whatever the worker does next (the
// map is handed to other threads after the workers are joined).
inline void endStreamedRows()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}
