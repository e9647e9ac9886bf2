/*
 * Puts an inotify watch on one file and tells whether a descriptor opened without write access has
 * been closed on it since. waitForRead runs the event loop and has readSeen empty the queue of
 * events on each turn; once a close has been seen, the answer stays true.
 */
#include "openwatch.h"

#include "testutil.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

namespace testutil {

OpenWatch::OpenWatch(const QString &path)
{
    // Without IN_NONBLOCK the read in readSeen would block on an empty queue and stop the event
    // loop.
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0)
        watch = inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_CLOSE_NOWRITE);
    if (watch < 0)
        qWarning("OpenWatch: cannot watch %s", qPrintable(path));
}

OpenWatch::~OpenWatch()
{
    if (fd >= 0)
        ::close(fd);
}

bool OpenWatch::readSeen()
{
    if (seen || fd < 0)
        return seen;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            seen = seen || (event->mask & IN_CLOSE_NOWRITE);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return seen;
}

bool OpenWatch::waitForRead(int ms, const std::function<bool()> &giveUp)
{
    if (!isWatching())
        return false;
    waitFor([&] { return readSeen() || (giveUp && giveUp()); }, ms);
    // Asked once more, as the wait may have ended through giveUp just as the event came in.
    return readSeen();
}

} // namespace testutil
