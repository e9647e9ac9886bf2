/*
 * Judges whether settings can give a map and starts the classic conversion. mapProblem returns the
 * first check that fails, and its later checks rely on the earlier ones. makeMap looks up the
 * platform's pixel format and passes on to makeMapInFormat, which reports the ratios, refuses
 * sizes Qt cannot carry and leaves the pixels to composedMap.
 */
#include "mappipeline.h"

#include "composedmap.h"
#include "enginegeometry.h"
#include "keptlookup.h"
#include "mapinternals.h"

#include <QColor>
#include <QPixmap>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Qt 5 does not carry images beyond 2 GiB through all of its code (its byte
// counts were int until lately), so such outputs are refused, not risked.
bool paintableSize(int width, int height)
{
    // Four bytes a pixel: 20000 x 20000 needs 1.6e9 bytes and passes, 24000 x 24000 needs 2.304e9
    // and does not.
    return width > 0 && height > 0 && qint64(width) * height * 4 <= INT_MAX;
}

} // namespace

namespace {

// Whether the disk of radius |r| around (cx, cy) reaches a pixel of a w x h
// picture: the picture's nearest point to the centre lies within it.
bool overlaps(const QSize &picture, const MapSettings &s)
{
    // Needs a picture that is not empty, or the clamp's upper bound falls below its lower one. A
    // centre at x = -10 level with the picture has its nearest point at 0, so a radius of 10 just
    // touches and counts.
    const double nearestX = std::clamp<double>(s.centerX, 0.0, picture.width() - 1.0);
    const double nearestY = std::clamp<double>(s.centerY, 0.0, picture.height() - 1.0);
    const double dx = nearestX - s.centerX;
    const double dy = nearestY - s.centerY;
    const double r = std::fabs(double(s.radius));
    return dx * dx + dy * dy <= r * r;
}

} // namespace

MapProblem mapProblem(const QSize &picture, const MapSettings &s)
{
    // Comes first because outputRatios divides by the picture's sides.
    if (picture.isEmpty())
        return MapProblem::NoPicture;
    if (!paintableSize(s.outputSizeX, s.outputSizeY))
        return MapProblem::OutputSize;
    // Tried with radius 0, a refusal is put down to the distance; the next test then blames the
    // radius.
    if (!canProject(s.distance, 0))
        return MapProblem::NothingVisible;
    if (!canProject(s.distance, s.radius))
        return MapProblem::DiskTooLarge;
    if (!std::isfinite(s.latitude) || !std::isfinite(s.longitude) || !std::isfinite(s.azimuth))
        return MapProblem::AngleNotNumber;
    const OutputRatios ratios = outputRatios(picture, s);
    const DiskView view{s.centerX, s.centerY, s.radius, s.distance};
    if (!makeProjection(view, ratios.x, ratios.y, picture.width(), picture.height(), 0, s.outputSizeY).walks)
        return MapProblem::NothingVisible;
    if (!overlaps(picture, s))
        return MapProblem::CircleOffPicture;
    return MapProblem::None;
}

const char *describe(MapProblem problem)
{
    switch (problem) {
    case MapProblem::None:
        return "";
    case MapProblem::NoPicture:
        return "no picture";
    case MapProblem::OutputSize:
        return "the output size cannot be made";
    case MapProblem::NothingVisible:
        return "nothing is visible at this distance (it must be more than 1)";
    case MapProblem::DiskTooLarge:
        return "the radius is beyond 32767 pixels";
    case MapProblem::AngleNotNumber:
        return "the latitude, longitude or azimuth is not a number";
    case MapProblem::CircleOffPicture:
        return "the circle does not overlap the picture";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

OutputRatios outputRatios(const QSize &picture, const MapSettings &s)
{
    // An 800 x 600 picture and a 1600 x 800 map give x = 1600 / 800 = 2 and y = 400 / 600, about
    // 0.67.
    return {static_cast<double>(s.outputSizeX) / static_cast<double>(picture.width()),
            (static_cast<double>(s.outputSizeY) * 0.5) / static_cast<double>(picture.height())};
}

void keepLookupsAtFirstSight(bool keep)
{
    // One flag for the whole program, read at the next KeptLookup::find.
    keepAtFirstSightFlag() = keep;
}

QImage::Format platformMapFormat()
{
    // QPixmap needs a running GUI application.
    QPixmap probe(1, 1);
    probe.fill(QColor(0, 0, 0, 0));
    return probe.toImage().format();
}

QImage makeMapInFormat(const QImage &picture, const MapSettings &settings, QImage::Format format,
                       double *ratioX, double *ratioY)
{
    if (picture.isNull())
        return QImage();
    // Worked out before the size is refused, so the caller has the ratios even with a null image.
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
