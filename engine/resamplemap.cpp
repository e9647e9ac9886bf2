#include "resamplemap.h"

#include "footprints.h"
#include "hugepages.h"
#include "keptlookup.h"
#include "modelkey.h"
#include "parallelrows.h"
#include "picturepyramid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// Eight lanes where the processor has AVX2, chosen when a map starts.
#define SFERALO_WIDE 1
#include <immintrin.h>
#define WIDE_FN __attribute__((target("avx2,fma")))
// Short copies left to their own stores: made a library copy each, a run's
// rows of a few pixels took a third of the frame.
#if defined(__clang__)
#define OWN_COPIES __attribute__((no_builtin("memcpy")))
#else
#define OWN_COPIES __attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
#endif

namespace {

// The adaptive kernel's samples each way; beyond 16 picture pixels a side
// they thin out (maps far smaller than their pictures).
constexpr int kMaxSamples = 16;
// The spread (variance, in square pixels) the adaptive samples make room
// for: the picture pixel's own square, 1/12, and the bilinear tent's, 1/6,
// or none for Catmull-Rom's, whose second moment is 0.
constexpr float kPixelSpread = 1.0f / 12.0f;
constexpr float kTentSpread = 1.0f / 6.0f;
// Footprints of at most this many samples take bicubic ones: a footprint
// near a picture pixel's size or smaller, whose colour the tent would blur.
constexpr int kCubicSamples = 4;

// The picture as the kernels read it: premultiplied, or opaque RGB32.
struct Texels
{
    const QRgb *bits = nullptr;
    qsizetype stride = 0;
};

// A pixel's four channels as floats (blue, green, red, alpha), for sums
// that take them at once.
using Float4 = float __attribute__((vector_size(16)));

// A colour being summed, in a QRgb's byte order: blue, green, red, alpha.
struct Acc
{
    Float4 v = {0, 0, 0, 0};
};

template <bool Opaque>
inline void add(Acc &acc, QRgb c, float w)
{
    if (!Opaque)
        acc.v[3] += w * float(qAlpha(c));
    acc.v[2] += w * float(qRed(c));
    acc.v[1] += w * float(qGreen(c));
    acc.v[0] += w * float(qBlue(c));
}

inline Float4 channels(QRgb c)
{
#if defined(__SSE2__)
    // Widened in the vector unit: the generic conversion goes a byte at a
    // time without SSE4.1.
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), zero);
    return Float4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
#else
    using Byte4 = unsigned char __attribute__((vector_size(4)));
    Byte4 b;
    std::memcpy(&b, &c, sizeof b);
    return __builtin_convertvector(b, Float4);
#endif
}

// Alpha sums to 255 on opaque pictures, never read there.
inline void add(Acc &acc, Float4 v)
{
    acc.v += v;
}

template <bool Opaque, class Sum>
inline void addTaps(Sum &acc, const QRgb *bits, const Tap *taps, int n, float w)
{
    for (int k = 0; k < n; ++k)
        add<Opaque>(acc, bits[taps[k].index], w * taps[k].weight);
}

// A bilinear sample whose four pixels are known to be on the disk.
template <bool Opaque>
inline void addBilinear(Acc &acc, const Texels &t, float x, float y, float w)
{
    const int ix = int(x), iy = int(y); // x, y >= 0 on the disk
    const float ax = x - float(ix), ay = y - float(iy);
    const QRgb *p = t.bits + qsizetype(iy) * t.stride + ix;
    const float bx = 1 - ax;
    const Float4 top = channels(p[0]) * bx + channels(p[1]) * ax;
    const Float4 bottom = channels(p[t.stride]) * bx + channels(p[t.stride + 1]) * ax;
    add(acc, (top * (1 - ay) + bottom * ay) * w);
}

// The map pixel from its colour (weights summing to 1) and coverage;
// inlined at every call, so that its reassociated rounding stays the same.
template <bool Opaque, bool Straight>
__attribute__((always_inline)) inline QRgb pixel(const Acc &acc, float coverage)
{
    const float a = Opaque ? 255.0f : acc.v[3];
    const int alpha = int(a * coverage + 0.5f);
    if (alpha <= 0)
        return 0u;
    const auto channel = [&](float v) {
        if (Straight)
            return Opaque ? int(v + 0.5f) : std::min(255, int(v * 255.0f / a + 0.5f));
        return std::min(alpha, int(v * coverage + 0.5f));
    };
    return qRgba(channel(acc.v[2]), channel(acc.v[1]), channel(acc.v[0]), alpha);
}

bool onPicture(const PictureDisk &d, float x, float y)
{
    return x >= -0.5f && x < float(d.w) - 0.5f && y >= -0.5f && y < float(d.h) - 0.5f;
}

// Are the pixels under texels [int(minX), int(maxX) + 1] x [int(minY),
// int(maxY) + 1] of level `shift` all on the disk? Its corners are, for a
// convex disk.
bool boxOnDisk(const PictureDisk &d, int shift, float minX, float minY, float maxX, float maxY)
{
    if (!(minX >= 0.0f && minY >= 0.0f && maxX < float(d.w) && maxY < float(d.h)))
        return false;
    const int x0 = int(minX) << shift, y0 = int(minY) << shift;
    const int x1 = ((int(maxX) + 2) << shift) - 1, y1 = ((int(maxY) + 2) << shift) - 1;
    return d.inside(x0, y0) && d.inside(x1, y0) && d.inside(x0, y1) && d.inside(x1, y1);
}

bool boxOnDisk(const PictureDisk &d, float minX, float minY, float maxX, float maxY)
{
    return boxOnDisk(d, 0, minX, minY, maxX, maxY);
}

// Are the pixels [x0, x1] x [y0, y1] (x0 <= x1, y0 <= y1) all on the disk?
// Its corners are, for a convex disk: each row's two ends within its run,
// each run read once, as this runs for every map pixel.
inline bool pixelsOnDisk(const PictureDisk &d, int x0, int y0, int x1, int y1)
{
    if (y0 < 0 || y1 >= d.h)
        return false;
    const int *lo = d.lo.data(), *hi = d.hi.data();
    return (x0 >= lo[y0]) & (x1 <= hi[y0]) & (x0 >= lo[y1]) & (x1 <= hi[y1]);
}

// ---- the bicubic kernel ----

// Catmull-Rom's weights at offset a from the second of four pixels.
inline void cubicWeights(float a, float *w)
{
    const float a2 = a * a, a3 = a2 * a;
    w[0] = 0.5f * (-a + 2 * a2 - a3);
    w[1] = 0.5f * (2 - 5 * a2 + 3 * a3);
    w[2] = 0.5f * (a + 4 * a2 - 3 * a3);
    w[3] = 0.5f * (a3 - a2);
}

// Held within the inner 2 x 2 pixels' range, channel by channel.
template <bool Opaque>
Acc bicubic(const Texels &t, float x, float y)
{
    const int ix = int(x), iy = int(y);
    float wx[4], wy[4];
    cubicWeights(x - float(ix), wx);
    cubicWeights(y - float(iy), wy);
    Float4 sum = {0, 0, 0, 0}, inner[4];
    const QRgb *p = t.bits + qsizetype(iy - 1) * t.stride + (ix - 1);
    for (int j = 0; j < 4; ++j, p += t.stride) {
        const Float4 c[4] = {channels(p[0]), channels(p[1]), channels(p[2]), channels(p[3])};
        sum += (c[0] * wx[0] + c[1] * wx[1] + c[2] * wx[2] + c[3] * wx[3]) * wy[j];
        if (j == 1 || j == 2) {
            inner[2 * j - 2] = c[1];
            inner[2 * j - 1] = c[2];
        }
    }
    const Float4 c0 = inner[0], c1 = inner[1], c2 = inner[2], c3 = inner[3];
    const auto lo = [](Float4 a, Float4 b) { return a < b ? a : b; };
    const auto hi = [](Float4 a, Float4 b) { return a > b ? a : b; };
    sum = hi(lo(sum, hi(hi(c0, c1), hi(c2, c3))), lo(lo(c0, c1), lo(c2, c3)));
    Acc acc;
    add(acc, sum);
    if (Opaque)
        acc.v[3] = 255.0f;
    return acc;
}

template <bool Opaque>
inline void addBicubic(Acc &acc, const Texels &t, float x, float y, float w)
{
    const Acc c = bicubic<Opaque>(t, x, y);
    acc.v += c.v * w;
}

// ---- the adaptive kernel ----

// A map pixel's footprint: corners c00 (top left), c10, c01, c11, and the
// samples each way with the spread they keep of the footprint.
struct Footprint
{
    float x00, y00, ux, uy, vx, vy, wx, wy; // P(s, t) = c00 + s u + t v + s t w
    int nu, nv;
    float su, sv;
    float lu, lv; // the sides' lengths
    bool cubic;   // Catmull-Rom samples, else bilinear ones
};

// Samples at (i + 0.5) / n of a side L spread by L^2 (1 - 1 / n^2) / 12;
// drawn in by sqrt((L^2 - 12 k) / (L^2 (1 - 1 / n^2))) they leave room for
// the spread k of the pixels and the kernel at each sample, so that the
// whole spreads by the side's own L^2 / 12.
inline float spread(float side, int n, float kernel)
{
    if (n <= 1)
        return 0.0f;
    const float l2 = side * side;
    const float keep = (l2 - 12.0f * kernel) / (l2 * (1.0f - 1.0f / float(n * n)));
    return keep > 0.0f ? std::sqrt(std::min(1.0f, keep)) : 0.0f;
}

