/*
 * Renders a globe from a list of viewpoints and then alters each picture's brightness by a known
 * amount, so a mosaic can be judged against exact inputs. makeScene takes the views and a texture,
 * and viewCosine gives it the angle its darkening depends on. The geometry used for rendering also
 * goes into the job, so views, pictures and job entries share one index.
 */
#include "mosaicscene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double rad(double d)
{
    return d * kPi / 180.0;
}

} // namespace

double viewCosine(double lat, double lon, double lat0, double lon0, double distance)
{
    const double p[3] = {std::cos(rad(lat)) * std::cos(rad(lon)), std::cos(rad(lat)) * std::sin(rad(lon)),
                         std::sin(rad(lat))};
    const double c[3] = {distance * std::cos(rad(lat0)) * std::cos(rad(lon0)),
                         distance * std::cos(rad(lat0)) * std::sin(rad(lon0)), distance * std::sin(rad(lat0))};
    const double d[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / len;
}

GlobeTexture smoothTexture()
{
    // Longitude enters only in whole multiples, so the pattern closes at 180 degrees without a
    // step. Red stays within 130 ± 70, green and blue within 130 ± 65, so no channel needs
    // clamping.
    QImage t(2048, 1024, QImage::Format_RGB32);
    for (int y = 0; y < t.height(); ++y) {
        const double lat = rad(90.0 - (y + 0.5) * 180.0 / t.height());
        QRgb *line = reinterpret_cast<QRgb *>(t.scanLine(y));
        for (int x = 0; x < t.width(); ++x) {
            const double lon = rad(-180.0 + (x + 0.5) * 360.0 / t.width());
            const double a = std::sin(3.0 * lon) * std::cos(2.0 * lat);
            const double b = std::sin(5.0 * lon + 2.0 * lat) * std::cos(lat);
            const double c = std::cos(4.0 * lat + lon);
            line[x] = qRgb(int(130 + 45 * a + 25 * c), int(130 + 40 * b + 25 * a), int(130 + 35 * c + 30 * b));
        }
    }
    return GlobeTexture::fromImage(t);
}

Scene makeScene(const std::vector<SceneView> &views, const GlobeTexture &texture, double minnaert, int side,
                double radius, double distance)
{
    Scene scene;
    for (size_t i = 0; i < views.size(); ++i) {
        GlobeView v;
        v.width = v.height = side;
        v.centerX = v.centerY = side / 2.0;
        v.radius = radius;
        v.distance = distance;
        v.latitude = views[i].latitude;
        v.longitude = views[i].longitude;
        v.shading = 0.0;
        QImage pic = renderGlobe(v, texture);
        for (int y = 0; y < side; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(pic.scanLine(y));
            for (int x = 0; x < side; ++x) {
                double lat = 0, lon = 0;
                if (!pictureToLatLon(v, x + 0.5, y + 0.5, &lat, &lon))
                    continue;
                const double mu = std::max(0.0, viewCosine(lat, lon, v.latitude, v.longitude, distance));
                // With light and camera in one direction Minnaert's law reduces to mu^(2k - 1). At
                // k = 0.5 the factor is 1 even for mu = 0; at k = 0.8 and mu = 0.5 it is about
                // 0.66, and a gain of 0.87 then turns 200 into 115.
                const double dark = std::pow(mu, 2.0 * minnaert - 1.0);
                const auto level = [&](int c, int channel) {
                    return std::clamp(int(std::lround(c * dark * views[i].gain[size_t(channel)])), 0, 255);
                };
                const QRgb c = line[x];
                line[x] = qRgb(level(qRed(c), 0), level(qGreen(c), 1), level(qBlue(c), 2));
            }
        }
        scene.views.push_back(v);
        scene.pictures.push_back(pic);
        MosaicEntry e;
        e.picture = QStringLiteral("pic%1.png").arg(i + 1);
        ModelSettings &m = e.geometry;
        m.model = CameraModel::Perspective;
        // The renderer's pixel x covers [x, x + 1); the model's is centred on x.
        m.centerX = v.centerX - 0.5;
        m.centerY = v.centerY - 0.5;
        m.radius = radius;
        m.distance = distance;
        m.latitude = v.latitude;
        m.longitude = v.longitude;
        scene.job.entries.append(e);
    }
    return scene;
}

// Neighbours lie 72 degrees of longitude apart, 144 to -144 across the date line included, so the
// ring closes.
std::vector<SceneView> fiveViews(bool sameGains)
{
    std::vector<SceneView> v = {{10, -144, {{1.00, 1.00, 1.00}}},
                                {-12, -72, {{0.87, 0.92, 0.95}}},
                                {5, 0, {{0.97, 0.89, 1.00}}},
                                {-8, 72, {{0.93, 1.00, 0.90}}},
                                {15, 144, {{1.00, 0.95, 0.89}}}};
    if (sameGains)
        for (SceneView &s : v)
            s.gain = {{1.0, 1.0, 1.0}};
    return v;
}
