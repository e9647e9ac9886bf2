#pragma once
// JPEG files made from rows handed over a band at a time, so that a map
// never has to exist whole. The file is the one Qt's writer makes of the
// same pixels: baseline, JFIF, the quantisation tables of `quality`, the
// density of `dotsPerMeter`.
#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>
#include <functional>

// Fills `count` rows from row `first` on, each `width` pixels of three
// bytes: red, green, blue. (Qt writes an ARGB32 image, premultiplied or
// not, with its colour channels as they stand.)
using JpegRowBand = std::function<void(int first, int count, uchar *rgb)>;

// Rows asked for at a time: a band of a wide map stays in the cache.
constexpr int kJpegBandRows = 16;

bool encodeJpegRows(int width, int height, int quality, QSize dotsPerMeter, const JpegRowBand &band,
                    QByteArray *out, QString *error = nullptr);

// Whether encodeJpegImage takes the map as it is: 32-bit pixels (their
// alpha ignored, as Qt's writer does), no text, no colour space.
bool jpegEncodableInPlace(const QImage &map);

// The file Qt's writer makes of `map` at `quality`, read straight from the
// map's own rows: no converted copy of it is made.
bool encodeJpegImage(const QImage &map, int quality, QByteArray *out, QString *error = nullptr);
