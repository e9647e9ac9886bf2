#include "mosaic.h"

#include "hugepages.h"
#include "modelmap.h"
#include "parallelrows.h"
#include "pictureloading.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <new>

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
// The border's fall: a share of the disk's radius, at least two pixels.
constexpr double kEdgeBandShare = 0.02;
constexpr double kEdgeBandMin = 2.0;
// Weights below this are the tiny beyond-the-limit ones: such samples say
// nothing about a picture's gain.
constexpr float kUsableWeight = 1e-4f;
// Samples this bright may be clipped: they say nothing about gains either.
constexpr float kClipLevel = 250.0f;
// The gain fit's own map, coarse: its overlaps hold plenty of samples.
constexpr int kFitWidth = 1024;
constexpr int kPixelsPerBlock = 1 << 15;

} // namespace

BlendWeights blendWeights(const MosaicBlend &b)
{
    BlendWeights w;
    w.power = b.power;
    w.wholePower = b.power == std::floor(b.power) && b.power <= 16.0 ? int(b.power) : -1;
    w.muZero = std::cos(b.maxViewAngle * kDegree);
    w.muFull = std::cos(std::max(0.0, b.maxViewAngle - b.featherAngle) * kDegree);
    w.correct = b.limbCorrection;
    w.darkExponent = 2.0 * b.minnaert - 1.0;
    return w;
}

MosaicLoader mosaicFileLoader(const MosaicJob &job)
{
    QStringList paths;
    for (const MosaicEntry &e : job.entries)
        paths.append(e.picture);
    return [paths](int index, QString *why) {
        QImage picture;
        QString reason;
        if (!loadPicture(paths.value(index), picture, &reason) && why)
            *why = reason;
        return picture;
    };
}

QString mosaicEntryProblem(const MosaicEntry &entry, const QSize &picture)
{
    return conversionProblem(picture, entry.geometry);
}

namespace {

// A picture as the sampling reads it: 32-bit pixels.
struct Source
{
    QImage image;
    const QRgb *bits = nullptr;
    qsizetype stride = 0; // in pixels
    int w = 0, h = 0;
};

Source sourceOf(const QImage &picture)
{
    Source s;
    const QImage::Format f = picture.format();
    if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32)
        s.image = picture;
    else
        s.image = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    s.bits = reinterpret_cast<const QRgb *>(s.image.constBits());
    s.stride = s.image.bytesPerLine() / 4;
    s.w = s.image.width();
    s.h = s.image.height();
    return s;
}

// Bilinear colour at (x, y) (top-left pixel's centre at (0, 0)); false
// outside the picture or where its nearest pixel is mostly transparent.
inline bool bilinear(const Source &s, double x, double y, float *rgb)
{
    if (!(x >= -0.5 && x < s.w - 0.5 && y >= -0.5 && y < s.h - 0.5))
        return false;
    const double fx = std::floor(x), fy = std::floor(y);
    const float ax = float(x - fx), ay = float(y - fy);
    const int x0 = std::max(0, int(fx)), y0 = std::max(0, int(fy));
    const int x1 = std::min(s.w - 1, int(fx) + 1), y1 = std::min(s.h - 1, int(fy) + 1);
    const QRgb *r0 = s.bits + y0 * s.stride;
    const QRgb *r1 = s.bits + y1 * s.stride;
    const QRgb p00 = r0[x0], p10 = r0[x1], p01 = r1[x0], p11 = r1[x1];
    const QRgb nearest = ay < 0.5f ? (ax < 0.5f ? p00 : p10) : (ax < 0.5f ? p01 : p11);
    if (qAlpha(nearest) < 128)
        return false;
    const float w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
    for (int c = 0, shift = 16; c < 3; ++c, shift -= 8) {
        rgb[c] = w00 * float((p00 >> shift) & 0xff) + w10 * float((p10 >> shift) & 0xff)
                + w01 * float((p01 >> shift) & 0xff) + w11 * float((p11 >> shift) & 0xff);
    }
    return true;
}

// One entry set up for a map of one size.
struct EntryView
{
    bool classic = false;
    int w = 0, h = 0;
    double edgeBand = kEdgeBandMin;
    // Camera models: the lookup and the view vector's terms.
    ModelLookup lookup;
    CameraFrame frame;
    MapColumns columns;
    // Classic model: its map of the picture and of a probe that holds mu
    // (red and green, 16 bits) and the border's fall (blue) per pixel.
    QImage colourMap, probeMap;
};

