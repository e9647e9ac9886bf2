#pragma once
#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>

class QPainter;

// What the view draws over the picture: the circle (or the model's outline),
// its centre cross and its bounding square. Positions are in picture pixels,
// the pen's width in screen pixels, so the lines look the same at every zoom.
struct ViewOverlay
{
    bool shown = false;
    // Classic: a whole-pixel circle; otherwise the outline and a real centre
    // whose pixel centres are whole numbers.
    bool classic = true;
    int a = 0, b = 0, r = 0;
    QPointF centre;
    double radius = 0.0;
    QPolygonF outline;
    bool dotted = false;
    QColor colour = Qt::red;
    int penWidth = 1;
};

// Paints `o` through `pictureToView`, a scale (the same on both axes, or
// nearly) and a translation, where it falls inside `clip` (view pixels).
void paintOverlay(QPainter &painter, const ViewOverlay &o, const QTransform &pictureToView, const QRectF &clip);
