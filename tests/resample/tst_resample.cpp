// The resampling kernels of the camera models against references this test
// makes itself: a 5500 x 5500 picture of a textured sphere rendered by a
// pinhole camera written here (nine rays a pixel, 64 where the limb crosses
// it), and, as the truth, the texture averaged over each map pixel's area
// on the sphere by brute force. The texture is a sum of plane waves in
// space, so that it has detail at every angle; its fine waves fade out
// beyond 55 degrees from the point under the camera, where the picture,
// foreshortened, no longer holds them (at 80 degrees one picture pixel
// spans a degree across the limb), so that the comparison measures the
// kernel rather than what the picture lacks.
#include "mappipeline.h"
#include "modelmap.h"
#include "picturepyramid.h"

#include <QElapsedTimer>
#include <QImage>
#include <QtConcurrent>
#include <QtTest>
#include <algorithm>
#include <climits>
#include <numeric>
#include <random>
#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

struct V3
{
    double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

V3 unitAt(double latDeg, double lonDeg)
{
    const double la = latDeg * kDeg, lo = lonDeg * kDeg;
    return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}

// The case: an off-axis pinhole camera 6.6 radii out, a 5500-pixel picture.
struct Camera
{
    double lat = 37.0, lon = -112.0, azimuth = 23.0, distance = 6.6;
    double cx = 2749.3, cy = 2750.6, radius = 2700.0;
    int side = 5500;
};

// Plane waves over the sphere, in three channels. Each wave fades out where
// the picture has fewer than kFadeEnd pixels to its wavelength across the
// line of sight (from kFadeStart on): beyond that the picture holds too
// little of it for any kernel.
class Texture
{
public:
    static constexpr double kFadeStart = 4.0, kFadeEnd = 3.0;

    explicit Texture(const Camera &cam) : centre(unitAt(cam.lat, cam.lon))
    {
        // Wave numbers per globe radius: wavelengths from 6 degrees down to
        // 5 picture pixels under the camera, most of the texture's range in
        // the seven finest.
        const double ks[] = {60, 150, 350, 700, 1100, 1500, 2000, 2700, 3600, 4600};
        const double focal = cam.radius * std::sqrt(cam.distance * cam.distance - 1.0);
        for (int i = 0; i < 10; ++i) {
            const double t = 1.7 + 2.3 * i, p = 0.4 + 1.1 * i;
            const V3 dir{std::cos(t) * std::sin(p), std::sin(t) * std::sin(p), std::cos(p)};
            const double wavelength = 2.0 * kPi / ks[i];
            waves.push_back({dir * ks[i], i < 3 ? 0.025 : 0.06, 0.7 * i, fadeCos(cam, focal, wavelength, kFadeStart),
                             fadeCos(cam, focal, wavelength, kFadeEnd)});
        }
    }
    void at(V3 p, double *rgb) const
    {
        const double c = dot(p, centre);
        for (int ch = 0; ch < 3; ++ch)
            rgb[ch] = 0.5;
        for (const Wave &w : waves) {
            const double u = std::clamp((c - w.cosEnd) / (w.cosStart - w.cosEnd), 0.0, 1.0);
            const double a = w.amp * u * u * (3 - 2 * u);
            if (a == 0.0)
                continue;
            const double phase = dot(w.k, p) + w.phase;
            rgb[0] += a * std::sin(phase);
            rgb[1] += a * std::sin(phase + 2.1);
            rgb[2] += a * std::sin(phase + 4.2);
        }
    }

private:
    struct Wave
    {
        V3 k;
        double amp, phase;
        double cosStart, cosEnd; // of the angle from the centre where it fades
    };
    // The cosine of the angle from the sub-camera point beyond which a
    // picture pixel, across the line of sight, spans more than
    // wavelength / pixels of the surface: |CP| / (focal cos(emission)).
    static double fadeCos(const Camera &cam, double focal, double wavelength, double pixels)
    {
        for (double a = 0.0; a < 90.0; a += 0.05) {
            const double ca = std::cos(a * kDeg), sa = std::sin(a * kDeg);
            const double toCamera = std::hypot(cam.distance - ca, sa);
            const double cosEmission = (cam.distance * ca - 1.0) / toCamera;
            if (cosEmission <= 0.0 || toCamera / (focal * cosEmission) * pixels > wavelength)
                return ca;
        }
        return 0.0;
    }
    V3 centre;
    std::vector<Wave> waves;
};

// The pinhole camera as the test sees it: the sub-camera point's outward
// normal c, its east e and north n; the picture's right and up axes are
// east and north turned by the azimuth (90: north to the left).
class Render
{
public:
    explicit Render(const Camera &cam) : cam(cam), texture(cam)
    {
        c = unitAt(cam.lat, cam.lon);
        e = {-std::sin(cam.lon * kDeg), std::cos(cam.lon * kDeg), 0};
        n = {-std::sin(cam.lat * kDeg) * std::cos(cam.lon * kDeg), -std::sin(cam.lat * kDeg) * std::sin(cam.lon * kDeg),
             std::cos(cam.lat * kDeg)};
        // The limb, at angle asin(1 / D) off the axis, lies `radius` out.
        focal = cam.radius * std::sqrt(cam.distance * cam.distance - 1.0);
    }