// mu of the classic model's picture pixels: a perspective view from
// `distance`, the limb `radius` out. A pixel at a share rho of the radius
// is seen at alpha off the axis, tan alpha = rho tan(asin(1 / D)), and the
// surface there at the view angle e with sin e = D sin alpha.
QImage classicProbe(const QSize &size, const ModelSettings &s)
{
    QImage probe(size, QImage::Format_RGB32);
    if (probe.isNull())
        return probe;
    const double limb = std::tan(std::asin(1.0 / s.distance));
    const double band = std::max(kEdgeBandMin, kEdgeBandShare * s.radius);
    for (int j = 0; j < size.height(); ++j) {
        QRgb *line = reinterpret_cast<QRgb *>(probe.scanLine(j));
        const double dy = j + 0.5 - s.centerY;
        for (int i = 0; i < size.width(); ++i) {
            const double rho = std::hypot(i + 0.5 - s.centerX, dy) / s.radius;
            const double sinAlpha = std::sin(std::atan(rho * limb));
            const double sinE = std::min(1.0, s.distance * sinAlpha);
            const double mu = rho < 1.0 ? std::sqrt(1.0 - sinE * sinE) : 0.0;
            const int m = int(std::lround(mu * 65535.0));
            const int edge = int(std::lround(255.0 * edgeFall(i, j, size.width(), size.height(), band)));
            line[i] = qRgb(m >> 8, m & 0xff, edge);
        }
    }
    return probe;
}

QString setUpView(const MosaicEntry &e, const QImage &picture, int w, int h, EntryView *v)
{
    const QString why = conversionProblem(picture.size(), e.geometry);
    if (!why.isEmpty())
        return why;
    ModelSettings s = e.geometry;
    s.outputSizeX = w;
    s.outputSizeY = h;
    v->w = w;
    v->h = h;
    v->edgeBand = std::max(kEdgeBandMin, kEdgeBandShare * s.radius);
    v->classic = s.model == CameraModel::Classic;
    if (v->classic) {
        v->colourMap = makeModelMap(picture, s, QImage::Format_ARGB32);
        v->probeMap = makeModelMap(classicProbe(picture.size(), s), s, QImage::Format_ARGB32);
        return v->colourMap.isNull() || v->probeMap.isNull() ? QStringLiteral("there is not enough memory for the map")
                                                            : QString();
    }
    const QString problem = v->lookup.setUp(s);
    if (!problem.isEmpty())
        return problem;
    const ModelCamera &c = v->lookup.camera();
    v->frame = c.model == CameraModel::Geostationary ? c.geostationary.frame : c.perspective.frame;
    v->columns = mapColumns(v->frame, w);
    return QString();
}

struct RowRoom
{
    explicit RowRoom(int w) : xs(size_t(w)), ys(size_t(w)) {}
    std::vector<double> xs, ys;
};

