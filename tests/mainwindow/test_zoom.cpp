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

void TestZoom::middleButtonPans()
{
    Zoom f(QSize(1200, 900));
    f.showSmall();
    f.area()->horizontalScrollBar()->setValue(200);
    f.area()->verticalScrollBar()->setValue(150);
    QTest::mousePress(f.view(), Qt::MiddleButton, Qt::NoModifier, QPoint(500, 400));
    Flow::sendMove(f.view(), QPoint(450, 360), Qt::MiddleButton);
    QCOMPARE(f.scroll(), QPoint(250, 190));
    QTest::mouseRelease(f.view(), Qt::MiddleButton, Qt::NoModifier, QPoint(450, 360));
    QCOMPARE(f.probe.centerX(), 150); // panning leaves the circle alone
}

QTEST_MAIN(TestZoom)
#include "test_zoom.moc"
