#pragma once
// A plain per-pixel reference of the map engine: every output pixel is worked
// out on its own from the formulas, with no loops shared with the engine.
// Built for the ordinary cases only (finite distance >= 1, |radius| < 32768,
// centres near the picture); maps it makes are ARGB32_Premultiplied images
// on transparent black, like the pipeline's.
#include "mappipeline.h"

#include <QImage>
#include <QPoint>
#include <optional>

namespace oracle {

struct Projection {
    int centerX = 0;
    int centerY = 0;
    int radius = 0;
    double distance = 100.0;
    double ratioX = 2.0;
    double ratioY = 2.0;
};

// Transparent black, ARGB32_Premultiplied.
QImage blank(int width, int height);

// The first and last projection row (y, before flipping into the map) the
// projection walks for a source of height srcH; first > last when none.
int firstRow(const Projection &p, int srcH);
int lastRow(const Projection &p, int srcH);

// The source pixel that projection row y, output column col samples, if it
// falls inside a srcW x srcH source.
std::optional<QPoint> polarSample(const Projection &p, int srcW, int srcH, int outW, int col, int y);

// The polar map of `src` (read with pixelColor) drawn onto `dst`; returns the
// number of in-picture samples whose row falls into the lower half.
int polarMapInto(const QImage &src, const Projection &p, QImage &dst);
QImage polarMap(const QImage &src, const Projection &p, int width, int height);

// The source pixel that output (x, y) of a turn samples, if any.
std::optional<QPoint> rotateSample(int mode, int angle, int w, int h, int x, int y);
QImage rotated(const QImage &src, int mode, int angle);

// The column shift a sideways move by `angle` degrees makes on width w.
int moveShift(int w, double angle);
// dst(x, y) = src((x - shift) mod w, y), pixel values copied as they are.
QImage moved(const QImage &src, double angle);

// The whole pipeline: projection, azimuth, latitude, longitude.
QImage map(const QImage &picture, const MapSettings &s);

} // namespace oracle
