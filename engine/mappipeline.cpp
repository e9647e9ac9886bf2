#include "mappipeline.h"

#include "convertimage.h"

#include <QColor>
#include <QPixmap>
#include <climits>

namespace {

// Qt 5 does not carry images beyond 2 GiB through all of its code (its byte
// counts were int until lately), so such outputs are refused, not risked.
bool paintableSize(int width, int height)
{
    return width > 0 && height > 0 && qint64(width) * height * 4 <= INT_MAX;
}

// Every step draws onto a fresh transparent-black image of the output size.
QImage freshImage(QPixmap &pixmap)
{
    pixmap.fill(QColor(0, 0, 0, 0));
    return pixmap.toImage();
}

void project(const QImage &source, const MapSettings &s, double ratioX, double ratioY,
             ConvertImage &engine, QImage &result)
{
    QImage input = source;
    engine.setCenter(s.centerX, s.centerY);
    engine.setRadius(s.radius);
    engine.setDistance(s.distance);
    engine.setOutputRatio(ratioX, ratioY);
    engine.convertImage(input, result);
}

// Azimuth, latitude and longitude, each only when it changes anything.
void turnMap(const MapSettings &s, ConvertImage &engine, QPixmap &second, QImage &result,
             QImage &scratch)
{
    if (s.azimuth != 0.0) {
        engine.moveImage(-s.azimuth, result, scratch);
        result = scratch;
    }
    if (90.0 - s.latitude != 0.0) {
        scratch = freshImage(second);
        engine.rotateImage(3, truncateToInt(90.0 - s.latitude), result, scratch);
        result = scratch;
    }
    if (s.longitude + 90.0 != 0.0) {
        scratch = freshImage(second);
        engine.moveImage(s.longitude + 90.0, result, scratch);
        result = scratch;
    }
}

} // namespace

QImage makeMap(const QImage &picture, const MapSettings &settings, double *ratioX, double *ratioY)
{
    if (picture.isNull())
        return QImage();
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    const double rx = static_cast<double>(settings.outputSizeX) / static_cast<double>(picture.width());
    const double ry = (static_cast<double>(settings.outputSizeY) * 0.5) / static_cast<double>(picture.height());
    if (ratioX)
        *ratioX = rx;
    if (ratioY)
        *ratioY = ry;
    if (!paintableSize(settings.outputSizeX, settings.outputSizeY))
        return QImage();
    QPixmap first(settings.outputSizeX, settings.outputSizeY);
    QPixmap second(settings.outputSizeX, settings.outputSizeY);
    QImage result = freshImage(first);
    QImage scratch = freshImage(second);
    // A size the pixmaps cannot hold comes back as null images.
    if (result.isNull() || scratch.isNull())
        return QImage();
    ConvertImage engine;
    project(source, settings, rx, ry, engine, result);
    turnMap(settings, engine, second, result, scratch);
    return result;
}
