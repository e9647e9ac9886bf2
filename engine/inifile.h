#pragma once
// The program's INI files (settings and circle parameter files): read with
// QSettings, rewritten so that the file is either the old one or a complete
// new one.
#include <QList>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace inifile {

using Values = QList<QPair<QString, QVariant>>;

// QSettings on the program's INI files: INI format, UTF-8.
void useProgramFormat(QSettings &s);

// Sets `values` (top-level keys) in the INI file at `path`, keeping its other
// keys and groups. False, with the file as it was, when that cannot be done.
// Like QSettings, it makes a missing folder and leaves a read-only file alone.
bool write(const QString &path, const Values &values);

} // namespace inifile
