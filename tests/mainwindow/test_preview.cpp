// The preview window: opening, closing, the View-menu entry, and which
// changes convert again with auto preview.
#include "flowfixture.h"
#include "mappipeline.h"

#include <QSet>

using namespace testutil;

namespace {

// The label is looked up by object name at each call. findChild gives null when no child bears
// that name, and the callers use the result unchecked, so the name has to match the preview
// window's.
QLabel *previewLabel(Flow &f)
{
    return f.probe.previewWindow()->findChild<QLabel *>("label2");
}

// Brings the shown pixmap to the same format as mapNow(), because QImage's comparison counts
// images of different formats as unequal even where their pixels look alike.
QImage previewed(Flow &f)
{
    return previewLabel(f)->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Runs the conversion afresh, which writes the output ratios too, so a test has to read its
// ConversionWatch before it calls this.
QImage mapNow(Flow &f)
{
    return f.probe.convertImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The circle's centre is (80, 60) and its radius 48, so the square around it runs from (32, 12) to
// (128, 108). The positions pressed in change() and in the drag rows are chosen against these
// numbers.
void ready(Flow &f)
{
    f.unscaled();
    f.loadWithCircle(Flow::diskPicture(160, 120), 80, 60, 48);
    f.probe.saveFileName() = f.path("SF-picture.jpg");
}

// Every conversion of a picture leaves the output ratios behind, shown in a
// window or not, and nothing else outside a batch writes them: poisoned
// first, they tell whether the pipeline ran, in builds with and without
// debug lines alike.
class ConversionWatch
{
public:
    // Wipes out whatever earlier conversions left, so the watch has to be built right before the
    // step it is to judge.
    explicit ConversionWatch(Flow &f)
        : f(f)
    {
        f.probe.outputRatioX() = poison;
        f.probe.outputRatioY() = poison;
    }
    bool converted() const { return f.probe.outputRatioX() != poison || f.probe.outputRatioY() != poison; }

private:
    static constexpr double poison = -1.0;
    Flow &f;
};

// Each change as a user makes it; `none` changes nothing.
void change(Flow &f, const QString &what)
{
    if (what == "nudge") {
        QTest::mouseClick(f.button("btnRight"), Qt::LeftButton);
        f.probe.clickTimer();
    } else if (what == "return") {
        f.type("lineCenterX", "84", true);
    } else if (what == "move drag") {
        f.drag(QPoint(80, 60), QPoint(86, 63));
    } else if (what == "resize drag") {
        // The press is two pixels inside the square's lower right corner, (128, 108), which grabs
        // it for resizing; a press at the centre moves the circle instead.
        f.drag(QPoint(126, 106), QPoint(120, 100));
    } else if (what == "new circle") {
        // The right click outside the circle lets go of it first. Without that, the press at (80,
        // 60), the old circle's centre, would move it instead of drawing a new one.
        f.rightClick(QPoint(5, 5));
        f.drag(QPoint(80, 60), QPoint(120, 70));
    } else if (what == "load") {
        f.load(f.savePicture("other.png", Flow::diskPicture(200, 120)));
    } else if (what == "settings") {
        // The dialog takes maps of 1024 pixels a side at least.
        onNextModal([](QWidget *w) {
            // The zero timer puts the work off until the dialog's own event loop runs. With the
            // dialog as its context object, it does not fire once the dialog is gone.
            QTimer::singleShot(0, w, [w] {
                waitUntilActive(w);
                for (const char *side : {"lineOutputSizeX", "lineOutputSizeY"})
                    w->findChild<QLineEdit *>(side)->setText("1024");
                QTest::mouseClick(w->findChild<QPushButton *>("btnOk"), Qt::LeftButton);
                // If OK did not close the dialog, its event loop would go on and the trigger below
                // would not return. Rejecting it lets the test fail at its comparisons instead of
                // hanging.
                if (w->isVisible())
                    static_cast<QDialog *>(w)->reject();
            });
        });
        f.action("actionSetting")->trigger();
    } else if (what == "reset") {
        f.action("actionParam_Reset")->trigger();
    } else if (what == "right click") {
        f.rightClick(QPoint(80, 60));
    } else if (what != "none") {
        // A misspelt name would otherwise change nothing and pass in the rows that expect no
        // conversion.
        qFatal("unknown change %s", qPrintable(what));
    }
}

} // namespace

// The class keeps no state: each test builds its own Flow, and the _data slots fill the tables
// from which their namesakes fetch.
class TestPreview : public QObject
{
    Q_OBJECT

private slots:
    void buttonOpensAndConverts();
    void viewMenuEntry();
    void closingUnchecksEntry();
    void noPictureKeepsPreview();
    void autoPreview_data();
    void autoPreview();
    void saveRefreshesPreview();
    void previewFollowsTheDrag_data();
    void previewFollowsTheDrag();
    void transparentPartsShowACheckerboard();
};

void TestPreview::buttonOpensAndConverts()
{
    Flow f;
    ready(f);
    ConversionWatch watch(f);
    QTest::mouseClick(f.button("btnPreview"), Qt::LeftButton);
    QVERIFY(f.probe.previewWindow()->isVisible());
    QVERIFY(f.action("actionPreview_Window")->isChecked());
    QVERIFY(watch.converted());
    // Taken before mapNow() converts again, so this is the picture the click itself put on the
    // label.
    const QImage shown = previewed(f);
    QCOMPARE(shown.size(), QSize(256, 128));
    QCOMPARE(shown, mapNow(f));
}

void TestPreview::viewMenuEntry()
{
    Flow f;
    ready(f);
    QAction *entry = f.action("actionPreview_Window");
    {
        ConversionWatch watch(f);
        entry->trigger();
        QVERIFY(entry->isChecked());
        QVERIFY(f.probe.previewWindow()->isVisible());
        QVERIFY(watch.converted());
        const QImage shown = previewed(f);
        QCOMPARE(shown, mapNow(f));
    }
    // mapNow() has converted since the first watch was built, so the ratios are poisoned again
    // before hiding is judged.
    ConversionWatch watch(f);
    entry->trigger();
    QVERIFY(!entry->isChecked());
    QVERIFY(!f.probe.previewWindow()->isVisible());
    QVERIFY(!watch.converted());
}

void TestPreview::closingUnchecksEntry()
{
    Flow f;
    ready(f);
    QTest::mouseClick(f.button("btnPreview"), Qt::LeftButton);
    f.probe.previewWindow()->close();
    QVERIFY(!f.probe.previewWindow()->isVisible());
    QVERIFY(!f.action("actionPreview_Window")->isChecked());

    // A different circle, so that the shown map can only be a new one.
    f.type("lineRadius", "40", true);
    // Started after the typing, so that only the reopening counts.
    ConversionWatch watch(f);
    f.action("actionPreview_Window")->trigger();
    QVERIFY(f.probe.previewWindow()->isVisible());
    QVERIFY(watch.converted());
    const QImage shown = previewed(f);
    QCOMPARE(shown, mapNow(f));
}

void TestPreview::noPictureKeepsPreview()
{
    Flow f;
    QTest::mouseClick(f.button("btnPreview"), Qt::LeftButton);
    QVERIFY(f.probe.previewWindow()->isVisible());
    QVERIFY(previewLabel(f)->pixmap(Qt::ReturnByValue).isNull());
}

void TestPreview::autoPreview_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("autoOn");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("converts");
    for (const char *what : {"nudge", "return", "move drag", "resize drag", "new circle"}) {
        QTest::addRow("%s converts with auto preview in a shown window", what) << what << true << true << true;
        QTest::addRow("%s leaves a hidden window alone", what) << what << true << false << false;
    }
    QTest::newRow("return without auto preview") << "return" << false << true << false;
    QTest::newRow("nudge without auto preview") << "nudge" << false << true << false;
    QTest::newRow("switching auto preview on alone") << "none" << true << true << false;
    QTest::newRow("loading converts with auto preview") << "load" << true << true << true;
    QTest::newRow("loading without auto preview") << "load" << false << true << false;
    QTest::newRow("the settings dialog's OK converts") << "settings" << true << true << true;
    QTest::newRow("the settings dialog's OK, hidden window") << "settings" << true << false << false;
    QTest::newRow("reset never converts") << "reset" << true << true << false;
    QTest::newRow("selecting by right click") << "right click" << true << true << false;
}

void TestPreview::autoPreview()
{
    QFETCH(QString, what);
    QFETCH(bool, autoOn);
    QFETCH(bool, shown);
    QFETCH(bool, converts);
    Flow f;
    ready(f);
    // Opening the window converts by itself, so it comes before the key and the watch are taken;
    // later, it would pass for the change's own conversion.
    if (shown)
        QTest::mouseClick(f.button("btnPreview"), Qt::LeftButton);
    // The key changes when the label gets a new pixmap, even one with equal pixels, so a repeated
    // conversion to the same map is noticed too.
    const qint64 before = previewLabel(f)->pixmap(Qt::ReturnByValue).cacheKey();
    ConversionWatch watch(f);
    // Switched on with the watch already running: the "none" row tests that the switch alone
    // converts nothing.
    if (autoOn)
        f.setChecked("actionAuto_Preview", true);
    change(f, what);
    QCOMPARE(watch.converted(), converts);
    // The watch tells that the pipeline ran, the key that its result reached the label; the two
    // have to agree.
    QCOMPARE(previewLabel(f)->pixmap(Qt::ReturnByValue).cacheKey() != before, converts);
    if (converts) {
        const QImage shown = previewed(f);
        QCOMPARE(shown, mapNow(f));
    }
}

void TestPreview::saveRefreshesPreview()
{
    Flow f;
    ready(f);
    QTest::mouseClick(f.button("btnPreview"), Qt::LeftButton);
    const QImage before = previewed(f);
    // Typed without Return, so the new radius stands only in the field until the convert button is
    // clicked.
    f.type("lineRadius", "30", false);
    f.line("lineSaveFilename")->setText("map.png");
    BoxSeen done;
    answerNextBox(&done);
    QTest::mouseClick(f.button("btnConvert"), Qt::LeftButton);
    QVERIFY(done.shown);
    const QImage shown = previewed(f);
    // Without this, a radius that was ignored everywhere would pass, since the old preview would
    // equal the next comparison's map.
    QVERIFY(shown != before);
    QCOMPARE(shown, mapNow(f));
}

void TestPreview::previewFollowsTheDrag_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QVector<int>>("dragged"); // centre x, y, radius while the button is held
    QTest::newRow("moving the centre") << QPoint(80, 60) << QPoint(90, 57) << QVector<int>{90, 57, 48};
    // The radius becomes the pointer's distance from the centre along each axis, 120 - 80 = 100 -
    // 60 = 40, and not 48 less the 6 pixels moved.
    QTest::newRow("resizing") << QPoint(126, 106) << QPoint(120, 100) << QVector<int>{80, 60, 40};
}

