// Fitting the circle to the disk from the window: the button, the menu
// item and its shortcut, the result in each model, and a picture with no disk.
#include "flowfixture.h"
#include "globerender.h"

using namespace testutil;

namespace {

// A globe of radius 150 whose centre lies at (200, 180) in the renderer's
// coordinates, pixel i spanning [i, i + 1), as in the classic model's: at
// (199.5, 179.5) in the fit's, where pixel centres are whole.
QImage globe()
{
    GlobeView v;
    v.width = 420;
    v.height = 380;
    v.centerX = 200.0;
    v.centerY = 180.0;
    v.radius = 150.0;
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
    QTest::mouseClick(f.button("btnRight"), Qt::LeftButton);
    QVERIFY(!f.probe.fitNoteShown());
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

QTEST_MAIN(TestFitting)
#include "test_fitting.moc"
