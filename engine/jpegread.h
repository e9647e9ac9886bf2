#pragma once
// JPEGs in YCbCr, RGB or grey, baseline or progressive, decoded by
// TurboJPEG from memory straight into Qt's pixels: what Qt's reader gives
// (the same library underneath, the same DCT and upsampling), without its
// row-by-row source manager. CMYK, EXIF rotations and anything TurboJPEG
// warns about are left to Qt.
#include <QByteArray>
#include <QImage>

// Decodes `bytes` into `image` when covered; `image` is used when it has the
// size and format already (Format_RGB32, or Format_Grayscale8 for grey).
// False for any file Qt is to read.
bool decodeJpegFast(const QByteArray &bytes, QImage *image);
