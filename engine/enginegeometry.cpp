#include "enginegeometry.h"

#include "convertimage.h"

#include <cmath>
#include <limits>

namespace {

double exactLongitude(const Turned &q, double toRad)
{
    double lon = std::atan(q.y / q.x) / toRad;
    if (q.x < 0)
        lon = lon + 180.0;
    if (lon < 0)
        lon = lon + 360.0;
    if (lon > 360)
        lon = lon - 360.0;
    return lon;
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

bool canProject(const ConvertImage &e)
{
    // asin(1/D) needs D >= 1, and the 16-bit offsets cannot reach a larger disk.
    return std::isfinite(e.distance) && e.distance >= 1.0 && e.radius < 32768 && e.radius >= -32768;
}

namespace {

// The rows the projection walks: from y0 while rowsPer90 - 1 >= y.
void setRows(const ConvertImage &e, Projection &p)
{
    const double alphaDeg = (std::asin(1.0 / e.distance) * 180.0) / e.pi;
    const double offset = (alphaDeg / (90.0 / p.srcH)) * e.outputRatioY;
    const int y0 = truncateToInt(static_cast<double>(truncateToShort(e.edgeMargin * p.rowsPer90)) + offset);
    const double limit = e.outputRatioY * p.srcH + (-1.0);
    // An unbounded limit would walk rows for ever; no ratio of a real map gives one.
    if (!(limit >= y0) || !(limit < 4e18))
        return;
    p.walks = true;
    p.firstY = y0;
    p.lastY = static_cast<qint64>(std::floor(limit));
}

void setColumns(const ConvertImage &e, Projection &p)
{
    const double colsPer360 = e.outputRatioX * p.srcW;
    p.cosC.resize(p.outW > 0 ? p.outW : 0);
    p.sinC.resize(p.cosC.size());
    double c = 0.0;
    for (int col = p.outW - 1; col >= 0; --col, c += 1.0) {
        const double lambda = ((c * 360.0) / colsPer360 + (-180.0)) * p.toRad;
        p.cosC[col] = std::cos(lambda);
        p.sinC[col] = std::sin(lambda);
    }
}

} // namespace

Projection makeProjection(const ConvertImage &e, int srcW, int srcH, int outW, int outH)
{
    Projection p;
    p.srcW = srcW;
    p.srcH = srcH;
    p.outW = outW;
    p.outH = outH;
    p.half = outH / 2;
    if (!canProject(e))
        return p;
    p.d = e.distance;
    p.f = static_cast<double>(e.radius) / std::tan(std::asin(1.0 / e.distance));
    p.toRad = e.pi / 180.0;
    p.rowsPer90 = e.outputRatioY * srcH;
    p.cx = e.centerX;
    p.cy = e.centerY;
    setRows(e, p);
    if (p.walks)
        setColumns(e, p);
    return p;
}

double sampleRadius(const Projection &p, qint64 y)
{
    const double theta = (90.0 - (y * 90.0) / p.rowsPer90) * p.toRad;
    const double rho = std::tan(std::atan(std::sin(theta) / (p.d - std::cos(theta)))) * p.f;
    const double p1 = 0.1 * p.f;
    const double p2 = 0.114 * p.f;
    const double dd = (p2 - p1) * 0.09999999999999998;
    const double rhoA = rho >= p1 ? (rho - p1) * 0.9 + p1 : rho;
    return rho >= p2 ? rho - dd : rhoA;
}

Turn makeTurn(double pi, int mode, int angle, int w, int h, int columns)
{
    Turn t;
    t.mode = mode;
    t.w = w;
    t.h = h;
    t.toRad = pi / 180.0;
    const double beta = static_cast<double>(angle) * t.toRad;
    t.sb = std::sin(beta);
    t.cb = std::cos(beta);
    t.degreesPerRadian = 1.0 / t.toRad;
    t.columnsPerDegree = (w - 1) / 360.0;
    t.rowsPerDegree = (h - 1) / 180.0;
    // Beyond the arctangent's own error, the few roundings by which this
    // path's arithmetic differs from the formulas'.
    t.marginX = kTurnDegreeMargin * (1.0 + std::fabs(t.columnsPerDegree));
    t.marginY = kTurnDegreeMargin * (1.0 + std::fabs(t.rowsPerDegree));
    t.cosL.resize(columns > 0 ? columns : 0);
    t.sinL.resize(t.cosL.size());
    for (int x = 0; x < columns; ++x) {
        const double lambda = ((x * 360.0) / w) * t.toRad;
        t.cosL[x] = std::cos(lambda);
        t.sinL[x] = std::sin(lambda);
    }
    return t;
}

TurnRow turnRow(const Turn &t, int y)
{
    const double phi = ((y * 180.0) / t.h + (-90.0)) * t.toRad;
    const double s1 = std::sin(phi);
    return {s1, std::cos(phi), t.sb * s1, s1 * t.cb};
}

namespace {

// The sample position by the formulas as written.
void exactSample(const Turn &t, const TurnRow &r, int x, int *sx, int *sy)
{
    const Turned q = turnedPoint(t, r, x);
    if (q.x == 0.0 && q.y == 0.0) {
        *sx = *sy = INT_MIN;
        return;
    }
    const double polar = std::atan(q.z / std::sqrt(q.y * q.y + q.x * q.x)) / t.toRad + 90.0;
    *sx = truncateToInt((exactLongitude(q, t.toRad) * (t.w - 1)) / 360.0);
    *sy = truncateToInt((polar * (t.h - 1)) / 180.0);
}

} // namespace

void turnSamples(const Turn &t, int y, int n, int *sx, int *sy)
{
    const TurnRow r = turnRow(t, y);
    turnEstimates(t, r, n, sx, sy);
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
