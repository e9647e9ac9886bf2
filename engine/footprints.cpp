#include "footprints.h"

#include "hugepages.h"
#include "parallelrows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The outline's corners lie on the limb and the sides inside it, at most
// r (1 - cos(pi / n)) pixels: 2e-3 pixels for a radius of 8000, so that a
// pixel taken as wholly inside is.
constexpr int kOutlinePoints = 8192;

// Limb pixels are sampled at least this many times each way, so that their
// alpha has 64 steps; at most 16 times, as the adaptive kernel's own.
constexpr int kLimbSamplesMin = 8;
constexpr int kLimbSamplesMax = 16;

// Where a horizontal line crosses the outline: [left, right], empty when
// left > right.
struct Chord
{
    double left = 1e300, right = -1e300;
};

std::vector<Chord> outlineChords(const ModelCamera &camera, int h)
{
    std::vector<Chord> chords(size_t(h) + 1); // line m at y = m - 0.5
    const QPolygonF outline = modelOutline(camera, kOutlinePoints);
    for (int k = 0; k < outline.size(); ++k) {
        const QPointF p = outline[k], q = outline[(k + 1) % outline.size()];
        if (!(p.y() != q.y()))
            continue; // level sides end on their neighbours' ends
        const double lo = std::min(p.y(), q.y()), hi = std::max(p.y(), q.y());
        const double first = std::max(0.0, std::ceil(lo + 0.5)), last = std::min(double(h), std::floor(hi + 0.5));
        for (double m = first; m <= last; ++m) {
            const double x = p.x() + (m - 0.5 - p.y()) * (q.x() - p.x()) / (q.y() - p.y());
            Chord &c = chords[size_t(m)];
            c.left = std::min(c.left, x);
            c.right = std::max(c.right, x);
        }
    }
    return chords;
}

} // namespace

PictureDisk pictureDisk(const ModelCamera &camera, int w, int h)
{
    PictureDisk d;
    d.w = w;
    d.h = h;
    d.lo.assign(size_t(h), 0);
    d.hi.assign(size_t(h), -1);
    const std::vector<Chord> chords = outlineChords(camera, h);
    for (int j = 0; j < h; ++j) {
        // A pixel's square is inside a convex outline when its top and
        // bottom sides are.
        const double left = std::max({chords[size_t(j)].left, chords[size_t(j) + 1].left, -1.0});
        const double right = std::min({chords[size_t(j)].right, chords[size_t(j) + 1].right, double(w)});
        if (!(left <= right))
            continue;
        d.lo[size_t(j)] = std::max(0, int(std::ceil(left + 0.5)));
        d.hi[size_t(j)] = std::min(w - 1, int(std::floor(right - 0.5)));
        if (d.lo[size_t(j)] > d.hi[size_t(j)])
            continue;
        if (d.lastRow < d.firstRow)
            d.firstRow = j;
        d.lastRow = j;
    }
    return d;
}

bool PictureDisk::nearest(double x, double y, int *i, int *j) const
{
    if (lastRow < firstRow)
        return false;
    // The outline is nearly straight over a few pixels: the nearest disk
    // pixel is in one of the rows next to y.
    constexpr int kRowsAround = 3;
    const int centre = int(std::clamp(std::round(y), double(firstRow), double(lastRow)));
    double best = 1e300;
    for (int row = std::max(firstRow, centre - kRowsAround); row <= std::min(lastRow, centre + kRowsAround); ++row) {
        if (lo[size_t(row)] > hi[size_t(row)])
            continue; // not for a convex outline
        const int col = int(std::clamp(std::round(x), double(lo[size_t(row)]), double(hi[size_t(row)])));
        const double d = (col - x) * (col - x) + (row - y) * (row - y);
        if (d < best) {
            best = d;
            *i = col;
            *j = row;
        }
    }
    return best < 1e300;
}

int diskBilinearTaps(const PictureDisk &disk, qsizetype stride, double x, double y, Tap *taps)
{
    const double fx = std::floor(x), fy = std::floor(y);
    const double ax = x - fx, ay = y - fy;
    const int ix = int(std::clamp(fx, -2.0, double(disk.w))), iy = int(std::clamp(fy, -2.0, double(disk.h)));
    const double weights[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
    int n = 0;
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        const int i = ix + (k & 1), j = iy + (k >> 1);
        if (!disk.inside(i, j) || weights[k] <= 0.0)
            continue;
        taps[n++] = {qint32(j * stride + i), float(weights[k])};
        sum += weights[k];
    }
    if (n > 0) {
        for (int k = 0; k < n; ++k)
            taps[k].weight = float(taps[k].weight / sum);
        return n;
    }
    int i = 0, j = 0;
    if (!disk.nearest(x, y, &i, &j))
        return 0;
    taps[0] = {qint32(j * stride + i), 1.0f};
    return 1;
}

