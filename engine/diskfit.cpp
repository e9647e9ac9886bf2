#include "diskfit.h"

#include "parallelrows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point
{
    double x, y;
};

struct Circle
{
    double x = 0.0, y = 0.0, r = 0.0;
};

// Luminance of the picture, read in place: 8-bit grey or 32-bit colour.
class Luma
{
public:
    explicit Luma(const QImage &picture)
    {
        const QImage::Format f = picture.format();
        if (f == QImage::Format_Grayscale8 || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied)
            m_image = picture;
        else if (f == QImage::Format_ARGB32 || picture.hasAlphaChannel())
            m_image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else
            m_image = picture.convertToFormat(QImage::Format_RGB32);
        m_grey = m_image.format() == QImage::Format_Grayscale8;
        m_bits = m_image.constBits();
        m_bpl = m_image.bytesPerLine();
        m_w = m_image.width();
        m_h = m_image.height();
    }

    int width() const { return m_w; }
    int height() const { return m_h; }

    float at(int x, int y) const
    {
        const uchar *line = m_bits + qsizetype(y) * m_bpl;
        if (m_grey)
            return line[x];
        const quint32 c = reinterpret_cast<const quint32 *>(line)[x];
        return float(((c >> 16) & 0xff) * 77 + ((c >> 8) & 0xff) * 150 + (c & 0xff) * 29) * (1.0f / 256.0f);
    }

    // Each of the pixel's channels (the one of a grey picture).
    template <typename F>
    void channels(int x, int y, F f) const
    {
        const uchar *line = m_bits + qsizetype(y) * m_bpl;
        if (m_grey) {
            f(int(line[x]));
            return;
        }
        const quint32 c = reinterpret_cast<const quint32 *>(line)[x];
        f(int((c >> 16) & 0xff));
        f(int((c >> 8) & 0xff));
        f(int(c & 0xff));
    }

    // Bilinear between pixel centres; positions held inside the picture.
    float bilinear(double x, double y) const
    {
        x = std::clamp(x, 0.0, m_w - 1.0);
        y = std::clamp(y, 0.0, m_h - 1.0);
        const int x0 = std::min(int(x), m_w - 2 < 0 ? 0 : m_w - 2);
        const int y0 = std::min(int(y), m_h - 2 < 0 ? 0 : m_h - 2);
        const int x1 = std::min(x0 + 1, m_w - 1), y1 = std::min(y0 + 1, m_h - 1);
        const float fx = float(x - x0), fy = float(y - y0);
        const float top = at(x0, y0) + fx * (at(x1, y0) - at(x0, y0));
        const float bottom = at(x0, y1) + fx * (at(x1, y1) - at(x0, y1));
        return top + fy * (bottom - top);
    }

private:
    QImage m_image;
    const uchar *m_bits = nullptr;
    qsizetype m_bpl = 0;
    int m_w = 0, m_h = 0;
    bool m_grey = false;
};

// The picture in cells of `step` x `step` pixels, each its mean luminance:
// small enough to label, smoothed against noise. Some 256 on a side (512
// on big pictures, whose first rays would search too wide a band): the
// first guess needs to be within a few px, and labelling costs per cell.
struct Grid
{
    int w = 0, h = 0, step = 1;
    std::vector<float> v;
    float operator()(int x, int y) const { return v[size_t(y) * w + x]; }
    Point centre(int x, int y) const
    {
        const double half = 0.5 * (step - 1);
        return {x * step + half, y * step + half};
    }
};

Grid makeGrid(const Luma &luma)
{
    Grid g;
    const int longest = std::max(luma.width(), luma.height());
    g.step = std::max(2, std::min((longest + 255) / 256, std::max(8, (longest + 511) / 512)));
    g.w = (luma.width() + g.step - 1) / g.step;
    g.h = (luma.height() + g.step - 1) / g.step;
    g.v.resize(size_t(g.w) * g.h);
    // Big cells are read on a sparser lattice: their mean needs no more.
    const int stride = std::max(1, g.step / 4);
    forRowBlocks(g.h, 8, false, engineThreads(), [&](qint64 first, qint64 last, int) {
        for (int gy = int(first); gy < int(last); ++gy) {
            const int y1 = std::min(luma.height(), (gy + 1) * g.step);
            for (int gx = 0; gx < g.w; ++gx) {
                const int x1 = std::min(luma.width(), (gx + 1) * g.step);
                float sum = 0.0f;
                int n = 0;
                for (int y = gy * g.step; y < y1; y += stride)
                    for (int x = gx * g.step; x < x1; x += stride, ++n)
                        sum += luma.at(x, y);
                g.v[size_t(gy) * g.w + gx] = sum / float(n);
            }
        }
    });
    return g;
}

struct Levels
{
    double threshold = 0.0;
    double dark = 0.0;    // the background class's mean
    double bright = 0.0;  // the disk class's mean
};

// Otsu's threshold of the cells' luminance.
Levels otsu(const Grid &g)
{
    std::array<double, 256> hist{};
    for (float v : g.v)
        hist[size_t(std::clamp(int(v), 0, 255))] += 1.0;
    double total = 0.0, sumAll = 0.0;
    for (int i = 0; i < 256; ++i) {
        total += hist[i];
        sumAll += i * hist[i];
    }
    Levels best;
    double bestScore = -1.0, n0 = 0.0, s0 = 0.0;
    for (int t = 0; t < 255; ++t) {
        n0 += hist[t];
        s0 += t * hist[t];
        const double n1 = total - n0;
        if (n0 == 0.0 || n1 == 0.0)
            continue;
        const double m0 = s0 / n0, m1 = (sumAll - s0) / n1;
        const double score = n0 * n1 * (m1 - m0) * (m1 - m0);
        if (score > bestScore) {
            bestScore = score;
            best = {t + 0.5, m0 + 0.5, m1 + 0.5};
        }
    }
    return best;
}

// The standard normal's quantile, by bisection: called rarely.
double inverseNormal(double p)
{
    double lo = -8.0, hi = 8.0;
    for (int it = 0; it < 60; ++it) {
        const double mid = 0.5 * (lo + hi);
        (0.5 * std::erfc(-mid * 0.70710678118654752) < p ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// A small deterministic generator: the same picture gives the same fit.
struct Lcg
{
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    size_t below(size_t n)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return size_t((state >> 33) % n);
    }
};

bool circleThrough(Point a, Point b, Point c, Circle *out)
{
    const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
    const double d = 2.0 * (bx * cy - by * cx);
    if (std::fabs(d) < 1e-9)
        return false;
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const double ux = (cy * b2 - by * c2) / d, uy = (bx * c2 - cx * b2) / d;
    *out = {a.x + ux, a.y + uy, std::hypot(ux, uy)};
    return true;
}

// Solves the symmetric 3 x 3 system a x = b; false when singular.
bool solve3(const double a[3][3], const double b[3], double x[3])
{
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!(std::fabs(det) > 1e-300))
        return false;
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = j == k ? b[i] : a[i][j];
        x[k] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
               det;
    }
    return true;
}

// Kasa's algebraic fit, about the points' mean to keep it well conditioned.
bool kasa(const std::vector<Point> &pts, Circle *out)
{
    if (pts.size() < 3)
        return false;
    double mx = 0.0, my = 0.0;
    for (const Point &p : pts) {
        mx += p.x;
        my += p.y;
    }
    mx /= double(pts.size());
    my /= double(pts.size());
    double a[3][3] = {}, b[3] = {};
    for (const Point &p : pts) {
        const double x = p.x - mx, y = p.y - my, z = x * x + y * y;
        const double row[3] = {x, y, 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                a[i][j] += row[i] * row[j];
            b[i] -= row[i] * z;
        }
    }
    double s[3];
    if (!solve3(a, b, s))
        return false;
    const double cx = -0.5 * s[0], cy = -0.5 * s[1], r2 = cx * cx + cy * cy - s[2];
    if (!(r2 > 0.0))
        return false;
    *out = {cx + mx, cy + my, std::sqrt(r2)};
    return true;
}

// Plain root: std::hypot's care for overflow costs much in the hot loops.
double distance(Point p, const Circle &c)
{
    const double dx = p.x - c.x, dy = p.y - c.y;
    return std::sqrt(dx * dx + dy * dy);
}

// |distance - r| < tol as squares, without a root: RANSAC asks it of every
// point for every trial circle.
struct Band
{
    double x, y, inner, outer;
    Band(const Circle &c, double tol)
        : x(c.x), y(c.y), inner(c.r > tol ? (c.r - tol) * (c.r - tol) : -1.0), outer((c.r + tol) * (c.r + tol))
    {
    }
    bool holds(Point p) const
    {
        const double d2 = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
        return d2 > inner && d2 < outer;
    }
};

int inliers(const std::vector<Point> &pts, const Circle &c, double tol)
{
    const Band band(c, tol);
    int n = 0;
    for (const Point &p : pts)
        n += band.holds(p);
    return n;
}

std::vector<Point> inlierPoints(const std::vector<Point> &pts, const Circle &c, double tol)
{
    const Band band(c, tol);
    std::vector<Point> kept;
    for (const Point &p : pts)
        if (band.holds(p))
            kept.push_back(p);
    return kept;
}

// Circles through three random points and how many points lie on each, in
// a fixed order: `take(circle, count)` for each within the radii.
template <typename Take>
void sampleCircles(const std::vector<Point> &pts, double tol, double maxRadius, int iterations, Take take)
{
    Lcg rng;
    for (int it = 0; it < iterations; ++it) {
        Circle c;
        if (!circleThrough(pts[rng.below(pts.size())], pts[rng.below(pts.size())], pts[rng.below(pts.size())], &c) ||
            c.r < 2.0 || c.r > maxRadius)
            continue;
        take(c, inliers(pts, c, tol));
    }
}

// The circle through three of the points that most others lie on.
bool ransac(const std::vector<Point> &pts, double tol, double maxRadius, int iterations, Circle *out)
{
    if (pts.size() < 3)
        return false;
    int best = 0;
    sampleCircles(pts, tol, maxRadius, iterations, [&](const Circle &c, int n) {
        if (n > best) {
            best = n;
            *out = c;
        }
    });
    return best >= 3;
}

// As ransac, the best of the distinct circles that `accept` takes among the
// few that most points lie on: asked only of those, it may be slow.
template <typename Accept>
bool ransacAccepted(const std::vector<Point> &pts, double tol, double maxRadius, int iterations, Circle *out,
                    Accept accept)
{
    if (pts.size() < 3)
        return false;
    constexpr size_t kKept = 8;
    std::vector<std::pair<int, Circle>> top;  // most points first
    const auto alike = [tol](const Circle &a, const Circle &b) {
        return std::fabs(a.x - b.x) < 2.0 * tol && std::fabs(a.y - b.y) < 2.0 * tol && std::fabs(a.r - b.r) < 2.0 * tol;
    };
    sampleCircles(pts, tol, maxRadius, iterations, [&](const Circle &c, int n) {
        if (n < 3 || (top.size() == kKept && n <= top.back().first))
            return;
        const auto same = std::find_if(top.begin(), top.end(), [&](const auto &t) { return alike(t.second, c); });
        if (same != top.end() && n <= same->first)
            return;
        if (same != top.end())
            top.erase(same);
        // After those of as many points: the first found stays first, as in ransac.
        top.insert(std::upper_bound(top.begin(), top.end(), n, [](int m, const auto &t) { return m > t.first; }),
                   {n, c});
        if (top.size() > kKept)
            top.pop_back();
    });
    for (const auto &t : top)
        if (accept(t.second)) {
            *out = t.second;
            return true;
        }
    return false;
}

// --- The first guess: the largest bright blob's outline ---

