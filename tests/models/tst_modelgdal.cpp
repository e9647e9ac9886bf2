// Pictures made by GDAL, turned back into maps. gdalwarp reprojects a
// texture of 10-degree cells (one texel per cell, georeferenced as
// +proj=longlat on the globe) into a +proj=nsper or +proj=geos grid whose
// world file places the disk at a known centre and radius and turns it by
// the azimuth; makeModelMap then maps the picture back. The cap (viewing
// angle below 75 degrees) must show each cell in place, and the cells'
// borders must lie where they belong. With a disk of 250 pixels a picture
// pixel spans about a quarter of a degree at the centre: nearest sampling
// leaves borders 0.02 to 0.04 degrees off on average, while a circle half a
// pixel off (what sampling by truncation amounts to) takes that to 0.05 to
// 0.11.
#include "globerender.h"
#include "modelmap.h"
#include "projreference.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using projref::Kind;
using projref::Reference;
using projref::View;

Q_DECLARE_METATYPE(View)

namespace {

constexpr int kMapW = 2048;
constexpr int kMapH = 1024;
constexpr double kCapAngle = 75.0;
// GDAL takes the texel under each picture pixel's centre and the map the
// picture pixel under each map pixel's centre: a map pixel more than
// sqrt(2) / 2 picture pixels from a border gets its own cell. One pixel
// leaves a margin.
constexpr double kBorderPixels = 1.0;

double lonOf(int x) { return -180.0 + (x + 0.5) * 360.0 / kMapW; }
double latOf(int y) { return 90.0 - (y + 0.5) * 180.0 / kMapH; }
double rad(double d) { return d * 3.14159265358979323846 / 180.0; }

View view(CameraModel model, Kind kind, double distance, double flattening, SweepAxis sweep, double lat, double lon,
          double azimuth, double cx, double cy)
{
    View v;
    v.kind = kind;
    ModelSettings &s = v.settings;
    s.model = model;
    s.centerX = cx;
    s.centerY = cy;
    s.radius = 250.3;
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

bool run(const QString &program, const QStringList &args, QString *why)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = program + ": " + QString::fromLocal8Bit(p.readAllStandardError()).left(2000);
        return false;
    }
    return true;
}

// The texture: one texel per cell, latitude 90 at the top.
QImage cellTexture()
{
    QImage img(36, 18, QImage::Format_RGB32);
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 36; ++col)
            img.setPixel(col, row, cellColor(17 - row, col));
    return img;
}

// The picture GDAL makes of the view, or a null image and the reason.
QImage gdalPicture(const Reference &ref, const QSize &size, const QString &dir, QString *why)
{
    const QString texture = dir + "/cells.png", georef = dir + "/cells.tif";
    const QString tiff = dir + "/picture.tif", png = dir + "/picture.png";
    if (!cellTexture().save(texture)) {
        *why = "cannot write the texture";
        return QImage();
    }
    if (!run(GDAL_TRANSLATE, {"-q", "-a_srs", ref.geographic(), "-a_ullr", "-180", "90", "180", "-90", texture, georef},
             why)
        || !run(GDAL_CREATE, {"-q", "-of", "GTiff", "-outsize", QString::number(size.width()),
                              QString::number(size.height()), "-bands", "4", "-ot", "Byte", "-burn", "0", "-a_srs",
                              ref.projected(), tiff},
                why))
        return QImage();
    // A world file: x scale, its row and column turns, y scale, then the
    // centre of the top-left pixel, which is (0, 0) in the model's terms.
    double c[6];
    ref.pictureToMetres(c);
    QFile world(dir + "/picture.tfw");
    if (!world.open(QIODevice::WriteOnly)) {
        *why = "cannot write the world file";
        return QImage();
    }
    for (int k : {1, 4, 2, 5, 0, 3})
        world.write(QByteArray::number(c[k], 'g', 17) + '\n');
    world.close();
    // Exact transforms for every pixel; source windows found from a grid of
    // samples, since most of the picture is off the globe.
    if (!run(GDALWARP, {"-q", "-r", "near", "-et", "0", "-dstalpha", "-wo", "SAMPLE_GRID=YES", "-wo",
                        "SAMPLE_STEPS=64", georef, tiff},
             why)
        || !run(GDAL_TRANSLATE, {"-q", "-of", "PNG", tiff, png}, why))
        return QImage();
    QImage picture(png);
    if (picture.size() != size)
        *why = "GDAL's picture does not read back";
    return picture.size() == size ? picture : QImage();
}

