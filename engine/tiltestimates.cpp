// The tilt's fast estimates, built for speed: this file is compiled to run
// several pixels at a time (see CMakeLists.txt). Nothing here decides a
// sample on its own; enginegeometry.cpp checks every estimate against the
// margins and falls back to the exact arithmetic.
#include "enginegeometry.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Everything below is inlined into each of the two versions of the loops.
#if defined(__GNUC__)
#define ESTIMATE_INLINE inline __attribute__((always_inline))
#else
#define ESTIMATE_INLINE inline
#endif

const double kHalfPi = 1.5707963267948966;
const double kTan15 = 0.26794919243112270;
const double kInvSqrt3 = 0.57735026918962573;
// atan of the rounded constant itself, so that the reduction below holds
// exactly whatever the constant's rounding.
const double kAtanInvSqrt3 = std::atan(kInvSqrt3);

// atan(u) for |u| <= tan(15 degrees) (and a rounding more): the series up to
// u^21; the first term left out, u^23 / 23, is below 4e-15. Evaluated in
// Estrin's order, whose short chains keep the pipelines full.
ESTIMATE_INLINE double atanSeries(double u)
{
    const double z = u * u;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double p03 = (1.0 / 3 - z * (1.0 / 5)) + z2 * (1.0 / 7 - z * (1.0 / 9));
    const double p47 = (1.0 / 11 - z * (1.0 / 13)) + z2 * (1.0 / 15 - z * (1.0 / 17));
    const double p89 = 1.0 / 19 - z * (1.0 / 21);
    const double p = p03 + z4 * (p47 + z4 * p89);
    return u - u * z * p;
}

// atan(n / d) for d >= 0, without branches, within 1e-14; NaN when both are
// 0. The smaller over the larger, x, is brought within tan(15 degrees) by
// atan(x) = atan(c) + atan((x - c) / (1 + x c)) with c = 1/sqrt(3), taken
// straight from the two magnitudes so that one division does.
ESTIMATE_INLINE double atanQuotient(double n, double d)
{
    const double a = std::fabs(n);
    const bool swap = a > d;
    const double lo = swap ? d : a;
    const double hi = swap ? a : d;
    const bool defined = hi > 0.0;
    const bool far = lo > kTan15 * hi;
    const double num = far ? lo - kInvSqrt3 * hi : lo;
    const double den = far ? hi + kInvSqrt3 * lo : (defined ? hi : 1.0);
    const double r = (far ? kAtanInvSqrt3 : 0.0) + atanSeries(num / den);
    const double angle = std::copysign(swap ? kHalfPi - r : r, n);
    return defined ? angle : std::numeric_limits<double>::quiet_NaN();
}

// The tilt's constants by value, so that the compiler keeps them in registers.
ESTIMATE_INLINE Tilt withoutColumns(const Tilt &t)
{
    Tilt c;
    c.w = t.w;
    c.h = t.h;
    c.sinBeta = t.sinBeta;
    c.cosBeta = t.cosBeta;
    c.columnsPerDegree = t.columnsPerDegree;
    c.rowsPerDegree = t.rowsPerDegree;
    c.marginX = t.marginX;
    c.marginY = t.marginY;
    return c;
}

// The truncation of an estimate when no error within the margin can change
// it, else INT_MIN.
ESTIMATE_INLINE int sureTruncation(double v, double margin)
{
    const bool bounded = v - margin > -1e9 && v + margin < 1e9; // false for NaN
    const double b = bounded ? v : 0.0;
    const int low = static_cast<int>(b - margin);
    return bounded && low == static_cast<int>(b + margin) ? low : INT_MIN;
}

constexpr double kDegreesPerRadian = 1.0 / kToRad;

// The sure samples of a run of columns: loops without branches that the
// compiler can run several pixels at a time. NaN (and so INT_MIN) where the
// estimate cannot decide: no longitude, or the longitude too near 0 or 360.
ESTIMATE_INLINE void estimates(const Tilt &t, const TiltRow &r, int n, int *__restrict sx, int *__restrict sy)
{
    const double *__restrict cosL = t.cosL.data();
    const double *__restrict sinL = t.sinL.data();
    const Tilt tilt = withoutColumns(t);
    const TiltRow tr = r;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int x = 0; x < n; ++x) {
        const Turned q = turnedPoint(tilt, tr, cosL[x] * tr.cosPhi, sinL[x] * tr.cosPhi);
        const double rho = std::sqrt(q.y * q.y + q.x * q.x);
        const double row = (atanQuotient(q.z, rho) * kDegreesPerRadian + 90.0) * tilt.rowsPerDegree;
        double lon = atanQuotient(q.y, std::fabs(q.x)) * kDegreesPerRadian;
        lon = std::copysign(1.0, q.x) * lon;
        lon = q.x < 0 ? lon + 180.0 : lon;
        bool unsure = !(std::fabs(lon) > kTiltDegreeMargin);
        lon = lon < 0 ? lon + 360.0 : lon;
        unsure = unsure | !(std::fabs(lon - 360.0) > kTiltDegreeMargin);
        sy[x] = sureTruncation(row, tilt.marginY);
        sx[x] = sureTruncation(unsure ? nan : lon * tilt.columnsPerDegree, tilt.marginX);
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Four pixels at a time where the processor has AVX2. No fused multiply-adds
// (the file is compiled without contraction): the turned point must be the
// exact arithmetic's to the bit, since near the poles it comes out of a cancellation
// that any other rounding would change beyond all margins.
__attribute__((target("avx2"))) void estimatesAvx2(const Tilt &t, const TiltRow &r, int n, int *sx, int *sy)
{
    estimates(t, r, n, sx, sy);
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

void tiltEstimates(const Tilt &t, const TiltRow &r, int n, int *sx, int *sy)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (haveAvx2()) {
        estimatesAvx2(t, r, n, sx, sy);
        return;
    }
#endif
    estimates(t, r, n, sx, sy);
}

double atanApprox(double t)
{
    return std::isinf(t) ? std::copysign(kHalfPi, t) : atanQuotient(t, 1.0);
}
