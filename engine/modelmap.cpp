/*
 * Makes maps through the perspective and geostationary cameras, and passes the classic model on to
 * makeMapInFormat. makeModelMap asks conversionProblem first, then sets up a ModelLookup that
 * gives picture coordinates for a map row; nearestSamples turns these into pixel offsets, and a
 * colour functor chosen by withColour turns offsets into map pixels. Offsets of a geometry worth
 * keeping go into one shared SampleCache, from which later maps and keptMapRows draw without
 * projecting again. Resampling other than nearest goes to resampledMap.
 */
#include "modelmap.h"

#include "composedmap.h"
#include "gatherrow.h"
#include "hugepages.h"
#include "keptlookup.h"
#include "modelkey.h"

#include "mapinternals.h"
#include "parallelrows.h"
#include "resamplemap.h"

#include <QColor>
#include <algorithm>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// ---- the cameras ----

QString setUpModelCamera(const ModelSettings &s, ModelCamera *camera)
{
    // The functions below read this to pick the camera that was set up. An empty return means
    // success; the classic model always ends in the message at the bottom.
    camera->model = s.model;
    switch (s.model) {
    case CameraModel::Perspective:
        return setUpPerspective(s, &camera->perspective);
    case CameraModel::Geostationary:
        return setUpGeostationary(s, &camera->geostationary);
    case CameraModel::Classic:
        break;
    }
    return QStringLiteral("the classic model has no real-valued camera");
}

bool modelForward(const ModelCamera &c, double latDeg, double lonDeg, double *x, double *y)
{
    // Any model but the geostationary one uses the perspective camera, so the camera must come
    // from a successful setUpModelCamera.
    if (c.model == CameraModel::Geostationary)
        return geostationaryForward(c.geostationary, latDeg, lonDeg, x, y);
    return perspectiveForward(c.perspective, latDeg, lonDeg, x, y);
}

bool modelInverse(const ModelCamera &c, double x, double y, double *latDeg, double *lonDeg)
{
    if (c.model == CameraModel::Geostationary)
        return geostationaryInverse(c.geostationary, x, y, latDeg, lonDeg);
    return perspectiveInverse(c.perspective, x, y, latDeg, lonDeg);
}

QPolygonF modelOutline(const ModelCamera &c, int points)
{
    const bool geo = c.model == CameraModel::Geostationary;
    QPolygonF outline;
    // The limb is taken as view vectors in the camera's frame, then each is projected into the
    // picture, which makes the corners exact and the sides chords.
    for (const ViewVector &v : limbVectors(geo ? c.geostationary.frame : c.perspective.frame, points)) {
        double x = 0, y = 0;
        if (geo)
            geostationaryPicture(c.geostationary, v, &x, &y);
        else
            perspectivePicture(c.perspective, v, &x, &y);
        outline << QPointF(x, y);
    }
    return outline;
}

namespace {

// The outline's corners are on the globe's limb; between them the limb
// bulges out by less than this share of the radius (1 - cos(pi / 256)).
constexpr int kOutlineProbePoints = 256;
// 1 - cos(pi / 256) is about 7.5e-5, so 1e-4 covers it; a radius of 5000 pixels pads the outline
// by half a pixel.
constexpr double kOutlineBulge = 1e-4;

bool reachesPicture(const ModelCamera &c, const QSize &picture, double radius)
{
    // The outline's bounding box stands in for its shape, so an overlap with a corner of the box
    // is enough to pass.
    const QRectF outline = modelOutline(c, kOutlineProbePoints).boundingRect();
    const double pad = kOutlineBulge * radius + 1e-9;
    // Pixel centres lie on whole coordinates: a picture 100 pixels wide spans -0.5 to 99.5.
    const QRectF area(-0.5, -0.5, picture.width(), picture.height());
    return outline.adjusted(-pad, -pad, pad, pad).intersects(area);
}

} // namespace

