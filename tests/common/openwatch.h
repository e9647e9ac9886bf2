#pragma once
// Tells when another process has read a file: the kernel reports every close
// of the file after reading (inotify). A program that has read the picture it
// was started on has run its start-up step, which shows even in a build whose
// debug lines are compiled out.
#include <QString>
#include <functional>

namespace testutil {

class OpenWatch
{
public:
    // Watches `path` from now on; the file must exist.
    explicit OpenWatch(const QString &path);
    ~OpenWatch();
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool isWatching() const { return watch >= 0; }
    // Runs the event loop until the file has been read and closed since the
    // watch began, or `ms` pass, or `giveUp` holds (say, the reader ended);
    // true when it was read.
    bool waitForRead(int ms, const std::function<bool()> &giveUp = {});

private:
    bool readSeen();

    int fd = -1;
    int watch = -1;
    bool seen = false;
};

} // namespace testutil
