#include "engineops.h"

#include "convertimage.h"
#include "enginegeometry.h"
#include "parallelrows.h"
#include "pixeltransfer.h"

#include <QPainter>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// About a millisecond of work per block, so that events keep flowing.
qint64 grainFor(int width, int pixelsPerBlock)
{
    return std::max(1, pixelsPerBlock / std::max(1, width));
}

// Columns first to last - 1 of row y, right to left (east ends up to the
// right of the disk centre). Rows beyond half only count their in-picture
// samples.
template <class Sink>
int projectRow(const Projection &p, Sink &sink, qint64 y, double r, int first, int last)
{
    const qint64 row = p.half - 1 - y;
    const bool writes = y < p.half && row < p.outH;
    if (writes)
        sink.beginRow(static_cast<int>(row));
    int errors = 0;
    int sx = 0, sy = 0;
    for (int col = last - 1; col >= first; --col) {
        if (!projectSample(p, col, r, &sx, &sy))
            continue;
        if (y >= p.half)
            ++errors;
        else if (writes)
            sink.put(col, sx, sy);
    }
    if (writes)
        sink.endRow();
    return errors;
}

// Neighbouring rows sample neighbouring circles of the source, so a block of
// rows is walked in bands of columns that keep their part of the source in
// the cache; the generic sink copies whole rows and takes them whole.
template <class Sink>
int projectBlock(const Projection &p, Sink &sink, qint64 first, qint64 last, bool bands)
{
    const int band = bands ? 512 : std::max(1, p.outW);
    std::vector<double> radii;
    for (qint64 i = first; i < last; ++i)
        radii.push_back(sampleRadius(p, p.firstY + i));
    int errors = 0;
    for (int right = p.outW; right > 0; right -= band) {
        for (qint64 i = first; i < last; ++i)
            errors += projectRow(p, sink, p.firstY + i, radii[i - first], std::max(0, right - band), right);
    }
    return errors;
}

// One sink for each worker, made here on the calling thread; one worker
// alone when the images alias.
template <class Sink, class MakeSink>
std::vector<Sink> sinksFor(const MakeSink &makeSink, bool parallel)
{
    std::vector<Sink> sinks;
    for (int i = parallel ? engineThreads() : 1; i > 0; --i)
        sinks.push_back(makeSink());
    return sinks;
}

template <class Sink, class MakeSink>
int projectRows(const Projection &p, const MakeSink &makeSink, bool parallel)
{
    std::vector<Sink> sinks = sinksFor<Sink>(makeSink, parallel);
    std::atomic<int> errors{0};
    const qint64 rows = p.lastY - p.firstY + 1;
    const bool bands = parallel && Sink::kBands;
    const qint64 grain = bands ? 32 : grainFor(p.outW, 1 << 15);
    forRowBlocks(rows, grain, true, int(sinks.size()), [&](qint64 first, qint64 last, int worker) {
        errors += projectBlock(p, sinks[worker], first, last, bands);
    });
    return errors;
}

// A worker's samples of one row.
struct TurnRowSamples
{
    explicit TurnRowSamples(int w) : sx(w), sy(w) {}
    std::vector<int> sx, sy;
};

template <class Sink>
void turnRows(const Turn &t, Sink &sink, TurnRowSamples &s, int outW, qint64 first, qint64 last)
{
    for (qint64 y = first; y < last; ++y) {
        turnSamples(t, static_cast<int>(y), outW, s.sx.data(), s.sy.data());
        sink.beginRow(static_cast<int>(y));
        for (int x = 0; x < outW; ++x) {
            if (s.sx[x] >= 0 && s.sx[x] < t.w && s.sy[x] >= 0 && s.sy[x] < t.h)
                sink.put(x, s.sx[x], s.sy[x]);
        }
        sink.endRow();
    }
}

template <class Sink, class MakeSink>
void turnAll(const Turn &t, int outW, int outH, const MakeSink &makeSink, bool parallel)
{
    std::vector<Sink> sinks = sinksFor<Sink>(makeSink, parallel);
    std::vector<TurnRowSamples> samples(sinks.size(), TurnRowSamples(outW));
    forRowBlocks(outH, grainFor(outW, 1 << 14), false, int(sinks.size()), [&](qint64 first, qint64 last, int worker) {
        turnRows(t, sinks[worker], samples[worker], outW, first, last);
    });
}

void drawPiece(QPainter &painter, int x, const QImage &src, int sx, int width)
{
    if (width > 0)
        painter.drawImage(QPoint(x, 0), src, QRect(sx, 0, width, src.height()));
}

// The drawing of moveImage: dst(x, y) = src((x - shift) mod w, y).
void drawShifted(QImage &dst, const QImage &src, int shift)
{
    const int w = src.width();
    QPainter painter(&dst);
    if (shift > 0) {
        drawPiece(painter, shift, src, 0, w - shift);
        drawPiece(painter, 0, src, w - shift, shift);
    } else if (shift < 0) {
        const int n = -shift;
        drawPiece(painter, 0, src, n, w - n);
        drawPiece(painter, w - n, src, 0, n);
    } else {
        painter.drawImage(0, 0, src);
    }
    painter.end();
}

} // namespace

int projectInto(const ConvertImage &e, const QImage &src, QImage &dst, bool alias)
{
    const Projection p = makeProjection(e, src.width(), src.height(), dst.width(), dst.height());
    if (!p.walks)
        return 0;
    const Target target = targetOf(dst);
    if (!fast32(src, dst))
        return projectRows<GenericSink>(p, [&] { return GenericSink(src, target); }, !alias);
    const Convert32 convert = convert32(pixelKind(src.format()), pixelKind(dst.format()));
    return projectRows<Fast32Sink>(p, [&] { return Fast32Sink(src, target, convert); }, !alias);
}

void rotateInto(const ConvertImage &e, int mode, int angle, const QImage &src, QImage &dst, bool alias)
{
    const int outW = std::min(src.width(), dst.width());
    const int outH = std::min(src.height(), dst.height());
    if (outW <= 0 || outH <= 0)
        return;
    const Turn t = makeTurn(e.pi, mode, angle, src.width(), src.height(), outW);
    const Target target = targetOf(dst);
    if (!fast32(src, dst)) {
        turnAll<GenericSink>(t, outW, outH, [&] { return GenericSink(src, target); }, !alias);
        return;
    }
    const Convert32 convert = convert32(pixelKind(src.format()), pixelKind(dst.format()));
    turnAll<Fast32Sink>(t, outW, outH, [&] { return Fast32Sink(src, target, convert); }, !alias);
}

void moveInto(double angle, const QImage &src, QImage &dst)
{
    int shift = 0;
    if (src.isNull() || dst.isNull() || !moveShift(src.width(), angle, &shift))
        return;
    // One painter, on this thread: the drawing is a copy, bound by memory,
    // which threads hardly speed up (and painters on pool threads would give
    // each of them an allocation arena of its own).
    drawShifted(dst, src, shift);
}