// Footprints are far from overflow: no need for hypot's care, nor its cost.
inline float length(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

// ceil(v) for v >= 0, without a call.
inline int ceilOf(float v)
{
    const int i = int(v);
    return i + (float(i) < v);
}

inline int samplesFor(float side)
{
    return std::clamp(ceilOf(side), 1, kMaxSamples);
}

// The footprint's map from its corners, without its sides' lengths; one
// copy for all, as placeLanes.
__attribute__((noinline)) Footprint footprintMap(const float *c00, const float *c10, const float *c01, const float *c11)
{
    Footprint f;
    f.x00 = c00[0];
    f.y00 = c00[1];
    f.ux = c10[0] - c00[0];
    f.uy = c10[1] - c00[1];
    f.vx = c01[0] - c00[0];
    f.vy = c01[1] - c00[1];
    f.wx = c11[0] - c10[0] - f.vx;
    f.wy = c11[1] - c10[1] - f.vy;
    return f;
}

inline Footprint footprint(const float *c00, const float *c10, const float *c01, const float *c11)
{
    Footprint f = footprintMap(c00, c10, c01, c11);
    // The root of the larger square is the larger root: two roots, not four.
    const float tx = c11[0] - c01[0], ty = c11[1] - c01[1], rx = c11[0] - c10[0], ry = c11[1] - c10[1];
    const float lu = std::sqrt(std::max(f.ux * f.ux + f.uy * f.uy, tx * tx + ty * ty));
    const float lv = std::sqrt(std::max(f.vx * f.vx + f.vy * f.vy, rx * rx + ry * ry));
    f.lu = lu;
    f.lv = lv;
    return f;
}

// The samples of a footprint that takes them: most never do.
inline Footprint sampled(Footprint f)
{
    f.nu = samplesFor(f.lu);
    f.nv = samplesFor(f.lv);
    f.cubic = f.nu * f.nv <= kCubicSamples;
    const float kernel = kPixelSpread + (f.cubic ? 0.0f : kTentSpread);
    f.su = spread(f.lu, f.nu, kernel);
    f.sv = spread(f.lv, f.nv, kernel);
    return f;
}

// Calls at(x, y, weight) for each sample of the footprint.
template <class At>
inline void forSamples(const Footprint &f, const At &at)
{
    const float w = 1.0f / float(f.nu * f.nv);
    const float du = f.su / float(f.nu), dv = f.sv / float(f.nv);
    float t = 0.5f - 0.5f * f.sv + 0.5f * dv;
    for (int j = 0; j < f.nv; ++j, t += dv) {
        const float ax = f.x00 + t * f.vx, ay = f.y00 + t * f.vy;
        const float dx = f.ux + t * f.wx, dy = f.uy + t * f.wy;
        float s = 0.5f - 0.5f * f.su + 0.5f * du;
        for (int i = 0; i < f.nu; ++i, s += du)
            at(ax + s * dx, ay + s * dy, w);
    }
}

// A footprint reaching off the disk: each sample's colour from the disk's
// pixels, its coverage from the picture's extent.
template <bool Opaque>
float checkedFootprint(const Footprints &fp, const Texels &t, const Footprint &f, Acc *acc)
{
    int covered = 0;
    forSamples(f, [&](float x, float y, float) {
        if (!onPicture(fp.disk, x, y))
            return;
        Tap taps[4];
        const int n = diskBilinearTaps(fp.disk, t.stride, x, y, taps);
        covered += n > 0;
        addTaps<Opaque>(*acc, t.bits, taps, n, 1.0f);
    });
    if (covered == 0)
        return 0.0f;
    const float norm = 1.0f / float(covered);
    acc->v *= norm;
    return float(covered) / float(f.nu * f.nv);
}

// The footprint weighted pixel by pixel. The pixels are area means, so the
// picture's integral along an axis is known at pixel edges; a Catmull-Rom
// curve through those sums (histopolation) gives it anywhere, and its
// difference across the footprint is the footprint's mean. A pixel's share
// of that curve is H, a smooth step from -1.5 to 1.5 about its centre; in
// the footprint's own axes (U, V through its centre, sides Lu, Lv) a pixel
// at su, sv pixels along them takes g(su) g(sv), g(s) = H(s + L/2) - H(s -
// L/2): exact for a footprint along the pixel grid, and sharper than the
// pixels' own boxes, which it undoes.
struct Weights
{
    float px, py;             // the footprint's centre
    float pu, qu, pv, qv;     // su = pu dx + qu dy, sv = pv dx + qv dy
    float hu, hv;             // L / 2 along each axis
    float eu, ev;             // where g ends: L / 2 + 1.5
    float minX, minY, maxX, maxY; // where any weight is
};

// H's reach each side of the pixel's centre.
constexpr float kStepReach = 1.5f;

// The least width across a footprint weighted in its own axes, in pixels.
constexpr float kThickest = 2.0f;

inline void bounds(Weights *w, float ux, float uy, float vx, float vy)
{
    const float hx = std::abs(w->eu * ux) + std::abs(w->ev * vx);
    const float hy = std::abs(w->eu * uy) + std::abs(w->ev * vy);
    w->minX = w->px - hx;
    w->maxX = w->px + hx;
    w->minY = w->py - hy;
    w->maxY = w->py + hy;
}

// Thinner footprints take the rectangle of their area and second moments,
// along their principal axes: sheared axes would space the pixels wider
// than the weights' curve along them.
inline void principalAxes(float ux, float uy, float vx, float vy, Weights *w)
{
    const float a = ux * ux + vx * vx, b = ux * uy + vx * vy, c = uy * uy + vy * vy;
    const float d = std::sqrt((a - c) * (a - c) + 4.0f * b * b);
    const float l1 = std::sqrt(0.5f * (a + c + d)), l2 = std::sqrt(std::max(0.0f, 0.5f * (a + c - d)));
    const float cos2 = d > 0.0f ? (a - c) / d : 1.0f;
    const float cs = std::sqrt(std::max(0.0f, 0.5f * (1.0f + cos2)));
    const float sn = std::copysign(std::sqrt(std::max(0.0f, 0.5f * (1.0f - cos2))), b);
    w->pu = cs;
    w->qu = sn;
    w->pv = -sn;
    w->qv = cs;
    w->hu = 0.5f * l1;
    w->hv = 0.5f * l2;
    w->eu = w->hu + kStepReach;
    w->ev = w->hv + kStepReach;
    bounds(w, cs, sn, -sn, cs);
}

inline bool weightsOf(const float *c00, const float *c10, const float *c01, const float *c11, Weights *w)
{
    const float ux = 0.5f * (c10[0] - c00[0] + c11[0] - c01[0]), uy = 0.5f * (c10[1] - c00[1] + c11[1] - c01[1]);
    const float vx = 0.5f * (c01[0] - c00[0] + c11[0] - c10[0]), vy = 0.5f * (c01[1] - c00[1] + c11[1] - c10[1]);
    const float det = ux * vy - uy * vx;
    const float lu = length(ux, uy), lv = length(vx, vy);
    if (!(lu > 0.0f && lv > 0.0f))
        return false;
    w->px = 0.25f * (c00[0] + c10[0] + c01[0] + c11[0]);
    w->py = 0.25f * (c00[1] + c10[1] + c01[1] + c11[1]);
    if (!(std::abs(det) >= kThickest * std::max(lu, lv))) {
        principalAxes(ux, uy, vx, vy, w);
        return true;
    }
    w->pu = lu * vy / det;
    w->qu = -lu * vx / det;
    w->pv = -lv * uy / det;
    w->qv = lv * ux / det;
    w->hu = 0.5f * lu;
    w->hv = 0.5f * lv;
    w->eu = w->hu + kStepReach;
    w->ev = w->hv + kStepReach;
    bounds(w, ux / lu, uy / lu, vx / lv, vy / lv);
    return true;
}

// The columns of row dy where |p dx + q dy| < e, as [lo, hi] in dx.
inline void span(float p, float q, float e, float dy, float *lo, float *hi)
{
    if (std::abs(p) < 1e-6f) {
        if (!(std::abs(q * dy) < e))
            *hi = -1e30f;
        return;
    }
    const float inverse = 1.0f / p; // once a row, not twice
    const float a = (-e - q * dy) * inverse, b = (e - q * dy) * inverse;
    *lo = std::max(*lo, std::min(a, b));
    *hi = std::min(*hi, std::max(a, b));
}

using Int4 = qint32 __attribute__((vector_size(16)));

inline Float4 load4(const float *p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float *p, Float4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline float lanes(Float4 v)
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// The window's sums a channel at a time, four pixels a step.
struct Planar
{
    Float4 sum[4] = {}, weight = {0, 0, 0, 0};
    Int4 low = {-1, -1, -1, -1}, high = {0, 0, 0, 0};
#if !defined(__SSE2__)
    Float4 lo[4] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    Float4 hi[4] = {};
#endif
};

// Four pixels, their weights and which of them count.
template <bool Opaque>
inline void accumulate(Planar &s, const QRgb *p, Float4 wv, Int4 in)
{
    constexpr int kChannels = Opaque ? 3 : 4;
    Int4 px;
    std::memcpy(&px, p, sizeof px);
    s.weight += wv;
#if defined(__SSE2__)
    // The range byte by byte, those that do not count left out.
    s.low = Int4(_mm_min_epu8(__m128i(s.low), __m128i(px | ~in)));
    s.high = Int4(_mm_max_epu8(__m128i(s.high), __m128i(px & in)));
    for (int ch = 0; ch < kChannels; ++ch)
        s.sum[ch] += __builtin_convertvector((px >> (8 * ch)) & 0xff, Float4) * wv;
#else
    for (int ch = 0; ch < kChannels; ++ch) {
        const Float4 v = __builtin_convertvector((px >> (8 * ch)) & 0xff, Float4);
        s.sum[ch] += v * wv;
        s.lo[ch] = in && v < s.lo[ch] ? v : s.lo[ch];
        s.hi[ch] = in && v > s.hi[ch] ? v : s.hi[ch];
    }
#endif
}

template <bool Opaque>
inline void sumRow(const QRgb *p, const float *w, int cols, Planar &s)
{
    for (int c = 0; c < cols; c += 4)
        accumulate<Opaque>(s, p + c, load4(w + c), (Int4{0, 1, 2, 3} + c) < cols);
}

// The sums' colour, held within the range of the pixels read; inlined at
// every call, which the compiler stopped doing as the file grew.
template <bool Opaque>
__attribute__((always_inline)) inline bool colourOf(const Planar &s, Float4 *out)
{
    const float weight = lanes(s.weight);
    if (!(weight > 0.0f))
        return false;
    Float4 v, lo, hi;
#if defined(__SSE2__)
    __m128i l = __m128i(s.low), h = __m128i(s.high);
    l = _mm_min_epu8(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2)));
    l = _mm_min_epu8(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
    h = _mm_max_epu8(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_max_epu8(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    lo = channels(QRgb(_mm_cvtsi128_si32(l)));
    hi = channels(QRgb(_mm_cvtsi128_si32(h)));
    for (int ch = 0; ch < 4; ++ch)
        v[ch] = lanes(s.sum[ch]) / weight;
#else
    for (int ch = 0; ch < 4; ++ch) {
        v[ch] = lanes(s.sum[ch]) / weight;
        lo[ch] = std::min(std::min(s.lo[ch][0], s.lo[ch][1]), std::min(s.lo[ch][2], s.lo[ch][3]));
        hi[ch] = std::max(std::max(s.hi[ch][0], s.hi[ch][1]), std::max(s.hi[ch][2], s.hi[ch][3]));
    }
#endif
    if (Opaque)
        v[3] = lo[3] = hi[3] = 255.0f;
    v = v < lo ? lo : v;
    *out = v > hi ? hi : v;
    return true;
}

// H(-a) for a >= 0, four at a time: the Catmull-Rom curve through the
// cumulative sums (0 up to the pixel's left edge, 1 from its right edge
// on). Footprints of several pixels need no more: its error is at their
// edges only.
inline Float4 stepBelow4(Float4 a)
{
    const Float4 t1 = 1.5f - a, t0 = 0.5f - a;
    const Float4 outer = 0.5f * t1 * t1 * (t1 - 1.0f), inner = t0 * (0.5f + t0 * (1.5f - t0));
    return a >= 1.5f ? Float4{0, 0, 0, 0} : (a >= 0.5f ? outer : inner);
}

// g(s) = H(s + h) - H(s - h); from h = 1.5 on the two steps part, and g is
// the one H(h - |s|).
inline Float4 share4(Float4 s, float h)
{
    if (h >= kStepReach) {
        const Float4 x = h - (s < 0.0f ? -s : s);
        const Float4 b = stepBelow4(x < 0.0f ? -x : x);
        return x < 0.0f ? b : 1.0f - b;
    }
    const Float4 x0 = s + h, x1 = s - h;
    const Float4 b0 = stepBelow4(x0 < 0.0f ? -x0 : x0), b1 = stepBelow4(x1 < 0.0f ? -x1 : x1);
    return (x0 < 0.0f ? b0 : 1.0f - b0) - (x1 < 0.0f ? b1 : 1.0f - b1);
}

// The pixels of row j with a weight: columns i0..i1 (none where i0 > i1),
// at su, sv along the footprint's axes from i0.
struct WeightedRow
{
    int i0, i1;
    float su, sv;
};

inline WeightedRow weightedRow(const Weights &w, int j)
{
    const float dy = float(j) - w.py;
    float lo = w.minX - w.px, hi = w.maxX - w.px;
    span(w.pu, w.qu, w.eu, dy, &lo, &hi);
    span(w.pv, w.qv, w.ev, dy, &lo, &hi);
    const int i0 = int(std::ceil(w.px + lo)), i1 = int(std::floor(w.px + hi));
    return {i0, i1, w.pu * (float(i0) - w.px) + w.qu * dy, w.pv * (float(i0) - w.px) + w.qv * dy};
}

// H's lobes dip below 0: the sum is held within the range of the pixels it
// weighs, so that it never rings. Four pixels a step, which may read up to
// three past a run: near the row's end they are copied first.
template <bool Opaque>
inline bool addWeighted(Acc &acc, const Texels &t, const Weights &w)
{
    Planar s;
    const Float4 lane = {0, 1, 2, 3};
    const int y0 = int(std::ceil(w.minY)), y1 = int(std::floor(w.maxY));
    for (int j = y0; j <= y1; ++j) {
        const WeightedRow row = weightedRow(w, j);
        const QRgb *p = t.bits + qsizetype(j) * t.stride;
        for (int i = row.i0; i <= row.i1; i += 4) {
            const Float4 k = lane + float(i - row.i0);
            const Int4 in = (Int4{0, 1, 2, 3} + i) <= row.i1;
            const Float4 g = share4(row.su + k * w.pu, w.hu) * share4(row.sv + k * w.pv, w.hv);
            const Float4 wv = in ? g : Float4{0, 0, 0, 0};
            if (i + 4 <= t.stride) {
                accumulate<Opaque>(s, p + i, wv, in);
                continue;
            }
            QRgb tail[4] = {};
            for (int q = 0; q < 4 && i + q <= row.i1; ++q)
                tail[q] = p[i + q];
            accumulate<Opaque>(s, tail, wv, in);
        }
    }
    Float4 v;
    if (!colourOf<Opaque>(s, &v))
        return false;
    add(acc, v);
    return true;
}

#if defined(SFERALO_WIDE)
using Float8 = float __attribute__((vector_size(32)));

// The next footprints read the pixels just past this one's, along the row
// (the map's x runs on along the picture's rows): asked for this far ahead,
// as the processor's own prefetch falls behind on a level's rows.
constexpr int kAhead = 16;
using Int8 = qint32 __attribute__((vector_size(32)));

// stepBelow4 and share4 eight at a time.
WIDE_FN inline Float8 stepBelow8(Float8 a)
{
    const Float8 t1 = 1.5f - a, t0 = 0.5f - a;
    const Float8 outer = 0.5f * t1 * t1 * (t1 - 1.0f), inner = t0 * (0.5f + t0 * (1.5f - t0));
    return a >= 1.5f ? Float8{} : (a >= 0.5f ? outer : inner);
}

WIDE_FN inline Float8 share8(Float8 s, float h)
{
    if (h >= kStepReach) {
        const Float8 x = h - (s < 0.0f ? -s : s);
        const Float8 b = stepBelow8(x < 0.0f ? -x : x);
        return x < 0.0f ? b : 1.0f - b;
    }
    const Float8 x0 = s + h, x1 = s - h;
    const Float8 b0 = stepBelow8(x0 < 0.0f ? -x0 : x0), b1 = stepBelow8(x1 < 0.0f ? -x1 : x1);
    return (x0 < 0.0f ? b0 : 1.0f - b0) - (x1 < 0.0f ? b1 : 1.0f - b1);
}

// Planar's sums in eight lanes.
struct PlanarWide
{
    Float8 sum[4] = {}, weight = {};
    __m256i low = {-1, -1, -1, -1}, high = {0, 0, 0, 0};
};

// The channel bytes of each pixel, a shuffle a channel.
WIDE_FN inline __m256i channelPick(int ch)
{
    const int b = int(0x80808000u) + ch;
    return _mm256_setr_epi32(b, b + 4, b + 8, b + 12, b, b + 4, b + 8, b + 12);
}

// `out`: the lanes that do not count.
template <bool Opaque>
WIDE_FN inline void accumulateWide(PlanarWide &s, __m256i px, Float8 wv, __m256i out)
{
    constexpr int kChannels = Opaque ? 3 : 4;
    s.weight += wv;
    s.low = _mm256_min_epu8(s.low, _mm256_or_si256(px, out));
    s.high = _mm256_max_epu8(s.high, _mm256_andnot_si256(out, px));
    for (int ch = 0; ch < kChannels; ++ch)
        s.sum[ch] = Float8(_mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(px, channelPick(ch))), __m256(wv),
                                           __m256(s.sum[ch])));
}

WIDE_FN inline __m256i load8(const QRgb *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

WIDE_FN inline Float4 fold(Float8 v)
{
    return Float4(_mm_add_ps(_mm256_castps256_ps128(__m256(v)), _mm256_extractf128_ps(__m256(v), 1)));
}

WIDE_FN inline Planar folded(const PlanarWide &w)
{
    return Planar{{fold(w.sum[0]), fold(w.sum[1]), fold(w.sum[2]), fold(w.sum[3])},
                  fold(w.weight),
                  Int4(_mm_min_epu8(_mm256_castsi256_si128(w.low), _mm256_extracti128_si256(w.low, 1))),
                  Int4(_mm_max_epu8(_mm256_castsi256_si128(w.high), _mm256_extracti128_si256(w.high, 1)))};
}

WIDE_FN inline __m256i load4x2(const QRgb *a, const QRgb *b)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)), 1);
}

// Four pixels of row `p` from column i, or those of them before `end`
// where four would read past the picture's row.
inline const QRgb *fourAt(const QRgb *p, int i, int end, qsizetype stride, QRgb *tail)
{
    if (i + 4 <= stride)
        return p + i;
    for (int q = 0; q < 4; ++q)
        tail[q] = i + q < end ? p[i + q] : 0u;
    return tail;
}

// span() for eight rows dy at once.
WIDE_FN inline void span8(float p, float q, float e, Float8 dy, Float8 *lo, Float8 *hi)
{
    if (std::abs(p) < 1e-6f) {
        const Float8 qdy = q * dy;
        *hi = (qdy < 0.0f ? -qdy : qdy) < e ? *hi : Float8{} - 1e30f;
        return;
    }
    const float inverse = 1.0f / p;
    const Float8 a = (-e - q * dy) * inverse, b = (e - q * dy) * inverse;
    const Float8 low = b < a ? b : a, high = a < b ? b : a;
    *lo = *lo < low ? low : *lo;
    *hi = high < *hi ? high : *hi;
}

// weightedRow() for rows j .. j + 7, a vector each of i0, i1, su, sv.
struct WeightedRows
{
    Int8 i0, i1;
    Float8 su, sv;
};

WIDE_FN inline WeightedRows weightedRows(const Weights &w, int j)
{
    const Float8 dy = (Float8{0, 1, 2, 3, 4, 5, 6, 7} + float(j)) - w.py;
    Float8 lo = Float8{} + (w.minX - w.px), hi = Float8{} + (w.maxX - w.px);
    span8(w.pu, w.qu, w.eu, dy, &lo, &hi);
    span8(w.pv, w.qv, w.ev, dy, &lo, &hi);
    const Float8 first = Float8(_mm256_ceil_ps(__m256(w.px + lo)));
    const Float8 x = first - w.px;
    return {__builtin_convertvector(first, Int8), __builtin_convertvector(Float8(_mm256_floor_ps(__m256(w.px + hi))), Int8),
            w.pu * x + w.qu * dy, w.pv * x + w.qv * dy};
}