    // The sphere's point seen at picture position (x, y).
    bool hit(double x, double y, V3 *p) const
    {
        const double X = x - cam.cx, Y = cam.cy - y;
        const double ca = std::cos(cam.azimuth * kDeg), sa = std::sin(cam.azimuth * kDeg);
        const double a = X * ca + Y * sa, b = -X * sa + Y * ca;
        V3 d = c * -focal + e * a + n * b;
        d = d * (1.0 / std::sqrt(dot(d, d)));
        const V3 o = c * cam.distance;
        const double hb = dot(o, d), disc = hb * hb - (cam.distance * cam.distance - 1.0);
        if (!(disc > 0.0))
            return false;
        *p = o + d * (-hb - std::sqrt(disc));
        return true;
    }

    QRgb pixel(int i, int j) const
    {
        bool corner[4];
        V3 p;
        for (int k = 0; k < 4; ++k)
            corner[k] = hit(i - 0.5 + (k & 1), j - 0.5 + (k >> 1), &p);
        const bool edge = corner[0] != corner[1] || corner[0] != corner[2] || corner[0] != corner[3];
        const int s = edge ? 8 : 3;
        double sum[3] = {0, 0, 0};
        for (int b = 0; b < s; ++b) {
            for (int a = 0; a < s; ++a) {
                if (!hit(i - 0.5 + (a + 0.5) / s, j - 0.5 + (b + 0.5) / s, &p))
                    continue;
                double rgb[3];
                texture.at(p, rgb);
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += rgb[ch];
            }
        }
        const auto byte = [&](double v) { return int(std::lround(std::clamp(v / (s * s), 0.0, 1.0) * 255.0)); };
        return qRgb(byte(sum[0]), byte(sum[1]), byte(sum[2]));
    }

    QImage picture() const
    {
        QImage img(cam.side, cam.side, QImage::Format_RGB32);
        QVector<int> rows(cam.side);
        std::iota(rows.begin(), rows.end(), 0);
        QtConcurrent::blockingMap(rows, [&](int j) {
            QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(j));
            for (int i = 0; i < cam.side; ++i)
                line[i] = pixel(i, j);
        });
        return img;
    }

    // The texture averaged over the map pixel's area on the sphere, s x s
    // samples weighted by cos(latitude).
    void truth(int x, int y, int w, int h, int s, double *rgb) const
    {
        double sum[3] = {0, 0, 0}, weight = 0;
        for (int b = 0; b < s; ++b) {
            const double lat = 90.0 - (y + (b + 0.5) / s) * 180.0 / h;
            for (int a = 0; a < s; ++a) {
                const double lon = -180.0 + (x + (a + 0.5) / s) * 360.0 / w;
                double v[3];
                texture.at(unitAt(lat, lon), v);
                const double cw = std::cos(lat * kDeg);
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += cw * v[ch];
                weight += cw;
            }
        }
        for (int ch = 0; ch < 3; ++ch)
            rgb[ch] = sum[ch] / weight;
    }

