#pragma once
#include <QtGlobal>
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