void outlineShape(const ModelSettings &s, double *ratio, double *minorAngle)
{
    *ratio = 1.0;
    *minorAngle = 0.0;
    // The outputs keep the values of a circle here, and also when the nominal camera below cannot
    // be set up.
    if (s.model == CameraModel::Classic || flatteningOf(s) == 0.0)
        return;
    // The outline's nearest and farthest points from the centre are the
    // ends of its axes; the shape does not depend on the scale.
    ModelSettings nominal = s;
    // With the centre at the origin, hypot and atan2 below measure straight from the centre.
    nominal.centerX = nominal.centerY = 0.0;
    nominal.radius = 1000.0;
    ModelCamera camera;
    if (!setUpModelCamera(nominal, &camera).isEmpty())
        return;
    constexpr int kShapePoints = 2048;
    double nearest = 1e300, farthest = 0.0;
    for (const QPointF &p : modelOutline(camera, kShapePoints)) {
        const double d = std::hypot(p.x(), p.y());
        if (d < nearest) {
            // The strict comparison keeps the first of equally near points. The angle is in
            // radians, in picture coordinates.
            nearest = d;
            *minorAngle = std::atan2(p.y(), p.x());
        }
        farthest = std::max(farthest, d);
    }
    // A nearest point at 900 and a farthest at 1000 give 0.9.
    if (farthest > 0.0)
        *ratio = nearest / farthest;
}

DiskFitOptions fitOptionsFor(const ModelSettings &s)
{
    DiskFitOptions options;
    outlineShape(s, &options.axisRatio, &options.minorAxisAngle);
    options.distance = s.distance;
    return options;
}

QString conversionProblem(const QSize &picture, const ModelSettings &s)
{
    if (picture.isEmpty())
        return QString::fromLatin1(describe(MapProblem::NoPicture));
    // The classic model works on whole pixels, so its settings must convert exactly before
    // mapProblem can judge them.
    if (s.model == CameraModel::Classic) {
        MapSettings classic;
        if (!classicSettings(s, &classic))
            return QStringLiteral("the classic model takes a centre and a radius in whole pixels");
        return QString::fromLatin1(describe(mapProblem(picture, classic)));
    }
    ModelCamera camera;
    const QString why = setUpModelCamera(s, &camera);
    if (!why.isEmpty())
        return why;
    if (!reachesPicture(camera, picture, s.radius))
        return QString::fromLatin1(describe(MapProblem::CircleOffPicture));
    return QString();
}

// Must succeed before row() is called. The column terms are worked out once for the map's width
// and shared by all its rows.
QString ModelLookup::setUp(const ModelSettings &s)
{
    const QString problem = setUpModelCamera(s, &cam);
    if (!problem.isEmpty())
        return problem;
    w = s.outputSizeX;
    h = s.outputSizeY;
    columns = mapColumns(cam.model == CameraModel::Geostationary ? cam.geostationary.frame : cam.perspective.frame, w);
    return QString();
}

// Only reads the members, so several workers may call it at once, each with its own xs and ys of
// at least w entries.
void ModelLookup::row(int y, double *xs, double *ys) const
{
    if (cam.model == CameraModel::Geostationary)
        geostationaryRow(cam.geostationary, columns, mapRow(cam.geostationary.frame, y, h), w, xs, ys);
    else
        perspectiveRow(cam.perspective, columns, mapRow(cam.perspective.frame, y, h), w, xs, ys);
}

void nearestSamples(const double *xs, const double *ys, int n, int w, int h, qsizetype stride, qint32 *index)
{
    // Pixel i covers [i - 0.5, i + 0.5): the one at floor(x + 0.5). Inside
    // the picture that is the truncation; NaN fails both tests.
    const double dw = w;
    const double dh = h;
    for (int i = 0; i < n; ++i) {
        // With a stride of 100, x = 9.6 and y = 2.3 become 10.1 and 2.8, hence pixel (10, 2) and
        // offset 210. In a picture 100 wide, x = -0.5 is still inside and x = 99.5 is not.
        const double fx = xs[i] + 0.5;
        const double fy = ys[i] + 0.5;
        const bool inside = fx >= 0.0 && fx < dw && fy >= 0.0 && fy < dh;
        // The casts run only for points inside, since converting NaN or a value out of range to
        // int is undefined. The offset fits 32 bits as long as stride times height does, which
        // makeModelMap checks before it gets here.
        index[i] = inside ? qint32(qsizetype(int(fy)) * stride + int(fx)) : -1;
    }
}