    // Degrees from the sub-camera point to the map pixel's centre.
    double angleOf(int x, int y, int w, int h) const
    {
        const V3 p = unitAt(90.0 - (y + 0.5) * 180.0 / h, -180.0 + (x + 0.5) * 360.0 / w);
        return std::acos(std::clamp(dot(p, c), -1.0, 1.0)) / kDeg;
    }

    // Is the sphere's point at (lat, lon) seen, and where.
    bool project(double latDeg, double lonDeg, double *x, double *y) const
    {
        const V3 p = unitAt(latDeg, lonDeg);
        if (!(dot(p, c) > 1.0 / cam.distance))
            return false;
        const V3 d = p + c * -cam.distance; // camera to point
        const double fwd = -dot(d, c);
        const double a = focal * dot(d, e) / fwd, b = focal * dot(d, n) / fwd;
        const double ca = std::cos(cam.azimuth * kDeg), sa = std::sin(cam.azimuth * kDeg);
        *x = cam.cx + a * ca - b * sa;
        *y = cam.cy - (a * sa + b * ca);
        return true;
    }

    // Is the whole square of pixel (i, j) on the sphere.
    bool wholePixel(int i, int j) const
    {
        V3 p;
        for (int k = 0; k < 4; ++k)
            if (!hit(i - 0.5 + (k & 1), j - 0.5 + (k >> 1), &p))
                return false;
        return true;
    }

    Camera cam;

private:
    Texture texture;
    V3 c, e, n;
    double focal = 0;
};

ModelSettings settingsFor(const Camera &cam, int w, int h, Resampling r)
{
    ModelSettings s;
    s.model = CameraModel::Perspective;
    s.centerX = cam.cx;
    s.centerY = cam.cy;
    s.radius = cam.radius;
    s.distance = cam.distance;
    s.latitude = cam.lat;
    s.longitude = cam.lon;
    s.azimuth = cam.azimuth;
    s.outputSizeX = w;
    s.outputSizeY = h;
    s.resample = r;
    return s;
}

struct Rms
{
    double sum = 0;
    qint64 count = 0;
    double value() const { return count ? std::sqrt(sum / double(count)) : 0.0; }
};

} // namespace

Q_DECLARE_METATYPE(Resampling)
Q_DECLARE_METATYPE(CameraModel)

class TestResample : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accuracy_data();
    void accuracy();
    void limbFromTheDiskOnly_data();
    void limbFromTheDiskOnly();
    void withinTheDisksRange_data();
    void withinTheDisksRange();
    void classicIgnoresIt_data();
    void classicIgnoresIt();
    void keptRowsAreTheMap_data();
    void keptRowsAreTheMap();
    void formatsAgree_data();
    void formatsAgree();
    void pyramidLevelsAreBoxMeans_data();
    void pyramidLevelsAreBoxMeans();
    void pyramidSpansMakeTheSameTexels();

private:
    Render render{Camera()};
    QImage picture;
};

void TestResample::initTestCase()
{
    QElapsedTimer t;
    t.start();
    picture = render.picture();
    qInfo("picture rendered in %lld ms", t.elapsed());
}

