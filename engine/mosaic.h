#pragma once
// Blends the pictures of a mosaic job into one map. Every map pixel takes
// the pictures that see its centre, each sampled bilinearly where it sees
// it and weighted by viewWeight (mosaicweights.h); optionally each picture's
// brightness is first divided by its limb darkening and scaled by gains per
// channel fitted over all overlaps at once. Pictures are decoded one at a
// time (a few are kept between the two passes while memory allows), so
// memory holds the map's sums and about two pictures, whatever their number.
#include "mosaicjob.h"
#include "mosaicweights.h"

#include <QImage>
#include <QSize>
#include <array>
#include <functional>
#include <vector>

// The picture of entry `index`; a null image with `why` set when it cannot
// be had. Called from more than one thread, never twice at once for one
// index.
using MosaicLoader = std::function<QImage(int index, QString *why)>;

// Reads each entry's file with loadPicture.
MosaicLoader mosaicFileLoader(const MosaicJob &job);

struct MosaicOptions
{
    QSize size; // empty: the job's output size
    // Decoded pictures kept between the passes, in bytes (-1: up to a
    // share of the free memory).
    qint64 keepBytes = -1;
    // A caller on the GUI thread processes events while it works; it must
    // keep itself from starting a second mosaic meanwhile.
    bool events = false;
    // Called after each picture of each pass with the pictures done and
    // the whole count; false stops the work (no map then).
    std::function<bool(int done, int total)> progress;
};

using ChannelGains = std::array<double, 3>; // red, green, blue

struct MosaicResult
{
    QImage map; // ARGB32: opaque where any picture sees, transparent black elsewhere
    QString problem; // why there is no map, naming the picture at fault
    bool stopped = false; // the progress callback asked to stop
    std::vector<ChannelGains> gains; // per entry; 1 without matching
};

MosaicResult makeMosaic(const MosaicJob &job, const MosaicLoader &load, const MosaicOptions &options = MosaicOptions());

// Why an entry with a picture of `picture`'s size cannot be used, or
// empty: conversionProblem of its geometry.
QString mosaicEntryProblem(const MosaicEntry &entry, const QSize &picture);

// Where an entry's picture counts on a w x h map: its weight scaled so that
// the view from straight above is 255, 0 where it does not see or only
// beyond the usable limit. Null when the entry cannot be used.
QImage mosaicCoverage(const MosaicEntry &entry, const QSize &picture, const MosaicBlend &blend, int w, int h);

// The gains (per picture and channel) that make the overlapping samples
// agree best in least squares: for each channel, the sum over every pair
// and every shared map pixel p of weight(p) * (g_i a_i(p) - g_j a_j(p))^2,
// over all pictures at once, with the gains' weighted mean held at 1.
// `samples[i]` holds four floats a map pixel (weight, red, green, blue),
// weight 0 where picture i does not count; all of one size.
std::vector<ChannelGains> fitGains(const std::vector<std::vector<float>> &samples);
