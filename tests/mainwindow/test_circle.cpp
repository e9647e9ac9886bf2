// The selection circle: handles, drags, new circles, selection toggling,
// hover cursor, nudge repeat, typed numbers, reset, the view mapping and the
// overlay's pixels.
#include "circlehandles.h"
#include "flowfixture.h"

#include <climits>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>

using namespace testutil;

// QFETCH and the data tables carry their values in QVariant, which takes a custom type only once
// it is declared as a metatype here, at global scope and ahead of its first use.
Q_DECLARE_METATYPE(Handle)

struct Circle
{
    // Centre and radius in picture pixels. The centre may lie off the picture, so negative
    // coordinates are legal.
    int x, y, r;
    bool operator==(const Circle &o) const { return x == o.x && y == o.y && r == o.r; }
};

namespace {

// Compared for exact equality, alpha included, so a pixel blended with the picture does not count
// as red.
const QRgb red = qRgb(255, 0, 0);

// Reads the window's own numbers. During a drag these lag behind what the view draws, and several
// tests use that difference to show that a drag has not been taken yet.
Circle circleOf(Flow &f)
{
    return {f.probe.centerX(), f.probe.centerY(), f.probe.radius()};
}

// Reads what the user sees in the three line edits. toInt() gives 0 for text that is not a number,
// so an empty or garbled field looks like a 0 here.
Circle fieldsOf(Flow &f)
{
    return {f.line("lineCenterX")->text().toInt(), f.line("lineCenterY")->text().toInt(),
            f.line("lineRadius")->text().toInt()};
}

// The selection flag exists twice, in the window and in the view, and the two must agree whenever
// a test asks. This helper returns a value, so it cannot use QVERIFY, which returns without one;
// qFatal ends the whole run instead.
bool selected(Flow &f)
{
    if (f.probe.circleSelected() != f.view()->circleSelected)
        qFatal("the view's copy of the selection differs from the window's");
    return f.probe.circleSelected();
}

// A 600 x 400 picture in an unscaled view with the circle (300, 200, 100) shown.
void standardCircle(Flow &f)
{
    // With the view unscaled, mouse positions equal picture pixels, so tests can use the circle's
    // coordinates directly. The circle spans x 200 to 400 and y 100 to 300, well inside the
    // picture, which leaves room outside it for presses.
    f.unscaled();
    f.loadWithCircle(Flow::picture(600, 400), 300, 200, 100);
}

// QRect's bottom() and right() are the last row and column inside the rectangle, hence the <= in
// both loops. The area must lie within the image.
int redCount(const QImage &img, QRect area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixel(x, y) == red;
    return n;
}

} // namespace

QT_BEGIN_NAMESPACE
namespace QTest {
// Lets a failing QCOMPARE print both circles as "(x, y, r)". The specialisation has to live in
// namespace QTest to be picked up.
template <> char *toString(const Circle &c)
{
    // QCOMPARE frees the text with delete[], so it has to be a heap copy from qstrdup, not a
    // pointer into the temporary byte array.
    return qstrdup(QByteArray("(" + QByteArray::number(c.x) + ", " + QByteArray::number(c.y) + ", " +
                              QByteArray::number(c.r) + ")"));
}
} // namespace QTest
QT_END_NAMESPACE
Q_DECLARE_METATYPE(Circle)

class TestCircle : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared here. A slot ending in _data fills the table
    // for the slot of the same name, which then runs once per row.
    void everySlotConnectsByName();
    void absurdNumbersSaturate();
    void handleGeometry_data();
    void handleGeometry();
    void pressAndRelease_data();
    void pressAndRelease();
    void dragShowsCircleWithoutTakingIt();
    void newCircle_data();
    void newCircle();
    void rightClickToggles_data();
    void rightClickToggles();
    void hoverCursor();
    void hoverCursorGoesWithSelectionAndView();
    void heldNudgeRepeats();
    void nudgeStopsWithoutClick_data();
    void nudgeStopsWithoutClick();
    void sizeDownPassesZero();
    void heldNudgeSpeedsUp();
    void keysMoveTheCircle_data();
    void keysMoveTheCircle();
    void rubberBandInEveryDirection_data();
    void rubberBandInEveryDirection();
    void typedNumbers();
    void reset_data();
    void reset();
    void viewMapsToPicturePixels_data();
    void viewMapsToPicturePixels();
    void overlayPixels();
    void plainPictureWhenNotSelected();
};

