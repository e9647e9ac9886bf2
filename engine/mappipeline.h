#pragma once
#include "settingdefaults.h"

#include <QImage>
#include <functional>

// Everything a conversion from disk picture to finished map depends on.
struct MapSettings
{
    int centerX = 0;
    int centerY = 0;
    int radius = 0;
    double distance = defaults::distance;
    int outputSizeX = defaults::outputSizeX;
    int outputSizeY = defaults::outputSizeY;
    double latitude = 0.0;
    double longitude = 0.0;
    double azimuth = 0.0;
};

// Rows of a map, a band at a time, as a JPEG encoder takes them: `count`
// rows from row `first` on into `rgb`, three bytes (red, green, blue) a
// pixel, the map's width of pixels a row. For ARGB32_Premultiplied maps,
// the colour channels as they stand.
using MapRows = std::function<void(int first, int count, uchar *rgb)>;

// Why a map cannot be made, or would show nothing, before any work is done.
enum class MapProblem {
    None,
    NoPicture,
    OutputSize,      // a side <= 0, or a 32-bit map beyond 2 GiB
    NothingVisible,  // a distance of 1 or less, or not a number: the camera sees no cap
    DiskTooLarge,    // a radius beyond the 16-bit sample offsets
    AngleNotNumber,  // a latitude, longitude or azimuth that is NaN or infinite
    CircleOffPicture // the disk does not overlap the picture
};

MapProblem mapProblem(const QSize &picture, const MapSettings &settings);
// A short English reason, for messages and reports.
const char *describe(MapProblem problem);

// Output columns per picture column and output rows per picture row for
// half the map's height, as the projection spans them.
struct OutputRatios
{
    double x = 0;
    double y = 0;
};
OutputRatios outputRatios(const QSize &picture, const MapSettings &settings);

// A batch of frames of one geometry is coming (or, with false, is done):
// the first map of a geometry then keeps its lookup for the next, which
// otherwise happens only when the same geometry comes twice in a row.
// For the classic model and the camera models alike.
void keepLookupsAtFirstSight(bool keep);

// The format of a transparent-filled pixmap's image on this platform: the
// format of makeMap's maps.
QImage::Format platformMapFormat();

// The map of the four steps every conversion runs: projection, azimuth shift,
// latitude tilt, longitude shift, on transparent-black images of the format a
// filled pixmap has on this platform. Every step moves whole pixels, so they
// are folded into one lookup per map pixel, worked out on all threads and,
// when the same geometry comes again (the next frame of a batch), taken as it
// was; the maps are ConvertImage's to the bit. A caller on the GUI thread
// processes events while it works. Settings under which nothing is visible
// give a transparent map. Returns a null image when `picture` is null or the
// output cannot be made (MapProblem::OutputSize, or memory that cannot be
// had). `ratioX` / `ratioY` receive the output ratios whenever `picture` is
// not null.
QImage makeMap(const QImage &picture, const MapSettings &settings,
               double *ratioX = nullptr, double *ratioY = nullptr);
