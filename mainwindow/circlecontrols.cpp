#include "mainwindow.h"

#include "circlehandles.h"
#include "messagebox.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <cstdlib>

namespace {

constexpr int repeatInterval = 100;
// Ticks a held nudge button waits before it starts repeating (one second).
constexpr int holdDelayTicks = 10;

// A held nudge speeds up: after a second of repeating its steps are five
// times as long, after three seconds twenty times, so that a correction of
// a few hundred pixels takes seconds, not minutes.
int heldStepFactor(int ticks)
{
    return ticks >= 30 ? 20 : ticks >= 10 ? 5 : 1;
}
// Smaller rubber bands are taken for slips of the hand, not for circles.
constexpr int minimumNewRadius = 5;

// The radius is a square measure, matching the square resize handles.
int squareDistance(int x, int y, int cx, int cy)
{
    return withinReach(qMax(std::abs(qint64(x) - cx), std::abs(qint64(y) - cy)));
}

void restoreHoverCursor()
{
    if (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// The override cursor is application-wide, and the view reports no move once
// the pointer has left it: without this a handle cursor would stay on over
// the whole program.
class HoverCursorReset : public QObject
{
public:
    static void ensureOn(QWidget *view)
    {
        if (!view->findChild<QObject *>(name(), Qt::FindDirectChildrenOnly))
            new HoverCursorReset(view);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Leave)
            restoreHoverCursor();
        return false;
    }

private:
    explicit HoverCursorReset(QWidget *view)
        : QObject(view)
    {
        setObjectName(name());
        view->installEventFilter(this);
    }
    static QString name() { return QStringLiteral("hoverCursorReset"); }
};

// A button released away from itself, with no move off it first, emits
// nothing at all; its release event still passes here.
class RepeatStopOnRelease : public QObject
{
public:
    static QObject *of(QTimer *timer)
    {
        QObject *found = timer->findChild<QObject *>(name(), Qt::FindDirectChildrenOnly);
        return found ? found : new RepeatStopOnRelease(timer);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            timer->stop();
        return false;
    }

private:
    explicit RepeatStopOnRelease(QTimer *timer)
        : QObject(timer)
        , timer(timer)
    {
        setObjectName(name());
    }
    static QString name() { return QStringLiteral("repeatStopOnRelease"); }
    QTimer *timer;
};

} // namespace

void MainWindow::updateScreenParameter()
{
    qDebug() << "updateScreenParameter, " << radius << ", " << centerX << ", " << centerY;
    ui->lineRadius->setText(circleText(2));
    ui->lineCenterX->setText(circleText(0));
    ui->lineCenterY->setText(circleText(1));
    for (QLineEdit *field : {ui->lineCenterX, ui->lineCenterY, ui->lineRadius})
        unmark(field);
    qDebug() << "SetScreenParameter, " << ui->lineRadius->text().toInt() << ", " << ui->lineCenterX->text().toInt()
             << ", " << ui->lineCenterY->text().toInt();
}

// Centre x, centre y or radius as the fields show them: whole pixels for
// the classic model, the shortest exact decimal for the others.
QString MainWindow::circleText(int which) const
{
    const int whole[] = {centerX, centerY, radius};
    const double fraction[] = {circleFraction.x, circleFraction.y, circleFraction.r};
    if (!realCircle())
        return QString::number(whole[which]);
    return QString::number(whole[which] + fraction[which], 'f', QLocale::FloatingPointShortest);
}

// The view keeps its own copy of the flag to decide what its mouse reports mean.
void MainWindow::setCircleSelected(bool selected)
{
    circleSelected = selected;
    ui->label->circleSelected = selected;
    if (!selected)
        clearOverrideCursor();
}

void MainWindow::refreshCircle()
{
    updateScreenParameter();
    updateSelect();
    updatePreview();
}

// The real-valued models put the centre at the picture's middle, where the
// centre of the top-left pixel is (0, 0).
void MainWindow::proposeCircle()
{
    if (realCircle()) {
        setRealCircle((imageWidth - 1) / 2.0, (imageHeight - 1) / 2.0, qMin(imageWidth, imageHeight) * 0.49);
        return;
    }
    centerX = imageWidth / 2;
    centerY = imageHeight / 2;
    radius = int(qMin(centerX, centerY) * 0.98);
}

void MainWindow::on_label_mouseleftdown(int x, int y)
{
    if (!circleSelected)
        return;
    const Handle handle = hitTest(centerX, centerY, radius, QPoint(x, y), handleReachAt(ui->label->scale()));
    if (handle == Handle::Move) {
        centerDrag = true;
        dragStartX = x;
        dragStartY = y;
        on_label_size_changing(x, y, 0, 0, 0, 0, x, y);
        return;
    }
    centerDrag = false;
    if (handle == Handle::Resize) {
        radiusDrag = true;
        on_label_size_changing(x, y, 0, 0, 0, 0, x, y);
        return;
    }
    radiusDrag = false;
    if (handle == Handle::Outside)
        deselectPending = true;
}

// Only the view changes while dragging; the circle is taken at the release.
void MainWindow::on_label_size_changing(int, int, int, int, int, int, int x, int y)
{
    if (srcImage.isNull())
        return;
    lastPointer = QPointF(x + 0.5, y + 0.5);
    if (circleSelected) {
        const auto &f = circleFraction;
        if (radiusDrag) {
            const int r = squareDistance(x, y, centerX, centerY);
            if (!realCircle() || !drawModelSelection(centerX + f.x, centerY + f.y, r, true))
                drawSelection(centerX, centerY, r, true);
            showDragged(centerX + f.x, centerY + f.y, r);
        } else if (centerDrag) {
            const int a = saturatedSum(centerX, qint64(x) - dragStartX);
            const int b = saturatedSum(centerY, qint64(y) - dragStartY);
            if (!realCircle() || !drawModelSelection(a + f.x, b + f.y, radius + f.r, true))
                drawSelection(a, b, radius, true);
            showDragged(a + f.x, b + f.y, radius + f.r);
        }
        if (radiusDrag || centerDrag)
            showMagnifier(lastPointer);
    }
}

// A new circle shows from the first pixel of the drag, in any direction,
// as the release would take it.
void MainWindow::on_label_band_changing(int cx, int cy, int r)
{
    if (srcImage.isNull() || circleSelected)
        return;
    drawSelection(cx, cy, r, false);
    showDragged(cx, cy, r);
    showMagnifier(lastPointer);
}

// The fields and, with auto preview, the preview follow the circle while
// it is dragged; the circle itself is taken at the release.
void MainWindow::showDragged(double x, double y, double r)
{
    const bool real = realCircle();
    const auto text = [real](double v) {
        return real ? QString::number(v, 'f', QLocale::FloatingPointShortest) : QString::number(qint64(v));
    };
    ui->lineCenterX->setText(text(x));
    ui->lineCenterY->setText(text(y));
    ui->lineRadius->setText(text(r));
    previewDragged(x, y, r);
}

void MainWindow::on_label_mouseleftup(int x, int y)
{
    hideMagnifier();
    if (radiusDrag) {
        radius = squareDistance(x, y, centerX, centerY);
        circleFraction.r = 0.0;
        refreshCircle();
        radiusDrag = false;
    } else if (centerDrag) {
        centerX = saturatedSum(centerX, qint64(x) - dragStartX);
        centerY = saturatedSum(centerY, qint64(y) - dragStartY);
        refreshCircle();
        centerDrag = false;
    } else if (deselectPending) {
        deselectPending = false;
        setCircleSelected(false);
        updateSelect();
    }
}

void MainWindow::on_label_size_changed(int x, int y, int r)
{
    hideMagnifier();
    if (srcImage.isNull())
        return;
    if (r >= minimumNewRadius) {
        setRealCircle(x, y, r);
        setCircleSelected(true);
    }
    refreshCircle();
}

void MainWindow::on_label_mouserightup()
{
    hideMagnifier();
    radiusDrag = false;
    centerDrag = false;
    setCircleSelected(circleSelected ? false : radius > 0);
    updateSelect();
}

void MainWindow::on_label_mouse_move(int x, int y)
{
    lastPointer = QPointF(x + 0.5, y + 0.5);
    if (!circleSelected) {
        clearOverrideCursor();
        return;
    }
    switch (hitTest(centerX, centerY, radius, QPoint(x, y), handleReachAt(ui->label->scale()))) {
    case Handle::Move:
        setOverrideCursor(Qt::SizeAllCursor);
        break;
    case Handle::Resize: {
        const bool falling = (centerX < x && centerY < y) || (centerX > x && centerY > y);
        setOverrideCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        break;
    }
    default:
        clearOverrideCursor();
    }
}

void MainWindow::on_label_clicked(int, int) {}

// One override level at most: a second handle changes the cursor in place.
void MainWindow::setOverrideCursor(Qt::CursorShape shape)
{
    HoverCursorReset::ensureOn(ui->label);
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
}

void MainWindow::clearOverrideCursor()
{
    restoreHoverCursor();
}

void MainWindow::setStep(int dx, int dy, int dr)
{
    stepX = dx;
    stepY = dy;
    stepRadius = dr;
}

// The form has no slot for released(): moving off a held button or letting it
// go elsewhere must still stop the repeat. Both calls are idempotent, so every
// press may make them.
void MainWindow::connectNudgeReleases()
{
    QObject *releaseWatch = RepeatStopOnRelease::of(repeatTimer);
    for (QAbstractButton *button : {ui->btnUp, ui->btnDown, ui->btnLeft, ui->btnRight, ui->btnSizeUp, ui->btnSizeDown}) {
        connect(button, &QAbstractButton::released, this, &MainWindow::nudgeReleased, Qt::UniqueConnection);
        button->installEventFilter(releaseWatch);
    }
}

void MainWindow::nudgePressed(int dx, int dy, int dr)
{
    connectNudgeReleases();
    repeatDelay = holdDelayTicks;
    repeatTicks = 0;
    setStep(dx, dy, dr);
    repeatTimer->setSingleShot(false);
    repeatTimer->start(repeatInterval);
}

// released() comes just before clicked(): the click restarts the timer for
// one last redraw.
void MainWindow::nudgeClicked(int dx, int dy, int dr)
{
    repeatDelay = 1;
    setStep(dx, dy, dr);
    applyStep();
    repeatTimer->setSingleShot(true);
    repeatTimer->start(repeatInterval);
}

void MainWindow::applyStep(int factor)
{
    centerX = saturatedSum(centerX, qint64(stepX) * factor);
    centerY = saturatedSum(centerY, qint64(stepY) * factor);
    radius = saturatedSum(radius, qint64(stepRadius) * factor);
}

// Arrow keys and +/- on the view, already scaled for Shift and held keys.
void MainWindow::on_label_nudge(int dx, int dy, int dr)
{
    setStep(dx, dy, dr);
    applyStep();
    refreshCircle();
    magnifyNudge();
}

void MainWindow::nudgeReleased()
{
    repeatTimer->stop();
}

void MainWindow::click_timer()
{
    qDebug() << "click_timer()";
    if (repeatDelay > 0) {
        --repeatDelay;
    } else {
        applyStep(heldStepFactor(repeatTicks++));
    }
    refreshCircle();
    magnifyNudge();
}

void MainWindow::on_btnUp_pressed() { nudgePressed(0, -1, 0); }
void MainWindow::on_btnDown_pressed() { nudgePressed(0, 1, 0); }
void MainWindow::on_btnLeft_pressed() { nudgePressed(-1, 0, 0); }
void MainWindow::on_btnRight_pressed() { nudgePressed(1, 0, 0); }
void MainWindow::on_btnSizeUp_pressed() { nudgePressed(0, 0, 1); }
void MainWindow::on_btnSizeDown_pressed() { nudgePressed(0, 0, -1); }
void MainWindow::on_btnUp_clicked() { nudgeClicked(0, -1, 0); }
void MainWindow::on_btnDown_clicked() { nudgeClicked(0, 1, 0); }
void MainWindow::on_btnLeft_clicked() { nudgeClicked(-1, 0, 0); }
void MainWindow::on_btnRight_clicked() { nudgeClicked(1, 0, 0); }
void MainWindow::on_btnSizeUp_clicked() { nudgeClicked(0, 0, 1); }
void MainWindow::on_btnSizeDown_clicked() { nudgeClicked(0, 0, -1); }

// On Return and on leaving a field: numbers the circle can take are taken
// as they stand (the fields keep what was typed), the rest refused.
void MainWindow::applyTypedCircle()
{
    const ModelSettings before = conversionSettings();
    updateParameter();
    const ModelSettings after = conversionSettings();
    if (after.centerX == before.centerX && after.centerY == before.centerY && after.radius == before.radius)
        return;
    updateSelect();
    updatePreview();
}

void MainWindow::on_lineCenterX_editingFinished() { applyTypedCircle(); }
void MainWindow::on_lineCenterY_editingFinished() { applyTypedCircle(); }
void MainWindow::on_lineRadius_editingFinished() { applyTypedCircle(); }

void MainWindow::on_actionParam_Reset_triggered()
{
    const bool sizeKnown = imageWidth > 0 && imageHeight > 0;
    if (sizeKnown) {
        proposeCircle();
    } else {
        setRealCircle(0, 0, 0);
    }
    setCircleSelected(sizeKnown);
    updateScreenParameter();
    updateSelect();
}
