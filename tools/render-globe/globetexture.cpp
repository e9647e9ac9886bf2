/*
 * Colours for points on the sphere come from one of three sources chosen by the texture's kind:
 * computed land and sea with map lines, a nearest pixel of an image, or a code colour per
 * 10-degree cell. colorAt picks the source. The computed surface layers value noise taken at 3D
 * positions, then puts lines and pole caps over it. cellColor and decodeCell share the same
 * constants, so changing one of those changes both directions together.
 */
#include "globerender.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Cells: red and green steps wide enough to survive nothing but exact copies,
// blue alternating like a chessboard so the cells show to the eye.
constexpr int kRedBase = 30, kRedStep = 12;
// The highest cells reach red 30 + 17 * 12 = 234 and green 20 + 35 * 6 = 230, so both stay within
// a byte.
constexpr int kGreenBase = 20, kGreenStep = 6;
constexpr int kBlueEven = 0xA0, kBlueOdd = 0x40;

// Mixes lattice coordinates in unsigned arithmetic, where overflow wraps and negative inputs are
// well defined. The low 24 bits divided by 2^24 give a value in [0, 1), the same for the same
// point on each run.
double hashUnit(int x, int y, int z)
{
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(z) * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return (h & 0xffffff) / double(0x1000000);
}

// The slope is zero at 0 and 1, so neighbouring noise cells join without a visible crease.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Trilinear value noise on the integer lattice, in [0, 1).
double valueNoise(double x, double y, double z)
{
    // floor, unlike a plain cast, keeps the fraction in range below zero: -0.3 gives cell -1 and
    // fraction 0.7.
    const int ix = int(std::floor(x)), iy = int(std::floor(y)), iz = int(std::floor(z));
    const double fx = smooth(x - ix), fy = smooth(y - iy), fz = smooth(z - iz);
    double plane[2];
    for (int k = 0; k < 2; ++k) {
        const double a = lerp(hashUnit(ix, iy, iz + k), hashUnit(ix + 1, iy, iz + k), fx);
        const double b = lerp(hashUnit(ix, iy + 1, iz + k), hashUnit(ix + 1, iy + 1, iz + k), fx);
        plane[k] = lerp(a, b, fy);
    }
    return lerp(plane[0], plane[1], fz);
}

// Noise read on the sphere itself, so the texture has no seam and no pole pinch.
double sphereNoise(double latDeg, double lonDeg, double scale, int octaves, double offset)
{
    const double phi = latDeg * kPi / 180.0, lam = lonDeg * kPi / 180.0;
    const double x = std::cos(phi) * std::cos(lam), y = std::cos(phi) * std::sin(lam), z = std::sin(phi);
    double sum = 0.0, weight = 0.5, total = 0.0;
    // Each octave doubles the frequency and halves the weight. Five octaves weigh 0.96875 in
    // total, and dividing by that keeps the result on the 0 to 1 scale that the thresholds in
    // surfaceColor rely on. At least one octave is needed.
    for (int o = 0; o < octaves; ++o, scale *= 2.0, weight *= 0.5) {
        sum += weight * valueNoise(x * scale + offset, y * scale + offset, z * scale + offset);
        total += weight;
    }
    return sum / total;
}

QRgb mix(QRgb a, QRgb b, double t)
{
    return qRgb(int(lerp(qRed(a), qRed(b), t) + 0.5), int(lerp(qGreen(a), qGreen(b), t) + 0.5),
                int(lerp(qBlue(a), qBlue(b), t) + 0.5));
}

QRgb surfaceColor(double lat, double lon)
{
    const double height = sphereNoise(lat, lon, 1.6, 5, 17.3);
    const double sea = 0.53;
    // Water lightens toward the shore: height 0.44 is halfway between 0.35 and the sea level 0.53,
    // so it gets an even mix of both blues.
    if (height < sea)
        return mix(qRgb(14, 42, 110), qRgb(40, 96, 170), std::clamp((height - 0.35) / (sea - 0.35), 0.0, 1.0));
    // A different offset reads another part of the noise lattice, so dryness does not simply
    // follow height.
    const double dry = sphereNoise(lat, lon, 3.0, 3, 101.7);
    QRgb land = mix(qRgb(46, 112, 44), qRgb(150, 118, 72), std::clamp((dry - 0.42) * 5.0, 0.0, 1.0));
    // Snow blends in over ten degrees: half at latitude 67, full from 72.
    if (std::fabs(lat) > 62.0)
        land = mix(land, qRgb(226, 230, 232), std::clamp((std::fabs(lat) - 62.0) / 10.0, 0.0, 1.0));
    return land;
}

// Angular distance in degrees to the nearest line of a 10-degree graticule,
// measured on the sphere so the lines keep their width toward the poles.
double meridianDistance(double lat, double lon, double period)
{
    // remainder gives the signed offset from the nearest multiple: longitude 17 with period 10
    // gives -3, and at latitude 60 the cosine halves that to a distance of 1.5.
    return std::fabs(std::remainder(lon, period)) * std::cos(lat * kPi / 180.0);
}