// Cells of the background reached from the picture's border; the rest, with
// dark spots on the disk, are the candidates.
std::vector<uchar> exteriorCells(const Grid &g, double threshold)
{
    std::vector<uchar> outside(g.v.size(), 0);
    std::vector<std::pair<int, int>> stack;  // cells as x, y: no division a step
    auto push = [&](int x, int y) {
        const size_t i = size_t(y) * g.w + x;
        if (!outside[i] && g.v[i] <= threshold) {
            outside[i] = 1;
            stack.emplace_back(x, y);
        }
    };
    for (int x = 0; x < g.w; ++x) {
        push(x, 0);
        push(x, g.h - 1);
    }
    for (int y = 0; y < g.h; ++y) {
        push(0, y);
        push(g.w - 1, y);
    }
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (x > 0) push(x - 1, y);
        if (x + 1 < g.w) push(x + 1, y);
        if (y > 0) push(x, y - 1);
        if (y + 1 < g.h) push(x, y + 1);
    }
    return outside;
}

// Cells of the largest connected group that is not exterior.
std::vector<int> largestBlob(const Grid &g, const std::vector<uchar> &outside)
{
    std::vector<uchar> seen(outside);
    std::vector<int> best, blob;
    std::vector<std::pair<int, int>> stack;  // cells as x, y: no division a step
    for (size_t start = 0; start < seen.size(); ++start) {
        if (seen[start])
            continue;
        blob.clear();
        seen[start] = 1;
        stack.emplace_back(int(start % size_t(g.w)), int(start / size_t(g.w)));
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            const int i = y * g.w + x;
            blob.push_back(i);
            const auto visit = [&](int n, int nx, int ny) {
                if (!seen[size_t(n)]) {
                    seen[size_t(n)] = 1;
                    stack.emplace_back(nx, ny);
                }
            };
            if (x > 0) visit(i - 1, x - 1, y);
            if (x + 1 < g.w) visit(i + 1, x + 1, y);
            if (y > 0) visit(i - g.w, x, y - 1);
            if (y + 1 < g.h) visit(i + g.w, x, y + 1);
        }
        if (blob.size() > best.size())
            best.swap(blob);
    }
    return best;
}

// Blob cells next to the background, leaving out the picture's border.
std::vector<Point> blobOutline(const Grid &g, const std::vector<uchar> &outside, const std::vector<int> &blob)
{
    std::vector<Point> pts;
    for (int i : blob) {
        const int x = i % g.w, y = i / g.w;
        if (x == 0 || y == 0 || x == g.w - 1 || y == g.h - 1)
            continue;
        if (outside[size_t(i - 1)] || outside[size_t(i + 1)] || outside[size_t(i - g.w)] || outside[size_t(i + g.w)])
            pts.push_back(g.centre(x, y));
    }
    return pts;
}

// Whether the ring just outside the circle is background: a disk stands on
// dark space, a picture of noise or texture does not.
bool darkAround(const Grid &g, const Circle &c, double threshold)
{
    // Up to 40 % of a disk's outline may run beyond the border; a wrong,
    // wider circle whose ring is mostly beyond it would pass for dark.
    constexpr int kProbes = 64;
    int within = 0;
    for (int k = 0; k < kProbes; ++k) {
        const double a = 2.0 * kPi * k / kProbes;
        const double x = c.x + c.r * std::cos(a), y = c.y + c.r * std::sin(a);
        within += x > -0.5 && y > -0.5 && x < g.w * g.step - 0.5 && y < g.h * g.step - 0.5;
    }
    if (within < 0.55 * kProbes)
        return false;
    const double r0 = c.r + 2.0 * g.step, r1 = c.r * 1.3 + 4.0 * g.step;
    const Band ring({c.x, c.y, 0.5 * (r0 + r1)}, 0.5 * (r1 - r0));
    // Only the cells of the ring's box: the first guess asks it of many circles.
    const auto cell = [&](double p, int n) { return std::clamp(int(std::floor(p / g.step)), 0, n - 1); };
    const int x0 = cell(c.x - r1, g.w), x1 = cell(c.x + r1, g.w), y0 = cell(c.y - r1, g.h), y1 = cell(c.y + r1, g.h);
    int dark = 0, all = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (!ring.holds(g.centre(x, y)))
                continue;
            ++all;
            dark += g(x, y) <= threshold;
        }
    return all >= 10 && dark >= 0.85 * all;
}

std::vector<Point> outliers(const std::vector<Point> &pts, const Circle &c, double tol)
{
    const Band band(c, tol);
    std::vector<Point> rest;
    for (const Point &p : pts)
        if (!band.holds(p))
            rest.push_back(p);
    return rest;
}

// The outline's best circle with space around it; a terminator's arc can
// hold more cells than the limb but has the lit disk beyond it.
bool guessDisk(const Grid &g, const Levels &levels, Circle *guess)
{
    // Dark seas at a darkened limb can fall below Otsu's threshold, which
    // splits the disk's own shades; space is darker still.
    const double low = levels.dark + 0.5 * (levels.threshold - levels.dark);
    const std::vector<uchar> outside = exteriorCells(g, low);
    const std::vector<int> blob = largestBlob(g, outside);
    if (blob.size() < 20)
        return false;
    std::vector<Point> outline = blobOutline(g, outside, blob);
    const double tol = 1.0 * g.step;
    // Only circles with space around them compete: the terminator's arcs,
    // each taken away in turn, can take the limb's cells with them (a
    // gibbous whose lit limb runs beyond the border).
    const auto spaced = [&](Circle k) {
        k.r += 0.5 * g.step;
        return darkAround(g, k, levels.threshold);
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        Circle c;
        if (!ransacAccepted(outline, tol, 2.0 * std::max(g.w, g.h) * g.step, 400, &c, spaced) ||
            !kasa(inlierPoints(outline, c, tol), &c))
            return false;
        c.r += 0.5 * g.step;  // the outline's cells lie inside the limb
        if (darkAround(g, c, levels.threshold)) {
            *guess = c;
            return true;
        }
        outline = outliers(outline, c, tol);
    }
    return false;
}

// --- Edges along rays ---

struct Edge
{
    bool ok = false;
    Point p{0.0, 0.0};
    double width = 0.0;
    double step = 0.0;
    double blur = 0.0;  // the step model's sigma, 0 when it strayed
    bool guided = false;  // read where the circle puts it, not found by its fall
};

// An ellipse of known shape as a circle: the minor axis stretched by 1 / q.
struct Shape
{
    double q = 1.0;
    double mx = 1.0, my = 0.0; // unit minor axis

    Point toCircle(Point p) const { return stretch(p, 1.0 / q); }
    Point fromCircle(Point p) const { return stretch(p, q); }
    // The ellipse's radius in direction (c, s) per unit major semi-axis.
    double radiusAt(double c, double s) const
    {
        const double along = c * mx + s * my, across = -c * my + s * mx;
        return 1.0 / std::sqrt(across * across + along * along / (q * q));
    }

private:
    Point stretch(Point p, double k) const
    {
        const double along = p.x * mx + p.y * my, across = -p.x * my + p.y * mx;
        const double a = along * k;
        return {a * mx - across * my, a * my + across * mx};
    }
};

// Where a low sun lights the limb: its step fades as the cosine of the
// angle from the lit side's middle, to nothing at the cusps; past them the
// limb is dark and a lit band inside it ends at the terminator.
struct Lighting
{
    bool phased = false;
    double sunX = 1.0, sunY = 0.0;  // unit direction of the lit limb's middle

    // The sun's own rise inward, over a step fading toward the cusps,
    // grows there: the root onset's weight is base + scale (cot - g c) /
    // (g cot + c) at the limb's cosine c, with cot the phase's cotangent
    // and g = 1 / sqrt(d^2 - 1) from the camera's distance d (0: far).
    double base = 0.0, scale = 0.0, cot = 0.0, g = 0.0;
    double litLevel = 0.0;  // the limb's step where the sun stands highest
    // A sunlit atmosphere glows as the sun lights the limb below it: the
    // stacked sectors' glow (negative where unseen), and from them the
    // glow's level at full sun (0: not modelled).
    std::vector<float> sectorGlow;
    double glowLevel = 0.0;

    double cosine(double c, double s) const { return c * sunX + s * sunY; }
    double sunRise(double cosine) const { return scale * (cot - g * cosine) / std::max(0.1, g * cot + cosine); }
    double root(double c, double s) const { return base + sunRise(cosine(c, s)); }
    // The glow's level beyond the limb in direction (c, s); none: left free.
    std::optional<double> glowAt(double c, double s) const
    {
        return glowLevel > 0.0 ? std::optional<double>(glowLevel * std::max(0.0, g * cot + cosine(c, s))) : std::nullopt;
    }
};

struct RayScan
{
    const Luma *luma;
    Circle around;
    double window;     // the limb is searched within +-window of the radius
    double minStep;    // the least fall from disk to space
    double darkLimit;  // space is at most this bright
    Shape shape;       // around.r is the major semi-axis
    double blur = 0.0; // the limb's blur sigma when known: the edge is then read from its outer flank
    double glow = 0.0; // the scale height of a glow beyond the limb, 0 when there is none
    double root = 0.0; // the root onset's weight over the limb's level (per sqrt px)
    Lighting light;
    double clip = 0.0; // the noise's sigma where space is cut at black, 0 when it is not
    double space = 0.0; // there, space's level under the cut, as the flank's model takes it
};

constexpr double kSampleStep = 0.5;
constexpr int kLevelNear = 6, kLevelFar = 10;  // level spans, in samples from the edge
constexpr int kDeep = 16;  // samples inside the edge the profile's model may see
constexpr float kOuterShare = 0.6f;  // of the strongest fall, for the outermost one to count
constexpr double kBlurQuantile = 0.5;  // of the first pass's step sigmas, for the limb's blur
constexpr double kFlankInside = 1.0, kFlankOutside = 3.0;  // the flank read, in blur sigmas from the edge
// Where the sun's rise inward is modelled the flank needs less of the
// disk, and texture just inside the limb moves the edge less.
constexpr double kLitFlankInside = 0.7;
// The mean profile across the limb, for its glow and its inward rise.
constexpr int kGlowRays = 240;
constexpr double kGlowSpan = 24.0;    // px beyond the limb it reaches
constexpr double kGlowReach = 4.0;    // scale heights of a glow read beyond the flank
constexpr double kStackInside = 2.0;  // blur sigmas inside the limb it is fitted from
constexpr int kGlowParams = 7;
constexpr double kGlowShare = 0.05;     // of the disk's level at the limb, for a glow to count
constexpr double kGlowLeast = 0.3;      // a glow's least scale height, in blur sigmas
constexpr double kGlowNarrower = 0.95;  // the blur with a glow told apart, at most, of the one without
constexpr double kRootMost = 2.0;       // the root onset's weight over the limb's level, at most
constexpr int kLightSectors = 36, kLightRaysPerSector = 20;  // the lighting's sectors of the limb
constexpr double kPhased = 2.0;        // a lit limb's cosine part over its flat part, at least
constexpr double kSunSearch = 60.0 * kPi / 180.0;  // the sun's direction sought this far from the steps' mean one
// Space's pixels read for its noise: how many, between these depths
// beyond the limb (px), the brightest that is still space, and the share
// at naught from which black cuts it.
constexpr int kSkySamples = 2000;
constexpr double kSkyNear = 8.0, kSkyFar = 24.0, kClippedShare = 0.05;
constexpr int kSkyBright = 40;
constexpr double kClipReach = 6.0;  // noise sigmas above black beyond which the cut does not show
// The terminator's chords: how many, over this share of the radius either
// side of the centre, ending this far inside the limb (px), its level over
// the disk's contrast, and the samples a rise must last.
constexpr int kChords = 15;
constexpr double kChordReach = 0.7, kChordMargin = 3.0, kTerminatorLevel = 0.1;
constexpr int kChordRun = 6;
constexpr double kSunTurn = 20.0 * kPi / 180.0;  // the terminator turns the sun this far at most
constexpr double kBehindSun = -0.2;  // cot(phase) past which the sun is behind the globe (101 degrees)
constexpr double kThinCrescent = -1.2;  // cot(phase) past which a crescent is thin (140 degrees)
constexpr double kThinFlankInside = 1.5;  // blur sigmas inside the limb a thin crescent's blur is read from
// A crescent's lit band thins toward its cusps until the fall is too faint
// to find, yet those edges alone hold the centre against the radius: once
// the circle is known they are read where it puts them, when the limb's
// level there is at least this share of the least step and the edge stays
// within this reach (px) of the circle.
constexpr double kGuidedLevel = 0.5, kGuidedReach = 1.0;
constexpr double kCuspCosine = 0.1;    // a lit limb's edges end this near its cusps (84 degrees)
// Of the typical step, the least for an edge: a phase's limb fades to
// nothing at its cusps, and the edges there hold the centre from sliding
// along the sun's side against the radius.
constexpr double kWeakStep = 0.15;
// A sunlit glow's level at full sun over the lit limb's step, at least:
// below it the glow is left to each ray (a star beside the limb lifts the
// stacked light too).
constexpr double kGlowLit = 0.2;
constexpr double kGlowSunny = 0.5;  // the law's light where sectors tell the glow's level
constexpr double kFlankBlurSun = 0.5;  // the law's light on the lit sectors that tell a crescent's blur

