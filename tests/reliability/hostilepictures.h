#pragma once
// Picture files made on the spot: valid ones of any size, and hostile ones
// (cut short, lying about their size, decompressing to gigabytes).
#include <QByteArray>
#include <QImage>

namespace hostilepictures {

// Random opaque pixels from a fixed seed.
QImage noise(int width, int height, quint32 seed = 1);
// The bytes of `image` in one of Qt's writable formats ("png", "jpg").
QByteArray encoded(const QImage &image, const char *format);
// A GIF of `image` with a fixed 256-colour palette (Qt writes no GIF).
QByteArray gif(const QImage &image);
// A PNG whose header claims width x height 8-bit RGBA pixels but whose data
// ends after the first row.
QByteArray pngClaiming(quint32 width, quint32 height);
// A 1-bit grey PNG of width x height black pixels with every row present:
// a few bytes per million pixels, so the file stays small whatever it claims.
QByteArray zeroPng(quint32 width, quint32 height);

} // namespace hostilepictures
