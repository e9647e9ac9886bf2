// The map engine against the per-pixel reference in oracle.cpp, plus the
// geometric facts a map must show whatever the arithmetic.
#include "convertimage.h"
#include "mappipeline.h"
#include "oracle.h"

#include <QColor>
#include <QPointF>
#include <climits>
#include <cmath>
#include <limits>

// The engine needs no widgets: QTEST_MAIN then runs a plain QGuiApplication.
#undef QT_WIDGETS_LIB
#include <QtTest>

Q_DECLARE_METATYPE(MapSettings)

namespace {

// Records every message while alive; debug lines are not passed on.
class LineLog
{
public:
    LineLog()
    {
        lines().clear();
        previous = qInstallMessageHandler(record);
    }
    ~LineLog() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        static QStringList seen;
        return seen;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
    {
        lines().append(msg);
        if (type != QtDebugMsg && previous)
            previous(type, ctx, msg);
    }
    static QtMessageHandler previous;
};

QtMessageHandler LineLog::previous = nullptr;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Deterministic colour noise; alpha 255 unless varyAlpha.
QImage noise(int w, int h, bool varyAlpha = false, quint32 seed = 7)
{
    QImage img(w, h, QImage::Format_ARGB32);
    quint32 s = seed;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const int alpha = varyAlpha ? int(s >> 24) : 255;
            img.setPixel(x, y, qRgba(int(s >> 8) & 255, int(s >> 14) & 255, int(s >> 20) & 255, alpha));
        }
    }
    return img;
}

// Every pixel's colour names its position, so a sample can be traced back.
QImage coded(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 255, y & 255, (x >> 8) | ((y >> 8) << 4)));
    return img;
}

QPoint decoded(QRgb c)
{
    return QPoint(qRed(c) | ((qBlue(c) & 15) << 8), qGreen(c) | ((qBlue(c) >> 4) << 8));
}

// Empty when equal bit for bit, else what differs.
QString difference(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? QString() : QStringLiteral("one image is null");
    if (a.size() != b.size() || a.format() != b.format())
        return QStringLiteral("size or format differs");
    int count = 0;
    QString first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            if (count++ == 0)
                first = QStringLiteral("(%1, %2): %3 vs %4").arg(x).arg(y)
                            .arg(a.pixel(x, y), 8, 16, QLatin1Char('0')).arg(b.pixel(x, y), 8, 16, QLatin1Char('0'));
        }
    }
    return count ? QStringLiteral("%1 pixels differ, first at %2").arg(count).arg(first) : QString();
}

int writtenInRow(const QImage &img, int row)
{
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        n += img.pixel(x, row) != 0 ? 1 : 0;
    return n;
}

bool allTransparent(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        if (writtenInRow(img, y))
            return false;
    return true;
}

int countOf(const QImage &img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == colour ? 1 : 0;
    return n;
}

// Centroid of the pixels of exactly `colour`; (-1, -1) when there are none.
QPointF centroid(const QImage &img, QRgb colour)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour) {
                sx += x;
                sy += y;
                ++n;
            }
    return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

// The only line a projection may leave: its error count.
QStringList convertLine(int errors)
{
#ifdef QT_NO_DEBUG_OUTPUT
    Q_UNUSED(errors);
    return {};
#else
    return {QStringLiteral("Convert error  %1").arg(errors)};
#endif
}

oracle::Projection projection(int cx, int cy, int r, double d, double rx, double ry)
{
    oracle::Projection p;
    p.centerX = cx;
    p.centerY = cy;
    p.radius = r;
    p.distance = d;
    p.ratioX = rx;
    p.ratioY = ry;
    return p;
}

// Runs the engine's projection into a fresh transparent image, returning it
// and the messages it left.
QImage engineProjection(QImage src, const oracle::Projection &p, int w, int h, QStringList *lines)
{
    QImage dst = oracle::blank(w, h);
    LineLog log;
    ConvertImage engine;
    engine.setCenter(p.centerX, p.centerY);
    engine.setRadius(p.radius);
    engine.setDistance(p.distance);
    engine.setOutputRatio(p.ratioX, p.ratioY);
    engine.convertImage(src, dst);
    *lines = LineLog::lines();
    return dst;
}

