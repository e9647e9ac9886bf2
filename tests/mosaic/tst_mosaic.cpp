// Mosaics of rendered globes against the truth they were rendered from:
// cells keep their place across seams, matched gains leave no brightness
// step, unseen pixels stay transparent, the gain fit on known numbers, a
// classic entry handed through, and the job file read and written.
#include "modelmap.h"
#include "mosaic.h"
#include "mosaicscene.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <deque>

namespace {

constexpr int kMapW = 1440, kMapH = 720;
// The metrics keep away from the poles, which no view sees squarely.
constexpr double kMetricLatitude = 60.0;

MosaicLoader memoryLoader(const Scene &s)
{
    const std::vector<QImage> pictures = s.pictures;
    return [pictures](int i, QString *) { return pictures[size_t(i)]; };
}

double latOf(int y) { return 90.0 - (y + 0.5) * 180.0 / kMapH; }
double lonOf(int x) { return -180.0 + (x + 0.5) * 360.0 / kMapW; }

// The view that sees each map pixel most squarely, -1 where none sees it:
// from the views' geometry alone.
std::vector<int> dominant(const Scene &s)
{
    std::vector<int> d(size_t(kMapW) * kMapH, -1);
    for (int y = 0; y < kMapH; ++y)
        for (int x = 0; x < kMapW; ++x) {
            double best = 0.0;
            for (size_t i = 0; i < s.views.size(); ++i) {
                const double mu = viewCosine(latOf(y), lonOf(x), s.views[i].latitude, s.views[i].longitude,
                                             s.views[i].distance);
                if (mu > best) {
                    best = mu;
                    d[size_t(y) * kMapW + x] = int(i);
                }
            }
        }
    return d;
}

// Map pixels by their distance (in pixels, 8-neighbour steps) from the
// nearest seam, where the dominant view changes; up to `reach`, else -1.
std::vector<int> seamDistance(const std::vector<int> &d, int reach)
{
    std::vector<int> dist(d.size(), -1);
    std::deque<int> queue;
    for (int y = 0; y + 1 < kMapH; ++y)
        for (int x = 0; x + 1 < kMapW; ++x) {
            const size_t p = size_t(y) * kMapW + x;
            if (d[p] >= 0 && ((d[p + 1] >= 0 && d[p + 1] != d[p]) || (d[p + kMapW] >= 0 && d[p + kMapW] != d[p]))) {
                dist[p] = 0;
                queue.push_back(int(p));
            }
        }
    while (!queue.empty()) {
        const int p = queue.front();
        queue.pop_front();
        const int x = p % kMapW, y = p / kMapW;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= kMapW || ny >= kMapH)
                    continue;
                const size_t q = size_t(ny) * kMapW + nx;
                if (dist[q] < 0 && dist[size_t(p)] < reach) {
                    dist[q] = dist[size_t(p)] + 1;
                    queue.push_back(int(q));
                }
            }
    }
    return dist;
}

double luminance(QRgb c)
{
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}

struct SeamFigures
{
    double worstStep = 0.0;     // the largest brightness step across a seam, as a share
    double gradientRatio = 0.0; // mean gradient on the seams over that 4 to 16 pixels off them
    int seamPairs = 0;
};