void TestCircle::everySlotConnectsByName()
{
    // Qt warns about an unmatched on_... slot while the window is being built, so the log must
    // exist before the window does.
    MessageLog log;
    {
        MainWindow w;
    }
    // One captured line that names connectSlotsByName fails the test and is printed as the reason.
    for (const QString &l : log.lines())
        QVERIFY2(!l.contains("connectSlotsByName"), qPrintable(l));
}

// The rows place points around the circle (300, 200, 100), whose square reaches from (200, 100) to
// (400, 300). They pin down both sides of each border between the zones.
void TestCircle::handleGeometry_data()
{
    QTest::addColumn<QPoint>("p");
    QTest::addColumn<Handle>("handle");
    QTest::newRow("centre moves") << QPoint(300, 200) << Handle::Move;
    QTest::newRow("circle line moves") << QPoint(395, 200) << Handle::Move;
    QTest::newRow("square corner resizes") << QPoint(395, 295) << Handle::Resize;
    // 8 pixels beyond the corner (400, 300) still grabs it; the row with x = 409 shows that 9
    // pixels beyond the square is already outside.
    QTest::newRow("outer square edge resizes") << QPoint(408, 308) << Handle::Resize;
    QTest::newRow("anywhere inside moves") << QPoint(300, 150) << Handle::Move;
    QTest::newRow("just inside the band beyond the line") << QPoint(407, 200) << Handle::Move;
    // 85 right of and 85 below the centre is about 120 away, clearly off the circle line, yet 15
    // short of the square's corner. The point therefore neither moves nor resizes.
    QTest::newRow("inner square corner") << QPoint(385, 285) << Handle::Neutral;
    QTest::newRow("just beyond the outer square") << QPoint(409, 200) << Handle::Outside;
    QTest::newRow("far outside") << QPoint(450, 450) << Handle::Outside;
}

void TestCircle::handleGeometry()
{
    QFETCH(QPoint, p);
    QFETCH(Handle, handle);
    QCOMPARE(hitTest(300, 200, 100, p), handle);
}

void TestCircle::pressAndRelease_data()
{
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<Circle>("after");
    QTest::addColumn<bool>("stillSelected");
    // The circle moves by the pointer's travel, here +10 and -5; its centre does not jump to the
    // pointer. The line and inside rows depend on this: (395, 200) to (405, 190) gives (310, 190).
    QTest::newRow("centre press moves") << QPoint(300, 200) << QPoint(310, 195) << Circle{310, 195, 100} << true;
    QTest::newRow("line press moves") << QPoint(395, 200) << QPoint(405, 190) << Circle{310, 190, 100} << true;
    // A resize ignores where the corner was grabbed and measures from the centre to the release
    // point: 50 across and 60 down, of which the larger becomes the radius.
    QTest::newRow("corner press resizes") << QPoint(395, 295) << QPoint(350, 260) << Circle{300, 200, 60} << true;
    QTest::newRow("a press anywhere inside moves") << QPoint(300, 150) << QPoint(320, 180) << Circle{320, 230, 100}
                                                   << true;
    // The press alone decides what a drag does. This one is released on a resize point, but it
    // began on a neutral one, so nothing changes.
    QTest::newRow("inner corner does nothing") << QPoint(385, 285) << QPoint(395, 295) << Circle{300, 200, 100}
                                               << true;
    // Deselecting hides the circle but keeps its numbers.
    QTest::newRow("outside press deselects") << QPoint(450, 450) << QPoint(460, 455) << Circle{300, 200, 100}
                                             << false;
}

void TestCircle::pressAndRelease()
{
    QFETCH(QPoint, pressAt);
    QFETCH(QPoint, releaseAt);
    QFETCH(Circle, after);
    QFETCH(bool, stillSelected);
    Flow f;
    standardCircle(f);
    f.drag(pressAt, releaseAt);
    QCOMPARE(circleOf(f), after);
    QCOMPARE(fieldsOf(f), after);
    QCOMPARE(selected(f), stillSelected);
    // A deselected circle must leave no overlay behind. QImage treats different formats as
    // unequal, so the picture is first converted to the format of the shown image.
    if (!stillSelected)
        QCOMPARE(f.shown(), f.probe.srcImage().convertToFormat(QImage::Format_ARGB32));
}