QImage engineRotation(int mode, int angle, QImage src, QImage dst)
{
    ConvertImage().rotateImage(mode, angle, src, dst);
    return dst;
}

QImage engineMove(double angle, QImage src, QImage dst)
{
    ConvertImage().moveImage(angle, src, dst);
    return dst;
}

MapSettings settingsFor(int cx, int cy, int r, double d, int w, int h, double lat, double lon, double az)
{
    MapSettings s;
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

// A grey disk picture with coloured marks at the centre and 50 px above,
// right of and left of it.
QImage markedPicture()
{
    QImage img(200, 200, QImage::Format_ARGB32);
    img.fill(qRgb(128, 128, 128));
    const auto mark = [&](int cx, int cy, QRgb c) {
        for (int y = cy - 6; y < cy + 6; ++y)
            for (int x = cx - 6; x < cx + 6; ++x)
                img.setPixel(x, y, c);
    };
    mark(100, 100, qRgb(255, 0, 0));
    mark(100, 50, qRgb(0, 0, 255));
    mark(150, 100, qRgb(0, 255, 0));
    mark(50, 100, qRgb(255, 255, 0));
    return img;
}

} // namespace

class EngineTest : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void projectionRows_data();
    void projectionRows();
    void projectionCases_data();
    void projectionCases();
    void projectionRefusals_data();
    void projectionRefusals();
    void rotation_data();
    void rotation();
    void rotationBounds();
    void move_data();
    void move();
    void moveBounds();
    void pipelineMatchesOracle_data();
    void pipelineMatchesOracle();
    void pipelineOrientation_data();
    void pipelineOrientation();
    void pipelineWholeDegrees_data();
    void pipelineWholeDegrees();
    void pipelinePolarMap();
    void pipelineRefusals_data();
    void pipelineRefusals();
};

void EngineTest::defaults()
{
    ConvertImage e;
    QCOMPARE(e.edgeMargin, 0.01);
    QCOMPARE(e.outputRatioX, 2.0);
    QCOMPARE(e.outputRatioY, 2.0);
    QCOMPARE(e.pi, 3.141592653589793);
    QCOMPARE(e.distance, 100.0);
    QCOMPARE(e.radius, 0);
    QCOMPARE(e.centerX, 0);
    QCOMPARE(e.centerY, 0);
}

void EngineTest::projectionRows_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("lastRow");
    QTest::newRow("distance 100 fills rows 0-503") << 100.0 << 1000 << 0 << 503;
    QTest::newRow("distance 6.6 fills rows 0-457") << 6.6 << 1000 << 0 << 457;
    QTest::newRow("distance 2 fills rows 0-336") << 2.0 << 1000 << 0 << 336;
    QTest::newRow("distance 1.1 fills rows 0-135") << 1.1 << 1000 << 0 << 135;
    QTest::newRow("distance 1 fills nothing") << 1.0 << 1000 << -1 << -1;
    QTest::newRow("height 49 leaves row 0") << 100.0 << 49 << 1 << 503;
}

