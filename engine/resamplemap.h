#pragma once
// The camera models' maps with the bilinear, bicubic and adaptive kernels
// (makeModelMap hands them over; it makes nearest maps itself).
//
// - bilinear and bicubic sample the picture at each map pixel's centre;
//   bicubic (Catmull-Rom) is held within the range of the 2 x 2 pixels
//   around the centre, so that it never rings.
// - adaptive averages the picture over the map pixel's footprint, the
//   quadrilateral its corners make in the picture: ceil(side) bilinear
//   samples along each side (at most 16), so one where the footprint is
//   smaller than a picture pixel, and as many as cover it at one a pixel
//   where it is larger. The samples are drawn in by the spread the bilinear
//   kernel adds itself, so that the whole kernel's spread is the
//   footprint's.
// - every kernel takes colours from pixels wholly on the disk only, and
//   the adaptive one gives limb pixels the share of their footprint on the
//   visible globe as alpha: the map's edge is smooth and never darker than
//   the disk.
// The footprints of a geometry are kept for its next map, as the nearest
// samples are.
#include "modelmap.h"

// The map of `picture` through `lookup` (set up from `s`) with
// s.resample, premultiplied or straight ARGB32; null when memory runs out.
QImage resampledMap(const QImage &picture, const ModelSettings &s, const ModelLookup &lookup, bool straight);

// As keptMapRows, for s.resample other than nearest.
MapRows keptResampledRows(const QImage &picture, const ModelSettings &s);

// Forgets the kept footprints.
void dropResampledMaps();
