#pragma once
// What the bilinear, bicubic and adaptive maps of a geometry take from the
// picture, worked out once and kept for the frames of a batch:
// - the picture pixels wholly on the globe's disk (PictureDisk): the only
//   ones a colour comes from, so that the space around the disk never
//   darkens the limb;
// - a grid of picture positions: the map pixels' centres for the point
//   kernels, their corners for the adaptive one, whose footprint is the
//   quadrilateral of its four corners;
// - for the adaptive kernel, the limb pixels (a hidden corner among theirs
//   and their neighbours'): their share of the visible globe and the
//   picture pixels their colour comes from, sampled through the camera
//   itself (the adaptive map adds the footprints beside them that reach off
//   the disk, with their coverage as alpha);
// - the coarsest pyramid level the adaptive footprints read, and the
//   texels of each level they read, so that a frame makes no others.
#include "modelmap.h"
#include "picturepyramid.h"

#include <QtGlobal>
#include <algorithm>
#include <memory>
#include <vector>

// Per picture row j, the columns lo[j]..hi[j] of the pixels whose whole
// square lies inside the globe's outline (none where lo > hi).
struct PictureDisk
{
    int w = 0, h = 0;
    int firstRow = 0, lastRow = -1; // rows that have any
    std::vector<int> lo, hi;

    bool inside(int i, int j) const { return j >= 0 && j < h && i >= lo[size_t(j)] && i <= hi[size_t(j)]; }
    // The disk pixel nearest (x, y) along the row, then the column; false
    // when the disk has no whole pixel.
    bool nearest(double x, double y, int *i, int *j) const;
};

// The outline is convex: a row's inside is one run.
PictureDisk pictureDisk(const ModelCamera &camera, int w, int h);

// One picture pixel's part in a map pixel's colour.
struct Tap
{
    qint32 index; // y * stride + x
    float weight;
};

// The weights of the bilinear sample at (x, y) over the disk's pixels only,
// summing to 1: at most 4 taps, the nearest disk pixel alone when none of
// the four is on it; 0 taps when the disk has no pixel.
int diskBilinearTaps(const PictureDisk &disk, qsizetype stride, double x, double y, Tap *taps);

struct LimbPixel
{
    int x;
    float alpha; // the share of the footprint on the visible globe and the picture
    int first;   // taps[first .. first + count) of its row
    int count;
};

struct LimbRow
{
    std::vector<LimbPixel> pixels; // by x
    std::vector<Tap> taps;
};

struct Footprints
{
    Resampling kernel = Resampling::Adaptive;
    int w = 0, h = 0;   // the map
    int gw = 0, gh = 0; // the grid: w + 1 by h + 1 corners, or w by h centres
    std::unique_ptr<float[]> grid; // x, y of each grid point; NaN where hidden
    PictureDisk disk;
    qsizetype stride = 0;
    std::vector<LimbRow> limb; // adaptive only, one per map row
    int top = 0;               // adaptive only: the coarsest pyramid level any footprint reads
    PyramidSpans spans;        // adaptive only: the levels' texels the footprints read

    const float *gridRow(int y) const { return grid.get() + qsizetype(y) * gw * 2; }
};

// The pyramid level (see picturepyramid.h) a footprint of sides lu, lv in
// picture pixels reads: the coarsest that leaves it kLevelTexels texels
// across or more, and no more than kMaxAnisotropy times that along, so that
// its weights take a few texels where its pixels would be many.
constexpr float kLevelTexels = 3.0f;
constexpr float kMaxAnisotropy = 4.0f;
constexpr int kMaxLevel = 15;

inline int footprintLevel(float lu, float lv)
{
    float across = std::max(std::min(lu, lv), std::max(lu, lv) * (1.0f / kMaxAnisotropy)) * (1.0f / kLevelTexels);
    int k = 0;
    for (; across >= 2.0f && k < kMaxLevel; across *= 0.5f)
        ++k;
    return k;
}

// The footprints of `lookup`'s map of a w x h picture with `stride` pixels
// a row, worked out on all threads; false when memory runs out.
bool makeFootprints(const ModelLookup &lookup, Resampling kernel, int w, int h, qsizetype stride, Footprints *f);