// Output 2048 x 1024: which polar-map rows the projection writes.
void EngineTest::projectionRows()
{
    QFETCH(double, distance);
    QFETCH(int, height);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    const QImage src = noise(height, height);
    const auto p = projection(height / 2, height / 2, height * 2 / 5, distance, 2048.0 / height,
                              (1024 * 0.5) / height);
    QStringList lines;
    const QImage map = engineProjection(src, p, 2048, 1024, &lines);
    QCOMPARE(lines, convertLine(0));
    for (int row = 0; row < map.height(); ++row) {
        const bool inside = row >= firstRow && row <= lastRow;
        QVERIFY2(writtenInRow(map, row) == (inside ? 2048 : 0), qPrintable(QString::number(row)));
    }
    const QString diff = difference(map, oracle::polarMap(src, p, 2048, 1024));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void EngineTest::projectionCases_data()
{
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("radius");
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("outW");
    QTest::addColumn<double>("rowScale"); // polar-map rows per half height
    QTest::addColumn<bool>("gaps");       // some cap pixels must stay unwritten
    // Source 200 x 150, output outW x 256.
    QTest::newRow("disk cut by the left border") << 20 << 75 << 60 << 6.6 << 320 << 1.0 << true;
    QTest::newRow("disk cut by the right border") << 185 << 75 << 60 << 6.6 << 320 << 1.0 << true;
    QTest::newRow("disk cut by the top border") << 100 << 10 << 60 << 2.0 << 320 << 1.0 << true;
    QTest::newRow("disk cut by the bottom border") << 100 << 140 << 60 << 100.0 << 320 << 1.0 << true;
    QTest::newRow("generic disk at distance 3.7") << 91 << 68 << 55 << 3.7 << 333 << 1.0 << false;
    QTest::newRow("radius 0 samples the centre") << 77 << 33 << 0 << 6.6 << 320 << 1.0 << false;
    QTest::newRow("negative radius mirrors") << 100 << 75 << -60 << 6.6 << 320 << 1.0 << false;
    QTest::newRow("rows beyond half are counted") << 100 << 75 << 60 << 6.6 << 320 << 1.7 << false;
    QTest::newRow("output width 0 writes nothing") << 100 << 75 << 60 << 6.6 << 0 << 1.0 << false;
}

void EngineTest::projectionCases()
{
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, radius);
    QFETCH(double, distance);
    QFETCH(int, outW);
    QFETCH(double, rowScale);
    QFETCH(bool, gaps);
    const QImage src = noise(200, 150);
    const auto p = projection(cx, cy, radius, distance, double(outW) / 200, 128.0 / 150 * rowScale);
    QStringList lines;
    const QImage map = engineProjection(src, p, outW, 256, &lines);
    QImage expected = oracle::blank(outW, 256);
    const int errors = oracle::polarMapInto(src, p, expected);
    const QString diff = difference(map, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(lines, convertLine(errors));
    QCOMPARE(errors > 0, rowScale > 1.0);
    if (outW == 0)
        return;
    const int capRows = 128 - oracle::firstRow(p, 150);
    int written = 0;
    for (int row = 0; row < capRows; ++row)
        written += writtenInRow(map, row);
    QVERIFY(written > 0);
    QCOMPARE(written < capRows * outW, gaps);
    if (radius == 0)
        QCOMPARE(countOf(map, src.pixel(cx, cy)), written);
}

void EngineTest::projectionRefusals_data()
{
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("radius");
    QTest::addColumn<double>("distance");
    QTest::newRow("distance 0.5") << 100 << 75 << 60 << 0.5;
    QTest::newRow("distance 0") << 100 << 75 << 60 << 0.0;
    QTest::newRow("distance -3") << 100 << 75 << 60 << -3.0;
    QTest::newRow("distance NaN") << 100 << 75 << 60 << kNaN;
    QTest::newRow("distance inf") << 100 << 75 << 60 << kInf;
    QTest::newRow("radius 32768") << 100 << 75 << 32768 << 6.6;
    QTest::newRow("radius 40000") << 100 << 75 << 40000 << 6.6;
    QTest::newRow("radius -32769") << 100 << 75 << -32769 << 6.6;
    QTest::newRow("centre at INT_MAX") << INT_MAX << INT_MAX << 30000 << 1.05;
    QTest::newRow("centre just below INT_MAX") << INT_MAX - 40 << INT_MAX - 40 << 100 << 6.6;
    QTest::newRow("centre at INT_MIN") << INT_MIN << INT_MIN << 30000 << 1.05;
    QTest::newRow("centre just above INT_MIN") << INT_MIN + 40 << INT_MIN + 40 << -100 << 6.6;
}

// Out-of-design inputs leave the map transparent without a single warning.
void EngineTest::projectionRefusals()
{
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, radius);
    QFETCH(double, distance);
    QStringList lines;
    const QImage map = engineProjection(noise(200, 150), projection(cx, cy, radius, distance, 1.6, 128.0 / 150),
                                        320, 256, &lines);
    QCOMPARE(lines, convertLine(0));
    QVERIFY(allTransparent(map));
}