struct Outcome
{
    int own = 0, counted = 0, transitions = 0;
    double errorSum = 0, worstError = 0;
    double share() const { return counted ? double(own) / counted : 0.0; }
    double meanError() const { return transitions ? errorSum / transitions : 1e9; }
    void border(double error)
    {
        ++transitions;
        errorSum += error;
        worstError = std::max(worstError, error);
    }
};

// How far, in picture pixels, a point of the globe lies from the nearest
// meridian and parallel that bound cells: the offsets in degrees times the
// picture's scale across those lines (from PROJ's positions a hundredth of
// a degree apart).
bool nearBorder(const Reference &ref, double lat, double lon, double px, double py)
{
    const double h = 0.01;
    double ax = 0, ay = 0, bx = 0, by = 0;
    if (!ref.picture(lat + h, lon, &ax, &ay) || !ref.picture(lat, lon + h, &bx, &by))
        return true;
    const QPointF north((ax - px) / h, (ay - py) / h), east((bx - px) / h, (by - py) / h);
    const double area = std::abs(north.x() * east.y() - north.y() * east.x());
    const double toMeridian = std::abs(std::remainder(lon, 10.0)) * area / std::hypot(north.x(), north.y());
    const double toParallel = std::abs(std::remainder(lat, 10.0)) * area / std::hypot(east.x(), east.y());
    return toMeridian < kBorderPixels || toParallel < kBorderPixels;
}

// The gap between a true border at b and the transition between map pixel
// centres at p and q (either order): zero when b lies between them.
double gap(double b, double p, double q)
{
    return std::max(0.0, std::max(std::min(p, q) - b, b - std::max(p, q)));
}

// Every map pixel of the cap that the picture holds: whether it is there,
// and the cell it shows (-1, -1 for none).
struct Cap
{
    std::vector<char> in;
    std::vector<QPoint> cell;
};

// Counts the cap's pixels clear of borders that show their own cell.
Cap capCells(const QImage &map, const Reference &ref, const QSize &picture, Outcome *out)
{
    Cap cap{std::vector<char>(size_t(kMapW) * kMapH, 0), std::vector<QPoint>(size_t(kMapW) * kMapH, QPoint(-1, -1))};
    const QRectF inside(kBorderPixels - 0.5, kBorderPixels - 0.5, picture.width() - 2 * kBorderPixels,
                        picture.height() - 2 * kBorderPixels);
    for (int y = 0; y < kMapH; ++y) {
        for (int x = 0; x < kMapW; ++x) {
            const double lat = latOf(y), lon = lonOf(x);
            double px = 0, py = 0;
            if (ref.viewingAngle(lat, lon) >= kCapAngle || !ref.picture(lat, lon, &px, &py) || !inside.contains(px, py))
                continue;
            const size_t i = size_t(y) * kMapW + x;
            cap.in[i] = 1;
            int gotLat = -1, gotLon = -1;
            if (decodeCell(map.pixel(x, y), &gotLat, &gotLon))
                cap.cell[i] = QPoint(gotLon, gotLat);
            if (nearBorder(ref, lat, lon, px, py))
                continue;
            int wantLat = 0, wantLon = 0;
            cellOf(lat, lon, &wantLat, &wantLon);
            ++out->counted;
            out->own += cap.cell[i] == QPoint(wantLon, wantLat);
        }
    }
    return cap;
}

