// The camera models against PROJ: where every map pixel looks in the
// picture, which picture pixel the map takes, the inverse, and the limb.
// PROJ's +proj=nsper covers the sphere, +proj=geos views from the equator's
// plane (for the perspective of a spheroid too, through its angles'
// tangents); other views take PROJ's geocentric positions on the spheroid
// (+proj=cart) through a camera written out in projreference.cpp.
#include "modelmap.h"
#include "projreference.h"

#include <QtTest>
#include <cmath>
#include <limits>
#include <vector>

using projref::Kind;
using projref::Reference;
using projref::View;

Q_DECLARE_METATYPE(View)

namespace {

// 0.5 degree map pixels: a quarter of a million points per view.
constexpr int kMapW = 720;
constexpr int kMapH = 360;
// The bound the models are held to, in picture pixels, and the viewing
// angle below which it holds (beyond it a hundredth of a degree is many
// pixels along the picture).
constexpr double kMaxError = 0.02;
constexpr double kAccurateAngle = 85.0;

double lonOf(int x) { return -180.0 + (x + 0.5) * 360.0 / kMapW; }
double latOf(int y) { return 90.0 - (y + 0.5) * 180.0 / kMapH; }

View view(CameraModel model, Kind kind, double distance, double flattening, SweepAxis sweep, double lat, double lon,
          double azimuth)
{
    View v;
    v.kind = kind;
    ModelSettings &s = v.settings;
    s.model = model;
    s.centerX = 517.25;
    s.centerY = 488.6;
    s.radius = 411.37;
    s.distance = distance;
    if (flattening >= 0)
        s.flattening = flattening;
    s.sweep = sweep;
    s.latitude = lat;
    s.longitude = lon;
    s.azimuth = azimuth;
    s.outputSizeX = kMapW;
    s.outputSizeY = kMapH;
    return v;
}

View perspective(Kind kind, double d, double f, double lat, double lon, double az)
{
    return view(CameraModel::Perspective, kind, d, f, SweepAxis::Y, lat, lon, az);
}

View geostationary(Kind kind, double d, double f, SweepAxis sweep, double lat, double lon, double az)
{
    return view(CameraModel::Geostationary, kind, d, f, sweep, lat, lon, az);
}

constexpr double kUnset = -1.0; // the model's own globe
constexpr double kGeo = kGeostationaryDistance;

// Every model, globe and reference, at distances from nearly parallel to
// just above the surface, mostly away from (0, 0) and turned.
void addViews()
{
    QTest::addColumn<View>("view");
    const SweepAxis X = SweepAxis::X, Y = SweepAxis::Y;
    QTest::newRow("nsper D 100 straight on") << perspective(Kind::Nsper, 100, kUnset, 0, 0, 0);
    QTest::newRow("nsper D 100 at 37, -112, azimuth 23") << perspective(Kind::Nsper, 100, kUnset, 37, -112, 23);
    QTest::newRow("nsper D 6.6 at 37, -112, azimuth 23") << perspective(Kind::Nsper, 6.6, kUnset, 37, -112, 23);
    QTest::newRow("nsper D 6.6 at -62, 151, azimuth 300") << perspective(Kind::Nsper, 6.6, kUnset, -62, 151, 300);
    QTest::newRow("nsper D 2 at 37, -112, azimuth 23") << perspective(Kind::Nsper, 2, kUnset, 37, -112, 23);
    QTest::newRow("nsper D 2 over the north pole") << perspective(Kind::Nsper, 2, kUnset, 90, 40, 0);
    QTest::newRow("nsper D 1.05 at 12, 60, azimuth 123") << perspective(Kind::Nsper, 1.05, kUnset, 12, 60, 123);
    QTest::newRow("geos GOES-East sweep x") << geostationary(Kind::Geos, kGeo, kUnset, X, 0, -75.2, 0);
    QTest::newRow("geos Himawari sweep y, azimuth 23") << geostationary(Kind::Geos, kGeo, kUnset, Y, 0, 140.7, 23);
    QTest::newRow("geos Meteosat sweep y") << geostationary(Kind::Geos, kGeo, kUnset, Y, 0, 0, 0);
    QTest::newRow("geos sphere D 2 sweep x, -112, azimuth 23") << geostationary(Kind::Geos, 2, 0, X, 0, -112, 23);
    QTest::newRow("geos Jupiter D 3 sweep y, -112, azimuth 23")
            << geostationary(Kind::Geos, 3, kJupiterFlattening, Y, 0, -112, 23);
    QTest::newRow("geos Saturn D 100 sweep x, 37") << geostationary(Kind::Geos, 100, kSaturnFlattening, X, 0, 37, 0);
    QTest::newRow("geos WGS84 D 1.2 sweep y, azimuth 300") << geostationary(Kind::Geos, 1.2, kUnset, Y, 0, 20, 300);
    QTest::newRow("perspective Jupiter D 6.6 from the equator, -112, azimuth 23")
            << perspective(Kind::GeosTangent, 6.6, kJupiterFlattening, 0, -112, 23);
    QTest::newRow("perspective Jupiter D 2 from the equator") << perspective(Kind::GeosTangent, 2, kJupiterFlattening, 0, 0, 0);
    QTest::newRow("perspective Saturn D 100 from the equator, azimuth 300")
            << perspective(Kind::GeosTangent, 100, kSaturnFlattening, 0, 151, 300);
    QTest::newRow("perspective Jupiter D 6.6 at 37, -112, azimuth 23")
            << perspective(Kind::Cartesian, 6.6, kJupiterFlattening, 37, -112, 23);
    QTest::newRow("perspective Saturn D 2 at -25, 151, azimuth 300")
            << perspective(Kind::Cartesian, 2, kSaturnFlattening, -25, 151, 300);
    QTest::newRow("perspective Saturn D 100 at 26.7, 0") << perspective(Kind::Cartesian, 100, kSaturnFlattening, 26.7, 0, 0);
    QTest::newRow("geostationary WGS84 sweep x at 37, -112, azimuth 23")
            << geostationary(Kind::Cartesian, kGeo, kUnset, X, 37, -112, 23);
    QTest::newRow("geostationary Jupiter D 3 sweep y at -62, 151")
            << geostationary(Kind::Cartesian, 3, kJupiterFlattening, Y, -62, 151, 0);
}

struct Worst
{
    double error = 0;
    int compared = 0;
    void add(double e)
    {
        error = std::max(error, e);
        ++compared;
    }
};

// A picture whose pixels name themselves: red and green the low bytes of x
// and y, blue their high nibbles.
QImage codedPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4));
    }
    return img;
}

