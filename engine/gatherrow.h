#pragma once
// A map row from its sample offsets: the colour at each offset, transparent
// black where the offset is -1. Kept lookups also know each row's span of
// samples, so that the far side of the globe, about half of a map, costs a
// fill instead of a look at every offset.
#include <QRgb>
#include <QtGlobal>
#include <algorithm>
#include <memory>

template <class Colour>
inline void colourRow(const Colour &colour, const qint32 *index, QRgb *line, int w)
{
    for (int x = 0; x < w; ++x)
        line[x] = index[x] < 0 ? 0u : colour(index[x]);
}

// Where a row has samples: from `first` to `last`, but for the longest run
// of -1 in between (`gapFirst` to `gapLast`), which a cap that wraps round
// the map's edge leaves in the middle.
struct RowSpan
{
    int first = 0, gapFirst = 0, gapLast = 0, last = 0;
};

RowSpan rowSpan(const qint32 *index, int w);

// The spans of every row of a w x h lookup, worked out on all threads;
// null when the memory cannot be had.
std::unique_ptr<RowSpan[]> rowSpans(const qint32 *index, int w, int h);

template <class Colour>
inline void colourSpan(const Colour &colour, const qint32 *index, const RowSpan &s, QRgb *line, int w)
{
    std::fill(line, line + s.first, 0u);
    colourRow(colour, index + s.first, line + s.first, s.gapFirst - s.first);
    std::fill(line + s.gapFirst, line + s.gapLast, 0u);
    colourRow(colour, index + s.gapLast, line + s.gapLast, s.last - s.gapLast);
    std::fill(line + s.last, line + w, 0u);
}

// Row y of a kept lookup, through its spans when it has them.
template <class Colour>
inline void colourKeptRow(const Colour &colour, const qint32 *lookup, const RowSpan *spans, qint64 y, QRgb *line,
                          int w)
{
    const qint32 *index = lookup + y * w;
    if (spans)
        colourSpan(colour, index, spans[y], line, w);
    else
        colourRow(colour, index, line, w);
}

// The same rows as three bytes a pixel (red, green, blue), for encoders
// that take no alpha.
inline void putRgb(QRgb c, uchar *out)
{
    out[0] = uchar(qRed(c));
    out[1] = uchar(qGreen(c));
    out[2] = uchar(qBlue(c));
}

template <class Colour>
inline void rgbRow(const Colour &colour, const qint32 *index, uchar *out, int w)
{
    for (int x = 0; x < w; ++x, out += 3)
        putRgb(index[x] < 0 ? 0u : colour(index[x]), out);
}

template <class Colour>
inline void rgbKeptRow(const Colour &colour, const qint32 *lookup, const RowSpan *spans, qint64 y, uchar *rgb, int w)
{
    const qint32 *index = lookup + y * w;
    if (!spans) {
        rgbRow(colour, index, rgb, w);
        return;
    }
    const RowSpan &s = spans[y];
    std::fill(rgb, rgb + 3 * s.first, uchar(0));
    rgbRow(colour, index + s.first, rgb + 3 * s.first, s.gapFirst - s.first);
    std::fill(rgb + 3 * s.gapFirst, rgb + 3 * s.gapLast, uchar(0));
    rgbRow(colour, index + s.gapLast, rgb + 3 * s.gapLast, s.last - s.gapLast);
    std::fill(rgb + 3 * s.last, rgb + 3 * w, uchar(0));
}
