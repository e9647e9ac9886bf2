/*
 * Each pixel is rendered by casting rays from a camera outside a unit sphere at the origin and
 * looking up the texture where they land. renderGlobe drives a Renderer, which builds the camera
 * once, then samples, shades and averages per pixel. pictureToLatLon goes through the same
 * makeCamera and castRay, so the positions it reports agree with what is drawn.
 */
#include "globerender.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double toRad(double d) { return d * kPi / 180.0; }
double toDeg(double r) { return r * 180.0 / kPi; }

struct Vec
{
    double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The camera frame: east is right and north up in the picture, which is what a
// viewer outside the sphere sees with north up.
struct Camera
{
    Vec position;
    Vec forward;
    Vec east;
    Vec north;
    double focal;
};

// Builds three perpendicular unit axes from the sub-camera point. At latitude 90, longitude 0 the
// camera sits on +z, north is (-1, 0, 0) and east is (0, 1, 0), so longitude still sets the
// picture's rotation over a pole.
Camera makeCamera(const GlobeView &v)
{
    const double phi = toRad(v.latitude);
    const double lam = toRad(v.longitude);
    const Vec out{std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
    // The local north at the sub-camera point stays defined at the poles.
    const Vec north{-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)};
    const Vec east{-std::sin(lam), std::cos(lam), 0.0};
    return {out * v.distance, out * -1.0, east, north, globeFocalLength(v.radius, v.distance)};
}

struct Hit
{
    double lat;
    double lon;
    double cosIncidence;
    Vec point;
};

// (dx, dy): offset from the disk centre in pixels, y down.
bool castRay(const Camera &c, double dx, double dy, Hit *hit)
{
    // dy grows downward in the picture, hence the minus before it goes onto north.
    Vec d = c.forward * c.focal + c.east * dx + c.north * -dy;
    d = d * (1.0 / std::sqrt(dot(d, d)));
    const double b = dot(c.position, d);
    // With d of length 1, the sphere equation becomes t² + 2bt + |position|² - 1 = 0. For the
    // centre ray at distance 6.6, b is -6.6, disc is 43.56 - 42.56 = 1 and t is 5.6.
    const double disc = b * b - (dot(c.position, c.position) - 1.0);
    if (!(disc >= 0.0))
        return false;
    // The smaller root is the near side; the larger one would be the hidden far side.
    const double t = -b - std::sqrt(disc);
    if (t <= 0.0)
        return false;
    const Vec p = c.position + d * t;
    // Rounding can push p.z slightly past 1, where asin would return NaN.
    hit->lat = toDeg(std::asin(std::clamp(p.z, -1.0, 1.0)));
    hit->lon = toDeg(std::atan2(p.y, p.x));
    // On a unit sphere a point is its own normal, so this is 1 where the ray hits head-on and 0 at
    // the limb.
    hit->cosIncidence = std::max(0.0, -dot(d, p));
    hit->point = p;
    return true;
}

QRgb shade(QRgb c, double factor)
{
    return qRgb(int(qRed(c) * factor + 0.5), int(qGreen(c) * factor + 0.5),
                int(qBlue(c) * factor + 0.5));
}

struct Accumulator
{
    double r = 0, g = 0, b = 0;
    int hits = 0;
    void add(QRgb c)
    {
        r += qRed(c);
        g += qGreen(c);
        b += qBlue(c);
        ++hits;
    }
};

class Renderer
{
public:
    Renderer(const GlobeView &view, const GlobeTexture &texture)
        : m_view(view), m_texture(texture), m_camera(makeCamera(view)),
          m_samples(std::max(1, view.supersample)),
          m_shading(texture.kind() == GlobeTexture::Cells ? 0.0 : std::clamp(view.shading, 0.0, 1.0)),
          m_sun(sunDirection(view))
    {
        // Limb sampling is only switched on when ordinary supersampling is off.
        if (m_samples == 1 && view.limbSupersample > 1)
            m_limbSamples = view.limbSupersample;
    }

