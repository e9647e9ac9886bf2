#pragma once
#include <QImage>

// Everything a conversion from disk picture to finished map depends on.
struct MapSettings
{
    int centerX = 0;
    int centerY = 0;
    int radius = 0;
    double distance = 100.0;
    int outputSizeX = 2048;
    int outputSizeY = 1024;
    double latitude = 0.0;
    double longitude = 0.0;
    double azimuth = 0.0;
};

// The map of the four steps every conversion runs: projection, azimuth shift,
// latitude tilt, longitude shift, on transparent-black images of the format a
// filled pixmap has on this platform. Every step moves whole pixels, so for
// the usual map format they are folded into one lookup per map pixel, worked
// out on all threads (see ConvertImage) and, when the same geometry comes
// again (the next frame of a batch), taken as it was; the maps are the same
// to the bit. A caller on the GUI thread processes events while it works.
// Returns a null image when `picture` is null or the output cannot be made
// (a side <= 0, a 32-bit image beyond 2 GiB, or memory that cannot be had).
// `ratioX` / `ratioY` receive the output ratios whenever `picture` is not null.
QImage makeMap(const QImage &picture, const MapSettings &settings,
               double *ratioX = nullptr, double *ratioY = nullptr);