bool classicSettings(const ModelSettings &s, MapSettings *classic)
{
    // NaN and infinities fail the range tests, and 12.5 fails the last one, so the int conversions
    // below are exact. On false, `classic` is left untouched.
    const auto whole = [](double v) { return v >= INT_MIN && v <= INT_MAX && std::trunc(v) == v; };
    if (!whole(s.centerX) || !whole(s.centerY) || !whole(s.radius))
        return false;
    classic->centerX = int(s.centerX);
    classic->centerY = int(s.centerY);
    classic->radius = int(s.radius);
    classic->distance = s.distance;
    classic->outputSizeX = s.outputSizeX;
    classic->outputSizeY = s.outputSizeY;
    classic->latitude = s.latitude;
    classic->longitude = s.longitude;
    classic->azimuth = s.azimuth;
    return true;
}

// The way back from classicSettings: the whole numbers fit a double exactly, and settings the
// classic model lacks keep their defaults.
ModelSettings modelSettings(const MapSettings &c)
{
    ModelSettings s;
    s.model = CameraModel::Classic;
    s.centerX = c.centerX;
    s.centerY = c.centerY;
    s.radius = c.radius;
    s.distance = c.distance;
    s.outputSizeX = c.outputSizeX;
    s.outputSizeY = c.outputSizeY;
    s.latitude = c.latitude;
    s.longitude = c.longitude;
    s.azimuth = c.azimuth;
    return s;
}

// ---- the map ----

namespace {

// The picture as the sampling reads it, and how a sample becomes a map
// pixel: 32-bit pixels (stride in pixels) or 8-bit indices into a table
// already in the map's representation.
struct Source
{
    // Opaque pixels get their alpha forced to 255, Straight ones are premultiplied if the map is,
    // Premultiplied ones are copied, and Indexed ones go through the table.
    enum Kind { Opaque, Straight, Premultiplied, Indexed } kind = Straight;
    // Holds the pixels that the colour functors point into, so the Source must outlive them.
    QImage image;
    qsizetype stride = 0;
    QVector<QRgb> table;
};

// Lets Qt convert a single row that holds each byte value once, so the table carries Qt's own
// colours: grey 100 becomes 0xff646464.
QVector<QRgb> indexTable(const QImage &picture, bool premultiplied)
{
    QImage probe(256, 1, picture.format());
    if (picture.format() == QImage::Format_Indexed8)
        probe.setColorTable(picture.colorTable());
    for (int i = 0; i < 256; ++i)
        probe.scanLine(0)[i] = uchar(i);
    const QImage argb = probe.convertToFormat(premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_ARGB32);
    QVector<QRgb> table(256);
    std::memcpy(table.data(), argb.constScanLine(0), 256 * sizeof(QRgb));
    return table;
}

// A premultiplied picture for a straight map goes through Qt's conversion
// once, so that its colours come out as Qt's own.
Source sourceOf(const QImage &picture, bool premultiplied)
{
    Source src;
    const QImage::Format format = picture.format();
    // One byte a pixel, so here the stride in bytes is also the stride in samples.
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8) {
        src.kind = Source::Indexed;
        src.image = picture;
        src.table = indexTable(picture, premultiplied);
        src.stride = picture.bytesPerLine();
        return src;
    }
    // These formats are read in place, without a converted copy.
    const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
            || (premultiplied && format == QImage::Format_ARGB32_Premultiplied);
    if (direct)
        src.image = picture;
    else if (premultiplied && picture.hasAlphaChannel())
        src.image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    else
        src.image = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The kind follows the format that came out. A failed conversion leaves a null image, which
    // callers must test for before sampling.
    const QImage::Format got = src.image.format();
    src.kind = got == QImage::Format_RGB32 ? Source::Opaque
            : got == QImage::Format_ARGB32 ? Source::Straight : Source::Premultiplied;
    src.stride = src.image.bytesPerLine() / 4;
    return src;
}

