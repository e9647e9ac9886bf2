// ConvertImage's per-pixel operations on the known cases, and the pipeline's
// composed lookup against them (the steps one after the other), bit for bit,
// on known cases and on random ones, at one thread and at many; plus the
// geometric facts a map must show whatever the arithmetic.
#include "composedmap.h"
#include "convertimage.h"
#include "enginegeometry.h"
#include "imagecompare.h"
#include "mapcolours.h"
#include "mapinternals.h"
#include "mappipeline.h"
#include "messagelog.h"
#include "referencemap.h"

#include <QColor>
#include <QMutex>
#include <QPointF>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <QtTest>

// Test rows carry these types through addColumn() and QFETCH, which need them registered as
// metatypes; the macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(MapSettings)
Q_DECLARE_METATYPE(QImage::Format)

namespace {

using testutil::MessageLog;
using testutil::difference;

// The engine's thread count for one test, restored after it.
class Threads
{
public:
    // The pool is shared by the whole process, and a failed QVERIFY or QCOMPARE returns from the
    // test early, so the count is saved here and put back by the destructor rather than at the end
    // of a test.
    explicit Threads(int n) : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(n);
    }
    ~Threads() { QThreadPool::globalInstance()->setMaxThreadCount(saved); }

private:
    int saved;
};

int manyThreads()
{
    // At least 4, so the rows for many threads stay different from the single-thread ones on a
    // machine with one core.
    return std::max(4, QThread::idealThreadCount());
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Alpha with the values that matter most: opaque, transparent, nearly so.
int someAlpha(std::mt19937 &rng)
{
    static const int special[] = {255, 255, 255, 0, 1, 2, 254, 128, 127};
    const unsigned pick = rng() % 12;
    return pick < 9 ? special[pick] : int(rng() & 255);
}

// Random colours; alpha 255 unless varyAlpha.
QImage noise(int w, int h, bool varyAlpha = false, quint32 seed = 7)
{
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = (rng() & 0xffffffu) | (uint(varyAlpha ? someAlpha(rng) : 255) << 24);
    }
    return img;
}

// RGB32 whose unused alpha byte holds junk.
QImage junkAlphaRgb32(int w, int h, quint32 seed)
{
    // Words go in through scanLine() because setPixel() would force the unused byte to 255.
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<QRgb *>(img.scanLine(y))[x] = rng();
    return img;
}

// An Indexed8 picture with translucent entries and indices beyond its table.
QImage shortTableIndexed(int w, int h, quint32 seed)
{
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_Indexed8);
    // 200 entries against byte values up to 255 leave 200 to 255 without a colour. The bytes are
    // stored through scanLine(), as setPixel() rejects an index beyond the table.
    QVector<QRgb> table;
    for (int i = 0; i < 200; ++i)
        table.append((rng() & 0xffffffu) | (uint(someAlpha(rng)) << 24));
    img.setColorTable(table);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar(rng());
    return img;
}

// Every pixel's colour names its position, so a sample can be traced back.
QImage coded(int w, int h)
{
    // Red and green take the low eight bits of x and y, blue the next four bits of x in its low
    // half and of y in its high half, so positions up to 4095 fit. (300, 20) is stored as red 44,
    // green 20, blue 1.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 255, y & 255, (x >> 8) | ((y >> 8) << 4)));
    return img;
}

// The inverse of coded(). An unwritten pixel is 0 and so decodes to (0, 0), the same as the top
// left source pixel.
QPoint decoded(QRgb c)
{
    return QPoint(qRed(c) | ((qBlue(c) & 15) << 8), qGreen(c) | ((qBlue(c) >> 4) << 8));
}

// Takes a nonzero pixel as written. A transparent sample would count as unwritten, so the tests
// that compare exact counts use opaque pictures.
int writtenInRow(const QImage &img, int row)
{
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        n += img.pixel(x, row) != 0 ? 1 : 0;
    return n;
}

// Also true for a null image, which has no rows to scan; projectionRefusals() therefore checks the
// size of the full map first.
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

// The error count a projection's line gave; -1 where the build has no debug lines.
int reportedErrors(const QStringList &lines)
{
#ifdef QT_NO_DEBUG_OUTPUT
    return lines.isEmpty() ? -1 : -2;
#else
    const QString prefix = QStringLiteral("Convert error  ");
    // -2 marks output that does not fit: no line or several, other text, or a tail that is not a
    // number. It stays apart from -1, which lets projectionCases() skip the count.
    if (lines.size() != 1 || !lines[0].startsWith(prefix))
        return -2;
    bool ok = false;
    const int n = lines[0].mid(prefix.size()).toInt(&ok);
    return ok ? n : -2;
#endif
}

