#pragma once
// Where PROJ puts a point of the globe in a picture of known geometry: the
// independent reference of the camera models' tests. PROJ gives the
// projection (+proj=nsper, +proj=geos) or the geocentric position on the
// spheroid (+proj=cart); the placement in the picture follows from the
// disk's centre and radius and the azimuth alone.
#include "cameramodel.h"

#include <QString>
#include <proj.h>

namespace projref {

// What the reference is made from.
enum class Kind {
    Nsper,       // PROJ's vertical perspective (a sphere only)
    Geos,        // PROJ's geostationary view (the equator's plane only)
    GeosTangent, // the perspective of a spheroid seen from the equator's plane, from +proj=geos angles
    Cartesian,   // PROJ's geocentric positions and a camera written out here (any view)
};

// A globe picture: the model's settings and the reference that checks it.
struct View
{
    ModelSettings settings;
    Kind kind = Kind::Cartesian;
};

constexpr double kEquatorialMetres = 6378137.0;

// One PROJ operation on geodetic degrees; refuses points PROJ refuses.
class Operation
{
public:
    explicit Operation(const QString &definition);
    ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;
    bool valid() const { return op != nullptr; }
    bool forward(double latDeg, double lonDeg, double *x, double *y, double *z = nullptr) const;
    bool inverse(double x, double y, double *latDeg, double *lonDeg) const;

private:
    PJ_CONTEXT *ctx = nullptr;
    PJ *op = nullptr;
};

class Reference
{
public:
    explicit Reference(const View &view);
    ~Reference();

    bool valid() const;
    // The picture position of geodetic (lat, lon); false where PROJ refuses
    // the point or the globe hides it.
    bool picture(double latDeg, double lonDeg, double *x, double *y) const;
    // PROJ's inverse at a picture position (Nsper and Geos kinds only).
    bool inverse(double x, double y, double *latDeg, double *lonDeg) const;
    bool hasInverse() const { return view.kind == Kind::Nsper || view.kind == Kind::Geos; }
    // The angle between the local vertical and the line to the camera at
    // (lat, lon), in degrees: above 90 where the globe hides the point.
    double viewingAngle(double latDeg, double lonDeg) const;

    // For GDAL: the globe as a +proj=longlat system and the picture's
    // projection (metres), and the affine map from picture pixel centres
    // to its metres: x = c[0] + c[1] i + c[2] j, y = c[3] + c[4] i + c[5] j.
    QString geographic() const;
    QString projected() const;
    void pictureToMetres(double c[6]) const;

private:
    void cameraAxes();
    bool cartesianPicture(double latDeg, double lonDeg, double *x, double *y) const;
    void place(double a, double b, double *x, double *y) const;
    void unplace(double x, double y, double *a, double *b) const;

    View view;
    double flattening = 0;
    double scale = 0;   // picture pixels per unit of the plane placed in it
    double metres = 0;  // PROJ's metres per unit of that plane
    Operation *projection = nullptr;
    Operation *cartesian = nullptr;
    double cam[3] = {}, toward[3] = {}, east[3] = {}, north[3] = {};
    double rho = 1; // the globe's radius along the view axis, in equatorial radii
};

} // namespace projref
