#pragma once
// The camera models beside the classic arithmetic: their settings, the globe
// and camera frame they share, and the checks made once at set-up.
//
// Conventions (the fit and the overlay rely on them):
// - Picture positions are real numbers in pixels with the centre of the
//   top-left pixel at (0, 0): pixel (i, j) covers [i - 0.5, i + 0.5) x
//   [j - 0.5, j + 0.5).
// - The globe is a spheroid of equatorial radius 1 and polar radius 1 - f
//   (a sphere for f = 0). Latitudes are geodetic, longitudes positive east,
//   both in degrees.
// - The camera is `distance` equatorial radii from the globe's centre and
//   looks at it; the centre is seen at (centerX, centerY). The sub-camera
//   point, where the view axis meets the surface, has the geodetic
//   `latitude` and the `longitude`: the map puts it at that place.
// - `azimuth` turns the picture about the view axis: at 0 the globe's north
//   is up, at 90 it is to the left.
// - `radius` is measured along the equator's direction, the line through
//   the centre across the projected polar axis (horizontal at azimuth 0):
//   the limb crosses that line `radius` pixels either side of the centre.
//   For a sphere it is the disk's radius. For an oblate globe the outline is
//   the projected spheroid (modelOutline in modelmap.h), shorter along the
//   axis; seen from the equator's plane `radius` is its semi-major axis.
//   The geostationary model is linear in scan angle, so there the limb lies
//   `radius` pixels out in scan angle.
#include "resampling.h"
#include "settingdefaults.h"

#include <QString>
#include <optional>
#include <vector>

enum class CameraModel {
    Classic,       // the original arithmetic, whole-pixel circle (mappipeline.h)
    Perspective,   // an ideal pinhole camera
    Geostationary, // a scanning imager, linear in its two scan angles
};

// The scan order of a geostationary imager: GOES sweeps along x, Meteosat
// and Himawari along y (PROJ's +sweep).
enum class SweepAxis { X, Y };

constexpr double kWgs84Flattening = 1.0 / 298.257223563;
// Geostationary height 35785.831 km over the WGS84 equatorial radius
// 6378.137 km, plus one: about 6.6107 equatorial radii.
constexpr double kGeostationaryDistance = 1.0 + 35785.831 / 6378.137;
constexpr double kJupiterFlattening = 0.06487;
constexpr double kSaturnFlattening = 0.09796;

struct ModelSettings
{
    CameraModel model = CameraModel::Classic;
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;
    double distance = defaults::distance;
    // Unset: the model's own globe, a sphere for the perspective model and
    // WGS84 for the geostationary one. The classic model ignores it.
    std::optional<double> flattening;
    SweepAxis sweep = SweepAxis::Y;
    Resampling resample = Resampling::Adaptive; // the classic model ignores it
    double latitude = 0.0;
    double longitude = 0.0;
    double azimuth = 0.0;
    int outputSizeX = defaults::outputSizeX;
    int outputSizeY = defaults::outputSizeY;
};

// The names settings files and the command line use: "classic",
// "perspective", "geostationary"; "x", "y". Reading ignores case and
// surrounding spaces; false for any other text.
const char *modelName(CameraModel model);
bool modelFromName(const QString &name, CameraModel *model);
const char *sweepName(SweepAxis sweep);
bool sweepFromName(const QString &name, SweepAxis *sweep);

// The whole number nearest to `v` (halves away from zero), held at the int
// range; 0 for NaN. The classic model's whole-pixel circle of a real one.
int nearestWhole(double v);

// A circle found in the picture (centre of the top-left pixel at (0, 0)) as
// the model takes it: as it is for the perspective and geostationary
// models; for the classic one, whose arithmetic puts pixel i at [i, i + 1)
// and so its centre half a pixel further, rounded to whole pixels.
void takeFoundCircle(ModelSettings *s, double x, double y, double r);

// The flattening the model works with.
double flatteningOf(const ModelSettings &s);

// The flattenings and distances the perspective and geostationary models
// take: a flattening in [0, 0.5), a finite distance above 1.
bool flatteningAccepted(double f);
bool modelDistanceAccepted(double d);