void TestResample::accuracy_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rowStep");
    QTest::addColumn<int>("truthSamples");
    QTest::addColumn<double>("minRatio");
    QTest::addColumn<double>("maxRms");
    // About 10 and 2.4 picture pixels per map pixel under the camera; the
    // truth takes samples 0.015 degrees apart, 15 to the finest wave.
    // At 2.4 pixels a map pixel nearest errs by 0.015 on this texture, and
    // an 8-bit map alone errs by 1 / (255 sqrt(12)) = 0.0011: adaptive
    // reaches 0.0015 (10.1 times lower): the map's rounding is most of it,
    // the kernel's own error largest within a degree of the limb, where the
    // disk's pixels must stand in for those that straddle it.
    // At 10 pixels (0.0019) the footprints read the pyramid level where
    // they are 3 to 6 texels across (from 2.5 texels on 0.0022, from 2
    // texels 0.0032: coarser levels blur thin lines).
    QTest::newRow("5500 -> 2048 x 1024") << 2048 << 8 << 12 << 10.0 << 0.0021;
    QTest::newRow("5500 -> 8192 x 4096") << 8192 << 29 << 6 << 10.0 << 0.005;
}

// RMS error against the truth on the cap within 80 degrees of the point
// under the camera, on every rowStep-th map row, 0..1 a channel.
void TestResample::accuracy()
{
    QFETCH(int, width);
    QFETCH(int, rowStep);
    QFETCH(int, truthSamples);
    QFETCH(double, minRatio);
    QFETCH(double, maxRms);
    const int height = width / 2;
    const Resampling kernels[] = {Resampling::Nearest, Resampling::Bilinear, Resampling::Bicubic, Resampling::Adaptive};
    QImage maps[4];
    for (int k = 0; k < 4; ++k) {
        QString why;
        maps[k] = makeModelMap(picture, settingsFor(render.cam, width, height, kernels[k]),
                               QImage::Format_ARGB32_Premultiplied, &why);
        QVERIFY2(!maps[k].isNull(), qPrintable(why));
    }
    QVector<int> rows;
    for (int y = rowStep / 2; y < height; y += rowStep)
        rows.append(y);
    std::vector<Rms> perRow(size_t(rows.size()) * 4);

    QtConcurrent::blockingMap(rows, [&](const int &y) {
        const size_t at = size_t(&y - rows.constData()) * 4;
        for (int x = 0; x < width; ++x) {
            if (render.angleOf(x, y, width, height) > 80.0)
                continue;
            double truth[3];
            render.truth(x, y, width, height, truthSamples, truth);
            for (int k = 0; k < 4; ++k) {
                const QRgb c = reinterpret_cast<const QRgb *>(maps[k].constScanLine(y))[x];
                const double got[3] = {qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0};
                for (int ch = 0; ch < 3; ++ch)
                    perRow[at + size_t(k)].sum += (got[ch] - truth[ch]) * (got[ch] - truth[ch]);
                perRow[at + size_t(k)].count += 3;

            }
        }
    });
    Rms rms[4];
    for (size_t i = 0; i < perRow.size(); ++i) {
        rms[i % 4].sum += perRow[i].sum;
        rms[i % 4].count += perRow[i].count;
    }
    qInfo("RMS on the 80-degree cap: nearest %.5f, bilinear %.5f, bicubic %.5f, adaptive %.5f (%lld samples)",
          rms[0].value(), rms[1].value(), rms[2].value(), rms[3].value(), rms[3].count);
    QVERIFY(rms[3].count > 100000);
    QVERIFY2(rms[3].value() < maxRms, qPrintable(QString::number(rms[3].value())));
    QVERIFY2(rms[3].value() * minRatio <= rms[0].value(), qPrintable(QString::number(rms[0].value() / rms[3].value())));
}

void TestResample::limbFromTheDiskOnly_data()
{
    QTest::addColumn<Resampling>("kernel");
    QTest::newRow("adaptive") << Resampling::Adaptive;
    QTest::newRow("bilinear") << Resampling::Bilinear;
    QTest::newRow("bicubic") << Resampling::Bicubic;
}

