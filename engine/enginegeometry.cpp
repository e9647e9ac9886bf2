#include "enginegeometry.h"

#include <cmath>

bool canProject(double distance, int radius)
{
    return std::isfinite(distance) && distance >= 1.0 && radius <= kMaxDiskRadius && radius >= kMinDiskRadius;
}

namespace {

// The rows the projection walks: from y0, the edge margin inside the limb,
// while rowsPer90 - 1 >= y.
void setRows(const DiskView &v, double ratioY, Projection &p)
{
    const double alphaDeg = (std::asin(1.0 / v.distance) * 180.0) / kPi;
    const double offset = (alphaDeg / (90.0 / p.srcH)) * ratioY;
    const int y0 = truncateToInt(static_cast<double>(truncateToShort(kEdgeMargin * p.rowsPer90)) + offset);
    const double limit = ratioY * p.srcH + (-1.0);
    // An unbounded limit would walk rows for ever; no ratio of a real map gives one.
    if (!(limit >= y0) || !(limit < 4e18))
        return;
    p.walks = true;
    p.firstY = y0;
    p.lastY = static_cast<qint64>(std::floor(limit));
}

// Columns right to left, so that east lands right of the disk centre.
void setColumns(double ratioX, Projection &p)
{
    const double colsPer360 = ratioX * p.srcW;
    p.cosC.resize(p.outW > 0 ? p.outW : 0);
    p.sinC.resize(p.cosC.size());
    double c = 0.0;
    for (int col = p.outW - 1; col >= 0; --col, c += 1.0) {
        const double lambda = ((c * 360.0) / colsPer360 + (-180.0)) * kToRad;
        p.cosC[col] = std::cos(lambda);
        p.sinC[col] = std::sin(lambda);
    }
}

} // namespace

Projection makeProjection(const DiskView &view, double ratioX, double ratioY, int srcW, int srcH, int outW,
                          int outH)
{
    Projection p;
    p.srcW = srcW;
    p.srcH = srcH;
    p.outW = outW;
    p.outH = outH;
    p.half = outH / 2;
    if (!canProject(view.distance, view.radius))
        return p;
    p.distance = view.distance;
    // The focal length in source pixels that puts the limb at the disk's radius.
    p.focal = static_cast<double>(view.radius) / std::tan(std::asin(1.0 / view.distance));
    p.rowsPer90 = ratioY * srcH;
    p.cx = view.centerX;
    p.cy = view.centerY;
    setRows(view, ratioY, p);
    if (p.walks)
        setColumns(ratioX, p);
    return p;
}

// rho: where the camera sees the point at polar angle theta, radially adjusted
// (engineconstants.h).
double sampleRadius(const Projection &p, qint64 y)
{
    const double theta = (90.0 - (y * 90.0) / p.rowsPer90) * kToRad;
    const double rho = std::tan(std::atan(std::sin(theta) / (p.distance - std::cos(theta)))) * p.focal;
    const double p1 = kAdjustStart * p.focal;
    const double p2 = kAdjustEnd * p.focal;
    const double dd = (p2 - p1) * (1.0 - kAdjustSlope);
    const double rhoA = rho >= p1 ? (rho - p1) * kAdjustSlope + p1 : rho;
    return rho >= p2 ? rho - dd : rhoA;
}

Tilt makeTilt(int angle, int w, int h, int columns)
{
    Tilt t;
    t.w = w;
    t.h = h;
    const double beta = static_cast<double>(angle) * kToRad;
    t.sinBeta = std::sin(beta);
    t.cosBeta = std::cos(beta);
    t.columnsPerDegree = (w - 1) / 360.0;
    t.rowsPerDegree = (h - 1) / 180.0;
    // Beyond the arctangent's own error, the few roundings by which the fast
    // path's arithmetic differs from the exact one.
    t.marginX = kTiltDegreeMargin * (1.0 + std::fabs(t.columnsPerDegree));
    t.marginY = kTiltDegreeMargin * (1.0 + std::fabs(t.rowsPerDegree));
    t.cosL.resize(columns > 0 ? columns : 0);
    t.sinL.resize(t.cosL.size());
    for (int x = 0; x < columns; ++x) {
        const double lambda = ((x * 360.0) / w) * kToRad;
        t.cosL[x] = std::cos(lambda);
        t.sinL[x] = std::sin(lambda);
    }
    return t;
}

TiltRow tiltRow(const Tilt &t, int y)
{
    const double phi = ((y * 180.0) / t.h + (-90.0)) * kToRad;
    const double s1 = std::sin(phi);
    return {s1, std::cos(phi), t.sinBeta * s1, s1 * t.cosBeta};
}

namespace {

// Longitude in [0, 360], one normalising step each way.
double exactLongitude(const Turned &q)
{
    double lon = std::atan(q.y / q.x) / kToRad;
    if (q.x < 0)
        lon = lon + 180.0;
    if (lon < 0)
        lon = lon + 360.0;
    if (lon > 360)
        lon = lon - 360.0;
    return lon;
}

void exactSample(const Tilt &t, const TiltRow &r, int x, int *sx, int *sy)
{
    const Turned q = turnedPoint(t, r, t.cosL[x] * r.cosPhi, t.sinL[x] * r.cosPhi);
    if (q.x == 0.0 && q.y == 0.0) {
        *sx = *sy = INT_MIN;
        return;
    }
    const double polar = std::atan(q.z / std::sqrt(q.y * q.y + q.x * q.x)) / kToRad + 90.0;
    *sx = truncateToInt((exactLongitude(q) * (t.w - 1)) / 360.0);
    *sy = truncateToInt((polar * (t.h - 1)) / 180.0);
}

// One normalising step each way as the drawing does, then whatever is still
// beyond a full turn is reduced, so that large angles wrap like small ones.
double wrappedAngle(double angle)
{
    if (angle > 360)
        angle -= 360;
    if (angle < -360)
        angle += 360;
    if (angle > 360 || angle < -360)
        angle = std::fmod(angle, 360.0);
    return angle;
}

} // namespace

void tiltSamples(const Tilt &t, int y, int n, int *sx, int *sy)
{
    const TiltRow r = tiltRow(t, y);
    tiltEstimates(t, r, n, sx, sy);
    for (int x = 0; x < n; ++x) {
        if (sx[x] == INT_MIN || sy[x] == INT_MIN)
            exactSample(t, r, x, sx + x, sy + x);
    }
}

bool moveShift(int w, double angle, int *shift)
{
    if (!std::isfinite(angle))
        return false;
    *shift = truncateToInt((w / 360.0) * wrappedAngle(angle));
    return true;
}
