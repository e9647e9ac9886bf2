#pragma once
// The pipeline with the map format given instead of taken from the platform,
// for tests of the formats other platforms hand out.
#include "mappipeline.h"

#include <QImage>

// makeMap on maps of `format` (one of the formats a filled pixmap can have).
QImage makeMapInFormat(const QImage &picture, const MapSettings &settings, QImage::Format format,
                       double *ratioX = nullptr, double *ratioY = nullptr);
