/*
 * Makes a size-limited tmpfs that can be filled up, and records a folder tree for comparison. The
 * constructor either mounts or leaves the cause in `reason`, and the destructor unmounts only what
 * was mounted. fill() needs a successful mount, since it writes until the file system holding the
 * folder refuses.
 */
#include "hostilefs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace hostilefs {

SmallFileSystem::SmallFileSystem(const QString &folder, int kib)
    : path(folder)
{
    QDir().mkpath(folder);
    if (!testutil::runningAsRoot()) {
        reason = QStringLiteral("mounting a small tmpfs needs root");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(kib) + "k";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        reason = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // MNT_DETACH takes the mount out of the tree even while files on it are still open.
    if (mounted)
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}

// Written unbuffered, so that the refusal comes here and not at some later flush.
void SmallFileSystem::fill(int spareBytes)
{
    const int fd = ::open(QFile::encodeName(path + "/filler").constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    const QByteArray block(512, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.constData(), block.size())) > 0;)
        size += n;
    // With 65536 bytes written and 4096 to spare, the filler shrinks to 61440; a `spareBytes`
    // above what was written empties it.
    if (::ftruncate(fd, size > spareBytes ? size - spareBytes : 0) != 0)
        qWarning("cannot give back room on the small file system");
    ::close(fd);
}

QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> seen;
    const QDir base(folder);
    // Hidden and System entries count too, so leftover dot files and dangling links show up as
    // changes.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile file(p);
        if (it.fileInfo().isDir())
            seen.insert(base.relativeFilePath(p), "<folder>");
        else
            seen.insert(base.relativeFilePath(p), file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>");
    }
    return seen;
}

} // namespace hostilefs