QPoint decoded(QRgb c)
{
    return {qRed(c) | ((qBlue(c) & 15) << 8), qGreen(c) | ((qBlue(c) >> 4) << 8)};
}

// Within this much of a pixel's edge either neighbour is a fair sample.
bool nearEdge(double v)
{
    const double f = v + 0.5 - std::floor(v + 0.5);
    return f < kMaxError || f > 1.0 - kMaxError;
}

ModelCamera cameraOf(const View &v)
{
    ModelCamera c;
    const QString problem = setUpModelCamera(v.settings, &c);
    if (!problem.isEmpty())
        qFatal("%s", qPrintable(problem));
    return c;
}

} // namespace

class ModelAccuracyTest : public QObject
{
    Q_OBJECT

private slots:
    void positions_data() { addViews(); }
    void positions();
    void samples_data();
    void samples();
    void inverse_data() { addViews(); }
    void inverse();
    void limb_data() { addViews(); }
    void limb();
};

// The lookup's position of every map pixel (what makeModelMap samples at)
// and the single-point forward, against the reference; and the globe seen
// exactly where the reference sees it, but for a tenth of a degree at the limb.
void ModelAccuracyTest::positions()
{
    QFETCH(View, view);
    const Reference ref(view);
    QVERIFY(ref.valid());
    ModelLookup lookup;
    QCOMPARE(lookup.setUp(view.settings), QString());
    std::vector<double> xs(kMapW), ys(kMapW);
    Worst rows, points;
    int seenWrongly = 0;
    for (int y = 0; y < kMapH; ++y) {
        lookup.row(y, xs.data(), ys.data());
        for (int x = 0; x < kMapW; ++x) {
            const double lat = latOf(y), lon = lonOf(x);
            const double angle = ref.viewingAngle(lat, lon);
            const bool seen = std::isfinite(xs[x]) && std::isfinite(ys[x]);
            if ((angle < 89.9 && !seen) || (angle > 90.1 && seen))
                ++seenWrongly;
            double rx = 0, ry = 0, fx = 0, fy = 0;
            if (angle >= kAccurateAngle || !ref.picture(lat, lon, &rx, &ry))
                continue;
            rows.add(seen ? std::hypot(xs[x] - rx, ys[x] - ry) : 1e9);
            const bool forward = modelForward(lookup.camera(), lat, lon, &fx, &fy);
            points.add(forward ? std::hypot(fx - rx, fy - ry) : 1e9);
        }
    }
    qInfo("%d map pixels: max error %.2g px (lookup), %.2g px (forward)", rows.compared, rows.error, points.error);
    QCOMPARE(seenWrongly, 0);
    QVERIFY(rows.compared > 1000);
    QVERIFY2(rows.error <= kMaxError, qPrintable(QString::number(rows.error)));
    QVERIFY2(points.error <= kMaxError, qPrintable(QString::number(points.error)));
}

