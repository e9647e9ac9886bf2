#pragma once
#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <functional>

namespace safewrite {

struct Options
{
    // Called with the complete new file's path before it replaces the old
    // one; false keeps the old file.
    std::function<bool(const QString &)> check;
};

// The file a path names: for a symbolic link, or a chain of them, the file
// the chain ends at.
QFileInfo finalTarget(const QString &path);

// Replaces the file at `path` (for a symbolic link, or a chain of them: its
// final target) with `bytes`, so that the file is always either the old one
// or the complete new one. The bytes go to a temporary file beside the
// target, every write and the flush checked (Qt 5's QSaveFile does not see
// an error met while flushing at commit), which is renamed over the target
// only then. The old file's permissions are kept where the file system
// allows. False, with the target as it was and no temporary file left, when
// any step fails; `error` then says why.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                 const Options &options = Options());

} // namespace safewrite
