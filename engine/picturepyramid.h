#pragma once
// A picture's 2 x 2 box levels for the adaptive kernel: level k's texel
// (i, j) is the mean of the picture's pixels [2^k i, 2^k (i + 1)) x
// [2^k j, 2^k (j + 1)), so that a footprint many pixels wide reads a few
// texels of a coarser level in place of every pixel under it. Made once
// a frame, premultiplied or opaque as the picture is.
#include <QRgb>
#include <QtGlobal>
#include <memory>
#include <vector>

struct PyramidLevel
{
    const QRgb *bits = nullptr;
    qsizetype stride = 0;
    int w = 0, h = 0;
};

// The texels a map reads of each level: per level k >= 1 (lo[k], hi[k]) and
// texel row j, columns lo[k][j] .. hi[k][j], none where lo > hi. A level
// without a row list is read whole.
struct PyramidSpans
{
    std::vector<std::vector<int>> lo, hi;

    bool listed(int k) const { return size_t(k) < lo.size() && !lo[size_t(k)].empty(); }
};

class PicturePyramid
{
public:
    // Levels 1..top of the w x h picture at `bits`, on all threads; false
    // when memory runs out. Level 0 is the picture itself, kept by the caller.
    // With `spans`, only the texels they list (which hold those the next
    // level's listed texels are made from).
    bool build(const QRgb *bits, qsizetype stride, int w, int h, int top, const PyramidSpans *spans = nullptr);
    // The top level that build() makes of a w x h picture when asked for
    // `top`: levels end at a single texel.
    static int topFor(int w, int h, int top);
    int top() const { return int(levels.size()) - 1; }
    const PyramidLevel &level(int k) const { return levels[size_t(k)]; }

private:
    std::vector<PyramidLevel> levels;
    std::unique_ptr<QRgb[]> store;
};