// Centre and radius in source pixels, distance in globe radii, then the horizontal and vertical
// output ratios. Tests fill it with braced lists, so reordering fields of one type would swap
// values without a compile error.
struct Cap {
    int cx, cy, r;
    double d, rx, ry;
};

// The first projection row (before flipping into the map), as the formulas give it.
int firstRow(const Cap &c, int srcH)
{
    // The limb lies asin(1 / d) from the edge of the hemisphere. At distance 6.6, height 150 and
    // 128 rows per 90 degrees, the angle is 8.71 degrees or 12.39 rows; the margin of 1.28 is cut
    // to 1 before the sum, and 13.39 gives row 13.
    const double alphaDeg = (std::asin(1.0 / c.d) * 180.0) / 3.141592653589793;
    const double limb = (alphaDeg / (90.0 / srcH)) * c.ry;
    return static_cast<int>(static_cast<int16_t>(static_cast<int>(0.01 * c.ry * srcH)) + limb);
}

template <class E>
void aim(E &e, const Cap &c)
{
    e.setCenter(c.cx, c.cy);
    e.setRadius(c.r);
    e.setDistance(c.d);
    e.setOutputRatio(c.rx, c.ry);
}

// The projection into `dst`, with the messages it left.
QImage engineProjection(QImage src, const Cap &c, QImage dst, QStringList *lines)
{
    // The log has to exist before the engine runs to catch its messages. The images come in by
    // value, so callers can pass temporaries and keep their own copies unchanged.
    MessageLog log;
    ConvertImage engine;
    aim(engine, c);
    engine.convertImage(src, dst);
    *lines = log.lines();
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
        // Covers cy - 6 to cy + 5, and the same in x, so the centroid of a mark lies half a pixel
        // left of and above its nominal centre.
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

// Random cases: pictures of every loadable kind, circles anywhere, all angles.
class Cases
{
public:
    // One generator feeds the whole sequence, so the seed fixes the cases, and an added or removed
    // draw changes those that follow.
    explicit Cases(quint32 seed) : rng(seed) {}

    int in(int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    template <class T, size_t N>
    T oneOf(const T (&values)[N]) { return values[rng() % N]; }

    QImage picture(int w, int h)
    {
        const QImage translucent = noise(w, h, true, rng());
        const QImage::Format converted[] = {
            QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_Grayscale8,
            QImage::Format_RGB16, QImage::Format_RGBA8888, QImage::Format_Mono, QImage::Format_Indexed8,
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
            QImage::Format_RGBA64, QImage::Format_Grayscale16,
#endif
        };
        // Cases 0 to 3 take one draw in six each; 4 and 5 fall to the default, which converts the
        // translucent picture to a format from the list. The list is longer from Qt 5.13 on, so
        // the same seed can pick other formats there.
        switch (rng() % 6) {
        case 0: return junkAlphaRgb32(w, h, rng());
        case 1: return noise(w, h, false, rng()).convertToFormat(QImage::Format_RGB32);
        case 2: return translucent;
        case 3: return shortTableIndexed(w, h, rng());
        default: return translucent.convertToFormat(oneOf(converted));
        }
    }
    // Mostly a disk inside the picture; now and then one cut by the borders or
    // beyond them, of radius 0 or negative, or a camera on or inside the globe.
    Cap cap(int w, int h, double rx, double ry)
    {
        const int side = std::max(1, std::min(w, h));
        // Eight draws in ten put the centre in the middle half of the picture. For 100 x 80 that
        // is x 25 to 75, y 20 to 60 and radius 20 to 40, so the rim may still cross a border.
        if (rng() % 10 < 8) {
            const double distances[] = {1.1, 2.0, 6.6, 100.0, real(1.05, 20.0)};
            return {in(w / 4, 3 * w / 4), in(h / 4, 3 * h / 4), in(side / 4, side / 2), oneOf(distances), rx, ry};
        }
        const double distances[] = {1.0, 1.0001, 0.5, 1.5, 6.6};
        const int radii[] = {0, -in(1, side), in(side, 3 * side), in(side / 4, side / 2)};
        return {in(-w / 2, w + w / 2), in(-h / 2, h + h / 2), oneOf(radii), oneOf(distances), rx, ry};
    }
    MapSettings settings(int w, int h)
    {
        // Each list holds the value that makes its step drop out: latitude 90 needs no tilt,
        // longitude -90 no second move and azimuth 0 no first move. Repeating real() raises the
        // share of ordinary angles.
        const double latitudes[] = {90.0, 89.5, -90.0, 35.7, 0.0, real(-90, 90), real(-90, 90), real(-90, 90)};
        const double longitudes[] = {-90.0, 180.0, -180.0, real(-180, 180), real(-180, 180)};
        const double azimuths[] = {0.0, 360.0, -1000.0, real(0, 360), real(0, 360)};
        const Cap c = cap(w, h, 0, 0);
        return settingsFor(c.cx, c.cy, c.r, c.d, in(16, 400), in(8, 220), oneOf(latitudes), oneOf(longitudes),
                           oneOf(azimuths));
    }
private:
    std::mt19937 rng;
};

void addThreadRows()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("many threads") << manyThreads();
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot once for each row that
// its _data partner adds. A test without such a partner runs once.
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
    void mapColours_data();
    void mapColours();
    void fastArctangent();
    void randomPipelines_data() { addThreadRows(); }
    void randomPipelines();
    void mapFormats_data();
    void mapFormats();
    void nestedConversions_data();
    void nestedConversions();
    void pipelineMatchesReference_data();
    void pipelineMatchesReference();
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
    // firstRow() repeats the margin 0.01 and the value of pi as literals, so a change to either
    // default has to be made there too.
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
    // The margin is 5 rows and 90 degrees span 512. At distance 100 the limb angle of 0.573
    // degrees takes 3.26 rows, so the projection starts at 5 + 3.26, cut to 8, and flipping gives
    // 511 - 8 = 503 as the last map row.
    QTest::newRow("distance 100 fills rows 0-503") << 100.0 << 1000 << 0 << 503;
    QTest::newRow("distance 6.6 fills rows 0-457") << 6.6 << 1000 << 0 << 457;
    QTest::newRow("distance 2 fills rows 0-336") << 2.0 << 1000 << 0 << 336;
    QTest::newRow("distance 1.1 fills rows 0-135") << 1.1 << 1000 << 0 << 135;
    // The limb is 90 degrees, or 512 rows, away, and with the margin the start is 517, past the
    // last row 511. No row satisfies row <= -1, so the test expects none written.
    QTest::newRow("distance 1 fills nothing") << 1.0 << 1000 << -1 << -1;
    // 512 / 49 * 49 comes out just below 512 in doubles, so the projection's last row, 511, fails
    // its bound; after flipping, that is map row 0.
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
    // The vertical ratio uses half the output height, since the projection fills the upper half of
    // the map. A radius of two fifths of the height keeps the disk inside the picture, so a
    // projected row is written over its full width.
    const Cap c{height / 2, height / 2, height * 2 / 5, distance, 2048.0 / height, (1024 * 0.5) / height};
    QStringList lines;
    const QImage map = engineProjection(src, c, reference::blank(2048, 1024), &lines);
    QCOMPARE(lines, convertLine(0));
    for (int row = 0; row < map.height(); ++row) {
        const bool inside = row >= firstRow && row <= lastRow;
        QVERIFY2(writtenInRow(map, row) == (inside ? 2048 : 0), qPrintable(QString::number(row)));
    }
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
    // With radius 0 the sample offsets are 0, so the centre pixel fills the whole cap.
    QTest::newRow("radius 0 samples the centre") << 77 << 33 << 0 << 6.6 << 320 << 1.0 << false;
    QTest::newRow("negative radius mirrors") << 100 << 75 << -60 << 6.6 << 320 << 1.0 << false;
    // 90 degrees now span 217.6 rows, while the map has 128 above its middle: projection rows 128
    // to 216 have nowhere to go and are counted as errors.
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
    const Cap c{cx, cy, radius, distance, double(outW) / 200, 128.0 / 150 * rowScale};
    QStringList lines;
    const QImage map = engineProjection(src, c, reference::blank(outW, 256), &lines);
    const int errors = reportedErrors(lines);
    QVERIFY(errors != -2);
    // Skipped when reportedErrors() gave -1. Errors are expected just where the projection has
    // more rows than half the map and there are columns to sample.
    if (errors >= 0)
        QCOMPARE(errors > 0, rowScale > 1.0 && outW > 0);
    if (outW == 0)
        return;
    const int capRows = 128 - firstRow(c, 150);
    int written = 0;
    for (int row = 0; row < capRows; ++row)
        written += writtenInRow(map, row);
    QVERIFY(written > 0);
    // Equality means a cap without holes; a disk cut by a border leaves samples outside the
    // picture, and those pixels stay unwritten.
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

// Settings that cannot be projected leave the map transparent without a single warning,
// in the projection alone and in the whole pipeline.
void EngineTest::projectionRefusals()
{
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, radius);
    QFETCH(double, distance);
    QStringList lines;
    const QImage map = engineProjection(noise(200, 150), {cx, cy, radius, distance, 1.6, 128.0 / 150},
                                        reference::blank(320, 256), &lines);
    QCOMPARE(lines, convertLine(0));
    QVERIFY(allTransparent(map));
    // Created after the first projection, so it holds what makeMap() logs. The angles 20, 30 and
    // 40 keep the tilt and both moves in the run, which must not add pixels or messages to a blank
    // map.
    MessageLog log;
    const QImage full = makeMap(noise(200, 150), settingsFor(cx, cy, radius, distance, 320, 256, 20, 30, 40));
    QCOMPARE(full.size(), QSize(320, 256));
    QVERIFY(allTransparent(full));
    QCOMPARE(log.lines(), convertLine(0));
}

void EngineTest::rotation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("angle");
    QTest::addColumn<QSize>("size");
    const QSize plain(360, 180);
    // 361 x 181: samples land exactly on whole columns and rows.
    const QSize aligned(361, 181);
    // At longitude 90, latitude 0 the direction is (0, 1, 0); a quarter turn about the first axis
    // sends it to (0, 0, -1), which is row 0 of the source.
    QTest::newRow("mode 3 at 90 brings the top row to w/4, h/2") << 3 << 90 << plain;
    QTest::newRow("mode 3 at 0 moves about a pixel") << 3 << 0 << plain;
    QTest::newRow("mode 2 at 30 moves 30 degrees right") << 2 << 30 << plain;
    QTest::newRow("mode 3 at 180 sends the top row down") << 3 << 180 << plain;
    QTest::newRow("mode 3 at 53") << 3 << 53 << plain;
    QTest::newRow("mode 0 turns about the third axis") << 0 << 40 << plain;
    QTest::newRow("mode 1 turns about the third axis") << 1 << 40 << plain;
    QTest::newRow("mode 2 at -125") << 2 << -125 << plain;
    QTest::newRow("aligned grid, mode 3 at 0") << 3 << 0 << aligned;
    QTest::newRow("aligned grid, mode 3 at 90") << 3 << 90 << aligned;
    QTest::newRow("aligned grid, mode 2 at 45") << 2 << 45 << aligned;
    QTest::newRow("aligned grid, mode 1 at 180") << 1 << 180 << aligned;
    QTest::newRow("angle INT_MIN") << 3 << INT_MIN << plain;
}

