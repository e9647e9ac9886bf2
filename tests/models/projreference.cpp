/*
 * Turns geodetic points into picture pixels and back through PROJ, as a yardstick for other camera
 * code. The Reference constructor fixes the flattening, the camera axes and two factors, metres
 * and scale, which the later const methods share. Points pass through an intermediate plane of
 * tangents or angles: PROJ's metres are divided by metres to reach it, and place() scales, turns
 * and shifts it into pixels. The Cartesian kind has no PROJ projection and computes that plane
 * from geocentric vectors instead.
 */
#include "projreference.h"

#include <algorithm>
#include <cmath>

namespace projref {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

QString number(double v)
{
    // Seventeen significant digits let a double survive the trip through the definition text
    // unchanged.
    return QString::number(v, 'g', 17);
}

} // namespace

Operation::Operation(const QString &definition)
{
    ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    // A definition PROJ rejects leaves op null, which valid() reports; logging is already off, so
    // nothing is printed.
    op = proj_create(ctx, definition.toUtf8().constData());
}

Operation::~Operation()
{
    // The operation was created in ctx, so it has to go before the context does.
    if (op)
        proj_destroy(op);
    proj_context_destroy(ctx);
}

bool Operation::forward(double latDeg, double lonDeg, double *x, double *y, double *z) const
{
    // The error number stays set on the operation after a failure, so without the reset one
    // refused point would make later good ones fail too.
    proj_errno_reset(op);
    // Longitude comes first and both angles are in radians; the height is 0, on the surface.
    const PJ_COORD out = proj_trans(op, PJ_FWD, proj_coord(lonDeg * kDegree, latDeg * kDegree, 0, 0));
    if (proj_errno(op) != 0 || !std::isfinite(out.xyz.x) || !std::isfinite(out.xyz.y) || out.xyz.x == HUGE_VAL)
        return false;
    *x = out.xyz.x;
    *y = out.xyz.y;
    if (z)
        *z = out.xyz.z;
    return true;
}

bool Operation::inverse(double x, double y, double *latDeg, double *lonDeg) const
{
    proj_errno_reset(op);
    const PJ_COORD out = proj_trans(op, PJ_INV, proj_coord(x, y, 0, 0));
    if (proj_errno(op) != 0 || !std::isfinite(out.lp.lam) || out.lp.lam == HUGE_VAL)
        return false;
    *latDeg = out.lp.phi / kDegree;
    *lonDeg = out.lp.lam / kDegree;
    return true;
}

Reference::Reference(const View &v) : view(v), flattening(flatteningOf(v.settings))
{
    const ModelSettings &s = view.settings;
    const double a = kEquatorialMetres;
    const double d = s.distance;
    cartesian = new Operation(QStringLiteral("+proj=cart +a=%1 +b=%2").arg(number(a), number(a * (1 - flattening))));
    // Needs cartesian, and sets rho, which the next line reads.
    cameraAxes();
    // Tangent of the angle between the view axis and the limb, measured towards east, in
    // equatorial radii. On a sphere with d = 2 it is 1 / sqrt(3) = 0.577, or 30 degrees. It needs
    // d greater than rho.
    const double limbTan = 1.0 / std::sqrt(d * d - rho * rho);
    const bool perspective = s.model == CameraModel::Perspective;
    switch (view.kind) {
    case Kind::Nsper:
        // Snyder (1987), p. 173: x = R k' cos(lat) sin(dlon), k' = (P - 1) /
        // (P - cos c): R (P - 1) times the tangent of the angle off the axis.
        projection = new Operation(QStringLiteral("+proj=nsper +R=%1 +h=%2 +lat_0=%3 +lon_0=%4")
                                           .arg(number(a), number((d - 1) * a), number(s.latitude),
                                                number(s.longitude)));
        metres = (d - 1) * a;
        break;
    case Kind::Geos:
    case Kind::GeosTangent:
        // x = h * ax, y = h * ay, h the height over the equator.
        projection = new Operation(QStringLiteral("+proj=geos +a=%1 +b=%2 +h=%3 +lon_0=%4 +sweep=%5")
                                           .arg(number(a), number(a * (1 - flattening)), number((d - 1) * a),
                                                number(s.longitude),
                                                view.kind == Kind::GeosTangent || s.sweep == SweepAxis::Y
                                                        ? QStringLiteral("y") : QStringLiteral("x")));
        metres = (d - 1) * a;
        break;
    // projection stays null and metres 0, so the other methods must branch on the kind before
    // using either.
    case Kind::Cartesian:
        break;
    }
    // The limb must land radius pixels from the centre. The plane holds tangents for a perspective
    // camera and radians for a geostationary one: with d = 2 and radius 411.37 on a sphere, the
    // scale is about 712.5 or 785.7.
    scale = perspective ? s.radius / limbTan : s.radius / std::atan(limbTan);
}

