#include "convertimage.h"

#include "engineconstants.h"
#include "truncation.h"

#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace {

// What one polar-map row needs, worked out once per projection.
struct Cap
{
    int srcW, srcH, outW, outH, half;
    double distance, focal, toRad, colsPer360, rowsPer90;
    qint64 centreX, centreY;
};

// asin(1/D) needs D >= 1, and the 16-bit offsets cannot reach a larger disk.
bool canProject(const ConvertImage &e)
{
    return std::isfinite(e.distance) && e.distance >= 1.0 && e.radius <= kMaxDiskRadius
            && e.radius >= kMinDiskRadius;
}

// The distance from the disk centre, in source pixels, at which a point at
// polar angle theta (row y) is seen from the camera, radially adjusted.
double sampleRadius(const Cap &cap, qint64 y)
{
    const double theta = (90.0 - (y * 90.0) / cap.rowsPer90) * cap.toRad;
    const double rho = std::tan(std::atan(std::sin(theta) / (cap.distance - std::cos(theta)))) * cap.focal;
    const double p1 = kAdjustStart * cap.focal;
    const double p2 = kAdjustEnd * cap.focal;
    const double dd = (p2 - p1) * (1.0 - kAdjustSlope);
    const double rhoA = rho >= p1 ? (rho - p1) * kAdjustSlope + p1 : rho;
    return rho >= p2 ? rho - dd : rhoA;
}

// Columns right to left, so that east lands right of the disk centre. Rows
// beyond half only count their in-picture samples.
int projectRow(const Cap &cap, const QImage &src, QImage &dst, qint64 y, double r)
{
    int errors = 0;
    double c = 0.0;
    for (int col = cap.outW - 1; col >= 0; --col, c += 1.0) {
        const double lambda = ((c * 360.0) / cap.colsPer360 + (-180.0)) * cap.toRad;
        const qint64 sx = truncateToShort(std::cos(lambda) * r) + cap.centreX;
        if (sx < 0 || sx >= cap.srcW)
            continue;
        const qint64 sy = truncateToShort(std::sin(lambda) * r) + cap.centreY;
        if (sy < 0 || sy >= cap.srcH)
            continue;
        if (y >= cap.half) {
            ++errors;
            continue;
        }
        const qint64 row = cap.half - 1 - y;
        if (row < cap.outH)
            dst.setPixelColor(col, static_cast<int>(row), src.pixelColor(static_cast<int>(sx), static_cast<int>(sy)));
    }
    return errors;
}

int project(const ConvertImage &e, const QImage &src, QImage &dst)
{
    // The angular radius of the globe as the camera sees it.
    const double alpha = std::asin(1.0 / e.distance);
    const double alphaDeg = (alpha * 180.0) / e.pi;
    const int srcH = src.height();
    const Cap cap{src.width(), srcH, dst.width(), dst.height(), dst.height() / 2,
                  e.distance, static_cast<double>(e.radius) / std::tan(alpha), e.pi / 180.0,
                  e.outputRatioX * src.width(), e.outputRatioY * srcH, e.centerX, e.centerY};
    // The limb in rows; the first row lies the edge margin inside it.
    const double offset = (alphaDeg / (90.0 / srcH)) * e.outputRatioY;
    const int y0 = truncateToInt(static_cast<double>(truncateToShort(e.edgeMargin * cap.rowsPer90)) + offset);
    if (cap.rowsPer90 - 1.0 < y0)
        return 0;
    int errors = 0;
    for (qint64 y = y0; e.outputRatioY * srcH + (-1.0) >= static_cast<double>(y); ++y) {
        if (cap.outW > 0)
            errors += projectRow(cap, src, dst, y, sampleRadius(cap, y));
        QCoreApplication::processEvents();
    }
    return errors;
}

struct Vec
{
    double x, y, z;
};

// rotateImage's modes: the axis a turn keeps.
enum TurnMode { AboutPolarAxis = 2, AboutLongitude0 = 3 }; // any other: about longitude 90

// The turn by beta about one axis; a = sin(beta) sin(phi), b = sin(phi) cos(beta).
struct Tilt
{
    int mode;
    double toRad, sinBeta, cosBeta;
};

Vec turned(const Tilt &t, double a, double b, const Vec &p)
{
    if (t.mode == AboutPolarAxis)
        return {t.cosBeta * p.x + t.sinBeta * p.y, p.y * t.cosBeta - p.x * t.sinBeta, p.z};
    if (t.mode == AboutLongitude0)
        return {p.x, t.cosBeta * p.y + a, b - p.y * t.sinBeta};
    return {t.cosBeta * p.x + a, p.y, b - p.x * t.sinBeta};
}