void ModelAccuracyTest::samples_data()
{
    QTest::addColumn<View>("view");
    QTest::addColumn<QSize>("picture");
    const auto moved = [](View v, double cx, double cy) {
        v.settings.centerX = cx;
        v.settings.centerY = cy;
        return v;
    };
    QTest::newRow("nsper D 6.6 at 37, -112, azimuth 23, cut by the left border")
            << moved(perspective(Kind::Nsper, 6.6, kUnset, 37, -112, 23), 150.3, 402.7) << QSize(1000, 800);
    QTest::newRow("nsper D 2 at -62, 151, azimuth 300, whole")
            << perspective(Kind::Nsper, 2, kUnset, -62, 151, 300) << QSize(1100, 1000);
    QTest::newRow("geos GOES-East sweep x, cut by the bottom border")
            << moved(geostationary(Kind::Geos, kGeo, kUnset, SweepAxis::X, 0, -75.2, 0), 600.5, 700.5) << QSize(1200, 900);
    QTest::newRow("geos Himawari sweep y, azimuth 23, cut by the top border")
            << moved(geostationary(Kind::Geos, kGeo, kUnset, SweepAxis::Y, 0, 140.7, 23), 500, 111.1) << QSize(1000, 900);
    QTest::newRow("perspective Jupiter D 6.6 at 37, -112, azimuth 23, cut by the right border")
            << moved(perspective(Kind::Cartesian, 6.6, kJupiterFlattening, 37, -112, 23), 812.9, 450) << QSize(1000, 900);
}

// makeModelMap's nearest samples take, for every map pixel, the picture
// pixel that contains the reference's position, and nothing where the
// reference sees no globe or the position lies off the picture.
void ModelAccuracyTest::samples()
{
    QFETCH(View, view);
    QFETCH(QSize, picture);
    const Reference ref(view);
    QVERIFY(ref.valid());
    QString problem;
    ModelSettings nearest = view.settings;
    nearest.resample = Resampling::Nearest;
    const QImage map = makeModelMap(codedPicture(picture.width(), picture.height()), nearest,
                                    QImage::Format_ARGB32, &problem);
    QVERIFY2(!map.isNull(), qPrintable(problem));
    const QRectF inside(-0.5 + kMaxError, -0.5 + kMaxError, picture.width() - 2 * kMaxError,
                        picture.height() - 2 * kMaxError);
    const QRectF outside(-0.5 - kMaxError, -0.5 - kMaxError, picture.width() + 2 * kMaxError,
                         picture.height() + 2 * kMaxError);
    int checked = 0, wrong = 0, blank = 0;
    for (int y = 0; y < kMapH; ++y) {
        for (int x = 0; x < kMapW; ++x) {
            const QRgb c = map.pixel(x, y);
            const double lat = latOf(y), lon = lonOf(x);
            const double angle = ref.viewingAngle(lat, lon);
            double rx = 0, ry = 0;
            const bool seen = angle < 90.0 && ref.picture(lat, lon, &rx, &ry);
            if (angle > 90.1 || (seen && !outside.contains(rx, ry))) {
                wrong += qAlpha(c) != 0;
                ++blank;
                continue;
            }
            if (!seen || angle >= kAccurateAngle || !inside.contains(rx, ry) || nearEdge(rx) || nearEdge(ry))
                continue;
            ++checked;
            const QPoint expected(int(std::floor(rx + 0.5)), int(std::floor(ry + 0.5)));
            wrong += qAlpha(c) != 255 || decoded(c) != expected;
        }
    }
    qInfo("%d map pixels sampled, %d transparent, %d wrong", checked, blank, wrong);
    QVERIFY(checked > 10000 && blank > 10000);
    QCOMPARE(wrong, 0);
}

