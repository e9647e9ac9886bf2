#include "viewoverlay.h"

#include "circlehandles.h"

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

// The centre's cross, through the painter's picture-to-view transform.
void paintCross(QPainter &painter, const ViewOverlay &o, QPointF c, double k)
{
    painter.setPen(overlayPen(o, k));
    const double arm = 2.0 * penPixels(o) / k;
    painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
    painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
}

// The circle as a closed polygon in view pixels, its sides short enough to
// stay within a quarter pixel of it.
QPolygonF circleInView(QPointF centre, double r)
{
    const int n = int(qBound(64.0, std::ceil(M_PI * std::sqrt(2.0 * qMax(0.0, r))), 65536.0));
    QPolygonF p;
    p.reserve(n + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = 2.0 * M_PI * i / n;
        p << centre + QPointF(r * std::cos(t), r * std::sin(t));
    }
    return p;
}

// Only the runs of sides that reach into `clip`: the rasteriser works through
// the whole of a shape drawn, however little of it is seen.
void paintSeen(QPainter &painter, const QPolygonF &closed, const QRectF &clip)
{
    QPolygonF run;
    for (int i = 0; i + 1 < closed.size(); ++i) {
        const QRectF side = QRectF(closed[i], closed[i + 1]).normalized();
        if (side.intersects(clip) || clip.contains(closed[i])) {
            if (run.isEmpty())
                run << closed[i];
            run << closed[i + 1];
        } else if (!run.isEmpty()) {
            painter.drawPolyline(run);
            run.clear();
        }
    }
    if (!run.isEmpty())
        painter.drawPolyline(run);
}

// The circle or outline and the cross; the painter maps pixel centres.
void paintShape(QPainter &painter, const ViewOverlay &o, const QTransform &toView, const QRectF &clip)
{
    const double k = qMax(1e-9, std::sqrt(std::abs(toView.determinant())));
    const QPointF c = o.classic ? QPointF(withinReach(o.a), withinReach(o.b)) : o.centre;
    const double r = o.classic ? withinReach(o.r) : o.radius;
    painter.setTransform(toView);
    paintCross(painter, o, c, k);
    painter.resetTransform();
    painter.setPen(overlayPen(o, 1.0));
    const QPolygonF shape = o.classic ? circleInView(toView.map(c), r * k) : toView.map(o.outline);
    QPolygonF closed = shape;
    if (!closed.isEmpty() && closed.first() != closed.last())
        closed << closed.first();
    paintSeen(painter, closed, clip.adjusted(-penPixels(o), -penPixels(o), penPixels(o), penPixels(o)));
}

// The part of the segment a-b inside `clip`, and how far along it starts;
// empty when none is.
bool clipSegment(QPointF *a, QPointF *b, const QRectF &clip, double *skipped)
{
    const QPointF from = *a, d = *b - *a;
    double t0 = 0.0, t1 = 1.0;
    const double p[] = {-d.x(), d.x(), -d.y(), d.y()};
    const double q[] = {from.x() - clip.left(), clip.right() - from.x(), from.y() - clip.top(), clip.bottom() - from.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = qMax(t0, t);
        else
            t1 = qMin(t1, t);
    }
    if (t0 >= t1)
        return false;
    *a = from + d * t0;
    *b = from + d * t1;
    *skipped = t0 * std::hypot(d.x(), d.y());
    return true;
}

// The bounding square in view pixels, each side stroked only where it is
// seen: dotting a side thousands of screen pixels long costs more than the
// whole repaint. The dots stay where they are as the view pans.
void paintSquare(QPainter &painter, const ViewOverlay &o, const QRectF &square, const QRectF &clip)
{
    QPen pen(QBrush(o.colour), penPixels(o), o.dotted ? Qt::DotLine : Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    const QRectF reach = clip.adjusted(-penPixels(o), -penPixels(o), penPixels(o), penPixels(o));
    const QPointF corners[] = {square.topLeft(), square.topRight(), square.bottomRight(), square.bottomLeft()};
    double along = 0.0;
    for (int i = 0; i < 4; ++i) {
        QPointF a = corners[i], b = corners[(i + 1) % 4];
        const double side = std::hypot(b.x() - a.x(), b.y() - a.y());
        double skipped = 0.0;
        if (clipSegment(&a, &b, reach, &skipped)) {
            pen.setDashOffset((along + skipped) / penPixels(o));
            painter.setPen(pen);
            painter.drawLine(a, b);
        }
        along += side;
    }
}

// Up to this radius the classic square is stroked whole at 1:1.
constexpr qint64 smallSquare = 2048;

bool wholePixels(const QTransform &t)
{
    return t.m11() == 1.0 && t.m22() == 1.0 && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

} // namespace

// At one screen pixel a picture pixel, the classic circle is drawn on whole
// pixels, unsmoothed, as the picture's own pixels. Otherwise every position
// is a pixel's centre, half a pixel in from its corner, and lines are smoothed.
void paintOverlay(QPainter &painter, const ViewOverlay &o, const QTransform &pictureToView, const QRectF &clip)
{
    if (!o.shown)
        return;
    painter.save();
    const bool aliased = o.classic && wholePixels(pictureToView) && qint64(o.r) < smallSquare;
    painter.setRenderHint(QPainter::Antialiasing, !aliased);
    if (aliased) {
        painter.setTransform(pictureToView);
        paintWholePixels(painter, o);
    } else {
        const QTransform toView = QTransform::fromTranslate(0.5, 0.5) * pictureToView;
        paintShape(painter, o, toView, clip);
        const double a = o.classic ? withinReach(o.a) : o.centre.x();
        const double b = o.classic ? withinReach(o.b) : o.centre.y();
        const double r = o.classic ? withinReach(o.r) : o.radius;
        painter.resetTransform();
        paintSquare(painter, o, toView.mapRect(QRectF(a - r, b - r, 2 * r, 2 * r)), clip);
    }
    painter.restore();
}