// Brightness against the truth on either side of every seam (the 16
// pixels next to it), and the gradient on the seams against their
// surroundings.
SeamFigures seamFigures(const QImage &map, const Scene &s, const GlobeTexture &texture)
{
    const std::vector<int> d = dominant(s);
    const std::vector<int> dist = seamDistance(d, 16);
    const int n = int(s.views.size());
    // Per pair of views i < j and side: sums of mosaic / truth.
    std::vector<double> ratio(size_t(n * n), 0.0), count(size_t(n * n), 0.0);
    double gradSeam = 0, nSeam = 0, gradAround = 0, nAround = 0;
    for (int y = 1; y + 1 < kMapH; ++y) {
        if (std::fabs(latOf(y)) > kMetricLatitude)
            continue;
        for (int x = 1; x + 1 < kMapW; ++x) {
            const size_t p = size_t(y) * kMapW + x;
            if (dist[p] < 0 || d[p] < 0)
                continue;
            const double gx = luminance(map.pixel(x + 1, y)) - luminance(map.pixel(x - 1, y));
            const double gy = luminance(map.pixel(x, y + 1)) - luminance(map.pixel(x, y - 1));
            const double g = std::hypot(gx, gy) / 2.0;
            if (dist[p] == 0) {
                gradSeam += g;
                ++nSeam;
            } else if (dist[p] >= 4) {
                gradAround += g;
                ++nAround;
            }
            if (dist[p] > 16)
                continue;
            // The other view of the nearest seam: the second most squarely seeing one.
            int other = -1;
            double best = -1.0;
            for (int i = 0; i < n; ++i) {
                if (i == d[p])
                    continue;
                const double mu = viewCosine(latOf(y), lonOf(x), s.views[size_t(i)].latitude,
                                             s.views[size_t(i)].longitude, s.views[size_t(i)].distance);
                if (mu > best) {
                    best = mu;
                    other = i;
                }
            }
            const double truth = luminance(texture.colorAt(latOf(y), lonOf(x)));
            ratio[size_t(d[p] * n + other)] += luminance(map.pixel(x, y)) / truth;
            count[size_t(d[p] * n + other)] += 1;
        }
    }
    SeamFigures f;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double a = count[size_t(i * n + j)], b = count[size_t(j * n + i)];
            if (a < 100 || b < 100)
                continue;
            const double ri = ratio[size_t(i * n + j)] / a, rj = ratio[size_t(j * n + i)] / b;
            f.worstStep = std::max(f.worstStep, std::fabs(ri - rj) / ((ri + rj) / 2.0));
            ++f.seamPairs;
        }
    f.gradientRatio = (gradSeam / nSeam) / (gradAround / nAround);
    return f;
}

MosaicJob jobOf(const Scene &s, bool match, bool correct, double minnaert)
{
    MosaicJob job = s.job;
    job.outputSizeX = kMapW;
    job.outputSizeY = kMapH;
    job.blend.matchGains = match;
    job.blend.limbCorrection = correct;
    job.blend.minnaert = minnaert;
    return job;
}

} // namespace

class TestMosaic : public QObject
{
    Q_OBJECT

private slots:
    void cellsKeepTheirPlaceAcrossSeams_data();
    void cellsKeepTheirPlaceAcrossSeams();
    void brightnessAcrossSeams_data();
    void brightnessAcrossSeams();
    void weightFallsSmoothly_data();
    void weightFallsSmoothly();
    void unseenStaysTransparent();
    void gainFitOnKnownNumbers_data();
    void gainFitOnKnownNumbers();
    void classicEntryHandedThrough();
    void jobFileRoundTrip();
    void jobFileRefersToFiles();
    void jobFileRefused_data();
    void jobFileRefused();
    void pictureFaultsNamed();
    void progressAndStop();
};

void TestMosaic::cellsKeepTheirPlaceAcrossSeams_data()
{
    QTest::addColumn<double>("offset"); // pixels added to the third picture's centre
    QTest::newRow("true geometry") << 0.0;
    QTest::newRow("one picture a pixel off: caught") << 1.0;
}