// Where the smoothed profile crosses `level` between samples k and k + 1.
double crossing(const std::vector<float> &q, int k, double level)
{
    const double d = q[size_t(k)] - q[size_t(k) + 1];
    return k + (d != 0.0 ? (q[size_t(k)] - level) / d : 0.5);
}

// Searches outward (dir 1) or inward (dir -1) from k for the step between
// samples that brackets `level`; -1 when none does before `limit`.
int bracket(const std::vector<float> &q, int k, int dir, double level, int limit)
{
    for (int i = k; i >= 0 && i + 1 < int(q.size()) && (dir > 0 ? i <= limit : i >= limit); i += dir)
        if (q[size_t(i)] >= level && q[size_t(i) + 1] < level)
            return i;
    return -1;
}

// Solves the symmetric positive n x n system a x = b by Cholesky; false
// when it is not positive definite.
template <int N>
bool cholesky(double a[N][N], double b[N])
{
    for (int j = 0; j < N; ++j) {
        for (int k = 0; k < j; ++k)
            a[j][j] -= a[j][k] * a[j][k];
        if (!(a[j][j] > 1e-12))
            return false;
        a[j][j] = std::sqrt(a[j][j]);
        for (int i = j + 1; i < N; ++i) {
            for (int k = 0; k < j; ++k)
                a[i][j] -= a[i][k] * a[j][k];
            a[i][j] /= a[j][j];
        }
    }
    for (int i = 0; i < N; ++i) {
        for (int k = 0; k < i; ++k)
            b[i] -= a[i][k] * b[k];
        b[i] /= a[i][i];
    }
    for (int i = N - 1; i >= 0; --i) {
        for (int k = i + 1; k < N; ++k)
            b[i] -= a[k][i] * b[k];
        b[i] /= a[i][i];
    }
    return true;
}

// The unit normal's distribution and density, tabulated once: the edge
// models take them at every sample of every ray, where erfc and exp were
// most of a fit's time. Cubic Hermite steps (each has the other's slope)
// keep them to 1e-12.
class Normal
{
public:
    Normal()
    {
        for (int i = 0; i < kSize; ++i) {
            const double z = kLow + i * kDz;
            m_cdf[size_t(i)] = 0.5 * std::erfc(-z * 0.70710678118654752);
            m_pdf[size_t(i)] = 0.39894228040143268 * std::exp(-0.5 * z * z);
        }
    }
    void at(double z, double *cdf, double *pdf) const
    {
        if (!(z > kLow)) {
            *cdf = *pdf = 0.0;
            return;
        }
        if (!(z < kHigh)) {
            *cdf = 1.0;
            *pdf = 0.0;
            return;
        }
        const double f = (z - kLow) / kDz;
        const int i = int(f);
        const double u = f - i, u2 = u * u, u3 = u2 * u;
        const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = 3 * u2 - 2 * u3, h11 = u3 - u2;
        const double c0 = m_cdf[size_t(i)], c1 = m_cdf[size_t(i) + 1];
        const double p0 = m_pdf[size_t(i)], p1 = m_pdf[size_t(i) + 1];
        const double z0 = kLow + i * kDz, z1 = z0 + kDz;
        *cdf = h00 * c0 + h10 * kDz * p0 + h01 * c1 + h11 * kDz * p1;
        *pdf = h00 * p0 - h10 * kDz * z0 * p0 + h01 * p1 - h11 * kDz * z1 * p1;
    }

private:
    static constexpr double kLow = -9.0, kHigh = 9.0, kDz = 1.0 / 128;
    static constexpr int kSize = int((kHigh - kLow) / kDz) + 2;
    std::array<double, kSize> m_cdf{}, m_pdf{};
};

const Normal &normal()
{
    static const Normal table;
    return table;
}

// The limb's profile: flat space b beyond the edge e, the disk inside it
// rising from a with slope s, all blurred by a Gaussian of sigma. t runs
// outward; the model and its derivatives in b, a, s, e, sigma.
struct StepModel
{
    double b, a, s, e, sigma;

    double value(double t, double j[5]) const
    {
        const double z = (e - t) / sigma;
        double cdf, pdf;
        normal().at(z, &cdf, &pdf);
        j[0] = 1.0;
        j[1] = cdf;
        j[2] = sigma * (z * cdf + pdf);
        j[3] = s * cdf + a * pdf / sigma;
        j[4] = s * pdf - a * z * pdf / sigma;
        return b + a * cdf + s * j[2];
    }
};

// Levenberg-Marquardt on the profile samples y[k] at t = k * dt + t0.
bool fitStepModel(const float *y, int n, double t0, double dt, StepModel *m)
{
    double lambda = 1e-3, cost = 0.0;
    auto sumSq = [&](const StepModel &mm) {
        double c = 0.0, j[5];
        for (int k = 0; k < n; ++k) {
            const double r = y[k] - mm.value(t0 + k * dt, j);
            c += r * r;
        }
        return c;
    };
    cost = sumSq(*m);
    for (int it = 0; it < 30; ++it) {
        double a[5][5] = {}, g[5] = {}, j[5];
        for (int k = 0; k < n; ++k) {
            const double r = y[k] - m->value(t0 + k * dt, j);
            for (int u = 0; u < 5; ++u) {
                g[u] += j[u] * r;
                for (int v = 0; v <= u; ++v)
                    a[u][v] += j[u] * j[v];
            }
        }
        bool improved = false;
        for (int tries = 0; tries < 8 && !improved; ++tries) {
            double h[5][5], d[5];
            for (int u = 0; u < 5; ++u) {
                for (int v = 0; v <= u; ++v)
                    h[u][v] = a[u][v];
                h[u][u] *= 1.0 + lambda;
                d[u] = g[u];
            }
            if (!cholesky<5>(h, d)) {
                lambda *= 10.0;
                continue;
            }
            StepModel next{m->b + d[0], m->a + d[1], m->s + d[2], m->e + d[3], m->sigma + d[4]};
            if (!(next.sigma > 0.1)) {
                lambda *= 10.0;
                continue;
            }
            const double c = sumSq(next);
            if (c < cost) {
                const double gain = cost - c;
                *m = next;
                cost = c;
                lambda = std::max(1e-7, lambda * 0.3);
                improved = true;
                if (gain < 1e-9 * (1.0 + cost) && std::fabs(d[3]) < 1e-4)
                    return std::isfinite(m->e);
            } else {
                lambda *= 10.0;
            }
        }
        if (!improved)
            return std::isfinite(m->e);
    }
    return std::isfinite(m->e);
}

// The edge as the profile's blurred step puts it, from the samples of p
// two blur widths inside the gradient's peak t to space beyond it; t
// itself when the model strays. A disk brighter just inside its limb pulls
// the gradient's peak inward, not the step.
double stepEdge(const std::vector<float> &p, int peak, double tp, double t, double out, double step, double width,
                double *blur)
{
    const double sigma = width / 1.349;  // a Gaussian's quartiles are 1.349 sigma apart
    const int lo = peak - std::clamp(int(std::ceil(2.0 * sigma / kSampleStep)), 4, kDeep);
    const int hi = peak + kLevelFar;
    StepModel m{out, step, 0.0, t - tp, std::max(0.3, sigma)};
    if (!fitStepModel(&p[size_t(lo)], hi - lo + 1, (lo - peak) * kSampleStep, kSampleStep, &m) ||
        !(std::fabs(m.e - (t - tp)) < 2.0) || !(m.sigma < 4.0))
        return t;
    *blur = m.sigma;
    return tp + m.e;
}

// Light that rises inward as the root of the depth below the limb (the
// cosine of a ray's slant goes so there; limb darkening and a low sun
// follow it): that onset blurred by a unit Gaussian, at z = (edge - t) /
// sigma, tabulated once.
class RootOnset
{
public:
    RootOnset()
    {
        for (int i = 0; i < kSize; ++i) {
            const double z = kLow + i * kDz;
            double sum = 0.0;
            for (int k = 0; k < 2000; ++k) {
                const double u = (k + 0.5) * 0.006;  // depth in sigmas, to 12
                sum += std::sqrt(u) * std::exp(-0.5 * (z - u) * (z - u));
            }
            m_v[size_t(i)] = sum * 0.006 * 0.39894228040143268;
        }
        for (int i = 0; i + 1 < kSize; ++i)
            m_d[size_t(i)] = (m_v[size_t(i) + 1] - m_v[size_t(i)]) / kDz;
        m_d[kSize - 1] = m_d[kSize - 2];
    }
    // The value, and its slope in z.
    double at(double z, double *slope) const
    {
        const double f = std::clamp((z - kLow) / kDz, 0.0, kSize - 1.001);
        const int i = int(f);
        *slope = m_d[size_t(i)];
        return m_v[size_t(i)] + (f - i) * kDz * m_d[size_t(i)];
    }

private:
    static constexpr int kSize = 801;
    static constexpr double kLow = -6.0, kDz = 0.015;
    std::array<double, kSize> m_v{}, m_d{};
};

const RootOnset &rootOnset()
{
    static const RootOnset table;
    return table;
}

// The mean of a unit normal around w cut at naught, w Phi(w) + phi(w),
// tabulated once; its slope in w is Phi(w).
class ClippedMean
{
public:
    ClippedMean()
    {
        for (int i = 0; i < kSize; ++i) {
            const double w = kLow + i * kDw, below = 0.5 * std::erfc(-w * 0.70710678118654752);
            m_v[size_t(i)] = w * below + 0.39894228040143268 * std::exp(-0.5 * w * w);
            m_d[size_t(i)] = below;
        }
    }
    double at(double w, double *slope) const
    {
        if (w <= kLow) {
            *slope = 0.0;
            return 0.0;
        }
        const double f = std::min((w - kLow) / kDw, kSize - 1.001);
        const int i = int(f);
        const double u = f - i;
        *slope = m_d[size_t(i)] + u * (m_d[size_t(i) + 1] - m_d[size_t(i)]);
        return m_v[size_t(i)] + u * (m_v[size_t(i) + 1] - m_v[size_t(i)]);
    }

private:
    static constexpr int kSize = 1501;
    static constexpr double kLow = -9.0, kDw = 0.01;  // to w = 6, where the cut no longer shows
    std::array<double, kSize> m_v{}, m_d{};
};

const ClippedMean &clippedMean()
{
    static const ClippedMean table;
    return table;
}

// A glow beyond the limb falling as exp(-depth / h), blurred by a unit
// Gaussian, at w = (t - edge) / sigma with k = sigma / h; its slope in w.
double glowTail(double w, double k, double *slope)
{
    const double rise = std::exp(0.5 * k * k - k * w);
    const double v = rise * 0.5 * std::erfc(-(w - k) * 0.70710678118654752);
    *slope = -k * v + rise * 0.39894228040143268 * std::exp(-0.5 * (w - k) * (w - k));
    return v;
}

