/*
 * Tests run from cheap to dear: nullness, shape, resolution, then raw rows. Single pixels are read
 * only in the first row whose bytes differ, to name the spot.
 */
#include "imagecompare.h"

#include <cstring>

namespace testutil {

QString difference(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? QString() : QStringLiteral("one image is null");
    if (a.size() != b.size() || a.format() != b.format())
        return QStringLiteral("size or format differs");
    if (a.dotsPerMeterX() != b.dotsPerMeterX() || a.dotsPerMeterY() != b.dotsPerMeterY()
        || a.devicePixelRatio() != b.devicePixelRatio())
        return QStringLiteral("resolution differs");
    // Leaves out the padding at a scan line's end: 10 pixels at 1 bit give 17 / 8 = 2 bytes.
    const int bytes = (a.width() * a.depth() + 7) / 8;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) == 0)
            continue;
        for (int x = 0; x < a.width(); ++x)
            if (a.pixelColor(x, y) != b.pixelColor(x, y) || a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("first difference at (%1, %2): %3 vs %4").arg(x).arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0')).arg(b.pixel(x, y), 8, 16, QLatin1Char('0'));
        // Reached when bytes differ but no pixel does, as in the unused byte of RGB32.
        return QStringLiteral("row %1 differs").arg(y);
    }
    return QString();
}

} // namespace testutil