void TestCircle::dragShowsCircleWithoutTakingIt()
{
    Flow f;
    standardCircle(f);
    f.press(QPoint(300, 200));
    f.move(QPoint(350, 200), Qt::LeftButton);
    // In mid-drag only the view has the moved circle; the window keeps its numbers until the
    // release.
    QCOMPARE(circleOf(f), (Circle{300, 200, 100}));
    const QImage img = f.shown();
    // The circle's left point follows the pointer; the old one is gone.
    QCOMPARE(img.pixel(250, 200), red);
    QVERIFY(img.pixel(200, 200) != red);
    f.release(QPoint(350, 200));
    QCOMPARE(circleOf(f), (Circle{350, 200, 100}));
}

void TestCircle::newCircle_data()
{
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<Circle>("after");
    QTest::addColumn<bool>("taken");
    // The drag covers 60 pixels across and 20 down. The larger side counts, with both end pixels
    // included, which gives 61.
    QTest::newRow("drag of 61 makes a circle") << QPoint(160, 120) << Circle{100, 100, 61} << true;
    QTest::newRow("radius 5 is taken") << QPoint(104, 100) << Circle{100, 100, 5} << true;
    // From 100 to 103 is 4 pixels with both ends counted, one below the smallest radius taken, so
    // the earlier circle's numbers stay.
    QTest::newRow("radius 4 is refused") << QPoint(103, 100) << Circle{300, 200, 100} << false;
}

void TestCircle::newCircle()
{
    QFETCH(QPoint, to);
    QFETCH(Circle, after);
    QFETCH(bool, taken);
    Flow f;
    standardCircle(f);
    // The circle has to be deselected first: with it shown, a press at (100, 100) would be an
    // outside press and only deselect it. The right click works wherever it lands.
    f.rightClick(QPoint(10, 10));
    QVERIFY(!selected(f));
    f.drag(QPoint(100, 100), to);
    QCOMPARE(circleOf(f), after);
    // During the drag the fields show the new circle, so after a refused one they must be back at
    // the old numbers.
    QCOMPARE(fieldsOf(f), after);
    QCOMPARE(selected(f), taken);
    if (!taken) // the rubber band is gone again
        QCOMPARE(f.shown(), f.probe.srcImage().convertToFormat(QImage::Format_ARGB32));
}

void TestCircle::rightClickToggles_data()
{
    QTest::addColumn<QString>("radius");
    QTest::addColumn<bool>("canShow");
    QTest::newRow("positive radius toggles") << "100" << true;
    QTest::newRow("radius 0 cannot be shown") << "0" << false;
    QTest::newRow("negative radius cannot be shown") << "-3" << false;
}

void TestCircle::rightClickToggles()
{
    QFETCH(QString, radius);
    QFETCH(bool, canShow);
    Flow f;
    standardCircle(f);
    f.rightClick(QPoint(300, 200));
    QVERIFY(!selected(f));
    // A radius of 0 or less comes only from the size buttons now: typed, it is refused.
    if (radius.toInt() > 0) {
        f.type("lineRadius", radius, true);
        QVERIFY(!selected(f)); // typing never selects
    } else {
        // Written straight into the window's number, as typing would be refused. The field does
        // not matter to this test.
        f.probe.radius() = radius.toInt();
    }
    f.rightClick(QPoint(300, 200));
    QCOMPARE(selected(f), canShow);
    // Both cases end deselected: a circle that was shown is toggled off, and one that cannot be
    // shown stays hidden.
    f.rightClick(QPoint(300, 200));
    QVERIFY(!selected(f));
}

