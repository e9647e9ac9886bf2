/*
 * Paints a MyImage's picture enlarged around one point. showAt() stores the point and zoom and
 * requests a repaint. paintEvent() then reads picture and overlay from the view, which must
 * outlive the loupe.
 */
#include "magnifier.h"

#include "myimage.h"
#include "viewoverlay.h"

#include <QPainter>
#include <cmath>

Magnifier::Magnifier(const MyImage *view, QWidget *parent)
    : QWidget(parent)
    , view(view)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt erases nothing beforehand, so paintEvent() has to fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void Magnifier::showAt(QPointF focus, int zoom)
{
    centre = focus;
    factor = qMax(1, zoom);
    show();
    raise();
    update();
}

// Only the picture pixels inside the loupe are drawn, each as a square.
void Magnifier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    const QImage &picture = view->picture();
    // Puts the focus at the widget's middle: 200 wide at zoom 4, focus x 10 lands on 100 and x 11
    // on 104.
    const QTransform toLoupe = QTransform::fromTranslate(-centre.x(), -centre.y())
            * QTransform::fromScale(factor, factor) * QTransform::fromTranslate(width() / 2.0, height() / 2.0);
    const QRectF seen = toLoupe.inverted().mapRect(QRectF(rect()));
    const QRect pixels = QRect(QPoint(int(std::floor(seen.left())), int(std::floor(seen.top()))),
                               QPoint(int(std::ceil(seen.right())), int(std::ceil(seen.bottom()))))
            & picture.rect();
    if (!pixels.isEmpty())
        painter.drawImage(toLoupe.mapRect(QRectF(pixels)), picture, QRectF(pixels));
    paintOverlay(painter, view->overlay(), toLoupe, rect());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}
