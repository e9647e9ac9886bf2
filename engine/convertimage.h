#pragma once
#include <QImage>

// Turns a picture of a globe seen as a disk into maps, one pixel at a time:
// every sample read with pixelColor and written with setPixelColor, every
// shift drawn with a painter, on the calling thread. It is the reference the
// pipeline's composed lookup (mappipeline.h) is held to, bit for bit; the
// program itself converts through the pipeline. A plain value class: one
// instance per conversion, the caller owns and pre-fills every image.
class ConvertImage
{
public:
    ConvertImage();

    void setCenter(int x, int y);
    void setRadius(int r);
    void setDistance(double d);
    void setOutputRatio(double x, double y);

    // Unrolls the visible cap of the disk in `src` into a polar map in `dst`
    // (disk centre along the top row, rows in polar angle, columns in
    // azimuth), processing pending events after every row.
    void convertImage(QImage &src, QImage &dst);
    // Turns the globe of an equirectangular `src` about an axis (mode 2: the
    // polar axis, 3: the axis through longitude 0, other: the axis through
    // longitude 90) by `angle` whole degrees into `dst`.
    void rotateImage(int mode, int angle, QImage &src, QImage &dst);
    // Shifts `src` sideways by `angle` degrees with wrap-around into `dst`.
    void moveImage(double angle, QImage &src, QImage &dst);

    double edgeMargin;
    double outputRatioX;
    double outputRatioY;
    double pi;
    double distance;
    int radius;
    int centerX;
    int centerY;
};
