// Round trip: a rendered globe of coded cells, turned back into a map by the
// engine, should show every cell where its latitude and longitude are.
#include "globerender.h"
#include "mappipeline.h"

#include <QtTest>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPicture = 1000;
constexpr int kRadius = 490;
constexpr int kMapW = 2048;
constexpr int kMapH = 1024;

double rad(double d) { return d * kPi / 180.0; }

double angularDistance(double lat1, double lon1, double lat2, double lon2)
{
    const double c = std::sin(rad(lat1)) * std::sin(rad(lat2))
        + std::cos(rad(lat1)) * std::cos(rad(lat2)) * std::cos(rad(lon2 - lon1));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / kPi;
}

GlobeView pictureView(double distance, double lat, double lon)
{
    GlobeView v;
    v.width = v.height = kPicture;
    v.centerX = v.centerY = kPicture / 2;
    v.radius = kRadius;
    v.distance = distance;
    v.latitude = lat;
    v.longitude = lon;
    return v;
}

QImage roundTripMap(double distance, double lat, double lon)
{
    const QImage picture = renderGlobe(pictureView(distance, lat, lon), GlobeTexture::cells());
    MapSettings s;
    s.centerX = s.centerY = kPicture / 2;
    s.radius = kRadius;
    s.distance = distance;
    s.outputSizeX = kMapW;
    s.outputSizeY = kMapH;
    s.latitude = lat;
    s.longitude = lon;
    s.azimuth = 0.0;
    return makeMap(picture, s);
}

// Within a map pixel's arc (at the equator's scale) of a cell border, measured
// on the sphere, either neighbour is a fair answer. Toward the poles a meridian
// border takes more map pixels of its neighbourhood.
bool nearCellEdge(double lat, double lon, int mapW, int mapH)
{
    return std::fabs(std::remainder(lat, 10.0)) < 180.0 / mapH
        || std::fabs(std::remainder(lon, 10.0)) * std::cos(rad(lat)) < 360.0 / mapW;
}

struct Share
{
    int good = 0;
    int total = 0;
    double value() const { return total ? double(good) / total : 0.0; }
};

// Map pixels of the cap within `maxAngle` degrees of (lat0, lon0) that show the
// cell of their own latitude and longitude.
Share cellShare(const QImage &map, double lat0, double lon0, double maxAngle)
{
    Share share;
    for (int row = 0; row < map.height(); ++row) {
        const double lat = 90.0 - (row + 0.5) * 180.0 / map.height();
        for (int col = 0; col < map.width(); ++col) {
            const double lon = -180.0 + (col + 0.5) * 360.0 / map.width();
            if (angularDistance(lat0, lon0, lat, lon) > maxAngle || nearCellEdge(lat, lon, map.width(), map.height()))
                continue;
            int wantLat, wantLon, gotLat, gotLon;
            cellOf(lat, lon, &wantLat, &wantLon);
            ++share.total;
            if (decodeCell(map.pixel(col, row), &gotLat, &gotLon) && gotLat == wantLat && gotLon == wantLon)
                ++share.good;
        }
    }
    return share;
}

// The cap the engine unrolls stops about a degree inside the limb; stay clear of it.
double measuredCap(double distance)
{
    const double limb = 90.0 - std::asin(1.0 / distance) * 180.0 / kPi;
    return std::min(70.0, limb - 5.0);
}

Share roundTripShare(double distance, double lat, double lon)
{
    const QImage map = roundTripMap(distance, lat, lon);
    if (map.size() != QSize(kMapW, kMapH))
        return Share();
    return cellShare(map, lat, lon, measuredCap(distance));
}

// The point t degrees from (lat0, lon0) toward north (bearing 0) or east (90);
// at a pole, north is the limit of the local north from nearby.
void travel(double lat0, double lon0, double t, double bearing, double *lat, double *lon)
{
    const double p = rad(lat0), l = rad(lon0), ct = std::cos(rad(t)), st = std::sin(rad(t));
    const double cb = std::cos(rad(bearing)), sb = std::sin(rad(bearing));
    const double x = ct * std::cos(p) * std::cos(l) + st * (cb * -std::sin(p) * std::cos(l) + sb * -std::sin(l));
    const double y = ct * std::cos(p) * std::sin(l) + st * (cb * -std::sin(p) * std::sin(l) + sb * std::cos(l));
    const double z = ct * std::sin(p) + st * cb * std::cos(p);
    *lat = std::asin(std::clamp(z, -1.0, 1.0)) * 180.0 / kPi;
    *lon = std::atan2(y, x) * 180.0 / kPi;
}

} // namespace

class TestRoundtrip : public QObject
{
    Q_OBJECT

private slots:
    void cellColoursDecode();
    void pictureFollowsThePerspectiveCamera_data();
    void pictureFollowsThePerspectiveCamera();
    void mapShowsEachCellInPlace_data();
    void mapShowsEachCellInPlace();
    void shortDistanceLosesOuterCells();
};