// The top byte of an RGB32 pixel is not relied on; the map gets 255 there.
struct OpaqueColour
{
    const QRgb *bits;
    QRgb operator()(qint32 i) const { return 0xff000000u | bits[i]; }
};

struct RawColour
{
    const QRgb *bits;
    QRgb operator()(qint32 i) const { return bits[i]; }
};

struct PremultiplyColour
{
    const QRgb *bits;
    QRgb operator()(qint32 i) const
    {
        // Opaque pixels skip the arithmetic, which would not change them. 0x80ff0000 becomes
        // 0x80800000.
        const QRgb p = bits[i];
        return qAlpha(p) == 255 ? p : qPremultiply(p);
    }
};

struct TableColour
{
    const uchar *bits;
    const QRgb *table;
    QRgb operator()(qint32 i) const { return table[bits[i]]; }
};

// Runs fn with the colour of a sample in a map that is premultiplied or not.
template <class Fn>
void withColour(const Source &src, bool premultiplied, const Fn &fn)
{
    // Each kind has a functor type of its own, so the choice is made once per run of fn and not
    // per pixel. The functors take only valid offsets: -1 has to be sorted out before they are
    // called.
    const QRgb *bits = reinterpret_cast<const QRgb *>(src.image.constBits());
    switch (src.kind) {
    case Source::Opaque:
        fn(OpaqueColour{bits});
        break;
    case Source::Indexed:
        fn(TableColour{src.image.constBits(), src.table.constData()});
        break;
    case Source::Straight:
        if (premultiplied)
            fn(PremultiplyColour{bits});
        else
            fn(RawColour{bits});
        break;
    case Source::Premultiplied: // only for premultiplied maps
        fn(RawColour{bits});
        break;
    }
}

// Everything the samples of a map depend on.
using SampleKey = ModelKey;

SampleKey keyFor(const QImage &picture, const Source &src, const ModelSettings &s)
{
    // The stride is that of the image actually sampled, since the offsets count in it: a picture
    // 101 pixels wide has 104 as Indexed8 and 101 in 32 bits. Pixel values are not part of the
    // key, so frames of one geometry share their offsets.
    return modelKey(picture.width(), picture.height(), src.stride, s);
}

// For each map pixel, the offset of its picture pixel, or -1 for transparent.
struct KeptSamples
{
    SampleKey key;
    // One entry per map pixel, row after row. The spans are derived from it, so the two must
    // always belong together.
    std::unique_ptr<qint32[]> index;
    std::unique_ptr<RowSpan[]> spans;
};

using SampleCache = KeptLookup<KeptSamples, SampleKey>;

SampleCache &sampleCache()
{
    // One cache for the program; KeptLookup locks around each access.
    static SampleCache cache;
    return cache;
}

// Rows per block: about a millisecond of work for the calling thread
// between two passes of the event loop.
constexpr int kFreshPixelsPerBlock = 1 << 15;
// Kept rows need no projection, so a block takes four times the pixels: at a width of 2000 that is
// 65 rows against 16.
constexpr int kKeptPixelsPerBlock = 1 << 17;

qint64 rowsPerBlock(int width, int pixels)
{
    // At least one row, even when a single row is wider than the block, and no division by zero.
    return std::max(1, pixels / std::max(1, width));
}

// A worker's room for one row, made before the work is shared out.
struct RowScratch
{
    explicit RowScratch(int w) : xs(size_t(w)), ys(size_t(w)), index(size_t(w)) {}
    std::vector<double> xs, ys;
    std::vector<qint32> index;
};

QRgb *mapLine(QImage &map, qint64 y)
{
    // bits() copies an image that is shared, so the map must have a single reference while workers
    // write to it.
    return reinterpret_cast<QRgb *>(map.bits() + y * map.bytesPerLine());
}

