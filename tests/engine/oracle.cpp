/*
 * Turns a picture of a disk into a map in up to four passes: a projection, a sideways move, a tilt
 * and a second move. Both map() overloads check the sizes and pass steps() a function that
 * supplies transparent images; steps() sets up an Engine, then hands each pass the previous
 * result. The four setters have to run before convertImage(), which reads what they store, while
 * moveImage() uses none of it and rotateImage() just pi. Pixels without a source sample keep what
 * the target held, so targets start transparent.
 */
#include "oracle.h"

#include <QColor>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace oracle {

namespace {

int truncateToInt(double v)
{
    // Written as a negated range test so that NaN also lands here; casting NaN or an out-of-range
    // double to int is undefined.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(v);
}

int truncateToShort(double v)
{
    // Keeps the low 16 bits as a signed value: 40000 becomes 40000 - 65536 = -25536.
    const unsigned low = static_cast<unsigned>(truncateToInt(v)) & 0xFFFFu;
    return low >= 0x8000u ? static_cast<int>(low) - 0x10000 : static_cast<int>(low);
}

struct Cap {
    int srcW, srcH, outW, outH, half;
    double d, f, toRad, colsPer360;
    qint64 centreX, centreY;
};

bool canProject(const Engine &e)
{
    return std::isfinite(e.distance) && e.distance >= 1.0 && e.radius < 32768 && e.radius >= -32768;
}

double sampleRadius(const Cap &cap, double rowsPer90, qint64 y)
{
    const double theta = (90.0 - (y * 90.0) / rowsPer90) * cap.toRad;
    // At theta = 90 degrees minus alpha the inner quotient is tan(alpha), so rho equals the radius
    // there. tan(atan()) cancels on paper but can change the last bits, so it has to stay.
    const double rho = std::tan(std::atan(std::sin(theta) / (cap.d - std::cos(theta)))) * cap.f;
    const double p1 = 0.1 * cap.f;
    const double p2 = 0.114 * cap.f;
    const double dd = (p2 - p1) * 0.09999999999999998;
    // Between p1 and p2 the excess over p1 shrinks to 0.9 of itself; from p2 on a constant is
    // taken off, so the two parts meet. With f = 1000, rho 110 gives 109 and rho 120 gives 118.6.
    const double rhoA = rho >= p1 ? (rho - p1) * 0.9 + p1 : rho;
    return rho >= p2 ? rho - dd : rhoA;
}

int projectRow(const Cap &cap, const QImage &src, QImage &dst, qint64 y, double r)
{
    int errors = 0;
    double c = 0.0;
    for (int col = cap.outW - 1; col >= 0; --col, c += 1.0) {
        const double lambda = ((c * 360.0) / cap.colsPer360 + (-180.0)) * cap.toRad;
        // Truncation comes before the centre is added, so offsets between -1 and 1 hit the centre
        // column; the 64-bit sum cannot overflow.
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
        // Flips the row: with half = 512, y = 54 lands on row 457 and y = 511 on row 0.
        const qint64 row = cap.half - 1 - y;
        if (row < cap.outH)
            dst.setPixelColor(col, static_cast<int>(row),
                              src.pixelColor(static_cast<int>(sx), static_cast<int>(sy)));
    }
    return errors;
}

int project(const Engine &e, const QImage &src, QImage &dst)
{
    const double alpha = std::asin(1.0 / e.distance);
    const double alphaDeg = (alpha * 180.0) / e.pi;
    const int srcH = src.height();
    const Cap cap{src.width(), srcH, dst.width(), dst.height(), dst.height() / 2,
                  e.distance, static_cast<double>(e.radius) / std::tan(alpha), e.pi / 180.0,
                  e.outputRatioX * src.width(), e.centerX, e.centerY};
    const double rowsPer90 = e.outputRatioY * srcH;
    const double offset = (alphaDeg / (90.0 / srcH)) * e.outputRatioY;
    // Skips the rows beyond the visible limb plus a margin. For distance 6.6 and 512 rows per 90
    // degrees, 5 + 49.58 truncates to 54.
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

// Mode 2 turns about z, mode 3 about x, other modes about y. a and b are sb and cb times z,
// computed once per row.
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
        // Straight up or down, atan(0 / 0) would be NaN, so the pixel is left as it was.
        if (q.x == 0.0 && q.y == 0.0)
            continue;
        double lon = std::atan(q.y / q.x) / toRad;
        if (q.x < 0)
            lon = lon + 180.0;
        if (lon < 0)
            lon = lon + 360.0;
        if (lon > 360)
            lon = lon - 360.0;
        const double polar = std::atan(q.z / std::sqrt(q.y * q.y + q.x * q.x)) / toRad + 90.0;
        // Output angles divide by w, but reading scales by w - 1: at width 360 and angle 0, column
        // 180 reads 179.5, hence column 179.
        const int sx = truncateToInt((lon * (w - 1)) / 360.0);
        const int sy = truncateToInt((polar * (h - 1)) / 180.0);
        if (sx >= 0 && sx < w && sy >= 0 && sy < h)
            dst.setPixelColor(x, y, src.pixelColor(sx, sy));
    }
}