// Beyond 80 degrees: every map pixel's colour is at least the darkest
// whole disk pixel about its footprint, less 2 %; the adaptive kernel's
// alpha is the share of its area on the visible globe.
void TestResample::limbFromTheDiskOnly()
{
    QFETCH(Resampling, kernel);
    const int w = 2048, h = 1024;
    QString why;
    const QImage map = makeModelMap(picture, settingsFor(render.cam, w, h, kernel), QImage::Format_ARGB32, &why);
    QVERIFY2(!map.isNull(), qPrintable(why));
    int checked = 0, partial = 0;
    double worstDark = 0, worstAlpha = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb got = reinterpret_cast<const QRgb *>(map.constScanLine(y))[x];
            if (render.angleOf(x, y, w, h) < 80.0 || qAlpha(got) == 0)
                continue;
            // The footprint's box in the picture and its share on the globe,
            // from 16 x 16 points of it.
            double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
            int covered = 0;
            constexpr int kCoverageSamples = 16;
            for (int b = 0; b < kCoverageSamples; ++b) {
                for (int a = 0; a < kCoverageSamples; ++a) {
                    double px = 0, py = 0;
                    const double lat = 90.0 - (y + (b + 0.5) / kCoverageSamples) * 180.0 / h;
                    const double lon = -180.0 + (x + (a + 0.5) / kCoverageSamples) * 360.0 / w;
                    if (!render.project(lat, lon, &px, &py))
                        continue;
                    ++covered;
                    minX = std::min(minX, px), maxX = std::max(maxX, px);
                    minY = std::min(minY, py), maxY = std::max(maxY, py);
                }
            }
            if (covered == 0)
                continue;
            int darkest[3] = {255, 255, 255};
            for (int j = int(std::floor(minY)) - 2; j <= int(std::ceil(maxY)) + 2; ++j) {
                for (int i = int(std::floor(minX)) - 2; i <= int(std::ceil(maxX)) + 2; ++i) {
                    if (!render.wholePixel(i, j))
                        continue;
                    const QRgb p = picture.pixel(i, j);
                    darkest[0] = std::min(darkest[0], qRed(p));
                    darkest[1] = std::min(darkest[1], qGreen(p));
                    darkest[2] = std::min(darkest[2], qBlue(p));
                }
            }
            const int channels[3] = {qRed(got), qGreen(got), qBlue(got)};
            for (int ch = 0; ch < 3; ++ch)
                worstDark = std::max(worstDark, (darkest[ch] - channels[ch]) / 255.0);
            const double share = double(covered) / (kCoverageSamples * kCoverageSamples);
            if (kernel == Resampling::Adaptive)
                worstAlpha = std::max(worstAlpha, std::abs(qAlpha(got) / 255.0 - share));
            partial += qAlpha(got) < 255;
            ++checked;
        }
    }
    qInfo("%d limb pixels, %d partly transparent; darkest below the disk by %.4f, alpha off the share by %.4f",
          checked, partial, worstDark, worstAlpha);
    QVERIFY(checked > 1000);
    QVERIFY2(worstDark <= 0.02, qPrintable(QString::number(worstDark)));
    if (kernel == Resampling::Adaptive) {
        QVERIFY(partial > checked / 20);
        // Limb pixels take 8 x 8 samples or more: a limb along a row of
        // them is off by up to 1/8.
        QVERIFY2(worstAlpha <= 0.125, qPrintable(QString::number(worstAlpha)));
    }
}

namespace {

// A checker of 64 and 192 in 6-pixel squares on a disk of radius 150 in a
// 320 x 300 picture, black around it: every kernel must stay within
// [64, 192], neither ringing at the squares' edges nor darkened by the space.
QImage checkerDisk()
{
    QImage img(320, 300, QImage::Format_RGB32);
    for (int j = 0; j < img.height(); ++j) {
        for (int i = 0; i < img.width(); ++i) {
            const bool disk = std::hypot(i - 160.2, j - 149.7) < 150.0;
            const int v = !disk ? 0 : ((i / 6 + j / 6) % 2 ? 192 : 64);
            img.setPixel(i, j, qRgb(v, v, 255 - v));
        }
    }
    return img;
}

ModelSettings checkerSettings(CameraModel model, int w, Resampling r)
{
    ModelSettings s;
    s.model = model;
    s.centerX = 160.2;
    s.centerY = 149.7;
    s.radius = 150.0;
    s.distance = model == CameraModel::Geostationary ? kGeostationaryDistance : 6.6;
    s.latitude = 37.0;
    s.longitude = -112.0;
    s.azimuth = 23.0;
    s.outputSizeX = w;
    s.outputSizeY = w / 2;
    s.resample = r;
    return s;
}

} // namespace