void EngineTest::rotation()
{
    QFETCH(int, mode);
    QFETCH(int, angle);
    QFETCH(QSize, size);
    const int w = size.width(), h = size.height();
    const QImage src = coded(w, h);
    const QImage out = engineRotation(mode, angle, src, reference::blank(w, h));
    if (size != QSize(360, 180)) {
        // Samples on whole columns and rows: every pixel still comes from the source.
        QVERIFY(!allTransparent(out));
        return;
    }
    const auto at = [&](int x, int y) { return decoded(out.pixel(x, y)); };
    if (mode == 3 && angle == 90)
        QCOMPARE(at(w / 4, h / 2).y(), 0);
    if (mode == 3 && angle == 180)
        for (int x = 0; x < w; ++x)
            QCOMPARE(at(x, h - 1).y(), 0);
    if ((mode == 3 && angle == 0) || (mode == 2 && angle == 30)) {
        // At width 360 a column is one degree, so 30 degrees are 30 columns. Starting x at the
        // shift leaves out the columns that wrapped round.
        const int shift = mode == 2 ? 30 : 0;
        int diagonal = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = shift; x < w; ++x) {
                const QPoint s = at(x, y);
                // 0 and 360 degrees are the same column: the seam may round either way.
                const double dx = std::abs(s.x() - (x - shift) * (w - 1.0) / w);
                QVERIFY(dx <= 1.0 || dx >= w - 2.0);
                QVERIFY(std::abs(s.y() - y * (h - 1.0) / h) <= 1.0);
                // Reading scales by w - 1 and h - 1 and then truncates, so samples land one column
                // left and one row up: without a shift, (180, 90) reads 179.5, 89.5 and so (179,
                // 89). More than nine tenths of the pixels have to do this, which rules out
                // rounding to the nearest.
                diagonal += s == QPoint(x - shift - 1, y - 1) ? 1 : 0;
            }
        }
        QVERIFY(diagonal > (w - shift) * h * 9 / 10);
    }
    // Modes other than 2 and 3 share one branch, so an arbitrary 7 has to give the same picture,
    // while mode 3 has to differ.
    if (mode == 0 || mode == 1) {
        QCOMPARE(out, engineRotation(7, angle, src, reference::blank(w, h)));
        QVERIFY(out != engineRotation(3, angle, src, reference::blank(w, h)));
    }
}

