#pragma once
// Places where writes and reads fail: folders without write permission, files
// without read permission, and a file system that is full. They must fail for
// root too, since CI runs as root (permissions.h makes root obey permissions).
#include "permissions.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace hostilefs {

// A tmpfs of a few pages mounted on `folder` (root only). fill() writes a
// filler file until the file system refuses more data, then gives back
// `spareBytes` (whole pages), so that a write can start and run out midway.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &folder, int kib = 64);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return mounted; }
    QString whyNot() const { return reason; }
    void fill(int spareBytes = 0);

private:
    QString path;
    bool mounted = false;
    QString reason;
};

// Every file and folder below `folder` (relative paths), with the bytes of the
// files; folders map to a marker. Two equal snapshots mean nothing changed.
QMap<QString, QByteArray> snapshot(const QString &folder);

} // namespace hostilefs
