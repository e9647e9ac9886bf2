#include "mappipeline.h"

#include "composedmap.h"
#include "convertimage.h"
#include "mapinternals.h"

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

// What a pixmap of the output size filled with transparent black gives.
QImage freshImage(const MapSettings &s, QImage::Format format)
{
    QImage image(s.outputSizeX, s.outputSizeY, format);
    if (!image.isNull())
        image.fill(QColor(0, 0, 0, 0));
    return image;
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
void turnMap(const MapSettings &s, ConvertImage &engine, QImage::Format format, QImage &result,
             QImage &scratch)
{
    if (s.azimuth != 0.0) {
        engine.moveImage(-s.azimuth, result, scratch);
        result = scratch;
    }
    if (90.0 - s.latitude != 0.0) {
        scratch = freshImage(s, format);
        engine.rotateImage(3, truncateToInt(90.0 - s.latitude), result, scratch);
        result = scratch;
    }
    if (s.longitude + 90.0 != 0.0) {
        scratch = freshImage(s, format);
        engine.moveImage(s.longitude + 90.0, result, scratch);
        result = scratch;
    }
}

// The four steps one after the other, for the maps the composed map does not take.
QImage stepByStep(const QImage &picture, const MapSettings &s, double ratioX, double ratioY,
                  QImage::Format format)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage result = freshImage(s, format);
    QImage scratch = freshImage(s, format);
    if (result.isNull() || scratch.isNull())
        return QImage();
    ConvertImage engine;
    project(source, s, ratioX, ratioY, engine, result);
    turnMap(s, engine, format, result, scratch);
    return result;
}

} // namespace

QImage::Format platformMapFormat()
{
    QPixmap probe(1, 1);
    probe.fill(QColor(0, 0, 0, 0));
    return probe.toImage().format();
}

QImage makeMapInFormat(const QImage &picture, const MapSettings &settings, QImage::Format format,
                       double *ratioX, double *ratioY)
{
    if (picture.isNull())
        return QImage();
    const double rx = static_cast<double>(settings.outputSizeX) / static_cast<double>(picture.width());
    const double ry = (static_cast<double>(settings.outputSizeY) * 0.5) / static_cast<double>(picture.height());
    if (ratioX)
        *ratioX = rx;
    if (ratioY)
        *ratioY = ry;
    if (!paintableSize(settings.outputSizeX, settings.outputSizeY))
        return QImage();
    QImage map;
    if (composedMap(picture, settings, rx, ry, format, &map))
        return map;
    return stepByStep(picture, settings, rx, ry, format);
}

QImage makeMap(const QImage &picture, const MapSettings &settings, double *ratioX, double *ratioY)
{
    if (picture.isNull())
        return QImage();
    return makeMapInFormat(picture, settings, platformMapFormat(), ratioX, ratioY);
}