// Only the part of dst that the source covers is written, and nothing else.
void EngineTest::rotationBounds()
{
    const QImage src = coded(120, 60);
    const QImage full = engineRotation(3, 37, src, reference::blank(120, 60));
    // Angles are scaled by the source size, so a smaller target gets the top left corner of the
    // full result and not a reduced picture.
    const QImage small = engineRotation(3, 37, src, reference::blank(50, 20));
    QCOMPARE(small, full.copy(0, 0, 50, 20));
    const QImage large = engineRotation(3, 37, src, reference::blank(200, 90));
    QCOMPARE(large.copy(0, 0, 120, 60), full);
    QVERIFY(allTransparent(large.copy(120, 0, 80, 90)) && allTransparent(large.copy(0, 60, 200, 30)));
    QVERIFY(engineRotation(3, 37, src, QImage()).isNull());
    const QImage flat(120, 0, QImage::Format_ARGB32_Premultiplied);
    QVERIFY(allTransparent(engineRotation(3, 37, flat, reference::blank(120, 60))));
    QVERIFY(allTransparent(engineRotation(3, 37, QImage(), reference::blank(120, 60))));
}

void EngineTest::move_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("shift"); // columns to the right, on width 2048
    QTest::newRow("90") << 90.0 << 512;
    QTest::newRow("-90") << -90.0 << -512;
    // A degree is 2048 / 360 = 5.69 columns and the product is truncated, so 0.1 degrees (0.57
    // columns) counts as no move.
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
    // The alpha runs from 56 to 255: translucent pixels show whether the drawing alters them, and
    // none is fully transparent.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.setPixel(x, y, qPremultiply(qRgba(x & 255, x >> 8, y * 60, 255 - (x * 7 + y) % 200)));
    const QImage out = engineMove(angle, src, reference::blank(w, h));
    // The source column wraps: for x = 0 and shift 512, -512 % 2048 stays negative in C++, and
    // adding w gives 1536.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            QVERIFY2(out.pixel(x, y) == src.pixel(((x - shift) % w + w) % w, y), qPrintable(QString::number(x)));
}

