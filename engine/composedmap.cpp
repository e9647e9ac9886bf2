#include "composedmap.h"

#include "enginegeometry.h"
#include "gatherrow.h"
#include "hugepages.h"
#include "keptlookup.h"
#include "mapcolours.h"
#include "parallelrows.h"

#include <QDebug>
#include <algorithm>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// What the azimuth, latitude and longitude steps do: column shifts of the
// two moves (0 is a copy, and each is within the width), the whole-degree
// tilt. Each step runs only when its angle changes anything.
struct Steps
{
    bool blank = false; // a move by a non-finite angle paints nothing
    bool movesAzimuth = false;
    int azShift = 0;
    bool tilts = false;
    int tilt = 0;
    bool movesLongitude = false;
    int lonShift = 0;
};

Steps makeSteps(const MapSettings &s, int w)
{
    Steps st;
    st.movesAzimuth = s.azimuth != 0.0;
    if (st.movesAzimuth && !moveShift(w, -s.azimuth, &st.azShift))
        st.blank = true;
    // The polar map has the disk centre at its pole: tilted down to the latitude.
    st.tilts = 90.0 - s.latitude != 0.0;
    if (st.tilts)
        st.tilt = truncateToInt(90.0 - s.latitude);
    // The tilt leaves the centre at longitude -90.
    st.movesLongitude = s.longitude + 90.0 != 0.0;
    if (st.movesLongitude && !moveShift(w, s.longitude + 90.0, &st.lonShift))
        st.blank = true;
    return st;
}

// The picture as the projection reads it: ARGB32 or RGB32 pixels, or 8-bit
// indices with the ARGB32 colours that Qt's conversion gives them.
struct Source
{
    enum Kind { Rgb32, Argb32, Indexed } kind = Argb32;
    QImage image;
    qsizetype stride = 0; // in pixels
    QVector<QRgb> colours;
};

QVector<QRgb> indexColours(const QImage &picture)
{
    QImage probe(256, 1, picture.format());
    if (picture.format() == QImage::Format_Indexed8)
        probe.setColorTable(picture.colorTable());
    for (int i = 0; i < 256; ++i)
        probe.scanLine(0)[i] = uchar(i);
    const QImage argb = probe.convertToFormat(QImage::Format_ARGB32);
    QVector<QRgb> colours(256);
    std::memcpy(colours.data(), argb.constScanLine(0), 256 * sizeof(QRgb));
    return colours;
}

// Any other format is converted as the pipeline's first step does it.
Source sourceOf(const QImage &picture)
{
    Source src;
    const QImage::Format format = picture.format();
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8) {
        src.kind = Source::Indexed;
        src.image = picture;
        src.colours = indexColours(picture);
        src.stride = picture.bytesPerLine();
        return src;
    }
    src.kind = format == QImage::Format_RGB32 ? Source::Rgb32 : Source::Argb32;
    src.image = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
            ? picture : picture.convertToFormat(QImage::Format_ARGB32);
    src.stride = src.image.bytesPerLine() / 4;
    return src;
}

struct MapKey
{
    int srcW, srcH, outW, outH, cx, cy, radius;
    qsizetype stride;
    double distance;
    Steps steps;

    bool operator==(const MapKey &o) const
    {
        return srcW == o.srcW && srcH == o.srcH && outW == o.outW && outH == o.outH && cx == o.cx
                && cy == o.cy && radius == o.radius && stride == o.stride
                && std::memcmp(&distance, &o.distance, sizeof distance) == 0 && steps.blank == o.steps.blank
                && steps.movesAzimuth == o.steps.movesAzimuth && steps.azShift == o.steps.azShift
                && steps.tilts == o.steps.tilts && steps.tilt == o.steps.tilt
                && steps.movesLongitude == o.steps.movesLongitude && steps.lonShift == o.steps.lonShift;
    }
};

// For each map pixel, the offset of its source pixel, or -1 for transparent.
struct SourceIndex
{
    MapKey key;
    std::unique_ptr<qint32[]> index;
    std::unique_ptr<RowSpan[]> spans;
    qsizetype size = 0;
    int errors = 0;
};

using IndexCache = KeptLookup<SourceIndex, MapKey>;

std::unique_ptr<qint32[]> indexBuffer(qsizetype size)
{
    std::unique_ptr<qint32[]> buffer(new (std::nothrow) qint32[size]);
    if (buffer)
        preferHugePages(buffer.get(), size * qsizetype(sizeof(qint32)));
    return buffer;
}

