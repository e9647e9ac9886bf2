/*
 * Converts between globe points and a scanning imager's picture by way of two scan angles. Setup
 * has to succeed first, as it fills the frame, sweep and scale the conversions read. Forward, a
 * view vector becomes angles, then pixels; the inverse turns pixels into angles, then a ray for
 * surfacePoint. The row version runs the forward path inline across a map row.
 */
#include "geostationarymodel.h"

#include <cmath>
#include <limits>

QString setUpGeostationary(const ModelSettings &s, GeostationaryCamera *camera)
{
    const QString problem = modelSettingsProblem(s);
    if (!problem.isEmpty())
        return problem;
    camera->frame = cameraFrame(s);
    camera->sweep = s.sweep;
    camera->scale = s.radius / camera->frame.limbAngle;
    return QString();
}

namespace {

// Seen points lie within D + 1 of the camera: no overflow to guard against.
template <SweepAxis Sweep>
inline void scan(const ViewVector &v, double *ax, double *ay)
{
    // With right, up and forward all 1, sweep y gives ax 45 and ay about 35.3 degrees; sweep x
    // gives the two swapped.
    if (Sweep == SweepAxis::Y) {
        *ax = std::atan(v.right / v.forward);
        *ay = std::atan(v.up / std::sqrt(v.right * v.right + v.forward * v.forward));
    } else {
        *ax = std::atan(v.right / std::sqrt(v.up * v.up + v.forward * v.forward));
        *ay = std::atan(v.up / v.forward);
    }
}

} // namespace

void scanAngles(SweepAxis sweep, const ViewVector &v, double *ax, double *ay)
{
    if (sweep == SweepAxis::Y)
        scan<SweepAxis::Y>(v, ax, ay);
    else
        scan<SweepAxis::X>(v, ax, ay);
}

bool geostationaryForward(const GeostationaryCamera &c, double latDeg, double lonDeg, double *x, double *y)
{
    constexpr double degree = 3.14159265358979323846 / 180.0;
    ViewVector v;
    if (!viewVector(c.frame, latDeg * degree, lonDeg * degree, &v))
        return false;
    geostationaryPicture(c, v, x, y);
    return true;
}

bool geostationaryInverse(const GeostationaryCamera &c, double x, double y, double *latDeg, double *lonDeg)
{
    constexpr double quarter = 3.14159265358979323846 / 2.0;
    double ax = 0, ay = 0;
    fromPicture(c.frame, c.scale, x, y, &ax, &ay);
    // Past a quarter turn tan wraps round and would yield a ray on the opposite side; the negated
    // test refuses NaN angles too.
    if (!(std::abs(ax) < quarter && std::abs(ay) < quarter))
        return false;
    // The ray with forward 1 that has these scan angles.
    const double r = c.sweep == SweepAxis::Y ? std::tan(ax) : std::tan(ax) / std::cos(ay);
    // For sweep y, hypot(r, 1) is 1 / cos(ax), so tan(ay) times that gives up.
    const double u = c.sweep == SweepAxis::Y ? std::tan(ay) / std::cos(ax) : std::tan(ay);
    return surfacePoint(c.frame, r, u, latDeg, lonDeg);
}

namespace {

template <SweepAxis Sweep>
void scanRow(const GeostationaryCamera &c, const MapColumns &cols, const MapRow &row, int n, double *xs, double *ys)
{
    // Locals, since the stores to xs and ys might otherwise alias them.
    const CameraFrame &f = c.frame;
    const double a = row.a, da = f.distance * row.a;
    const double seen = row.seen, forward = row.forward, up = row.up;
    const double cx = f.centerX, cy = f.centerY;
    const double kc = c.scale * f.cosAz, ks = c.scale * f.sinAz;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double *fwdC = cols.fwdC.data();
    const double *sinDl = cols.sinDl.data();
    const double *upC = cols.upC.data();
    for (int x = 0; x < n; ++x) {
        // Hidden pixels leave before any arctangent is taken, and a NaN in the sum counts as
        // hidden.
        if (!(da * fwdC[x] + seen > 1.0)) {
            xs[x] = nan;
            ys[x] = nan;
            continue;
        }
        const ViewVector v{a * sinDl[x], up + a * upC[x], forward - a * fwdC[x]};
        double ax = 0, ay = 0;
        scan<Sweep>(v, &ax, &ay);
        // Without azimuth this is cx + scale * ax and cy - scale * ay: picture y grows downwards.
        xs[x] = cx + (ax * kc - ay * ks);
        ys[x] = cy - (ax * ks + ay * kc);
    }
}

} // namespace

void geostationaryRow(const GeostationaryCamera &c, const MapColumns &cols, const MapRow &row, int n, double *xs,
                      double *ys)
{
    // Choosing the sweep here, once a row, keeps the test out of the pixel loop.
    if (c.sweep == SweepAxis::Y)
        scanRow<SweepAxis::Y>(c, cols, row, n, xs, ys);
    else
        scanRow<SweepAxis::X>(c, cols, row, n, xs, ys);
}