void EngineTest::moveBounds()
{
    const QImage src = coded(360, 10);
    // One column per degree, so 25 columns move out on the left and return on the right. The wrap
    // follows the source width, hence a 100 x 4 target equals that corner of the full result.
    const QImage full = engineMove(-25.0, src, reference::blank(360, 10));
    QCOMPARE(engineMove(-25.0, src, reference::blank(100, 4)), full.copy(0, 0, 100, 4));
    QVERIFY(engineMove(-25.0, src, QImage()).isNull());
    QVERIFY(allTransparent(engineMove(-25.0, QImage(), reference::blank(360, 10))));
    for (double angle : {kNaN, kInf, -kInf})
        QVERIFY(allTransparent(engineMove(angle, src, reference::blank(360, 10))));
}

void EngineTest::mapColours_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("ARGB32 premultiplied") << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("RGBA8888 premultiplied") << QImage::Format_RGBA8888_Premultiplied;
    QTest::newRow("A2RGB30 premultiplied") << QImage::Format_A2RGB30_Premultiplied;
    QTest::newRow("A2BGR30 premultiplied") << QImage::Format_A2BGR30_Premultiplied;
#if QT_VERSION >= QT_VERSION_CHECK(5, 12, 0)
    QTest::newRow("RGBA64 premultiplied") << QImage::Format_RGBA64_Premultiplied;
#endif
}

