#include "safewrite.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace safewrite {

namespace {

// Links are followed to the file they end at; a loop gives up after this many.
constexpr int kMaxLinks = 40;

QFileDevice::Permissions permissionsFor(const QFileInfo &target)
{
    if (target.exists())
        return QFile(target.absoluteFilePath()).permissions();
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

// The rename itself is kept by the folder; best effort, as some file systems
// cannot sync a folder.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

QFileInfo finalTarget(const QString &path)
{
    QFileInfo target(path);
    for (int i = 0; i < kMaxLinks && target.isSymLink(); ++i)
        target = QFileInfo(target.symLinkTarget());
    return target;
}

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error, const Options &options)
{
    const QFileInfo target = finalTarget(path);
    if (target.isSymLink())
        return fail(error, QStringLiteral("too many symbolic links"));
    if (target.exists() && !(target.isFile() && target.isWritable()))
        return fail(error, QStringLiteral("not a writable file"));
    QTemporaryFile file(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return fail(error, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(error, file.errorString());
    // On the disk before it counts: after a power cut the target is the old
    // file or the new one, never an empty one.
    if (::fsync(file.handle()) != 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    // Best effort: some file systems (FAT through FUSE) refuse any change.
    file.setPermissions(permissionsFor(target));
    file.close();
    if (options.check && !options.check(file.fileName()))
        return fail(error, QStringLiteral("the written file does not read back"));
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);
    syncFolder(target.absolutePath());
    return true;
}

} // namespace safewrite