// The borders between neighbouring cells within the cap, in degrees of arc
// from where they belong: along rows the meridians (scaled by cos lat),
// along columns the parallels.
void borderErrors(const Cap &cap, Outcome *out)
{
    for (int y = 0; y + 1 < kMapH; ++y) {
        for (int x = 0; x + 1 < kMapW; ++x) {
            const size_t i = size_t(y) * kMapW + x;
            const QPoint c = cap.cell[i], right = cap.cell[i + 1], below = cap.cell[i + kMapW];
            if (cap.in[i] && cap.in[i + 1] && c.x() >= 0 && right.x() == c.x() + 1 && right.y() == c.y()) {
                // The border nearest the transition, the other way round
                // the globe where that is shorter.
                const double border = -180.0 + 10.0 * right.x();
                const double near = lonOf(x) + std::remainder(border - lonOf(x), 360.0);
                out->border(gap(near, lonOf(x), lonOf(x + 1)) * std::cos(rad(latOf(y))));
            }
            if (cap.in[i] && cap.in[i + kMapW] && c.x() >= 0 && below.y() == c.y() - 1 && below.x() == c.x())
                out->border(gap(-90.0 + 10.0 * c.y(), latOf(y), latOf(y + 1)));
        }
    }
}

} // namespace

class ModelGdalTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
};

void ModelGdalTest::roundTrip_data()
{
    QTest::addColumn<View>("view");
    QTest::addColumn<QSize>("picture");
    const CameraModel P = CameraModel::Perspective, G = CameraModel::Geostationary;
    const SweepAxis X = SweepAxis::X, Y = SweepAxis::Y;
    const double kUnset = -1;
    const QSize full(560, 550);
    QTest::newRow("nsper D 100 at 37, -112, azimuth 23")
            << view(P, Kind::Nsper, 100, kUnset, Y, 37, -112, 23, 281.4, 268.7) << full;
    QTest::newRow("nsper D 6.6 straight on") << view(P, Kind::Nsper, 6.6, kUnset, Y, 0, 0, 0, 279.5, 274.5) << full;
    QTest::newRow("nsper D 6.6 at 37, -112, azimuth 23")
            << view(P, Kind::Nsper, 6.6, kUnset, Y, 37, -112, 23, 281.4, 268.7) << full;
    QTest::newRow("nsper D 2 at -25, 151, azimuth 300")
            << view(P, Kind::Nsper, 2, kUnset, Y, -25, 151, 300, 281.4, 268.7) << full;
    QTest::newRow("nsper D 2 at 62, 20, cut by the left border")
            << view(P, Kind::Nsper, 2, kUnset, Y, 62, 20, 0, 100.2, 268.7) << QSize(400, 550);
    QTest::newRow("geos GOES-East sweep x")
            << view(G, Kind::Geos, kGeostationaryDistance, kUnset, X, 0, -75.2, 0, 281.4, 268.7) << full;
    QTest::newRow("geos Himawari sweep y, azimuth 23")
            << view(G, Kind::Geos, kGeostationaryDistance, kUnset, Y, 0, 140.7, 23, 281.4, 268.7) << full;
    QTest::newRow("geos Jupiter D 3 sweep y, -112, azimuth 300")
            << view(G, Kind::Geos, 3, kJupiterFlattening, Y, 0, -112, 300, 281.4, 268.7) << full;
}

void ModelGdalTest::roundTrip()
{
    QFETCH(View, view);
    QFETCH(QSize, picture);
    const Reference ref(view);
    QVERIFY(ref.valid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString why;
    const QImage made = gdalPicture(ref, picture, dir.path(), &why);
    QVERIFY2(!made.isNull(), qPrintable(why));
    // Nearest samples, so that each map pixel is one cell's colour.
    ModelSettings nearest = view.settings;
    nearest.resample = Resampling::Nearest;
    const QImage map = makeModelMap(made, nearest, QImage::Format_ARGB32, &why);
    QVERIFY2(!map.isNull(), qPrintable(why));
    Outcome out;
    borderErrors(capCells(map, ref, picture, &out), &out);
    qInfo("%d of %d cap pixels in their own cell (%.5f); %d borders, mean error %.4f, worst %.4f degrees", out.own,
          out.counted, out.share(), out.transitions, out.meanError(), out.worstError);
    QVERIFY(out.counted > 50000 && out.transitions > 2000);
    QVERIFY(out.share() >= 0.98);
    QVERIFY(out.meanError() < 0.05);
}

QTEST_MAIN(ModelGdalTest)
#include "tst_modelgdal.moc"
