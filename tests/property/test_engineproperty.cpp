// Random cases for the engine, from a fixed seed: sizes, centres, radii,
// distances, ratios, modes and angles, sane and absurd. Every operation must
// stay inside its images, and every pixel it writes must be a pixel of its
// source. The images sit in buffers with guard rows and columns around them:
// a write outside shows as a changed guard, a read outside as a guard colour
// in the result.
#include "convertimage.h"
#include "mappipeline.h"

#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace {

constexpr quint32 seed = 20261218;
constexpr int cases = 5000;
constexpr int guard = 3;

// Source pixels are opaque with an even red channel; guards and the
// pre-fill of destinations have an odd one, so none can pass for a source pixel.
constexpr QRgb sourceGuard = 0xff0101ffu;
constexpr QRgb targetGuard = 0xff03a5a5u;
constexpr QRgb unwritten = 0xff050505u;

// A w x h ARGB32 image in the middle of a larger buffer filled with `fill`.
class Guarded
{
public:
    Guarded(int w, int h, QRgb fill)
        : w(w), h(h), stride(w + 2 * guard), pixels(size_t(stride) * (h + 2 * guard), fill), fill(fill)
    {
        image = QImage(reinterpret_cast<uchar *>(&pixels[size_t(guard) * stride + guard]), w, h, stride * 4,
                       QImage::Format_ARGB32);
        image.fill(fill);
    }
    QImage image;

    bool guardsIntact() const
    {
        for (int y = 0; y < h + 2 * guard; ++y)
            for (int x = 0; x < stride; ++x) {
                const bool inside = y >= guard && y < guard + h && x >= guard && x < guard + w;
                if (!inside && pixels[size_t(y) * stride + x] != fill)
                    return false;
            }
        return true;
    }

private:
    int w, h, stride;
    std::vector<QRgb> pixels;
    QRgb fill;
};

class Cases
{
public:
    QRandomGenerator random{seed};

    int between(int lo, int hi) { return lo + int(random.bounded(quint32(hi - lo + 1))); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    double uniform(double lo, double hi) { return lo + random.generateDouble() * (hi - lo); }

    // Mostly sane, sometimes at or far beyond the edge of anything sensible.
    int anyInt(int saneLo, int saneHi)
    {
        static const int extremes[] = {INT_MIN, INT_MIN + 1, -32769, -32768, -1, 0, 1, 32767, 32768, INT_MAX - 1, INT_MAX};
        return chance(85) ? between(saneLo, saneHi) : extremes[between(0, int(std::size(extremes)) - 1)];
    }
    double anyDouble(double saneLo, double saneHi)
    {
        const double extremes[] = {0.0, -0.0, 1.0, -1.0, 1e-300, 1e300, -1e300, 720.5, -1e9,
                                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()};
        return chance(85) ? uniform(saneLo, saneHi) : extremes[between(0, int(std::size(extremes)) - 1)];
    }

    QImage source(int w, int h)
    {
        QImage img(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, (random.generate() & 0x00feffffu) | 0xff000000u);
        return img;
    }
};

QSet<QRgb> coloursOf(const QImage &img)
{
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            colours.insert(img.pixel(x, y));
    return colours;
}

// Empty when every pixel is `background` or one of `allowed`; else where not.
QString strayPixel(const QImage &result, const QSet<QRgb> &allowed, QRgb background)
{
    const QImage argb = result.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (p != background && !allowed.contains(p))
                return QString("pixel (%1, %2) is %3").arg(x).arg(y).arg(p, 8, 16, QChar('0'));
        }
    return QString();
}

// Source in a guarded buffer of its own, so that reads beyond it meet a guard.
struct GuardedSource
{
    Guarded buffer;
    QSet<QRgb> colours;
    GuardedSource(Cases &c, int w, int h) : buffer(w, h, sourceGuard)
    {
        const QImage pixels = c.source(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                buffer.image.setPixel(x, y, pixels.pixel(x, y));
        colours = coloursOf(pixels);
    }
};

// Qt warns instead of failing when a pixel call is given a position outside
// its image; the engine's own debug lines are dropped.
QStringList warnings;

void recordWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

QString describe(const char *op, int i, const QString &what)
{
    return QString("case %1 (seed %2), %3: %4").arg(i).arg(seed).arg(op, what);
}

} // namespace

class TestEngineProperty : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qInstallMessageHandler(recordWarnings); }
    void init() { warnings.clear(); }
    void cleanup() { QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n'))); }
    void projectionStaysInsideAndCopiesSourcePixels();
    void turnStaysInsideAndCopiesSourcePixels();
    void shiftStaysInsideAndCopiesSourcePixels();
    void mapsHoldOnlySourcePixels();
};