void TestRoundtrip::cellColoursDecode()
{
    QSet<QRgb> seen;
    for (int la = 0; la < 18; ++la) {
        for (int lo = 0; lo < 36; ++lo) {
            const QRgb c = cellColor(la, lo);
            int gotLat = -1, gotLon = -1;
            QVERIFY(decodeCell(c, &gotLat, &gotLon));
            QCOMPARE(gotLat, la);
            QCOMPARE(gotLon, lo);
            QVERIFY(!decodeCell(c ^ 0x010000, &gotLat, &gotLon));  // red off by one
            const QRgb wrongBlue = qRgb(qRed(c), qGreen(c), qBlue(cellColor(la, (lo + 1) % 36)));
            QVERIFY(!decodeCell(wrongBlue, &gotLat, &gotLon));
            seen.insert(c);
        }
    }
    QCOMPARE(seen.size(), 18 * 36);
    int la, lo;
    QVERIFY(!decodeCell(qRgba(0, 0, 0, 0), &la, &lo));
    QVERIFY(!decodeCell(qRgb(0, 0, 0), &la, &lo));
    QVERIFY(!decodeCell(cellColor(3, 4) & 0x00ffffff, &la, &lo));  // transparent copy
}

void TestRoundtrip::pictureFollowsThePerspectiveCamera_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("lat0");
    QTest::addColumn<double>("lon0");
    QTest::newRow("parallel view over the gulf of guinea") << 100.0 << 0.0 << 0.0;
    QTest::newRow("geostationary view, off axis") << 6.6 << 37.0 << -112.0;
    QTest::newRow("close view over the north pole") << 2.0 << 90.0 << 45.0;
}

// A point t degrees from the sub-camera point is seen f sin t / (D - cos t)
// pixels from the disk centre, north above and east to the right; the limb
// lies at the radius.
void TestRoundtrip::pictureFollowsThePerspectiveCamera()
{
    QFETCH(double, distance);
    QFETCH(double, lat0);
    QFETCH(double, lon0);
    const GlobeView v = pictureView(distance, lat0, lon0);
    const double f = globeFocalLength(v.radius, distance);
    const double cx = v.centerX, cy = v.centerY;
    double lat, lon, wantLat, wantLon;
    QVERIFY(pictureToLatLon(v, cx, cy, &lat, &lon));
    QVERIFY(angularDistance(lat, lon, lat0, lon0) < 1e-9);
    for (double t : {5.0, 30.0, 55.0}) {
        const double rho = f * std::sin(rad(t)) / (distance - std::cos(rad(t)));
        QVERIFY(pictureToLatLon(v, cx, cy - rho, &lat, &lon));
        travel(lat0, lon0, t, 0.0, &wantLat, &wantLon);
        QVERIFY2(angularDistance(lat, lon, wantLat, wantLon) < 1e-9, qPrintable(QString("north %1").arg(t)));
        QVERIFY(pictureToLatLon(v, cx + rho, cy, &lat, &lon));
        travel(lat0, lon0, t, 90.0, &wantLat, &wantLon);
        QVERIFY2(angularDistance(lat, lon, wantLat, wantLon) < 1e-9, qPrintable(QString("east %1").arg(t)));
    }
    for (double a = 0.0; a < 360.0; a += 45.0) {
        const double dx = std::cos(rad(a)), dy = std::sin(rad(a));
        QVERIFY(pictureToLatLon(v, cx + dx * (kRadius - 0.01), cy + dy * (kRadius - 0.01), &lat, &lon));
        QVERIFY(!pictureToLatLon(v, cx + dx * (kRadius + 0.01), cy + dy * (kRadius + 0.01), &lat, &lon));
    }
}

void TestRoundtrip::mapShowsEachCellInPlace_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("lat0");
    QTest::addColumn<double>("lon0");
    QTest::addColumn<double>("floor");
    QTest::newRow("parallel view, on the axis") << 100.0 << 0.0 << 0.0 << 0.99;
    QTest::newRow("parallel view, off axis") << 100.0 << 37.0 << -112.0 << 0.97;
    QTest::newRow("geostationary, on the axis") << 6.6 << 0.0 << 0.0 << 0.85;
    QTest::newRow("geostationary, off axis") << 6.6 << 37.0 << -112.0 << 0.75;
    QTest::newRow("close view, on the axis") << 2.0 << 0.0 << 0.0 << 0.93;
}

void TestRoundtrip::mapShowsEachCellInPlace()
{
    QFETCH(double, distance);
    QFETCH(double, lat0);
    QFETCH(double, lon0);
    QFETCH(double, floor);
    const Share share = roundTripShare(distance, lat0, lon0);
    qInfo("distance %g, centre (%g, %g), within %g deg: %d of %d map pixels in their cell (%.2f %%)",
          distance, lat0, lon0, measuredCap(distance), share.good, share.total, 100.0 * share.value());
    QVERIFY(share.total > 0);
    QVERIFY2(share.value() >= floor, qPrintable(QString("share %1 below %2").arg(share.value()).arg(floor)));
}

// The engine pulls the outer disk inward by about 1 % of its radius at short
// distances, so the outer cells land a little off; from afar they do not.
void TestRoundtrip::shortDistanceLosesOuterCells()
{
    const double far = roundTripShare(100.0, 0.0, 0.0).value();
    const double near = roundTripShare(6.6, 0.0, 0.0).value();
    qInfo("share at distance 100: %.4f, at 6.6: %.4f", far, near);
    QVERIFY2(near < far - 0.05, qPrintable(QString("%1 not below %2").arg(near).arg(far)));
}

QTEST_MAIN(TestRoundtrip)
#include "tst_roundtrip.moc"
