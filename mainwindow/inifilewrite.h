#pragma once
// Rewriting an INI file so that it is either the old file or a complete new
// one. QSettings alone does not promise that in Qt 5: its save file ignores a
// write error met while flushing at commit, so a disk that runs full leaves
// an empty or cut file in place of the old one. Here QSettings merges the new
// values into a scratch copy of the old file; that text is then written again
// with every write checked, read back, and only then moved over the old file.
// A cut scratch copy cannot pass: it would end inside a line or lack a key,
// or the disk that cut it has no room for the second write.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QSettings>
#include <QTemporaryFile>
#include <QVariant>
#include <cstdio>

namespace inifile {

using Values = QList<QPair<QString, QVariant>>;

// QSettings on the program's INI files: INI format, UTF-8.
inline void useProgramFormat(QSettings &s)
{
    s.setIniCodec("UTF-8");
}

// A value in the text form in which the file holds it.
inline QByteArray asText(const QVariant &v)
{
    return v.type() == QVariant::ByteArray ? v.toByteArray() : v.toString().toUtf8();
}

inline bool openBeside(QTemporaryFile &file, const QFileInfo &target)
{
    file.setFileTemplate(target.absoluteFilePath() + ".XXXXXX");
    return file.open();
}

inline bool writeAll(QFile &file, const QByteArray &bytes)
{
    return file.write(bytes) == bytes.size() && file.flush();
}

inline QFileDevice::Permissions permissionsFor(const QFileInfo &target)
{
    if (target.exists())
        return QFile(target.absoluteFilePath()).permissions();
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

// The old file's text with `values` merged in by QSettings, which keeps every
// other key and group, in `scratch`; empty when that fails.
inline QByteArray mergedText(QTemporaryFile &scratch, const QFileInfo &target, const Values &values)
{
    if (!openBeside(scratch, target))
        return QByteArray();
    if (target.exists()) {
        QFile old(target.absoluteFilePath());
        if (!old.open(QIODevice::ReadOnly) || !writeAll(scratch, old.readAll()))
            return QByteArray();
    }
    scratch.close();
    {
        QSettings s(scratch.fileName(), QSettings::IniFormat);
        useProgramFormat(s);
        for (const auto &v : values)
            s.setValue(v.first, v.second);
        s.sync();
        // A format error only says that the old file held lines that are no
        // INI; they are dropped, and the new text is still checked below.
        if (s.status() == QSettings::AccessError)
            return QByteArray();
    }
    QFile merged(scratch.fileName());
    return merged.open(QIODevice::ReadOnly) ? merged.readAll() : QByteArray();
}

// Read under a name QSettings has never seen: it caches files by name.
inline bool holdsValues(const QString &fileName, const Values &values)
{
    QSettings check(fileName, QSettings::IniFormat);
    useProgramFormat(check);
    for (const auto &v : values)
        if (asText(check.value(v.first)) != asText(v.second))
            return false;
    return check.status() != QSettings::AccessError;
}

// Sets `values` (top-level keys) in the INI file at `path`, keeping its other
// keys. False, with the file as it was, when that cannot be done. Like
// QSettings, it makes a missing folder and leaves a read-only file alone.
inline bool write(const QString &path, const Values &values)
{
    const QFileInfo target(QFileInfo(path).isSymLink() ? QFileInfo(path).symLinkTarget() : path);
    if (target.exists() && !(target.isFile() && target.isWritable()))
        return false;
    QDir().mkpath(target.absolutePath());
    // The scratch copy stays until the end, so that its room is still taken.
    QTemporaryFile scratch;
    const QByteArray text = mergedText(scratch, target, values);
    if (text.isEmpty() || !text.endsWith('\n'))
        return false;
    QTemporaryFile file;
    if (!openBeside(file, target) || !writeAll(file, text) || !file.setPermissions(permissionsFor(target)))
        return false;
    file.close();
    if (!holdsValues(file.fileName(), values))
        return false;
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

} // namespace inifile