void TestCircle::hoverCursor()
{
    Flow f;
    standardCircle(f);
    // Moves the pointer with no button held and gives the shape of the application's override
    // cursor, or -1 when there is none. Override cursors form a stack, so pushing one per move
    // without popping would leave old ones behind.
    auto cursorAt = [&f](QPoint p) {
        f.move(p, Qt::NoButton);
        const QCursor *c = QGuiApplication::overrideCursor();
        return c ? int(c->shape()) : -1;
    };
    QCOMPARE(cursorAt(QPoint(300, 200)), int(Qt::SizeAllCursor));
    QCOMPARE(cursorAt(QPoint(395, 200)), int(Qt::SizeAllCursor));
    QCOMPARE(cursorAt(QPoint(395, 295)), int(Qt::SizeFDiagCursor));
    // Opposite corners share a diagonal: top left and bottom right use the one shape, top right
    // and bottom left the other.
    QCOMPARE(cursorAt(QPoint(205, 105)), int(Qt::SizeFDiagCursor));
    QCOMPARE(cursorAt(QPoint(205, 295)), int(Qt::SizeBDiagCursor));
    QCOMPARE(cursorAt(QPoint(395, 105)), int(Qt::SizeBDiagCursor));
    QCOMPARE(cursorAt(QPoint(300, 150)), int(Qt::SizeAllCursor)); // the whole inside moves
    // After several handles in a row one restore must bring the normal cursor back.
    QCOMPARE(cursorAt(QPoint(385, 285)), -1);
    QCOMPARE(cursorAt(QPoint(395, 295)), int(Qt::SizeFDiagCursor));
    QCOMPARE(cursorAt(QPoint(500, 380)), -1);
}