Reference::~Reference()
{
    delete projection;
    delete cartesian;
}

bool Reference::valid() const
{
    return cartesian->valid() && (view.kind == Kind::Cartesian || (projection && projection->valid()));
}

void Reference::cameraAxes()
{
    const ModelSettings &s = view.settings;
    double p[3] = {};
    // The latitude is geodetic, but the axis runs from the globe's centre through this surface
    // point, so on a spheroid it generally differs from the local vertical.
    cartesian->forward(s.latitude, s.longitude, &p[0], &p[1], &p[2]);
    const double len = std::sqrt(dot(p, p));
    rho = len / kEquatorialMetres;
    for (int i = 0; i < 3; ++i) {
        toward[i] = p[i] / len;
        cam[i] = toward[i] * s.distance * kEquatorialMetres;
    }
    const double lon = s.longitude * kDegree;
    // Taken from the longitude alone, so east is still defined when the camera is over a pole.
    east[0] = -std::sin(lon);
    east[1] = std::cos(lon);
    east[2] = 0;
    north[0] = toward[1] * east[2] - toward[2] * east[1];
    north[1] = toward[2] * east[0] - toward[0] * east[2];
    north[2] = toward[0] * east[1] - toward[1] * east[0];
}

void Reference::place(double a, double b, double *x, double *y) const
{
    // Turns the plane counterclockwise by the azimuth and flips it, since picture y grows
    // downwards. At azimuth 90 the point (1, 0) lands scale pixels above the centre.
    const double az = view.settings.azimuth * kDegree;
    *x = view.settings.centerX + scale * (a * std::cos(az) - b * std::sin(az));
    *y = view.settings.centerY - scale * (a * std::sin(az) + b * std::cos(az));
}

void Reference::unplace(double x, double y, double *a, double *b) const
{
    // Undoes place() in reverse order: shift and scale first, then the opposite turn.
    const double az = view.settings.azimuth * kDegree;
    const double dx = (x - view.settings.centerX) / scale;
    const double dy = (view.settings.centerY - y) / scale;
    *a = dx * std::cos(az) + dy * std::sin(az);
    *b = dy * std::cos(az) - dx * std::sin(az);
}