void renderFresh(const ModelLookup &lookup, const Source &src, const QImage &picture, bool premultiplied,
                 QImage &map, qint32 *keep)
{
    const int w = lookup.width();
    withColour(src, premultiplied, [&](const auto &colour) {
        // One scratch per worker, chosen by the worker number, so no two threads write to the same
        // buffers.
        std::vector<RowScratch> scratch(static_cast<size_t>(engineThreads()), RowScratch(w));
        forRowBlocks(lookup.height(), rowsPerBlock(w, kFreshPixelsPerBlock), true, int(scratch.size()),
                     [&](qint64 first, qint64 last, int worker) {
            RowScratch &room = scratch[size_t(worker)];
            for (qint64 y = first; y < last; ++y) {
                // When the offsets are to be kept, each row is written straight to its place in
                // the big table; otherwise it goes into the worker's scratch and is overwritten by
                // the next row.
                qint32 *index = keep ? keep + y * w : room.index.data();
                lookup.row(int(y), room.xs.data(), room.ys.data());
                nearestSamples(room.xs.data(), room.ys.data(), w, picture.width(), picture.height(), src.stride,
                               index);
                colourRow(colour, index, mapLine(map, y), w);
            }
        });
    });
}

// Relies on the key having matched: the offsets are only right for the same map size, picture size
// and stride.
void renderKept(const KeptSamples &kept, const Source &src, bool premultiplied, QImage &map)
{
    const int w = map.width();
    withColour(src, premultiplied, [&](const auto &colour) {
        forRowBlocks(map.height(), rowsPerBlock(w, kKeptPixelsPerBlock), true, engineThreads(),
                     [&](qint64 first, qint64 last, int) {
            for (qint64 y = first; y < last; ++y)
                colourKeptRow(colour, kept.index.get(), kept.spans.get(), y, mapLine(map, y), w);
        });
    });
}

std::unique_ptr<qint32[]> indexBuffer(qsizetype size)
{
    // Left uninitialised, as renderFresh fills each entry. If the memory cannot be had, the result
    // is null and the map is still made, only not kept.
    std::unique_ptr<qint32[]> buffer(new (std::nothrow) qint32[size_t(size)]);
    if (buffer)
        preferHugePages(buffer.get(), size * qsizetype(sizeof(qint32)));
    return buffer;
}

QImage refuse(QString *problem, const QString &why)
{
    if (problem)
        *problem = why;
    return QImage();
}

QImage classicMap(const QImage &picture, const ModelSettings &s, QImage::Format format, QString *problem)
{
    MapSettings classic;
    // The result can be ignored: makeModelMap has already had conversionProblem make the same
    // conversion.
    classicSettings(s, &classic);
    QImage map = makeMapInFormat(picture, classic, format);
    return map.isNull() ? refuse(problem, QStringLiteral("there is not enough memory for the map")) : map;
}

QImage otherKernel(const QImage &picture, const ModelSettings &s, const ModelLookup &lookup, QImage::Format format,
                   bool straight, QString *problem)
{
    if (qint64(picture.width()) * picture.height() > INT_MAX / 2)
        return refuse(problem, QStringLiteral("the picture is too large to sample"));
    QImage map = resampledMap(picture, s, lookup, straight);
    if (map.isNull())
        return refuse(problem, QStringLiteral("there is not enough memory for the map"));
    // The resampler picks its own format, so the map is converted only if that differs from the
    // one asked for.
    return map.format() == format ? map : map.convertToFormat(format);
}

} // namespace