// Lanes r of v in lanes 0 .. 3 and r + 1 in lanes 4 .. 7.
WIDE_FN inline Float8 pairOf(Float8 v, int r)
{
    return Float8(_mm256_permutevar8x32_ps(__m256(v), _mm256_setr_epi32(r, r, r, r, r + 1, r + 1, r + 1, r + 1)));
}

// Rows r and r + 1 of `rows` (pixels pa[i0a .. i1a] and pb[i0b .. i1b]),
// four pixels of each a step: rows are a few pixels long, and eight of one
// row a step would leave half the lanes idle. A row without pixels reads
// the other's, unweighted.
template <bool Opaque, bool Edge>
WIDE_FN inline void addRowPair(PlanarWide &s, const Texels &t, const Weights &w, const WeightedRows &rows, int r,
                               const QRgb *pa, const QRgb *pb, bool hasB)
{
    const Float8 lane = {0, 1, 2, 3, 0, 1, 2, 3};
    const Float8 su = pairOf(rows.su, r), sv = pairOf(rows.sv, r);
    int i0a = rows.i0[r], i1a = rows.i1[r], i0b = rows.i0[r + 1], i1b = hasB ? rows.i1[r + 1] : INT_MIN;
    if (i0a > i1a) {
        i0a = i0b;
        i1a = i0b - 1;
        pa = pb;
    }
    if (i0b > i1b) {
        i0b = i0a;
        i1b = i0a - 1;
        pb = pa;
    }
    const int na = i1a - i0a, nb = i1b - i0b; // the last pixel's offset
    if (na < 0 && nb < 0)
        return;
    const Int8 last = {na, na, na, na, nb, nb, nb, nb};
    const int steps = std::max(na, nb) / 4 + 1;
    _mm_prefetch(reinterpret_cast<const char *>(pa + i1a + kAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char *>(pb + i1b + kAhead), _MM_HINT_T0);
    for (int m = 0; m < steps; ++m) {
        const Float8 k = lane + float(4 * m);
        const Int8 in = Int8{0, 1, 2, 3, 0, 1, 2, 3} + 4 * m <= last;
        const Float8 g = share8(su + k * w.pu, w.hu) * share8(sv + k * w.pv, w.hv);
        const int ia = i0a + (4 * m <= na ? 4 * m : 0), ib = i0b + (4 * m <= nb ? 4 * m : 0);
        QRgb tailA[4], tailB[4];
        const __m256i px = Edge ? load4x2(fourAt(pa, ia, i1a + 1, t.stride, tailA), fourAt(pb, ib, i1b + 1, t.stride, tailB))
                                : load4x2(pa + ia, pb + ib);
        accumulateWide<Opaque>(s, px, in ? g : Float8{}, __m256i(~in));
    }
}

// addWeighted two rows a step, their columns worked out eight rows a step.
// Edge: by the picture's right edge, where four pixels may read past a row.
template <bool Opaque, bool Edge>
WIDE_FN bool addWeightedWide(Acc &acc, const Texels &t, const Weights &w)
{
    PlanarWide s;
    const int y0 = int(std::ceil(w.minY)), y1 = int(std::floor(w.maxY));
    for (int j = y0; j <= y1; j += 8) {
        const WeightedRows rows = weightedRows(w, j);
        const QRgb *p = t.bits + qsizetype(j) * t.stride;
        for (int r = 0; r < 8 && j + r <= y1; r += 2, p += 2 * t.stride) {
            const bool hasB = j + r < y1; // the row past the last may be past the picture
            addRowPair<Opaque, Edge>(s, t, w, rows, r, p, hasB ? p + t.stride : p, hasB);
        }
    }
    Float4 v;
    if (!colourOf<Opaque>(folded(s), &v))
        return false;
    add(acc, v);
    return true;
}

// A footprint's weighted pixels laid end to end, row after row, with where
// each lies along its axes: rows are a few pixels long, and eight lanes of
// one row or four of two would leave a third of them idle.
constexpr int kRunPixels = 256;

struct PixelRun
{
    alignas(32) QRgb px[kRunPixels + 8];
    alignas(32) float su[kRunPixels + 8], sv[kRunPixels + 8];
};

// Rows j .. j + 7 of `rows` (up to y1) appended to the run from its pixel
// n on, eight a store: their places along the axes, and the pixels too
// where asked. The next row's overwrite what one row's read past its end.
// Returns the run's new end.
template <bool Pixels>
WIDE_FN inline int appendRows(PixelRun &run, int n, const Texels &t, const Weights &w, const WeightedRows &rows, int j,
                              int y1)
{
    const Float8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int r = 0; r < 8 && j + r <= y1; ++r) {
        const int i0 = rows.i0[r], i1 = rows.i1[r];
        const int count = i1 >= i0 ? i1 - i0 + 1 : 0; // a row with none has i1 far below
        const QRgb *p = Pixels ? t.bits + qsizetype(j + r) * t.stride + i0 : nullptr;
        for (int c = 0; c < count; c += 8) {
            if (Pixels)
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(run.px + n + c), load8(p + c));
            const Float8 k = lane + float(c);
            _mm256_storeu_ps(run.su + n + c, __m256(rows.su[r] + k * w.pu));
            _mm256_storeu_ps(run.sv + n + c, __m256(rows.sv[r] + k * w.pv));
        }
        n += count;
    }
    return n;
}

// The footprint's run, its lanes past the end stored all the same.
template <bool Pixels>
WIDE_FN inline int fillRun(PixelRun &run, const Texels &t, const Weights &w)
{
    int n = 0;
    const int y0 = int(std::ceil(w.minY)), y1 = int(std::floor(w.maxY));
    for (int j = y0; j <= y1; j += 8)
        n = appendRows<Pixels>(run, n, t, w, weightedRows(w, j), j, y1);
    if (Pixels)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(run.px + n), _mm256_setzero_si256());
    _mm256_storeu_ps(run.su + n, _mm256_setzero_ps());
    _mm256_storeu_ps(run.sv + n, _mm256_setzero_ps());
    return n;
}

// The weights of the run's pixels m .. m + 7, none past its end.
WIDE_FN inline Float8 runWeights(const PixelRun &run, int m, int n, const Weights &w)
{
    const Int8 in = Int8{0, 1, 2, 3, 4, 5, 6, 7} + m < n;
    const Float8 su = Float8(_mm256_loadu_ps(run.su + m)), sv = Float8(_mm256_loadu_ps(run.sv + m));
    const Float8 g = share8(su, w.hu) * share8(sv, w.hv);
    return in ? g : Float8{};
}

WIDE_FN inline Float8 eightAt(const float *weights)
{
    return Float8(_mm256_loadu_ps(weights));
}

WIDE_FN inline Float8 eightAt(const qint8 *weights)
{
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights));
    return Float8(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(w)));
}

// The run's pixels weighed by `weights`, eight a step; those past its end
// may be another run's.
template <bool Opaque, typename Weight>
WIDE_FN bool addWeighedRun(Acc &acc, const PixelRun &run, int n, const Weight *weights)
{
    PlanarWide s;
    const Int8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int m = 0; m < n; m += 8) {
        const Int8 in = lane + m < n;
        accumulateWide<Opaque>(s, load8(run.px + m), in ? eightAt(weights + m) : Float8{}, __m256i(~in));
    }
    Float4 v;
    if (!colourOf<Opaque>(folded(s), &v))
        return false;
    add(acc, v);
    return true;
}

// A run's weights as whole steps of its largest's 1 / kWeightSteps, which
// a byte holds: a batch keeps them so (a frame reads them all, and waited
// on memory for them), and a fresh run weighs by the same to make the same
// map. The colour is over their sum. Coarser steps leave more of the box's
// corners weighing 0, which the run leaves out: 31 of them cost the 2048 x
// 1024 map 0.00003 of RMS against 127, for some 3 % of its time.
constexpr float kWeightSteps = 31.0f;

