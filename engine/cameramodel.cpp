#include "cameramodel.h"

#include "mappipeline.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

bool isFinite(double v)
{
    return std::isfinite(v);
}

// The output size as makeMap takes it.
bool outputSizeAccepted(int width, int height)
{
    MapSettings probe;
    probe.outputSizeX = width;
    probe.outputSizeY = height;
    return mapProblem(QSize(1, 1), probe) != MapProblem::OutputSize;
}

} // namespace

const char *modelName(CameraModel model)
{
    switch (model) {
    case CameraModel::Perspective:
        return "perspective";
    case CameraModel::Geostationary:
        return "geostationary";
    case CameraModel::Classic:
        break;
    }
    return "classic";
}

bool modelFromName(const QString &name, CameraModel *model)
{
    const QString n = name.trimmed().toLower();
    for (CameraModel m : {CameraModel::Classic, CameraModel::Perspective, CameraModel::Geostationary}) {
        if (n == QLatin1String(modelName(m))) {
            *model = m;
            return true;
        }
    }
    return false;
}

const char *sweepName(SweepAxis sweep)
{
    return sweep == SweepAxis::X ? "x" : "y";
}

bool sweepFromName(const QString &name, SweepAxis *sweep)
{
    const QString n = name.trimmed().toLower();
    if (n != QLatin1String("x") && n != QLatin1String("y"))
        return false;
    *sweep = n == QLatin1String("x") ? SweepAxis::X : SweepAxis::Y;
    return true;
}

int nearestWhole(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::clamp(std::round(v), double(INT_MIN), double(INT_MAX)));
}

void takeFoundCircle(ModelSettings *s, double x, double y, double r)
{
    const bool classic = s->model == CameraModel::Classic;
    s->centerX = classic ? nearestWhole(x + 0.5) : x;
    s->centerY = classic ? nearestWhole(y + 0.5) : y;
    s->radius = classic ? nearestWhole(r) : r;
}

double flatteningOf(const ModelSettings &s)
{
    if (s.flattening)
        return *s.flattening;
    return s.model == CameraModel::Geostationary ? kWgs84Flattening : 0.0;
}

bool flatteningAccepted(double f)
{
    return f >= 0.0 && f < 0.5;
}

bool modelDistanceAccepted(double d)
{
    return isFinite(d) && d > 1.0;
}

QString modelSettingsProblem(const ModelSettings &s)
{
    if (!flatteningAccepted(flatteningOf(s)))
        return QStringLiteral("the flattening must be at least 0 and below 0.5");
    if (!modelDistanceAccepted(s.distance))
        return QStringLiteral("the distance must be a finite number above 1 (the globe's radius)");
    if (!isFinite(s.centerX) || !isFinite(s.centerY))
        return QStringLiteral("the centre must be finite numbers");
    if (!isFinite(s.radius) || !(s.radius > 0.0))
        return QStringLiteral("the radius must be a finite number above 0");
    if (!(s.latitude >= -90.0 && s.latitude <= 90.0))
        return QStringLiteral("the latitude must be between -90 and 90");
    if (!isFinite(s.longitude) || !isFinite(s.azimuth))
        return QStringLiteral("the longitude and the azimuth must be finite numbers");
    if (!outputSizeAccepted(s.outputSizeX, s.outputSizeY))
        return QStringLiteral("the output size cannot be made");
    return QString();
}

CameraFrame cameraFrame(const ModelSettings &s)
{
    CameraFrame f;
    const double flattening = flatteningOf(s);
    const double b = 1.0 - flattening;
    f.distance = s.distance;
    f.b2 = b * b;
    f.e2 = flattening * (2.0 - flattening);
    // The sub-camera point at geodetic phi0 lies at geocentric psi0, tan psi0
    // = b^2 tan phi0, rho = |point| from the centre.
    const double phi0 = s.latitude * kDegree;
    const double n0 = 1.0 / std::sqrt(1.0 - f.e2 * std::sin(phi0) * std::sin(phi0));
    const double px = n0 * std::cos(phi0);
    const double pz = n0 * f.b2 * std::sin(phi0);
    const double rho = std::hypot(px, pz);
    f.cosPsi = px / rho;
    f.sinPsi = pz / rho;
    f.lon0 = s.longitude * kDegree;
    f.cosLon0 = std::cos(f.lon0);
    f.sinLon0 = std::sin(f.lon0);
    // The plane of the view axis and the east direction cuts the spheroid in
    // an ellipse of semi-axes rho and 1; its tangent from the camera makes
    // tan = 1 / sqrt(D^2 - rho^2) with the axis.
    f.limbAngle = std::atan2(1.0, std::sqrt((s.distance - rho) * (s.distance + rho)));
    f.centerX = s.centerX;
    f.centerY = s.centerY;
    const double az = std::fmod(s.azimuth, 360.0) * kDegree;
    f.cosAz = std::cos(az);
    f.sinAz = std::sin(az);
    return f;
}

