// The camera models' maps without external references: refused settings,
// the classic model handed through, round trips of pictures from the globe
// renderer, the azimuth as the classic pipeline reads it, kept samples,
// threads and picture formats.
#include "globerender.h"
#include "imagecompare.h"
#include "mapinternals.h"
#include "gatherrow.h"
#include "modelmap.h"

#include <QPainter>
#include <QThreadPool>
#include <QtTest>
#include <cmath>
#include <limits>
#include <random>

Q_DECLARE_METATYPE(CameraModel)
Q_DECLARE_METATYPE(QImage::Format)

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double rad(double d) { return d * kPi / 180.0; }

ModelSettings settingsFor(CameraModel model, double cx, double cy, double r, double d, int w, int h, double lat,
                          double lon, double az)
{
    ModelSettings s;
    s.model = model;
    s.centerX = cx;
    s.centerY = cy;
    s.radius = r;
    s.distance = d;
    s.outputSizeX = w;
    s.outputSizeY = h;
    s.latitude = lat;
    s.longitude = lon;
    s.azimuth = az;
    return s;
}

// Random opaque or translucent colours.
QImage noise(int w, int h, bool translucent, quint32 seed = 7)
{
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, translucent ? rng() : (rng() | 0xff000000u));
    return img;
}

double angularDistance(double lat1, double lon1, double lat2, double lon2)
{
    const double c = std::sin(rad(lat1)) * std::sin(rad(lat2))
            + std::cos(rad(lat1)) * std::cos(rad(lat2)) * std::cos(rad(lon2 - lon1));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / kPi;
}

QPointF centroid(const QImage &map, QRgb colour)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x)
            if ((map.pixel(x, y) | 0xff000000u) == colour && qAlpha(map.pixel(x, y)) == 255) {
                sx += x;
                sy += y;
                ++n;
            }
    return n ? QPointF(sx / n, sy / n) : QPointF(-1000, -1000);
}

} // namespace

class ModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void classicModelIsMakeMap();
    void globeAtThePicturesEdge_data();
    void globeAtThePicturesEdge();
    void rowSpans_data();
    void rowSpans();
    void outlineShapes_data();
    void outlineShapes();
    void renderedGlobe_data();
    void renderedGlobe();
    void azimuthAsClassic_data();
    void azimuthAsClassic();
    void outlineFromTheEquator();
    void keptSamples_data();
    void keptSamples();
    void threadsMakeTheSameMap();
    void formats_data();
    void formats();
};

void ModelsTest::refusals_data()
{
    QTest::addColumn<CameraModel>("model");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("reason"); // a word the message must hold
    const CameraModel P = CameraModel::Perspective, G = CameraModel::Geostationary, C = CameraModel::Classic;
    QTest::newRow("flattening below 0") << P << "flattening" << -0.01 << "flattening";
    QTest::newRow("flattening 0.5") << G << "flattening" << 0.5 << "flattening";
    QTest::newRow("flattening NaN") << G << "flattening" << kNaN << "flattening";
    QTest::newRow("distance 1: the camera on the surface") << P << "distance" << 1.0 << "distance";
    QTest::newRow("distance 0.5: inside the globe") << G << "distance" << 0.5 << "distance";
    QTest::newRow("distance infinite") << P << "distance" << kInf << "distance";
    QTest::newRow("distance NaN") << G << "distance" << kNaN << "distance";
    QTest::newRow("centre x NaN") << P << "centerX" << kNaN << "centre";
    QTest::newRow("centre y infinite") << G << "centerY" << -kInf << "centre";
    QTest::newRow("radius 0") << P << "radius" << 0.0 << "radius";
    QTest::newRow("radius negative") << G << "radius" << -40.0 << "radius";
    QTest::newRow("radius infinite") << P << "radius" << kInf << "radius";
    QTest::newRow("latitude beyond the pole") << P << "latitude" << 90.5 << "latitude";
    QTest::newRow("latitude NaN") << G << "latitude" << kNaN << "latitude";
    QTest::newRow("longitude infinite") << P << "longitude" << kInf << "longitude";
    QTest::newRow("azimuth NaN") << G << "azimuth" << kNaN << "azimuth";
    QTest::newRow("output 0 wide") << P << "outputSizeX" << 0.0 << "output size";
    QTest::newRow("output beyond 2 GiB") << G << "outputSizeY" << 1e7 << "output size";
    QTest::newRow("no picture") << P << "picture" << 0.0 << "no picture";
    QTest::newRow("classic centre between pixels") << C << "centerX" << 60.5 << "whole pixels";
    QTest::newRow("classic camera inside the globe") << C << "distance" << 0.5 << "distance";
}

