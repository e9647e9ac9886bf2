#pragma once
// How the perspective and geostationary models take a map pixel's colour
// from the picture. The classic model ignores it: one picture pixel per
// map pixel, as ever.
#include <QString>

enum class Resampling {
    Nearest,  // the picture pixel under the map pixel's centre
    Bilinear, // the 2 x 2 pixels around the centre, weighted by distance
    Bicubic,  // the 4 x 4 around it, held within the range of the inner 2 x 2
    Adaptive, // the picture averaged over the map pixel's footprint
};

// "nearest", "bilinear", "bicubic", "adaptive". Reading ignores case and
// surrounding spaces; false for any other text.
const char *resamplingName(Resampling r);
bool resamplingFromName(const QString &name, Resampling *r);
