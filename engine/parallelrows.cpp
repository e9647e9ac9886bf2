#include "parallelrows.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

struct Job
{
    const std::function<void(qint64, qint64, int)> *body;
    qint64 rows;
    qint64 grain;
    std::atomic<qint64> next{0};
    QSemaphore helpersDone;

    // Takes the next block and runs it; false when none is left.
    bool runBlock(int worker)
    {
        const qint64 first = next.fetch_add(1) * grain;
        if (first >= rows)
            return false;
        (*body)(first, std::min(rows, first + grain), worker);
        return true;
    }
};

// A pool thread's share: blocks until none is left. Owned by the caller,
// which either takes it back unstarted or waits for it.
class Helper : public QRunnable
{
public:
    Helper(Job *job, int worker) : job(job), worker(worker) { setAutoDelete(false); }
    void run() override
    {
        while (job->runBlock(worker)) {
        }
        job->helpersDone.release();
    }

private:
    Job *job;
    int worker;
};

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

int engineThreads()
{
    return std::max(1, QThreadPool::globalInstance()->maxThreadCount());
}

void forRowBlocks(qint64 rows, qint64 grain, bool events, int workers,
                  const std::function<void(qint64, qint64, int)> &body)
{
    if (rows <= 0)
        return;
    Job job;
    job.body = &body;
    job.rows = rows;
    job.grain = std::max<qint64>(1, grain);
    const qint64 blocks = (rows + job.grain - 1) / job.grain;
    const qint64 threads = std::min(workers, engineThreads());
    const qint64 helperCount = std::max<qint64>(0, std::min(threads - 1, blocks - 1));
    QThreadPool *pool = QThreadPool::globalInstance();
    std::vector<std::unique_ptr<Helper>> helpers;
    for (qint64 i = 0; i < helperCount; ++i) {
        helpers.push_back(std::make_unique<Helper>(&job, int(i) + 1));
        pool->start(helpers.back().get());
    }
    const bool processEvents = events && onGuiThread();
    bool ranBlock = false;
    while (job.runBlock(0)) {
        ranBlock = true;
        if (processEvents)
            QCoreApplication::processEvents();
    }
    // The pool may have taken every block: events still get their turn, so
    // that input during any conversion is handled while it runs.
    if (processEvents && !ranBlock)
        QCoreApplication::processEvents();
    // Helpers still queued (the pool busy, say with an outer conversion) are
    // not waited for.
    for (auto &h : helpers) {
        if (pool->tryTake(h.get()))
            job.helpersDone.release();
    }
    job.helpersDone.acquire(static_cast<int>(helpers.size()));
}