void TestResample::withinTheDisksRange_data()
{
    QTest::addColumn<CameraModel>("model");
    QTest::addColumn<Resampling>("kernel");
    QTest::addColumn<int>("width");
    for (CameraModel m : {CameraModel::Perspective, CameraModel::Geostationary}) {
        const char *name = m == CameraModel::Perspective ? "perspective" : "geostationary";
        for (Resampling r : {Resampling::Bilinear, Resampling::Bicubic, Resampling::Adaptive}) {
            // 1024 wide enlarges the picture, 4096 more so toward the limb.
            for (int w : {1024, 4096})
                QTest::addRow("%s %s %d", name, resamplingName(r), w) << m << r << w;
        }
    }
}

void TestResample::withinTheDisksRange()
{
    QFETCH(CameraModel, model);
    QFETCH(Resampling, kernel);
    QFETCH(int, width);
    const QImage map = makeModelMap(checkerDisk(), checkerSettings(model, width, kernel), QImage::Format_ARGB32);
    QVERIFY(!map.isNull());
    int seen = 0, outside = 0;
    for (int y = 0; y < map.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(map.constScanLine(y));
        for (int x = 0; x < map.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            ++seen;
            const int r = qRed(line[x]), b = qBlue(line[x]);
            outside += r < 64 || r > 192 || b < 63 || b > 191;
        }
    }
    QVERIFY(seen > map.width() * map.height() / 5);
    QCOMPARE(outside, 0);
}

void TestResample::classicIgnoresIt_data()
{
    QTest::addColumn<Resampling>("kernel");
    for (Resampling r : {Resampling::Nearest, Resampling::Bilinear, Resampling::Bicubic, Resampling::Adaptive})
        QTest::newRow(resamplingName(r)) << r;
}

// The classic model's map is makeMap's to the bit, whatever the choice.
void TestResample::classicIgnoresIt()
{
    QFETCH(Resampling, kernel);
    const QImage picture = checkerDisk();
    MapSettings classic;
    classic.centerX = 160;
    classic.centerY = 150;
    classic.radius = 150;
    classic.distance = 6.6;
    classic.latitude = 37.0;
    classic.longitude = -112.0;
    classic.azimuth = 23.0;
    classic.outputSizeX = 1024;
    classic.outputSizeY = 512;
    ModelSettings s = modelSettings(classic);
    s.resample = kernel;
    const QImage expected = makeMap(picture, classic);
    QCOMPARE(makeModelMap(picture, s, expected.format()), expected);
}

void TestResample::keptRowsAreTheMap_data()
{
    QTest::addColumn<CameraModel>("model");
    QTest::addColumn<Resampling>("kernel");
    QTest::addColumn<int>("width");
    QTest::newRow("perspective adaptive") << CameraModel::Perspective << Resampling::Adaptive << 1024;
    QTest::newRow("geostationary adaptive") << CameraModel::Geostationary << Resampling::Adaptive << 1024;
    // Footprints of several pixels, weighted on the picture and on a level.
    QTest::newRow("perspective adaptive, 256") << CameraModel::Perspective << Resampling::Adaptive << 256;
    QTest::newRow("geostationary adaptive, 96") << CameraModel::Geostationary << Resampling::Adaptive << 96;
    QTest::newRow("perspective bicubic") << CameraModel::Perspective << Resampling::Bicubic << 1024;
    QTest::newRow("geostationary bilinear") << CameraModel::Geostationary << Resampling::Bilinear << 1024;
}