bool lineColor(double lat, double lon, QRgb *color)
{
    // Longitude 0 and latitude 0 are also multiples of 10, so the red and yellow lines have to be
    // tested before the general graticule.
    if (meridianDistance(lat, lon, 360.0) < 0.35) {
        *color = qRgb(230, 30, 30);  // prime meridian
        return true;
    }
    if (std::fabs(lat) < 0.3) {
        *color = qRgb(250, 210, 40);  // equator
        return true;
    }
    if (meridianDistance(lat, lon, 10.0) < 0.15 || std::fabs(std::remainder(lat, 10.0)) < 0.15) {
        *color = qRgb(235, 235, 235);
        return true;
    }
    return false;
}

bool poleColor(double lat, QRgb *color)
{
    if (lat >= 84.0) {
        *color = lat >= 88.0 ? qRgb(220, 20, 160) : qRgb(255, 255, 255);
        return true;
    }
    if (lat <= -84.0) {
        *color = lat <= -88.0 ? qRgb(20, 30, 120) : qRgb(255, 170, 30);
        return true;
    }
    return false;
}

QRgb proceduralColor(double lat, double lon)
{
    QRgb c;
    // The caps come first because meridians crowd together near the poles. They are painted solid,
    // whereas lines let a fifth of the surface colour through.
    if (poleColor(lat, &c))
        return c;
    if (lineColor(lat, lon, &c))
        return mix(surfaceColor(lat, lon), c, 0.8);
    return surfaceColor(lat, lon);
}

QRgb imageColor(const QImage &image, double lat, double lon)
{
    // Longitude 180 computes to the column just past the right edge; the clamp brings it back to
    // the last one. Latitude -90 does the same for rows.
    const int col = std::clamp(int(std::floor((lon + 180.0) / 360.0 * image.width())), 0, image.width() - 1);
    const int row = std::clamp(int(std::floor((90.0 - lat) / 180.0 * image.height())), 0, image.height() - 1);
    return image.pixel(col, row);
}

} // namespace

GlobeTexture::GlobeTexture(Kind kind, const QImage &image) : m_kind(kind), m_image(image) {}

GlobeTexture GlobeTexture::procedural() { return GlobeTexture(Procedural); }

GlobeTexture GlobeTexture::cells() { return GlobeTexture(Cells); }

GlobeTexture GlobeTexture::fromImage(const QImage &equirectangular)
{
    return GlobeTexture(Image, equirectangular.convertToFormat(QImage::Format_ARGB32));
}

QRgb GlobeTexture::colorAt(double latDeg, double lonDeg) const
{
    switch (m_kind) {
    case Cells: {
        int latCell, lonCell;
        cellOf(latDeg, lonDeg, &latCell, &lonCell);
        return cellColor(latCell, lonCell);
    }
    case Image:
        return m_image.isNull() ? qRgb(0, 0, 0) : imageColor(m_image, latDeg, lonDeg);
    case Procedural:
        break;
    }
    return proceduralColor(latDeg, lonDeg);
}

// Latitude is clamped, so 90 falls in row 17 rather than 18. Longitude wraps: 180 gives 36 and
// becomes 0, while -190 gives -1 and becomes 35, which is why 36 is added after the first
// remainder.
void cellOf(double latDeg, double lonDeg, int *latCell, int *lonCell)
{
    *latCell = std::clamp(int(std::floor((latDeg + 90.0) / 10.0)), 0, 17);
    *lonCell = (int(std::floor((lonDeg + 180.0) / 10.0)) % 36 + 36) % 36;
}

// Latitude cell 13 and longitude cell 18 give red 186 and green 128; their sum 31 is odd, so blue
// is kBlueOdd.
QRgb cellColor(int latCell, int lonCell)
{
    const int blue = (latCell + lonCell) % 2 ? kBlueOdd : kBlueEven;
    return qRgb(kRedBase + latCell * kRedStep, kGreenBase + lonCell * kGreenStep, blue);
}

bool decodeCell(QRgb color, int *latCell, int *lonCell)
{
    const int r = qRed(color) - kRedBase, g = qGreen(color) - kGreenBase;
    // Any value off the step grid is rejected, so a blended or slightly altered colour fails
    // instead of giving a neighbouring cell. The outputs are written only on success.
    if (qAlpha(color) != 255 || r < 0 || g < 0 || r % kRedStep || g % kGreenStep)
        return false;
    const int la = r / kRedStep, lo = g / kGreenStep;
    // Blue works as a check on the other two channels, since it must match the parity of the
    // decoded indices.
    if (la > 17 || lo > 35 || qBlue(color) != ((la + lo) % 2 ? kBlueOdd : kBlueEven))
        return false;
    *latCell = la;
    *lonCell = lo;
    return true;
}