    QRgb pixel(int x, int y) const
    {
        int n = m_samples;
        if (m_limbSamples > 0) {
            // Pixels wholly inside or outside the limb circle need one sample.
            const double d = std::hypot(x + 0.5 - m_view.centerX, y + 0.5 - m_view.centerY) - m_view.radius;
            // A pixel's corners lie at most 0.707 from its centre, so beyond 0.75 the limb circle
            // cannot cross it.
            if (d > 0.75)
                return resolve(Accumulator(), 1);
            if (d >= -0.75)
                n = m_limbSamples;
        }
        Accumulator acc;
        // Samples sit at the centres of an n x n subgrid: n = 2 gives offsets 0.25 and 0.75. With
        // n = 1 the single sample is the pixel centre.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                sample(x + (i + 0.5) / n, y + (j + 0.5) / n, &acc);
        return resolve(acc, n * n);
    }

private:
    void sample(double x, double y, Accumulator *acc) const
    {
        Hit hit;
        if (!castRay(m_camera, x - m_view.centerX, y - m_view.centerY, &hit))
            return;
        const QRgb c = m_texture.colorAt(hit.lat, hit.lon);
        // The square root holds the darkening close to the limb: shading 0.2 with cosine 0.25
        // gives 1 - 0.2 * 0.5 = 0.9.
        double factor = m_shading == 0.0 ? 1.0 : 1.0 - m_shading * (1.0 - std::sqrt(hit.cosIncidence));
        // The dot product is the sine of the sun's height, negative on the night side and
        // therefore cut to 0.
        if (m_view.sunlit)
            factor *= std::max(0.0, dot(hit.point, m_sun));
        if (factor == 1.0)
            acc->add(c);
        else
            acc->add(shade(c, factor));
    }

    static Vec sunDirection(const GlobeView &v)
    {
        const double phi = toRad(v.sunLatitude);
        const double lam = toRad(v.sunLongitude);
        return {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
    }

    QRgb resolve(const Accumulator &acc, int n) const
    {
        // Also keeps the transparent branch below from dividing by zero hits.
        if (acc.hits == 0)
            return m_view.transparent ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 0);
        // Edge pixels: colour over black, or the sphere's own colour with coverage as alpha.
        const double div = m_view.transparent ? acc.hits : n;
        // With one hit of red 200 among 4 samples, the opaque picture gets red 50, while the
        // transparent one keeps red 200 with alpha 64.
        const int alpha = m_view.transparent ? int(255.0 * acc.hits / n + 0.5) : 255;
        return qRgba(int(acc.r / div + 0.5), int(acc.g / div + 0.5), int(acc.b / div + 0.5), alpha);
    }

    // View and texture are held by reference and must outlive the renderer.
    const GlobeView &m_view;
    const GlobeTexture &m_texture;
    Camera m_camera;
    int m_samples;
    double m_shading;
    Vec m_sun;
    int m_limbSamples = 0;
};

} // namespace

// The limb ray is tangent to the sphere, at angle asin(1 / distance) from the axis. For radius 100
// at distance 2 that is 30 degrees, giving about 173.2 pixels. Distance must be above 1.
double globeFocalLength(double radius, double distance)
{
    return radius / std::tan(std::asin(1.0 / distance));
}

// On false, lat and lon are left untouched.
bool pictureToLatLon(const GlobeView &view, double x, double y, double *lat, double *lon)
{
    if (!(view.distance > 1.0))
        return false;
    Hit hit;
    if (!castRay(makeCamera(view), x - view.centerX, y - view.centerY, &hit))
        return false;
    *lat = hit.lat;
    *lon = hit.lon;
    return true;
}

QImage renderGlobe(const GlobeView &view, const GlobeTexture &texture)
{
    QImage image(std::max(0, view.width), std::max(0, view.height),
                 view.transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // A new QImage holds uninitialised pixels, so it has to be filled before the early return
    // below.
    image.fill(view.transparent ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 0));
    if (!(view.distance > 1.0))
        return image;  // the camera is on or inside the sphere: nothing to see from outside
    const Renderer renderer(view, texture);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = renderer.pixel(x, y);
    }
    return image;
}