void EngineTest::rotation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("angle");
    QTest::newRow("mode 3 at 90 brings the top row to w/4, h/2") << 3 << 90;
    QTest::newRow("mode 3 at 0 moves about a pixel") << 3 << 0;
    QTest::newRow("mode 2 at 30 moves 30 degrees right") << 2 << 30;
    QTest::newRow("mode 3 at 180 sends the top row down") << 3 << 180;
    QTest::newRow("mode 3 at 53") << 3 << 53;
    QTest::newRow("mode 0 turns about the third axis") << 0 << 40;
    QTest::newRow("mode 1 turns about the third axis") << 1 << 40;
    QTest::newRow("mode 2 at -125") << 2 << -125;
}

void EngineTest::rotation()
{
    QFETCH(int, mode);
    QFETCH(int, angle);
    const int w = 360, h = 180;
    const QImage src = coded(w, h);
    const QImage out = engineRotation(mode, angle, src, oracle::blank(w, h));
    const QString diff = difference(out, oracle::rotated(src, mode, angle));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    const auto at = [&](int x, int y) { return decoded(out.pixel(x, y)); };
    if (mode == 3 && angle == 90)
        QCOMPARE(at(w / 4, h / 2).y(), 0);
    if (mode == 3 && angle == 180)
        for (int x = 0; x < w; ++x)
            QCOMPARE(at(x, h - 1).y(), 0);
    if ((mode == 3 && angle == 0) || (mode == 2 && angle == 30)) {
        const int shift = mode == 2 ? 30 : 0;
        int diagonal = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = shift; x < w; ++x) {
                const QPoint s = at(x, y);
                // 0 and 360 degrees are the same column: the seam may round either way.
                const double dx = std::abs(s.x() - (x - shift) * (w - 1.0) / w);
                QVERIFY(dx <= 1.0 || dx >= w - 2.0);
                QVERIFY(std::abs(s.y() - y * (h - 1.0) / h) <= 1.0);
                diagonal += s == QPoint(x - shift - 1, y - 1) ? 1 : 0;
            }
        }
        QVERIFY(diagonal > (w - shift) * h * 9 / 10);
    }
    if (mode != 2 && mode != 3) {
        QCOMPARE(out, engineRotation(7, angle, src, oracle::blank(w, h)));
        QVERIFY(out != engineRotation(3, angle, src, oracle::blank(w, h)));
    }
}

// Only the part of dst that the source covers is written, and nothing else.
void EngineTest::rotationBounds()
{
    const QImage src = coded(120, 60);
    const QImage full = engineRotation(3, 37, src, oracle::blank(120, 60));
    const QImage small = engineRotation(3, 37, src, oracle::blank(50, 20));
    QCOMPARE(small, full.copy(0, 0, 50, 20));
    const QImage large = engineRotation(3, 37, src, oracle::blank(200, 90));
    QCOMPARE(large.copy(0, 0, 120, 60), full);
    QVERIFY(allTransparent(large.copy(120, 0, 80, 90)) && allTransparent(large.copy(0, 60, 200, 30)));
    QVERIFY(engineRotation(3, 37, src, QImage()).isNull());
    const QImage flat(120, 0, QImage::Format_ARGB32_Premultiplied);
    QVERIFY(allTransparent(engineRotation(3, 37, flat, oracle::blank(120, 60))));
    QVERIFY(allTransparent(engineRotation(3, 37, QImage(), oracle::blank(120, 60))));
}

void EngineTest::move_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("shift"); // columns to the right, on width 2048
    QTest::newRow("90") << 90.0 << 512;
    QTest::newRow("-90") << -90.0 << -512;
    QTest::newRow("30 truncates 170.67") << 30.0 << 170;
    QTest::newRow("-30 truncates toward zero") << -30.0 << -170;
    QTest::newRow("0.1 is a copy") << 0.1 << 0;
    QTest::newRow("0 is a copy") << 0.0 << 0;
    QTest::newRow("360 is a copy") << 360.0 << 0;
    QTest::newRow("-360 is a copy") << -360.0 << 0;
    QTest::newRow("720 is a copy") << 720.0 << 0;
    QTest::newRow("450 is 90") << 450.0 << 512;
    QTest::newRow("270 is three quarters") << 270.0 << 1536;
    QTest::newRow("1000 wraps to 280") << 1000.0 << 1592;
    QTest::newRow("-1000 wraps to -280") << -1000.0 << -1592;
    QTest::newRow("1e6 wraps to 280") << 1e6 << 1592;
    QTest::newRow("-1e6 wraps to -280") << -1e6 << -1592;
    QTest::newRow("1080 wraps to 0") << 1080.0 << 0;
}