// The run's n weights (zeros after them up to eight) in whole steps.
WIDE_FN inline void inSteps(float *weights, int n)
{
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 largest = _mm256_setzero_ps();
    for (int m = 0; m < n; m += 8)
        largest = _mm256_max_ps(largest, _mm256_andnot_ps(sign, _mm256_load_ps(weights + m)));
    __m128 l = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
    l = _mm_max_ps(l, _mm_movehl_ps(l, l));
    l = _mm_max_ss(l, _mm_shuffle_ps(l, l, 1));
    const float top = _mm_cvtss_f32(l);
    const __m256 scale = _mm256_set1_ps(top > 0.0f ? kWeightSteps / top : 0.0f);
    for (int m = 0; m < n; m += 8)
        _mm256_store_ps(weights + m, _mm256_round_ps(_mm256_mul_ps(_mm256_load_ps(weights + m), scale),
                                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// The run's weights, eight at a time, in steps.
WIDE_FN inline void stepWeights(const PixelRun &run, int n, const Weights &w, float *weights)
{
    for (int m = 0; m < n; m += 8)
        _mm256_store_ps(weights + m, __m256(runWeights(run, m, n, w)));
    inSteps(weights, n);
}

// The run's weights (in steps) and its pixels where given, less those its
// rows' ends weigh 0, to `keptWeights` and `keptPx`: a byte's steps leave
// some tenth of a run's weights 0, most at the corners of its box, which a
// frame need not read. Calls row(first column, count) for each row;
// returns the kept run's end. Eight a step, stored past a row's end where
// the next row's overwrite them.
template <class Row>
WIDE_FN inline int trimRun(const Weights &w, const float *weights, const QRgb *px, float *keptWeights, QRgb *keptPx,
                           const Row &row)
{
    int from = 0, to = 0;
    const int y0 = int(std::ceil(w.minY)), y1 = int(std::floor(w.maxY));
    for (int j = y0; j <= y1; j += 8) {
        const WeightedRows rows = weightedRows(w, j);
        for (int r = 0; r < 8 && j + r <= y1; ++r) {
            const int count = rows.i1[r] >= rows.i0[r] ? rows.i1[r] - rows.i0[r] + 1 : 0;
            int a = 0, b = count;
            if (count <= 8) { // most: the row's weights in one load
                const unsigned some = unsigned(_mm256_movemask_ps(_mm256_cmp_ps(
                        _mm256_loadu_ps(weights + from), _mm256_setzero_ps(), _CMP_NEQ_UQ))) & ((1u << count) - 1u);
                a = some ? __builtin_ctz(some) : 0;
                b = some ? 32 - __builtin_clz(some) : 0;
            } else {
                while (a < b && weights[from + a] == 0.0f)
                    ++a;
                while (b > a && weights[from + b - 1] == 0.0f)
                    --b;
            }
            for (int c = a; c < b; c += 8) {
                _mm256_storeu_ps(keptWeights + to + c - a, _mm256_loadu_ps(weights + from + c));
                if (px)
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(keptPx + to + c - a), load8(px + from + c));
            }
            row(rows.i0[r] + a, b - a);
            from += count;
            to += b - a;
        }
    }
    return to;
}

// addWeightedWide over the run, eight pixels a step. Eight pixels from any
// column read stay on the row, and the run holds the footprint's box.
template <bool Opaque>
WIDE_FN OWN_COPIES bool addWeightedRun(Acc &acc, const Texels &t, const Weights &w)
{
    PixelRun run, kept;
    const int all = fillRun<true>(run, t, w);
    alignas(32) float weights[kRunPixels + 8], keptWeights[kRunPixels + 8];
    stepWeights(run, all, w, weights);
    const int n = trimRun(w, weights, run.px, keptWeights, kept.px, [](int, int) {});
    return addWeighedRun<Opaque>(acc, kept, n, keptWeights);
}

// Whether a footprint's weights fit the run.
inline bool runHolds(const Weights &w)
{
    return (w.maxY - w.minY + 1.0f) * (w.maxX - w.minX + 1.0f) <= float(kRunPixels);
}

// Where a kept run's rows' first columns are counted from: a kept run is
// under 255 pixels wide, so they fit a byte.
inline int spanBase(const Weights &w)
{
    return int(std::floor(w.minX));
}

// The run's weights appended to `weights`, and each row's first column and
// count to `spans`: they are the same for every frame of a geometry. Rows
// without a weight before the first with one and after the last are left
// out: returns the rows kept, and in *skipped those left out above them.
WIDE_FN int appendRun(const Weights &w, std::vector<qint8> *weights, std::vector<quint8> *spans, int *skipped)
{
    PixelRun run;
    alignas(32) float all[kRunPixels + 8], g[kRunPixels + 8];
    stepWeights(run, fillRun<false>(run, Texels{}, w), w, all);
    const size_t start = spans->size();
    int rows = 0, kept = 0;
    *skipped = 0;
    const int n = trimRun(w, all, nullptr, g, nullptr, [&](int i0, int count) {
        if (rows == 0 && count == 0) {
            ++*skipped;
            return;
        }
        spans->insert(spans->end(), {quint8(i0 - spanBase(w)), quint8(count)});
        ++rows;
        kept = count > 0 ? rows : kept;
    });
    spans->resize(start + 2 * size_t(kept));
    for (int m = 0; m < n; ++m)
        weights->push_back(qint8(g[m]));
    return kept;
}

// addWeightedRun with its weights and rows' spans kept: `rows` rows from
// `first` on, their spans counted from its column.
template <bool Opaque>
WIDE_FN OWN_COPIES bool addKeptRun(Acc &acc, const Texels &t, const QRgb *first, int rows, const qint8 *weights,
                                   const quint8 *spans)
{
    PixelRun run;
    int n = 0;
    const QRgb *p = first;
    for (int j = 0; j < rows; ++j, p += t.stride, spans += 2) {
        const int count = spans[1];
        for (int c = 0; c < count; c += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(run.px + n + c), load8(p + spans[0] + c));
        n += count;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(run.px + n), _mm256_setzero_si256());
    return addWeighedRun<Opaque>(acc, run, n, weights);
}

// Pixels from any column read stay on the row, or not; the run takes
// footprints whose box it holds.
template <bool Opaque>
WIDE_FN bool addWeightedWide(Acc &acc, const Texels &t, const Weights &w)
{
    const int right = int(std::floor(w.maxX));
    if (right + 8 <= t.stride && runHolds(w))
        return addWeightedRun<Opaque>(acc, t, w);
    return right + 4 <= t.stride ? addWeightedWide<Opaque, false>(acc, t, w) : addWeightedWide<Opaque, true>(acc, t, w);
}
#else
template <bool Opaque>
inline bool addWeightedWide(Acc &acc, const Texels &t, const Weights &w)
{
    return addWeighted<Opaque>(acc, t, w);
}
#endif

// ---- small footprints: nodes of the histopolated picture ----
//
// A footprint up to kNodeSide pixels a side is averaged exactly enough by
// Gauss-Legendre nodes over its quadrilateral, each reading the picture's
// point value under the histopolation above: the pixels along x weighted
// by h = H', and along y the same. The nodes' weights add up in a window
// of pixels, which is then summed once.

constexpr float kNodeSide = 3.0f;
// Nodes a side: one per kNodeSpacing pixels of it, at most kMaxNodes.
constexpr float kNodeSpacing = 0.6f;
constexpr int kMaxNodes = 4;
// h's taps: the pixel nearest the point and two each side.
constexpr int kTaps = 5;
// The window: a node's taps and the nodes' spread, at most 4.5 pixels.
constexpr int kWindow = 12;
// A window row: room for a node's taps moved along, up to eight lanes.
constexpr int kWindowRow = kWindow + 12; // 32-byte aligned rows
// h's sub-pixel phases, tabulated: 1/512 pixel at most off.
constexpr int kPhases = 256;

struct GaussNodes
{
    float at[kMaxNodes], weight[kMaxNodes]; // on [0, 1]
};

constexpr GaussNodes kGauss[kMaxNodes] = {
    {{0.5f}, {1.0f}},
    {{0.21132487f, 0.78867513f}, {0.5f, 0.5f}},
    {{0.11270167f, 0.5f, 0.88729833f}, {5.0f / 18, 8.0f / 18, 5.0f / 18}},
    {{0.06943184f, 0.33000948f, 0.66999052f, 0.93056816f}, {0.17392742f, 0.32607258f, 0.32607258f, 0.17392742f}},
};

inline int nodesFor(float side)
{
    return std::clamp(ceilOf(side * (1.0f / kNodeSpacing)), 1, kMaxNodes);
}

// h(a) = -A'(|a|): the derivative of the six-point Lagrange interpolant
// of the cumulative sums, A its half below the pixel.
constexpr double kSixPointStep[3][6] = {
    {0.5, -1.1114583333333334, 0.0, 0.4583333333333333, 0.0, -0.05},
    {0.3828125, -1.0645833333333334, 0.5208333333333334, 0.25, -0.20833333333333334, 0.03333333333333333},
    {0.24609375, -0.8796875, 0.9895833333333334, -0.4791666666666667, 0.10416666666666667, -0.008333333333333333},
};

inline float pointWeight(float x)
{
    const double a = std::abs(double(x));
    if (a >= 2.5)
        return 0.0f;
    const double *c = kSixPointStep[int(a + 0.5)];
    double v = 0.0;
    for (int k = 5; k >= 1; --k)
        v = v * a + k * c[k];
    return float(-v);
}

// Per phase r in [-0.5, 0.5) of a point from its nearest pixel, the weights
// of pixels -2 .. 2 from that one, with kLead zeros before and after them:
// a load kLead - m floats in gives them moved m lanes along.
constexpr int kLead = 3;

struct PointTable
{
    alignas(64) float w[kPhases][kTaps + 2 * kLead + 1];
    PointTable()
    {
        for (int k = 0; k < kPhases; ++k) {
            const float r = (float(k) + 0.5f) / float(kPhases) - 0.5f;
            for (int t = 0; t < kTaps + 2 * kLead + 1; ++t)
                w[k][t] = t >= kLead && t < kLead + kTaps ? pointWeight(r + 2.0f - float(t - kLead)) : 0.0f;
        }
    }
};

const PointTable kPointTable;

// A footprint's nodes, row by row (node a of row b at b nu + a): their
// first taps, their phases' rows in the table and their weights. Listed
// flat, so that eight lanes take eight nodes whatever their rows.
constexpr int kMostNodes = kMaxNodes * kMaxNodes;

struct Nodes
{
    int nu, nv, count;
    alignas(32) qint32 i0[kMostNodes], j0[kMostNodes], px[kMostNodes], py[kMostNodes];
    alignas(32) float weight[kMostNodes];
};

// Four points' first taps (the pixel nearest each, less 2) and their
// phases in the table; a floor by hand, std::floor being a call without
// SSE4.1.
inline void tapsOf(Float4 x, Int4 *first, Int4 *phase)
{
    const Float4 v = x + 0.5f;
    Int4 i = __builtin_convertvector(v, Int4);
    i += __builtin_convertvector(i, Float4) > v; // true is -1
    const Int4 k = __builtin_convertvector((v - __builtin_convertvector(i, Float4)) * float(kPhases), Int4);
    *first = i - 2;
    *phase = k < 0 ? 0 : (k > kPhases - 1 ? kPhases - 1 : k);
}

inline int least(Int4 v)
{
    return std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
}

inline int most(Int4 v)
{
    return std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
}

static_assert(kMaxNodes == 4, "a row of nodes is a vector");

// The nodes of footprint f, a row of them at a time; none when they spread
// wider than the window.
struct NodeBox
{
    float minX, minY, maxX, maxY;
};

inline bool nodesOf(const Footprint &f, Nodes *nodes, int *x0, int *y0, int *cols, int *rows, NodeBox *box)
{
    Float4 lowX = {1e30f, 1e30f, 1e30f, 1e30f}, lowY = lowX, highX = -lowX, highY = -lowX;
    const int nu = nodesFor(f.lu), nv = nodesFor(f.lv);
    nodes->nu = nu;
    nodes->nv = nv;
    nodes->count = nu * nv;
    const GaussNodes &gu = kGauss[nu - 1], &gv = kGauss[nv - 1];
    const Float4 s = load4(gu.at), ws = load4(gu.weight);
    const Int4 used = Int4{0, 1, 2, 3} < nu;
    Int4 minI = {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, minJ = minI;
    Int4 maxI = {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, maxJ = maxI;
    for (int b = 0; b < nv; ++b) {
        const float t = gv.at[b];
        const float dx = f.ux + t * f.wx, dy = f.uy + t * f.wy;
        const Float4 x = f.x00 + t * f.vx + s * dx, y = f.y00 + t * f.vy + s * dy;
        const Float4 jac = dx * (f.vy + s * f.wy) - dy * (f.vx + s * f.wx);
        Int4 i0, j0, px, py;
        tapsOf(x, &i0, &px);
        tapsOf(y, &j0, &py);
        // Lanes past the row's nodes are the next row's, stored over them.
        const int at = b * nu;
        store4(nodes->weight + at, ws * gv.weight[b] * (jac < 0.0f ? -jac : jac));
        std::memcpy(nodes->i0 + at, &i0, sizeof i0);
        std::memcpy(nodes->j0 + at, &j0, sizeof j0);
        std::memcpy(nodes->px + at, &px, sizeof px);
        std::memcpy(nodes->py + at, &py, sizeof py);
        lowX = used && x < lowX ? x : lowX;
        highX = used && x > highX ? x : highX;
        lowY = used && y < lowY ? y : lowY;
        highY = used && y > highY ? y : highY;
        minI = used && i0 < minI ? i0 : minI;
        maxI = used && i0 > maxI ? i0 : maxI;
        minJ = used && j0 < minJ ? j0 : minJ;
        maxJ = used && j0 > maxJ ? j0 : maxJ;
    }
    const auto low = [](Float4 v) { return std::min(std::min(v[0], v[1]), std::min(v[2], v[3])); };
    const auto high = [](Float4 v) { return std::max(std::max(v[0], v[1]), std::max(v[2], v[3])); };
    *box = {low(lowX), low(lowY), high(highX), high(highY)};
    *x0 = least(minI);
    *y0 = least(minJ);
    *cols = most(maxI) - *x0 + kTaps;
    *rows = most(maxJ) - *y0 + kTaps;
    return *cols <= kWindow && *rows <= kWindow;
}

// The window on the disk, summed four pixels a step; their range taken
// byte by byte.
template <bool Opaque>
inline bool sumWhole(const Texels &t, const float (*window)[kWindowRow], int x0, int y0, int cols, int rows,
                     Float4 *out)
{
#if defined(__SSE2__)
    constexpr int kChannels = Opaque ? 3 : 4;
    Float4 sum[4] = {}, weight = {0, 0, 0, 0};
    __m128i lo = _mm_set1_epi8(-1), hi = _mm_setzero_si128();
    const QRgb *p = t.bits + qsizetype(y0) * t.stride + x0;
    for (int r = 0; r < rows; ++r, p += t.stride) {
        for (int c = 0; c < cols; c += 4) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + c));
            lo = _mm_min_epu8(lo, px);
            hi = _mm_max_epu8(hi, px);
            const Float4 wv = load4(window[r] + c);
            weight += wv;
            const Int4 v = Int4(px);
            for (int ch = 0; ch < kChannels; ++ch)
                sum[ch] += __builtin_convertvector((v >> (8 * ch)) & 0xff, Float4) * wv;
        }
    }
    lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    const float w = lanes(weight);
    if (!(w > 0.0f))
        return false;
    const Float4 low = channels(QRgb(_mm_cvtsi128_si32(lo))), high = channels(QRgb(_mm_cvtsi128_si32(hi)));
    Float4 v;
    for (int ch = 0; ch < 4; ++ch)
        v[ch] = lanes(sum[ch]) / w;
    if (Opaque)
        v[3] = 255.0f;
    v = v < low ? low : v;
    *out = v > high ? high : v;
    return true;
#else
    Planar s;
    const QRgb *p = t.bits + qsizetype(y0) * t.stride + x0;
    for (int r = 0; r < rows; ++r, p += t.stride)
        sumRow<Opaque>(p, window[r], (cols + 3) & ~3, s);
    return colourOf<Opaque>(s, out);
#endif
}

#if defined(SFERALO_WIDE)
// sumWhole eight pixels a step; its last step four where the columns it
// reads end there, so that it reads no pixel sumWhole would not.
template <bool Opaque>
WIDE_FN bool sumWholeWide(const Texels &t, const float (*window)[kWindowRow], int x0, int y0, int cols, int rows,
                          Float4 *out)
{
    const int padded = (cols + 3) & ~3;
    const __m256i none = _mm256_setzero_si256(), past = __m256i(Int8{0, 1, 2, 3, 4, 5, 6, 7} >= 4);
    PlanarWide s;
    const QRgb *p = t.bits + qsizetype(y0) * t.stride + x0;
    for (int r = 0; r < rows; ++r, p += t.stride) {
        int c = 0;
        for (; c + 8 <= padded; c += 8)
            accumulateWide<Opaque>(s, load8(p + c), Float8(_mm256_load_ps(window[r] + c)), none);
        if (c < padded) {
            const __m256i px = _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + c)));
            accumulateWide<Opaque>(s, px, Float8(_mm256_load_ps(window[r] + c)), past); // 0 past the columns
        }
    }
    return colourOf<Opaque>(folded(s), out);
}
#else
template <bool Opaque>
inline bool sumWholeWide(const Texels &t, const float (*window)[kWindowRow], int x0, int y0, int cols, int rows,
                         Float4 *out)
{
    return sumWhole<Opaque>(t, window, x0, y0, cols, rows, out);
}
#endif

// A window reaching off the disk, the disk's nearest pixel along the row (or
// in the nearest row) standing in for those beyond its edge.
template <bool Opaque>
inline bool sumClipped(const Texels &t, const PictureDisk &d, const float (*window)[kWindowRow], int x0, int y0,
                       int cols, int rows, Float4 *out)
{
    Float4 sum4 = {0, 0, 0, 0}, lo4 = {255, 255, 255, 255}, hi4 = {0, 0, 0, 0};
    float sum = 0.0f;
    for (int r = 0; r < rows; ++r) {
        const int j = std::clamp(y0 + r, d.firstRow, d.lastRow);
        if (d.lo[size_t(j)] > d.hi[size_t(j)])
            continue;
        const QRgb *p = t.bits + qsizetype(j) * t.stride;
        for (int c = 0; c < cols; ++c) {
            const float w = window[r][c];
            const int i = x0 + c;
            const Float4 v = channels(p[std::clamp(i, d.lo[size_t(j)], d.hi[size_t(j)])]);
            if (j == y0 + r && i >= d.lo[size_t(j)] && i <= d.hi[size_t(j)]) {
                lo4 = v < lo4 ? v : lo4;
                hi4 = v > hi4 ? v : hi4;
            }
            sum4 += v * w;
            sum += w;
        }
    }
    if (!(sum > 0.0f) || lo4[0] > hi4[0]) // none on the disk
        return false;
    const Float4 v = sum4 * (1.0f / sum);
    *out = v < lo4 ? lo4 : (v > hi4 ? hi4 : v);
    return true;
}

static_assert(kTaps + 3 <= 8, "a node's taps moved along fit two vectors");

// A node's tap weights moved `lanes` (0..3) along, in two vectors.
inline void shifted(const float *w, int lanes, Float4 *out)
{
    out[0] = load4(w + kLead - lanes);
    out[1] = load4(w + kLead + 4 - lanes);
}

inline int floorOf(float v)
{
    const int i = int(v);
    return i - (float(i) > v);
}

// The pixels under the nodes, at least 2 x 2 of them: the nodes' taps
// reach two pixels further, but a footprint inside one patch of colour
// keeps it exactly.
struct InnerBox
{
    int i0, i1, j0, j1;
};

// The window's ends are the extreme nodes' taps: the pixels nearest those
// nodes are two in from them.
inline InnerBox innerBox(const NodeBox &box, int x0, int y0, int cols, int rows)
{
    InnerBox b{x0 + 2, x0 + cols - kTaps + 2, y0 + 2, y0 + rows - kTaps + 2};
    // At least the 2 x 2 about the nodes' middle.
    if (b.i0 == b.i1) {
        b.i0 = floorOf(0.5f * (box.minX + box.maxX));
        b.i1 = b.i0 + 1;
    }
    if (b.j0 == b.j1) {
        b.j0 = floorOf(0.5f * (box.minY + box.maxY));
        b.j1 = b.j0 + 1;
    }
    return b;
}

// Are those pixels, all on the disk, of one colour? Whole pixels compared,
// as the channels' range would.
inline bool oneColour(const Texels &t, const InnerBox &b, QRgb *colour)
{
    const QRgb *p = t.bits + qsizetype(b.j0) * t.stride;
    const QRgb first = p[b.i0];
    for (int j = b.j0; j <= b.j1; ++j, p += t.stride)
        for (int i = b.i0; i <= b.i1; ++i)
            if (p[i] != first)
                return false;
    *colour = first;
    return true;
}

#if defined(SFERALO_WIDE)
// Are the 2 x 2 pixels from p on one colour?
WIDE_FN inline bool oneColour2x2(const QRgb *p, qsizetype stride, QRgb *colour)
{
    const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + stride)));
    const __m128i first = _mm_shuffle_epi32(v, 0);
    *colour = QRgb(_mm_cvtsi128_si32(v));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(v, first)) == 0xffff;
}

// oneColour without a branch a pixel, for boxes up to 4 x 4: whether the
// colour changes is the picture's, which no predictor guesses.
WIDE_FN inline bool oneColourWide(const Texels &t, const InnerBox &b, QRgb *colour)
{
    const int cols = b.i1 - b.i0 + 1, rows = b.j1 - b.j0 + 1;
    if (cols > 4 || rows > 4)
        return oneColour(t, b, colour);
    const QRgb *p = t.bits + qsizetype(b.j0) * t.stride + b.i0;
    if (cols == 2 && rows == 2) // most small footprints: two loads, no masks
        return oneColour2x2(p, t.stride, colour);
    const __m128i first = _mm_set1_epi32(int(p[0])), lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i in = _mm_cmpgt_epi32(_mm_set1_epi32(cols), lanes);
    __m128i diff = _mm_setzero_si128();
    for (int j = 0; j < 4; ++j, p += t.stride) {
        const __m128i mask = j < rows ? in : _mm_setzero_si128();
        const __m128i v = _mm_maskload_epi32(reinterpret_cast<const int *>(p), mask);
        diff = _mm_or_si128(diff, _mm_and_si128(mask, _mm_xor_si128(v, first)));
    }
    *colour = QRgb(_mm_cvtsi128_si32(first));
    return _mm_testz_si128(diff, diff);
}
#else
inline bool oneColourWide(const Texels &t, const InnerBox &b, QRgb *colour)
{
    return oneColour(t, b, colour);
}
#endif