// Calls sink(x, weight, rgb) for each pixel of map row y that the entry
// sees, its colour with the darkening divided out.
template <class Sink>
void entryRow(const EntryView &v, const Source &src, const BlendWeights &b, int y, RowRoom &room, const Sink &sink)
{
    float rgb[3];
    if (v.classic) {
        const QRgb *colour = reinterpret_cast<const QRgb *>(v.colourMap.constScanLine(y));
        const QRgb *probe = reinterpret_cast<const QRgb *>(v.probeMap.constScanLine(y));
        for (int x = 0; x < v.w; ++x) {
            if (qAlpha(colour[x]) < 128)
                continue;
            const double mu = ((probe[x] >> 8) & 0xffff) / 65535.0;
            const double weight = viewWeight(b, mu, qBlue(probe[x]) / 255.0);
            if (weight == 0.0)
                continue;
            const float k = float(darkCorrection(b, mu));
            rgb[0] = k * qRed(colour[x]);
            rgb[1] = k * qGreen(colour[x]);
            rgb[2] = k * qBlue(colour[x]);
            sink(x, float(weight), rgb);
        }
        return;
    }
    v.lookup.row(y, room.xs.data(), room.ys.data());
    const CameraFrame &f = v.frame;
    const MapRow r = mapRow(f, y, v.h);
    const double lat = (90.0 - (y + 0.5) * 180.0 / v.h) * kDegree;
    const double sinLat = std::sin(lat);
    // N, the prime vertical's radius: the normal's length before scaling.
    const double n = 1.0 / std::sqrt(1.0 - f.e2 * sinLat * sinLat);
    const double *fwdC = v.columns.fwdC.data(), *sinDl = v.columns.sinDl.data(), *upC = v.columns.upC.data();
    for (int x = 0; x < v.w; ++x) {
        const double px = room.xs[size_t(x)], py = room.ys[size_t(x)];
        if (!bilinear(src, px, py, rgb))
            continue;
        // mu = normal . (camera - point) / lengths; the normal (x, y, z / b^2)
        // has length N, and its product with camera - point is q - 1.
        const double right = r.a * sinDl[x], up = r.up + r.a * upC[x], fwd = r.forward - r.a * fwdC[x];
        const double q = f.distance * r.a * fwdC[x] + r.seen;
        const double mu = (q - 1.0) / (n * std::sqrt(right * right + up * up + fwd * fwd));
        const double weight = viewWeight(b, mu, edgeFall(px, py, src.w, src.h, v.edgeBand));
        if (weight == 0.0)
            continue;
        const float k = float(darkCorrection(b, mu));
        rgb[0] *= k;
        rgb[1] *= k;
        rgb[2] *= k;
        sink(x, float(weight), rgb);
    }
}

// Runs body(y, room) over the map's rows on the engine's threads.
template <class Body>
void overRows(int w, int h, bool events, const Body &body)
{
    std::vector<RowRoom> rooms(static_cast<size_t>(engineThreads()), RowRoom(w));
    forRowBlocks(h, std::max(1, kPixelsPerBlock / std::max(1, w)), events, int(rooms.size()),
                 [&](qint64 first, qint64 last, int worker) {
        for (qint64 y = first; y < last; ++y)
            body(int(y), rooms[size_t(worker)]);
    });
}

// The decoded pictures: loaded when asked, a few kept for the second pass.
class Pictures
{
public:
    Pictures(const MosaicLoader &load, int count, qint64 budget) : load(load), kept(size_t(count)), budget(budget) {}

    QImage take(int i, QString *why)
    {
        QImage p = kept[size_t(i)];
        if (!p.isNull()) {
            kept[size_t(i)] = QImage();
            keptBytes -= p.sizeInBytes();
            return p;
        }
        if (next.valid() && nextIndex == i) {
            p = next.get();
            *why = nextWhy;
            return p;
        }
        return load(i, why);
    }
    void keep(int i, const QImage &p)
    {
        if (keptBytes + p.sizeInBytes() > budget)
            return;
        kept[size_t(i)] = p;
        keptBytes += p.sizeInBytes();
    }
    // Starts decoding picture i beside the work on the current one.
    void prefetch(int i)
    {
        if (i >= int(kept.size()) || !kept[size_t(i)].isNull())
            return;
        nextIndex = i;
        nextWhy.clear();
        next = std::async(std::launch::async, [this, i] { return load(i, &nextWhy); });
    }

private:
    const MosaicLoader &load;
    std::vector<QImage> kept;
    qint64 budget;
    qint64 keptBytes = 0;
    // The reason is written by the decoding thread: it must outlive the
    // future, whose end waits for that thread.
    QString nextWhy;
    int nextIndex = -1;
    std::future<QImage> next;
};

qint64 keepBudget(const MosaicOptions &o)
{
    if (o.keepBytes >= 0)
        return o.keepBytes;
    const qint64 free = availableMemoryBytes();
    constexpr qint64 kCap = qint64(4) << 30;
    return free < 0 ? qint64(1) << 30 : std::min(kCap, free / 3);
}

QString pictureProblem(const MosaicJob &job, int i, const QString &why)
{
    return QStringLiteral("%1 (picture %2) %3").arg(job.entries[i].picture).arg(i + 1).arg(why);
}