struct Flank
{
    double e = 0.0;
    double level = 0.0;  // the disk's at the limb, over space
    double glow = 0.0;
    double cost = 0.0;  // the squared residuals over the flank read, at the last step
    bool ok = false;
};

// The disk's colour at the limb: each channel's level over the
// luminance's. Black cuts each channel's noise at its own level, and a
// faint blue sea's red is cut far more than its luminance would be.
struct Tint
{
    bool grey = true;
    double share[3] = {1.0, 1.0, 1.0};
};
constexpr double kChannelWeight[3] = {77.0 / 256.0, 150.0 / 256.0, 29.0 / 256.0};  // as Luma::at weighs them

// The disk's colour at the limb, and space's level and the glow's where
// they are known: those are held.
struct FlankKnown
{
    Tint tint;
    std::optional<double> space;
    std::optional<double> glow;
};

// A term of a normal system held at its value: its row and column cleared.
template <int N>
void hold(double (&m)[N][N], double (&g)[N], int u)
{
    for (int v = 0; v < N; ++v)
        m[u][v] = m[v][u] = 0.0;
    m[u][u] = 1.0;
    g[u] = 0.0;
}

// The edge from the fall's outer flank, the blur known: texture packed
// just inside the limb (the surface is foreshortened most there) moves
// the whole step, not its flank. Gauss-Newton on the space level, the
// disk's level at the limb (with the inward rise `root`), a glow beyond it
// when there is one, and the edge; t itself when it strays. `clip`: the
// noise's sigma where black cuts it, 0 when it does not; `inside`: how
// far in it reads, in blur sigmas; `known`: what is known beforehand.
Flank fitFlank(const std::vector<float> &p, double t0, double t, double sigma, double glowHeight, double root,
               double clip, double inside = kFlankInside, const FlankKnown &known = FlankKnown())
{
    const RootOnset &onset = rootOnset();
    const ClippedMean &cut = clippedMean();
    const double rootScale = root * std::sqrt(sigma);
    const Tint &tint = known.tint;
    double x[4] = {known.space.value_or(0.0), 0.0, known.glow.value_or(0.0), t};  // b, a, glow, e
    const int n = int(p.size());
    const double k = glowHeight > 0.0 ? sigma / glowHeight : 0.0;
    const double outside = kFlankOutside * sigma + 1.0 + kGlowReach * glowHeight;
    Flank f;
    f.e = t;
    for (int it = 0; it < 8; ++it) {
        const double e = x[3];
        const int lo = std::max(0, int(std::ceil((e - inside * sigma - t0) / kSampleStep)));
        const int hi = std::min(n - 1, int((e + outside - t0) / kSampleStep));
        if (hi - lo < 6)
            return f;
        double m[4][4] = {}, g[4] = {};
        f.cost = 0.0;
        for (int i = lo; i <= hi; ++i) {
            const double z = (e - (t0 + i * kSampleStep)) / sigma;
            double cdf, pdf, rootSlope = 0.0;
            normal().at(z, &cdf, &pdf);
            const double disk = cdf + (rootScale != 0.0 ? rootScale * onset.at(z, &rootSlope) : 0.0);
            const double diskSlope = pdf + rootScale * rootSlope;
            double glow = 0.0, glowSlope = 0.0;
            if (k > 0.0)
                glow = glowTail(-z, k, &glowSlope);
            double j[4] = {1.0, disk, glow, it == 0 ? 0.0 : (x[1] * diskSlope - x[2] * glowSlope) / sigma};
            double model = x[0] + x[1] * disk + x[2] * glow;
            if (clip > 0.0 && tint.grey && model < kClipReach * clip) {
                // Noise cut at black lifts the faint foot of the fall: the
                // mean of the clipped light, and its slope.
                double slope;
                model = clip * cut.at(model / clip, &slope);
                for (double &d : j)
                    d *= slope;
            } else if (clip > 0.0 && !tint.grey) {
                // The same for each channel at its own share of the disk's light.
                double mean = 0.0, space = 0.0, disk = 0.0;
                for (int ch = 0; ch < 3; ++ch) {
                    const double level = x[0] + tint.share[ch] * (model - x[0]);
                    double slope = 1.0;
                    mean += kChannelWeight[ch] * (level < kClipReach * clip ? clip * cut.at(level / clip, &slope) : level);
                    space += kChannelWeight[ch] * slope;
                    disk += kChannelWeight[ch] * slope * tint.share[ch];
                }
                model = mean;
                j[0] *= space;
                for (int u = 1; u < 4; ++u)
                    j[u] *= disk;
            }
            const double r = p[size_t(i)] - model;
            f.cost += r * r;
            for (int u = 0; u < 4; ++u) {
                g[u] += j[u] * r;
                for (int v = 0; v <= u; ++v)
                    m[u][v] += j[u] * j[v];
            }
        }
        if (known.space)
            hold(m, g, 0);
        if (k == 0.0 || known.glow)
            hold(m, g, 2);  // no glow, or a known one
        if (it == 0)
            m[3][3] = 1.0;  // the levels first, the edge held
        if (!cholesky<4>(m, g))
            return f;
        x[0] += g[0];
        x[1] += g[1];
        x[2] += g[2];
        x[3] += std::clamp(g[3], -0.5, 0.5);
        if (!(x[1] > 0.0) || std::fabs(x[3] - t) > 2.0)
            return f;
        if (it > 0 && std::fabs(g[3]) < 1e-4)
            break;
    }
    f.e = x[3];
    f.level = x[1];
    f.glow = x[2];
    f.ok = true;
    return f;
}

// The disk's colour from the pixels 1.5 to 4.5 px inside the edge at t
// along the ray; grey in a grey picture or where the disk is black.
Tint limbTint(const RayScan &s, double c, double sn, double t)
{
    Tint tint;
    double sum[3] = {};
    int channels = 0;
    for (double depth : {1.5, 2.5, 3.5, 4.5})
        for (double line : {-0.7, 0.0, 0.7}) {
            const int x = int(std::lround(s.around.x + (t - depth) * c - line * sn));
            const int y = int(std::lround(s.around.y + (t - depth) * sn + line * c));
            if (x < 0 || y < 0 || x >= s.luma->width() || y >= s.luma->height())
                return tint;
            channels = 0;
            s.luma->channels(x, y, [&](int v) { sum[channels++] += v; });
        }
    const double level = kChannelWeight[0] * sum[0] + kChannelWeight[1] * sum[1] + kChannelWeight[2] * sum[2];
    if (channels != 3 || !(level > 0.0))
        return tint;
    tint.grey = false;
    for (int ch = 0; ch < 3; ++ch)
        tint.share[ch] = sum[ch] / level;
    return tint;
}

// Where a ray's profile starts, from the circle's centre outward.
double rayStart(const RayScan &s, double c, double sn)
{
    return s.around.r * s.shape.radiusAt(c, sn) - s.window - kDeep * kSampleStep - 1.0;
}

Edge findEdge(const RayScan &s, double angle, std::vector<float> &p, std::vector<float> &q)
{
    const double c = std::cos(angle), sn = std::sin(angle);
    // At a phase's cusps the inward rise outweighs the step; past them the
    // fall is the terminator's.
    if (s.light.phased && s.light.cosine(c, sn) < kCuspCosine)
        return Edge();
    const double t0 = rayStart(s, c, sn);
    const int searched = int(std::ceil((2.0 * s.window + (kDeep + kLevelFar) * kSampleStep + 2.0) / kSampleStep)) + 1;
    const int n = searched + int(std::ceil(kGlowReach * s.glow / kSampleStep));
    p.resize(size_t(n));
    q.resize(size_t(n));
    // Three parallel lines 0.7 px apart: light smoothing across the ray.
    const double ox = -0.7 * sn, oy = 0.7 * c;
    for (int k = 0; k < n; ++k) {
        const double x = s.around.x + (t0 + k * kSampleStep) * c, y = s.around.y + (t0 + k * kSampleStep) * sn;
        p[size_t(k)] = (s.luma->bilinear(x - ox, y - oy) + s.luma->bilinear(x, y) + s.luma->bilinear(x + ox, y + oy)) *
                       (1.0f / 3.0f);
    }
    q[0] = p[0];
    q[size_t(n) - 1] = p[size_t(n) - 1];
    for (int k = 1; k + 1 < n; ++k)
        q[size_t(k)] = 0.25f * (p[size_t(k) - 1] + 2.0f * p[size_t(k)] + p[size_t(k) + 1]);
    // The outermost strong fall within the window: the limb is where the
    // disk meets space, a bright feature just inside it falls too.
    int peak = -1;
    float best = 0.0f;
    const int first = kDeep + 1, last = searched - kLevelFar - 2;
    for (int k = first; k <= last; ++k)
        best = std::max(best, q[size_t(k) - 1] - q[size_t(k) + 1]);
    for (int k = last; k >= first && peak < 0; --k) {
        const float g = q[size_t(k) - 1] - q[size_t(k) + 1];
        if (g >= kOuterShare * best && g >= q[size_t(k)] - q[size_t(k) + 2] && g >= q[size_t(k) - 2] - q[size_t(k)])
            peak = k;
    }
    if (peak > 0)
        best = q[size_t(peak) - 1] - q[size_t(peak) + 1];
    Edge e;
    const int w = s.luma->width(), h = s.luma->height();
    auto inPicture = [&](int k) {
        const double x = s.around.x + (t0 + k * kSampleStep) * c, y = s.around.y + (t0 + k * kSampleStep) * sn;
        return x >= 0.0 && y >= 0.0 && x <= w - 1.0 && y <= h - 1.0;
    };
    if (peak < 0 || !inPicture(peak - kLevelFar) || !inPicture(peak + kLevelFar))
        return e;  // no fall, or the picture ends before space shows
    double in = 0.0, out = 0.0, outMax = -1e9, outMin = 1e9;
    for (int k = kLevelNear; k <= kLevelFar; ++k) {
        in += q[size_t(peak - k)];
        out += q[size_t(peak + k)];
        outMax = std::max<double>(outMax, q[size_t(peak + k)]);
        outMin = std::min<double>(outMin, q[size_t(peak + k)]);
    }
    in /= kLevelFar - kLevelNear + 1;
    out /= kLevelFar - kLevelNear + 1;
    const double step = in - out;
    if (step < s.minStep || out > s.darkLimit || outMax - outMin > 0.5 * step)
        return e;  // too faint, or not against dark, flat space
    const int upper = bracket(q, peak, -1, out + 0.75 * step, peak - kLevelFar);
    const int lower = bracket(q, peak, 1, out + 0.25 * step, peak + kLevelFar);
    if (upper < 0 || lower < 0)
        return e;
    // The gradient's peak, refined by a parabola: unlike the half-level
    // crossing it stays on the limb when the disk darkens toward it.
    const double gm = q[size_t(peak) - 2] - q[size_t(peak)], gp = q[size_t(peak)] - q[size_t(peak) + 2];
    const double den = gm - 2.0 * best + gp;
    const double tp = t0 + peak * kSampleStep;
    double t = tp + (den < 0.0 ? 0.5 * (gm - gp) / den : 0.0) * kSampleStep;
    e.step = step;
    e.width = (crossing(q, lower, out + 0.25 * step) - crossing(q, upper, out + 0.75 * step)) * kSampleStep;
    // Once the blur is known the flank alone places the edge. Where black
    // cuts the noise, space's level is the sky's own, held: left free, the
    // faint fall's foot trades it against the edge (a cusp's guided edges
    // too, where the whole circle is in the picture).
    if (s.blur > 0.0) {
        FlankKnown known{Tint(), std::nullopt, s.light.glowAt(c, sn)};
        if (s.clip > 0.0) {
            known.tint = limbTint(s, c, sn, t);
            known.space = s.space;
        }
        t = fitFlank(p, t0, t, s.blur, s.glow, s.light.phased ? s.light.root(c, sn) : s.root, s.clip,
                     s.light.phased && s.light.scale != 0.0 ? kLitFlankInside : kFlankInside, known)
                .e;
    } else {
        t = stepEdge(p, peak, tp, t, out, step, e.width, &e.blur);
    }
    e.p = {s.around.x + t * c, s.around.y + t * sn};
    // An edge at the picture's border is the frame's, not the limb.
    e.ok = e.p.x >= 1.5 && e.p.y >= 1.5 && e.p.x <= w - 2.5 && e.p.y <= h - 2.5;
    return e;
}

