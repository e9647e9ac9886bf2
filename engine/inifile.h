#pragma once
// The program's INI files (settings and circle parameter files): read with
// QSettings, rewritten so that the file is either the old one or a complete
// new one, with its comments and every line the program does not own kept.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace inifile {

using Values = QList<QPair<QString, QVariant>>;

// QSettings on the program's INI files: INI format, UTF-8.
void useProgramFormat(QSettings &s);

// Whether these bytes can be an INI file the program reads: UTF-8 text
// without NUL bytes (a UTF-16 file, as some editors save, is not).
bool isIniText(const QByteArray &bytes);

// Sets `values` (top-level keys) in the INI file at `path` (a link chain is
// followed to its end), keeping every other line as it is: comments, other
// keys and groups. False, with the file as it was, when that cannot be
// done; `error` then says why. A file that is not INI text is never
// rewritten. Like QSettings, it makes a missing folder.
bool write(const QString &path, const Values &values, QString *error = nullptr);

// The lines of `text` with `lines` ("Key=value", keyed by `keys`) put in
// place of the top-level keys of those names, the rest appended to the
// top-level section (made at the top when there is none).
QByteArray spliced(const QByteArray &text, const QStringList &keys, const QList<QByteArray> &lines);

} // namespace inifile