// A batch keeps the footprints: the next frame's map and its rows, made a
// band at a time for the JPEG encoder, are a fresh map's; the kept
// footprints of one kernel serve no other.
void TestResample::keptRowsAreTheMap()
{
    QFETCH(CameraModel, model);
    QFETCH(Resampling, kernel);
    QFETCH(int, width);
    const ModelSettings s = checkerSettings(model, width, kernel);
    const QImage first = checkerDisk();
    QImage second = first.mirrored(true, false);
    dropModelMaps();
    const QImage freshSecond = makeModelMap(second, s);
    keepLookupsAtFirstSight(true);
    makeModelMap(first, s);
    const QImage kept = makeModelMap(second, s);
    const MapRows rows = keptMapRows(second, s);
    ModelSettings other = s;
    other.resample = kernel == Resampling::Adaptive ? Resampling::Bilinear : Resampling::Adaptive;
    const bool otherKept = bool(keptMapRows(second, other));
    keepLookupsAtFirstSight(false);
    dropModelMaps();
    QCOMPARE(kept, freshSecond);
    QVERIFY(!otherKept);
    QVERIFY(rows);
    std::vector<uchar> rgb(size_t(s.outputSizeX) * 3 * 7);
    for (int y = 0; y < s.outputSizeY; y += 7) {
        const int count = std::min(7, s.outputSizeY - y);
        rows(y, count, rgb.data());
        for (int i = 0; i < count; ++i) {
            const QRgb *line = reinterpret_cast<const QRgb *>(kept.constScanLine(y + i));
            for (int x = 0; x < s.outputSizeX; ++x) {
                const uchar *p = rgb.data() + (size_t(i) * s.outputSizeX + x) * 3;
                if (p[0] != qRed(line[x]) || p[1] != qGreen(line[x]) || p[2] != qBlue(line[x]))
                    QFAIL(qPrintable(QString("row %1 column %2 differs").arg(y + i).arg(x)));
            }
        }
    }
}

void TestResample::formatsAgree_data()
{
    QTest::addColumn<QImage::Format>("picture");
    QTest::newRow("RGB888") << QImage::Format_RGB888;
    QTest::newRow("grayscale") << QImage::Format_Grayscale8;
    QTest::newRow("indexed") << QImage::Format_Indexed8;
}

// Any opaque picture format gives its RGB32 copy's map; the straight map is the
// premultiplied one where opaque, and within a step where the limb thins it.
void TestResample::formatsAgree()
{
    QFETCH(QImage::Format, picture);
    const ModelSettings s = checkerSettings(CameraModel::Perspective, 2048, Resampling::Adaptive);
    const QImage source = checkerDisk().convertToFormat(picture);
    const QImage premultiplied = makeModelMap(source.convertToFormat(QImage::Format_RGB32), s);
    QCOMPARE(makeModelMap(source, s), premultiplied);
    const QImage straight = makeModelMap(source, s, QImage::Format_ARGB32);
    int partial = 0;
    for (int y = 0; y < straight.height(); ++y) {
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb a = straight.pixel(x, y), p = reinterpret_cast<const QRgb *>(premultiplied.constScanLine(y))[x];
            QCOMPARE(qAlpha(a), qAlpha(p));
            partial += qAlpha(a) > 0 && qAlpha(a) < 255;
            const QRgb back = qPremultiply(a);
            if (std::abs(qRed(back) - qRed(p)) > 1 || std::abs(qGreen(back) - qGreen(p)) > 1)
                QFAIL(qPrintable(QString("(%1, %2): %3 against %4").arg(x).arg(y).arg(a, 8, 16).arg(p, 8, 16)));
        }
    }
    QVERIFY(partial > 100);
}

void TestResample::pyramidLevelsAreBoxMeans_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("levels");
    QTest::newRow("odd sides") << 37 << 21 << 3 << 3;
    QTest::newRow("even sides") << 64 << 48 << 4 << 4;
    QTest::newRow("two rows, ends at one texel") << 9 << 2 << 6 << 4;
}