// A picture ready to sample, with its view on a map of w x h.
QString prepare(const MosaicJob &job, Pictures &pictures, int i, int w, int h, Source *src, EntryView *view)
{
    QString why;
    const QImage picture = pictures.take(i, &why);
    if (picture.isNull())
        return pictureProblem(job, i, why.isEmpty() ? QStringLiteral("cannot be read") : why);
    *src = sourceOf(picture);
    if (src->image.isNull())
        return pictureProblem(job, i, QStringLiteral("needs more memory than there is"));
    why = setUpView(job.entries[i], src->image, w, h, view);
    return why.isEmpty() ? QString() : pictureProblem(job, i, QStringLiteral("cannot be used: ") + why);
}

// The first pass: each picture's samples on the fit's coarse map.
// A stop asked for through the progress callback.
const QString kStopped = QStringLiteral("stopped");

bool goOn(const MosaicOptions &o, int done, int total)
{
    return !o.progress || o.progress(done, total);
}

QString fitPass(const MosaicJob &job, Pictures &pictures, const BlendWeights &b, const MosaicOptions &o,
                std::vector<ChannelGains> *gains)
{
    const bool events = o.events;
    const int total = 2 * job.entries.size();
    const int fw = std::min(kFitWidth, std::max(2, job.outputSizeX));
    const int fh = std::max(1, fw / 2);
    std::vector<std::vector<float>> samples(size_t(job.entries.size()));
    for (int i = 0; i < job.entries.size(); ++i) {
        Source src;
        EntryView view;
        const QString why = prepare(job, pictures, i, fw, fh, &src, &view);
        if (!why.isEmpty())
            return why;
        pictures.prefetch((i + 1) % job.entries.size()); // the second pass starts at 0
        std::vector<float> &s = samples[size_t(i)];
        s.assign(size_t(fw) * fh * 4, 0.0f);
        overRows(fw, fh, events, [&](int y, RowRoom &room) {
            float *line = s.data() + size_t(y) * fw * 4;
            entryRow(view, src, b, y, room, [&](int x, float weight, const float *rgb) {
                float *p = line + 4 * x;
                p[0] = weight;
                p[1] = rgb[0];
                p[2] = rgb[1];
                p[3] = rgb[2];
            });
        });
        pictures.keep(i, src.image);
        if (!goOn(o, i + 1, total))
            return kStopped;
    }
    *gains = fitGains(samples);
    return QString();
}

// Sums of weight * colour and of weight, four floats a map pixel.
struct Sums
{
    std::unique_ptr<float[]> v;
    bool make(qsizetype pixels)
    {
        v.reset(new (std::nothrow) float[size_t(pixels) * 4]);
        if (v)
            preferHugePages(v.get(), pixels * 4 * qsizetype(sizeof(float)));
        return bool(v);
    }
};

void addPicture(const EntryView &view, const Source &src, const BlendWeights &b, const ChannelGains &g, bool events,
                float *sums, int w, int h)
{
    const float gr = float(g[0]), gg = float(g[1]), gb = float(g[2]);
    overRows(w, h, events, [&](int y, RowRoom &room) {
        float *line = sums + size_t(y) * w * 4;
        entryRow(view, src, b, y, room, [&](int x, float weight, const float *rgb) {
            float *p = line + 4 * x;
            p[0] += weight * gr * rgb[0];
            p[1] += weight * gg * rgb[1];
            p[2] += weight * gb * rgb[2];
            p[3] += weight;
        });
    });
}

