#pragma once
// The camera models' maps with the bilinear, bicubic and adaptive kernels
// (makeModelMap hands them over; it makes nearest maps itself).
//
// - bilinear and bicubic sample the picture at each map pixel's centre;
//   bicubic (Catmull-Rom) is held within the range of the 2 x 2 pixels
//   around the centre, so that it never rings.
// - adaptive averages the picture over the map pixel's footprint, the
//   quadrilateral its corners make in the picture. The pixels are area
//   means, so the picture is read through histopolation: the curve through
//   its cumulative sums, whose difference across a footprint is the mean
//   over it, exact for low-order polynomials and sharper than the pixels'
//   own boxes. A footprint up to 3 pixels a side takes Gauss-Legendre
//   nodes over its quadrilateral, each the point value of that curve (six
//   points each way); a larger one weighs its pixels in its own axes by
//   the curve's share of each (Catmull-Rom, its error being at the edges
//   only). A footprint more than kLevelTexels (3) pixels across reads the
//   coarsest level of a 2 x 2 box pyramid of the picture (made once a
//   frame) on which it is still that many texels across: its texels are
//   area means too. The result is held within the range of the pixels read.
// - every kernel takes colours from pixels wholly on the disk only, and
//   the adaptive one gives limb pixels the share of their footprint on the
//   visible globe as alpha: the map's edge is smooth and never darker than
//   the disk. Small footprints beside the limb take the disk's nearest
//   pixel for those beyond its edge; limb pixels, and larger footprints
//   beside them that reach off the disk, keep their picture pixels and
//   weights with the footprints.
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