IndexCache &indexCache()
{
    static IndexCache cache;
    return cache;
}

// Everything a fresh geometry is worked out from.
struct Plan
{
    Projection proj;
    std::vector<double> rowRadius; // by polar-map row
    std::vector<char> rowWritten;
    Tilt tilt;
    Steps steps;
    qsizetype stride = 0;
    int errors = 0;
};

// In-picture samples of the rows beyond half, which the projection counts.
int countErrors(const Projection &p)
{
    int errors = 0;
    int sx = 0, sy = 0;
    for (qint64 y = std::max<qint64>(p.firstY, p.half); y <= p.lastY; ++y) {
        const double r = sampleRadius(p, y);
        for (int col = 0; col < p.outW; ++col)
            errors += projectSample(p, col, r, &sx, &sy) ? 1 : 0;
    }
    return errors;
}

void setRows(Plan &plan)
{
    const Projection &p = plan.proj;
    plan.rowRadius.assign(p.outH, 0.0);
    plan.rowWritten.assign(p.outH, 0);
    for (int row = 0; row < p.outH && p.walks; ++row) {
        const qint64 y = qint64(p.half) - 1 - row;
        if (y < p.firstY || y > p.lastY)
            continue;
        plan.rowWritten[row] = 1;
        plan.rowRadius[row] = sampleRadius(p, y);
    }
}

Plan makePlan(const MapKey &key, double ratioX, double ratioY, const MapSettings &s)
{
    Plan plan;
    const DiskView view{s.centerX, s.centerY, s.radius, s.distance};
    plan.proj = makeProjection(view, ratioX, ratioY, key.srcW, key.srcH, key.outW, key.outH);
    plan.steps = key.steps;
    plan.stride = key.stride;
    plan.errors = plan.proj.walks ? countErrors(plan.proj) : 0;
    setRows(plan);
    if (plan.steps.tilts)
        plan.tilt = makeTilt(plan.steps.tilt, key.outW, key.outH, key.outW);
    return plan;
}

bool blankMap(const Plan &plan)
{
    return plan.steps.blank || !plan.proj.walks;
}

inline int wrapped(int x, int w)
{
    return x < 0 ? x + w : (x >= w ? x - w : x);
}

inline qint32 polarIndex(const Plan &plan, int col, int row)
{
    if (!plan.rowWritten[row])
        return -1;
    int sx = 0, sy = 0;
    if (!projectSample(plan.proj, col, plan.rowRadius[row], &sx, &sy))
        return -1;
    return qint32(sy * plan.stride + sx);
}

// A worker's room for one row: the tilt's samples, and the row's index
// when the map's index is not kept.
struct RowScratch
{
    explicit RowScratch(int w) : sx(w), sy(w), index(w) {}
    std::vector<int> sx, sy;
    std::vector<qint32> index;
};

// The map pixels of row y before the longitude shift, through the tilt.
void tiltedRow(const Plan &plan, int y, qint32 *index, RowScratch &s)
{
    const Tilt &t = plan.tilt;
    const int w = t.w;
    const int lon = plan.steps.lonShift;
    tiltSamples(t, y, w, s.sx.data(), s.sy.data());
    for (int x1 = 0; x1 < w; ++x1) {
        const int sx = s.sx[x1], sy = s.sy[x1];
        const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < t.h;
        index[wrapped(x1 + lon, w)] = inside ? polarIndex(plan, wrapped(sx - plan.steps.azShift, w), sy) : -1;
    }
}

void indexRow(const Plan &plan, int y, qint32 *index, RowScratch &scratch)
{
    const int w = plan.proj.outW;
    if (plan.steps.tilts) {
        tiltedRow(plan, y, index, scratch);
        return;
    }
    const int shift = plan.steps.lonShift;
    for (int x = 0; x < w; ++x)
        index[x] = polarIndex(plan, wrapped(wrapped(x - shift, w) - plan.steps.azShift, w), y);
}

// The colour of a sample: in an ARGB32_Premultiplied map's own pixels, or
// raw (as ARGB32) for the colour calls of other map formats.
struct Argb32Colour
{
    const QRgb *bits;
    MapColour convert;
    QRgb operator()(qint32 i) const { return convert(bits[i]); }
};

struct RawArgb32Colour
{
    const QRgb *bits;
    QRgb operator()(qint32 i) const { return bits[i]; }
};

struct Rgb32Colour
{
    const QRgb *bits;
    QRgb operator()(qint32 i) const { return 0xff000000u | bits[i]; }
};