namespace {

const CameraFrame &frameOf(const ModelCamera &c)
{
    return c.model == CameraModel::Geostationary ? c.geostationary.frame : c.perspective.frame;
}

// mapColumns and mapRow at the map pixels' corners: longitude -180 + x *
// 360 / w for x = 0..w, latitude 90 - y * 180 / h.
MapColumns cornerColumns(const CameraFrame &f, int w)
{
    MapColumns m;
    m.fwdC.resize(size_t(w) + 1);
    m.sinDl.resize(size_t(w) + 1);
    m.upC.resize(size_t(w) + 1);
    for (int x = 0; x <= w; ++x) {
        const double dl = (-180.0 + x * 360.0 / w) * kDegree - f.lon0;
        m.fwdC[size_t(x)] = f.cosPsi * std::cos(dl);
        m.sinDl[size_t(x)] = std::sin(dl);
        m.upC[size_t(x)] = -f.sinPsi * std::cos(dl);
    }
    return m;
}

MapRow cornerRow(const CameraFrame &f, int y, int h)
{
    const double lat = (90.0 - y * 180.0 / h) * kDegree;
    const double sinLat = std::sin(lat);
    const double n = 1.0 / std::sqrt(1.0 - f.e2 * sinLat * sinLat);
    const double z = n * f.b2 * sinLat;
    return {n * std::cos(lat), f.distance * f.sinPsi * n * sinLat, f.distance - f.sinPsi * z, f.cosPsi * z};
}

void cameraRow(const ModelCamera &c, const MapColumns &cols, const MapRow &row, int n, double *xs, double *ys)
{
    if (c.model == CameraModel::Geostationary)
        geostationaryRow(c.geostationary, cols, row, n, xs, ys);
    else
        perspectiveRow(c.perspective, cols, row, n, xs, ys);
}

void fillGrid(const ModelLookup &lookup, Footprints *f)
{
    const bool corners = f->kernel == Resampling::Adaptive;
    const MapColumns cols = corners ? cornerColumns(frameOf(lookup.camera()), f->w) : MapColumns();
    struct Room
    {
        std::vector<double> xs, ys;
    };
    std::vector<Room> rooms(size_t(engineThreads()), Room{std::vector<double>(size_t(f->gw)), std::vector<double>(size_t(f->gw))});
    forRowBlocks(f->gh, 16, true, int(rooms.size()), [&](qint64 first, qint64 last, int worker) {
        Room &room = rooms[size_t(worker)];
        for (qint64 y = first; y < last; ++y) {
            if (corners)
                cameraRow(lookup.camera(), cols, cornerRow(frameOf(lookup.camera()), int(y), f->h), f->gw,
                          room.xs.data(), room.ys.data());
            else
                lookup.row(int(y), room.xs.data(), room.ys.data());
            float *out = f->grid.get() + y * f->gw * 2;
            for (int x = 0; x < f->gw; ++x) {
                out[2 * x] = float(room.xs[size_t(x)]);
                out[2 * x + 1] = float(room.ys[size_t(x)]);
            }
        }
    });
}

void addTap(std::vector<Tap> *taps, size_t start, const Tap &tap)
{
    const auto at = std::find_if(taps->begin() + qsizetype(start), taps->end(),
                                 [&](const Tap &t) { return t.index == tap.index; });
    if (at == taps->end())
        taps->push_back(tap);
    else
        at->weight += tap.weight;
}

// The taps of one limb pixel, merged by picture pixel, weighted by the share
// of its covered samples each takes; returns the share of samples covered.
float limbPixel(const ModelCamera &camera, const Footprints &f, int x, int y, int samples, std::vector<Tap> *taps)
{
    const size_t start = taps->size();
    int covered = 0;
    for (int sj = 0; sj < samples; ++sj) {
        const double lat = 90.0 - (y + (sj + 0.5) / samples) * 180.0 / f.h;
        for (int si = 0; si < samples; ++si) {
            const double lon = -180.0 + (x + (si + 0.5) / samples) * 360.0 / f.w;
            double px = 0, py = 0;
            if (!modelForward(camera, lat, lon, &px, &py) || !(px >= -0.5 && px < f.disk.w - 0.5)
                || !(py >= -0.5 && py < f.disk.h - 0.5))
                continue;
            Tap found[4];
            const int n = diskBilinearTaps(f.disk, f.stride, px, py, found);
            covered += n > 0;
            for (int k = 0; k < n; ++k)
                addTap(taps, start, found[k]);
        }
    }
    for (size_t k = start; k < taps->size(); ++k)
        (*taps)[k].weight /= float(std::max(1, covered));
    return float(covered) / float(samples * samples);
}

int limbSamples(const float *c[4])
{
    double extent = 0.0;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            if (!std::isnan(c[a][0]) && !std::isnan(c[b][0]))
                extent = std::max(extent, std::hypot(double(c[a][0] - c[b][0]), double(c[a][1] - c[b][1])));
    return std::clamp(int(std::ceil(extent)), kLimbSamplesMin, kLimbSamplesMax);
}

// Per corner column, the hidden corners among grid rows y - 1 .. y + 2 and
// how many rows those are.
int hiddenColumns(const Footprints &f, int y, std::vector<int> *hidden)
{
    hidden->assign(size_t(f.gw), 0);
    const int first = std::max(0, y - 1), last = std::min(f.gh - 1, y + 2);
    for (int gy = first; gy <= last; ++gy) {
        const float *g = f.gridRow(gy);
        for (int gx = 0; gx < f.gw; ++gx)
            (*hidden)[size_t(gx)] += std::isnan(g[2 * gx]);
    }
    return last - first + 1;
}

// Limb pixels: a hidden corner and a seen one among the pixel's own and its
// neighbours'. The limb can cross a pixel whose own corners are all on one
// side of it where it runs nearly along a row or column, but not beyond its
// neighbours.
void limbRow(const ModelCamera &camera, const Footprints &f, int y, LimbRow *row)
{
    std::vector<int> hidden;
    const int rows = hiddenColumns(f, y, &hidden);
    const float *top = f.gridRow(y), *bottom = f.gridRow(y + 1);
    // Corner w is corner 0, round the globe.
    const auto column = [&](int gx) { return hidden[size_t((gx + f.w) % f.w)]; };
    int window = column(-1) + column(0) + column(1) + column(2);
    for (int x = 0; x < f.w; ++x) {
        if (x > 0)
            window += column(x + 2) - column(x - 2);
        if (window == 0 || window == 4 * rows)
            continue;
        const float *c[4] = {top + 2 * x, top + 2 * x + 2, bottom + 2 * x, bottom + 2 * x + 2};
        const int first = int(row->taps.size());
        const float alpha = limbPixel(camera, f, x, y, limbSamples(c), &row->taps);
        if (alpha > 0.0f)
            row->pixels.push_back({x, alpha, first, int(row->taps.size()) - first});
        else
            row->taps.resize(size_t(first));
    }
}

// Level k's side, as the pyramid halves.
int levelSide(int side, int k)
{
    for (; k > 0; --k)
        side = (side + 1) / 2;
    return side;
}

// Texels past a footprint's corners on its level that its paths may read:
// the nodes' taps and a step's four pixels, the weights' reach, the
// samples' kernels, with room to spare.
constexpr float kSpanMargin = 8.0f;

// Marks the texels of level k that footprint (a, a + 2, b, b + 2) of sides
// lu, lv may read: its corners' box there, widened by half its sides for
// the axes its weights take, and the margin.
void markSpan(const Footprints &f, int k, const float *a, const float *b, float lu, float lv, PyramidSpans *s)
{
    std::vector<int> &lo = s->lo[size_t(k)], &hi = s->hi[size_t(k)];
    const int lw = levelSide(f.disk.w, k), lh = levelSide(f.disk.h, k);
    if (lo.empty()) {
        lo.assign(size_t(lh), INT_MAX);
        hi.assign(size_t(lh), INT_MIN);
    }
    const float scale = 1.0f / float(1 << k), offset = 0.5f * scale - 0.5f, m = 0.5f * (lu + lv) * scale + kSpanMargin;
    const float minX = std::min({a[0], a[2], b[0], b[2]}) * scale + offset - m;
    const float maxX = std::max({a[0], a[2], b[0], b[2]}) * scale + offset + m;
    const float minY = std::min({a[1], a[3], b[1], b[3]}) * scale + offset - m;
    const float maxY = std::max({a[1], a[3], b[1], b[3]}) * scale + offset + m;
    const int i0 = int(std::max(0.0f, std::floor(minX))), i1 = int(std::min(float(lw - 1), std::ceil(maxX)));
    const int j0 = int(std::max(0.0f, std::floor(minY))), j1 = int(std::min(float(lh - 1), std::ceil(maxY)));
    for (int j = j0; j <= j1; ++j) {
        lo[size_t(j)] = std::min(lo[size_t(j)], i0);
        hi[size_t(j)] = std::max(hi[size_t(j)], i1);
    }
}

// The coarsest level among the footprints of rows [first, last), and the
// texels they read of each level.
int topLevel(const Footprints &f, qint64 first, qint64 last, PyramidSpans *spans)
{
    int top = 0;
    for (qint64 y = first; y < last; ++y) {
        const float *a = f.gridRow(int(y)), *b = f.gridRow(int(y) + 1);
        for (int x = 0; x < f.w; ++x, a += 2, b += 2) {
            const auto length = [](float x, float y) { return std::sqrt(x * x + y * y); };
            const float lu = std::max(length(a[2] - a[0], a[3] - a[1]), length(b[2] - b[0], b[3] - b[1]));
            const float lv = std::max(length(b[0] - a[0], b[1] - a[1]), length(b[2] - a[2], b[3] - a[3]));
            if (!(lu == lu && lv == lv)) // both seen
                continue;
            const int k = footprintLevel(lu, lv);
            top = std::max(top, k);
            if (k > 0 && !std::isnan(a[0]) && !std::isnan(a[2]) && !std::isnan(b[0]) && !std::isnan(b[2]))
                markSpan(f, k, a, b, lu, lv, spans);
        }
    }
    return top;
}

// The workers' spans as one, each level's holding the texels the level
// above is made from.
PyramidSpans mergedSpans(const Footprints &f, const std::vector<PyramidSpans> &parts, int top)
{
    PyramidSpans s;
    s.lo.resize(size_t(top) + 1);
    s.hi.resize(size_t(top) + 1);
    for (const PyramidSpans &p : parts) {
        for (int k = 1; k <= top; ++k) {
            if (p.lo[size_t(k)].empty())
                continue;
            if (s.lo[size_t(k)].empty()) {
                s.lo[size_t(k)] = p.lo[size_t(k)];
                s.hi[size_t(k)] = p.hi[size_t(k)];
                continue;
            }
            for (size_t j = 0; j < s.lo[size_t(k)].size(); ++j) {
                s.lo[size_t(k)][j] = std::min(s.lo[size_t(k)][j], p.lo[size_t(k)][j]);
                s.hi[size_t(k)][j] = std::max(s.hi[size_t(k)][j], p.hi[size_t(k)][j]);
            }
        }
    }
    for (int k = top; k >= 2; --k) {
        const std::vector<int> &lo = s.lo[size_t(k)], &hi = s.hi[size_t(k)];
        std::vector<int> &below = s.lo[size_t(k) - 1], &belowHi = s.hi[size_t(k) - 1];
        const int bw = levelSide(f.disk.w, k - 1), bh = levelSide(f.disk.h, k - 1);
        if (below.empty() && !lo.empty()) {
            below.assign(size_t(bh), INT_MAX);
            belowHi.assign(size_t(bh), INT_MIN);
        }
        for (size_t j = 0; j < lo.size(); ++j) {
            if (lo[j] > hi[j])
                continue;
            for (size_t r = 2 * j; r < std::min(2 * j + 2, size_t(bh)); ++r) {
                below[r] = std::min(below[r], 2 * lo[j]);
                belowHi[r] = std::max(belowHi[r], std::min(2 * hi[j] + 1, bw - 1));
            }
        }
    }
    return s;
}

} // namespace