// The same where some may be off the disk: only those on it count.
inline bool oneColourOnDisk(const Texels &t, const InnerBox &b, const PictureDisk &disk, Float4 *colour)
{
    Float4 l = {255, 255, 255, 255}, h = {0, 0, 0, 0};
    bool any = false;
    for (int j = b.j0; j <= b.j1; ++j) {
        for (int i = b.i0; i <= b.i1; ++i) {
            if (!disk.inside(i, j))
                continue;
            const Float4 c = channels(t.bits[qsizetype(j) * t.stride + i]);
            l = c < l ? c : l;
            h = c > h ? c : h;
            any = true;
        }
    }
    *colour = l;
    return any && l[0] == h[0] && l[1] == h[1] && l[2] == h[2] && l[3] == h[3];
}

#if defined(SFERALO_WIDE)
WIDE_FN inline void tapsOf(Float8 x, Int8 *first, Int8 *phase)
{
    const Float8 v = x + 0.5f;
    Int8 i = __builtin_convertvector(v, Int8);
    i += __builtin_convertvector(i, Float8) > v; // true is -1
    const Int8 k = __builtin_convertvector((v - __builtin_convertvector(i, Float8)) * float(kPhases), Int8);
    *first = i - 2;
    *phase = k < 0 ? 0 : (k > kPhases - 1 ? kPhases - 1 : k);
}

WIDE_FN inline void store8(void *p, Int8 v)
{
    std::memcpy(p, &v, sizeof v);
}

// The least lane of each of a, b, c, d at once.
WIDE_FN inline Float4 lowest4(Float8 a, Float8 b, Float8 c, Float8 d)
{
    const __m256 ab = _mm256_min_ps(_mm256_unpacklo_ps(__m256(a), __m256(b)), _mm256_unpackhi_ps(__m256(a), __m256(b)));
    const __m256 cd = _mm256_min_ps(_mm256_unpacklo_ps(__m256(c), __m256(d)), _mm256_unpackhi_ps(__m256(c), __m256(d)));
    const __m256 abcd = _mm256_min_ps(_mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(1, 0, 1, 0)),
                                      _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 2, 3, 2)));
    return Float4(_mm_min_ps(_mm256_castps256_ps128(abcd), _mm256_extractf128_ps(abcd, 1)));
}

// Each node's place on [0, 1]^2 and its weights each way, listed as Nodes
// lists them, for each count of nodes each way: built once, not a footprint.
struct NodeLanes
{
    alignas(32) float s[kMostNodes], t[kMostNodes], ws[kMostNodes], wt[kMostNodes];
    alignas(32) qint32 used[kMostNodes];
};

struct NodeLaneTable
{
    NodeLanes lanes[kMaxNodes][kMaxNodes]; // by nu - 1, nv - 1
    NodeLaneTable()
    {
        for (int nu = 1; nu <= kMaxNodes; ++nu)
            for (int nv = 1; nv <= kMaxNodes; ++nv)
                for (int k = 0; k < kMostNodes; ++k) {
                    NodeLanes &l = lanes[nu - 1][nv - 1];
                    const int a = k % nu, b = std::min(k / nu, nv - 1);
                    const bool used = k < nu * nv;
                    l.s[k] = kGauss[nu - 1].at[a];
                    l.t[k] = kGauss[nv - 1].at[b];
                    l.ws[k] = used ? kGauss[nu - 1].weight[a] : 0.0f;
                    l.wt[k] = kGauss[nv - 1].weight[b];
                    l.used[k] = used ? -1 : 0;
                }
    }
};

const NodeLaneTable kNodeLanes;

WIDE_FN inline Float8 load8f(const float *p)
{
    return Float8(_mm256_load_ps(p));
}

// Nodes k .. k + 7 of footprint f: their places, weights, first taps and
// phases. One copy for the kept pixels and the fresh: inlined, the
// reassociated float sums may round apart.
struct NodeLanes8
{
    Float8 x, y, weight;
    Int8 i0, j0, px, py;
};

WIDE_FN __attribute__((noinline)) void placeLanes(const Footprint &f, const NodeLanes &l, int k, NodeLanes8 *out)
{
    const Float8 s = load8f(l.s + k), t = load8f(l.t + k), ws = load8f(l.ws + k), gw = load8f(l.wt + k);
    const Float8 dx = f.ux + t * f.wx, dy = f.uy + t * f.wy;
    out->x = f.x00 + t * f.vx + s * dx;
    out->y = f.y00 + t * f.vy + s * dy;
    const Float8 jac = dx * (f.vy + s * f.wy) - dy * (f.vx + s * f.wx);
    out->weight = ws * gw * (jac < 0.0f ? -jac : jac);
    tapsOf(out->x, &out->i0, &out->px);
    tapsOf(out->y, &out->j0, &out->py);
}

// The nodes of footprint f, nu by nv, eight a step whatever their rows;
// their box too where asked.
template <bool Box>
WIDE_FN inline void placeNodes(const Footprint &f, int nu, int nv, Nodes *nodes, NodeBox *box)
{
    Float8 lowX = Float8{} + 1e30f, lowY = lowX, highX = -lowX, highY = -lowX;
    nodes->nu = nu;
    nodes->nv = nv;
    nodes->count = nu * nv;
    const NodeLanes &l = kNodeLanes.lanes[nu - 1][nv - 1];
    for (int k = 0; k < nodes->count; k += 8) {
        const Int8 used = Int8(_mm256_load_si256(reinterpret_cast<const __m256i *>(l.used + k)));
        NodeLanes8 n;
        placeLanes(f, l, k, &n);
        store8(nodes->weight + k, Int8(n.weight));
        store8(nodes->i0 + k, n.i0);
        store8(nodes->j0 + k, n.j0);
        store8(nodes->px + k, n.px);
        store8(nodes->py + k, n.py);
        if (!Box)
            continue;
        const Float8 x = n.x, y = n.y;
        lowX = used && x < lowX ? x : lowX;
        highX = used && x > highX ? x : highX;
        lowY = used && y < lowY ? y : lowY;
        highY = used && y > highY ? y : highY;
    }
    if (!Box)
        return;
    const Float4 low = lowest4(lowX, lowY, -highX, -highY);
    *box = {low[0], low[1], -low[2], -low[3]};
}

// nodesOf eight nodes a step.
WIDE_FN bool nodesOfWide(const Footprint &f, Nodes *nodes, int *x0, int *y0, int *cols, int *rows, NodeBox *box)
{
    placeNodes<true>(f, nodesFor(f.lu), nodesFor(f.lv), nodes, box);
    // A node's first tap rises with its position: the window's ends are
    // the extreme nodes' taps.
    *x0 = floorOf(box->minX + 0.5f) - 2;
    *y0 = floorOf(box->minY + 0.5f) - 2;
    *cols = floorOf(box->maxX + 0.5f) - 2 - *x0 + kTaps;
    *rows = floorOf(box->maxY + 0.5f) - 2 - *y0 + kTaps;
    return *cols <= kWindow && *rows <= kWindow;
}
#else
inline bool nodesOfWide(const Footprint &f, Nodes *nodes, int *x0, int *y0, int *cols, int *rows, NodeBox *box)
{
    return nodesOf(f, nodes, x0, y0, cols, rows, box);
}
#endif

// The nodes' weights added up over the window's `rows` rows.
inline void nodeWeights(const Nodes &nodes, int x0, int y0, int rows, float (*window)[kWindowRow])
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kWindowRow; c += 4)
            store4(window[r] + c, Float4{0, 0, 0, 0});
    for (int k = 0; k < nodes.count; ++k) {
        const int dx = nodes.i0[k] - x0;
        const float *wys = kPointTable.w[nodes.py[k]] + kLead, weight = nodes.weight[k];
        Float4 wx[2];
        shifted(kPointTable.w[nodes.px[k]], dx & 3, wx);
        // Aligned as the window is: its loads then take what the stores left.
        float *row = window[nodes.j0[k] - y0] + (dx & ~3);
        for (int r = 0; r < kTaps; ++r, row += kWindowRow) {
            const float wy = weight * wys[r];
            store4(row, load4(row) + wx[0] * wy);
            store4(row + 4, load4(row + 4) + wx[1] * wy);
        }
    }
}

#if defined(SFERALO_WIDE)
// The same sums where the window is at most eight pixels wide: a node's
// taps then fit one vector at the row's start, which every node's loads and
// stores share, so that each load takes what the last store left.
WIDE_FN void nodeWeightsWide(const Nodes &nodes, int x0, int y0, int cols, int rows, float (*window)[kWindowRow])
{
    if (cols > 8)
        return nodeWeights(nodes, x0, y0, rows, window);
    for (int r = 0; r < rows; ++r)
        _mm256_store_ps(window[r], _mm256_setzero_ps());
    for (int k = 0; k < nodes.count; ++k) {
        const int dx = nodes.i0[k] - x0; // 0 .. 3
        const float *wys = kPointTable.w[nodes.py[k]] + kLead, weight = nodes.weight[k];
        const __m256 wx = _mm256_loadu_ps(kPointTable.w[nodes.px[k]] + kLead - dx);
        float *row = window[nodes.j0[k] - y0];
        for (int r = 0; r < kTaps; ++r, row += kWindowRow) {
            const __m256 wy = _mm256_set1_ps(weight * wys[r]);
            _mm256_store_ps(row, _mm256_fmadd_ps(wx, wy, _mm256_load_ps(row)));
        }
    }
}

// The nodes as a small window takes them: each node's taps in the point
// table, moved along by its place in the window (0 .. 3 each way), and its
// weight.
constexpr int kTableRow = kTaps + 2 * kLead + 1; // floats a table row

struct NodeTaps
{
    int count;
    alignas(32) qint32 atX[kMostNodes], atY[kMostNodes];
    alignas(32) float weight[kMostNodes];
};

// Eight nodes' taps from their first taps and phases.
WIDE_FN inline void storeTaps(NodeTaps *taps, int k, Int8 i0, Int8 px, Int8 j0, Int8 py, int x0, int y0)
{
    store8(taps->atX + k, px * kTableRow - (i0 - x0));
    store8(taps->atY + k, py * kTableRow - (j0 - y0));
}

WIDE_FN inline Int8 load8i(const qint32 *p)
{
    return Int8(_mm256_load_si256(reinterpret_cast<const __m256i *>(p)));
}

WIDE_FN inline void nodeTaps(const Nodes &nodes, int x0, int y0, NodeTaps *taps)
{
    taps->count = nodes.count;
    for (int k = 0; k < nodes.count; k += 8) {
        storeTaps(taps, k, load8i(nodes.i0 + k), load8i(nodes.px + k), load8i(nodes.j0 + k), load8i(nodes.py + k), x0, y0);
        _mm256_store_ps(taps->weight + k, _mm256_load_ps(nodes.weight + k));
    }
}

// A window of at most 8 x 8 pixels: its rows in registers.
constexpr int kSmallWindow = 8;
static_assert(kSmallWindow - kTaps <= kLead && kLead + kSmallWindow <= kTaps + 2 * kLead + 1,
              "a node's eight rows from its table row in one load");

template <bool Opaque>
WIDE_FN inline void addWindowRow(PlanarWide &s, const QRgb *p, __m256 w)
{
    accumulateWide<Opaque>(s, load8(p), Float8(w), _mm256_setzero_si256());
}

