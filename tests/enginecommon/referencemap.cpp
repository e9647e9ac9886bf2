/*
 * Builds a map by scaling the picture into the output, then shifting by the azimuth, tilting by
 * the latitude and shifting by the longitude, each turn skipped when its angle is zero. Both map()
 * overloads run the same steps and differ only in the images they supply to draw on; a null
 * picture or unpaintable size gives a null image.
 */
#include "referencemap.h"

#include "convertimage.h"
#include "truncation.h"

#include <QColor>
#include <QPixmap>
#include <climits>
#include <functional>

namespace reference {

namespace {

bool paintableSize(int width, int height)
{
    // Four bytes a pixel must fit an int, multiplied in 64 bits so the test itself can't overflow:
    // 23170 x 23170 passes, 23171 x 23171 doesn't.
    return width > 0 && height > 0 && qint64(width) * height * 4 <= INT_MAX;
}

using Fresh = std::function<QImage()>;

QImage steps(const QImage &picture, const MapSettings &s, const Fresh &fresh)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage result = fresh();
    QImage scratch = fresh();
    if (result.isNull() || scratch.isNull())
        return QImage();
    ConvertImage engine;
    QImage input = source;
    engine.setCenter(s.centerX, s.centerY);
    engine.setRadius(s.radius);
    engine.setDistance(s.distance);
    // Height counts half: a 2000 x 1000 picture on a 1000 x 1000 output gives 0.5 for both ratios.
    engine.setOutputRatio(double(s.outputSizeX) / picture.width(), (double(s.outputSizeY) * 0.5) / picture.height());
    engine.convertImage(input, result);
    if (s.azimuth != 0.0) {
        engine.moveImage(-s.azimuth, result, scratch);
        result = scratch;
    }
    if (90.0 - s.latitude != 0.0) {
        // A cleared target, since scratch still holds the previous step's pixels if the azimuth
        // step ran.
        scratch = fresh();
        // Mode 3 tilts about the axis through longitude 0.
        engine.rotateImage(3, truncateToInt(90.0 - s.latitude), result, scratch);
        result = scratch;
    }
    if (s.longitude + 90.0 != 0.0) {
        scratch = fresh();
        engine.moveImage(s.longitude + 90.0, result, scratch);
        result = scratch;
    }
    return result;
}

} // namespace

QImage blank(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    // Filled by colour, not raw value, so Qt converts it to whatever the format stores.
    image.fill(QColor(0, 0, 0, 0));
    return image;
}

QImage map(const QImage &picture, const MapSettings &s)
{
    if (picture.isNull() || !paintableSize(s.outputSizeX, s.outputSizeY))
        return QImage();
    QPixmap first(s.outputSizeX, s.outputSizeY);
    QPixmap second(s.outputSizeX, s.outputSizeY);
    bool firstUsed = false;
    return steps(picture, s, [&] {
        // The first call, for result, takes one pixmap; later calls clear and reuse the other.
        QPixmap &pixmap = firstUsed ? second : first;
        firstUsed = true;
        pixmap.fill(QColor(0, 0, 0, 0));
        return pixmap.toImage();
    });
}

QImage map(const QImage &picture, const MapSettings &s, QImage::Format format)
{
    if (picture.isNull() || !paintableSize(s.outputSizeX, s.outputSizeY))
        return QImage();
    return steps(picture, s, [&] { return blank(s.outputSizeX, s.outputSizeY, format); });
}

} // namespace reference