// Every map pixel whose colour is a cell's must show the cell the truth has
// at its centre (0.01 degrees of margin, a twenty-fifth of a map pixel):
// pixels where samples of different cells mix decode as none, so blended
// seams may lose a pixel's colour but never shift or double a cell.
void TestMosaic::cellsKeepTheirPlaceAcrossSeams()
{
    QFETCH(double, offset);
    const GlobeTexture cells = GlobeTexture::cells();
    const Scene s = makeScene(fiveViews(true), cells, 0.5);
    MosaicJob job = jobOf(s, false, false, 0.5);
    job.entries[2].geometry.centerX += offset;
    const MosaicResult r = makeMosaic(job, memoryLoader(s));
    QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
    const std::vector<int> dist = seamDistance(dominant(s), 6);
    constexpr double kTolerance = 0.01;
    int wrong = 0, decoded[2] = {0, 0}, seen[2] = {0, 0};
    for (int y = 0; y < kMapH; ++y) {
        if (std::fabs(latOf(y)) > kMetricLatitude)
            continue;
        for (int x = 0; x < kMapW; ++x) {
            const QRgb c = r.map.pixel(x, y);
            QCOMPARE(qAlpha(c), 255); // five views see every latitude below 60
            const int near = dist[size_t(y) * kMapW + x] >= 0 ? 1 : 0;
            ++seen[near];
            int latCell = 0, lonCell = 0;
            if (!decodeCell(c, &latCell, &lonCell))
                continue;
            ++decoded[near];
            bool found = false;
            for (double dlat : {-kTolerance, 0.0, kTolerance})
                for (double dlon : {-kTolerance, 0.0, kTolerance}) {
                    int a = 0, b = 0;
                    cellOf(latOf(y) + dlat, lonOf(x) + dlon, &a, &b);
                    found = found || (a == latCell && b == lonCell);
                }
            wrong += found ? 0 : 1;
        }
    }
    if (offset != 0.0) {
        QVERIFY(wrong > 100);
        return;
    }
    QCOMPARE(wrong, 0);
    // Cells are 40 map pixels wide: their edges (a pixel or two where
    // bilinear samples mix) take under a tenth of them.
    QVERIFY2(decoded[0] > 0.9 * seen[0], qPrintable(QStringLiteral("%1 of %2").arg(decoded[0]).arg(seen[0])));
    // Near seams two pictures' cell edges mix: a few pixels more.
    QVERIFY2(decoded[1] > 0.85 * seen[1], qPrintable(QStringLiteral("%1 of %2").arg(decoded[1]).arg(seen[1])));
}

void TestMosaic::brightnessAcrossSeams_data()
{
    QTest::addColumn<bool>("match");
    QTest::addColumn<bool>("correct");
    QTest::addColumn<bool>("seamless");
    QTest::newRow("gains matched, darkening corrected") << true << true << true;
    QTest::newRow("gains as they came: steps show") << false << true << false;
    QTest::newRow("darkening left in: steps show") << true << false << false;
}

// Five views, Minnaert darkening (k = 0.8) and gains up to 15 % apart:
// matched, the step across any seam stays within 1 % and the seams add no
// more than a tenth to the map's own gradient.
void TestMosaic::brightnessAcrossSeams()
{
    QFETCH(bool, match);
    QFETCH(bool, correct);
    QFETCH(bool, seamless);
    constexpr double kMinnaert = 0.8;
    const GlobeTexture texture = smoothTexture();
    const std::vector<SceneView> views = fiveViews(false);
    const Scene s = makeScene(views, texture, kMinnaert);
    const MosaicResult r = makeMosaic(jobOf(s, match, correct, kMinnaert), memoryLoader(s));
    QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
    const SeamFigures f = seamFigures(r.map, s, texture);
    qInfo("worst step %.4f over %d seams, gradient on seams / around %.3f", f.worstStep, f.seamPairs, f.gradientRatio);
    QVERIFY(f.seamPairs >= 5);
    if (!seamless) {
        QVERIFY(f.worstStep > 0.01);
        return;
    }
    QVERIFY2(f.worstStep <= 0.01, qPrintable(QString::number(f.worstStep)));
    QVERIFY2(f.gradientRatio <= 1.1, qPrintable(QString::number(f.gradientRatio)));
    // The fitted gains undo the pictures' own, up to one common factor.
    for (int c = 0; c < 3; ++c) {
        const double common = r.gains[0][size_t(c)] * views[0].gain[size_t(c)];
        for (size_t i = 1; i < views.size(); ++i)
            QVERIFY(std::fabs(r.gains[i][size_t(c)] * views[i].gain[size_t(c)] / common - 1.0) < 0.01);
    }
}