bool viewVector(const CameraFrame &f, double lat, double lon, ViewVector *v)
{
    const double sinLat = std::sin(lat);
    const double n = 1.0 / std::sqrt(1.0 - f.e2 * sinLat * sinLat);
    const double a = n * std::cos(lat);
    const double z = n * f.b2 * sinLat;
    const double dl = lon - f.lon0;
    const double cosDl = std::cos(dl);
    // The camera sees the point when it lies beyond the tangent plane there:
    // C . (x, y, z / b^2) > 1.
    if (!(f.distance * (f.cosPsi * a * cosDl + f.sinPsi * n * sinLat) > 1.0))
        return false;
    v->right = a * std::sin(dl);
    v->up = z * f.cosPsi - a * f.sinPsi * cosDl;
    v->forward = f.distance - (a * f.cosPsi * cosDl + z * f.sinPsi);
    return true;
}

namespace {

struct Vec
{
    double x, y, z;
};

// The camera's axes in the globe's frame: toward it (c), east (e), north (n).
void axes(const CameraFrame &f, Vec *c, Vec *e, Vec *n)
{
    *c = {f.cosPsi * f.cosLon0, f.cosPsi * f.sinLon0, f.sinPsi};
    *e = {-f.sinLon0, f.cosLon0, 0.0};
    *n = {-f.sinPsi * f.cosLon0, -f.sinPsi * f.sinLon0, f.cosPsi};
}

} // namespace

bool surfacePoint(const CameraFrame &f, double r, double u, double *latDeg, double *lonDeg)
{
    Vec c, e, n;
    axes(f, &c, &e, &n);
    const Vec d{r * e.x + u * n.x - c.x, r * e.y + u * n.y - c.y, r * e.z + u * n.z - c.z};
    // With z scaled by 1 / b the spheroid is the unit sphere:
    // |C' + s d'|^2 = 1, the nearer root written without cancellation.
    const double b = std::sqrt(f.b2);
    const Vec cs{f.distance * c.x, f.distance * c.y, f.distance * c.z / b};
    const Vec ds{d.x, d.y, d.z / b};
    const double qa = ds.x * ds.x + ds.y * ds.y + ds.z * ds.z;
    const double qb = cs.x * ds.x + cs.y * ds.y + cs.z * ds.z;
    const double qc = cs.x * cs.x + cs.y * cs.y + cs.z * cs.z - 1.0;
    const double disc = qb * qb - qa * qc;
    if (!(disc > 0.0) || !(qb < 0.0))
        return false;
    const double s = qc / (std::sqrt(disc) - qb);
    const Vec p{f.distance * c.x + s * d.x, f.distance * c.y + s * d.y, f.distance * c.z + s * d.z};
    *latDeg = std::atan2(p.z, f.b2 * std::hypot(p.x, p.y)) / kDegree;
    *lonDeg = std::atan2(p.y, p.x) / kDegree;
    return true;
}

std::vector<ViewVector> limbVectors(const CameraFrame &f, int n)
{
    // Scaled by 1 / b in z the globe is the unit sphere, and the limb the
    // circle where the tangent cone from the camera C' touches it: centre
    // C' / |C'|^2, radius sqrt(1 - 1 / |C'|^2), across C'.
    Vec c, e, nn;
    axes(f, &c, &e, &nn);
    const double b = std::sqrt(f.b2);
    const Vec cs{f.distance * c.x, f.distance * c.y, f.distance * c.z / b};
    const double len2 = cs.x * cs.x + cs.y * cs.y + cs.z * cs.z;
    const double len = std::sqrt(len2);
    const Vec k{cs.x / len, cs.y / len, cs.z / len};
    // e is across C' as well (C' has no east part); q = k x e completes it.
    const Vec q{k.y * e.z - k.z * e.y, k.z * e.x - k.x * e.z, k.x * e.y - k.y * e.x};
    const double ring = std::sqrt(1.0 - 1.0 / len2);
    std::vector<ViewVector> out;
    out.reserve(size_t(std::max(0, n)));
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * 3.14159265358979323846 * i / n;
        const double ct = std::cos(t) * ring, st = std::sin(t) * ring;
        Vec p{cs.x / len2 + ct * e.x + st * q.x, cs.y / len2 + ct * e.y + st * q.y,
              cs.z / len2 + ct * e.z + st * q.z};
        p.z *= b;
        const double dot = p.x * c.x + p.y * c.y + p.z * c.z;
        out.push_back({p.x * e.x + p.y * e.y, p.x * nn.x + p.y * nn.y + p.z * nn.z, f.distance - dot});
    }
    return out;
}

MapColumns mapColumns(const CameraFrame &f, int width)
{
    MapColumns m;
    m.fwdC.resize(size_t(width));
    m.sinDl.resize(size_t(width));
    m.upC.resize(size_t(width));
    for (int x = 0; x < width; ++x) {
        const double lon = (-180.0 + (x + 0.5) * 360.0 / width) * kDegree;
        const double cosDl = std::cos(lon - f.lon0);
        m.fwdC[size_t(x)] = f.cosPsi * cosDl;
        m.sinDl[size_t(x)] = std::sin(lon - f.lon0);
        m.upC[size_t(x)] = -f.sinPsi * cosDl;
    }
    return m;
}

MapRow mapRow(const CameraFrame &f, int y, int height)
{
    const double lat = (90.0 - (y + 0.5) * 180.0 / height) * kDegree;
    const double sinLat = std::sin(lat);
    const double n = 1.0 / std::sqrt(1.0 - f.e2 * sinLat * sinLat);
    const double z = n * f.b2 * sinLat;
    return {n * std::cos(lat), f.distance * f.sinPsi * n * sinLat, f.distance - f.sinPsi * z, f.cosPsi * z};
}