// Longitude in [0, 360] of a turned point, one normalising step each way.
double longitudeOf(const Vec &q, double toRad)
{
    double lon = std::atan(q.y / q.x) / toRad;
    if (q.x < 0)
        lon = lon + 180.0;
    if (lon < 0)
        lon = lon + 360.0;
    if (lon > 360)
        lon = lon - 360.0;
    return lon;
}

void rotateRow(const Tilt &t, const QImage &src, QImage &dst, int y, int outW)
{
    const int w = src.width();
    const int h = src.height();
    const double phi = ((y * 180.0) / h + (-90.0)) * t.toRad;
    const double s1 = std::sin(phi);
    const double c1 = std::cos(phi);
    const double a = t.sinBeta * s1;
    const double b = s1 * t.cosBeta;
    for (int x = 0; x < outW; ++x) {
        const double lambda = ((x * 360.0) / w) * t.toRad;
        const Vec q = turned(t, a, b, {std::cos(lambda) * c1, std::sin(lambda) * c1, s1});
        // The poles of the turn have no longitude.
        if (q.x == 0.0 && q.y == 0.0)
            continue;
        const double polar = std::atan(q.z / std::sqrt(q.y * q.y + q.x * q.x)) / t.toRad + 90.0;
        const int sx = truncateToInt((longitudeOf(q, t.toRad) * (w - 1)) / 360.0);
        const int sy = truncateToInt((polar * (h - 1)) / 180.0);
        if (sx >= 0 && sx < w && sy >= 0 && sy < h)
            dst.setPixelColor(x, y, src.pixelColor(sx, sy));
    }
}

// One normalising step each way as the drawing does, then whatever is still
// beyond a full turn is reduced, so that large angles wrap like small ones.
double wrappedAngle(double angle)
{
    if (angle > 360)
        angle -= 360;
    if (angle < -360)
        angle += 360;
    if (angle > 360 || angle < -360)
        angle = std::fmod(angle, 360.0);
    return angle;
}

void drawPiece(QPainter &painter, int x, const QImage &src, int sx, int width)
{
    if (width > 0)
        painter.drawImage(QPoint(x, 0), src, QRect(sx, 0, width, src.height()));
}

} // namespace

ConvertImage::ConvertImage()
    : edgeMargin(kEdgeMargin),
      outputRatioX(2.0),
      outputRatioY(2.0),
      pi(kPi),
      distance(100.0),
      radius(0),
      centerX(0),
      centerY(0)
{
}

void ConvertImage::setCenter(int x, int y)
{
    centerX = x;
    centerY = y;
}

void ConvertImage::setRadius(int r)
{
    radius = r;
}

void ConvertImage::setDistance(double d)
{
    distance = d;
}

void ConvertImage::setOutputRatio(double x, double y)
{
    outputRatioX = x;
    outputRatioY = y;
}

// A distance below 1 has no visible cap and a disk beyond the 16-bit offsets
// cannot be sampled: both leave `dst` as it is.
void ConvertImage::convertImage(QImage &src, QImage &dst)
{
    const int errors = canProject(*this) ? project(*this, src, dst) : 0;
    qDebug() << "Convert error " << errors;
}

// Only where both images have pixels is anything written.
void ConvertImage::rotateImage(int mode, int angle, QImage &src, QImage &dst)
{
    const int h = src.height();
    if (h <= 0 || src.width() <= 0 || dst.isNull())
        return;
    const double toRad = pi / 180.0;
    const double beta = static_cast<double>(angle) * toRad;
    const Tilt tilt{mode, toRad, std::sin(beta), std::cos(beta)};
    const int outW = std::min(src.width(), dst.width());
    const int outH = std::min(h, dst.height());
    for (int y = 0; y < outH; ++y)
        rotateRow(tilt, src, dst, y, outW);
}

// dst(x, y) = src((x - shift) mod w, y), drawn in two pieces; an angle that
// is not finite paints nothing.
void ConvertImage::moveImage(double angle, QImage &src, QImage &dst)
{
    if (src.isNull() || dst.isNull() || !std::isfinite(angle))
        return;
    const int w = src.width();
    const int shift = truncateToInt((w / 360.0) * wrappedAngle(angle));
    QPainter painter(&dst);
    if (shift > 0) {
        drawPiece(painter, shift, src, 0, w - shift);
        drawPiece(painter, 0, src, w - shift, shift);
    } else if (shift < 0) {
        const int n = -shift;
        drawPiece(painter, 0, src, n, w - n);
        drawPiece(painter, w - n, src, 0, n);
    } else {
        painter.drawImage(0, 0, src);
    }
    painter.end();
}