double Reference::viewingAngle(double latDeg, double lonDeg) const
{
    double p[3] = {};
    if (!cartesian->forward(latDeg, lonDeg, &p[0], &p[1], &p[2]))
        return 180.0;
    const double lat = latDeg * kDegree, lon = lonDeg * kDegree;
    // The spheroid's surface normal, which geodetic latitude gives directly; p / |p| would be
    // wrong once the globe is flattened.
    const double up[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    const double sight[3] = {cam[0] - p[0], cam[1] - p[1], cam[2] - p[2]};
    // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp.
    return std::acos(std::max(-1.0, std::min(1.0, dot(up, sight) / std::sqrt(dot(sight, sight))))) / kDegree;
}

bool Reference::cartesianPicture(double latDeg, double lonDeg, double *x, double *y) const
{
    double p[3] = {};
    if (viewingAngle(latDeg, lonDeg) >= 90.0 || !cartesian->forward(latDeg, lonDeg, &p[0], &p[1], &p[2]))
        return false;
    const double v[3] = {p[0] - cam[0], p[1] - cam[1], p[2] - cam[2]};
    // Depth is negated because toward points from the globe to the camera.
    const double forward = -dot(v, toward), right = dot(v, east), up = dot(v, north);
    if (view.settings.model == CameraModel::Perspective) {
        place(right / forward, up / forward, x, y);
    } else if (view.settings.sweep == SweepAxis::Y) {
        // The sweep decides which angle is taken first. With right = up = forward = 1, sweep y
        // gives 45 degrees across and 35.26 up; sweep x swaps them.
        place(std::atan(right / forward), std::atan(up / std::hypot(right, forward)), x, y);
    } else {
        place(std::atan(right / std::hypot(up, forward)), std::atan(up / forward), x, y);
    }
    return true;
}

bool Reference::picture(double latDeg, double lonDeg, double *x, double *y) const
{
    if (view.kind == Kind::Cartesian)
        return cartesianPicture(latDeg, lonDeg, x, y);
    double mx = 0, my = 0;
    if (!projection->forward(latDeg, lonDeg, &mx, &my))
        return false;
    if (view.kind == Kind::GeosTangent) {
        // Sweep y angles: ax = atan(right / forward), ay = atan(up /
        // hypot(right, forward)), so the pinhole's tangents are tan ax and
        // tan ay / cos ax.
        const double ax = mx / metres, ay = my / metres;
        place(std::tan(ax), std::tan(ay) / std::cos(ax), x, y);
        return true;
    }
    place(mx / metres, my / metres, x, y);
    return true;
}

bool Reference::inverse(double x, double y, double *latDeg, double *lonDeg) const
{
    double a = 0, b = 0;
    unplace(x, y, &a, &b);
    // hasInverse() is tested first, so a null projection is never called.
    return hasInverse() && projection->inverse(a * metres, b * metres, latDeg, lonDeg);
}

QString Reference::geographic() const
{
    const double a = kEquatorialMetres;
    return QStringLiteral("+proj=longlat +a=%1 +b=%2 +no_defs").arg(number(a), number(a * (1 - flattening)));
}

QString Reference::projected() const
{
    const ModelSettings &s = view.settings;
    const double a = kEquatorialMetres;
    if (view.kind == Kind::Nsper)
        return QStringLiteral("+proj=nsper +R=%1 +h=%2 +lat_0=%3 +lon_0=%4 +no_defs")
                .arg(number(a), number((s.distance - 1) * a), number(s.latitude), number(s.longitude));
    return QStringLiteral("+proj=geos +a=%1 +b=%2 +h=%3 +lon_0=%4 +sweep=%5 +no_defs")
            .arg(number(a), number(a * (1 - flattening)), number((s.distance - 1) * a), number(s.longitude),
                 s.sweep == SweepAxis::Y ? QStringLiteral("y") : QStringLiteral("x"));
}

void Reference::pictureToMetres(double c[6]) const
{
    const ModelSettings &s = view.settings;
    const double az = s.azimuth * kDegree;
    const double k = metres / scale;
    const double ca = std::cos(az) * k, sa = std::sin(az) * k;
    // Expands unplace() times metres into coefficients of i and j. At azimuth 0 it reduces to x =
    // k (i - centerX), y = k (centerY - j), so the disk's centre maps to (0, 0).
    c[0] = -s.centerX * ca + s.centerY * sa;
    c[1] = ca;
    c[2] = -sa;
    c[3] = s.centerY * ca + s.centerX * sa;
    c[4] = -sa;
    c[5] = -ca;
}

} // namespace projref