void TestMosaic::weightFallsSmoothly_data()
{
    QTest::addColumn<double>("power");
    QTest::addColumn<double>("maxAngle");
    QTest::addColumn<double>("feather");
    QTest::newRow("defaults") << 2.0 << 80.0 << 15.0;
    QTest::newRow("power 0, no feather") << 0.0 << 70.0 << 0.0;
    QTest::newRow("power 2.5") << 2.5 << 80.0 << 15.0;
    QTest::newRow("power 7, feather to the nadir") << 7.0 << 60.0 << 60.0;
    QTest::newRow("power 13") << 13.0 << 89.0 << 5.0;
}

// The weight against cos^power (std::pow) straight above and inside the
// feather, only the tiny beyond-the-limit share past the limit, and no jump
// anywhere on a hundredth-of-a-degree walk except the cut a zero-width
// feather asks for.
void TestMosaic::weightFallsSmoothly()
{
    QFETCH(double, power);
    QFETCH(double, maxAngle);
    QFETCH(double, feather);
    MosaicBlend blend;
    blend.power = power;
    blend.maxViewAngle = maxAngle;
    blend.featherAngle = feather;
    const BlendWeights b = blendWeights(blend);
    const auto at = [&](double deg) { return viewWeight(b, std::cos(deg * 3.14159265358979323846 / 180.0), 1.0); };
    const auto mu = [](double deg) { return std::cos(deg * 3.14159265358979323846 / 180.0); };
    QVERIFY(std::fabs(at(0.0) - 1.0 - kBeyondLimitWeight) < 1e-12);
    const double inside = (maxAngle - feather) / 2.0;
    QVERIFY(std::fabs(at(inside) - std::pow(mu(inside), power) - kBeyondLimitWeight * mu(inside)) < 1e-12);
    QVERIFY(std::fabs(at(maxAngle + 0.01) - kBeyondLimitWeight * mu(maxAngle + 0.01)) < 1e-15);
    QCOMPARE(at(90.5), 0.0);
    double worst = 0.0;
    for (double e = 0.0; e < 90.0; e += 0.01)
        if (feather > 0.0 || std::fabs(e - maxAngle) > 0.02)
            worst = std::max(worst, std::fabs(at(e + 0.01) - at(e)));
    QVERIFY2(worst < 2e-3, qPrintable(QString::number(worst)));
}

// Two views 100 degrees apart: points neither camera sees stay transparent,
// points one sees clearly (mu above 0.05, by the views' geometry) are opaque.
void TestMosaic::unseenStaysTransparent()
{
    const Scene s = makeScene({{0, -50, {{1, 1, 1}}}, {30, 50, {{1, 1, 1}}}}, smoothTexture(), 0.5, 300, 140.0);
    const MosaicResult r = makeMosaic(jobOf(s, true, false, 0.5), memoryLoader(s));
    QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
    int clear = 0, hidden = 0;
    for (int y = 0; y < kMapH; ++y)
        for (int x = 0; x < kMapW; ++x) {
            double best = -1.0;
            for (const GlobeView &v : s.views)
                best = std::max(best, viewCosine(latOf(y), lonOf(x), v.latitude, v.longitude, v.distance));
            const int alpha = qAlpha(r.map.pixel(x, y));
            // mu is 0 on the limb; a hundredth keeps off pixels it crosses.
            if (best < -0.01) {
                QCOMPARE(alpha, 0);
                ++hidden;
            } else if (best > 0.05) {
                QCOMPARE(alpha, 255);
                ++clear;
            }
        }
    QVERIFY(hidden > kMapW * kMapH / 10);
    QVERIFY(clear > kMapW * kMapH / 4);
}

void TestMosaic::gainFitOnKnownNumbers_data()
{
    QTest::addColumn<QVector<double>>("trueGains");
    QTest::addColumn<QVector<int>>("firstPixel"); // each picture covers [first, first + 60) of 100 pixels
    QTest::newRow("three in a chain") << QVector<double>{1.0, 0.85, 1.1} << QVector<int>{0, 20, 40};
    QTest::newRow("two alike") << QVector<double>{0.9, 0.9} << QVector<int>{0, 30};
    QTest::newRow("one apart keeps 1") << QVector<double>{1.0, 0.8, 1.2} << QVector<int>{0, 10, 95};
}