// Whether the circle's outline runs beyond the picture.
bool cutByBorder(const Circle &c, const Luma &luma)
{
    return c.x - c.r < 0.0 || c.y - c.r < 0.0 || c.x + c.r > luma.width() - 1.0 || c.y + c.r > luma.height() - 1.0;
}

// The flank fitted where the circle puts the limb, on the profile p that
// findEdge sampled for this ray.
Edge guidedEdge(const RayScan &s, double c, double sn, const std::vector<float> &p)
{
    Edge e;
    const double expect = s.around.r * s.shape.radiusAt(c, sn);
    const double t0 = rayStart(s, c, sn), t1 = t0 + (p.size() - 1) * kSampleStep;
    const int w = s.luma->width(), h = s.luma->height();
    for (double t : {t0, t1}) {
        const double x = s.around.x + t * c, y = s.around.y + t * sn;
        if (x < 0.0 || y < 0.0 || x > w - 1.0 || y > h - 1.0)
            return e;
    }
    // Where the border cuts the limb, space held let one picture's cusps
    // pull the circle 2 px off: there it is left free.
    const std::optional<double> space =
        s.clip > 0.0 && !cutByBorder(s.around, *s.luma) ? std::optional<double>(s.space) : std::nullopt;
    const Flank f = fitFlank(p, t0, expect, s.blur, s.glow, s.light.root(c, sn), s.clip, kLitFlankInside,
                             {limbTint(s, c, sn, expect), space, s.light.glowAt(c, sn)});
    if (!f.ok || f.level < kGuidedLevel * s.minStep || std::fabs(f.e - expect) > kGuidedReach)
        return e;
    e.p = {s.around.x + f.e * c, s.around.y + f.e * sn};
    e.step = f.level;
    e.guided = true;
    e.ok = e.p.x >= 1.5 && e.p.y >= 1.5 && e.p.x <= w - 2.5 && e.p.y <= h - 2.5;
    return e;
}

Edge scanRay(const RayScan &s, double angle, std::vector<float> &p, std::vector<float> &q)
{
    const Edge found = findEdge(s, angle, p, q);
    const bool crescent = s.light.phased && s.light.scale != 0.0 && s.light.cot < kBehindSun;
    if (found.ok || !crescent || !(s.blur > 0.0))
        return found;
    const double c = std::cos(angle), sn = std::sin(angle), cosine = s.light.cosine(c, sn);
    // Past the cusps the limb is dark (findEdge then left p as it was).
    if (cosine < kCuspCosine || s.light.g * s.light.cot + cosine < kCuspCosine)
        return found;
    return guidedEdge(s, c, sn, p);
}

// The mean profile across the limb over many rays, from 3 blur widths
// inside the circle to kGlowSpan beyond it, sampled every kSampleStep.
// Rays that meet a star beyond the limb (brighter than space may be) are
// left out: a few would pass for a glow.
std::vector<double> meanProfile(const Luma &luma, const Circle &c, const Shape &shape, double blur, double darkLimit,
                                double *start)
{
    *start = -3.0 * blur - 2.0;
    const int n = int((kGlowSpan - *start) / kSampleStep) + 1;
    const int beyond = int((blur + 1.0 - *start) / kSampleStep);
    std::vector<double> sum(size_t(n), 0.0);
    std::vector<float> ray(static_cast<size_t>(n));
    int used = 0;
    for (int i = 0; i < kGlowRays; ++i) {
        const double angle = 2.0 * kPi * (i + 0.5) / kGlowRays, dx = std::cos(angle), dy = std::sin(angle);
        const double r = c.r * shape.radiusAt(dx, dy);
        const double x0 = c.x + (r + *start) * dx, y0 = c.y + (r + *start) * dy;
        const double x1 = c.x + (r + kGlowSpan) * dx, y1 = c.y + (r + kGlowSpan) * dy;
        if (std::min(x0, x1) < 0.0 || std::min(y0, y1) < 0.0 || std::max(x0, x1) > luma.width() - 1.0 ||
            std::max(y0, y1) > luma.height() - 1.0)
            continue;
        bool star = false;
        for (int k = 0; k < n; ++k) {
            const double t = r + *start + k * kSampleStep;
            ray[size_t(k)] = luma.bilinear(c.x + t * dx, c.y + t * dy);
            star = star || (k > beyond && ray[size_t(k)] > darkLimit);
        }
        if (star)
            continue;
        for (int k = 0; k < n; ++k)
            sum[size_t(k)] += ray[size_t(k)];
        ++used;
    }
    if (used < kGlowRays / 8)
        return {};
    for (double &v : sum)
        v /= used;
    return sum;
}

// The mean profile's model at t: space b, the limb's level a at the edge
// e, a glow of scale height h, the blur sigma and the root onset, in
// v = {b, a, e, glow, log h, log sigma, root}.
double meanProfileModel(const double *v, double t)
{
    double slope;
    const double sigma = std::exp(v[5]), z = (v[2] - t) / sigma;
    return v[0] + v[1] * 0.5 * std::erfc(-z * 0.70710678118654752) +
           v[3] * glowTail(-z, sigma / std::exp(v[4]), &slope) + v[6] * std::sqrt(sigma) * rootOnset().at(z, &slope);
}

// Levenberg-Marquardt of that model on the profile's samples from lo on;
// the blur held within reach of the steps' own.
void fitMeanProfile(const std::vector<double> &y, double start, int lo, double blur, double x[kGlowParams])
{
    const int n = int(y.size());
    auto cost = [&](const double *v) {
        double sum = 0.0;
        for (int k = lo; k < n; ++k) {
            const double r = y[size_t(k)] - meanProfileModel(v, start + k * kSampleStep);
            sum += r * r;
        }
        return sum;
    };
    double lambda = 1e-2, now = cost(x);
    for (int it = 0; it < 30; ++it) {
        double m[kGlowParams][kGlowParams] = {}, g[kGlowParams] = {};
        for (int k = lo; k < n; ++k) {
            const double t = start + k * kSampleStep, f = meanProfileModel(x, t);
            // b, a, the glow and the root enter linearly: their columns are the model's terms.
            const double cdfOnly[kGlowParams] = {0.0, 1.0, x[2], 0.0, x[4], x[5], 0.0};
            const double glowOnly[kGlowParams] = {0.0, 0.0, x[2], 1.0, x[4], x[5], 0.0};
            const double rootOnly[kGlowParams] = {0.0, 0.0, x[2], 0.0, x[4], x[5], 1.0};
            double j[kGlowParams] = {1.0, meanProfileModel(cdfOnly, t), 0.0, meanProfileModel(glowOnly, t),
                                     0.0, 0.0, meanProfileModel(rootOnly, t)};
            for (int u : {2, 4, 5}) {
                double xs[kGlowParams];
                std::copy(x, x + kGlowParams, xs);
                xs[u] += 1e-4;
                j[u] = (meanProfileModel(xs, t) - f) / 1e-4;
            }
            for (int u = 0; u < kGlowParams; ++u) {
                g[u] += j[u] * (y[size_t(k)] - f);
                for (int v = 0; v <= u; ++v)
                    m[u][v] += j[u] * j[v];
            }
        }
        for (int u = 0; u < kGlowParams; ++u)
            m[u][u] = m[u][u] * (1.0 + lambda) + 1e-9;
        if (!cholesky<kGlowParams>(m, g))
            return;
        double next[kGlowParams];
        for (int u = 0; u < kGlowParams; ++u)
            next[u] = x[u] + g[u];
        next[3] = std::max(0.0, next[3]);
        next[5] = std::clamp(next[5], std::log(0.25 * blur), std::log(1.5 * blur));
        next[4] = std::clamp(next[4], std::log(kGlowLeast * std::exp(next[5])), std::log(kGlowSpan / kGlowReach));
        const double c1 = cost(next);
        if (c1 < now) {
            std::copy(next, next + kGlowParams, x);
            const bool done = now - c1 < 1e-10 * (1.0 + now);
            now = c1;
            lambda = std::max(1e-6, lambda * 0.3);
            if (done)
                return;
        } else {
            lambda *= 10.0;
        }
    }
}

// What the mean profile across the limb shows of its shape: whether space
// beyond it glows (a thin lit atmosphere) and the glow's scale height (0:
// none), with the blur told apart from it; and how the disk brightens
// inward, as the weight of a root onset over the limb's level (limb
// darkening rises that way).
double limbGlow(const Luma &luma, const Circle &c, const Shape &shape, double darkLimit, double *blurInOut, double *root)
{
    *root = 0.0;
    const double blur = *blurInOut;
    double start = 0.0;
    const std::vector<double> y = meanProfile(luma, c, shape, blur, darkLimit, &start);
    if (y.empty() || !(blur > 0.0))
        return 0.0;
    const int lo = int((-kStackInside * blur - start) / kSampleStep), n = int(y.size());
    double x[kGlowParams] = {y[size_t(n) - 1], y[size_t(lo)] - y[size_t(n) - 1], 0.0, 0.0, std::log(2.0), std::log(blur), 0.0};
    fitMeanProfile(y, start, lo, blur, x);
    const double h = std::exp(x[4]), sigma = std::exp(x[5]);
    // A glow also widens the limb's fall: where it does not, the profile's
    // foot is the blur's own (or clipped noise), not light beyond the limb.
    const bool glows = x[1] > 0.0 && x[3] > kGlowShare * x[1] && h > kGlowLeast * sigma * 1.001 &&
                       sigma < kGlowNarrower * blur && std::fabs(x[2]) < 2.0;
    if (glows)
        *blurInOut = sigma;  // the steps' own blur took in part of the glow
    if (x[1] > 0.0 && std::fabs(x[2]) < 2.0)
        *root = std::clamp(x[6] / x[1], -kRootMost, kRootMost);
    return glows ? h : 0.0;
}

// The stacked profile of one sector of the limb, aligned on the circle;
// empty when too few of its rays lie in the picture.
std::vector<float> sectorProfile(const Luma &luma, const Circle &c, const Shape &shape, int sector, double start,
                                 double end)
{
    const int n = int((end - start) / kSampleStep) + 1;
    std::vector<float> sum(static_cast<size_t>(n), 0.0f);
    int used = 0;
    for (int i = 0; i < kLightRaysPerSector; ++i) {
        const double angle = 2.0 * kPi * (sector * kLightRaysPerSector + i + 0.5) / (kLightSectors * kLightRaysPerSector);
        const double dx = std::cos(angle), dy = std::sin(angle), r = c.r * shape.radiusAt(dx, dy);
        const double x0 = c.x + (r + start) * dx, y0 = c.y + (r + start) * dy;
        const double x1 = c.x + (r + end) * dx, y1 = c.y + (r + end) * dy;
        if (std::min(x0, x1) < 0.0 || std::min(y0, y1) < 0.0 || std::max(x0, x1) > luma.width() - 1.0 ||
            std::max(y0, y1) > luma.height() - 1.0)
            continue;
        for (int k = 0; k < n; ++k) {
            const double t = r + start + k * kSampleStep;
            sum[size_t(k)] += luma.bilinear(c.x + t * dx, c.y + t * dy);
        }
        ++used;
    }
    if (used < kLightRaysPerSector / 2)
        return {};
    for (float &v : sum)
        v /= float(used);
    return sum;
}

