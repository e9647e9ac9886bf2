#pragma once
// A scanning imager in orbit: its mirrors step in two angles, and the
// picture is linear in both. The mirror that sweeps each line turns about
// the picture's y axis for Meteosat and Himawari (sweep y) and about its x
// axis for GOES (sweep x). The scan angles are PROJ's +proj=geos ones,
// generalised to a sub-camera point off the equator:
//   sweep y: ax = atan(right / forward), ay = atan(up / hypot(right, forward))
//   sweep x: ax = atan(right / hypot(up, forward)), ay = atan(up / forward)
// and the picture is the centre plus `scale` times (ax, ay), turned by the
// azimuth. PROJ's x, y in metres are h * (ax, ay), h = (D - 1) a.
#include "cameramodel.h"

struct GeostationaryCamera
{
    CameraFrame frame;
    SweepAxis sweep = SweepAxis::Y;
    // Pixels per radian of scan angle: the equator's limb, at limbAngle
    // from the view axis, lies `radius` out.
    double scale = 0.0;
};

// Checks `s` (modelSettingsProblem) and derives the camera; returns the
// reason when it refuses, else an empty string.
QString setUpGeostationary(const ModelSettings &s, GeostationaryCamera *camera);

// The scan angles of a view vector, in radians.
void scanAngles(SweepAxis sweep, const ViewVector &v, double *ax, double *ay);

inline void geostationaryPicture(const GeostationaryCamera &c, const ViewVector &v, double *x, double *y)
{
    double ax = 0, ay = 0;
    scanAngles(c.sweep, v, &ax, &ay);
    toPicture(c.frame, c.scale, ax, ay, x, y);
}

// Globe (geodetic degrees) to picture; false where the globe hides it.
bool geostationaryForward(const GeostationaryCamera &c, double latDeg, double lonDeg, double *x, double *y);
// Picture to globe; false off the globe.
bool geostationaryInverse(const GeostationaryCamera &c, double x, double y, double *latDeg, double *lonDeg);

// The picture positions of the first n pixels of one map row, NaN where
// the globe hides the pixel's centre.
void geostationaryRow(const GeostationaryCamera &c, const MapColumns &cols, const MapRow &row, int n, double *xs,
                      double *ys);
