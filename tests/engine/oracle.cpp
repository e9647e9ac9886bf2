#include "oracle.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace oracle {

namespace {

const double kPi = 3.141592653589793;
const double kRad = kPi / 180.0;

int offset16(double v)
{
    return static_cast<int16_t>(static_cast<int>(v));
}

double rowsPer90(const Projection &p, int srcH)
{
    return p.ratioY * srcH;
}

// The radial adjustment: untouched up to 0.1 f, 0.9 of the rate up to
// 0.114 f, a fixed amount less beyond.
double adjusted(double rho, double f)
{
    if (rho >= 0.114 * f)
        return rho - (0.114 * f - 0.1 * f) * 0.09999999999999998;
    if (rho >= 0.1 * f)
        return (rho - 0.1 * f) * 0.9 + 0.1 * f;
    return rho;
}

} // namespace

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    return image;
}

int firstRow(const Projection &p, int srcH)
{
    const double alphaDeg = (std::asin(1.0 / p.distance) * 180.0) / kPi;
    const double limb = (alphaDeg / (90.0 / srcH)) * p.ratioY;
    return static_cast<int>(offset16(0.01 * rowsPer90(p, srcH)) + limb);
}

int lastRow(const Projection &p, int srcH)
{
    return static_cast<int>(std::floor(rowsPer90(p, srcH) - 1.0));
}

std::optional<QPoint> polarSample(const Projection &p, int srcW, int srcH, int outW, int col, int y)
{
    const double d = p.distance;
    const double f = p.radius / std::tan(std::asin(1.0 / d));
    const double theta = (90.0 - (y * 90.0) / rowsPer90(p, srcH)) * kRad;
    const double r = adjusted(std::tan(std::atan(std::sin(theta) / (d - std::cos(theta)))) * f, f);
    const double c = outW - 1 - col;
    const double lambda = ((c * 360.0) / (p.ratioX * srcW) + (-180.0)) * kRad;
    const int sx = p.centerX + offset16(std::cos(lambda) * r);
    const int sy = p.centerY + offset16(std::sin(lambda) * r);
    if (sx < 0 || sx >= srcW || sy < 0 || sy >= srcH)
        return std::nullopt;
    return QPoint(sx, sy);
}

int polarMapInto(const QImage &src, const Projection &p, QImage &dst)
{
    const int first = firstRow(p, src.height());
    const int last = lastRow(p, src.height());
    const int half = dst.height() / 2;
    for (int i = 0; i < dst.height(); ++i) {
        const int y = half - 1 - i;
        if (y < first || y > last)
            continue;
        for (int col = 0; col < dst.width(); ++col) {
            if (auto s = polarSample(p, src.width(), src.height(), dst.width(), col, y))
                dst.setPixelColor(col, i, src.pixelColor(*s));
        }
    }
    int errors = 0;
    for (int y = std::max(first, half); y <= last; ++y)
        for (int col = 0; col < dst.width(); ++col)
            errors += polarSample(p, src.width(), src.height(), dst.width(), col, y) ? 1 : 0;
    return errors;
}

QImage polarMap(const QImage &src, const Projection &p, int width, int height)
{
    QImage dst = blank(width, height);
    polarMapInto(src, p, dst);
    return dst;
}

std::optional<QPoint> rotateSample(int mode, int angle, int w, int h, int x, int y)
{
    const double sb = std::sin(angle * kRad);
    const double cb = std::cos(angle * kRad);
    const double phi = ((y * 180.0) / h + (-90.0)) * kRad;
    const double lambda = ((x * 360.0) / w) * kRad;
    const double px = std::cos(lambda) * std::cos(phi);
    const double py = std::sin(lambda) * std::cos(phi);
    const double pz = std::sin(phi);
    double qx = px, qy = py, qz = pz;
    if (mode == 2) {
        qx = cb * px + sb * py;
        qy = py * cb - px * sb;
    } else if (mode == 3) {
        qy = cb * py + sb * pz;
        qz = pz * cb - py * sb;
    } else {
        qx = cb * px + sb * pz;
        qz = pz * cb - px * sb;
    }
    if (qx == 0.0 && qy == 0.0)
        return std::nullopt;
    double lon = std::atan(qy / qx) / kRad;
    lon += qx < 0 ? 180.0 : 0.0;
    lon += lon < 0 ? 360.0 : 0.0;
    lon -= lon > 360 ? 360.0 : 0.0;
    const double polar = std::atan(qz / std::sqrt(qy * qy + qx * qx)) / kRad + 90.0;
    return QPoint(static_cast<int>((lon * (w - 1)) / 360.0), static_cast<int>((polar * (h - 1)) / 180.0));
}

QImage rotated(const QImage &src, int mode, int angle)
{
    QImage dst = blank(src.width(), src.height());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (auto s = rotateSample(mode, angle, src.width(), src.height(), x, y))
                dst.setPixelColor(x, y, src.pixelColor(*s));
    return dst;
}

int moveShift(int w, double angle)
{
    double a = angle;
    if (a > 360)
        a -= 360;
    if (a < -360)
        a += 360;
    if (std::fabs(a) > 360)
        a = std::fmod(a, 360.0);
    return static_cast<int>((w / 360.0) * a);
}

QImage moved(const QImage &src, double angle)
{
    const QImage in = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = in.width();
    const int shift = moveShift(w, angle);
    QImage dst = blank(w, in.height());
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < w; ++x)
            dst.setPixel(x, y, in.pixel(((x - shift) % w + w) % w, y));
    return dst;
}

QImage map(const QImage &picture, const MapSettings &s)
{
    if (picture.isNull())
        return QImage();
    const QImage src = picture.convertToFormat(QImage::Format_ARGB32);
    Projection p;
    p.centerX = s.centerX;
    p.centerY = s.centerY;
    p.radius = s.radius;
    p.distance = s.distance;
    p.ratioX = double(s.outputSizeX) / picture.width();
    p.ratioY = (double(s.outputSizeY) * 0.5) / picture.height();
    QImage m = polarMap(src, p, s.outputSizeX, s.outputSizeY);
    if (s.azimuth != 0.0)
        m = moved(m, -s.azimuth);
    if (90.0 - s.latitude != 0.0)
        m = rotated(m, 3, static_cast<int>(90.0 - s.latitude));
    if (s.longitude + 90.0 != 0.0)
        m = moved(m, s.longitude + 90.0);
    return m;
}

} // namespace oracle
