#include "viewoverlay.h"

#include "circlehandles.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <cmath>

namespace {

// A settings file may hold any width; the lines stay between one pixel and
// a band no wider than a thumb.
int penPixels(const ViewOverlay &o)
{
    return qBound(1, o.penWidth, 64);
}

QPen overlayPen(const ViewOverlay &o, double k)
{
    return QPen(QBrush(o.colour), penPixels(o) / k, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Exactly the pixels of an unsmoothed picture-sized canvas.
void paintWholePixels(QPainter &painter, const ViewOverlay &o)
{
    const int a = withinReach(o.a), b = withinReach(o.b), r = withinReach(o.r);
    const int arm = 2 * penPixels(o);
    QPen pen = overlayPen(o, 1.0);
    painter.setPen(pen);
    painter.drawEllipse(a - r, b - r, 2 * r, 2 * r);
    painter.drawLine(a, b - arm, a, b + arm);
    painter.drawLine(a - arm, b, a + arm, b);
    if (o.dotted) {
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
    }
    painter.drawRect(QRect(QPoint(a - r, b - r), QPoint(a + r, b + r)));
}

void paintShape(QPainter &painter, const ViewOverlay &o, double k)
{
    QPen pen = overlayPen(o, k);
    painter.setPen(pen);
    const bool classic = o.classic;
    const double a = classic ? withinReach(o.a) : o.centre.x();
    const double b = classic ? withinReach(o.b) : o.centre.y();
    const double r = classic ? withinReach(o.r) : o.radius;
    const double arm = 2.0 * penPixels(o) / k;
    if (classic)
        painter.drawEllipse(QRectF(a - r, b - r, 2 * r, 2 * r));
    else
        painter.drawPolygon(o.outline);
    painter.drawLine(QPointF(a, b - arm), QPointF(a, b + arm));
    painter.drawLine(QPointF(a - arm, b), QPointF(a + arm, b));
    if (o.dotted) {
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
    }
    painter.drawRect(QRectF(a - r, b - r, 2 * r, 2 * r));
}

bool wholePixels(const QTransform &t)
{
    return t.m11() == 1.0 && t.m22() == 1.0 && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

} // namespace

// At one screen pixel a picture pixel, the classic circle is drawn on whole
// pixels, unsmoothed, as the picture's own pixels. Otherwise every position
// is a pixel's centre, half a pixel in from its corner, and lines are smoothed.
void paintOverlay(QPainter &painter, const ViewOverlay &o, const QTransform &pictureToView)
{
    if (!o.shown)
        return;
    painter.save();
    const double k = qMax(1e-9, std::sqrt(std::abs(pictureToView.determinant())));
    const bool aliased = o.classic && wholePixels(pictureToView);
    painter.setRenderHint(QPainter::Antialiasing, !aliased);
    if (aliased) {
        painter.setTransform(pictureToView);
        paintWholePixels(painter, o);
    } else {
        painter.setTransform(QTransform::fromTranslate(0.5, 0.5) * pictureToView);
        paintShape(painter, o, k);
    }
    painter.restore();
}

void paintOverlayNote(QPainter &painter, const QString &note, QPoint corner)
{
    if (note.isEmpty())
        return;
    painter.save();
    painter.resetTransform();
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QRect text = metrics.boundingRect(QRect(), Qt::AlignLeft, note);
    const QRect box = QRect(corner + QPoint(8, 8), text.size()).adjusted(0, 0, 12, 8);
    painter.fillRect(box, QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, note);
    painter.restore();
}
