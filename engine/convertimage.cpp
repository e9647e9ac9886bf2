#include "convertimage.h"

#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <climits>
#include <cmath>

int truncateToInt(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(v);
}

namespace {

// The sample offsets are 16-bit: the truncation's low 16 bits, signed.
int truncateToShort(double v)
{
    const unsigned low = static_cast<unsigned>(truncateToInt(v)) & 0xFFFFu;
    return low >= 0x8000u ? static_cast<int>(low) - 0x10000 : static_cast<int>(low);
}

// What the projection keeps fixed over all rows. The centre is 64-bit so that
// adding an offset to any int centre stays defined before the bounds test.
struct Cap {
    int srcW, srcH, outW, outH, half;
    double d, f, toRad, colsPer360;
    qint64 centreX, centreY;
};

bool canProject(const ConvertImage &e)
{
    // asin(1/D) needs D >= 1, and the 16-bit offsets cannot reach a larger disk.
    return std::isfinite(e.distance) && e.distance >= 1.0
            && e.radius < 32768 && e.radius >= -32768;
}

// Distance from the disk centre, in source pixels, at which row y samples.
double sampleRadius(const Cap &cap, double rowsPer90, qint64 y)
{
    const double theta = (90.0 - (y * 90.0) / rowsPer90) * cap.toRad;
    const double rho = std::tan(std::atan(std::sin(theta) / (cap.d - std::cos(theta)))) * cap.f;
    const double p1 = 0.1 * cap.f;
    const double p2 = 0.114 * cap.f;
    const double dd = (p2 - p1) * 0.09999999999999998;
    const double rhoA = rho >= p1 ? (rho - p1) * 0.9 + p1 : rho;
    return rho >= p2 ? rho - dd : rhoA;
}

// Right to left, so that east ends up to the right of the disk centre.
// Returns the samples that fell into the lower half.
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
            dst.setPixelColor(col, static_cast<int>(row),
                              src.pixelColor(static_cast<int>(sx), static_cast<int>(sy)));
    }
    return errors;
}

int project(const ConvertImage &e, const QImage &src, QImage &dst)
{
    const double alpha = std::asin(1.0 / e.distance);
    const double alphaDeg = (alpha * 180.0) / e.pi;
    const int srcH = src.height();
    const Cap cap{src.width(), srcH, dst.width(), dst.height(), dst.height() / 2,
                  e.distance, static_cast<double>(e.radius) / std::tan(alpha), e.pi / 180.0,
                  e.outputRatioX * src.width(), e.centerX, e.centerY};
    const double rowsPer90 = e.outputRatioY * srcH;
    const double offset = (alphaDeg / (90.0 / srcH)) * e.outputRatioY;
    const int y0 = truncateToInt(static_cast<double>(truncateToShort(e.edgeMargin * rowsPer90)) + offset);
    if (rowsPer90 - 1.0 < y0)
        return 0;
    int errors = 0;
    for (qint64 y = y0; e.outputRatioY * srcH + (-1.0) >= static_cast<double>(y); ++y) {
        if (cap.outW > 0)
            errors += projectRow(cap, src, dst, y, sampleRadius(cap, rowsPer90, y));
        QCoreApplication::processEvents();
    }
    return errors;
}

struct Vec {
    double x, y, z;
};

struct Tilt {
    int mode;
    double toRad, sb, cb;
};

// a and b are the per-row terms sin(beta) * sin(phi) and sin(phi) * cos(beta).
Vec turned(const Tilt &t, double a, double b, const Vec &p)
{
    if (t.mode == 2)
        return {t.cb * p.x + t.sb * p.y, p.y * t.cb - p.x * t.sb, p.z};
    if (t.mode == 3)
        return {p.x, t.cb * p.y + a, b - p.y * t.sb};
    return {t.cb * p.x + a, p.y, b - p.x * t.sb};
}

void rotateRow(const Tilt &t, const QImage &src, QImage &dst, int y, int outW)
{
    const int w = src.width();
    const int h = src.height();
    const double toRad = t.toRad;
    const double phi = ((y * 180.0) / h + (-90.0)) * toRad;
    const double s1 = std::sin(phi);
    if (w <= 0)
        return;
    const double c1 = std::cos(phi);
    const double a = t.sb * s1;
    const double b = s1 * t.cb;
    for (int x = 0; x < outW; ++x) {
        const double lambda = ((x * 360.0) / w) * toRad;
        const Vec q = turned(t, a, b, {std::cos(lambda) * c1, std::sin(lambda) * c1, s1});
        if (q.x == 0.0 && q.y == 0.0)
            continue; // no longitude to sample
        double lon = std::atan(q.y / q.x) / toRad;
        if (q.x < 0)
            lon = lon + 180.0;
        if (lon < 0)
            lon = lon + 360.0;
        if (lon > 360)
            lon = lon - 360.0;
        const double polar = std::atan(q.z / std::sqrt(q.y * q.y + q.x * q.x)) / toRad + 90.0;
        const int sx = truncateToInt((lon * (w - 1)) / 360.0);
        const int sy = truncateToInt((polar * (h - 1)) / 180.0);
        if (sx >= 0 && sx < w && sy >= 0 && sy < h)
            dst.setPixelColor(x, y, src.pixelColor(sx, sy));
    }
}

// One normalising step each way as before, then whatever is still beyond a
// full turn is reduced, so that large angles wrap like small ones.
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
    : edgeMargin(0.01),
      outputRatioX(2.0),
      outputRatioY(2.0),
      pi(3.141592653589793),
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

void ConvertImage::convertImage(QImage &src, QImage &dst)
{
    const int errors = canProject(*this) ? project(*this, src, dst) : 0;
    qDebug() << "Convert error " << errors;
}

void ConvertImage::rotateImage(int mode, int angle, QImage &src, QImage &dst)
{
    const int h = src.height();
    if (h <= 0 || dst.isNull())
        return;
    const double toRad = pi / 180.0;
    const double beta = static_cast<double>(angle) * toRad;
    const Tilt tilt{mode, toRad, std::sin(beta), std::cos(beta)};
    const int outW = std::min(src.width(), dst.width());
    const int outH = std::min(h, dst.height());
    for (int y = 0; y < outH; ++y)
        rotateRow(tilt, src, dst, y, outW);
}

void ConvertImage::moveImage(double angle, QImage &src, QImage &dst)
{
    if (src.isNull() || dst.isNull() || !std::isfinite(angle))
        return;
    const int w = src.width();
    QPainter painter(&dst);
    angle = wrappedAngle(angle);
    const int shift = truncateToInt((w / 360.0) * angle);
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