// Picture positions over the disk back to the globe: the reference puts the
// point found where it started; off the disk PROJ's inverse fails too.
void ModelAccuracyTest::inverse()
{
    QFETCH(View, view);
    const Reference ref(view);
    const ModelCamera camera = cameraOf(view);
    const ModelSettings &s = view.settings;
    Worst worst;
    int missedWrongly = 0;
    for (double y = s.centerY - 1.1 * s.radius; y <= s.centerY + 1.1 * s.radius; y += 3.7) {
        for (double x = s.centerX - 1.1 * s.radius; x <= s.centerX + 1.1 * s.radius; x += 3.7) {
            double lat = 0, lon = 0, rx = 0, ry = 0, plat = 0, plon = 0;
            const bool hit = modelInverse(camera, x, y, &lat, &lon);
            const bool projHit = ref.inverse(x, y, &plat, &plon);
            if (ref.hasInverse() && hit != projHit && (!hit || ref.viewingAngle(lat, lon) < 89.0))
                ++missedWrongly;
            if (hit && ref.viewingAngle(lat, lon) < kAccurateAngle)
                worst.add(ref.picture(lat, lon, &rx, &ry) ? std::hypot(rx - x, ry - y) : 1e9);
        }
    }
    qInfo("%d picture positions: max error %.2g px", worst.compared, worst.error);
    QCOMPARE(missedWrongly, 0);
    QVERIFY(worst.compared > 1000);
    QVERIFY2(worst.error <= kMaxError, qPrintable(QString::number(worst.error)));
}

// The outline is the limb: a fiftieth of a pixel inside it the globe is seen
// at a grazing angle, as far outside not at all; and the limb crosses the
// equator's direction at `radius`.
void ModelAccuracyTest::limb()
{
    QFETCH(View, view);
    const Reference ref(view);
    const ModelCamera camera = cameraOf(view);
    const ModelSettings &s = view.settings;
    const QPointF centre(s.centerX, s.centerY);
    const double az = s.azimuth * 3.14159265358979323846 / 180.0;
    QPolygonF probes = modelOutline(camera, 360);
    probes << centre + s.radius * QPointF(std::cos(az), -std::sin(az))
           << centre - s.radius * QPointF(std::cos(az), -std::sin(az));
    double flattest = 90;
    int wrong = 0;
    for (const QPointF &p : probes) {
        const QPointF in = centre - p;
        const QPointF step = in * (kMaxError / std::hypot(in.x(), in.y()));
        double lat = 0, lon = 0;
        if (modelInverse(camera, p.x() + step.x(), p.y() + step.y(), &lat, &lon))
            flattest = std::min(flattest, ref.viewingAngle(lat, lon));
        else
            ++wrong;
        const QPointF out = p - step;
        wrong += modelInverse(camera, out.x(), out.y(), &lat, &lon) ? 1 : 0;
        wrong += ref.hasInverse() && ref.inverse(out.x(), out.y(), &lat, &lon) ? 1 : 0;
    }
    qInfo("viewing angle %.2f px inside the limb: at least %.3f degrees", kMaxError, flattest);
    QCOMPARE(wrong, 0);
    QVERIFY(flattest > 88.0);
}

QTEST_GUILESS_MAIN(ModelAccuracyTest)
#include "tst_modelaccuracy.moc"
