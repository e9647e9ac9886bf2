#pragma once
#include "parallelrows.h"

#include <QtGlobal>
#include <algorithm>
#if defined(__linux__)
#include <sys/mman.h>
#endif

// Large maps and lookups are written once from end to end: huge pages spare
// the kernel most of the page faults (where the system leaves them to the
// program).
inline void preferHugePages(void *data, qsizetype bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const quintptr huge = 2 * 1024 * 1024;
    const quintptr begin = (reinterpret_cast<quintptr>(data) + huge - 1) & ~(huge - 1);
    const quintptr end = (reinterpret_cast<quintptr>(data) + quintptr(bytes)) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Takes the pages of `bytes` on every core, on huge pages where the system
// gives them: a decoder on one thread then writes them without a fault.
inline void touchPages(uchar *data, qint64 bytes)
{
    constexpr qint64 kTouchBytes = 2 * 1024 * 1024;
    preferHugePages(data, qsizetype(bytes));
    // Below a few blocks the calling thread does it alone (threads started
    // for it would cost more, and reserve memory each).
    const qint64 blocks = (bytes + kTouchBytes - 1) / kTouchBytes;
    const int workers = blocks < 8 ? 1 : engineThreads();
    forRowBlocks(blocks, 1, false, workers, [&](qint64 b, qint64, int) {
        // A byte a page is enough: the kernel clears the page it hands out.
        volatile uchar *page = data + b * kTouchBytes;
        for (qint64 at = 0; at < std::min(kTouchBytes, bytes - b * kTouchBytes); at += 4096)
            page[at] = 0;
    });
}
