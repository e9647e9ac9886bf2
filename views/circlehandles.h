#pragma once
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <climits>
#include <cmath>

// Where a point in picture pixels falls relative to the selection circle's
// grab handles: inside the circle or on its line (move), the corners of the
// bounding square (resize), beyond the square (outside) or anywhere else.
enum class Handle { Move, Resize, Outside, Neutral };

// The circle's numbers are plain ints that nothing clamps (a settings file can
// hold any). Geometry is worked out within this reach, which no picture comes
// near, so that sums like a + 2r never overflow.
constexpr int circleReach = 1 << 29;

inline int withinReach(qint64 v)
{
    return int(qBound<qint64>(-circleReach, v, circleReach));
}

// a + b for circle numbers, held at the int range instead of wrapping.
inline int saturatedSum(int a, qint64 b)
{
    return int(qBound<qint64>(INT_MIN, qint64(a) + b, INT_MAX));
}

// Handles reach this many screen pixels to either side of the circle line
// and the bounding square, at every zoom.
constexpr int handleReach = 8;

// The handles' reach in picture pixels, at `scale` picture pixels a screen pixel.
inline int handleReachAt(double scale)
{
    return qMax(1, int(std::lround(handleReach * qBound(0.0, scale, 1e6))));
}

inline QRect handleBox(int cx, int cy, int half)
{
    return QRect(QPoint(cx - half, cy - half), QPoint(cx + half, cy + half));
}

// QRegion rasterises an ellipse into one rectangle per row, and Qt 5 loses
// part of that memory for boxes near the int range; beyond any picture's size
// the ellipse's equation tells inside from outside instead.
inline bool inEllipse(const QRect &box, QPoint p)
{
    constexpr int rasterLimit = 1 << 16;
    if (box.width() <= rasterLimit && box.height() <= rasterLimit)
        return QRegion(box, QRegion::Ellipse).contains(p);
    const double rx = box.width() / 2.0;
    const double ry = box.height() / 2.0;
    const double dx = (p.x() + 0.5 - (box.left() + rx)) / rx;
    const double dy = (p.y() + 0.5 - (box.top() + ry)) / ry;
    return dx * dx + dy * dy <= 1.0;
}

inline Handle hitTest(int cx, int cy, int r, QPoint p, int reach = handleReach)
{
    cx = withinReach(cx);
    cy = withinReach(cy);
    r = withinReach(r);
    reach = withinReach(reach);
    const QRect inner = handleBox(cx, cy, r - reach);
    const QRect outer = handleBox(cx, cy, r + reach);
    // The whole inside moves the circle, out to a band beyond its line.
    if (inEllipse(outer, p))
        return Handle::Move;
    if (!inner.contains(p) && outer.contains(p))
        return Handle::Resize;
    if (!outer.contains(p))
        return Handle::Outside;
    return Handle::Neutral;
}