// Refused before any work, with the reason, never a crash or an empty map;
// the camera's set-up refuses the same settings for the same reason.
void ModelsTest::refusals()
{
    QFETCH(CameraModel, model);
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QString, reason);
    ModelSettings s = settingsFor(model, 60, 50, 40, 6.6, 64, 32, 37, -112, 23);
    QImage picture = noise(120, 100, false);
    if (field == "flattening")
        s.flattening = value;
    else if (field == "distance")
        s.distance = value;
    else if (field == "centerX")
        s.centerX = value;
    else if (field == "centerY")
        s.centerY = value;
    else if (field == "radius")
        s.radius = value;
    else if (field == "latitude")
        s.latitude = value;
    else if (field == "longitude")
        s.longitude = value;
    else if (field == "azimuth")
        s.azimuth = value;
    else if (field == "outputSizeX")
        s.outputSizeX = int(value);
    else if (field == "outputSizeY")
        s.outputSizeY = int(value);
    else if (field == "picture")
        picture = QImage();
    QString problem;
    QVERIFY(makeModelMap(picture, s, QImage::Format_ARGB32_Premultiplied, &problem).isNull());
    QVERIFY2(problem.contains(reason), qPrintable(problem));
    if (model != CameraModel::Classic && !picture.isNull()) {
        ModelCamera camera;
        QCOMPARE(setUpModelCamera(s, &camera), problem);
    }
}

void ModelsTest::globeAtThePicturesEdge_data()
{
    QTest::addColumn<CameraModel>("model");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<bool>("refused");
    const CameraModel P = CameraModel::Perspective, G = CameraModel::Geostationary;
    // Radius 40 on a 120 x 100 picture whose pixels span [-0.5, 119.5).
    QTest::newRow("perspective, limb 0.5 px left of the picture") << P << QPointF(-41, 50) << true;
    QTest::newRow("perspective, limb 0.2 px into it") << P << QPointF(-40.3, 50) << false;
    QTest::newRow("perspective, beyond the bottom") << P << QPointF(60, 140.6) << true;
    QTest::newRow("perspective, far off") << P << QPointF(-5000, -5000) << true;
    QTest::newRow("geostationary, limb 0.5 px right of it") << G << QPointF(160, 50) << true;
    QTest::newRow("geostationary, limb 0.2 px into it") << G << QPointF(159.3, 50) << false;
    QTest::newRow("geostationary, above the top") << G << QPointF(60, -41) << true;
}

// A map of a globe that misses the picture would be blank: refused with
// the reason; one that reaches it by a fraction of a pixel is made.
void ModelsTest::globeAtThePicturesEdge()
{
    QFETCH(CameraModel, model);
    QFETCH(QPointF, centre);
    QFETCH(bool, refused);
    const ModelSettings s = settingsFor(model, centre.x(), centre.y(), 40, 6.6, 64, 32, 0, 0, 0);
    const QString problem = conversionProblem(QSize(120, 100), s);
    QCOMPARE(problem.isEmpty(), !refused);
    if (refused) {
        QVERIFY2(problem.contains("does not overlap"), qPrintable(problem));
        QString why;
        QVERIFY(makeModelMap(noise(120, 100, false), s, QImage::Format_ARGB32_Premultiplied, &why).isNull());
        QCOMPARE(why, problem);
    }
}

