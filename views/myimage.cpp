#include "myimage.h"

#include "viewmapping.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRect>

MyImage::MyImage(QWidget *parent)
    : QLabel(parent)
{
}

// An empty pixmap (after a failed load) counts as none: there is nothing to
// point at.
bool MyImage::hasPixmap() const
{
    return !pixmap(Qt::ReturnByValue).isNull();
}

double MyImage::scale() const
{
    if (!hasScaledContents() || !hasPixmap())
        return 1.0;
    return viewmapping::viewScale(pixmap(Qt::ReturnByValue).size(), size());
}

int MyImage::map(int v) const
{
    return hasScaledContents() ? viewmapping::toPicture(v, scale()) : v;
}

QPoint MyImage::map(QPoint p) const
{
    return QPoint(map(p.x()), map(p.y()));
}

namespace {

QAbstractScrollArea *scrollAreaOf(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p))
            return area;
    return nullptr;
}

} // namespace

bool MyImage::pan(QMouseEvent *event)
{
    QAbstractScrollArea *area = scrollAreaOf(this);
    if (!area)
        return false;
    const bool panPress = event->button() == Qt::MiddleButton || (spaceHeld && event->button() == Qt::LeftButton);
    if (event->type() == QEvent::MouseButtonPress && panPress) {
        panning = true;
        panButton = event->button();
        panFrom = event->globalPos();
        panScroll = QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
        return true;
    }
    if (!panning)
        return false;
    if (event->type() == QEvent::MouseButtonRelease && event->button() == panButton)
        panning = false;
    const QPoint to = panScroll - (event->globalPos() - panFrom);
    area->horizontalScrollBar()->setValue(to.x());
    area->verticalScrollBar()->setValue(to.y());
    return true;
}

void MyImage::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0 || !hasPixmap()) {
        QLabel::wheelEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    emit zoom_at(steps, at.x(), at.y());
    event->accept();
}

void MyImage::mousePressEvent(QMouseEvent *event)
{
    if (pan(event))
        return;
    if (event->buttons() & Qt::LeftButton) {
        if (!hasPixmap())
            return;
        leftPressed = true;
        pressPos = event->pos();
        const QPoint p = map(pressPos);
        emit mouseleftdown(p.x(), p.y());
    }
    if (event->buttons() & Qt::RightButton)
        rightPressed = true;
}

void MyImage::emitSizeChanging(QPoint current)
{
    const QRect r = QRect(pressPos, current).normalized();
    const QPoint c = map(pressPos);
    const QPoint p = map(current);
    emit size_changing(c.x(), c.y(), map(r.left()), map(r.top()), map(r.right()), map(r.bottom()), p.x(), p.y());
    if (!circleSelected)
        emit band_changing(c.x(), c.y(), bandRadius(current));
}

// The larger side of the dragged rectangle, the square rule of a new circle.
int MyImage::bandRadius(QPoint to) const
{
    const QRect r = QRect(pressPos, to).normalized();
    return qMax(map(r.width()), map(r.height()));
}

void MyImage::mouseMoveEvent(QMouseEvent *event)
{
    if (pan(event))
        return;
    if (leftPressed) {
        if (hasPixmap())
            emitSizeChanging(event->pos());
        return;
    }
    if (circleSelected) {
        if (hasPixmap()) {
            const QPoint p = map(event->pos());
            emit mouse_move(p.x(), p.y());
        }
        return;
    }
    QLabel::mouseMoveEvent(event);
}

void MyImage::emitSizeChanged(QPoint release)
{
    const QPoint c = map(pressPos);
    emit size_changed(c.x(), c.y(), bandRadius(release));
}

void MyImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (pan(event))
        return;
    const bool leftUp = !(event->buttons() & Qt::LeftButton);
    const bool rightUp = !(event->buttons() & Qt::RightButton);
    if (leftPressed && leftUp) {
        if (!hasPixmap())
            return;
        if (circleSelected) {
            const QPoint p = map(event->pos());
            emit mouseleftup(p.x(), p.y());
        } else {
            emitSizeChanged(event->pos());
        }
    }
    if (rightPressed && rightUp)
        emit mouserightup();
    if (leftUp)
        leftPressed = false;
    if (rightUp)
        rightPressed = false;
}

namespace {

// A held key speeds up as the nudge buttons do: the system repeats keys
// about 25 times a second, so after a second of repeats each step is five
// pixels, after three seconds twenty.
int heldKeyFactor(int repeats)
{
    return repeats >= 75 ? 20 : repeats >= 25 ? 5 : 1;
}

} // namespace

// Arrows move the centre by a pixel (Shift: ten), + and - change the radius.
void MyImage::keyPressEvent(QKeyEvent *event)
{
    int dx = 0, dy = 0, dr = 0;
    switch (event->key()) {
    case Qt::Key_Space:
        spaceHeld = true;
        return;
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: dr = 1; break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: dr = -1; break;
    default:
        QLabel::keyPressEvent(event);
        return;
    }
    keyRepeats = event->isAutoRepeat() ? keyRepeats + 1 : 0;
    const int step = (event->modifiers() & Qt::ShiftModifier ? 10 : 1) * heldKeyFactor(keyRepeats);
    emit nudge(dx * step, dy * step, dr * step);
}

void MyImage::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        spaceHeld = false;
    if (!event->isAutoRepeat())
        keyRepeats = 0;
    QLabel::keyReleaseEvent(event);
}

QRect MyImage::pixmapRect() const
{
    const QPixmap pm = pixmap(Qt::ReturnByValue);
    if (pm.isNull())
        return QRect();
    if (!hasScaledContents())
        return QRect(QPoint(0, 0), pm.size());
    const double k = viewmapping::paintScale(pm.size(), size());
    return QRect(0, 0, int(pm.width() * k), int(pm.height() * k));
}

void MyImage::paintPixmap(bool smooth)
{
    const QPixmap pm = pixmap(Qt::ReturnByValue);
    if (pm.isNull())
        return;
    QPainter painter(this);
    // Smoothed when shrunk; enlarged, each picture pixel shows as a square
    // to fit the circle against.
    const QRect target = pixmapRect();
    if (smooth && hasScaledContents() && target.width() < pm.width())
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawPixmap(target, pm);
}

void MyImage::paintEvent(QPaintEvent *)
{
    paintPixmap(true);
}
