// Zooming and panning the picture view: the View menu's commands, the wheel
// at the pointer, dragging with the middle button, and clicks that still
// land on the picture pixel under them.
#include "flowfixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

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

QTEST_MAIN(TestZoom)
#include "test_zoom.moc"
