#pragma once
// What the reference's colour calls make of a source colour in the map's
// format, without making the calls for every pixel.
#include <QImage>

// For ARGB32_Premultiplied maps: one channel of an ARGB32 sample written with
// setPixelColor, at index (alpha << 8 | value). Opaque pixels pass unchanged.
const quint8 *mapChannelTable();

struct MapColour
{
    const quint8 *table = nullptr;

    QRgb operator()(QRgb in) const
    {
        const uint a = in >> 24;
        if (a == 255u)
            return in;
        const quint8 *t = table + (a << 8);
        return (a << 24) | (uint(t[(in >> 16) & 255u]) << 16) | (uint(t[(in >> 8) & 255u]) << 8) | t[in & 255u];
    }
};

// Any other map format, on whole rows: the colour calls themselves. `argb`
// holds the raw ARGB32 samples, `written` says which of them were taken.
// `row` is a one-row image of the map's format, filled as the map is.
void writeSamplesAs(const QImage &argb, const char *written, QImage &row);