void ModelsTest::outlineShapes_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<double>("flattening");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("minorDeg"); // direction of the minor axis, either way
    const int P = int(CameraModel::Perspective), G = int(CameraModel::Geostationary), C = int(CameraModel::Classic);
    QTest::newRow("sphere") << P << 0.0 << 30.0 << 0.0 << 1.0 << 0.0;
    QTest::newRow("classic has no shape") << C << 0.3 << 0.0 << 0.0 << 1.0 << 0.0;
    // From the equator's plane, nearly parallel: the axes are 1 and 1 - f.
    QTest::newRow("oblate from the equator") << P << 0.1 << 0.0 << 0.0 << 0.9 << 90.0;
    // Turned by the azimuth: the polar axis leans with it.
    QTest::newRow("oblate, azimuth 30") << P << 0.1 << 0.0 << 30.0 << 0.9 << 60.0;
    // From over the pole the outline is the equator: a circle.
    QTest::newRow("oblate from over the pole") << P << 0.1 << 90.0 << 0.0 << 1.0 << 0.0;
    QTest::newRow("WGS84 from geostationary orbit") << G << -1.0 << 0.0 << 0.0 << 0.9966 << 90.0;
}

// The shape the fit is given: the axes of the projected outline.
void ModelsTest::outlineShapes()
{
    QFETCH(int, model);
    QFETCH(double, flattening);
    QFETCH(double, lat);
    QFETCH(double, azimuth);
    QFETCH(double, ratio);
    QFETCH(double, minorDeg);
    ModelSettings s = settingsFor(CameraModel(model), 500, 400, 300, model == int(CameraModel::Geostationary) ? kGeostationaryDistance : 100,
                                  64, 32, lat, 10, azimuth);
    if (flattening >= 0.0)
        s.flattening = flattening;
    double q = 0, angle = 0;
    outlineShape(s, &q, &angle);
    QVERIFY2(std::abs(q - ratio) < 2e-3, qPrintable(QString::number(q, 'g', 8)));
    if (ratio < 1.0) {
        // A direction, so either end of the axis.
        const double off = std::remainder(angle * 180.0 / kPi - minorDeg, 180.0);
        QVERIFY2(std::abs(off) < 0.5, qPrintable(QString::number(angle * 180.0 / kPi)));
    }
}

void ModelsTest::rowSpans_data()
{
    QTest::addColumn<QVector<int>>("index");
    QTest::newRow("no samples") << QVector<int>{-1, -1, -1, -1};
    QTest::newRow("all samples") << QVector<int>{4, 0, 2, 9};
    QTest::newRow("a cap in the middle") << QVector<int>{-1, -1, 3, 4, 5, -1};
    QTest::newRow("a cap round the edge") << QVector<int>{7, 8, -1, -1, -1, -1, 1, 2};
    QTest::newRow("holes, the longest left out") << QVector<int>{-1, 1, -1, 2, -1, -1, -1, 3, -1, -1, 4, -1};
    QTest::newRow("one sample") << QVector<int>{-1, -1, 6, -1};
    QTest::newRow("empty row") << QVector<int>{};
}

// A kept row made through its span is the row made offset by offset.
void ModelsTest::rowSpans()
{
    QFETCH(QVector<int>, index);
    struct Offset
    {
        QRgb operator()(qint32 i) const { return 0xff000000u | quint32(i + 1); }
    };
    const int w = index.size();
    const std::vector<qint32> offsets(index.begin(), index.end());
    std::vector<QRgb> plain(size_t(w) + 1, 0xdeadbeefu), spanned(size_t(w) + 1, 0xdeadbeefu);
    colourRow(Offset(), offsets.data(), plain.data(), w);
    const RowSpan span = rowSpan(offsets.data(), w);
    colourSpan(Offset(), offsets.data(), span, spanned.data(), w);
    QCOMPARE(spanned, plain);
    QVERIFY(span.first <= span.gapFirst && span.gapFirst <= span.gapLast && span.gapLast <= span.last && span.last <= w);
    // The offsets the span leaves out are all -1.
    for (int x = 0; x < w; ++x)
        if (x < span.first || (x >= span.gapFirst && x < span.gapLast) || x >= span.last)
            QCOMPARE(offsets[size_t(x)], -1);
}

