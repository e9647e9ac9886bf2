#pragma once
// The camera models' maps with the bilinear, bicubic and adaptive kernels
// (makeModelMap hands them over; it makes nearest maps itself).
//
// - bilinear and bicubic sample the picture at each map pixel's centre;
//   bicubic (Catmull-Rom) is held within the range of the 2 x 2 pixels
//   around the centre, so that it never rings.
// - adaptive averages the picture over the map pixel's footprint, the
//   quadrilateral its corners make in the picture. A footprint of several
//   pixels each way weighs the pixels under it directly (a box in its own
//   axes with edges a pixel soft); a smaller or thinner one takes ceil(side)
//   samples along each side, Catmull-Rom ones (held as bicubic is) up to
//   2 x 2, bilinear ones beyond, so a single smooth sample where the
//   footprint is smaller than a picture pixel. Either way the kernel's whole
//   spread is the footprint's: the pixels' own squares and the bilinear
//   tent are taken out of it. A footprint more than kLevelTexels (3) pixels
//   across reads, in the same way, the coarsest level of a 2 x 2 box
//   pyramid of the picture (made once a frame) on which it is still that
//   many texels across: a few dozen texels in place of every pixel under it.
// - every kernel takes colours from pixels wholly on the disk only, and
//   the adaptive one gives limb pixels the share of their footprint on the
//   visible globe as alpha: the map's edge is smooth and never darker than
//   the disk. Limb pixels, and footprints beside them that reach off the
//   disk, keep their picture pixels and weights with the footprints.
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
