#pragma once
// JPEG files made from rows handed over a band at a time, so that a map
// never has to exist whole. The file is the one Qt's writer makes of the
// same pixels: baseline, JFIF, the quantisation tables of `quality`, the
// density of `dotsPerMeter`.
#include <QByteArray>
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