// colourOf(folded(s)) for an opaque picture's window, its three sums' and
// the weight's lanes added at once, in the pairs lanes() adds them, and the
// range's two ends made floats at once: the small windows' sums took as long
// as their nodes' weights.
WIDE_FN inline bool opaqueColour(const PlanarWide &s, Float4 *out)
{
    const __m128 b = __m128(fold(s.sum[0])), g = __m128(fold(s.sum[1])), r = __m128(fold(s.sum[2]));
    const __m128 w = __m128(fold(s.weight));
    const __m128 bg = _mm_add_ps(_mm_unpacklo_ps(b, g), _mm_unpackhi_ps(b, g));
    const __m128 rw = _mm_add_ps(_mm_unpacklo_ps(r, w), _mm_unpackhi_ps(r, w));
    const __m128 sums = _mm_add_ps(_mm_movelh_ps(bg, rw), _mm_movehl_ps(rw, bg));
    const __m128 weight = _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(3, 3, 3, 3));
    if (!(_mm_cvtss_f32(weight) > 0.0f))
        return false;
    __m128i l = _mm_min_epu8(_mm256_castsi256_si128(s.low), _mm256_extracti128_si256(s.low, 1));
    __m128i h = _mm_max_epu8(_mm256_castsi256_si128(s.high), _mm256_extracti128_si256(s.high, 1));
    l = _mm_min_epu8(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_max_epu8(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    l = _mm_min_epu8(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
    h = _mm_max_epu8(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m256 range = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpacklo_epi32(l, h)));
    const __m128 opaque = _mm_set_ps(255.0f, 0.0f, 0.0f, 0.0f);
    const __m128 lo = _mm_blend_ps(_mm256_castps256_ps128(range), opaque, 8);
    const __m128 hi = _mm_blend_ps(_mm256_extractf128_ps(range, 1), opaque, 8);
    const __m128 v = _mm_blend_ps(_mm_div_ps(sums, weight), opaque, 8);
    *out = Float4(_mm_min_ps(_mm_max_ps(v, lo), hi));
    return true;
}

// nodeWeightsWide then sumWholeWide where the window is small, the window's
// rows kept in registers: stored and loaded again node after node, each
// row's sum waited on its last store. Each node adds to all the window's
// rows, 0 (its table row's zeros) to those its taps miss: the same sums.
template <bool Opaque, int Rows>
WIDE_FN bool sumSmallWindow(const Texels &t, const NodeTaps &nodes, int x0, int y0, Float4 *out)
{
    static_assert(Rows >= kTaps && Rows <= kSmallWindow, "a node's taps and at most eight rows");
    // Named, not an array: the compiler kept an array's rows in memory too.
    __m256 w0 = _mm256_setzero_ps(), w1 = w0, w2 = w0, w3 = w0, w4 = w0, w5 = w0, w6 = w0, w7 = w0;
    const float *table = kPointTable.w[0] + kLead;
    const qint32 *atX = nodes.atX, *atY = nodes.atY;
    for (int k = 0; k < nodes.count; ++k) {
        // The weight on the columns' taps, so that the rows' are broadcast
        // straight from the table, with no vector stored to take them from.
        const __m256 wx = _mm256_mul_ps(_mm256_loadu_ps(table + atX[k]), _mm256_set1_ps(nodes.weight[k]));
        const float *wy = table + atY[k];
        w0 = _mm256_fmadd_ps(wx, _mm256_broadcast_ss(wy + 0), w0);
        w1 = _mm256_fmadd_ps(wx, _mm256_broadcast_ss(wy + 1), w1);
        w2 = _mm256_fmadd_ps(wx, _mm256_broadcast_ss(wy + 2), w2);
        w3 = _mm256_fmadd_ps(wx, _mm256_broadcast_ss(wy + 3), w3);
        w4 = _mm256_fmadd_ps(wx, _mm256_broadcast_ss(wy + 4), w4);
        if (Rows > 5)
            w5 = _mm256_fmadd_ps(wx, _mm256_broadcast_ss(wy + 5), w5);
        if (Rows > 6)
            w6 = _mm256_fmadd_ps(wx, _mm256_broadcast_ss(wy + 6), w6);
        if (Rows > 7)
            w7 = _mm256_fmadd_ps(wx, _mm256_broadcast_ss(wy + 7), w7);
    }
    // A window is kTaps pixels wide or more: eight pixels a row read, as
    // sumWholeWide reads them.
    PlanarWide s;
    const QRgb *p = t.bits + qsizetype(y0) * t.stride + x0;
    const qsizetype st = t.stride;
    addWindowRow<Opaque>(s, p, w0);
    addWindowRow<Opaque>(s, p + st, w1);
    addWindowRow<Opaque>(s, p + 2 * st, w2);
    addWindowRow<Opaque>(s, p + 3 * st, w3);
    addWindowRow<Opaque>(s, p + 4 * st, w4);
    if (Rows > 5)
        addWindowRow<Opaque>(s, p + 5 * st, w5);
    if (Rows > 6)
        addWindowRow<Opaque>(s, p + 6 * st, w6);
    if (Rows > 7)
        addWindowRow<Opaque>(s, p + 7 * st, w7);
    if constexpr (Opaque)
        return opaqueColour(s, out);
    else
        return colourOf<Opaque>(folded(s), out);
}

template <bool Opaque>
WIDE_FN bool sumSmallWindow(const Texels &t, const NodeTaps &nodes, int x0, int y0, int rows, Float4 *out)
{
    switch (rows) {
    case 5:
        return sumSmallWindow<Opaque, 5>(t, nodes, x0, y0, out);
    case 6:
        return sumSmallWindow<Opaque, 6>(t, nodes, x0, y0, out);
    case 7:
        return sumSmallWindow<Opaque, 7>(t, nodes, x0, y0, out);
    default:
        return sumSmallWindow<Opaque, 8>(t, nodes, x0, y0, out);
    }
}
#else
inline void nodeWeightsWide(const Nodes &nodes, int x0, int y0, int, int rows, float (*window)[kWindowRow])
{
    nodeWeights(nodes, x0, y0, rows, window);
}
#endif

// Do the nodes weigh anything? Their weights are areas, none below 0; a
// window with none fails its sum.
template <class N>
inline bool weighs(const N &nodes)
{
    float sum = 0.0f;
    for (int k = 0; k < nodes.count; ++k)
        sum += nodes.weight[k];
    return sum > 1e-30f;
}

// The nodes' weights over the window's pixels, then the pixels summed with
// them, on the disk's pixels only, held within the range of those read.
// The window on the disk holds the pixels under its nodes: where they are
// of one colour, that is the sum, found before it.
template <bool Opaque, bool Wide>
inline bool addNodes(Acc &acc, const Texels &t, const Footprint &f, const PictureDisk *disk)
{
    Nodes nodes;
    int x0 = 0, y0 = 0, cols = 0, rows = 0;
    NodeBox box;
    if (!(Wide ? nodesOfWide(f, &nodes, &x0, &y0, &cols, &rows, &box) : nodesOf(f, &nodes, &x0, &y0, &cols, &rows, &box)))
        return false;
    // Four pixels a step read up to three past the window: they too must be
    // on the disk, and count for its range.
    const int padded = (cols + 3) & ~3;
    const bool whole = !disk || pixelsOnDisk(*disk, x0, y0, x0 + padded - 1, y0 + rows - 1);
    const bool inPicture = x0 + padded <= t.stride;
    const InnerBox inner = innerBox(box, x0, y0, cols, rows);
    QRgb c;
    const bool uniform = whole && inPicture && (Wide ? oneColourWide(t, inner, &c) : oneColour(t, inner, &c));
    if (uniform && weighs(nodes)) {
        add(acc, channels(c));
        return true;
    }
#if defined(SFERALO_WIDE)
    if (Wide && whole && inPicture && cols <= kSmallWindow && rows <= kSmallWindow) {
        Float4 v;
        NodeTaps taps;
        nodeTaps(nodes, x0, y0, &taps);
        if (!sumSmallWindow<Opaque>(t, taps, x0, y0, rows, &v))
            return false;
        add(acc, uniform ? channels(c) : v);
        return true;
    }
#endif
    alignas(32) float window[kWindow][kWindowRow];
    if (Wide)
        nodeWeightsWide(nodes, x0, y0, cols, rows, window);
    else
        nodeWeights(nodes, x0, y0, rows, window);
    Float4 v;
    const bool done = whole && inPicture
            ? (Wide ? sumWholeWide<Opaque>(t, window, x0, y0, cols, rows, &v)
                    : sumWhole<Opaque>(t, window, x0, y0, cols, rows, &v))
            : disk && sumClipped<Opaque>(t, *disk, window, x0, y0, cols, rows, &v);
    if (!done)
        return false;
    Float4 flat;
    if (uniform || (whole && !inPicture && oneColour(t, inner, &c)))
        v = channels(c);
    else if (!whole && oneColourOnDisk(t, inner, *disk, &flat))
        v = flat;
    add(acc, v);
    return true;
}

// How footprint f (corners c00 .. c11 on level `shift`) is summed where all
// it reads is on the disk: its texels weighted, or its samples; neither
// where it reaches off the disk.
enum class Path { Nodes, Weighted, Samples, OffDisk };

inline Path pathOf(const Footprints &fp, int shift, const Footprint &f, const float *c00, const float *c10,
                   const float *c01, const float *c11, Weights *w)
{
    // On a level even the few footprints under kNodeSide texels a side are
    // weighted: their weights are kept for a batch's frames, nodes not.
    if (shift == 0 && f.lu <= kNodeSide && f.lv <= kNodeSide) // most, with no box to find
        return Path::Nodes;
    const float minX = std::min({c00[0], c10[0], c01[0], c11[0]}), maxX = std::max({c00[0], c10[0], c01[0], c11[0]});
    const float minY = std::min({c00[1], c10[1], c01[1], c11[1]}), maxY = std::max({c00[1], c10[1], c01[1], c11[1]});
    if (weightsOf(c00, c10, c01, c11, w) && boxOnDisk(fp.disk, shift, w->minX, w->minY, w->maxX, w->maxY))
        return Path::Weighted;
    const float reach = samplesFor(f.lu) * samplesFor(f.lv) <= kCubicSamples ? 1.0f : 0.0f;
    return boxOnDisk(fp.disk, shift, minX - reach, minY - reach, maxX + reach, maxY + reach) ? Path::Samples
                                                                                          : Path::OffDisk;
}

template <bool Opaque, bool Wide>
bool onDiskPixel(const Footprints &fp, const Texels &t, int shift, const Footprint &f, const float *c00,
                 const float *c10, const float *c01, const float *c11, Acc *acc)
{
    Weights w;
    switch (pathOf(fp, shift, f, c00, c10, c01, c11, &w)) {
    case Path::Nodes:
        if (addNodes<Opaque, Wide>(*acc, t, f, shift == 0 ? &fp.disk : nullptr))
            return true;
        break;
    case Path::Weighted:
        if (Wide ? addWeightedWide<Opaque>(*acc, t, w) : addWeighted<Opaque>(*acc, t, w))
            return true;
        break;
    case Path::Samples: {
        const Footprint g = sampled(f);
        if (g.cubic)
            forSamples(g, [&](float x, float y, float w) { addBicubic<Opaque>(*acc, t, x, y, w); });
        else
            forSamples(g, [&](float x, float y, float w) { addBilinear<Opaque>(*acc, t, x, y, w); });
        return true;
    }
    case Path::OffDisk:
        break;
    }
    return false;
}

// The footprint on level k: its texel i is centred on picture position
// 2^k (i + 0.5) - 0.5.
struct LevelCorners
{
    float q[4][2];
    Footprint f;
};

inline LevelCorners onLevel(int k, const float *c00, const float *c10, const float *c01, const float *c11)
{
    LevelCorners l;
    const float scale = 1.0f / float(1 << k), offset = 0.5f * scale - 0.5f;
    const float *c[4] = {c00, c10, c01, c11};
    for (int n = 0; n < 4; ++n) {
        l.q[n][0] = c[n][0] * scale + offset;
        l.q[n][1] = c[n][1] * scale + offset;
    }
    l.f = footprint(l.q[0], l.q[1], l.q[2], l.q[3]);
    return l;
}

// Does the footprint reach off the disk on the level it reads and on the
// picture itself, with levels up to `top`?
bool reachesOffDisk(const Footprints &fp, int top, const float *c00, const float *c10, const float *c01,
                    const float *c11)
{
    const Footprint f = footprint(c00, c10, c01, c11);
    Weights w;
    const int k = std::min(footprintLevel(f.lu, f.lv), top);
    if (k > 0) {
        const LevelCorners l = onLevel(k, c00, c10, c01, c11);
        if (pathOf(fp, k, l.f, l.q[0], l.q[1], l.q[2], l.q[3], &w) != Path::OffDisk)
            return false;
    }
    return pathOf(fp, 0, f, c00, c10, c01, c11, &w) == Path::OffDisk;
}

// The taps of a footprint reaching off the disk, as checkedFootprint sums
// them, merged by pixel; returns its coverage.
float offDiskTaps(const Footprints &fp, const Footprint &f, std::vector<Tap> *scratch, std::vector<Tap> *taps)
{
    scratch->clear();
    int covered = 0;
    forSamples(f, [&](float x, float y, float) {
        if (!onPicture(fp.disk, x, y))
            return;
        Tap found[4];
        const int n = diskBilinearTaps(fp.disk, fp.stride, x, y, found);
        covered += n > 0;
        scratch->insert(scratch->end(), found, found + n);
    });
    std::sort(scratch->begin(), scratch->end(), [](const Tap &a, const Tap &b) { return a.index < b.index; });
    const float norm = 1.0f / float(std::max(1, covered));
    for (size_t k = 0; k < scratch->size(); ++k) {
        if (k > 0 && (*scratch)[k].index == (*scratch)[k - 1].index)
            taps->back().weight += (*scratch)[k].weight * norm;
        else
            taps->push_back({(*scratch)[k].index, (*scratch)[k].weight * norm});
    }
    return float(covered) / float(f.nu * f.nv);
}

// Footprints beside the limb that reach off the disk take the limb pixels'
// way: their taps are worked out once, with the limb's, so that a frame
// sums them as it sums the limb's.
void keepOffDiskPixels(Footprints *fp, int top)
{
    forRowBlocks(fp->h, 8, true, engineThreads(), [&](qint64 first, qint64 last, int) {
        std::vector<Tap> scratch;
        for (qint64 y = first; y < last; ++y) {
            LimbRow &row = fp->limb[size_t(y)];
            std::vector<LimbPixel> pixels;
            const float *top0 = fp->gridRow(int(y)), *bottom = fp->gridRow(int(y) + 1);
            size_t next = 0;
            for (int x = 0; x < fp->w; ++x) {
                if (next < row.pixels.size() && row.pixels[next].x == x) {
                    pixels.push_back(row.pixels[next++]);
                    continue;
                }
                const float *c00 = top0 + 2 * x, *c10 = c00 + 2, *c01 = bottom + 2 * x, *c11 = c01 + 2;
                if (std::isnan(c00[0]) || std::isnan(c10[0]) || std::isnan(c01[0]) || std::isnan(c11[0])
                    || !reachesOffDisk(*fp, top, c00, c10, c01, c11))
                    continue;
                const int start = int(row.taps.size());
                const float coverage = offDiskTaps(*fp, sampled(footprint(c00, c10, c01, c11)), &scratch, &row.taps);
                pixels.push_back({x, coverage, start, int(row.taps.size()) - start});
            }
            row.pixels.swap(pixels);
        }
    });
}

// The picture and its box levels as the adaptive kernel reads them.
struct Levels
{
    Texels texels[kMaxLevel + 1];
    int top = 0;
};

// A map pixel whose footprint is weighted texel by texel on one level:
// worked out once for a batch's frames, where the path and the weights
// took a sixth of a frame. Every frame reads all of it, so a run keeps only
// where its rows lie on the level; other footprints keep their Weights in
// the row's `loose`.
struct KeptWeighted
{
    qint32 x;
    qint32 weights = -1; // where the run's weights start in the row's; -1: not a run
    qint32 spans = 0;    // where its spans start, or its place in `loose`
    qint32 top = 0, left = 0; // the run's first row and the column its spans count from
    qint16 rows = 0;
    quint8 width = 0; // the run's last column, from `left`
    quint8 level = 0;
};

// The run's weights too, on the eight lanes: they took half the weighted
// footprints' time.
struct KeptWeightedRow
{
    std::vector<KeptWeighted> pixels;
    std::vector<Weights> loose;
#if defined(SFERALO_WIDE)
    std::vector<qint8> weights; // eight past the last run's end, read with it
    std::vector<quint8> spans; // each run row's first column from `left`, and its count
#endif
};

bool wideLanes();

void keepRunWeights(const Weights &w, KeptWeighted *kept, KeptWeightedRow *row)
{
#if defined(SFERALO_WIDE)
    const int left = spanBase(w), right = int(std::floor(w.maxX));
    if (wideLanes() && runHolds(w) && right - left < 255) { // spans in a byte
        kept->weights = qint32(row->weights.size());
        kept->spans = qint32(row->spans.size());
        int skipped = 0;
        kept->rows = qint16(appendRun(w, &row->weights, &row->spans, &skipped));
        kept->top = int(std::ceil(w.minY)) + skipped;
        kept->left = left;
        kept->width = quint8(right - left);
        return;
    }
#endif
    kept->spans = qint32(row->loose.size());
    row->loose.push_back(w);
}

// The level and weights adaptivePixel would try first, if they are weighted.
bool keptWeighted(const Footprints &fp, int top, const float *c00, const float *c10, const float *c01,
                  const float *c11, KeptWeighted *kept, Weights *w)
{
    const Footprint f = footprint(c00, c10, c01, c11);
    const int k = std::min(footprintLevel(f.lu, f.lv), top);
    if (k > 0) {
        const LevelCorners l = onLevel(k, c00, c10, c01, c11);
        const Path path = pathOf(fp, k, l.f, l.q[0], l.q[1], l.q[2], l.q[3], w);
        kept->level = quint8(k);
        if (path != Path::OffDisk)
            return path == Path::Weighted;
    }
    kept->level = 0;
    return pathOf(fp, 0, f, c00, c10, c01, c11, w) == Path::Weighted;
}

// The weighted pixels of every map row but the limb's, by x.
std::vector<KeptWeightedRow> keepWeighted(const Footprints &fp, int top)
{
    std::vector<KeptWeightedRow> rows(size_t(fp.h));
    forRowBlocks(fp.h, 8, true, engineThreads(), [&](qint64 first, qint64 last, int) {
        for (qint64 y = first; y < last; ++y) {
            const LimbRow &limb = fp.limb[size_t(y)];
            const float *top0 = fp.gridRow(int(y)), *bottom = fp.gridRow(int(y) + 1);
            size_t next = 0;
            KeptWeightedRow row;
            for (int x = 0; x < fp.w; ++x) {
                if (next < limb.pixels.size() && limb.pixels[next].x == x) {
                    ++next;
                    continue;
                }
                const float *c00 = top0 + 2 * x, *c10 = c00 + 2, *c01 = bottom + 2 * x, *c11 = c01 + 2;
                KeptWeighted kept;
                Weights w;
                if (std::isnan(c00[0]) || std::isnan(c10[0]) || std::isnan(c01[0]) || std::isnan(c11[0])
                    || !keptWeighted(fp, top, c00, c10, c01, c11, &kept, &w))
                    continue;
                kept.x = x;
                keepRunWeights(w, &kept, &row);
                row.pixels.push_back(kept);
            }
            row.pixels.shrink_to_fit();
            row.loose.shrink_to_fit();
#if defined(SFERALO_WIDE)
            row.weights.resize(row.weights.size() + 8);
            row.weights.shrink_to_fit();
            row.spans.shrink_to_fit();
#endif
            rows[size_t(y)] = std::move(row);
        }
    });
    return rows;
}

// A footprint many pixels wide reads a level where it is a few texels wide,
// weighted as on the picture: a level's texel is its pixels' box, as a
// pixel is the scene's, so the same spreads hold in the level's units.
// Where that level's texels reach off the disk, the picture's own pixels.
template <bool Opaque, bool Straight, bool Wide>
QRgb adaptivePixel(const Footprints &fp, const Levels &levels, const float *c00, const float *c10, const float *c01,
                   const float *c11)
{
    const Footprint f = footprint(c00, c10, c01, c11);
    Acc acc;
    const int k = std::min(footprintLevel(f.lu, f.lv), levels.top);
    if (k > 0) {
        const LevelCorners l = onLevel(k, c00, c10, c01, c11);
        if (onDiskPixel<Opaque, Wide>(fp, levels.texels[k], k, l.f, l.q[0], l.q[1], l.q[2], l.q[3], &acc))
            return pixel<Opaque, Straight>(acc, 1.0f);
        acc = Acc();
    }
    if (onDiskPixel<Opaque, Wide>(fp, levels.texels[0], 0, f, c00, c10, c01, c11, &acc))
        return pixel<Opaque, Straight>(acc, 1.0f);
    // Footprints found off the disk when the footprints were made are kept
    // with the limb's; this serves any other.
    const float coverage = checkedFootprint<Opaque>(fp, levels.texels[0], sampled(f), &acc);
    return pixel<Opaque, Straight>(acc, coverage);
}

template <bool Opaque, bool Straight>
QRgb limbPixel(const LimbRow &row, const LimbPixel &p, const Texels &t)
{
    Acc acc;
    addTaps<Opaque>(acc, t.bits, row.taps.data() + p.first, p.count, 1.0f);
    return pixel<Opaque, Straight>(acc, p.alpha);
}

// A kept weighted pixel on the eight lanes, with its run's weights if kept.
template <bool Opaque>
inline bool addKeptWide(Acc &acc, const Texels &t, const KeptWeightedRow &row, const KeptWeighted &k)
{
#if defined(SFERALO_WIDE)
    if (k.weights >= 0) {
        if (k.left + k.width + 8 <= t.stride)
            return addKeptRun<Opaque>(acc, t, t.bits + qsizetype(k.top) * t.stride + k.left, k.rows,
                                      row.weights.data() + k.weights, row.spans.data() + k.spans);
        return false; // the whole kernel serves the picture's right edge
    }
#endif
    return addWeightedWide<Opaque>(acc, t, row.loose[size_t(k.spans)]);
}

// A kept weighted pixel; false where its weights weigh nothing, which the
// whole kernel then serves as ever.
template <bool Opaque, bool Straight, bool Wide>
inline bool keptWeightedPixel(const Levels &levels, const KeptWeightedRow &row, const KeptWeighted &k, QRgb *out)
{
    Acc acc;
    const Texels &t = levels.texels[k.level];
    if (!(Wide ? addKeptWide<Opaque>(acc, t, row, k) : addWeighted<Opaque>(acc, t, row.loose[size_t(k.spans)])))
        return false;
    *out = pixel<Opaque, Straight>(acc, 1.0f);
    return true;
}

// A frame's runs read most of the picture from memory, a line or two of
// each of their rows new, which the processor's own prefetch does not
// foresee: a run's rows are asked for this many kept pixels ahead (the
// runs had waited for them some 40 % of a frame).
constexpr int kRunsAhead = 4;

// Asks for the line at p. The compiler drops a loop of prefetch builtins
// here, as if it did nothing.
inline void prefetchLine(const QRgb *p)
{
#if defined(SFERALO_WIDE)
    asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char *>(p)));
