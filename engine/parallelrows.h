#pragma once
#include <QtGlobal>
#include <functional>

// Threads the engine works with, the calling thread included: the global
// thread pool's maximum (QThreadPool::globalInstance()->maxThreadCount()).
int engineThreads();

// Calls body(first, last, worker) on consecutive blocks of `grain` rows that
// cover [0, rows), on the calling thread (worker 0) together with threads of
// the global pool (workers 1 to workers - 1, at most engineThreads() in all).
// With `events`, a caller on the GUI thread processes pending events between
// its blocks; a conversion started from them runs nested, on its own state.
// Returns when every block is done. Whatever a block needs is best made
// beforehand, one per worker: memory taken on a pool thread gives that
// thread an allocation arena of its own.
void forRowBlocks(qint64 rows, qint64 grain, bool events, int workers,
                  const std::function<void(qint64, qint64, int)> &body);