// Each texel of level k whose 2^k x 2^k pixels lie in the picture is their
// mean, channel by channel, within the half step each level rounds by; the
// roundings have no bias, so that coarse levels do not drift brighter.
void TestResample::pyramidLevelsAreBoxMeans()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, top);
    QFETCH(int, levels);
    std::vector<QRgb> pixels(size_t(width) * height);
    std::mt19937 random(12345);
    for (QRgb &p : pixels)
        p = QRgb(random());
    PicturePyramid pyramid;
    QVERIFY(pyramid.build(pixels.data(), width, width, height, top));
    QCOMPARE(pyramid.top(), levels);
    QCOMPARE(PicturePyramid::topFor(width, height, top), levels);
    double signedSum = 0;
    int count = 0;
    for (int k = 1; k <= pyramid.top(); ++k) {
        const PyramidLevel &l = pyramid.level(k);
        QCOMPARE(l.w, (pyramid.level(k - 1).w + 1) / 2);
        QCOMPARE(l.h, (pyramid.level(k - 1).h + 1) / 2);
        const int side = 1 << k;
        for (int j = 0; (j + 1) * side <= height; ++j) {
            for (int i = 0; (i + 1) * side <= width; ++i) {
                const QRgb texel = l.bits[qsizetype(j) * l.stride + i];
                for (int shift = 0; shift < 32; shift += 8) {
                    double mean = 0;
                    for (int y = j * side; y < (j + 1) * side; ++y)
                        for (int x = i * side; x < (i + 1) * side; ++x)
                            mean += (pixels[size_t(y) * width + x] >> shift) & 0xff;
                    mean /= side * side;
                    const double error = double((texel >> shift) & 0xff) - mean;
                    if (std::abs(error) > 0.5 * k + 1e-9)
                        QFAIL(qPrintable(QString("level %1 texel (%2, %3) is off by %4").arg(k).arg(i).arg(j).arg(error)));
                    signedSum += error;
                    ++count;
                }
            }
        }
    }
    QVERIFY(count > 0);
    // Rounding half steps always up would leave +0.125 a level.
    QVERIFY2(std::abs(signedSum / count) < 0.06, qPrintable(QString::number(signedSum / count)));
}

// A pyramid made only where spans list texels (as a batch's frames make it)
// has those texels as the whole one has them, the odd last column too.
void TestResample::pyramidSpansMakeTheSameTexels()
{
    const int width = 37, height = 21; // level 1 is 19 x 11, level 2 10 x 6
    std::vector<QRgb> pixels(size_t(width) * height);
    std::mt19937 random(777);
    for (QRgb &p : pixels)
        p = QRgb(random());
    PyramidSpans spans;
    spans.lo = {{}, std::vector<int>(11, INT_MAX), std::vector<int>(6, INT_MAX)};
    spans.hi = {{}, std::vector<int>(11, INT_MIN), std::vector<int>(6, INT_MIN)};
    for (int j = 1; j <= 3; ++j) {
        spans.lo[2][size_t(j)] = 2;
        spans.hi[2][size_t(j)] = 9;
    }
    for (int j = 2; j <= 7; ++j) { // what level 2's rows 1 .. 3 are made from
        spans.lo[1][size_t(j)] = j == 5 ? 1 : 4;
        spans.hi[1][size_t(j)] = 18;
    }
    PicturePyramid whole, part;
    QVERIFY(whole.build(pixels.data(), width, width, height, 2));
    QVERIFY(part.build(pixels.data(), width, width, height, 2, &spans));
    QCOMPARE(part.top(), 2);
    int compared = 0;
    for (int k = 1; k <= 2; ++k) {
        for (int j = 0; j < part.level(k).h; ++j) {
            for (int i = spans.lo[size_t(k)][size_t(j)]; i <= spans.hi[size_t(k)][size_t(j)]; ++i, ++compared) {
                const qsizetype at = qsizetype(j) * part.level(k).stride + i;
                QCOMPARE(part.level(k).bits[at], whole.level(k).bits[at]);
            }
        }
    }
    QCOMPARE(compared, 3 * 8 + 5 * 15 + 18);
}

QTEST_MAIN(TestResample)
#include "tst_resample.moc"