// Samples of one scene through known gains: the fit's gains times the true
// ones agree across every connected group; a picture sharing no pixel
// keeps a gain of 1.
void TestMosaic::gainFitOnKnownNumbers()
{
    QFETCH(QVector<double>, trueGains);
    QFETCH(QVector<int>, firstPixel);
    const int n = trueGains.size();
    std::vector<std::vector<float>> samples(size_t(n), std::vector<float>(400, 0.0f));
    for (int i = 0; i < n; ++i)
        for (int p = firstPixel[i]; p < std::min(100, firstPixel[i] + 60); ++p) {
            float *s = samples[size_t(i)].data() + 4 * p;
            s[0] = 0.5f + 0.01f * float(p % 7);
            for (int c = 0; c < 3; ++c)
                s[c + 1] = float(trueGains[i] * (60.0 + 50.0 * std::sin(0.3 * p + c)));
        }
    const std::vector<ChannelGains> g = fitGains(samples);
    QCOMPARE(int(g.size()), n);
    const bool apart = firstPixel.last() >= 60 + firstPixel[n - 2];
    const int joined = apart ? n - 1 : n;
    for (int c = 0; c < 3; ++c) {
        for (int i = 1; i < joined; ++i)
            QVERIFY(std::fabs(g[size_t(i)][size_t(c)] * trueGains[i] / (g[0][size_t(c)] * trueGains[0]) - 1.0) < 1e-4);
        if (apart)
            QCOMPARE(g[size_t(n - 1)][size_t(c)], 1.0);
    }
}

// A single classic entry: the mosaic is the classic map itself where it is
// seen (one picture's weights divide out), transparent where it is not.
void TestMosaic::classicEntryHandedThrough()
{
    const Scene s = makeScene({{0, 30, {{1, 1, 1}}}}, smoothTexture(), 0.5, 300, 140.0);
    MosaicJob job = jobOf(s, false, false, 0.5);
    ModelSettings &m = job.entries[0].geometry;
    m.model = CameraModel::Classic;
    m.centerX = 150;
    m.centerY = 150;
    m.latitude = 23;
    m.longitude = -40;
    m.azimuth = 17;
    const MosaicResult r = makeMosaic(job, memoryLoader(s));
    QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
    ModelSettings classic = m;
    classic.outputSizeX = kMapW;
    classic.outputSizeY = kMapH;
    const QImage ref = makeModelMap(s.pictures[0], classic, QImage::Format_ARGB32);
    int shown = 0;
    for (int y = 0; y < kMapH; ++y)
        for (int x = 0; x < kMapW; ++x) {
            const QRgb a = r.map.pixel(x, y), b = ref.pixel(x, y);
            if (qAlpha(b) == 0) {
                QCOMPARE(qAlpha(a), 0);
                continue;
            }
            ++shown;
            QCOMPARE(a, b);
        }
    QVERIFY(shown > kMapW * kMapH / 4);
}