// Every alpha with every value in each channel (the other channels
// permuted), written into a map of each format as the projection writes it.
// The pipeline leans on two facts: the premultiplied map's table gives that
// write, and neither the moves' drawing (whole or in pieces) nor the tilt's
// read and write changes a written pixel.
void EngineTest::mapColours()
{
    QFETCH(QImage::Format, format);
    QImage src(256, 256, QImage::Format_ARGB32);
    // The row is the alpha and the column the red value. 37 and 101 are odd, so within a row green
    // and blue also pass through the 256 values once, in another order; 65536 pixels thus cover
    // each pair of value and alpha in each channel.
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v)
            reinterpret_cast<QRgb *>(src.scanLine(a))[v] = qRgba(v, (v * 37 + a) & 255, (v * 101 + 7 * a) & 255, a);
    QImage written = reference::blank(256, 256, format);
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v)
            written.setPixelColor(v, a, src.pixelColor(v, a));
    // The table is compared word for word, and just for this format, whose pixels are 32-bit QRgb
    // values.
    if (format == QImage::Format_ARGB32_Premultiplied) {
        const MapColour projected{mapChannelTable()};
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v)
                QCOMPARE(projected(reinterpret_cast<const QRgb *>(src.constScanLine(a))[v]),
                         reinterpret_cast<const QRgb *>(written.constScanLine(a))[v]);
    }
    // Reads and rewrites pixels in place, as a tilt that samples them would; a second trip through
    // QColor must not lose more than the first.
    QImage again = written.copy();
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v)
            again.setPixelColor(v, a, again.pixelColor(v, a));
    COMPARE_IMAGES(again, written);
    COMPARE_IMAGES(engineMove(0.0, written, reference::blank(256, 256, format)), written);
    const QImage moved = engineMove(-90.0, written, reference::blank(256, 256, format));
    COMPARE_IMAGES(engineMove(90.0, moved, reference::blank(256, 256, format)), written);
}

// The tilt's sampling leans on this bound: near a truncation boundary it
// falls back to std::atan, and its margins assume errors far below 1e-12.
void EngineTest::fastArctangent()
{
    std::mt19937_64 rng(11);
    // Signed zeros, both infinities, subnormal numbers and the neighbours of 1 are listed by hand
    // because random draws would hardly land on them.
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, kInf, -kInf, 0.26794919243112270, 0.57735026918962573,
                                  1e-310, 5e-324, 1e308, std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0)};
    for (int i = 0; i < 200000; ++i) {
        const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-20, 20)(rng));
        values.push_back(rng() % 2 ? magnitude : -magnitude);
        values.push_back(std::uniform_real_distribution<double>(-3, 3)(rng));
    }
    double worst = 0;
    for (double t : values)
        worst = std::max(worst, std::fabs(atanApprox(t) - std::atan(t)));
    QVERIFY2(worst < 1e-14, qPrintable(QString::number(worst)));
}

// makeMap against the reference's pipeline on the platform's pixmaps; the
// second run of each case keeps its geometry, the third uses it.
void EngineTest::randomPipelines()
{
    QFETCH(int, threads);
    Threads pool(threads);
    // Geometries kept from other tests are dropped, so the first run of the first case starts from
    // nothing.
    dropComposedMaps();
    Cases cases(99);
    for (int i = 0; i < 30; ++i) {
        const QImage picture = cases.picture(cases.in(10, 240), cases.in(10, 200));
        const MapSettings s = cases.settings(picture.width(), picture.height());
        const QImage expected = reference::map(picture, s);
        for (int run = 0; run < 3; ++run)
            COMPARE_IMAGES(makeMap(picture, s), expected);
    }
}

void EngineTest::mapFormats_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("ARGB32 premultiplied") << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("RGBA8888 premultiplied") << QImage::Format_RGBA8888_Premultiplied;
    QTest::newRow("A2RGB30 premultiplied") << QImage::Format_A2RGB30_Premultiplied;
    QTest::newRow("A2BGR30 premultiplied") << QImage::Format_A2BGR30_Premultiplied;
#if QT_VERSION >= QT_VERSION_CHECK(5, 12, 0)
    QTest::newRow("RGBA64 premultiplied") << QImage::Format_RGBA64_Premultiplied;
#endif
}

// Platforms other than this one may hand out pixmaps of other formats.
void EngineTest::mapFormats()
{
    QFETCH(QImage::Format, format);
    Cases cases(5);
    for (int i = 0; i < 4; ++i) {
        const QImage picture = cases.picture(cases.in(10, 200), cases.in(10, 200));
        const MapSettings s = cases.settings(picture.width(), picture.height());
        COMPARE_IMAGES(makeMapInFormat(picture, s, format), reference::map(picture, s, format));
    }
}

