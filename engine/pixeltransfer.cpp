/*
 * Tabulates what Qt's colour calls do to one channel at each alpha, so that a 32-bit pixel
 * converts by lookups. Each table is made on its first request and kept in one shared static;
 * later calls return the same pointer. convert32 joins a table to the alpha handling its pair of
 * kinds needs.
 */
#include "pixeltransfer.h"

#include <QColor>
#include <array>
#include <memory>
#include <mutex>

namespace {

// Indexed by PixelKind, so the order has to match its first three values.
const QImage::Format kFormats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                   QImage::Format_ARGB32_Premultiplied};

using Table = std::unique_ptr<quint8[]>;

// Each (alpha, value) pair once, as red, through the colour calls.
Table measuredTable(PixelKind src, PixelKind dst)
{
    QImage in(256, 256, kFormats[int(src)]);
    QImage out(256, 256, kFormats[int(dst)]);
    out.fill(0);
    Table table(new quint8[65536]);
    for (int a = 0; a < 256; ++a) {
        QRgb *line = reinterpret_cast<QRgb *>(in.scanLine(a));
        for (int v = 0; v < 256; ++v)
            line[v] = qRgba(v, 0, 0, a);
        for (int v = 0; v < 256; ++v) {
            out.setPixelColor(v, a, in.pixelColor(v, a));
            // Values above alpha are measured too, so no entry is left unset.
            table[(a << 8) | v] = quint8(qRed(reinterpret_cast<const QRgb *>(out.constScanLine(a))[v]));
        }
    }
    return table;
}

Table composedTable(const quint8 *first, const quint8 *second)
{
    Table table(new quint8[65536]);
    // The alpha byte is kept and only the value replaced: if first[0x80ff] is 0x80, the entry is
    // second[0x8080].
    for (int i = 0; i < 65536; ++i)
        table[i] = second[(i & 0xff00) | first[i]];
    return table;
}

struct Tables
{
    // One slot per source and destination pair; slots 0 to 2, for an Rgb32 source, stay empty,
    // since channelTable returns before reaching them.
    std::array<std::once_flag, 9> once;
    std::array<Table, 9> tables;
    std::once_flag turnedOnce;
    Table turned;
};

Tables &tables()
{
    static Tables t;
    return t;
}

} // namespace

PixelKind pixelKind(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
        return PixelKind::Rgb32;
    case QImage::Format_ARGB32:
        return PixelKind::Argb32;
    case QImage::Format_ARGB32_Premultiplied:
        return PixelKind::Argb32Pm;
    default:
        return PixelKind::Other;
    }
}

const quint8 *channelTable(PixelKind src, PixelKind dst)
{
    if (src == PixelKind::Rgb32 || src == PixelKind::Other || dst == PixelKind::Other)
        return nullptr;
    const int i = int(src) * 3 + int(dst);
    Tables &t = tables();
    // Threads asking for the same pair at once wait here until one of them has built the table.
    std::call_once(t.once[i], [&] { t.tables[i] = measuredTable(src, dst); });
    return t.tables[i].get();
}

const quint8 *mapChannelTable(bool turned)
{
    const quint8 *written = channelTable(PixelKind::Argb32, PixelKind::Argb32Pm);
    if (!turned)
        return written;
    Tables &t = tables();
    const quint8 *again = channelTable(PixelKind::Argb32Pm, PixelKind::Argb32Pm);
    std::call_once(t.turnedOnce, [&] { t.turned = composedTable(written, again); });
    return t.turned.get();
}

Convert32 convert32(PixelKind src, PixelKind dst)
{
    Convert32 c;
    // Null for an Rgb32 source, where srcOpaque makes the conversion return before any lookup.
    c.table = channelTable(src, dst);
    c.srcOpaque = src == PixelKind::Rgb32;
    c.dstAlpha = dst != PixelKind::Rgb32;
    return c;
}

bool fast32(const QImage &src, const QImage &dst)
{
    return pixelKind(src.format()) != PixelKind::Other && pixelKind(dst.format()) != PixelKind::Other;
}