struct IndexedColour
{
    const uchar *bits;
    const QRgb *colours;
    QRgb operator()(qint32 i) const { return colours[bits[i]]; }
};

// How the map's pixels are made from the source's: the projection's write
// decides a pixel's colour, since the moves' drawing and the tilt's read and
// write leave a written pixel as it is in every map format (tests measure
// that for every colour).
struct Colouring
{
    bool premultiplied = true; // straight into ARGB32_Premultiplied, else through the colour calls
    QVector<QRgb> indexed; // an indexed source's colours, in the map's pixels when premultiplied
};

Colouring colouringFor(const Source &src, QImage::Format format)
{
    Colouring c;
    c.premultiplied = format == QImage::Format_ARGB32_Premultiplied;
    c.indexed = src.colours;
    if (c.premultiplied) {
        const MapColour convert{mapChannelTable()};
        for (QRgb &v : c.indexed)
            v = convert(v);
    }
    return c;
}

// Runs fn with the colour lookup of the source for this map.
template <class Fn>
void withColour(const Source &src, const Colouring &c, const Fn &fn)
{
    if (src.kind == Source::Rgb32) {
        fn(Rgb32Colour{reinterpret_cast<const QRgb *>(src.image.constBits())});
    } else if (src.kind == Source::Indexed) {
        fn(IndexedColour{src.image.constBits(), c.indexed.constData()});
    } else if (c.premultiplied) {
        fn(Argb32Colour{reinterpret_cast<const QRgb *>(src.image.constBits()), MapColour{mapChannelTable()}});
    } else {
        fn(RawArgb32Colour{reinterpret_cast<const QRgb *>(src.image.constBits())});
    }
}

// Where a worker writes one map row. Premultiplied maps take the colours
// straight; other formats get them through the colour calls, on a row of
// raw samples and a one-row image of the map's format made beforehand (so
// that no pool thread allocates).
struct RowSink
{
    RowSink(QImage &map, bool premultiplied)
        : bits(map.bits()), bpl(map.bytesPerLine()), rowBytes((qsizetype(map.width()) * map.depth() + 7) / 8)
    {
        if (premultiplied)
            return;
        samples = QImage(map.width(), 1, QImage::Format_ARGB32);
        written.resize(size_t(map.width()));
        row = QImage(map.width(), 1, map.format());
        row.fill(QColor(0, 0, 0, 0));
        blank = QByteArray(reinterpret_cast<const char *>(row.constBits()), int(rowBytes));
    }

    QRgb *line(qint64 y)
    {
        return samples.isNull() ? reinterpret_cast<QRgb *>(bits + y * bpl) : reinterpret_cast<QRgb *>(samples.bits());
    }
    void finish(qint64 y, const qint32 *index)
    {
        if (samples.isNull())
            return;
        for (size_t x = 0; x < written.size(); ++x)
            written[x] = index[x] >= 0;
        std::memcpy(row.bits(), blank.constData(), size_t(rowBytes));
        writeSamplesAs(samples, written.data(), row);
        std::memcpy(bits + y * bpl, row.constBits(), size_t(rowBytes));
    }

    uchar *bits;
    qsizetype bpl;
    qsizetype rowBytes;
    QImage samples;
    std::vector<char> written;
    QImage row;
    QByteArray blank;
};

// Rows per block: about a millisecond of work for the calling thread between
// two passes of the event loop (a row of a fresh geometry costs some eight
// times a kept one's).
constexpr int kFreshPixelsPerBlock = 1 << 15;
constexpr int kKeptPixelsPerBlock = 1 << 17;

qint64 rowsPerBlock(int width, int pixels)
{
    return std::max(1, pixels / std::max(1, width));
}

// One sink per worker, each with images of its own (copies would share them).
std::vector<RowSink> sinksFor(QImage &map, bool premultiplied)
{
    std::vector<RowSink> sinks;
    for (int i = engineThreads(); i > 0; --i)
        sinks.emplace_back(map, premultiplied);
    return sinks;
}