void EngineTest::nestedConversions_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("sameGeometry");
    QTest::addColumn<bool>("kept"); // the outer run starts with its geometry kept
    for (int threads : {1, manyThreads()}) {
        const char *t = threads == 1 ? "one thread" : "many threads";
        QTest::addRow("same geometry, %s", t) << threads << true << false;
        QTest::addRow("other geometry, %s", t) << threads << false << false;
        QTest::addRow("same geometry kept, %s", t) << threads << true << true;
    }
}

// A conversion started by an event that the outer one processes runs to its
// end inside it; both give their own maps.
void EngineTest::nestedConversions()
{
    QFETCH(int, threads);
    QFETCH(bool, sameGeometry);
    QFETCH(bool, kept);
    Threads pool(threads);
    dropComposedMaps();
    const QImage picture = noise(300, 240, true);
    const MapSettings outerSettings = settingsFor(150, 120, 110, 6.6, 600, 300, 37, -112, 23);
    const MapSettings innerSettings = sameGeometry ? outerSettings : settingsFor(140, 125, 100, 3.0, 500, 260, -20, 45, 0);
    // Two runs, because the second one keeps the geometry; the outer run below is then the third
    // and uses it. Without kept the loop body is not entered.
    for (int run = 0; kept && run < 2; ++run)
        makeMap(picture, outerSettings);
    // Stays true until the outer call returns, so the timer's handler can record whether the inner
    // map was finished inside it.
    bool outerRunning = true;
    bool nestedInside = false;
    QImage inner;
    // Owned here, so that a timer the outer run never fired dies with the test.
    QTimer timer;
    // A repeating timer of 0 ms would fire again while the inner conversion processes events and
    // would start another one inside it.
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        inner = makeMap(picture, innerSettings);
        nestedInside = outerRunning;
    });
    // Fires when events are next processed, which has to happen inside the outer makeMap(), as the
    // test runs no event loop of its own.
    timer.start(0);
    const QImage outer = makeMap(picture, outerSettings);
    outerRunning = false;
    QVERIFY(nestedInside);
    COMPARE_IMAGES(outer, reference::map(picture, outerSettings));
    COMPARE_IMAGES(inner, reference::map(picture, innerSettings));
}

void EngineTest::pipelineMatchesReference_data()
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
        {"RGB16", opaque.convertToFormat(QImage::Format_RGB16)},
    };
    for (const auto &pic : pictures) {
        QTest::addRow("off-axis, %s", pic.first)
            << pic.second << settingsFor(97, 83, 70, 6.6, 512, 256, 37.0, -112.0, 23.0);
        QTest::addRow("disk cut by the border, %s", pic.first)
            << pic.second << settingsFor(170, 30, 75, 2.5, 400, 224, -41.3, 143.5, 301.0);
    }
    // 90 - 89.5 is 0.5, not 0, so the tilt runs although its angle is cut to 0 degrees.
    QTest::newRow("latitude 89.5") << opaque << settingsFor(100, 80, 70, 6.6, 360, 180, 89.5, 10.0, 0.0);
    QTest::newRow("south, longitude 180") << opaque << settingsFor(100, 80, 70, 100.0, 360, 180, -90.0, 180.0, 360.0);
    QTest::newRow("square output") << opaque << settingsFor(100, 80, 70, 1.3, 256, 256, 12.0, -180.0, 90.0);
    // Half of 151 is 75.5 for the ratio but 75 for the map rows, and the last projection row, 74,
    // still fits.
    QTest::newRow("odd output height") << translucent << settingsFor(100, 80, 70, 6.6, 301, 151, 10.0, 20.0, 30.0);
    // 361 x 181: the tilt's samples land exactly on whole columns and rows,
    // where its fast arctangent must give way to the exact one.
    for (double lat : {89.9, 0.0, 45.0, -90.0, -37.0})
        QTest::addRow("aligned grid, latitude %g", lat) << opaque << settingsFor(100, 80, 70, 6.6, 361, 181, lat, -90.0, 0.0);
    // NaN is unequal to 0, so the tilt is not skipped, and the map is still expected to hold
    // pixels.
    QTest::newRow("NaN latitude") << opaque << settingsFor(100, 80, 70, 6.6, 360, 180, kNaN, 20.0, 30.0);
    QTest::newRow("NaN azimuth paints nothing") << opaque << settingsFor(100, 80, 70, 6.6, 360, 180, 10.0, 20.0, kNaN);
    QTest::newRow("infinite longitude paints nothing") << opaque << settingsFor(100, 80, 70, 6.6, 360, 180, 10.0, kInf, 3.0);
}