// Latitude 37, longitude -112, azimuth 23, a disk cut by the border.
void ModelsTest::classicModelIsMakeMap()
{
    const QImage picture = noise(200, 160, true);
    const ModelSettings s = settingsFor(CameraModel::Classic, 30, 70, 66, 4.0, 400, 200, 37, -112, 23);
    MapSettings classic;
    QVERIFY(classicSettings(s, &classic));
    QString problem;
    const QImage map = makeModelMap(picture, s, platformMapFormat(), &problem);
    QVERIFY2(!map.isNull(), qPrintable(problem));
    COMPARE_IMAGES(map, makeMap(picture, classic));
}

void ModelsTest::renderedGlobe_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("lat0");
    QTest::addColumn<double>("lon0");
    QTest::addColumn<double>("azimuth"); // the rendered picture turned by it
    QTest::newRow("D 100 straight on") << 100.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("D 6.6 at 37, -112") << 6.6 << 37.0 << -112.0 << 0.0;
    QTest::newRow("D 6.6 at 37, -112, turned by 23") << 6.6 << 37.0 << -112.0 << 23.0;
    QTest::newRow("D 2 at -62, 151, turned by 300") << 2.0 << -62.0 << 151.0 << 300.0;
}

// The globe renderer (a sphere seen by a pinhole camera, pixel x covering
// [x, x + 1)) draws 10-degree cells; turned back into a map, the cap shows
// each cell in place. A picture pixel spans about 0.2 degrees at the
// centre, so cells are judged a degree clear of their borders; the turn
// (Qt's nearest-pixel transform) moves colours by up to a pixel more, which
// near the cap's edge can reach across a degree: a thousandth may differ.
void ModelsTest::renderedGlobe()
{
    QFETCH(double, distance);
    QFETCH(double, lat0);
    QFETCH(double, lon0);
    QFETCH(double, azimuth);
    GlobeView v;
    v.width = v.height = 800;
    v.centerX = 397.3;
    v.centerY = 402.6;
    v.radius = 380.4;
    v.distance = distance;
    v.latitude = lat0;
    v.longitude = lon0;
    v.transparent = true;
    QImage picture = renderGlobe(v, GlobeTexture::cells());
    QPointF centre(v.centerX, v.centerY);
    if (azimuth != 0.0) {
        // Qt's positive angles turn clockwise on the screen: north goes left.
        const QTransform turn = QTransform().rotate(-azimuth);
        centre = QImage::trueMatrix(turn, picture.width(), picture.height()).map(centre);
        picture = picture.transformed(turn);
    }
    const ModelSettings s = settingsFor(CameraModel::Perspective, centre.x() - 0.5, centre.y() - 0.5, v.radius, distance,
                                        1440, 720, lat0, lon0, azimuth);
    QString problem;
    const QImage map = makeModelMap(picture, s, QImage::Format_ARGB32_Premultiplied, &problem);
    QVERIFY2(!map.isNull(), qPrintable(problem));
    const double cap = std::min(70.0, 90.0 - std::asin(1.0 / distance) * 180.0 / kPi - 5.0);
    int good = 0, total = 0;
    for (int row = 0; row < map.height(); ++row) {
        const double lat = 90.0 - (row + 0.5) * 180.0 / map.height();
        for (int col = 0; col < map.width(); ++col) {
            const double lon = -180.0 + (col + 0.5) * 360.0 / map.width();
            const bool nearBorder = std::abs(std::remainder(lat, 10.0)) < 1.0
                    || std::abs(std::remainder(lon, 10.0)) * std::cos(rad(lat)) < 1.0;
            if (nearBorder || angularDistance(lat, lon, lat0, lon0) > cap)
                continue;
            int wantLat = 0, wantLon = 0, gotLat = -1, gotLon = -1;
            cellOf(lat, lon, &wantLat, &wantLon);
            ++total;
            good += decodeCell(map.pixel(col, row), &gotLat, &gotLon) && gotLat == wantLat && gotLon == wantLon;
        }
    }
    qInfo("%d of %d cap pixels in their own cell", good, total);
    QVERIFY(total > 20000);
    QVERIFY(good >= (azimuth != 0.0 ? 0.999 : 1.0) * total);
}