// Why the perspective or geostationary model cannot work with `s`, in a
// short English sentence for messages and reports; empty when it can.
// Refused: a flattening outside [0, 0.5), a distance at or below the
// globe's radius (1) or not finite, a centre that is not finite, a radius
// that is not finite or not above 0, a latitude outside [-90, 90] or angles
// that are not finite, an output size that makeMap refuses.
QString modelSettingsProblem(const ModelSettings &s);

// What both models derive from checked settings. The globe's frame has x
// toward latitude 0, longitude 0, z toward the north pole, in equatorial
// radii; the camera's axes are `right`, `up` (before the azimuth) and
// `forward` (toward the globe's centre).
struct CameraFrame
{
    double distance = 0.0;
    double b2 = 1.0;     // squared polar radius, (1 - f)^2
    double e2 = 0.0;     // squared eccentricity, f (2 - f)
    double cosPsi = 1.0; // geocentric latitude psi of the sub-camera point
    double sinPsi = 0.0;
    double lon0 = 0.0; // radians
    double cosLon0 = 1.0;
    double sinLon0 = 0.0;
    // Angle at the camera between the view axis and the equator's limb:
    // atan(1 / sqrt(D^2 - rho^2)), rho the globe's radius along the axis.
    double limbAngle = 0.0;
    double centerX = 0.0;
    double centerY = 0.0;
    double cosAz = 1.0;
    double sinAz = 0.0;
};

CameraFrame cameraFrame(const ModelSettings &checked);

// A point of the globe as the camera sees it.
struct ViewVector
{
    double right, up, forward;
};

// The view vector of the surface point at geodetic (lat, lon), in radians;
// false when the globe itself hides it (the limb counts as hidden).
bool viewVector(const CameraFrame &f, double lat, double lon, ViewVector *v);

// The first surface point along the ray right * r + up * u + forward, in
// degrees; false when the ray misses the globe.
bool surfacePoint(const CameraFrame &f, double r, double u, double *latDeg, double *lonDeg);

// The view vectors of the globe's limb, `n` of them evenly around it.
std::vector<ViewVector> limbVectors(const CameraFrame &f, int n);

// Picture position of plane coordinates (a right, b up, before the azimuth)
// at `scale` pixels per unit, and back.
inline void toPicture(const CameraFrame &f, double scale, double a, double b, double *x, double *y)
{
    *x = f.centerX + scale * (a * f.cosAz - b * f.sinAz);
    *y = f.centerY - scale * (a * f.sinAz + b * f.cosAz);
}

inline void fromPicture(const CameraFrame &f, double scale, double x, double y, double *a, double *b)
{
    const double dx = (x - f.centerX) / scale;
    const double dy = (f.centerY - y) / scale;
    *a = dx * f.cosAz + dy * f.sinAz;
    *b = dy * f.cosAz - dx * f.sinAz;
}

// The view vector terms of a map grid that depend on the column or the row
// alone, so that each map pixel costs a few multiply-adds. With A = N cos
// lat, the view vector of pixel (x, y) is right = A * sinDl[x], up =
// row.up + A * upC[x], forward = row.forward - A * fwdC[x], and it is seen
// when distance * A * fwdC[x] + row.seen > 1 (the camera beyond the
// surface's tangent plane).
struct MapColumns
{
    std::vector<double> fwdC;  // cos psi cos(lon - lon0)
    std::vector<double> sinDl; // sin(lon - lon0)
    std::vector<double> upC;   // -sin psi cos(lon - lon0)
};

struct MapRow
{
    double a;       // N cos lat
    double seen;    // D sin psi N sin lat
    double forward; // D - sin psi N b^2 sin lat
    double up;      // cos psi N b^2 sin lat
};

// Map pixels sample the globe at their centres: longitude -180 + (x + 0.5)
// * 360 / width, latitude 90 - (y + 0.5) * 180 / height.
MapColumns mapColumns(const CameraFrame &f, int width);
MapRow mapRow(const CameraFrame &f, int y, int height);
