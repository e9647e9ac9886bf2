#pragma once
// The pipeline's four steps folded into one: every step moves whole pixels,
// so each map pixel is a fixed source pixel (or transparent) for a given
// geometry. The source pixel of every map pixel is worked out once per
// geometry and kept for the next map with the same geometry (the frames of a
// batch, a preview refreshed without a change of circle or angles).
#include "mappipeline.h"

#include <QImage>

// Makes the map into *map (null when it cannot be allocated) and returns
// true, or returns false when this picture, these settings or this map format
// need the steps one by one.
bool composedMap(const QImage &picture, const MapSettings &s, double ratioX, double ratioY,
                 QImage::Format format, QImage *map);

// Forgets the kept geometry (benchmarks start a batch cold with it).
void dropComposedMaps();