#else
    Q_UNUSED(p);
#endif
}

// The lines at both ends of each of the run's rows: it is at most ten or
// so pixels wide.
inline void prefetchRun(const Levels &levels, const KeptWeighted &k)
{
    if (k.weights < 0)
        return;
    const Texels &t = levels.texels[k.level];
    const QRgb *p = t.bits + qsizetype(k.top) * t.stride + k.left;
    for (int j = 0; j < k.rows; ++j, p += t.stride) {
        prefetchLine(p);
        prefetchLine(p + k.width);
    }
}

// A map pixel summed by its nodes on the picture itself, in a window wholly
// on the disk: its nodes' counts, its window and the pixels under its
// nodes are the geometry's, kept for a batch's frames, where finding them
// took a fifth of the pixel's time. Eight bytes a pixel.
struct KeptNode
{
    qint32 x0 = 0;
    quint16 y0 = 0;
    // nu - 1, nv - 1, rows - 5, cols - 5; innerX, innerY: the inner box's
    // first column and row less x0 + 1, y0 + 1 where it is made 2 wide.
    quint16 kept : 1, nu : 2, nv : 2, rows : 3, cols : 3, innerX : 1, innerY : 1;
};

static_assert(sizeof(KeptNode) == 8, "eight bytes a map pixel");

// Row y's kept node pixels, map columns first .. first + size - 1 round the
// row: where the globe's visible side spans longitude 180, its longitudes
// wrap past the map's edge, and a row's span from its first kept pixel to
// its last would be the whole row.
struct KeptNodeRow
{
    int first = 0, width = 0;
    std::vector<KeptNode> pixels;

    const KeptNode *at(int x) const
    {
        const int i = x - first + (x < first ? width : 0);
        return size_t(i) < pixels.size() && pixels[size_t(i)].kept ? &pixels[size_t(i)] : nullptr;
    }
};

// The shortest span round the row holding its kept pixels.
void keepSpan(const std::vector<KeptNode> &all, KeptNodeRow *row)
{
    const int w = int(all.size());
    int firstKept = -1, prev = -1, gap = -1, start = 0;
    for (int x = 0; x < w; ++x) {
        if (!all[size_t(x)].kept)
            continue;
        if (prev >= 0 && x - prev - 1 > gap) {
            gap = x - prev - 1;
            start = x;
        }
        if (firstKept < 0)
            firstKept = x;
        prev = x;
    }
    if (firstKept < 0)
        return;
    if (firstKept + w - prev - 1 >= gap) {
        gap = firstKept + w - prev - 1;
        start = firstKept;
    }
    row->first = start;
    row->width = w;
    row->pixels.resize(size_t(w - gap));
    for (int i = 0; i < w - gap; ++i)
        row->pixels[size_t(i)] = all[size_t((start + i) % w)];
}

// innerBox for a kept node pixel: 2 wide about the nodes' middle where the
// window is a node's taps wide, else two in from its ends.
inline InnerBox keptInner(const KeptNode &k)
{
    const int x0 = k.x0, y0 = k.y0;
    const int i0 = k.cols == 0 ? x0 + 1 + k.innerX : x0 + 2, j0 = k.rows == 0 ? y0 + 1 + k.innerY : y0 + 2;
    return {i0, k.cols == 0 ? i0 + 1 : x0 + k.cols + 2, j0, k.rows == 0 ? j0 + 1 : y0 + k.rows + 2};
}

#if defined(SFERALO_WIDE)
// Footprint c00 .. c11 as a kept node pixel, if it is one: addNodes' window
// on the disk, which the picture's own pixels serve.
bool keptNode(const Footprints &fp, const float *c00, const float *c10, const float *c01, const float *c11,
              KeptNode *kept)
{
    const Footprint f = footprint(c00, c10, c01, c11);
    if (!(f.lu <= kNodeSide && f.lv <= kNodeSide)) // none of them reads a level
        return false;
    Nodes nodes;
    int x0 = 0, y0 = 0, cols = 0, rows = 0;
    NodeBox box;
    if (!nodesOfWide(f, &nodes, &x0, &y0, &cols, &rows, &box))
        return false;
    const int padded = (cols + 3) & ~3;
    if (!pixelsOnDisk(fp.disk, x0, y0, x0 + padded - 1, y0 + rows - 1) || x0 + padded > fp.stride || y0 > 0xffff)
        return false;
    const InnerBox b = innerBox(box, x0, y0, cols, rows);
    *kept = {x0, quint16(y0), 1, quint16(nodes.nu - 1), quint16(nodes.nv - 1), quint16(rows - kTaps),
             quint16(cols - kTaps), quint16((b.i0 - x0 - 1) & 1), quint16((b.j0 - y0 - 1) & 1)};
    const InnerBox k = keptInner(*kept);
    if (k.i0 == b.i0 && k.i1 == b.i1 && k.j0 == b.j0 && k.j1 == b.j1)
        return true;
    *kept = KeptNode();
    return false;
}

// The kept node pixels of every map row but the limb's.
std::vector<KeptNodeRow> keepNodes(const Footprints &fp)
{
    std::vector<KeptNodeRow> rows(size_t(fp.h));
    forRowBlocks(fp.h, 8, true, engineThreads(), [&](qint64 first, qint64 last, int) {
        std::vector<KeptNode> all(size_t(fp.w));
        for (qint64 y = first; y < last; ++y) {
            const LimbRow &limb = fp.limb[size_t(y)];
            const float *top = fp.gridRow(int(y)), *bottom = fp.gridRow(int(y) + 1);
            size_t next = 0;
            for (int x = 0; x < fp.w; ++x) {
                all[size_t(x)] = KeptNode();
                if (next < limb.pixels.size() && limb.pixels[next].x == x) {
                    ++next;
                    continue;
                }
                const float *c00 = top + 2 * x, *c10 = c00 + 2, *c01 = bottom + 2 * x, *c11 = c01 + 2;
                if (!std::isnan(c00[0]) && !std::isnan(c10[0]) && !std::isnan(c01[0]) && !std::isnan(c11[0]))
                    keptNode(fp, c00, c10, c01, c11, &all[size_t(x)]);
            }
            keepSpan(all, &rows[size_t(y)]);
        }
    });
    return rows;
}

// A kept node pixel's nodes, straight as its window takes them.
WIDE_FN inline void placeNodeTaps(const Footprint &f, const KeptNode &kept, NodeTaps *taps)
{
    const NodeLanes &l = kNodeLanes.lanes[kept.nu][kept.nv];
    taps->count = (kept.nu + 1) * (kept.nv + 1);
    for (int k = 0; k < taps->count; k += 8) {
        NodeLanes8 n;
        placeLanes(f, l, k, &n);
        storeTaps(taps, k, n.i0, n.px, n.j0, n.py, kept.x0, kept.y0);
        _mm256_store_ps(taps->weight + k, __m256(n.weight));
    }
}

// addNodes for a kept node pixel in a window wider or taller than eight.
template <bool Opaque>
WIDE_FN bool addKeptWideNodes(Acc &acc, const Texels &t, const KeptNode &k, const Footprint &f)
{
    Nodes nodes;
    placeNodes<false>(f, k.nu + 1, k.nv + 1, &nodes, nullptr);
    const int x0 = k.x0, y0 = k.y0, cols = k.cols + kTaps, rows = k.rows + kTaps;
    QRgb c;
    const bool uniform = oneColourWide(t, keptInner(k), &c);
    if (uniform && weighs(nodes)) {
        add(acc, channels(c));
        return true;
    }
    alignas(32) float window[kWindow][kWindowRow];
    nodeWeightsWide(nodes, x0, y0, cols, rows, window);
    Float4 v;
    if (!sumWholeWide<Opaque>(t, window, x0, y0, cols, rows, &v))
        return false;
    add(acc, uniform ? channels(c) : v);
    return true;
}

// oneColourWide for a kept node pixel's small window, whose inner box is 2
// to 4 each way: four pixels a row read, as the window's padded row holds
// them, the columns past the box masked.
WIDE_FN inline bool oneColourKept(const Texels &t, const KeptNode &k, QRgb *colour)
{
    const InnerBox b = keptInner(k);
    const int rows = b.j1 - b.j0 + 1;
    const QRgb *p = t.bits + qsizetype(b.j0) * t.stride + b.i0;
    const __m128i in = _mm_cmpgt_epi32(_mm_set1_epi32(b.i1 - b.i0 + 1), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i first = _mm_set1_epi32(int(p[0]));
    const auto row = [&](int j) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j * t.stride)), first);
    };
    __m128i diff = _mm_or_si128(row(0), row(1));
    if (rows > 2)
        diff = _mm_or_si128(diff, row(2));
    if (rows > 3)
        diff = _mm_or_si128(diff, row(3));
    *colour = QRgb(_mm_cvtsi128_si32(first));
    return _mm_testz_si128(diff, in);
}

// addNodes for a kept node pixel: its nodes placed, no more found.
template <bool Opaque>
WIDE_FN inline bool addKeptNodes(Acc &acc, const Texels &t, const KeptNode &k, const float *c00, const float *c10,
                                 const float *c01, const float *c11)
{
    const Footprint f = footprintMap(c00, c10, c01, c11);
    constexpr int kSmall = kSmallWindow - kTaps;
    if (k.cols > kSmall || k.rows > kSmall)
        return addKeptWideNodes<Opaque>(acc, t, k, f);
    NodeTaps nodes;
    placeNodeTaps(f, k, &nodes);
    QRgb c;
    const bool uniform = oneColourKept(t, k, &c);
    if (uniform && weighs(nodes)) {
        add(acc, channels(c));
        return true;
    }
    Float4 v;
    if (!sumSmallWindow<Opaque>(t, nodes, k.x0, k.y0, k.rows + kTaps, &v))
        return false;
    add(acc, uniform ? channels(c) : v);
    return true;
}
#else
std::vector<KeptNodeRow> keepNodes(const Footprints &)
{
    return {};
}
#endif

// The window of the kept node pixel this far along the row asked for, as
// the processor's own prefetch falls behind on the picture's rows.
constexpr int kWindowAhead = 12;

inline void prefetchWindow(const Texels &t, const KeptNode *k)
{
    if (!k)
        return;
    const QRgb *p = t.bits + qsizetype(k->y0) * t.stride + k->x0;
    for (int r = 0; r < k->rows + kTaps; ++r, p += t.stride)
        prefetchLine(p);
}