QImage makeModelMap(const QImage &picture, const ModelSettings &s, QImage::Format format, QString *problem)
{
    // Cleared first, so that old text cannot pass for a failure of this run.
    if (problem)
        problem->clear();
    const QString refused = conversionProblem(picture.size(), s);
    if (!refused.isEmpty())
        return refuse(problem, refused);
    if (s.model == CameraModel::Classic)
        return classicMap(picture, s, format, problem);
    ModelLookup lookup;
    const QString why = lookup.setUp(s);
    if (!why.isEmpty())
        return refuse(problem, why);
    // Straight maps for formats with straight alpha, so that their colours
    // are never rounded through premultiplication.
    const QPixelFormat target = QImage::toPixelFormat(format);
    // ARGB32 gives a straight map; RGB32 has no alpha and so takes the premultiplied path.
    const bool straight = target.alphaUsage() == QPixelFormat::UsesAlpha
            && target.premultiplied() == QPixelFormat::NotPremultiplied;
    // Sample offsets are 32-bit; the loader keeps pictures far below that.
    if (s.resample != Resampling::Nearest)
        return otherKernel(picture, s, lookup, format, straight, problem);
    const Source src = sourceOf(picture, !straight);
    // An offset can reach almost stride times height and is stored as a qint32.
    if (src.image.isNull() || qint64(src.stride) * picture.height() > INT_MAX)
        return refuse(problem, QStringLiteral("the picture is too large to sample"));
    QImage map(s.outputSizeX, s.outputSizeY, straight ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied);
    if (map.isNull())
        return refuse(problem, QStringLiteral("there is not enough memory for the map"));
    preferHugePages(map.bits(), map.sizeInBytes());
    const SampleKey key = keyFor(picture, src, s);
    bool keep = false;
    // Without the batch flag, the first map of a geometry only counts as seen, the second finds
    // nothing but gets keep = true and is stored, and the third is drawn from the cache. The
    // shared pointer holds the lookup for the whole run, even if another conversion replaces it
    // meanwhile.
    if (const auto kept = sampleCache().find(key, &keep)) {
        renderKept(*kept, src, !straight, map);
    } else {
        auto fresh = std::make_shared<KeptSamples>();
        fresh->key = key;
        if (keep)
            fresh->index = indexBuffer(qsizetype(s.outputSizeX) * s.outputSizeY);
        renderFresh(lookup, src, picture, !straight, map, fresh->index.get());
        if (fresh->index) {
            // The spans need the finished table, and storing comes last, so other threads only
            // ever see a complete lookup.
            fresh->spans = rowSpans(fresh->index.get(), s.outputSizeX, s.outputSizeY);
            sampleCache().store(std::move(fresh));
        }
    }
    if (map.format() != format)
        map = map.convertToFormat(format);
    return map;
}

// Gives a function that makes rows from a lookup already kept, or an empty one when there is none
// or the picture cannot be sampled; callers must test it before use.
MapRows keptMapRows(const QImage &picture, const ModelSettings &s)
{
    if (picture.isNull())
        return MapRows();
    if (s.model == CameraModel::Classic) {
        MapSettings classic;
        return classicSettings(s, &classic) ? keptComposedRows(picture, classic) : MapRows();
    }
    if (s.resample != Resampling::Nearest)
        return keptResampledRows(picture, s);
    // Premultiplied colours, so the rows match an ARGB32_Premultiplied map. Source and key must be
    // built as in makeModelMap, or the lookup is not found.
    const Source src = sourceOf(picture, true);
    if (src.image.isNull() || qint64(src.stride) * picture.height() > INT_MAX)
        return MapRows();
    const std::shared_ptr<const KeptSamples> kept = sampleCache().peek(keyFor(picture, src, s));
    if (!kept)
        return MapRows();
    const int w = s.outputSizeX;
    // Captures by value: the lookup and the pixels stay alive after this call and after
    // dropModelMaps. Row i of a band starts at byte i * w * 3, so row 2 at a width of 1000 starts
    // at 6000.
    return [kept, src, w](int first, int count, uchar *rgb) {
        withColour(src, true, [&](const auto &colour) {
            for (int i = 0; i < count; ++i)
                rgbKeptRow(colour, kept->index.get(), kept->spans.get(), first + i, rgb + qsizetype(i) * w * 3, w);
        });
    };
}

// Also forgets the last sighting in the sample cache, so the next map there counts as a first one.
// Runs under way hold their own reference and finish undisturbed.
void dropModelMaps()
{
    sampleCache().drop();
    dropResampledMaps();
}