void ModelsTest::azimuthAsClassic_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::newRow("azimuth 0") << 0.0;
    QTest::newRow("azimuth 90") << 90.0;
    QTest::newRow("azimuth 23") << 23.0;
}

// The same marked picture seen from afar through the classic pipeline and
// the perspective model: each mark lands in the same place of the map (the
// classic map is off by up to a picture pixel, about 1.3 map pixels here).
void ModelsTest::azimuthAsClassic()
{
    QFETCH(double, azimuth);
    QImage picture(200, 200, QImage::Format_ARGB32);
    picture.fill(qRgb(128, 128, 128));
    const QRgb marks[] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 0)};
    const QPoint at[] = {{100, 100}, {100, 60}, {140, 100}, {75, 125}};
    QPainter p(&picture);
    for (int i = 0; i < 4; ++i)
        p.fillRect(at[i].x() - 5, at[i].y() - 5, 10, 10, marks[i]);
    p.end();
    ModelSettings s = settingsFor(CameraModel::Classic, 100, 100, 90, 100.0, 720, 360, 37, -112, azimuth);
    MapSettings classic;
    QVERIFY(classicSettings(s, &classic));
    const QImage expected = makeMap(picture, classic);
    s.model = CameraModel::Perspective;
    s.centerX = s.centerY = 99.5; // the classic circle's centre is a pixel's corner
    const QImage map = makeModelMap(picture, s);
    for (QRgb mark : marks) {
        const QPointF a = centroid(map, mark), b = centroid(expected, mark);
        QVERIFY2(QLineF(a, b).length() < 2.0, qPrintable(QStringLiteral("%1,%2 against %3,%4")
                                                                  .arg(a.x()).arg(a.y()).arg(b.x()).arg(b.y())));
    }
}

// Seen from the equator's plane a spheroid's outline is an ellipse whose
// axes have the globe's proportions: the tangents from the camera to the
// meridian ellipse x^2 + z^2 / b^2 = 1 and to the equator make
// tan = b / sqrt(D^2 - 1) and 1 / sqrt(D^2 - 1).
void ModelsTest::outlineFromTheEquator()
{
    for (CameraModel model : {CameraModel::Perspective, CameraModel::Geostationary}) {
        ModelSettings s = settingsFor(model, 317.2, 288.9, 250.5, 6.6, 64, 32, 0, -112, 23);
        s.flattening = kSaturnFlattening;
        ModelCamera camera;
        QCOMPARE(setUpModelCamera(s, &camera), QString());
        const double tanEquator = 1.0 / std::sqrt(6.6 * 6.6 - 1.0);
        const double tanPole = (1.0 - kSaturnFlattening) * tanEquator;
        const double polar = model == CameraModel::Perspective ? s.radius * tanPole / tanEquator
                                                               : s.radius * std::atan(tanPole) / std::atan(tanEquator);
        const QPointF across(std::cos(rad(23)), -std::sin(rad(23))), up(-std::sin(rad(23)), -std::cos(rad(23)));
        double extentAcross = 0, extentUp = 0;
        for (const QPointF &p : modelOutline(camera, 3600)) {
            const QPointF d = p - QPointF(s.centerX, s.centerY);
            extentAcross = std::max(extentAcross, QPointF::dotProduct(d, across));
            extentUp = std::max(extentUp, QPointF::dotProduct(d, up));
        }
        QVERIFY2(std::abs(extentAcross - s.radius) < 1e-3, qPrintable(QString::number(extentAcross)));
        QVERIFY2(std::abs(extentUp - polar) < 1e-3, qPrintable(QString::number(extentUp - polar)));
    }
}

void ModelsTest::keptSamples_data()
{
    QTest::addColumn<CameraModel>("model");
    QTest::newRow("perspective") << CameraModel::Perspective;
    QTest::newRow("geostationary") << CameraModel::Geostationary;
}

