/*
 * Finds out what QImage's colour calls do to a channel by running them once for each pair of alpha
 * and value, and keeps the results as a table. Formats without such a table go through the calls
 * sample by sample.
 */
#include "mapcolours.h"

#include <QColor>
#include <memory>

namespace {

using Table = std::unique_ptr<quint8[]>;

// Each (alpha, value) pair once, as red, through the colour calls.
Table measuredTable(QImage::Format from, QImage::Format to)
{
    QImage in(256, 256, from);
    QImage out(256, 256, to);
    out.fill(0);
    Table table(new quint8[65536]);
    for (int a = 0; a < 256; ++a) {
        QRgb *line = reinterpret_cast<QRgb *>(in.scanLine(a));
        for (int v = 0; v < 256; ++v)
            line[v] = qRgba(v, 0, 0, a);
        for (int v = 0; v < 256; ++v) {
            out.setPixelColor(v, a, in.pixelColor(v, a));
            // Alpha 128 with value 200 lands at 32768 + 200 = 32968.
            table[(a << 8) | v] = quint8(qRed(reinterpret_cast<const QRgb *>(out.constScanLine(a))[v]));
        }
    }
    return table;
}

} // namespace

const quint8 *mapChannelTable()
{
    // Built on the first call, under C++'s guard for local statics, and shared afterwards.
    static const Table table = measuredTable(QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied);
    return table.get();
}

void writeSamplesAs(const QImage &argb, const char *written, QImage &row)
{
    for (int x = 0; x < row.width(); ++x) {
        if (written[x])
            row.setPixelColor(x, 0, argb.pixelColor(x, 0));
    }
}