// A kept node pixel; false where its nodes weigh nothing, which the whole
// kernel then serves as ever.
template <bool Opaque, bool Straight, bool Wide>
inline bool keptNodePixel(const Texels &t, const KeptNode &k, const float *c00, const float *c10, const float *c01,
                          const float *c11, QRgb *out)
{
#if defined(SFERALO_WIDE)
    Acc acc;
    if (!Wide || !addKeptNodes<Opaque>(acc, t, k, c00, c10, c01, c11))
        return false;
    *out = pixel<Opaque, Straight>(acc, 1.0f);
    return true;
#else
    Q_UNUSED(t);
    Q_UNUSED(k);
    Q_UNUSED(c00);
    Q_UNUSED(c10);
    Q_UNUSED(c01);
    Q_UNUSED(c11);
    Q_UNUSED(out);
    return false;
#endif
}

template <bool Opaque, bool Straight, bool Wide>
void adaptiveRow(const Footprints &fp, const Levels &levels, const KeptWeightedRow *weighted, const KeptNodeRow *nodes,
                 int y, int from, int to, QRgb *line)
{
    const float *top = fp.gridRow(y), *bottom = fp.gridRow(y + 1);
    const LimbRow &limb = fp.limb[size_t(y)];
    const LimbPixel *end = limb.pixels.data() + limb.pixels.size();
    const LimbPixel *next = std::lower_bound(limb.pixels.data(), end, from,
                                             [](const LimbPixel &p, int x) { return p.x < x; });
    const KeptWeighted *keptEnd = weighted ? weighted->pixels.data() + weighted->pixels.size() : nullptr;
    const KeptWeighted *kept = weighted ? std::lower_bound(weighted->pixels.data(), keptEnd, from,
                                                           [](const KeptWeighted &k, int x) { return k.x < x; })
                                        : nullptr;
    for (int x = from; x < to; ++x) {
        if (next != end && next->x == x) {
            line[x] = limbPixel<Opaque, Straight>(limb, *next++, levels.texels[0]);
            continue;
        }
        if (kept != keptEnd && kept->x == x) {
            if (keptEnd - kept > kRunsAhead)
                prefetchRun(levels, kept[kRunsAhead]);
            if (keptWeightedPixel<Opaque, Straight, Wide>(levels, *weighted, *kept++, line + x))
                continue;
        }
        const float *c00 = top + 2 * x, *c10 = c00 + 2, *c01 = bottom + 2 * x, *c11 = c01 + 2;
        const KeptNode *node = nodes ? nodes->at(x) : nullptr;
        if (node) {
            prefetchWindow(levels.texels[0], nodes->at(x + kWindowAhead));
            if (keptNodePixel<Opaque, Straight, Wide>(levels.texels[0], *node, c00, c10, c01, c11, line + x))
                continue;
        }
        const bool seen = !std::isnan(c00[0]) && !std::isnan(c10[0]) && !std::isnan(c01[0]) && !std::isnan(c11[0]);
        line[x] = seen ? adaptivePixel<Opaque, Straight, Wide>(fp, levels, c00, c10, c01, c11) : 0u;
    }
}

// ---- the point kernels ----

// The point kernels' sums, a variable a channel, summed as they always have
// been: their maps stay the same to the bit.
struct PointAcc
{
    float a = 0, r = 0, g = 0, b = 0;
};

template <bool Opaque>
inline void add(PointAcc &acc, QRgb c, float w)
{
    if (!Opaque)
        acc.a += w * float(qAlpha(c));
    acc.r += w * float(qRed(c));
    acc.g += w * float(qGreen(c));
    acc.b += w * float(qBlue(c));
}

inline Acc accOf(const PointAcc &p)
{
    Acc acc;
    acc.v = Float4{p.b, p.g, p.r, p.a};
    return acc;
}

// The bilinear kernel's sample, whose four pixels are known to be on the
// disk, summed channel by channel as ever.
template <bool Opaque>
inline void addPointBilinear(PointAcc &acc, const Texels &t, float x, float y, float w)
{
    const int ix = int(x), iy = int(y); // x, y >= 0 on the disk
    const float ax = x - float(ix), ay = y - float(iy);
    const QRgb *p = t.bits + qsizetype(iy) * t.stride + ix;
    add<Opaque>(acc, p[0], (1 - ax) * (1 - ay) * w);
    add<Opaque>(acc, p[1], ax * (1 - ay) * w);
    add<Opaque>(acc, p[t.stride], (1 - ax) * ay * w);
    add<Opaque>(acc, p[t.stride + 1], ax * ay * w);
}

// The bicubic kernel's sample, summed as ever.
template <bool Opaque>
PointAcc pointBicubic(const Texels &t, float x, float y)
{
    const int ix = int(x), iy = int(y);
    float wx[4], wy[4];
    cubicWeights(x - float(ix), wx);
    cubicWeights(y - float(iy), wy);
    PointAcc acc;
    const QRgb *p = t.bits + qsizetype(iy - 1) * t.stride + (ix - 1);
    for (int j = 0; j < 4; ++j, p += t.stride)
        for (int i = 0; i < 4; ++i)
            add<Opaque>(acc, p[i], wx[i] * wy[j]);
    const QRgb *q = t.bits + qsizetype(iy) * t.stride + ix;
    const QRgb inner[4] = {q[0], q[1], q[t.stride], q[t.stride + 1]};
    const auto hold = [&](float v, int shift) {
        int lo = 255, hi = 0;
        for (QRgb c : inner) {
            const int ch = Opaque && shift == 24 ? 255 : int((c >> shift) & 0xff);
            lo = std::min(lo, ch);
            hi = std::max(hi, ch);
        }
        return std::clamp(v, float(lo), float(hi));
    };
    acc.a = hold(acc.a, 24);
    acc.r = hold(acc.r, 16);
    acc.g = hold(acc.g, 8);
    acc.b = hold(acc.b, 0);
    return acc;
}

template <bool Opaque, bool Straight>
QRgb pointPixel(const Footprints &fp, const Texels &t, float x, float y)
{
    if (!onPicture(fp.disk, x, y)) // NaN too
        return 0u;
    PointAcc acc;
    const bool cubic = fp.kernel == Resampling::Bicubic;
    const float reach = cubic ? 1.0f : 0.0f;
    if (boxOnDisk(fp.disk, x - reach, y - reach, x + reach, y + reach)) {
        if (cubic)
            acc = pointBicubic<Opaque>(t, x, y);
        else
            addPointBilinear<Opaque>(acc, t, x, y, 1.0f);
        return pixel<Opaque, Straight>(accOf(acc), 1.0f);
    }
    // Near the limb the kernel shrinks to the disk's pixels among the
    // bilinear four.
    Tap taps[4];
    const int n = diskBilinearTaps(fp.disk, t.stride, x, y, taps);
    addTaps<Opaque>(acc, t.bits, taps, n, 1.0f);
    return n > 0 ? pixel<Opaque, Straight>(accOf(acc), 1.0f) : 0u;
}

template <bool Opaque, bool Straight>
void pointRow(const Footprints &fp, const Levels &levels, const KeptWeightedRow *, const KeptNodeRow *, int y, int from,
              int to, QRgb *line)
{
    const Texels &t = levels.texels[0];
    const float *g = fp.gridRow(y);
    for (int x = from; x < to; ++x)
        line[x] = pointPixel<Opaque, Straight>(fp, t, g[2 * x], g[2 * x + 1]);
}

// ---- maps ----

struct Picture
{
    QImage image; // RGB32 or ARGB32_Premultiplied
    Texels texels;
    bool opaque = true;
};

Picture pictureOf(const QImage &picture)
{
    Picture p;
    const QImage::Format f = picture.format();
    if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied)
        p.image = picture;
    else
        p.image = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                    : QImage::Format_RGB32);
    p.opaque = p.image.format() == QImage::Format_RGB32;
    p.texels.bits = reinterpret_cast<const QRgb *>(p.image.constBits());
    p.texels.stride = p.image.bytesPerLine() / 4;
    return p;
}

// Map pixels [from, to) of row y; `weighted` and `nodes`, the row's kept
// weighted and node pixels or null.
using RowFn = void (*)(const Footprints &, const Levels &, const KeptWeightedRow *weighted, const KeptNodeRow *nodes,
                       int, int, int, QRgb *);

// Read once: SFERALO_NO_AVX2 set keeps the four-lane code on any processor.
bool wideLanes()
{
#if defined(SFERALO_WIDE)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
            && qEnvironmentVariableIsEmpty("SFERALO_NO_AVX2");
    return wide;
#else
    return false;
#endif
}

template <bool Opaque, bool Straight>
RowFn rowFnOf(Resampling kernel)
{
    if (kernel != Resampling::Adaptive)
        return &pointRow<Opaque, Straight>;
    return wideLanes() ? &adaptiveRow<Opaque, Straight, true> : &adaptiveRow<Opaque, Straight, false>;
}

RowFn rowFn(Resampling kernel, bool opaque, bool straight)
{
    if (opaque)
        return straight ? rowFnOf<true, true>(kernel) : rowFnOf<true, false>(kernel);
    return straight ? rowFnOf<false, true>(kernel) : rowFnOf<false, false>(kernel);
}

// Everything the footprints depend on.
// The geometry's key and the kernel: footprints differ between kernels.
struct Key
{
    ModelKey geometry;
    Resampling kernel = Resampling::Adaptive;

    bool operator==(const Key &o) const { return geometry == o.geometry && kernel == o.kernel; }
};

Key keyOf(const Picture &p, const ModelSettings &s)
{
    return Key{modelKey(p.image.width(), p.image.height(), p.texels.stride, s), s.resample};
}

struct KeptFootprints
{
    Key key;
    Footprints footprints;
    std::vector<KeptWeightedRow> weighted; // adaptive only, one per map row
    int weightedTop = -1;                  // the pyramid's top they were worked out for
    std::vector<KeptNodeRow> nodes;        // adaptive on eight lanes only, one per map row

    // Row y's weighted pixels, if they are for a pyramid up to `top`.
    const KeptWeightedRow *weightedRow(int y, int top) const
    {
        return top == weightedTop && !weighted.empty() ? &weighted[size_t(y)] : nullptr;
    }

    const KeptNodeRow *nodeRow(int y) const { return nodes.empty() ? nullptr : &nodes[size_t(y)]; }
};

using FootprintCache = KeptLookup<KeptFootprints, Key>;

FootprintCache &footprintCache()
{
    static FootprintCache cache;
    return cache;
}

// The frame's picture and the levels its footprints read.
struct Frame
{
    Picture picture;
    std::shared_ptr<PicturePyramid> pyramid;
    Levels levels;
};

bool frameOf(const Footprints &fp, const Picture &p, Frame *frame)
{
    frame->picture = p;
    frame->pyramid = std::make_shared<PicturePyramid>();
    const int top = fp.kernel == Resampling::Adaptive ? fp.top : 0;
    if (!frame->pyramid->build(p.texels.bits, p.texels.stride, p.image.width(), p.image.height(), top, &fp.spans))
        return false;
    frame->levels.top = frame->pyramid->top();
    for (int k = 0; k <= frame->levels.top; ++k)
        frame->levels.texels[k] = {frame->pyramid->level(k).bits, frame->pyramid->level(k).stride};
    return true;
}

// Blocks of map rows and columns: a footprint's picture pixels are read
// again by the rows below it, while they are still in the core's cache.
constexpr int kBlockRows = 8;
constexpr int kBlockColumns = 512;

void render(const KeptFootprints &kept, const Frame &frame, bool straight, QImage &map)
{
    const Footprints &fp = kept.footprints;
    const RowFn fn = rowFn(fp.kernel, frame.picture.opaque, straight);
    const int tiles = (fp.w + kBlockColumns - 1) / kBlockColumns;
    const qint64 bands = (fp.h + kBlockRows - 1) / kBlockRows;
    forRowBlocks(bands * tiles, 1, true, engineThreads(), [&](qint64 first, qint64 last, int) {
        for (qint64 b = first; b < last; ++b) {
            const int y0 = int(b / tiles) * kBlockRows, x0 = int(b % tiles) * kBlockColumns;
            for (int y = y0; y < std::min(fp.h, y0 + kBlockRows); ++y)
                fn(fp, frame.levels, kept.weightedRow(y, frame.levels.top), kept.nodeRow(y), y, x0,
                   std::min(fp.w, x0 + kBlockColumns),
                   reinterpret_cast<QRgb *>(map.bits() + qsizetype(y) * map.bytesPerLine()));
        }
    });
}

} // namespace

QImage resampledMap(const QImage &picture, const ModelSettings &s, const ModelLookup &lookup, bool straight)
{
    const Picture p = pictureOf(picture);
    QImage map(s.outputSizeX, s.outputSizeY, straight ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied);
    if (p.image.isNull() || map.isNull())
        return QImage();
    preferHugePages(map.bits(), map.sizeInBytes());
    const Key key = keyOf(p, s);
    bool keep = false;
    std::shared_ptr<const KeptFootprints> kept = footprintCache().find(key, &keep);
    if (!kept) {
        auto fresh = std::make_shared<KeptFootprints>();
        fresh->key = key;
        Footprints &fp = fresh->footprints;
        if (!makeFootprints(lookup, s.resample, p.image.width(), p.image.height(), p.texels.stride, &fp))
            return QImage();
        const int top = PicturePyramid::topFor(p.image.width(), p.image.height(), fp.top);
        if (fp.kernel == Resampling::Adaptive)
            keepOffDiskPixels(&fp, top);
        // Only frames to come repay the weights' geometry kept.
        if (keep && fp.kernel == Resampling::Adaptive) {
            fresh->weighted = keepWeighted(fp, top);
            fresh->weightedTop = top;
            if (wideLanes())
                fresh->nodes = keepNodes(fp);
        }
        if (keep)
            footprintCache().store(fresh);
        kept = fresh;
    }
    Frame frame;
    if (!frameOf(kept->footprints, p, &frame))
        return QImage();
    render(*kept, frame, straight, map);
    return map;
}

MapRows keptResampledRows(const QImage &picture, const ModelSettings &s)
{
    const Picture p = pictureOf(picture);
    if (p.image.isNull())
        return MapRows();
    const std::shared_ptr<const KeptFootprints> kept = footprintCache().peek(keyOf(p, s));
    auto frame = std::make_shared<Frame>();
    if (!kept || !frameOf(kept->footprints, p, frame.get()))
        return MapRows();
    return [kept, frame](int first, int count, uchar *rgb) {
        const Footprints &fp = kept->footprints;
        const RowFn fn = rowFn(fp.kernel, frame->picture.opaque, false);
        std::vector<QRgb> line(size_t(fp.w));
        for (int i = 0; i < count; ++i) {
            fn(fp, frame->levels, kept->weightedRow(first + i, frame->levels.top), kept->nodeRow(first + i), first + i, 0,
               fp.w, line.data());
            uchar *out = rgb + qsizetype(i) * fp.w * 3;
            for (int x = 0; x < fp.w; ++x, out += 3) {
                out[0] = uchar(qRed(line[size_t(x)]));
                out[1] = uchar(qGreen(line[size_t(x)]));
                out[2] = uchar(qBlue(line[size_t(x)]));
            }
        }
    };
}

void dropResampledMaps()
{
    footprintCache().drop();
}