void TestCircle::hoverCursorGoesWithSelectionAndView()
{
    Flow f;
    standardCircle(f);
    f.move(QPoint(300, 200), Qt::NoButton);
    QVERIFY(QGuiApplication::overrideCursor());
    QEvent leave(QEvent::Leave);
    // An override cursor applies to the whole application, so it has to go when the pointer leaves
    // the view, or it would show over the other widgets too.
    QApplication::sendEvent(f.view(), &leave);
    QVERIFY(!QGuiApplication::overrideCursor());

    f.move(QPoint(300, 200), Qt::NoButton);
    QVERIFY(QGuiApplication::overrideCursor());
    // Deselecting takes the handles away under a resting pointer, so the cursor must be dropped
    // here as well, with no leave event to trigger it.
    f.rightClick(QPoint(300, 200));
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestCircle::heldNudgeRepeats()
{
    Flow f;
    standardCircle(f);
    QPushButton *right = f.button("btnRight");
    QTest::mousePress(right, Qt::LeftButton);
    QVERIFY(f.probe.repeatTimer()->isActive());
    QVERIFY(!f.probe.repeatTimer()->isSingleShot());
    QCOMPARE(f.probe.repeatTimer()->interval(), 100);
    // Ticks are delivered by hand, not by waiting. Ten of them at 100 ms make up the first second,
    // in which a held button does not step.
    for (int tick = 0; tick < 10; ++tick)
        f.probe.clickTimer();
    QCOMPARE(circleOf(f), (Circle{300, 200, 100}));
    f.probe.clickTimer();
    QCOMPARE(circleOf(f), (Circle{301, 200, 100}));
    f.probe.clickTimer();
    QCOMPARE(fieldsOf(f), (Circle{302, 200, 100}));
    // The view follows each step.
    QCOMPARE(f.shown().pixel(402, 200), red);

    QTest::mouseRelease(right, Qt::LeftButton);
    QCOMPARE(circleOf(f), (Circle{303, 200, 100})); // the click's own step
    // A click does not stop the timer at once: it becomes single-shot, for one last tick that
    // brings the display up to date.
    QVERIFY(f.probe.repeatTimer()->isActive());
    QVERIFY(f.probe.repeatTimer()->isSingleShot());
    f.probe.clickTimer(); // the last tick only redraws
    QCOMPARE(circleOf(f), (Circle{303, 200, 100}));
    QCOMPARE(fieldsOf(f), (Circle{303, 200, 100}));
}

void TestCircle::nudgeStopsWithoutClick_data()
{
    QTest::addColumn<bool>("dragOff");
    QTest::newRow("released away from the button") << false;
    QTest::newRow("pointer dragged off the button") << true;
}

void TestCircle::nudgeStopsWithoutClick()
{
    QFETCH(bool, dragOff);
    Flow f;
    standardCircle(f);
    QPushButton *up = f.button("btnUp");
    QTest::mousePress(up, Qt::LeftButton);
    // Ten ticks of waiting and one step, which takes y from 200 to 199.
    for (int tick = 0; tick < 11; ++tick)
        f.probe.clickTimer();
    QCOMPARE(circleOf(f), (Circle{300, 199, 100}));
    const QPoint away(-20, -20);
    if (dragOff)
        Flow::sendMove(up, away, Qt::LeftButton);
    else
        QTest::mouseRelease(up, Qt::LeftButton, Qt::NoModifier, away);
    // Neither way of leaving the button produces a click, so there is no extra step and no final
    // tick to wait for: y stays at 199 and the timer stops outright.
    QVERIFY(!f.probe.repeatTimer()->isActive());
    QCOMPARE(circleOf(f), (Circle{300, 199, 100}));
}

// Numbers from an edited settings file can sit at the ends of the int range;
// dragging and nudging such a circle holds them there instead of wrapping
// round (the sanitizer build would stop on an overflow).
void TestCircle::absurdNumbersSaturate()
{
    Flow f;
    f.unscaled();
    // Centre minus radius is 0 on both axes, so the square still touches the picture's top-left
    // corner and loading selects the circle. The first click of each button reaches INT_MAX; the
    // next two have to stay there.
    f.loadWithCircle(Flow::picture(200, 100), INT_MAX - 1, INT_MAX - 1, INT_MAX - 1);
    QVERIFY(selected(f));
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(f.button("btnRight"), Qt::LeftButton);
        QTest::mouseClick(f.button("btnDown"), Qt::LeftButton);
        QTest::mouseClick(f.button("btnSizeUp"), Qt::LeftButton);
    }
    QCOMPARE(f.probe.centerX(), INT_MAX);
    QCOMPARE(f.probe.centerY(), INT_MAX);
    QCOMPARE(f.probe.radius(), INT_MAX);
    f.probe.clickTimer(); // the redraw after the last click
    QCOMPARE(f.line("lineCenterX")->text(), QString::number(INT_MAX));
    // Hover, press, drag and release measure against the circle, held within
    // reach: the picture's top-left corner is on the square's corner, so it
    // resizes, and the measure from the far centre stops at the reach.
    f.move(QPoint(6, 6), Qt::NoButton);
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::SizeFDiagCursor);
    f.press(QPoint(5, 5));
    f.move(QPoint(7, 7), Qt::LeftButton);
    QCOMPARE(circleOf(f), (Circle{INT_MAX, INT_MAX, INT_MAX})); // only the view follows a drag
    QVERIFY(f.shown() != f.probe.srcImage().convertToFormat(QImage::Format_ARGB32)); // the square's corner
    f.release(QPoint(5, 5));
    // The release measures the radius from a centre far away, and the result is capped at
    // circleReach. The centre's own numbers are left as they were.
    QCOMPARE(circleOf(f), (Circle{INT_MAX, INT_MAX, circleReach}));
    QCOMPARE(fieldsOf(f), (Circle{INT_MAX, INT_MAX, circleReach}));
    QVERIFY(selected(f));
    // A drag on the centre that ends far beyond the left edge.
    f.probe.radius() = 1;
    // Both copies of the flag are set together, since the window and the view each read their own.
    f.probe.circleSelected() = f.view()->circleSelected = true;
    f.probe.centerX() = 20, f.probe.centerY() = 50;
    f.probe.updateSelect();
    f.press(QPoint(20, 50));
    // The pointer travels 20 pixels to the left, so the release would need INT_MIN + 1 - 20, which
    // is below the int range. The result has to stop at INT_MIN.
    f.probe.centerX() = INT_MIN + 1; // the drag ends far beyond the left edge
    f.move(QPoint(0, 50), Qt::LeftButton);
    f.release(QPoint(0, 50));
    QCOMPARE(f.probe.centerX(), INT_MIN);
}

void TestCircle::sizeDownPassesZero()
{
    Flow f;
    standardCircle(f);
    f.type("lineRadius", "1", true);
    // The size button steps through 0 into negative radii, although typing such a number is
    // refused.
    QTest::mouseClick(f.button("btnSizeDown"), Qt::LeftButton);
    QCOMPARE(f.probe.radius(), 0);
    QTest::mouseClick(f.button("btnSizeDown"), Qt::LeftButton);
    QCOMPARE(f.probe.radius(), -1);
    // This tick brings the field up to date after the clicks.
    f.probe.clickTimer();
    QCOMPARE(f.line("lineRadius")->text(), QString("-1"));
    QVERIFY(selected(f)); // nudging does not touch the selection
}