// The noise of space where black cuts it: from the share of space's
// pixels at naught and their mean, as a normal clipped at 0.5 (values
// below round to naught). 0 when few are at naught: nothing is cut.
// `space`: the level whose noise cut at naught has that mean.
double clippedNoise(const Luma &luma, const Circle &c, const Shape &shape, double *space)
{
    int zeros = 0, all = 0;
    double sum = 0.0;
    for (int i = 0; i < kSkySamples; ++i) {
        const double angle = 2.0 * kPi * (i + 0.5) / kSkySamples, dx = std::cos(angle), dy = std::sin(angle);
        const double r = c.r * shape.radiusAt(dx, dy) + kSkyNear + (kSkyFar - kSkyNear) * ((i * 7) % 11) / 10.0;
        const int x = int(std::lround(c.x + r * dx)), y = int(std::lround(c.y + r * dy));
        if (x < 0 || y < 0 || x >= luma.width() || y >= luma.height())
            continue;
        luma.channels(x, y, [&](int v) {
            if (v > kSkyBright)
                return;  // a star
            zeros += v == 0;
            sum += v;
            ++all;
        });
    }
    if (all < kSkySamples / 4 || zeros < kClippedShare * all || zeros == all)
        return 0.0;
    const double mean = sum / all, cut = inverseNormal(double(zeros) / all);
    // Sigma from the mean, with mu = 0.5 - cut sigma: mean = mu Phi(mu /
    // sigma) + sigma phi(mu / sigma) grows with sigma.
    double lo = 0.05, hi = 64.0;
    for (int it = 0; it < 50; ++it) {
        const double sigma = 0.5 * (lo + hi), mu = 0.5 - cut * sigma, w = mu / sigma;
        const double m = mu * 0.5 * std::erfc(-w * 0.70710678118654752) +
                         sigma * 0.39894228040143268 * std::exp(-0.5 * w * w);
        (m < mean ? lo : hi) = sigma;
    }
    const double sigma = 0.5 * (lo + hi);
    lo = -8.0 * sigma;
    hi = 8.0 * sigma;
    for (int it = 0; it < 50; ++it) {
        double slope;
        const double level = 0.5 * (lo + hi);
        (sigma * clippedMean().at(level / sigma, &slope) < mean ? lo : hi) = level;
    }
    *space = 0.5 * (lo + hi);
    return sigma;
}

// Where the border cuts the limb the steps' mean direction leans toward
// the side that shows more of it (by up to 40 degrees on a lit limb cut
// 20 %): the sun's direction is the one whose law fits the steps best.
template <typename Law>
void sunFromLaw(const Law &law, Lighting *light, double *flat, double *lit, double misfit)
{
    const double start = std::atan2(light->sunY, light->sunX);
    double best = start;
    for (double span : {kSunSearch, kSunSearch / 20.0}) {
        const double centre = best;
        for (int i = -20; i <= 20; ++i) {
            const double a = centre + span * i / 20.0;
            double f, l, m;
            if (law(std::cos(a), std::sin(a), &f, &l, &m) && l > 0.0 && m < misfit) {
                misfit = m;
                best = a;
                *flat = f;
                *lit = l;
            }
        }
    }
    light->sunX = std::cos(best);
    light->sunY = std::sin(best);
}

// The limb's lighting from its sectors' stacked profiles (texture averages
// out along the limb): a limb whose step follows the cosine from one side,
// fading to nothing, is lit by a low sun from that side.
Lighting limbLighting(const Luma &luma, const Circle &c, const Shape &shape, double blur, double glow, double root,
                      double minStep)
{
    Lighting light;
    if (!(blur > 0.0))
        return light;
    const double start = -kFlankInside * blur - kLevelFar * kSampleStep - 1.0;
    const double end = kFlankOutside * blur + 3.0 + kGlowReach * glow;
    std::array<double, kLightSectors> steps{}, cs{}, sn{};
    std::array<bool, kLightSectors> seen{};
    double sx = 0.0, sy = 0.0;
    if (glow > 0.0)
        light.sectorGlow.assign(size_t(kLightSectors), -1.0f);
    for (int sector = 0; sector < kLightSectors; ++sector) {
        const double angle = 2.0 * kPi * (sector + 0.5) / kLightSectors;
        cs[size_t(sector)] = std::cos(angle);
        sn[size_t(sector)] = std::sin(angle);
        const std::vector<float> p = sectorProfile(luma, c, shape, sector, start, end);
        seen[size_t(sector)] = !p.empty();
        if (p.empty())
            continue;
        if (glow > 0.0)
            light.sectorGlow[size_t(sector)] = 0.0f;  // a dark limb's air is in the globe's shadow
        if (p.front() - p.back() < 0.5 * minStep)
            continue;
        const Flank f = fitFlank(p, start, 0.0, blur, glow, root, 0.0);
        if (!f.ok)
            continue;
        steps[size_t(sector)] = f.level;
        if (glow > 0.0)
            light.sectorGlow[size_t(sector)] = float(std::max(0.0, f.glow));
        sx += f.level * cs[size_t(sector)];
        sy += f.level * sn[size_t(sector)];
    }
    const double norm = std::hypot(sx, sy);
    if (!(norm > 0.0))
        return light;
    light.sunX = sx / norm;
    light.sunY = sy / norm;
    // The steps as flat + lit * max(0, cosine), by least squares. With the
    // whole limb in the picture a sector that shows no fall is dark limb, a
    // step of naught (a thin crescent lights only a few sectors, nearly
    // alike); where the border cuts the limb, the lit sectors alone tell.
    const bool whole = std::count(seen.begin(), seen.end(), true) == kLightSectors;
    // The law's flat and lit parts for the sun toward (ux, uy), and its
    // squared misfit; false when they are not told apart.
    const auto law = [&](double ux, double uy, double *flat, double *lit, double *misfit) {
        double m[2][2] = {}, v[2] = {}, yy = 0.0;
        for (int s = 0; s < kLightSectors; ++s) {
            if (whole ? !seen[size_t(s)] : steps[size_t(s)] == 0.0)
                continue;
            const double j[2] = {1.0, std::max(0.0, cs[size_t(s)] * ux + sn[size_t(s)] * uy)};
            yy += steps[size_t(s)] * steps[size_t(s)];
            for (int u = 0; u < 2; ++u) {
                v[u] += j[u] * steps[size_t(s)];
                for (int w = 0; w < 2; ++w)
                    m[u][w] += j[u] * j[w];
            }
        }
        const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
        if (!(det > 1e-9))
            return false;
        *flat = (m[1][1] * v[0] - m[0][1] * v[1]) / det;
        *lit = (m[0][0] * v[1] - m[1][0] * v[0]) / det;
        *misfit = yy - *flat * v[0] - *lit * v[1];
        return true;
    };
    double flat, lit, misfit;
    if (!law(light.sunX, light.sunY, &flat, &lit, &misfit))
        return light;
    if (!whole)
        sunFromLaw(law, &light, &flat, &lit, misfit);
    light.phased = lit > kPhased * std::fabs(flat);
    light.litLevel = lit;
    return light;
}

