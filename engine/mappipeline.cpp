#include "mappipeline.h"

#include "composedmap.h"
#include "enginegeometry.h"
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

} // namespace

MapProblem mapProblem(const QSize &picture, const MapSettings &s)
{
    if (picture.isEmpty())
        return MapProblem::NoPicture;
    if (!paintableSize(s.outputSizeX, s.outputSizeY))
        return MapProblem::OutputSize;
    if (!canProject(s.distance, 0))
        return MapProblem::CameraInsideGlobe;
    if (!canProject(s.distance, s.radius))
        return MapProblem::DiskTooLarge;
    return MapProblem::None;
}

const char *describe(MapProblem problem)
{
    switch (problem) {
    case MapProblem::None:
        return "";
    case MapProblem::NoPicture:
        return "no picture";
    case MapProblem::CameraInsideGlobe:
        return "the distance must be 1 or more";
    case MapProblem::DiskTooLarge:
        return "the radius is beyond 32767 pixels";
    case MapProblem::OutputSize:
        return "the output size cannot be made";
    }
    return "";
}

OutputRatios outputRatios(const QSize &picture, const MapSettings &s)
{
    return {static_cast<double>(s.outputSizeX) / static_cast<double>(picture.width()),
            (static_cast<double>(s.outputSizeY) * 0.5) / static_cast<double>(picture.height())};
}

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
    const OutputRatios ratios = outputRatios(picture.size(), settings);
    if (ratioX)
        *ratioX = ratios.x;
    if (ratioY)
        *ratioY = ratios.y;
    if (!paintableSize(settings.outputSizeX, settings.outputSizeY))
        return QImage();
    return composedMap(picture, settings, ratios.x, ratios.y, format);
}

QImage makeMap(const QImage &picture, const MapSettings &settings, double *ratioX, double *ratioY)
{
    if (picture.isNull())
        return QImage();
    return makeMapInFormat(picture, settings, platformMapFormat(), ratioX, ratioY);
}
