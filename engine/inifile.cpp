#include "inifile.h"

#include "safewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace inifile {

namespace {

// A value in the text form in which the file holds it.
QByteArray asText(const QVariant &v)
{
    return v.type() == QVariant::ByteArray ? v.toByteArray() : v.toString().toUtf8();
}

// The old file's text with `values` merged in by QSettings, which keeps every
// other key and group, in `scratch` beside the target; empty when that fails.
QByteArray mergedText(QTemporaryFile &scratch, const QFileInfo &target, const Values &values)
{
    scratch.setFileTemplate(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!scratch.open())
        return QByteArray();
    if (target.exists()) {
        QFile old(target.absoluteFilePath());
        if (!old.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray text = old.readAll();
        if (scratch.write(text) != text.size() || !scratch.flush())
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
bool holdsValues(const QString &fileName, const Values &values)
{
    QSettings check(fileName, QSettings::IniFormat);
    useProgramFormat(check);
    for (const auto &v : values)
        if (asText(check.value(v.first)) != asText(v.second))
            return false;
    return check.status() != QSettings::AccessError;
}

} // namespace

void useProgramFormat(QSettings &s)
{
    s.setIniCodec("UTF-8");
}

// QSettings' own save would be simpler, but in Qt 5 it ignores a write error
// met while flushing, so a disk that runs full leaves an empty or cut file in
// place of the old one. A cut scratch copy cannot pass: it would end inside a
// line or lack a key, or the disk that cut it has no room for the second write.
bool write(const QString &path, const Values &values)
{
    const QFileInfo target = safewrite::finalTarget(path);
    if (target.exists() && !(target.isFile() && target.isWritable()))
        return false;
    QDir().mkpath(target.absolutePath());
    // The scratch copy stays until the end, so that its room is still taken.
    QTemporaryFile scratch;
    const QByteArray text = mergedText(scratch, target, values);
    if (text.isEmpty() || !text.endsWith('\n'))
        return false;
    safewrite::Options options;
    options.check = [&](const QString &written) { return holdsValues(written, values); };
    return safewrite::replaceFile(path, text, nullptr, options);
}

} // namespace inifile