void EngineTest::move()
{
    QFETCH(double, angle);
    QFETCH(int, shift);
    const int w = 2048, h = 3;
    QImage src(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.setPixel(x, y, qPremultiply(qRgba(x & 255, x >> 8, y * 60, 255 - (x * 7 + y) % 200)));
    const QImage out = engineMove(angle, src, oracle::blank(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            QVERIFY2(out.pixel(x, y) == src.pixel(((x - shift) % w + w) % w, y), qPrintable(QString::number(x)));
    QCOMPARE(out, oracle::moved(src, angle));
}

void EngineTest::moveBounds()
{
    const QImage src = coded(360, 10);
    const QImage full = engineMove(-25.0, src, oracle::blank(360, 10));
    QCOMPARE(engineMove(-25.0, src, oracle::blank(100, 4)), full.copy(0, 0, 100, 4));
    QVERIFY(engineMove(-25.0, src, QImage()).isNull());
    QVERIFY(allTransparent(engineMove(-25.0, QImage(), oracle::blank(360, 10))));
    for (double angle : {kNaN, kInf, -kInf})
        QVERIFY(allTransparent(engineMove(angle, src, oracle::blank(360, 10))));
}

void EngineTest::pipelineMatchesOracle_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<MapSettings>("settings");
    const QImage opaque = noise(200, 160);
    const QImage translucent = noise(200, 160, true);
    const QList<QPair<const char *, QImage>> pictures = {
        {"RGB32", opaque.convertToFormat(QImage::Format_RGB32)},
        {"ARGB32 varied alpha", translucent},
        {"ARGB32 premultiplied", translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied)},
        {"Indexed8", opaque.convertToFormat(QImage::Format_Indexed8)},
        {"Grayscale8", opaque.convertToFormat(QImage::Format_Grayscale8)},
        {"RGB888", opaque.convertToFormat(QImage::Format_RGB888)},
    };
    for (const auto &pic : pictures) {
        QTest::addRow("off-axis, %s", pic.first)
            << pic.second << settingsFor(97, 83, 70, 6.6, 512, 256, 37.0, -112.0, 23.0);
        QTest::addRow("disk cut by the border, %s", pic.first)
            << pic.second << settingsFor(170, 30, 75, 2.5, 400, 224, -41.3, 143.5, 301.0);
    }
    QTest::newRow("latitude 89.5") << opaque << settingsFor(100, 80, 70, 6.6, 360, 180, 89.5, 10.0, 0.0);
    QTest::newRow("south, longitude 180") << opaque << settingsFor(100, 80, 70, 100.0, 360, 180, -90.0, 180.0, 360.0);
    QTest::newRow("square output") << opaque << settingsFor(100, 80, 70, 1.3, 256, 256, 12.0, -180.0, 90.0);
}

void EngineTest::pipelineMatchesOracle()
{
    QFETCH(QImage, picture);
    QFETCH(MapSettings, settings);
    double rx = 0, ry = 0;
    const QImage map = makeMap(picture, settings, &rx, &ry);
    QCOMPARE(rx, double(settings.outputSizeX) / picture.width());
    QCOMPARE(ry, (settings.outputSizeY * 0.5) / picture.height());
    QCOMPARE(map.size(), QSize(settings.outputSizeX, settings.outputSizeY));
    const QString diff = difference(map, oracle::map(picture, settings));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QVERIFY(!allTransparent(map));
}

void EngineTest::pipelineOrientation_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<QRgb>("north"); // the mark that must lie above the centre
    QTest::addColumn<QRgb>("east");  // and the one to its right
    QTest::newRow("azimuth 0: up is north") << 0.0 << qRgb(0, 0, 255) << qRgb(0, 255, 0);
    QTest::newRow("azimuth 90: left is north") << 90.0 << qRgb(255, 255, 0) << qRgb(0, 0, 255);
}