void TestMosaic::jobFileRoundTrip()
{
    QTemporaryDir dir;
    MosaicJob job;
    job.outputSizeX = 3000;
    job.outputSizeY = 1500;
    job.outputFormat = 0;
    job.outputQuality = 77;
    job.output = dir.filePath("out/world.jpg");
    job.blend = {2.5, 75.0, 12.0, true, true, 0.65};
    MosaicEntry a;
    a.picture = dir.filePath("a.png");
    a.geometry.model = CameraModel::Geostationary;
    a.geometry.centerX = 2749.5;
    a.geometry.centerY = 2749.25;
    a.geometry.radius = 2712.125;
    a.geometry.distance = kGeostationaryDistance;
    a.geometry.flattening = 0.0033;
    a.geometry.sweep = SweepAxis::X;
    a.geometry.latitude = 1.5;
    a.geometry.longitude = -137.2;
    a.geometry.azimuth = 0.25;
    MosaicEntry b;
    b.picture = QStringLiteral("/elsewhere/b.jpg");
    b.geometry.centerX = 500;
    b.geometry.centerY = 480;
    b.geometry.radius = 470;
    b.geometry.distance = 6.6;
    job.entries = {a, b};
    const QString path = dir.filePath("job.ini");
    QVERIFY(mosaicjob::write(path, job));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("Picture=a.png")); // relative inside the job's folder
    QVERIFY(text.contains("Output=out/world.jpg"));
    MosaicJob back;
    QString why;
    QVERIFY2(mosaicjob::read(path, &back, &why), qPrintable(why));
    QCOMPARE(back.entries.size(), 2);
    QCOMPARE(back.output, job.output);
    QCOMPARE(back.outputSizeX, 3000);
    QCOMPARE(back.outputQuality, 77);
    QCOMPARE(back.blend.power, 2.5);
    QCOMPARE(back.blend.featherAngle, 12.0);
    QVERIFY(back.blend.matchGains && back.blend.limbCorrection);
    QCOMPARE(back.blend.minnaert, 0.65);
    for (int i = 0; i < 2; ++i) {
        const ModelSettings &x = back.entries[i].geometry, &y = job.entries[i].geometry;
        QCOMPARE(back.entries[i].picture, job.entries[i].picture);
        QCOMPARE(x.model, y.model);
        QCOMPARE(x.centerX, y.centerX);
        QCOMPARE(x.centerY, y.centerY);
        QCOMPARE(x.radius, y.radius);
        QCOMPARE(x.distance, y.distance);
        QCOMPARE(x.flattening, y.flattening);
        QCOMPARE(x.sweep, y.sweep);
        QCOMPARE(x.latitude, y.latitude);
        QCOMPARE(x.longitude, y.longitude);
        QCOMPARE(x.azimuth, y.azimuth);
    }
}

// An entry takes the window's settings file and a circle parameter file as
// they are, its own keys over them; groups come in their numbers' order.
void TestMosaic::jobFileRefersToFiles()
{
    QTemporaryDir dir;
    auto put = [&](const char *name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put("sferalo.ini", "CenterX=400\nCenterY=390\nRadius=380\nDistance=6.6\nLatitude=12\nLongitude=-75\n"
                       "Azimuth=3\nOutputSizeX=2048\nModel=perspective\n");
    put("circle.ini", "CenterX=401\nCenterY=389\nRadius=378\nCenterXReal=400.75\nCenterYReal=389.25\nRadiusReal=377.5\n");
    put("job.ini", "Output=m.png\n[Picture10]\nPicture=c.png\nCenterX=1\nCenterY=2\nRadius=3\n"
                   "[Picture2]\nPicture=b.png\nSettings=sferalo.ini\nParams=circle.ini\nLongitude=-70\n"
                   "[Picture1]\nPicture=a.png\nSettings=sferalo.ini\n");
    MosaicJob job;
    QString why;
    QVERIFY2(mosaicjob::read(dir.filePath("job.ini"), &job, &why), qPrintable(why));
    QCOMPARE(job.entries.size(), 3);
    QCOMPARE(QFileInfo(job.entries[0].picture).fileName(), QStringLiteral("a.png"));
    QCOMPARE(QFileInfo(job.entries[2].picture).fileName(), QStringLiteral("c.png"));
    const ModelSettings &a = job.entries[0].geometry, &b = job.entries[1].geometry;
    QCOMPARE(a.model, CameraModel::Perspective);
    QCOMPARE(a.centerX, 400.0);
    QCOMPARE(a.longitude, -75.0);
    QCOMPARE(b.centerX, 400.75);
    QCOMPARE(b.radius, 377.5);
    QCOMPARE(b.latitude, 12.0);
    QCOMPARE(b.longitude, -70.0);
    QCOMPARE(job.entries[2].geometry.model, CameraModel::Classic);
    QCOMPARE(job.output, dir.filePath("m.png"));
}

void TestMosaic::jobFileRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no pictures") << QByteArray("Output=m.png\n") << "names no picture";
    QTest::newRow("no circle") << QByteArray("[Picture1]\nPicture=a.png\nDistance=3\n") << "has no circle";
    QTest::newRow("half a circle") << QByteArray("[Picture1]\nPicture=a.png\nCenterX=3\n") << "together";
    QTest::newRow("no picture key") << QByteArray("[Picture1]\nCenterX=1\nCenterY=1\nRadius=1\n") << "names no Picture";
    QTest::newRow("a distance no number") << QByteArray("[Picture1]\nPicture=a.png\nCenterX=1\nCenterY=1\nRadius=1\nDistance=far\n")
                                          << "[Picture1] Distance \"far\" is not a number";
    QTest::newRow("model unknown") << QByteArray("[Picture1]\nPicture=a.png\nCenterX=1\nCenterY=1\nRadius=1\nModel=fisheye\n")
                                   << "Model names no value";
    QTest::newRow("settings file missing") << QByteArray("[Picture1]\nPicture=a.png\nSettings=gone.ini\n") << "does not exist";
    QTest::newRow("power out of range") << QByteArray("CosinePower=-1\n[Picture1]\nPicture=a.png\nCenterX=1\nCenterY=1\nRadius=1\n")
                                        << "cosine power";
    QTest::newRow("feather beyond the limit") << QByteArray("MaxViewAngle=30\nFeatherAngle=40\n") << "feather";
    QTest::newRow("gains flag") << QByteArray("MatchGains=maybe\n") << "neither true nor false";
    QTest::newRow("size zero") << QByteArray("OutputSizeX=0\n") << "output size";
}