bool makeFootprints(const ModelLookup &lookup, Resampling kernel, int w, int h, qsizetype stride, Footprints *f)
{
    f->kernel = kernel;
    f->w = lookup.width();
    f->h = lookup.height();
    const bool corners = kernel == Resampling::Adaptive;
    f->gw = f->w + (corners ? 1 : 0);
    f->gh = f->h + (corners ? 1 : 0);
    f->stride = stride;
    const qsizetype floats = qsizetype(f->gw) * f->gh * 2;
    f->grid.reset(new (std::nothrow) float[size_t(floats)]);
    if (!f->grid)
        return false;
    preferHugePages(f->grid.get(), floats * qsizetype(sizeof(float)));
    f->disk = pictureDisk(lookup.camera(), w, h);
    fillGrid(lookup, f);
    if (!corners)
        return true;
    f->limb.assign(size_t(f->h), LimbRow());
    std::vector<int> tops(size_t(engineThreads()), 0);
    std::vector<PyramidSpans> spans(tops.size());
    for (PyramidSpans &s : spans) {
        s.lo.resize(size_t(kMaxLevel) + 1);
        s.hi.resize(size_t(kMaxLevel) + 1);
    }
    forRowBlocks(f->h, 8, true, int(tops.size()), [&](qint64 first, qint64 last, int worker) {
        for (qint64 y = first; y < last; ++y)
            limbRow(lookup.camera(), *f, int(y), &f->limb[size_t(y)]);
        tops[size_t(worker)] = std::max(tops[size_t(worker)], topLevel(*f, first, last, &spans[size_t(worker)]));
    });
    f->top = *std::max_element(tops.begin(), tops.end());
    // Where the levels end at one texel before the top, footprints read
    // others than they mark: those levels are made whole.
    if (PicturePyramid::topFor(w, h, f->top) == f->top)
        f->spans = mergedSpans(*f, spans, f->top);
    return true;
}
