#pragma once
#include <QImage>

// Truncation toward zero to int. NaN and values an int cannot hold give
// INT_MIN, as the processor's own conversion does, instead of undefined
// behaviour.
int truncateToInt(double v);

// Turns a picture of a globe seen as a disk into maps. A plain value class:
// one instance per conversion, the caller owns and pre-fills every image.
// Each operation shares its rows among the threads of the global thread pool
// (its maxThreadCount(), the calling thread included); the maps do not depend
// on the number of threads. convertImage lets a caller on the GUI thread
// process pending events between blocks of rows.
class ConvertImage
{
public:
    ConvertImage();

    void setCenter(int x, int y);
    void setRadius(int r);
    void setDistance(double d);
    void setOutputRatio(double x, double y);

    // Unrolls the visible cap of the disk in `src` into a polar map in `dst`
    // (disk centre along the top row, rows in polar angle, columns in azimuth).
    void convertImage(QImage &src, QImage &dst);
    // Turns the globe of an equirectangular `src` about an axis (mode 2, 3 or
    // other) by `angle` whole degrees into `dst`.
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
