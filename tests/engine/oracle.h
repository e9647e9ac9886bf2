#pragma once
// The map engine as plain per-pixel arithmetic, one thread: every sample read
// with pixelColor and written with setPixelColor, every shift drawn with a
// painter, events processed after every projection row. The fast engine must
// give the same maps bit for bit.
#include "mappipeline.h"

#include <QImage>

namespace oracle {

class Engine
{
public:
    void setCenter(int x, int y);
    void setRadius(int r);
    void setDistance(double d);
    void setOutputRatio(double x, double y);

    // Returns the error count the engine reports in its debug line.
    int convertImage(QImage &src, QImage &dst);
    void rotateImage(int mode, int angle, QImage &src, QImage &dst);
    void moveImage(double angle, QImage &src, QImage &dst);

    double edgeMargin = 0.01;
    double outputRatioX = 2.0;
    double outputRatioY = 2.0;
    double pi = 3.141592653589793;
    double distance = 100.0;
    int radius = 0;
    int centerX = 0;
    int centerY = 0;
};

// Transparent black.
QImage blank(int width, int height, QImage::Format format = QImage::Format_ARGB32_Premultiplied);

// The four pipeline steps on transparent-filled pixmap images.
QImage map(const QImage &picture, const MapSettings &s);
// The same on images of `format` filled as a pixmap of that format would be.
QImage map(const QImage &picture, const MapSettings &s, QImage::Format format);

} // namespace oracle
