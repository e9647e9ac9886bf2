#include "convertimage.h"

#include "engineops.h"

#include <QDebug>
#include <climits>

int truncateToInt(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(v);
}

ConvertImage::ConvertImage()
    : edgeMargin(0.01),
      outputRatioX(2.0),
      outputRatioY(2.0),
      pi(3.141592653589793),
      distance(100.0),
      radius(0),
      centerX(0),
      centerY(0)
{
}

void ConvertImage::setCenter(int x, int y)
{
    centerX = x;
    centerY = y;
}

void ConvertImage::setRadius(int r)
{
    radius = r;
}

void ConvertImage::setDistance(double d)
{
    distance = d;
}

void ConvertImage::setOutputRatio(double x, double y)
{
    outputRatioX = x;
    outputRatioY = y;
}

// An image passed as both source and destination is worked in place, in the
// order of the formulas, on one thread.
void ConvertImage::convertImage(QImage &src, QImage &dst)
{
    const int errors = projectInto(*this, src, dst, &src == &dst);
    qDebug() << "Convert error " << errors;
}

void ConvertImage::rotateImage(int mode, int angle, QImage &src, QImage &dst)
{
    rotateInto(*this, mode, angle, src, dst, &src == &dst);
}

void ConvertImage::moveImage(double angle, QImage &src, QImage &dst)
{
    moveInto(angle, src, dst);
}