// With auto preview on, the preview shows the dragged circle's map before
// the release, and the fields its numbers; moves made while a map is being
// made leave only the last one waiting.
void TestPreview::previewFollowsTheDrag()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, to);
    QFETCH(QVector<int>, dragged);
    Flow f;
    ready(f);
    QTest::mouseClick(f.button("btnPreview"), Qt::LeftButton);
    f.setChecked("actionAuto_Preview", true);
    const QImage before = previewed(f);
    f.press(press);
    // Two moves in a row, for the centre (85, 59) and then (90, 57), so the second can arrive
    // while the first one's map is being made.
    f.move((press + to) / 2, Qt::LeftButton);
    f.move(to, Qt::LeftButton);
    // Built by hand because the window's own centre and radius keep their old values until the
    // release, so mapNow() would give the old circle's map. Settings not named here keep the
    // defaults of MapSettings.
    MapSettings s;
    s.centerX = dragged[0], s.centerY = dragged[1], s.radius = dragged[2];
    s.outputSizeX = f.probe.outputSizeX(), s.outputSizeY = f.probe.outputSizeY();
    const QImage expected = makeMap(f.probe.srcImage(), s).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The map arrives some time after the move, so this keeps the event loop running and compares
    // until it matches or time runs out.
    QTRY_COMPARE(previewed(f), expected);
    QCOMPARE(f.line("lineCenterX")->text(), QString::number(dragged[0]));
    QCOMPARE(f.line("lineCenterY")->text(), QString::number(dragged[1]));
    QCOMPARE(f.line("lineRadius")->text(), QString::number(dragged[2]));
    QCOMPARE(f.probe.centerX(), 80); // taken at the release only
    QVERIFY(expected != before);
    f.release(to);
    // No waiting here: the final map has to be on the label when the release returns.
    QCOMPARE(previewed(f), mapNow(f));
}

