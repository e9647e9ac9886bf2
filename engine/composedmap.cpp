#include "composedmap.h"

#include "convertimage.h"
#include "enginegeometry.h"
#include "parallelrows.h"
#include "pixeltransfer.h"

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
// two moves (0 is a copy), the whole-degree tilt of the turn.
struct Steps
{
    bool blank = false; // a move by a non-finite angle paints nothing
    int azShift = 0;
    bool turns = false;
    int tilt = 0;
    int lonShift = 0;
};

bool makeSteps(const MapSettings &s, int w, Steps *st)
{
    if (s.azimuth != 0.0 && !moveShift(w, -s.azimuth, &st->azShift))
        st->blank = true;
    if (90.0 - s.latitude != 0.0) {
        st->turns = true;
        st->tilt = truncateToInt(90.0 - s.latitude);
    }
    if (s.longitude + 90.0 != 0.0 && !moveShift(w, s.longitude + 90.0, &st->lonShift))
        st->blank = true;
    // A shift beyond the width would draw pieces of negative width.
    return std::abs(qint64(st->azShift)) <= w && std::abs(qint64(st->lonShift)) <= w;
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

// Large maps are written once from end to end: huge pages spare the kernel
// most of the page faults (where the system leaves them to the program).
void preferHugePages(void *data, qsizetype bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const quintptr huge = 2 * 1024 * 1024;
    const quintptr begin = (reinterpret_cast<quintptr>(data) + huge - 1) & ~(huge - 1);
    const quintptr end = (reinterpret_cast<quintptr>(data) + quintptr(bytes)) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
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
                && steps.azShift == o.steps.azShift && steps.turns == o.steps.turns
                && steps.tilt == o.steps.tilt && steps.lonShift == o.steps.lonShift;
    }
};

// For each map pixel, the offset of its source pixel, or -1 for transparent.
struct SourceIndex
{
    MapKey key;
    std::unique_ptr<qint32[]> index;
    qsizetype size = 0;
    int errors = 0;
};

// The last geometry's index, kept once a geometry comes twice in a row (a
// batch, a refreshed preview) and shared with the conversions that use it: a
// nested conversion that replaces it leaves the outer one its own. A map of a
// new geometry keeps nothing, so one-off maps and previews that follow the
// mouse hold no index beyond their own run.
class IndexCache
{
public:
    // The kept index of this geometry; else null, with *keep telling whether
    // the index about to be made is worth keeping.
    std::shared_ptr<const SourceIndex> find(const MapKey &key, bool *keep)
    {
        std::shared_ptr<SourceIndex> stale;
        std::lock_guard<std::mutex> lock(mutex);
        if (last && last->key == key)
            return last;
        *keep = seen && lastKey == key;
        seen = true;
        lastKey = key;
        stale = std::move(last); // freed after the lock
        return nullptr;
    }
    void store(std::shared_ptr<SourceIndex> index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        last.swap(index);
    }
    void drop()
    {
        std::shared_ptr<SourceIndex> stale;
        std::lock_guard<std::mutex> lock(mutex);
        stale = std::move(last);
        seen = false;
    }

private:
    std::mutex mutex;
    std::shared_ptr<SourceIndex> last;
    MapKey lastKey{};
    bool seen = false;
};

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
    Turn turn;
    Steps steps;
    qsizetype stride = 0;
    int errors = 0;
};

ConvertImage engineFor(const MapSettings &s, double ratioX, double ratioY)
{
    ConvertImage e;
    e.setCenter(s.centerX, s.centerY);
    e.setRadius(s.radius);
    e.setDistance(s.distance);
    e.setOutputRatio(ratioX, ratioY);
    return e;
}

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
    const ConvertImage e = engineFor(s, ratioX, ratioY);
    plan.proj = makeProjection(e, key.srcW, key.srcH, key.outW, key.outH);
    plan.steps = key.steps;
    plan.stride = key.stride;
    plan.errors = plan.proj.walks ? countErrors(plan.proj) : 0;
    setRows(plan);
    if (plan.steps.turns)
        plan.turn = makeTurn(e.pi, 3, plan.steps.tilt, key.outW, key.outH, key.outW);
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

// A worker's room for one row: the turn's samples, and the row's index
// when the map's index is not kept.
struct RowScratch
{
    explicit RowScratch(int w) : sx(w), sy(w), index(w) {}
    std::vector<int> sx, sy;
    std::vector<qint32> index;
};

// The map pixels of row y before the longitude shift, through the turn.
void turnedRow(const Plan &plan, int y, qint32 *index, RowScratch &s)
{
    const Turn &t = plan.turn;
    const int w = t.w;
    const int lon = plan.steps.lonShift;
    turnSamples(t, y, w, s.sx.data(), s.sy.data());
    for (int x1 = 0; x1 < w; ++x1) {
        const int sx = s.sx[x1], sy = s.sy[x1];
        const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < t.h;
        index[wrapped(x1 + lon, w)] = inside ? polarIndex(plan, wrapped(sx - plan.steps.azShift, w), sy) : -1;
    }
}

void indexRow(const Plan &plan, int y, qint32 *index, RowScratch &scratch)
{
    const int w = plan.proj.outW;
    if (plan.steps.turns) {
        turnedRow(plan, y, index, scratch);
        return;
    }
    const int shift = plan.steps.lonShift;
    for (int x = 0; x < w; ++x)
        index[x] = polarIndex(plan, wrapped(wrapped(x - shift, w) - plan.steps.azShift, w), y);
}

