// Fitting the circle to the disk from the window: the button, the menu
// item and its shortcut, the result in each model, and a picture with no disk.
#include "flowfixture.h"
#include "globerender.h"
#include "mappipeline.h"

#include <QDir>

using namespace testutil;

namespace {

// A globe of radius 150 whose centre lies at (200, 180) in the renderer's
// coordinates, pixel i spanning [i, i + 1), as in the classic model's: at
// (199.5, 179.5) in the fit's, where pixel centres are whole.
QImage globe(double x = 200.0, double y = 180.0, double r = 150.0)
{
    GlobeView v;
    v.width = 420;
    v.height = 380;
    v.centerX = x;
    v.centerY = y;
    v.radius = r;
    v.limbSupersample = 4;
    return renderGlobe(v, GlobeTexture::procedural());
}

struct Fitting : Flow
{
    void open(const QImage &picture)
    {
        unscaled();
        loadWithCircle(picture, 100, 100, 40);
    }
    QVector<double> circle() { return {probe.realCenterX(), probe.realCenterY(), probe.realRadius()}; }
};

} // namespace

class TestFitting : public QObject
{
    Q_OBJECT

private slots:
    void fitTakesTheDisk_data();
    void fitTakesTheDisk();
    void noDiskChangesNothing();
    void batchFitsEachPicture();
};

void TestFitting::fitTakesTheDisk_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("how");
    QTest::newRow("classic, button") << int(CameraModel::Classic) << "button";
    QTest::newRow("classic, menu") << int(CameraModel::Classic) << "menu";
    QTest::newRow("perspective, button") << int(CameraModel::Perspective) << "button";
    QTest::newRow("geostationary, menu") << int(CameraModel::Geostationary) << "menu";
}

// The classic model takes the circle in its own whole pixels (its centre
// half a pixel further than the fit's), the others the fit's real values;
// the view shows the fit's figures until the circle moves.
void TestFitting::fitTakesTheDisk()
{
    QFETCH(int, chosen);
    QFETCH(QString, how);
    const CameraModel model = CameraModel(chosen);
    Fitting f;
    f.probe.cameraModel() = model;
    f.open(globe());
    QAction *action = f.action("actionFit");
    QCOMPARE(action->shortcut(), QKeySequence("Ctrl+F"));
    StrayBox none;
    if (how == "button")
        QTest::mouseClick(f.button("btnFit"), Qt::LeftButton);
    else
        action->trigger();
    QVERIFY(!none.shown());
    const QVector<double> c = f.circle();
    if (model == CameraModel::Classic) {
        QCOMPARE(c, (QVector<double>{200, 180, 150}));
        QCOMPARE(f.line("lineCenterX")->text(), QString("200"));
    } else {
        QVERIFY2(std::abs(c[0] - 199.5) < 0.2 && std::abs(c[1] - 179.5) < 0.2 && std::abs(c[2] - 150) < 0.3,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(c[0]).arg(c[1]).arg(c[2])));
        QCOMPARE(f.line("lineCenterX")->text().toDouble(), c[0]);
    }
    QVERIFY(f.probe.circleSelected());
    const DiskFit &fit = f.probe.fitShown();
    QVERIFY(fit.found && fit.sigmaCenterX > 0 && fit.sigmaRadius > 0 && fit.limbShare > 0.5 && fit.limbShare <= 1);
    QVERIFY(f.probe.fitNoteShown());
    QVERIFY(f.probe.fitNote().contains(QString::number(fit.sigmaRadius, 'f', 2)));
    // Over the view's corner, whatever part of the picture is in view.
    auto *note = f.widget<QLabel>("fitNote");
    QVERIFY(note->isVisibleTo(&f.window));
    QCOMPARE(note->text(), f.probe.fitNote());
    QTest::mouseClick(f.button("btnRight"), Qt::LeftButton);
    QVERIFY(!f.probe.fitNoteShown());
    f.probe.clickTimer(); // the redraw of the step
    QVERIFY(!note->isVisibleTo(&f.window));
}

void TestFitting::noDiskChangesNothing()
{
    Fitting f;
    QImage dark(300, 200, QImage::Format_RGB32);
    dark.fill(Qt::black);
    f.open(dark);
    const QVector<double> before = f.circle();
    BoxSeen told;
    answerNextBox(&told);
    QTest::mouseClick(f.button("btnFit"), Qt::LeftButton);
    QVERIFY(told.shown);
    QCOMPARE(told.text, QString("円盤が見つかりませんでした: no disk"));
    QCOMPARE(told.icon, QMessageBox::Warning);
    QCOMPARE(f.circle(), before);
}

// Each frame gets its own circle (the frames of a telescope drift); a frame
// without a disk fails with the reason; the window's circle stays.
void TestFitting::batchFitsEachPicture()
{
    Fitting f;
    f.open(globe());
    QImage dark(300, 200, QImage::Format_RGB32);
    dark.fill(Qt::black);
    const QStringList frames{f.savePicture("a.png", globe(190, 170, 140)), f.savePicture("b.png", globe(230, 200, 120)),
                             f.savePicture("c.png", dark)};
    QDir().mkpath(f.path("maps"));
    f.probe.batchFit() = true;
    f.probe.batchFileList() = frames;
    f.probe.outputFolder() = f.path("maps");
    f.probe.outputFormat() = 1;
    f.probe.commandLineBatch() = 1;
    f.probe.batchConvert();
    QCOMPARE(f.window.batchExitCode(), 1);
    QCOMPARE(QDir(f.path("maps")).entryList(QDir::Files), (QStringList{"a.png", "b.png"}));
    const QVector<QVector<int>> truth{{190, 170, 140}, {230, 200, 120}};
    for (int i = 0; i < 2; ++i) {
        MapSettings s;
        s.centerX = truth[i][0], s.centerY = truth[i][1], s.radius = truth[i][2];
        s.outputSizeX = f.probe.outputSizeX(), s.outputSizeY = f.probe.outputSizeY();
        const QImage expected = makeMap(QImage(frames[i]), s).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(QImage(f.path(i ? "maps/b.png" : "maps/a.png")).convertToFormat(QImage::Format_ARGB32), expected);
    }
    QCOMPARE(f.circle(), (QVector<double>{100, 100, 40}));
}

QTEST_MAIN(TestFitting)
#include "test_fitting.moc"