// After the second's wait, a held button repeats single steps for a
// second, then steps of five for two seconds, then steps of twenty.
void TestCircle::heldNudgeSpeedsUp()
{
    Flow f;
    standardCircle(f);
    QTest::mousePress(f.button("btnSizeUp"), Qt::LeftButton);
    // Delivers n ticks and returns the radius. The tick count carries on between calls, so each
    // check below continues the same hold.
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i)
            f.probe.clickTimer();
        return f.probe.radius();
    };
    // Ten waiting ticks leave 100; ten single steps give 110; twenty steps of 5 give 210; two
    // steps of 20 give 250.
    QCOMPARE(ticks(10), 100);
    QCOMPARE(ticks(10), 110);
    QCOMPARE(ticks(20), 210);
    QCOMPARE(ticks(2), 250);
    QTest::mouseRelease(f.button("btnSizeUp"), Qt::LeftButton);
    // A new press starts slow again.
    QTest::mousePress(f.button("btnSizeDown"), Qt::LeftButton);
    // The release above added its click's own step, making 251. The new press waits ten ticks
    // again and then takes a single step down, back to 250; a speed carried over would take off
    // far more.
    QCOMPARE(ticks(11), 250);
    QTest::mouseRelease(f.button("btnSizeDown"), Qt::LeftButton);
}

void TestCircle::keysMoveTheCircle_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("repeats"); // automatic repeats after the press
    QTest::addColumn<Circle>("after");
    const int none = Qt::NoModifier, shift = Qt::ShiftModifier;
    QTest::newRow("left") << int(Qt::Key_Left) << none << 0 << Circle{299, 200, 100};
    QTest::newRow("right") << int(Qt::Key_Right) << none << 0 << Circle{301, 200, 100};
    QTest::newRow("up") << int(Qt::Key_Up) << none << 0 << Circle{300, 199, 100};
    QTest::newRow("down") << int(Qt::Key_Down) << none << 0 << Circle{300, 201, 100};
    QTest::newRow("shift right: ten") << int(Qt::Key_Right) << shift << 0 << Circle{310, 200, 100};
    QTest::newRow("shift up: ten") << int(Qt::Key_Up) << shift << 0 << Circle{300, 190, 100};
    QTest::newRow("plus") << int(Qt::Key_Plus) << none << 0 << Circle{300, 200, 101};
    QTest::newRow("equals, the unshifted plus") << int(Qt::Key_Equal) << none << 0 << Circle{300, 200, 101};
    QTest::newRow("minus") << int(Qt::Key_Minus) << none << 0 << Circle{300, 200, 99};
    // With Shift held, the minus key arrives as Key_Underscore, so that key has to be handled too.
    QTest::newRow("shift minus: ten") << int(Qt::Key_Underscore) << shift << 0 << Circle{300, 200, 90};
    // 1 for the press, 24 single repeats, then steps of five.
    QTest::newRow("held right speeds up") << int(Qt::Key_Right) << none << 30 << Circle{355, 200, 100};
    // The 80 repeats split into 24 single steps, 50 steps of five and 6 steps of twenty; with the
    // press itself that adds 395 to y.
    QTest::newRow("held: steps of twenty after three seconds") << int(Qt::Key_Down) << none << 80
                                                               << Circle{300, 200 + 1 + 24 + 50 * 5 + 6 * 20, 100};
}

void TestCircle::keysMoveTheCircle()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, repeats);
    QFETCH(Circle, after);
    Flow f;
    standardCircle(f);
    QWidget *view = f.view();
    // The keys below are sent straight to the view, so this checks separately that a click would
    // give it the keyboard focus a user needs.
    QCOMPARE(view->focusPolicy() & Qt::ClickFocus, Qt::ClickFocus);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    QTest::keyPress(view, Qt::Key(key), mods);
    for (int i = 0; i < repeats; ++i) {
        // The last argument marks the event as an automatic repeat, which tells a held key from
        // separate presses.
        QKeyEvent again(QEvent::KeyPress, key, mods, QString(), true);
        QApplication::sendEvent(view, &again);
    }
    QTest::keyRelease(view, Qt::Key(key), mods);
    QCOMPARE(circleOf(f), after);
    // No tick is delivered by hand here, so the keys must have updated the fields themselves.
    QCOMPARE(fieldsOf(f), after);
    QVERIFY(selected(f));
}

