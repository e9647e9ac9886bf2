#pragma once
// An ideal pinhole camera at a finite distance from a spheroid, its view
// axis through the globe's centre: the vertical perspective (Snyder (1987),
// pp. 169-181). For a sphere the picture is PROJ's +proj=nsper on the plane
// touching the sub-camera point, scaled by focal / (D - 1) and turned by
// the azimuth.
#include "cameramodel.h"

struct PerspectiveCamera
{
    CameraFrame frame;
    // Pixels per unit of the tangent of the angle off the view axis: the
    // equator's limb, at tan = 1 / sqrt(D^2 - rho^2), lies `radius` out.
    double focal = 0.0;
};

// Checks `s` (modelSettingsProblem) and derives the camera; returns the
// reason when it refuses, else an empty string.
QString setUpPerspective(const ModelSettings &s, PerspectiveCamera *camera);

inline void perspectivePicture(const PerspectiveCamera &c, const ViewVector &v, double *x, double *y)
{
    toPicture(c.frame, c.focal, v.right / v.forward, v.up / v.forward, x, y);
}

// Globe (geodetic degrees) to picture; false where the globe hides it.
bool perspectiveForward(const PerspectiveCamera &c, double latDeg, double lonDeg, double *x, double *y);
// Picture to globe; false off the globe.
bool perspectiveInverse(const PerspectiveCamera &c, double x, double y, double *latDeg, double *lonDeg);

// The picture positions of the first n pixels of one map row, NaN where
// the globe hides the pixel's centre.
void perspectiveRow(const PerspectiveCamera &c, const MapColumns &cols, const MapRow &row, int n, double *xs,
                    double *ys);
