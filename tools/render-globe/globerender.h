#pragma once
// Draws a unit sphere as a perspective camera sees it, the way a picture of a
// globe taken from orbit shows it. Used for the sample picture and as the
// reference the map engine's round trip is measured against.
#include <QImage>
#include <QRgb>

// The camera: `distance` sphere radii from the centre, above the point
// (`latitude`, `longitude`) in degrees, north up in the picture. The disk has
// `radius` pixels and its centre at (`centerX`, `centerY`) in continuous
// picture coordinates (pixel (x, y) covers [x, x + 1) x [y, y + 1)).
struct GlobeView
{
    int width = 1000;
    int height = 1000;
    double centerX = 500.0;
    double centerY = 500.0;
    double radius = 490.0;
    double distance = 6.6;
    double latitude = 0.0;
    double longitude = 0.0;
    bool transparent = false;  // space transparent instead of opaque black
    double shading = 0.2;      // limb darkening: 0 none, 1 black at the limb
    int supersample = 1;       // samples per pixel along each axis
    // With supersample 1: pixels the limb crosses take limbSupersample^2
    // samples, the others one (0: off). Pictures with exact edges at the cost
    // of one sample per pixel.
    int limbSupersample = 0;
    // Lambert lighting from a sun above (sunLatitude, sunLongitude): the day
    // side's brightness falls with the sun's height, the night side is black.
    bool sunlit = false;
    double sunLatitude = 0.0;
    double sunLongitude = 0.0;
};

// What the sphere is painted with, looked up by latitude and longitude.
class GlobeTexture
{
public:
    enum Kind { Procedural, Image, Cells };

    // Ocean, land, graticule, prime meridian, equator and pole marks.
    static GlobeTexture procedural();
    // One colour per 10 x 10 degree cell, see cellColor.
    static GlobeTexture cells();
    // An equirectangular image: longitude -180 at the left edge, +180 at the
    // right, latitude +90 at the top; sampled nearest-neighbour.
    static GlobeTexture fromImage(const QImage &equirectangular);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Image && m_image.isNull(); }
    QRgb colorAt(double latDeg, double lonDeg) const;

private:
    explicit GlobeTexture(Kind kind, const QImage &image = QImage());
    Kind m_kind;
    QImage m_image;
};

// Focal length in pixels that puts the limb at `radius` pixels.
double globeFocalLength(double radius, double distance);

// The point of the sphere seen at the continuous picture position (x, y), in
// degrees; false where the ray misses the sphere.
bool pictureToLatLon(const GlobeView &view, double x, double y, double *lat, double *lon);

// The picture: RGB32 with opaque black space, or ARGB32 with transparent space.
// The cells texture is never shaded, so its colours decode exactly.
QImage renderGlobe(const GlobeView &view, const GlobeTexture &texture);

// Cell of a latitude / longitude: latCell 0..17 from -90 upward, lonCell 0..35
// from -180 eastward.
void cellOf(double latDeg, double lonDeg, int *latCell, int *lonCell);
// Opaque colour that encodes the cell in red and green, with a fixed blue.
QRgb cellColor(int latCell, int lonCell);
// Inverse of cellColor; false for any colour cellColor does not make.
bool decodeCell(QRgb color, int *latCell, int *lonCell);