void TestCircle::rubberBandInEveryDirection_data()
{
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<int>("radius");
    // The square rule: the larger side of the dragged rectangle, ends included.
    QTest::newRow("straight right") << QPoint(160, 100) << 61;
    QTest::newRow("straight down") << QPoint(100, 145) << 46;
    // 30 to the left and 40 up: the larger side plus one gives 41, whatever the direction.
    QTest::newRow("up and left") << QPoint(70, 60) << 41;
    QTest::newRow("down and left") << QPoint(50, 130) << 51;
}

// While a new circle is drawn, the view shows it and the fields follow;
// only the release takes it.
void TestCircle::rubberBandInEveryDirection()
{
    QFETCH(QPoint, to);
    QFETCH(int, radius);
    Flow f;
    standardCircle(f);
    f.rightClick(QPoint(10, 10));
    f.press(QPoint(100, 100));
    f.move(to, Qt::LeftButton);
    // The press point is the new circle's centre, so its rightmost point is at 100 + radius even
    // when the drag went left or up.
    QCOMPARE(f.shown().pixel(100 + radius, 100), red);
    QCOMPARE(fieldsOf(f), (Circle{100, 100, radius}));
    QCOMPARE(circleOf(f), (Circle{300, 200, 100}));
    f.release(to);
    QCOMPARE(circleOf(f), (Circle{100, 100, radius}));
}

void TestCircle::typedNumbers()
{
    Flow f;
    standardCircle(f);
    // What the circle cannot take is refused, shown marked, and never read as 0.
    for (const char *text : {"abc", "490.6", "0", "-5", ""}) {
        f.type("lineRadius", text, true);
        // A refused entry changes nothing: the old radius stays in use and its number is put back
        // in the field.
        QCOMPARE(f.probe.radius(), 100);
        QCOMPARE(f.line("lineRadius")->text(), QString("100"));
        QVERIFY(f.line("lineRadius")->property("refused").toBool());
    }
    f.type("lineCenterX", "-40", true); // a centre may lie off the picture
    QCOMPARE(f.probe.centerX(), -40);
    QVERIFY(!f.line("lineCenterX")->property("refused").toBool());
    // Editing the refused field again takes the mark away.
    QTest::keyClick(f.line("lineRadius"), Qt::Key_End);
    // The edit alone clears the mark; Return is not needed.
    QTest::keyClicks(f.line("lineRadius"), "1");
    QVERIFY(!f.line("lineRadius")->property("refused").toBool());
    // Leaving a field (Tab) applies it as Return does.
    f.window.show();
    // Keyboard focus only works in the active window, so the test has to wait for activation
    // before it can rely on focus and Tab.
    QApplication::setActiveWindow(&f.window);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.line("lineRadius")->setFocus();
    f.type("lineRadius", "70", false);
    // Typing alone applies nothing; the radius changes only once the field is left.
    QCOMPARE(f.probe.radius(), 100);
    QTest::keyClick(f.line("lineRadius"), Qt::Key_Tab);
    QVERIFY(!f.line("lineRadius")->hasFocus());
    QCOMPARE(f.probe.radius(), 70);

    // Return in any field takes all three.
    f.type("lineRadius", "50", false);
    f.type("lineCenterY", "120", false);
    f.type("lineCenterX", "250", true);
    QCOMPARE(circleOf(f), (Circle{250, 120, 50}));
    // The leftmost point of the new circle, 250 - 50 = 200, shows that the view was redrawn too.
    QCOMPARE(f.shown().pixel(200, 120), red);
}

void TestCircle::reset_data()
{
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<Circle>("after");
    // The circle is centred, and its radius is just under half the shorter side, 300, so circle
    // and square fit inside the picture.
    QTest::newRow("1000 x 600 picture") << true << Circle{500, 300, 294};
    QTest::newRow("no picture size") << false << Circle{0, 0, 0};
}

