/*
 * Finds where each lookup row has samples, dropping the -1 ends and noting the longest hole
 * between, with the rows shared among threads.
 */
#include "gatherrow.h"

#include "parallelrows.h"

#include <new>

RowSpan rowSpan(const qint32 *index, int w)
{
    int first = 0;
    while (first < w && index[first] < 0)
        ++first;
    int last = w;
    while (last > first && index[last - 1] < 0)
        --last;
    // Starting the gap empty at `last` leaves colourSpan a single run when no hole turns up.
    RowSpan s{first, last, last, last};
    for (int x = first; x < last;) {
        if (index[x] >= 0) {
            ++x;
            continue;
        }
        const int gap = x;
        while (index[x] < 0)
            ++x; // stops at last - 1 at the latest, which has a sample
        // Shorter holes stay inside the runs: offsets -1 5 -1 -1 7 -1 8 give first 1, gap 2 to 4,
        // last 7.
        if (x - gap > s.gapLast - s.gapFirst) {
            s.gapFirst = gap;
            s.gapLast = x;
        }
    }
    return s;
}

std::unique_ptr<RowSpan[]> rowSpans(const qint32 *index, int w, int h)
{
    std::unique_ptr<RowSpan[]> spans(new (std::nothrow) RowSpan[size_t(h)]);
    if (!spans)
        return spans;
    constexpr qint64 kRowsPerBlock = 64;
    forRowBlocks(h, kRowsPerBlock, true, engineThreads(), [&](qint64 first, qint64 last, int) {
        for (qint64 y = first; y < last; ++y)
            spans[size_t(y)] = rowSpan(index + y * w, w);
    });
    return spans;
}
