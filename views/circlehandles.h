#pragma once
#include <QPoint>
#include <QRect>
#include <QRegion>

// Where a point in picture pixels falls relative to the selection circle's
// grab handles: the centre or the circle line (move), the corners of the
// bounding square (resize), beyond the square (outside) or anywhere else.
enum class Handle { Move, Resize, Outside, Neutral };

// Handles reach this many pixels to either side of the centre, the circle
// line and the bounding square.
constexpr int handleReach = 8;

inline QRect handleBox(int cx, int cy, int half)
{
    return QRect(QPoint(cx - half, cy - half), QPoint(cx + half, cy + half));
}

inline bool inEllipse(const QRect &box, QPoint p)
{
    return QRegion(box, QRegion::Ellipse).contains(p);
}

inline Handle hitTest(int cx, int cy, int r, QPoint p)
{
    const QRect centre = handleBox(cx, cy, handleReach);
    const QRect inner = handleBox(cx, cy, r - handleReach);
    const QRect outer = handleBox(cx, cy, r + handleReach);
    if (inEllipse(centre, p) || (!inEllipse(inner, p) && inEllipse(outer, p)))
        return Handle::Move;
    if (!inner.contains(p) && outer.contains(p))
        return Handle::Resize;
    if (!outer.contains(p))
        return Handle::Outside;
    return Handle::Neutral;
}
