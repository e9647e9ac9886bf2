#include "myimage.h"

#include "viewmapping.h"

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

void MyImage::mousePressEvent(QMouseEvent *event)
{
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
}

void MyImage::mouseMoveEvent(QMouseEvent *event)
{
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
    const QRect r = QRect(pressPos, release).normalized();
    const QPoint c = map(pressPos);
    const int radius = qMax(map(r.width()), map(r.height()));
    emit size_changed(c.x(), c.y(), radius);
}

void MyImage::mouseReleaseEvent(QMouseEvent *event)
{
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

void MyImage::paintPixmap(bool smooth)
{
    const QPixmap pm = pixmap(Qt::ReturnByValue);
    if (pm.isNull())
        return;
    QPainter painter(this);
    if (hasScaledContents()) {
        if (smooth)
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const double k = viewmapping::paintScale(pm.size(), size());
        painter.drawPixmap(QRect(0, 0, int(pm.width() * k), int(pm.height() * k)), pm);
    } else {
        painter.drawPixmap(0, 0, pm);
    }
}

void MyImage::paintEvent(QPaintEvent *)
{
    paintPixmap(true);
}