void renderFresh(const Plan &plan, const Source &src, const Colouring &c, QImage &map, qint32 *keep)
{
    const int w = plan.proj.outW;
    withColour(src, c, [&](const auto &colour) {
        std::vector<RowScratch> scratch(static_cast<size_t>(engineThreads()), RowScratch(w));
        std::vector<RowSink> sinks = sinksFor(map, c.premultiplied);
        const qint64 rows = w > 0 ? map.height() : 0;
        forRowBlocks(rows, rowsPerBlock(w, kFreshPixelsPerBlock), true, int(scratch.size()),
                     [&](qint64 first, qint64 last, int worker) {
            RowScratch &room = scratch[worker];
            for (qint64 y = first; y < last; ++y) {
                qint32 *index = keep ? keep + y * w : room.index.data();
                indexRow(plan, int(y), index, room);
                colourRow(colour, index, sinks[worker].line(y), w);
                sinks[worker].finish(y, index);
            }
        });
    });
}

void renderKept(const SourceIndex &kept, const Source &src, const Colouring &c, QImage &map)
{
    const int w = map.width();
    withColour(src, c, [&](const auto &colour) {
        std::vector<RowSink> sinks = sinksFor(map, c.premultiplied);
        forRowBlocks(map.height(), rowsPerBlock(w, kKeptPixelsPerBlock), true, int(sinks.size()),
                     [&](qint64 first, qint64 last, int worker) {
            for (qint64 y = first; y < last; ++y) {
                colourKeptRow(colour, kept.index.get(), kept.spans.get(), y, sinks[worker].line(y), w);
                sinks[worker].finish(y, kept.index.get() + y * w);
            }
        });
    });
}

// A geometry without a kept index: worked out while the map is made, and
// kept when `keep`.
int renderNew(const MapKey &key, double ratioX, double ratioY, const MapSettings &s, const Source &src,
              const Colouring &c, QImage &map, bool keep)
{
    const Plan plan = makePlan(key, ratioX, ratioY, s);
    if (blankMap(plan)) {
        map.fill(QColor(0, 0, 0, 0));
        return plan.errors;
    }
    auto kept = std::make_shared<SourceIndex>();
    kept->key = key;
    kept->size = qsizetype(key.outW) * key.outH;
    if (keep)
        kept->index = indexBuffer(kept->size);
    kept->errors = plan.errors;
    renderFresh(plan, src, c, map, kept->index.get());
    if (kept->index) {
        kept->spans = rowSpans(kept->index.get(), key.outW, key.outH);
        indexCache().store(std::move(kept));
    }
    return plan.errors;
}

MapKey keyFor(const QImage &picture, const Source &src, const MapSettings &s, const Steps &steps)
{
    return {picture.width(), picture.height(), s.outputSizeX, s.outputSizeY, s.centerX, s.centerY,
            s.radius,        src.stride,       s.distance,    steps};
}

} // namespace

QImage composedMap(const QImage &picture, const MapSettings &s, double ratioX, double ratioY, QImage::Format format)
{
    const Steps steps = makeSteps(s, s.outputSizeX);
    const Source src = sourceOf(picture);
    // Sample offsets are 32-bit; the loader keeps pictures far below that.
    if (src.image.isNull() || qint64(src.stride) * picture.height() > INT_MAX)
        return QImage();
    QImage map(s.outputSizeX, s.outputSizeY, format);
    if (map.isNull())
        return map;
    preferHugePages(map.bits(), map.sizeInBytes());
    const Colouring colouring = colouringFor(src, format);
    const MapKey key = keyFor(picture, src, s, steps);
    int errors = 0;
    bool keep = false;
    if (const auto kept = indexCache().find(key, &keep)) {
        renderKept(*kept, src, colouring, map);
        errors = kept->errors;
    } else {
        errors = renderNew(key, ratioX, ratioY, s, src, colouring, map, keep);
    }
    qDebug() << "Convert error " << errors;
    return map;
}

MapRows keptComposedRows(const QImage &picture, const MapSettings &s)
{
    const Source src = sourceOf(picture);
    if (src.image.isNull() || qint64(src.stride) * picture.height() > INT_MAX)
        return MapRows();
    const std::shared_ptr<const SourceIndex> kept = indexCache().peek(keyFor(picture, src, s, makeSteps(s, s.outputSizeX)));
    if (!kept)
        return MapRows();
    const Colouring colouring = colouringFor(src, QImage::Format_ARGB32_Premultiplied);
    const int w = s.outputSizeX;
    return [kept, src, colouring, w](int first, int count, uchar *rgb) {
        withColour(src, colouring, [&](const auto &colour) {
            for (int i = 0; i < count; ++i)
                rgbKeptRow(colour, kept->index.get(), kept->spans.get(), first + i, rgb + qsizetype(i) * w * 3, w);
        });
    };
}

void dropComposedMaps()
{
    indexCache().drop();
}