double wrappedAngle(double angle)
{
    if (angle > 360)
        angle -= 360;
    if (angle < -360)
        angle += 360;
    // 1000 has become 640 above and ends as 280 here; exactly 360 passes unchanged.
    if (angle > 360 || angle < -360)
        angle = std::fmod(angle, 360.0);
    return angle;
}

void drawPiece(QPainter &painter, int x, const QImage &src, int sx, int width)
{
    if (width > 0)
        painter.drawImage(QPoint(x, 0), src, QRect(sx, 0, width, src.height()));
}

bool paintableSize(int width, int height)
{
    return width > 0 && height > 0 && qint64(width) * height * 4 <= INT_MAX;
}

using Fresh = std::function<QImage()>;

QImage steps(const QImage &picture, const MapSettings &s, const Fresh &fresh)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage result = fresh();
    QImage scratch = fresh();
    if (result.isNull() || scratch.isNull())
        return QImage();
    Engine engine;
    QImage input = source;
    engine.setCenter(s.centerX, s.centerY);
    engine.setRadius(s.radius);
    engine.setDistance(s.distance);
    engine.setOutputRatio(double(s.outputSizeX) / picture.width(), (double(s.outputSizeY) * 0.5) / picture.height());
    engine.convertImage(input, result);
    if (s.azimuth != 0.0) {
        engine.moveImage(-s.azimuth, result, scratch);
        result = scratch;
    }
    if (90.0 - s.latitude != 0.0) {
        // The target needs refilling, since rotateImage() can skip pixels and would leave old ones
        // there. The angle is cut to whole degrees: latitude 35.7 gives 54.3, then 54.
        scratch = fresh();
        engine.rotateImage(3, truncateToInt(90.0 - s.latitude), result, scratch);
        result = scratch;
    }
    if (s.longitude + 90.0 != 0.0) {
        scratch = fresh();
        engine.moveImage(s.longitude + 90.0, result, scratch);
        result = scratch;
    }
    return result;
}

} // namespace

void Engine::setCenter(int x, int y)
{
    centerX = x;
    centerY = y;
}

void Engine::setRadius(int r)
{
    radius = r;
}

void Engine::setDistance(double d)
{
    distance = d;
}

void Engine::setOutputRatio(double x, double y)
{
    outputRatioX = x;
    outputRatioY = y;
}

// Returns 0 for refused settings as well, leaving dst as it was.
int Engine::convertImage(QImage &src, QImage &dst)
{
    return canProject(*this) ? project(*this, src, dst) : 0;
}

void Engine::rotateImage(int mode, int angle, QImage &src, QImage &dst)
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

void Engine::moveImage(double angle, QImage &src, QImage &dst)
{
    if (src.isNull() || dst.isNull() || !std::isfinite(angle))
        return;
    const int w = src.width();
    QPainter painter(&dst);
    angle = wrappedAngle(angle);
    const int shift = truncateToInt((w / 360.0) * angle);
    // A positive shift moves right; the columns pushed out return on the left as a second piece.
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

QImage blank(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.fill(QColor(0, 0, 0, 0));
    return image;
}

QImage map(const QImage &picture, const MapSettings &s)
{
    if (picture.isNull() || !paintableSize(s.outputSizeX, s.outputSizeY))
        return QImage();
    QPixmap first(s.outputSizeX, s.outputSizeY);
    QPixmap second(s.outputSizeX, s.outputSizeY);
    bool firstUsed = false;
    return steps(picture, s, [&] {
        // steps() takes two images at the start, so the first pixmap is handed out once and later
        // calls refill the second.
        QPixmap &pixmap = firstUsed ? second : first;
        firstUsed = true;
        pixmap.fill(QColor(0, 0, 0, 0));
        return pixmap.toImage();
    });
}

QImage map(const QImage &picture, const MapSettings &s, QImage::Format format)
{
    if (picture.isNull() || !paintableSize(s.outputSizeX, s.outputSizeY))
        return QImage();
    return steps(picture, s, [&] { return blank(s.outputSizeX, s.outputSizeY, format); });
}

} // namespace oracle