void TestEngineProperty::projectionStaysInsideAndCopiesSourcePixels()
{
    Cases c;
    for (int i = 0; i < cases; ++i) {
        const int w = c.between(1, 24), h = c.between(1, 24);
        GuardedSource src(c, w, h);
        // The ratios follow from a nominal output size as the pipeline sets
        // them; the destination may be another size.
        const int ow = c.between(1, 48), oh = c.between(1, 48);
        Guarded dst(c.chance(80) ? ow : c.between(1, 48), c.chance(80) ? oh : c.between(1, 48), unwritten);
        ConvertImage e;
        e.setCenter(c.anyInt(-w, 2 * w), c.anyInt(-h, 2 * h));
        e.setRadius(c.anyInt(0, 2 * std::max(w, h)));
        e.setDistance(c.chance(90) ? c.uniform(1.0, 120.0) : c.anyDouble(-5.0, 1.0));
        e.setOutputRatio(double(ow) / w, double(oh) * 0.5 / h);
        const QString what = QString("source %1 x %2, centre (%3, %4), radius %5, distance %6, output %7 x %8")
                                     .arg(w).arg(h).arg(e.centerX).arg(e.centerY).arg(e.radius).arg(e.distance)
                                     .arg(dst.image.width()).arg(dst.image.height());
        e.convertImage(src.buffer.image, dst.image);
        QVERIFY2(dst.guardsIntact(), qPrintable(describe("projection wrote outside", i, what)));
        const QString stray = strayPixel(dst.image, src.colours, unwritten);
        QVERIFY2(stray.isEmpty(), qPrintable(describe("projection", i, what + ": " + stray)));
    }
}

void TestEngineProperty::turnStaysInsideAndCopiesSourcePixels()
{
    Cases c;
    for (int i = 0; i < cases; ++i) {
        const int w = c.between(1, 40), h = c.between(1, 40);
        GuardedSource src(c, w, h);
        Guarded dst(c.chance(80) ? w : c.between(1, 40), c.chance(80) ? h : c.between(1, 40), unwritten);
        const int mode = c.chance(70) ? 3 : c.anyInt(0, 4);
        const int angle = c.anyInt(-400, 400);
        const QString what = QString("source %1 x %2, mode %3, angle %4, destination %5 x %6")
                                     .arg(w).arg(h).arg(mode).arg(angle).arg(dst.image.width()).arg(dst.image.height());
        ConvertImage().rotateImage(mode, angle, src.buffer.image, dst.image);
        QVERIFY2(dst.guardsIntact(), qPrintable(describe("turn wrote outside", i, what)));
        const QString stray = strayPixel(dst.image, src.colours, unwritten);
        QVERIFY2(stray.isEmpty(), qPrintable(describe("turn", i, what + ": " + stray)));
    }
}

void TestEngineProperty::shiftStaysInsideAndCopiesSourcePixels()
{
    Cases c;
    for (int i = 0; i < cases; ++i) {
        const int w = c.between(1, 40), h = c.between(1, 40);
        GuardedSource src(c, w, h);
        Guarded dst(c.chance(80) ? w : c.between(1, 40), c.chance(80) ? h : c.between(1, 40), unwritten);
        const double angle = c.anyDouble(-800.0, 800.0);
        const QString what = QString("source %1 x %2, angle %3, destination %4 x %5")
                                     .arg(w).arg(h).arg(angle).arg(dst.image.width()).arg(dst.image.height());
        ConvertImage().moveImage(angle, src.buffer.image, dst.image);
        QVERIFY2(dst.guardsIntact(), qPrintable(describe("shift wrote outside", i, what)));
        const QString stray = strayPixel(dst.image, src.colours, unwritten);
        QVERIFY2(stray.isEmpty(), qPrintable(describe("shift", i, what + ": " + stray)));
    }
}

// The whole pipeline: a map of the output size (or none, for a size Qt 5
// cannot hold as a 32-bit image) holding only transparent black and source
// pixels.
void TestEngineProperty::mapsHoldOnlySourcePixels()
{
    Cases c;
    for (int i = 0; i < cases; ++i) {
        const int w = c.between(1, 24), h = c.between(1, 24);
        GuardedSource src(c, w, h);
        MapSettings s;
        s.centerX = c.anyInt(-w, 2 * w);
        s.centerY = c.anyInt(-h, 2 * h);
        s.radius = c.anyInt(0, 2 * std::max(w, h));
        s.distance = c.chance(90) ? c.uniform(1.0, 120.0) : c.anyDouble(-5.0, 1.0);
        s.outputSizeX = c.chance(95) ? c.between(1, 48) : c.anyInt(-2, 0);
        s.outputSizeY = c.chance(95) ? c.between(1, 48) : c.anyInt(-2, 0);
        s.latitude = c.anyDouble(-90.0, 90.0);
        s.longitude = c.anyDouble(-180.0, 180.0);
        s.azimuth = c.chance(20) ? 0.0 : c.anyDouble(0.0, 360.0);
        const QString what = QString("source %1 x %2, centre (%3, %4), radius %5, distance %6, output %7 x %8, "
                                     "latitude %9, longitude %10, azimuth %11")
                                     .arg(w).arg(h).arg(s.centerX).arg(s.centerY).arg(s.radius).arg(s.distance)
                                     .arg(s.outputSizeX).arg(s.outputSizeY).arg(s.latitude).arg(s.longitude)
                                     .arg(s.azimuth);
        const QImage map = makeMap(src.buffer.image, s);
        const bool makeable = s.outputSizeX > 0 && s.outputSizeY > 0 && qint64(s.outputSizeX) * s.outputSizeY * 4 <= INT_MAX;
        QVERIFY2(map.isNull() != makeable, qPrintable(describe("map", i, what)));
        if (makeable)
            QCOMPARE(map.size(), QSize(s.outputSizeX, s.outputSizeY));
        const QString stray = strayPixel(map, src.colours, 0u);
        QVERIFY2(stray.isEmpty(), qPrintable(describe("map", i, what + ": " + stray)));
    }
}

QTEST_MAIN(TestEngineProperty)
#include "test_engineproperty.moc"