struct Argb32Colour
{
    const QRgb *bits;
    Convert32 convert;
    QRgb operator()(qint32 i) const { return convert(bits[i]); }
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

template <class Colour>
void colourRow(const Colour &colour, const qint32 *index, QRgb *line, int w)
{
    for (int x = 0; x < w; ++x)
        line[x] = index[x] < 0 ? 0u : colour(index[x]);
}

// Runs fn with the colour lookup of the source for this map.
template <class Fn>
void withColour(const Source &src, const QVector<QRgb> &indexed, bool turned, const Fn &fn)
{
    if (src.kind == Source::Rgb32) {
        fn(Rgb32Colour{reinterpret_cast<const QRgb *>(src.image.constBits())});
    } else if (src.kind == Source::Argb32) {
        Convert32 c;
        c.table = mapChannelTable(turned);
        fn(Argb32Colour{reinterpret_cast<const QRgb *>(src.image.constBits()), c});
    } else {
        fn(IndexedColour{src.image.constBits(), indexed.constData()});
    }
}

// The 8-bit colours already in the map's format.
QVector<QRgb> mapColours(const Source &src, bool turned)
{
    QVector<QRgb> colours = src.colours;
    Convert32 c;
    c.table = mapChannelTable(turned);
    for (QRgb &v : colours)
        v = c(v);
    return colours;
}

qint64 rowsPerBlock(int width, int pixels)
{
    return std::max(1, pixels / std::max(1, width));
}

void renderFresh(const Plan &plan, const Source &src, QImage &map, qint32 *keep)
{
    const Target t = targetOf(map);
    const int w = plan.proj.outW;
    const QVector<QRgb> indexed = mapColours(src, plan.steps.turns);
    withColour(src, indexed, plan.steps.turns, [&](const auto &colour) {
        std::vector<RowScratch> scratch(engineThreads(), RowScratch(w));
        const qint64 rows = t.width > 0 ? map.height() : 0;
        forRowBlocks(rows, rowsPerBlock(w, 1 << 15), true, int(scratch.size()), [&](qint64 first, qint64 last, int worker) {
            RowScratch &room = scratch[worker];
            for (qint64 y = first; y < last; ++y) {
                qint32 *index = keep ? keep + y * w : room.index.data();
                indexRow(plan, int(y), index, room);
                colourRow(colour, index, reinterpret_cast<QRgb *>(t.bits + y * t.bpl), w);
            }
        });
    });
}

void renderKept(const SourceIndex &kept, const Source &src, QImage &map)
{
    const Target t = targetOf(map);
    const int w = t.width;
    const QVector<QRgb> indexed = mapColours(src, kept.key.steps.turns);
    withColour(src, indexed, kept.key.steps.turns, [&](const auto &colour) {
        forRowBlocks(map.height(), rowsPerBlock(w, 1 << 17), true, engineThreads(), [&](qint64 first, qint64 last, int) {
            for (qint64 y = first; y < last; ++y)
                colourRow(colour, kept.index.get() + y * w, reinterpret_cast<QRgb *>(t.bits + y * t.bpl), w);
        });
    });
}

// A geometry without a kept index: worked out while the map is made, and
// kept when `keep`.
int renderNew(const MapKey &key, double ratioX, double ratioY, const MapSettings &s, const Source &src,
              QImage &map, bool keep)
{
    const Plan plan = makePlan(key, ratioX, ratioY, s);
    if (blankMap(plan)) {
        map.fill(0);
        return plan.errors;
    }
    auto kept = std::make_shared<SourceIndex>();
    kept->key = key;
    kept->size = qsizetype(key.outW) * key.outH;
    if (keep)
        kept->index = indexBuffer(kept->size);
    kept->errors = plan.errors;
    renderFresh(plan, src, map, kept->index.get());
    if (kept->index)
        indexCache().store(std::move(kept));
    return plan.errors;
}

MapKey keyFor(const QImage &picture, const Source &src, const MapSettings &s, const Steps &steps)
{
    return {picture.width(), picture.height(), s.outputSizeX, s.outputSizeY, s.centerX, s.centerY,
            s.radius,        src.stride,       s.distance,    steps};
}

} // namespace

bool composedMap(const QImage &picture, const MapSettings &s, double ratioX, double ratioY,
                 QImage::Format format, QImage *map)
{
    Steps steps;
    if (format != QImage::Format_ARGB32_Premultiplied || !makeSteps(s, s.outputSizeX, &steps))
        return false;
    const Source src = sourceOf(picture);
    if (src.image.isNull() || qint64(src.stride) * picture.height() > INT_MAX)
        return false;
    *map = QImage(s.outputSizeX, s.outputSizeY, format);
    if (map->isNull())
        return true;
    preferHugePages(map->bits(), map->sizeInBytes());
    const MapKey key = keyFor(picture, src, s, steps);
    int errors = 0;
    bool keep = false;
    if (const auto kept = indexCache().find(key, &keep)) {
        renderKept(*kept, src, *map);
        errors = kept->errors;
    } else {
        errors = renderNew(key, ratioX, ratioY, s, src, *map, keep);
    }
    qDebug() << "Convert error " << errors;
    return true;
}

void dropComposedMaps()
{
    indexCache().drop();
}