// A batch: the second frame of a geometry keeps its samples, later frames
// take them, and neither they nor a change of geometry come out other than
// a fresh conversion.
void ModelsTest::keptSamples()
{
    QFETCH(CameraModel, model);
    const ModelSettings a = settingsFor(model, 101.3, 77.8, 70.2, 6.6, 360, 180, 37, -112, 23);
    ModelSettings b = a;
    b.centerX += 0.25;
    const QImage frames[] = {noise(200, 160, false, 1), noise(200, 160, false, 2), noise(200, 160, true, 3)};
    const auto fresh = [](const QImage &picture, const ModelSettings &s) {
        dropModelMaps();
        return makeModelMap(picture, s);
    };
    const QImage expected[] = {fresh(frames[0], a), fresh(frames[1], a), fresh(frames[2], a)};
    const QImage other = fresh(frames[2], b);
    dropModelMaps();
    for (int i = 0; i < 3; ++i)
        COMPARE_IMAGES(makeModelMap(frames[i], a), expected[i]);
    COMPARE_IMAGES(makeModelMap(frames[2], a), expected[2]);
    COMPARE_IMAGES(makeModelMap(frames[2], b), other);
    COMPARE_IMAGES(makeModelMap(frames[2], b), other);
}

// The rows shared out among threads give one thread's map.
void ModelsTest::threadsMakeTheSameMap()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    const QImage picture = noise(300, 260, true);
    for (CameraModel model : {CameraModel::Perspective, CameraModel::Geostationary}) {
        const ModelSettings s = settingsFor(model, 151.5, 120.25, 117.7, 2.0, 1024, 512, -62, 151, 300);
        dropModelMaps();
        pool->setMaxThreadCount(1);
        const QImage one = makeModelMap(picture, s);
        pool->setMaxThreadCount(7);
        dropModelMaps();
        const QImage seven = makeModelMap(picture, s);
        pool->setMaxThreadCount(threads);
        COMPARE_IMAGES(seven, one);
    }
}

void ModelsTest::formats_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QImage::Format>("format");
    const QImage translucent = noise(200, 160, true);
    const QImage opaque = noise(200, 160, false);
    QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8);
    QVector<QRgb> table = indexed.colorTable();
    for (int i = 0; i < table.size(); i += 3)
        table[i] = qRgba(qRed(table[i]), qGreen(table[i]), qBlue(table[i]), i % 256);
    indexed.setColorTable(table);
    const QImage::Format P = QImage::Format_ARGB32_Premultiplied, A = QImage::Format_ARGB32;
    QTest::newRow("RGB32 into premultiplied") << opaque.convertToFormat(QImage::Format_RGB32) << P;
    QTest::newRow("translucent ARGB32 into premultiplied") << translucent << P;
    QTest::newRow("translucent ARGB32 into ARGB32") << translucent << A;
    QTest::newRow("premultiplied into ARGB32") << translucent.convertToFormat(P) << A;
    QTest::newRow("premultiplied into premultiplied") << translucent.convertToFormat(P) << P;
    QTest::newRow("indexed, translucent palette, into premultiplied") << indexed << P;
    QTest::newRow("indexed, translucent palette, into ARGB32") << indexed << A;
    QTest::newRow("grayscale into ARGB32") << opaque.convertToFormat(QImage::Format_Grayscale8) << A;
    QTest::newRow("RGB888 into RGB32") << opaque.convertToFormat(QImage::Format_RGB888) << QImage::Format_RGB32;
    QTest::newRow("RGBA8888 into RGBA8888") << translucent.convertToFormat(QImage::Format_RGBA8888)
                                            << QImage::Format_RGBA8888;
}

// Whatever the picture's format, each nearest map pixel is the colour Qt
// gives its sample in the map's format.
void ModelsTest::formats()
{
    QFETCH(QImage, picture);
    QFETCH(QImage::Format, format);
    ModelSettings s = settingsFor(CameraModel::Geostationary, 101.3, 77.8, 70.2, kGeostationaryDistance, 360,
                                  180, 0, -75.2, 23);
    s.resample = Resampling::Nearest;
    const QImage straight = makeModelMap(picture.convertToFormat(QImage::Format_ARGB32), s, QImage::Format_ARGB32);
    const QImage map = makeModelMap(picture, s, format);
    QCOMPARE(map.format(), format);
    COMPARE_IMAGES(map, straight.convertToFormat(format));
}

QTEST_MAIN(ModelsTest)
#include "tst_models.moc"
