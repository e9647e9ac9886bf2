#pragma once
// The pipeline's four steps one after the other with ConvertImage's per-pixel
// operations: the maps the composed lookup must give, bit for bit.
#include "mappipeline.h"

#include <QImage>

namespace reference {

// Transparent black.
QImage blank(int width, int height, QImage::Format format = QImage::Format_ARGB32_Premultiplied);

// On transparent-filled pixmap images, as the program makes maps.
QImage map(const QImage &picture, const MapSettings &s);
// The same on images of `format` filled as a pixmap of that format would be.
QImage map(const QImage &picture, const MapSettings &s, QImage::Format format);

} // namespace reference