// A crescent's blur as the flank's own model reads it on the lit sectors'
// stacked profiles, space, the noise cut at black and the sun's law
// known. The steps' sigmas read a faint fall's foot cut at black, and the
// light falling inward, as a sharper step, and a flank read too sharp puts
// the edge beyond the limb (the radius came out 0.1 px large). Profiles
// span the narrowest flank tried, so that every sigma is weighed on the
// same samples; the least cost's parabola. A thin crescent lights only a
// few sectors, and on so short a flank their texture ruled the blur (read
// from 0.78 to 1.02 px where others read 0.96): its flank is read deeper.
double flankBlur(const Luma &luma, const Circle &c, const Lighting &light, double blur, double glow, double clip,
                 double space)
{
    constexpr int kTried = 9;
    constexpr double kLeast = 0.85, kStride = 0.05;  // of the steps' blur
    const double narrowest = kLeast * blur, inside = light.cot < kThinCrescent ? kThinFlankInside : kLitFlankInside;
    const double start = -inside * narrowest, end = kFlankOutside * narrowest + 1.0 + kGlowReach * glow;
    const auto sunOn = [&](int sector) {
        const double angle = 2.0 * kPi * (sector + 0.5) / kLightSectors;
        return light.g * light.cot + light.cosine(std::cos(angle), std::sin(angle));
    };
    // Where the border cuts the lit limb its brightest sectors lie beyond
    // it, and the few left at half the law's light read the blur alone:
    // those lit at least half as much as the brightest seen tell it.
    double least = kFlankBlurSun;
    if (cutByBorder(c, luma)) {
        double brightest = 0.0;
        for (int sector = 0; sector < kLightSectors; ++sector)
            if (sunOn(sector) > brightest && !sectorProfile(luma, c, Shape(), sector, start, end).empty())
                brightest = sunOn(sector);
        least *= brightest / (light.g * light.cot + 1.0);
    }
    std::array<double, kTried> cost{};
    int used = 0;
    for (int sector = 0; sector < kLightSectors; ++sector) {
        const double angle = 2.0 * kPi * (sector + 0.5) / kLightSectors, cs = std::cos(angle), sn = std::sin(angle);
        if (sunOn(sector) < least)
            continue;
        const std::vector<float> p = sectorProfile(luma, c, Shape(), sector, start, end);
        if (p.empty())
            continue;
        const FlankKnown known{Tint(), space, light.glowAt(cs, sn)};
        std::array<double, kTried> mine{};
        bool ok = true;
        for (int k = 0; k < kTried && ok; ++k) {
            const Flank f = fitFlank(p, start, 0.0, blur * (kLeast + k * kStride), glow, light.root(cs, sn), clip,
                                     inside, known);
            ok = f.ok;
            mine[size_t(k)] = f.cost;
        }
        if (!ok)
            continue;
        for (int k = 0; k < kTried; ++k)
            cost[size_t(k)] += mine[size_t(k)];
        ++used;
    }
    if (used < 3)
        return blur;
    const int best = int(std::min_element(cost.begin(), cost.end()) - cost.begin());
    if (best == 0 || best == kTried - 1)
        return blur * (kLeast + best * kStride);
    const double lo = cost[size_t(best) - 1], mid = cost[size_t(best)], hi = cost[size_t(best) + 1];
    const double den = lo - 2.0 * mid + hi, shift = den > 0.0 ? 0.5 * (lo - hi) / den : 0.0;
    return blur * (kLeast + (best + shift) * kStride);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Tukey's biweight: the cut from the absolute residuals' median (no lower
// than `floor`, what the residuals cannot be read finer than), and a
// residual's weight under it.
double tukeyCut(const std::vector<double> &absRes, double floor)
{
    return 4.685 * std::max(floor, 1.4826 * median(absRes));
}

double tukeyWeight(double res, double cut)
{
    const double u = res / cut;
    return std::fabs(u) < 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
}

// Where the terminator crosses a chord along the sun's direction at
// `offset` from the centre, in px along it from the centre; NaN when the
// chord leaves the picture or shows no lit part. The light falls to it
// steadily, so two levels' crossings are carried on to naught.
double terminatorOnChord(const Luma &luma, const Circle &c, const Lighting &light, double offset, double low)
{
    const double half = std::sqrt(c.r * c.r - offset * offset) - kChordMargin;
    const double ux = light.sunX, uy = light.sunY, cx = c.x - offset * uy, cy = c.y + offset * ux;
    // The chord from its night end, which must lie in the picture, to the
    // border where the lit limb runs beyond it.
    const auto inside = [&](double x) {
        const double px = cx + x * ux, py = cy + x * uy;
        return px >= 1.0 && py >= 1.0 && px <= luma.width() - 2.0 && py <= luma.height() - 2.0;
    };
    int n = int(2.0 * half / kSampleStep);
    while (n > 0 && !inside(-half + (n - 1) * kSampleStep))
        --n;
    if (n < 4 * kChordRun || !inside(-half))
        return std::nan("");
    // Read as the search reaches them: the terminator lies short of the
    // lit limb.
    std::vector<float> v(static_cast<size_t>(n), -1.0f);
    auto at = [&](int k) {
        float &value = v[size_t(k)];
        if (value < 0.0f) {
            const double x = -half + k * kSampleStep, px = cx + x * ux, py = cy + x * uy;
            value = (luma.bilinear(px - uy, py + ux) + luma.bilinear(px, py) + luma.bilinear(px + uy, py - ux)) / 3.0f;
        }
        return value;
    };
    // From the night side toward the sun: the first lasting rise over a level.
    auto rise = [&](int from, double level) {
        for (int k = from; k + kChordRun < n; ++k) {
            int run = 0;
            while (run < kChordRun && at(k + run) >= level)
                ++run;
            if (run == kChordRun)
                return k;
        }
        return -1;
    };
    const int k1 = rise(0, low), k2 = k1 < 0 ? -1 : rise(k1, 2.0 * low);
    if (k1 <= 0 || k2 < 0)
        return std::nan("");
    // The light goes as the sine of the angle on the sphere's section past
    // the terminator, not of the distance in the picture.
    const double section = half + kChordMargin;
    const double a1 = std::asin((-half + k1 * kSampleStep) / section);
    const double a2 = std::asin((-half + k2 * kSampleStep) / section);
    return section * std::sin(2.0 * a1 - a2);
}

// The terminator is symmetric about the sun's direction: on chords turned
// by a small angle from it, its place t at offset o gains o (1 - k^2)
// times that angle, k the terminator's place over the chord's half. The
// sun is turned by the angle that part shows, with Tukey's weights
// (texture moves a chord's terminator by px): the limb's steps lean toward
// the brighter side of its texture (by some 3 degrees on the tests' Earth).
void turnToTerminator(const std::vector<Point> &places, double r, Lighting *light)
{
    std::vector<double> weight(places.size(), 1.0), res(places.size());
    double a = 0.0, b = 0.0;
    for (int it = 0; it < 8; ++it) {
        double m[2][2] = {}, v[2] = {};
        for (size_t i = 0; i < places.size(); ++i) {
            const double j[2] = {std::sqrt(r * r - places[i].x * places[i].x), places[i].x};
            for (int u = 0; u < 2; ++u) {
                v[u] += weight[i] * j[u] * places[i].y;
                for (int w = 0; w < 2; ++w)
                    m[u][w] += weight[i] * j[u] * j[w];
            }
        }
        const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
        if (!(det > 1e-9))
            return;
        a = (m[1][1] * v[0] - m[0][1] * v[1]) / det;
        b = (m[0][0] * v[1] - m[1][0] * v[0]) / det;
        for (size_t i = 0; i < places.size(); ++i)
            res[i] = std::fabs(places[i].y - a * std::sqrt(r * r - places[i].x * places[i].x) - b * places[i].x);
        const double cut = tukeyCut(res, 0.5);
        for (size_t i = 0; i < places.size(); ++i)
            weight[i] = tukeyWeight(res[i], cut);
    }
    const double k = a / r, turn = std::clamp(b / std::max(0.1, 1.0 - k * k), -kSunTurn, kSunTurn);
    const double angle = std::atan2(light->sunY, light->sunX) - turn;
    light->sunX = std::cos(angle);
    light->sunY = std::sin(angle);
}

// The phase from the terminator's place on chords along the sun's
// direction, and from it how the sun's own rise inward grows toward the
// cusps, for a surface lit as the cosine of the sun's incidence: one law
// for all the edges, which the texture at the limb cannot bend. The mean
// profile's rise, the lit limb's mean weighted by its step, gives the rest
// (limb darkening).
bool riseFromTerminator(const Luma &luma, const Circle &c, const Levels &levels, double root, double distance,
                        Lighting *light, bool turn = false)
{
    const double low = levels.dark + kTerminatorLevel * (levels.bright - levels.dark);
    std::vector<double> cosines;
    std::vector<Point> places;  // offset, terminator
    // `turn`: the chords read again along the sun turned to the terminator.
    for (int round = 0; round < (turn ? 2 : 1); ++round) {
        cosines.clear();
        places.clear();
        for (int i = 0; i < kChords; ++i) {
            const double offset = c.r * kChordReach * (2.0 * (i + 0.5) / kChords - 1.0);
            const double t = terminatorOnChord(luma, c, *light, offset, low);
            if (!std::isfinite(t))
                continue;
            cosines.push_back(std::clamp(-t / std::sqrt(c.r * c.r - offset * offset), -0.95, 0.95));
            places.push_back({offset, t});
        }
        if (int(cosines.size()) < kChords / 2)
            return false;
        if (turn && round == 0)
            turnToTerminator(places, c.r, light);
    }
    // The terminator's place on the chords as the camera's distance puts
    // it: cos(phase) / (sqrt(1 + g^2) - g sin(phase)), g = 1 / sqrt(d^2 - 1).
    const double g = distance > 1.0 ? 1.0 / std::sqrt(distance * distance - 1.0) : 0.0, k = median(cosines);
    double phaseCos = k;
    for (int it = 0; it < 30; ++it)
        phaseCos = std::clamp(k * (std::sqrt(1.0 + g * g) - g * std::sqrt(1.0 - phaseCos * phaseCos)), -0.95, 0.95);
    light->scale = std::sqrt(2.0 / c.r);
    light->cot = phaseCos / std::sqrt(1.0 - phaseCos * phaseCos);
    light->g = g;
    // The mean profile's rise is the lit limb's, weighted by its step.
    double rise = 0.0, level = 0.0;
    for (int i = 0; i < 360; ++i) {
        const double cosine = std::cos(2.0 * kPi * (i + 0.5) / 360.0), l = light->g * light->cot + cosine;
        if (l > 0.0) {
            rise += l * light->sunRise(cosine);
            level += l;
        }
    }
    light->base = root - (level > 0.0 ? rise / level : 0.0);
    return true;
}

// A glow that follows the sun along the limb, as the sectors show it (the
// air has no texture to bias them): its level at full sun, the median of
// the sectors' glow over the lit limb's law (a star beside the limb lifts
// one sector's), then the direction of its middle, which stands for the
// sun's. Each ray then reads its glow from that law, not from its own few
// samples beyond the limb, which fade with the light toward the cusps.
// `keepSun`: the sun's direction known, only the level read.
void sunlitGlow(Lighting *light, bool keepSun = false)
{
    if (light->sectorGlow.empty())
        return;
    const auto sectorDir = [](int i) {
        const double a = 2.0 * kPi * (i + 0.5) / kLightSectors;
        return Point{std::cos(a), std::sin(a)};
    };
    const auto level = [&](double ux, double uy) {
        std::vector<double> ratios;
        for (int i = 0; i < kLightSectors; ++i) {
            const double l = light->g * light->cot + sectorDir(i).x * ux + sectorDir(i).y * uy;
            if (light->sectorGlow[size_t(i)] >= 0.0f && l >= kGlowSunny)
                ratios.push_back(light->sectorGlow[size_t(i)] / l);
        }
        return ratios.size() < 3 ? 0.0 : median(ratios);
    };
    const double first = level(light->sunX, light->sunY);
    double gx = 0.0, gy = 0.0;
    for (int i = 0; i < kLightSectors; ++i) {
        const double v = std::clamp(double(light->sectorGlow[size_t(i)]), 0.0, 2.0 * first);
        gx += v * sectorDir(i).x;
        gy += v * sectorDir(i).y;
    }
    const double norm = std::hypot(gx, gy);
    if (!(norm > 0.0))
        return;
    const double ux = keepSun ? light->sunX : gx / norm, uy = keepSun ? light->sunY : gy / norm;
    const double glow = level(ux, uy);
    if (!(glow >= kGlowLit * light->litLevel))
        return;
    light->glowLevel = glow;
    light->sunX = ux;
    light->sunY = uy;
}

std::vector<Edge> scanRays(const RayScan &s, int rays)
{
    std::vector<Edge> edges(static_cast<size_t>(rays));
    const int samples = int(2.0 * s.window / kSampleStep) + kDeep + kLevelFar;
    // Rays are independent, and each profile's model costs: threads pay
    // from a few hundred rays on.
    const int workers = qint64(rays) * samples > 10000 ? engineThreads() : 1;
    forRowBlocks(rays, 32, false, workers, [&](qint64 first, qint64 last, int) {
        std::vector<float> p, q;
        for (qint64 i = first; i < last; ++i)
            edges[size_t(i)] = scanRay(s, 2.0 * kPi * double(i) / rays, p, q);
    });
    return edges;
}

// The sharp edges: a terminator's soft fall is far wider than the limb's.
std::vector<Point> sharpEdges(const std::vector<Edge> &edges)
{
    std::vector<double> widths, steps;
    for (const Edge &e : edges)
        if (e.ok && !e.guided) {
            widths.push_back(e.width);
            steps.push_back(e.step);
        }
    std::vector<Point> pts;
    if (widths.empty())
        return pts;
    const double maxWidth = 1.3 * median(widths) + 0.25, minStep = kWeakStep * median(steps);
    for (const Edge &e : edges)
        if (e.ok && (e.guided || (e.width <= maxWidth && e.step >= minStep)))
            pts.push_back(e.p);
    return pts;
}

// The limb's blur: the step models' typical sigma; texture only widens.
double limbBlur(const std::vector<Edge> &edges)
{
    std::vector<double> blurs;
    for (const Edge &e : edges)
        if (e.ok && e.blur > 0.0)
            blurs.push_back(e.blur);
    if (blurs.size() < 12)
        return 0.0;
    std::sort(blurs.begin(), blurs.end());
    return blurs[size_t(kBlurQuantile * double(blurs.size()))];
}

// --- The geometric fit ---

constexpr int kSectors = 36;  // of the limb, for the covariance
// Each sector's edges share an error the residuals do not show (the edge
// model's bias, which differs with the light along the limb), this share
// of the blur: it keeps the reported sigma honest on a lit crescent.
constexpr double kFloor = 0.1;
// The radius's own: the edge model's bias is alike all round the limb.
constexpr double kRadiusFloor = 0.08;

struct Solution
{
    Circle c;
    double cov[3][3] = {};
    std::vector<Point> kept;
};

bool invert3(const double a[3][3], double inv[3][3])
{
    for (int k = 0; k < 3; ++k) {
        const double e[3] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0};
        double x[3];
        if (!solve3(a, e, x))
            return false;
        for (int i = 0; i < 3; ++i)
            inv[i][k] = x[i];
    }
    return true;
}

// The fit's covariance with the residuals summed by sectors of the limb
// first (a sandwich estimate): what lies along the limb - texture, a
// coast - moves neighbouring edges together, so they count as one.
void sectorCovariance(const std::vector<Point> &pts, const std::vector<double> &weight, const Circle &c,
                      double floor, const double inv[3][3], double cov[3][3])
{
    std::array<std::array<double, 3>, kSectors> sums{}, gains{};
    std::array<bool, kSectors> used{};
    for (size_t i = 0; i < pts.size(); ++i) {
        if (weight[i] == 0.0)
            continue;
        const double dx = pts[i].x - c.x, dy = pts[i].y - c.y, d = std::max(1e-12, std::sqrt(dx * dx + dy * dy));
        const double r = d - c.r;
        const int sector = std::clamp(int((std::atan2(dy, dx) + kPi) / (2.0 * kPi) * kSectors), 0, kSectors - 1);
        const double j[3] = {-dx / d, -dy / d, -1.0};
        for (int k = 0; k < 3; ++k) {
            sums[size_t(sector)][size_t(k)] += weight[i] * j[k] * r;
            gains[size_t(sector)][size_t(k)] += weight[i] * j[k];
        }
        used[size_t(sector)] = true;
    }
    const int groups = int(std::count(used.begin(), used.end(), true));
    double meat[3][3] = {};
    for (int s = 0; s < kSectors; ++s)
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                meat[r][k] += sums[size_t(s)][size_t(r)] * sums[size_t(s)][size_t(k)] +
                              floor * floor * gains[size_t(s)][size_t(r)] * gains[size_t(s)][size_t(k)];
    const double small = groups > 1 ? double(groups) / (groups - 1) : 1.0;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            double v = 0.0;
            for (int u = 0; u < 3; ++u)
                for (int w = 0; w < 3; ++w)
                    v += inv[r][u] * meat[u][w] * inv[w][k];
            cov[r][k] = small * v;
        }
}

