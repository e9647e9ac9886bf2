// Zooming and panning the picture view: the View menu's commands, the wheel
// at the pointer, dragging with the middle button, and clicks that still
// land on the picture pixel under them. The circle's lines and grab zones
// keep their size on the screen, and a loupe shows the limb while the circle
// moves.
#include "flowfixture.h"

#include "magnifier.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

using namespace testutil;

namespace {

struct Zoom : Flow
{
    explicit Zoom(QSize picture = QSize(300, 200))
    {
        unscaled();
        loadWithCircle(Flow::picture(picture.width(), picture.height()), 150, 100, 50);
    }
    // The view's own scroll area (the preview window has one of that name too).
    QScrollArea *area()
    {
        for (QScrollArea *a : window.findChildren<QScrollArea *>())
            if (a->isAncestorOf(view()))
                return a;
        qFatal("the view is in no scroll area");
    }
    QPoint scroll() { return QPoint(area()->horizontalScrollBar()->value(), area()->verticalScrollBar()->value()); }
    void showSmall()
    {
        window.resize(700, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    void panEvent(QEvent::Type type, Qt::MouseButton button, QPoint global, Qt::MouseButtons held = Qt::NoButton)
    {
        const QPoint local = view()->mapFromGlobal(global);
        QMouseEvent e(type, local, global, button, held | button, Qt::NoModifier);
        QApplication::sendEvent(view(), &e);
    }
    // Picture pixels a screen pixel of 1 / sqrt(2)^n: zooms out n steps,
    // in for a negative n.
    void zoomSteps(int n)
    {
        for (int i = 0; i < std::abs(n); ++i)
            action(n > 0 ? "actionZoom_Out" : "actionZoom_In")->trigger();
    }
    Magnifier *loupe() { return widget<Magnifier>("magnifier"); }
    void wheel(QPoint at, int steps)
    {
        QWheelEvent e(QPointF(at), QPointF(view()->mapToGlobal(at)), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view(), &e);
    }
};

} // namespace

class TestZoom : public QObject
{
    Q_OBJECT

private slots:
    void commandsSetTheScale();
    void clicksLandOnThePixelUnderThem();
    void wheelZoomsAtThePointer();
    void middleButtonPans();
    void linesKeepTheirScreenWidth_data();
    void linesKeepTheirScreenWidth();
    void grabZonesAreScreenPixels_data();
    void grabZonesAreScreenPixels();
    void loupeShowsTheLimbWhileDragging();
    void loupeAfterNudgesAndItsZoomChoice();
    void viewSharesTheOnePicture();
};

// Each step is a factor of the square root of two; fit and 1:1 go back.
void TestZoom::commandsSetTheScale()
{
    Zoom f;
    QCOMPARE(f.view()->size(), QSize(300, 200));
    f.action("actionZoom_In")->trigger();
    f.action("actionZoom_In")->trigger();
    QCOMPARE(f.view()->size(), QSize(600, 400));
    f.action("actionZoom_Out")->trigger();
    QCOMPARE(f.view()->size(), QSize(424, 283));
    for (int i = 0; i < 20; ++i)
        f.action("actionZoom_Out")->trigger();
    QCOMPARE(f.view()->size(), QSize(19, 13)); // held at a sixteenth
    f.action("actionZoom_Actual")->trigger();
    QCOMPARE(f.view()->size(), QSize(300, 200));
    QVERIFY(!f.action("actionAuto_Size")->isChecked());
    f.action("actionZoom_Fit")->trigger();
    QVERIFY(f.action("actionAuto_Size")->isChecked());
    QVERIFY(f.area()->widgetResizable());
}

void TestZoom::clicksLandOnThePixelUnderThem()
{
    Zoom f;
    f.action("actionZoom_In")->trigger();
    f.action("actionZoom_In")->trigger(); // two view pixels a picture pixel
    f.rightClick(QPoint(20, 20));
    f.drag(QPoint(200, 200), QPoint(300, 200));
    QCOMPARE(f.probe.centerX(), 100);
    QCOMPARE(f.probe.centerY(), 100);
    QCOMPARE(f.probe.radius(), 50);
}

// The picture point under the pointer stays under it.
void TestZoom::wheelZoomsAtThePointer()
{
    Zoom f(QSize(1200, 900));
    f.showSmall();
    const QPoint at(400, 300); // in the view, at zoom 1 the picture pixel
    const QPoint onScreen = at - f.scroll();
    f.wheel(at, 2);
    QCOMPARE(f.view()->size(), QSize(2400, 1800));
    const QPoint nowAt = f.scroll() + onScreen; // the view pixel under the pointer now
    QVERIFY2(std::abs(nowAt.x() - 800) <= 1 && std::abs(nowAt.y() - 600) <= 1,
             qPrintable(QStringLiteral("%1, %2").arg(nowAt.x()).arg(nowAt.y())));
    f.wheel(nowAt, -2);
    QCOMPARE(f.view()->size(), QSize(1200, 900));
}

// Panning moves the view under a pointer that stays where it is on the
// screen, so the events carry screen positions, as real ones do.
void TestZoom::middleButtonPans()
{
    Zoom f(QSize(1200, 900));
    f.showSmall();
    f.area()->horizontalScrollBar()->setValue(200);
    f.area()->verticalScrollBar()->setValue(150);
    const QPoint start = f.view()->mapToGlobal(QPoint(500, 400));
    f.panEvent(QEvent::MouseButtonPress, Qt::MiddleButton, start);
    f.panEvent(QEvent::MouseMove, Qt::NoButton, start + QPoint(-50, -40), Qt::MiddleButton);
    QCOMPARE(f.scroll(), QPoint(250, 190));
    f.panEvent(QEvent::MouseButtonRelease, Qt::MiddleButton, start + QPoint(-50, -40));
    QCOMPARE(f.scroll(), QPoint(250, 190));
    QCOMPARE(f.probe.centerX(), 150); // panning leaves the circle alone
    // The left button with Space held pans the same way.
    QTest::keyPress(f.view(), Qt::Key_Space);
    f.panEvent(QEvent::MouseButtonPress, Qt::LeftButton, start);
    f.panEvent(QEvent::MouseMove, Qt::NoButton, start + QPoint(20, -10), Qt::LeftButton);
    f.panEvent(QEvent::MouseButtonRelease, Qt::LeftButton, start + QPoint(20, -10));
    QTest::keyRelease(f.view(), Qt::Key_Space);
    QCOMPARE(f.scroll(), QPoint(230, 200));
    QCOMPARE(f.probe.centerX(), 150);
    QCOMPARE(f.probe.radius(), 50);
}

namespace {

// Red pixels along the row through the circle's centre, from `x0` on.
int redRun(const QImage &img, int y, int x0, int x1)
{
    int n = 0;
    for (int x = x0; x < x1; ++x)
        n += qRed(img.pixel(x, y)) > 127 ? 1 : 0; // half covered or more
    return n;
}

} // namespace

void TestZoom::linesKeepTheirScreenWidth_data()
{
    QTest::addColumn<int>("steps");
    QTest::newRow("shrunk to 0.35") << 3;
    QTest::newRow("1:1") << 0;
    QTest::newRow("enlarged 4 times") << -4;
}

// The pen is 3 screen pixels wide at every zoom (a little more across a
// slanted line), where the zoom puts the circle: measured across the row
// 30 degrees below its centre, clear of the cross and the square.
void TestZoom::linesKeepTheirScreenWidth()
{
    QFETCH(int, steps);
    Zoom f(QSize(1200, 900));
    f.probe.penSize() = 3;
    f.probe.penColor() = QColor(Qt::red);
    f.loadWithCircle(Flow::picture(1200, 900), 600, 450, 300);
    f.zoomSteps(steps);
    const double k = std::pow(std::sqrt(2.0), -steps); // view pixels a picture pixel
    const int lineX = int((600 + 300 * std::cos(M_PI / 6) + 0.5) * k);
    const int y = int((600 + 0.5) * k);
    const QImage shown = f.view()->grab(QRect(lineX - 10, y, 20, 1)).toImage();
    const int width = redRun(shown, 0, 0, shown.width());
    QVERIFY2(width >= 3 && width <= 5, qPrintable(QString::number(width)));
    QVERIFY2(redRun(shown, 0, 6, 14) >= 3, "the line is where the zoom puts the circle");
}

void TestZoom::grabZonesAreScreenPixels_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("beyond"); // screen pixels beyond the circle's line
    QTest::addColumn<bool>("moves");
    QTest::newRow("shrunk: 6 screen pixels beyond grabs") << 3 << 6 << true;
    QTest::newRow("shrunk: 12 beyond misses") << 3 << 12 << false;
    QTest::newRow("enlarged: 6 beyond grabs") << -4 << 6 << true;
    QTest::newRow("enlarged: 12 beyond misses") << -4 << 12 << false;
}

// A press just beyond the line drags the circle, as far beyond it on the
// screen at every zoom; further out it lets go of the circle.
void TestZoom::grabZonesAreScreenPixels()
{
    QFETCH(int, steps);
    QFETCH(int, beyond);
    QFETCH(bool, moves);
    Zoom f(QSize(1200, 900));
    f.loadWithCircle(Flow::picture(1200, 900), 600, 450, 300);
    f.zoomSteps(steps);
    const double k = std::pow(std::sqrt(2.0), -steps);
    const QPoint at(int(900 * k) + beyond, int(450 * k));
    f.drag(at, at + QPoint(40, 0));
    QCOMPARE(f.probe.circleSelected(), moves);
    if (moves)
        QVERIFY2(f.probe.centerX() > 600, qPrintable(QString::number(f.probe.centerX())));
}

// While the circle is dragged the loupe shows the part of it nearest the
// pointer, each picture pixel a square of 4 screen pixels, the circle drawn
// over; it goes at the release.
void TestZoom::loupeShowsTheLimbWhileDragging()
{
    Zoom f(QSize(1200, 900));
    QImage gradient(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x)
            gradient.setPixel(x, y, qRgb(0, x % 256, y % 256));
    f.loadWithCircle(gradient, 600, 450, 300);
    f.showSmall();
    f.zoomSteps(2); // half size: the loupe's 4 times is worth showing
    QVERIFY(!f.loupe()->isVisible());
    f.press(QPoint(300, 225)); // the centre
    f.move(QPoint(340, 225), Qt::LeftButton); // moved 80 picture pixels right
    QVERIFY(f.loupe()->isVisible());
    QCOMPARE(f.loupe()->zoom(), 4);
    // The nearest part of the moved circle is its right point, (980, 450).
    QCOMPARE(f.loupe()->focus(), QPointF(980.5, 450.5));
    const QImage seen = f.loupe()->grab().toImage();
    const QPoint mid(seen.width() / 2, seen.height() / 2);
    QCOMPARE(seen.pixel(mid), qRgb(255, 0, 0)); // on the line
    // Up and left of the line's middle: picture pixel (978, 447).
    const QRgb above = seen.pixel(mid + QPoint(-7, -13));
    QCOMPARE(qGreen(above), 978 % 256);
    QCOMPARE(qBlue(above), 447 % 256);
    // Nowhere near the pointer, which it must not cover.
    QVERIFY(!f.loupe()->geometry().contains(f.view()->mapTo(f.loupe()->parentWidget(), QPoint(340, 225))));
    f.release(QPoint(340, 225));
    QVERIFY(!f.loupe()->isVisible());
    QCOMPARE(f.probe.centerX(), 680);
}

// A nudge shows the loupe for a moment; View > loupe chooses its zoom or
// none, and the choice is kept.
void TestZoom::loupeAfterNudgesAndItsZoomChoice()
{
    Zoom f(QSize(1200, 900));
    f.loadWithCircle(Flow::picture(1200, 900), 600, 450, 300);
    f.showSmall();
    f.zoomSteps(2);
    f.view()->setFocus();
    QTest::keyClick(f.view(), Qt::Key_Right);
    QVERIFY(f.loupe()->isVisible());
    auto *hide = f.window.findChild<QTimer *>("magnifierTimer");
    QVERIFY(hide && hide->isActive() && hide->isSingleShot());
    f.action("actionMagnifier_8")->trigger();
    QCOMPARE(f.probe.magnifierZoom(), 8);
    QTest::keyClick(f.view(), Qt::Key_Right);
    QCOMPARE(f.loupe()->zoom(), 8);
    f.action("actionMagnifier_Off")->trigger();
    QVERIFY(!f.loupe()->isVisible());
    QTest::keyClick(f.view(), Qt::Key_Right);
    QVERIFY(!f.loupe()->isVisible());
    QCOMPARE(f.probe.centerX(), 603);
    // Where the view is enlarged as much as the loupe would, it stays away.
    f.action("actionMagnifier_4")->trigger();
    f.zoomSteps(-6); // 4 times
    QTest::keyClick(f.view(), Qt::Key_Right);
    QVERIFY(!f.loupe()->isVisible());
}

// The window holds one copy of the picture: the view paints from the same
// pixels at every zoom and through nudges and drags, and never draws on them.
void TestZoom::viewSharesTheOnePicture()
{
    Zoom f(QSize(1200, 900));
    f.loadWithCircle(Flow::picture(1200, 900), 600, 450, 300);
    f.showSmall();
    const uchar *pixels = f.probe.srcImage().constBits();
    const QImage before = f.probe.srcImage().copy();
    f.zoomSteps(3);
    f.view()->setFocus();
    QTest::keyClick(f.view(), Qt::Key_Right);
    f.drag(QPoint(200, 150), QPoint(230, 150));
    f.zoomSteps(-6);
    f.view()->repaint();
    QCOMPARE(f.view()->picture().constBits(), pixels);
    QCOMPARE(f.probe.srcImage().constBits(), pixels);
    QCOMPARE(f.probe.srcImage(), before);
}

QTEST_MAIN(TestZoom)
#include "test_zoom.moc"