void TestPreview::transparentPartsShowACheckerboard()
{
    Flow f;
    ready(f);
    QTest::mouseClick(f.button("btnPreview"), Qt::LeftButton);
    PreviewWindow *window = f.probe.previewWindow();
    window->resize(600, 400);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QImage map = previewed(f);
    QLabel *label = previewLabel(f);
    const QImage shot = label->grab().toImage();
    // The map keeps its proportions, so the smaller ratio decides. A label of 600 by 400 would
    // give a 256 by 128 map min(2.34, 3.13) = 2.34.
    const double k = qMin(double(label->width()) / map.width(), double(label->height()) / map.height());
    int transparent = 0;
    QSet<QRgb> under;
    for (int y = 0; y < map.height(); y += 3)
        for (int x = 0; x < map.width(); x += 3)
            if (qAlpha(map.pixel(x, y)) == 0) {
                ++transparent;
                // Samples the middle of the enlarged pixel: at k = 2.34, x = 3 covers about 7.0 to
                // 9.4 and gives 8. The alpha bits are set because qRgb() below yields opaque
                // colours.
                under.insert(shot.pixel(int((x + 0.5) * k), int((y + 0.5) * k)) | 0xff000000u);
            }
    QVERIFY(transparent > 100);
    // Equality of the sets asks for both greys and nothing else, so a single blended pixel or a
    // plain background fails.
    QCOMPARE(under, (QSet<QRgb>{qRgb(0x99, 0x99, 0x99), qRgb(0xcc, 0xcc, 0xcc)}));
}

QTEST_MAIN(TestPreview)
#include "test_preview.moc"