void TestCircle::reset()
{
    QFETCH(bool, withPicture);
    QFETCH(Circle, after);
    Flow f;
    f.unscaled();
    if (withPicture)
        f.loadWithCircle(Flow::picture(1000, 600), 10, 20, 30);
    else
        f.type("lineRadius", "30", true);
    f.action("actionParam_Reset")->trigger();
    QCOMPARE(circleOf(f), after);
    QCOMPARE(fieldsOf(f), after);
    QCOMPARE(selected(f), withPicture);
}

void TestCircle::viewMapsToPicturePixels_data()
{
    QTest::addColumn<QPoint>("viewPos");
    QTest::addColumn<QPoint>("picturePos");
    // A 2000 pixel wide picture in a 400 wide view is drawn at one fifth, so each view coordinate
    // is multiplied by 5.
    QTest::newRow("on the drawn picture") << QPoint(100, 50) << QPoint(500, 250);
    // The drawn picture is only 200 high, so this press is below it. The mapping goes on with the
    // same factor and is not cut off at the picture's height of 1000.
    QTest::newRow("below the drawn picture") << QPoint(100, 250) << QPoint(500, 1250);
}

void TestCircle::viewMapsToPicturePixels()
{
    QFETCH(QPoint, viewPos);
    QFETCH(QPoint, picturePos);
    Flow f;
    f.setChecked("actionAuto_Size", true);
    f.load(f.savePicture("wide.png", Flow::picture(2000, 1000)));
    f.view()->resize(400, 300);
    // The signal carries the press position already converted to picture pixels, so the spy sees
    // the mapping's result directly.
    QSignalSpy downs(f.view(), &MyImage::mouseleftdown);
    f.press(viewPos);
    QCOMPARE(downs.size(), 1);
    QCOMPARE(QPoint(downs[0][0].toInt(), downs[0][1].toInt()), picturePos);
    f.release(viewPos);
}

void TestCircle::overlayPixels()
{
    Flow f;
    // The pen is set before the picture is loaded, so the overlay is drawn with a known width and
    // colour. The positions checked below depend on the width of 3.
    f.probe.penSize() = 3;
    f.probe.penColor() = QColor(Qt::red);
    standardCircle(f);
    const QImage img = f.shown();
    QCOMPARE(img.size(), QSize(600, 400));
    // The circle at its four extreme points.
    for (QPoint p : {QPoint(200, 200), QPoint(400, 200), QPoint(300, 100), QPoint(300, 300)})
        QVERIFY2(img.pixel(p) == red, qPrintable(QString("%1, %2").arg(p.x()).arg(p.y())));
    // The cross, 2 * pen width to each side of the centre.
    for (QPoint p : {QPoint(300, 194), QPoint(300, 206), QPoint(294, 200), QPoint(306, 200)})
        QVERIFY2(img.pixel(p) == red, qPrintable(QString("%1, %2").arg(p.x()).arg(p.y())));
    // 10 above the centre is past the cross, whose arms end at 6.
    QVERIFY(img.pixel(300, 190) != red);
    // The square's left edge is dotted: partly red, partly not, away from the circle.
    const int onEdge = redCount(img, QRect(200, 110, 1, 50));
    // A solid line would give 50 and a missing one 0; the wide range between leaves room for the
    // exact dot pattern.
    QVERIFY2(onEdge > 10 && onEdge < 45, qPrintable(QString::number(onEdge)));
    // Nothing else is drawn on: inside, outside and beyond the square.
    QCOMPARE(redCount(img, QRect(240, 140, 40, 40)), 0);
    // Starts 20 pixels beyond the square's bottom-right corner.
    QCOMPARE(redCount(img, QRect(420, 320, 100, 60)), 0);
    QCOMPARE(img.pixel(250, 150), qRgb(0, 64, 128));
    // The picture itself stays clean.
    QCOMPARE(redCount(f.probe.srcImage(), f.probe.srcImage().rect()), 0);
}

void TestCircle::plainPictureWhenNotSelected()
{
    Flow f;
    // The circle ends at x = -200, wholly left of the picture, so loading does not select it,
    // unlike a circle that reaches the picture.
    f.loadWithCircle(Flow::picture(600, 400), -300, 200, 100);
    QVERIFY(!selected(f));
    QCOMPARE(f.shown(), f.probe.srcImage().convertToFormat(QImage::Format_ARGB32));
}

// Supplies main() with a QApplication. The moc output is included below because a Q_OBJECT class
// defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestCircle)
#include "test_circle.moc"