void EngineTest::pipelineMatchesReference()
{
    QFETCH(QImage, picture);
    QFETCH(MapSettings, settings);
    double rx = 0, ry = 0;
    MessageLog log;
    const QImage map = makeMap(picture, settings, &rx, &ry);
    QCOMPARE(log.lines(), convertLine(0));
    QCOMPARE(rx, double(settings.outputSizeX) / picture.width());
    QCOMPARE(ry, (settings.outputSizeY * 0.5) / picture.height());
    QCOMPARE(map.size(), QSize(settings.outputSizeX, settings.outputSizeY));
    COMPARE_IMAGES(map, reference::map(picture, settings));
    // Blank exactly when a move's angle is not finite: the move paints nothing, and its
    // transparent target goes on as the result.
    QCOMPARE(allTransparent(map), std::isnan(settings.azimuth) || std::isinf(settings.longitude));
}

void EngineTest::pipelineOrientation_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<QRgb>("north"); // the mark that must lie above the centre
    QTest::addColumn<QRgb>("east");  // and the one to its right
    QTest::newRow("azimuth 0: up is north") << 0.0 << qRgb(0, 0, 255) << qRgb(0, 255, 0);
    // With north at the left of the disk, the mark at the top comes to lie east, so yellow takes
    // the place of blue and blue that of green.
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
    // A mark that is missing gives (-1, -1) and fails here. The tolerance covers the half pixel by
    // which marks sit off centre and the truncation of samples.
    QVERIFY2(std::abs(centre.x() - 256) <= 1.5 && std::abs(centre.y() - 128) <= 1.5,
             qPrintable(QStringLiteral("%1, %2").arg(centre.x()).arg(centre.y())));
    const QPointF up = centroid(map, north);
    // Rows count downwards, so north means a smaller y. A mark 50 px from the centre of a disk of
    // radius 90 lies about 33 degrees off, some 48 rows here, well above the limit of 20.
    QVERIFY(std::abs(up.x() - centre.x()) <= 1.5 && up.y() < centre.y() - 20);
    const QPointF right = centroid(map, east);
    QVERIFY(std::abs(right.y() - centre.y()) <= 1.5 && right.x() > centre.x() + 20);
}

void EngineTest::pipelineWholeDegrees_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("other");
    QTest::addColumn<bool>("same");
    // 90 - 35.7 = 54.3 is cut to 54, the tilt for latitude 36.
    QTest::newRow("35.7 acts as 36") << 35.7 << 36.0 << true;
    QTest::newRow("-35.7 acts as -35") << -35.7 << -35.0 << true;
    QTest::newRow("35.7 differs from 35") << 35.7 << 35.0 << false;
    // Latitude 90 skips the tilt, but 0.5 is not 0 and runs it with 0 degrees, which shifts
    // samples by about a pixel.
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
    QStringList lines;
    // The picture is converted first and the target has the platform's format, so that this single
    // projection repeats what makeMap() does with the same settings. 100 / 160 is half the output
    // height over the picture height.
    const QImage polar = engineProjection(picture.convertToFormat(QImage::Format_ARGB32),
                                          {90, 70, 66, 4.0, 400.0 / 200, 100.0 / 160},
                                          reference::blank(400, 200, platformMapFormat()), &lines);
    COMPARE_IMAGES(map, polar);
    QVERIFY(writtenInRow(map, 0) > 0);
    QVERIFY(allTransparent(map.copy(0, 100, 400, 100)));
}

void EngineTest::pipelineRefusals_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("ratiosWritten");
    const QImage picture = noise(40, 30);
    // Without a picture there is no size to divide by, so the ratios stay untouched; the rows
    // below refuse the output size after the ratios are set.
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
    // -7 marks a ratio as unwritten; no row yields it, as width 512 over 40 gives 12.8 and the
    // negative one -12.8.
    double rx = -7, ry = -7;
    const QImage map = makeMap(picture, settingsFor(20, 15, 10, 6.6, size.width(), size.height(), 37, -112, 23), &rx, &ry);
    QVERIFY(map.isNull());
    QCOMPARE(rx != -7 && ry != -7, ratiosWritten);
}

// Supplies a main() with a Qt application object, which pixmaps and the timer need. The .moc file
// has to follow, as the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(EngineTest)
#include "tst_engine.moc"
