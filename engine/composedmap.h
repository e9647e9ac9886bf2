#pragma once
// The pipeline's four steps folded into one: every step moves whole pixels,
// so each map pixel is a fixed source pixel (or transparent) for a given
// geometry. The source pixel of every map pixel is worked out once per
// geometry and kept for the next map with the same geometry (the frames of a
// batch, a preview refreshed without a change of circle or angles); the
// colours then follow from the source pixels, as the steps' colour calls
// would make them in the map's format.
#include "mappipeline.h"

#include <QImage>

// The map of `picture` in `format`; null when it cannot be allocated.
QImage composedMap(const QImage &picture, const MapSettings &s, double ratioX, double ratioY, QImage::Format format);

// The rows of composedMap's ARGB32_Premultiplied map of `picture`, made as
// they are asked for, when the lookup of its geometry is kept; else empty.
MapRows keptComposedRows(const QImage &picture, const MapSettings &s);

// Forgets the kept geometry (benchmarks start a batch cold with it).
void dropComposedMaps();