// Latitude 0, longitude 0: the disk centre lands at the map's middle.
void EngineTest::pipelineOrientation()
{
    QFETCH(double, azimuth);
    QFETCH(QRgb, north);
    QFETCH(QRgb, east);
    const QImage map = makeMap(markedPicture(), settingsFor(100, 100, 90, 100.0, 512, 256, 0.0, 0.0, azimuth));
    const QPointF centre = centroid(map, qRgb(255, 0, 0));
    QVERIFY2(std::abs(centre.x() - 256) <= 1.5 && std::abs(centre.y() - 128) <= 1.5,
             qPrintable(QStringLiteral("%1, %2").arg(centre.x()).arg(centre.y())));
    const QPointF up = centroid(map, north);
    QVERIFY(std::abs(up.x() - centre.x()) <= 1.5 && up.y() < centre.y() - 20);
    const QPointF right = centroid(map, east);
    QVERIFY(std::abs(right.y() - centre.y()) <= 1.5 && right.x() > centre.x() + 20);
}

void EngineTest::pipelineWholeDegrees_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("other");
    QTest::addColumn<bool>("same");
    QTest::newRow("35.7 acts as 36") << 35.7 << 36.0 << true;
    QTest::newRow("-35.7 acts as -35") << -35.7 << -35.0 << true;
    QTest::newRow("35.7 differs from 35") << 35.7 << 35.0 << false;
    QTest::newRow("89.5 resamples the polar map") << 89.5 << 90.0 << false;
}

void EngineTest::pipelineWholeDegrees()
{
    QFETCH(double, latitude);
    QFETCH(double, other);
    QFETCH(bool, same);
    const QImage picture = noise(200, 160);
    const QImage a = makeMap(picture, settingsFor(100, 80, 70, 6.6, 360, 180, latitude, -90.0, 0.0));
    const QImage b = makeMap(picture, settingsFor(100, 80, 70, 6.6, 360, 180, other, -90.0, 0.0));
    QCOMPARE(difference(a, b).isEmpty(), same);
}

// Azimuth 0, latitude 90, longitude -90: the projection alone.
void EngineTest::pipelinePolarMap()
{
    const QImage picture = noise(200, 160, true);
    const QImage map = makeMap(picture, settingsFor(90, 70, 66, 4.0, 400, 200, 90.0, -90.0, 0.0));
    const auto p = projection(90, 70, 66, 4.0, 400.0 / 200, 100.0 / 160);
    const QString diff = difference(map, oracle::polarMap(picture.convertToFormat(QImage::Format_ARGB32), p, 400, 200));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QVERIFY(writtenInRow(map, 0) > 0);
    QVERIFY(allTransparent(map.copy(0, 100, 400, 100)));
}

void EngineTest::pipelineRefusals_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("ratiosWritten");
    const QImage picture = noise(40, 30);
    QTest::newRow("null picture") << QImage() << QSize(512, 256) << false;
    QTest::newRow("width 0") << picture << QSize(0, 256) << true;
    QTest::newRow("height 0") << picture << QSize(512, 0) << true;
    QTest::newRow("negative size") << picture << QSize(-512, -256) << true;
    QTest::newRow("100000 x 100000") << picture << QSize(100000, 100000) << true;
}

void EngineTest::pipelineRefusals()
{
    QFETCH(QImage, picture);
    QFETCH(QSize, size);
    QFETCH(bool, ratiosWritten);
    double rx = -7, ry = -7;
    const QImage map = makeMap(picture, settingsFor(20, 15, 10, 6.6, size.width(), size.height(), 37, -112, 23), &rx, &ry);
    QVERIFY(map.isNull());
    QCOMPARE(rx != -7 && ry != -7, ratiosWritten);
}

QTEST_MAIN(EngineTest)
#include "tst_engine.moc"