int level(float v)
{
    return int(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

QImage finish(const float *sums, int w, int h, bool events)
{
    QImage map(w, h, QImage::Format_ARGB32);
    if (map.isNull())
        return map;
    forRowBlocks(h, std::max(1, kPixelsPerBlock / w), events, engineThreads(), [&](qint64 first, qint64 last, int) {
        for (qint64 y = first; y < last; ++y) {
            const float *p = sums + size_t(y) * w * 4;
            QRgb *line = reinterpret_cast<QRgb *>(map.scanLine(int(y)));
            for (int x = 0; x < w; ++x, p += 4) {
                const float total = p[3];
                line[x] = total > 0.0f ? qRgb(level(p[0] / total), level(p[1] / total), level(p[2] / total))
                                       : qRgba(0, 0, 0, 0);
            }
        }
    });
    return map;
}

MosaicResult failed(const QString &why)
{
    MosaicResult r;
    r.problem = why;
    r.stopped = why == kStopped;
    return r;
}

} // namespace

MosaicResult makeMosaic(const MosaicJob &job0, const MosaicLoader &load, const MosaicOptions &o)
{
    MosaicJob job = job0;
    if (!o.size.isEmpty()) {
        job.outputSizeX = o.size.width();
        job.outputSizeY = o.size.height();
    }
    if (job.entries.isEmpty())
        return failed(QStringLiteral("the job names no picture"));
    const QString blendWhy = mosaicjob::blendProblem(job.blend);
    if (!blendWhy.isEmpty())
        return failed(blendWhy);
    const int w = job.outputSizeX, h = job.outputSizeY;
    if (w < 1 || h < 1 || qint64(w) * h * 4 > INT_MAX)
        return failed(QStringLiteral("the output size cannot be made"));
    const BlendWeights b = blendWeights(job.blend);
    const int n = job.entries.size();
    Pictures pictures(load, n, keepBudget(o));
    MosaicResult result;
    result.gains.assign(size_t(n), ChannelGains{1.0, 1.0, 1.0});
    // One picture has no neighbours to match.
    const bool fit = job.blend.matchGains && n > 1;
    if (fit) {
        const QString why = fitPass(job, pictures, b, o, &result.gains);
        if (!why.isEmpty())
            return failed(why);
    }
    Sums sums;
    if (!sums.make(qsizetype(w) * h))
        return failed(QStringLiteral("there is not enough memory for the mosaic's sums"));
    forRowBlocks(h, std::max(1, kPixelsPerBlock / w), o.events, engineThreads(), [&](qint64 first, qint64 last, int) {
        std::memset(sums.v.get() + size_t(first) * w * 4, 0, size_t(last - first) * w * 4 * sizeof(float));
    });
    for (int i = 0; i < n; ++i) {
        Source src;
        EntryView view;
        const QString why = prepare(job, pictures, i, w, h, &src, &view);
        if (!why.isEmpty())
            return failed(why);
        pictures.prefetch(i + 1);
        addPicture(view, src, b, result.gains[size_t(i)], o.events, sums.v.get(), w, h);
        const int before = fit ? n : 0;
        if (!goOn(o, before + i + 1, before + n))
            return failed(kStopped);
    }
    result.map = finish(sums.v.get(), w, h, o.events);
    if (result.map.isNull())
        return failed(QStringLiteral("there is not enough memory for the map"));
    return result;
}

QImage mosaicCoverage(const MosaicEntry &entry, const QSize &picture, const MosaicBlend &blend, int w, int h)
{
    // The geometry alone decides where a picture counts: a grey stand-in
    // of its size is sampled.
    QImage stand(picture, QImage::Format_RGB32);
    if (stand.isNull())
        return QImage();
    stand.fill(Qt::white);
    EntryView view;
    if (!setUpView(entry, stand, w, h, &view).isEmpty())
        return QImage();
    const Source src = sourceOf(stand);
    BlendWeights b = blendWeights(blend);
    b.correct = false;
    QImage cover(w, h, QImage::Format_Grayscale8);
    cover.fill(0);
    overRows(w, h, false, [&](int y, RowRoom &room) {
        uchar *line = cover.scanLine(y);
        entryRow(view, src, b, y, room, [&](int x, float weight, const float *) {
            line[x] = uchar(std::clamp(int(std::lround(255.0 * (weight - kBeyondLimitWeight))), 0, 255));
        });
    });
    return cover;
}

namespace {

// Solves a * x = rhs (n small) by elimination with partial pivoting.
std::vector<double> solve(std::vector<double> a, std::vector<double> rhs, int n)
{
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[size_t(r * n + c)]) > std::fabs(a[size_t(pivot * n + c)]))
                pivot = r;
        for (int k = 0; k < n; ++k)
            std::swap(a[size_t(c * n + k)], a[size_t(pivot * n + k)]);
        std::swap(rhs[size_t(c)], rhs[size_t(pivot)]);
        const double d = a[size_t(c * n + c)];
        if (d == 0.0)
            continue;
        for (int r = c + 1; r < n; ++r) {
            const double f = a[size_t(r * n + c)] / d;
            for (int k = c; k < n; ++k)
                a[size_t(r * n + k)] -= f * a[size_t(c * n + k)];
            rhs[size_t(r)] -= f * rhs[size_t(c)];
        }
    }
    std::vector<double> x(size_t(n), 1.0);
    for (int r = n - 1; r >= 0; --r) {
        double s = rhs[size_t(r)];
        for (int k = r + 1; k < n; ++k)
            s -= a[size_t(r * n + k)] * x[size_t(k)];
        const double d = a[size_t(r * n + r)];
        x[size_t(r)] = d != 0.0 ? s / d : 1.0;
    }
    return x;
}