void TestMosaic::jobFileRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QFile f(dir.filePath("job.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    MosaicJob job;
    QString why;
    QVERIFY(!mosaicjob::read(f.fileName(), &job, &why));
    QVERIFY2(why.contains(reason), qPrintable(why));
}

// A picture that cannot be read, or whose circle misses it, is named.
void TestMosaic::pictureFaultsNamed()
{
    const Scene s = makeScene({{0, 0, {{1, 1, 1}}}, {0, 90, {{1, 1, 1}}}}, smoothTexture(), 0.5, 200, 90.0);
    MosaicJob job = jobOf(s, true, false, 0.5);
    const std::vector<QImage> pictures = s.pictures;
    MosaicResult r = makeMosaic(job, [&](int i, QString *why) {
        *why = QStringLiteral("is incomplete");
        return i == 1 ? QImage() : pictures[size_t(i)];
    });
    QVERIFY(r.map.isNull());
    QVERIFY2(r.problem.contains("pic2.png (picture 2) is incomplete"), qPrintable(r.problem));
    job.entries[0].geometry.centerX = 5000;
    r = makeMosaic(job, memoryLoader(s));
    QVERIFY2(r.problem.contains("pic1.png (picture 1) cannot be used"), qPrintable(r.problem));
}

// Progress comes after each picture of each pass; a false answer stops
// the work without a map.
void TestMosaic::progressAndStop()
{
    const Scene s = makeScene({{0, 0, {{1, 1, 1}}}, {0, 90, {{1, 1, 1}}}}, smoothTexture(), 0.5, 200, 90.0);
    MosaicOptions o;
    QList<QPair<int, int>> calls;
    o.progress = [&](int done, int total) {
        calls.append({done, total});
        return true;
    };
    MosaicResult r = makeMosaic(jobOf(s, true, false, 0.5), memoryLoader(s), o);
    QVERIFY(!r.map.isNull());
    QCOMPARE(calls, (QList<QPair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    o.progress = [&](int done, int) { return done < 3; };
    r = makeMosaic(jobOf(s, true, false, 0.5), memoryLoader(s), o);
    QVERIFY(r.stopped && r.map.isNull());
}

QTEST_GUILESS_MAIN(TestMosaic)
#include "tst_mosaic.moc"