// Gauss-Newton on the distances to the circle with Tukey's weights, their
// scale from the residuals' median.
bool robustFit(const std::vector<Point> &pts, Circle c, double floor, Solution *sol)
{
    std::vector<double> res(pts.size()), absRes(pts.size());
    double a[3][3] = {}, sumW = 0.0, sumWr2 = 0.0;
    std::vector<double> weight(pts.size());
    for (int it = 0; it < 30; ++it) {
        for (size_t i = 0; i < pts.size(); ++i) {
            res[i] = distance(pts[i], c) - c.r;
            absRes[i] = std::fabs(res[i]);
        }
        const double cut = tukeyCut(absRes, 0.1);
        double b[3] = {};
        sumW = sumWr2 = 0.0;
        for (auto &row : a)
            std::fill(row, row + 3, 0.0);
        for (size_t i = 0; i < pts.size(); ++i) {
            const double w = tukeyWeight(res[i], cut);
            weight[i] = w;
            if (w == 0.0)
                continue;
            const double d = std::max(1e-12, res[i] + c.r);
            const double j[3] = {-(pts[i].x - c.x) / d, -(pts[i].y - c.y) / d, -1.0};
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k)
                    a[r][k] += w * j[r] * j[k];
                b[r] -= w * j[r] * res[i];
            }
            sumW += w;
            sumWr2 += w * res[i] * res[i];
        }
        double step[3];
        if (sumW < 4.0 || !solve3(a, b, step))
            return false;
        c.x += step[0];
        c.y += step[1];
        c.r += step[2];
        if (std::fabs(step[0]) + std::fabs(step[1]) + std::fabs(step[2]) < 1e-7)
            break;
    }
    double inv[3][3];
    if (!invert3(a, inv) || !(c.r > 0.0))
        return false;
    sectorCovariance(pts, weight, c, floor, inv, sol->cov);
    sol->c = c;
    sol->kept.clear();
    for (size_t i = 0; i < pts.size(); ++i)
        if (weight[i] > 0.0)
            sol->kept.push_back(pts[i]);
    return true;
}

// Starts from Kasa's circle or, when outliers pull it off, from RANSAC's.
bool fitCircle(const std::vector<Point> &pts, double maxRadius, double floor, Solution *sol)
{
    Circle start;
    const bool algebraic = kasa(pts, &start);
    Circle sampled;
    if (ransac(pts, 1.0, maxRadius, 150, &sampled) &&
        (!algebraic || inliers(pts, sampled, 1.0) > inliers(pts, start, 1.0)))
        start = sampled;
    else if (!algebraic)
        return false;
    return robustFit(pts, start, floor, sol);
}

double limbShare(const std::vector<Point> &pts, const Circle &c)
{
    std::array<bool, 360> used{};
    for (const Point &p : pts) {
        const double deg = std::atan2(p.y - c.y, p.x - c.x) * 180.0 / kPi + 180.0;
        used[size_t(std::clamp(int(deg), 0, 359))] = true;
    }
    return double(std::count(used.begin(), used.end(), true)) / 360.0;
}

Shape shapeOf(const DiskFitOptions &o)
{
    Shape s;
    if (!(o.axisRatio > 0.0 && o.axisRatio < 1.0) || !std::isfinite(o.minorAxisAngle))
        return s;
    s.q = o.axisRatio;
    s.mx = std::cos(o.minorAxisAngle);
    s.my = std::sin(o.minorAxisAngle);
    return s;
}

// The ellipse of `shape` fitted as a circle where its minor axis is
// stretched to the major one; centre, kept points and the centre's
// covariance brought back to the picture.
bool fitShape(const std::vector<Point> &pts, const Shape &shape, double maxRadius, double floor, Solution *sol)
{
    if (shape.q == 1.0)
        return fitCircle(pts, maxRadius, floor, sol);
    std::vector<Point> stretched;
    stretched.reserve(pts.size());
    for (const Point &p : pts)
        stretched.push_back(shape.toCircle(p));
    if (!fitCircle(stretched, maxRadius, floor, sol))
        return false;
    const Point c = shape.fromCircle({sol->c.x, sol->c.y});
    sol->c.x = c.x;
    sol->c.y = c.y;
    for (Point &p : sol->kept)
        p = shape.fromCircle(p);
    // Centre covariance: J C J^T with J the map back (a symmetric matrix).
    const Point ex = shape.fromCircle({1.0, 0.0}), ey = shape.fromCircle({0.0, 1.0});
    const double j[2][2] = {{ex.x, ey.x}, {ex.y, ey.y}};
    double cov[2][2] = {};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l)
                    cov[a][b] += j[a][k] * sol->cov[k][l] * j[b][l];
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            sol->cov[a][b] = cov[a][b];
    return true;
}

// Texture along the limb moves its edges over a few px: rays that read
// every stretch of it average that out where sparse ones would sample it.
constexpr double kRaySpacing = 1.4;  // px of the outline, about the three lines a ray reads
constexpr int kLeastRays = 720, kMostRays = 4096;
constexpr double kRelight = 1.0;  // px the second circle lies from the first for the light to be read again
// A crescent's lit limb is half the outline at most and its ends are
// faint, their edges noisy, yet they hold the centre against the radius:
// once its light is known, rays this much denser there average their
// noise (the unlit half's rays end at once). Four times read no better.
constexpr int kCrescentRays = 2;

int raysFor(double radius)
{
    return int(std::clamp(2.0 * kPi * radius / kRaySpacing, double(kLeastRays), double(kMostRays)));
}

DiskFit refused(const char *reason)
{
    DiskFit f;
    f.reason = QString::fromLatin1(reason);
    return f;
}

} // namespace

DiskFit fitDisk(const QImage &picture, const DiskFitOptions &options)
{
    if (picture.width() < 8 || picture.height() < 8)
        return refused("no disk");
    const Luma luma(picture);
    const Grid grid = makeGrid(luma);
    const Levels levels = otsu(grid);
    const double contrast = levels.bright - levels.dark;
    if (!(contrast >= 4.0))
        return refused("no disk");
    Circle around;
    double window;
    if (options.guess && options.guess->radius > 0.0) {
        around = {options.guess->centerX, options.guess->centerY, options.guess->radius};
        window = std::max(8.0, 0.08 * around.r);
    } else {
        if (!guessDisk(grid, levels, &around))
            return refused("no disk");
        window = 2.0 * grid.step + 4.0;
    }
    const double maxRadius = 2.0 * std::max(picture.width(), picture.height());
    const Shape shape = shapeOf(options);
    if (shape.q < 1.0 && !options.guess) {
        // A circle through the outline lies between the axes.
        around.r *= 2.0 / (1.0 + shape.q);
        window += (1.0 - shape.q) * around.r;
    }
    const int rays = options.rays > 0 ? std::max(16, options.rays) : raysFor(around.r);
    Solution sol;
    double blur = 0.0, glow = 0.0, root = 0.0, clip = 0.0, space = 0.0;
    Lighting light;
    double firstBlur = 0.0;
    Circle litOn;  // the circle the light was read on
    const double minStep = std::max(3.0, 0.2 * contrast);
    int scanned = rays;
    for (int pass = 0; pass < 3; ++pass) {
        const RayScan scan{&luma, around, window, minStep, levels.threshold, shape, blur, glow, root, light, clip, space};
        const bool crescent = light.phased && light.scale != 0.0 && light.cot < kBehindSun;
        scanned = crescent && options.rays <= 0 ? kCrescentRays * rays : rays;
        const std::vector<Edge> edges = scanRays(scan, scanned);
        if (pass == 0)
            blur = limbBlur(edges);
        const std::vector<Point> pts = sharpEdges(edges);
        if (int(pts.size()) < 12 || !fitShape(pts, shape, maxRadius, kFloor * (blur > 0.0 ? blur : 1.0), &sol))
            return refused("too little limb");
        // Where the border cuts the limb the first circle may lie px off,
        // the limb read on it as unlit or its light misread: its light read
        // again on the second.
        const bool relight = pass == 1 && cutByBorder(sol.c, luma) &&
                             std::max({std::fabs(sol.c.x - litOn.x), std::fabs(sol.c.y - litOn.y),
                                       std::fabs(sol.c.r - litOn.r)}) > kRelight;
        // A phased limb read again keeps its glow's absence: on the closer
        // circle black's cut foot of the fall can pass for one.
        const bool noGlowSeen = relight && light.phased && glow == 0.0;
        if (relight) {
            blur = firstBlur;
            clip = space = 0.0;
        }
        if (pass == 0 || relight) {
            firstBlur = blur;
            litOn = sol.c;
            glow = limbGlow(luma, sol.c, shape, levels.threshold, &blur, &root);
            if (noGlowSeen) {
                glow = 0.0;
                blur = firstBlur;
            }
            light = limbLighting(luma, sol.c, shape, blur, glow, root, minStep);
            if (light.phased && shape.q == 1.0 && riseFromTerminator(luma, sol.c, levels, root, options.distance, &light)) {
                sunlitGlow(&light);
                // A sunlit crescent's glow, held from the law along the limb,
                // follows the sun, not the glows' middle, every sector's noise
                // in it: its sun is the terminator's. So is a thin crescent's,
                // whose short lit arc tells the sun's direction worse than its
                // long terminator. (Without a glow, or one thinner than the
                // blur, which may be black's cut foot of the fall, the turn left
                // a broader crescent as it was; a gibbous's terminator, on the
                // night side, turned its sun worse.)
                const bool sunlitAir = light.glowLevel > 0.0 && light.cot < kBehindSun && glow >= blur;
                if ((sunlitAir || light.cot < kThinCrescent) &&
                    riseFromTerminator(luma, sol.c, levels, root, options.distance, &light, true))
                    sunlitGlow(&light, true);
                // Noise cut at black bends the faint limb near the cusps; a
                // glow lifts the light beyond the limb off black, but for
                // one that fades with the sun toward them.
                clip = glow > 0.0 && light.glowLevel == 0.0 ? 0.0 : clippedNoise(luma, sol.c, shape, &space);
                if (light.cot < kBehindSun && glow == 0.0)
                    blur = flankBlur(luma, sol.c, light, blur, glow, clip, space);
            } else if (light.phased) {
                // Without the terminator the sun's rise is unknown: the limb
                // is read plainly.
                light.scale = 0.0;
                light.base = root;
            }
        }
        around = sol.c;
        window = 4.0;
    }
    DiskFit fit;
    fit.limbShare = limbShare(sol.kept, sol.c);
    fit.edgePoints = int(sol.kept.size());
    if (fit.edgePoints < std::max(12, scanned / 40) || fit.limbShare < 0.08)
        return refused("too little limb");
    fit.found = true;
    fit.centerX = sol.c.x;
    fit.centerY = sol.c.y;
    fit.radius = sol.c.r;
    fit.sigmaCenterX = std::sqrt(std::max(0.0, sol.cov[0][0]));
    fit.sigmaCenterY = std::sqrt(std::max(0.0, sol.cov[1][1]));
    const double radiusFloor = kRadiusFloor * (blur > 0.0 ? blur : 1.0);
    fit.sigmaRadius = std::sqrt(std::max(0.0, sol.cov[2][2]) + radiusFloor * radiusFloor);
    return fit;
}