bool usable(const float *p)
{
    return p[0] > kUsableWeight && p[1] < kClipLevel && p[2] < kClipLevel && p[3] < kClipLevel;
}

} // namespace

std::vector<ChannelGains> fitGains(const std::vector<std::vector<float>> &samples)
{
    const int n = int(samples.size());
    std::vector<ChannelGains> gains(size_t(n), ChannelGains{1.0, 1.0, 1.0});
    if (n < 2)
        return gains;
    const size_t pixels = samples[0].size() / 4;
    // The quadratic form of the squared differences, one per channel, and
    // each picture's weight in the mean the gains keep.
    std::vector<double> q(size_t(3 * n * n), 0.0);
    std::vector<double> share(size_t(n), 0.0);
    for (size_t p = 0; p < pixels; ++p) {
        for (int i = 0; i < n; ++i) {
            const float *a = samples[size_t(i)].data() + 4 * p;
            if (!usable(a))
                continue;
            share[size_t(i)] += a[0];
            for (int j = i + 1; j < n; ++j) {
                const float *b = samples[size_t(j)].data() + 4 * p;
                if (!usable(b))
                    continue;
                const double w = std::min(a[0], b[0]);
                for (int c = 0; c < 3; ++c) {
                    double *m = q.data() + size_t(c * n * n);
                    m[i * n + i] += w * a[c + 1] * a[c + 1];
                    m[j * n + j] += w * b[c + 1] * b[c + 1];
                    m[i * n + j] -= w * a[c + 1] * b[c + 1];
                    m[j * n + i] -= w * a[c + 1] * b[c + 1];
                }
            }
        }
    }
    // Pictures that overlap, directly or through others, share one scale;
    // each such group keeps its weighted mean gain at 1.
    std::vector<int> group(size_t(n), -1);
    for (int i = 0, groups = 0; i < n; ++i) {
        if (group[size_t(i)] >= 0)
            continue;
        std::vector<int> stack{i};
        group[size_t(i)] = groups;
        while (!stack.empty()) {
            const int k = stack.back();
            stack.pop_back();
            for (int j = 0; j < n; ++j)
                if (group[size_t(j)] < 0 && (q[size_t(k * n + j)] != 0.0 || q[size_t(n * n + k * n + j)] != 0.0 || q[size_t(2 * n * n + k * n + j)] != 0.0)) {
                    group[size_t(j)] = groups;
                    stack.push_back(j);
                }
        }
        ++groups;
    }
    for (int c = 0; c < 3; ++c) {
        // The least squares under the mean's hold: g proportional to
        // Q^-1 share. A ridge far below the overlaps' own terms keeps Q
        // invertible when the samples agree exactly.
        std::vector<double> m(q.begin() + c * n * n, q.begin() + (c + 1) * n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (group[size_t(i)] != group[size_t(j)])
                    m[size_t(i * n + j)] = 0.0;
        for (int i = 0; i < n; ++i)
            m[size_t(i * n + i)] = m[size_t(i * n + i)] * (1.0 + 1e-12) + 1e-300;
        const std::vector<double> g = solve(m, share, n);
        for (int i = 0; i < n; ++i) {
            double mean = 0.0, total = 0.0;
            for (int j = 0; j < n; ++j)
                if (group[size_t(j)] == group[size_t(i)]) {
                    mean += share[size_t(j)] * g[size_t(j)];
                    total += share[size_t(j)];
                }
            const bool fitted = total > 0.0 && mean > 0.0 && g[size_t(i)] > 0.0 && std::isfinite(g[size_t(i)]);
            gains[size_t(i)][size_t(c)] = fitted ? g[size_t(i)] * total / mean : 1.0;
        }
    }
    return gains;
}
