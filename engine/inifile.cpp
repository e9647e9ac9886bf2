#include "inifile.h"

#include "safewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QTextCodec>

namespace inifile {

namespace {

// A value in the text form in which the file holds it.
QByteArray asText(const QVariant &v)
{
    return v.type() == QVariant::ByteArray ? v.toByteArray() : v.toString().toUtf8();
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The key of a "key=value" line, or empty for a comment, a section or other text.
QByteArray keyOf(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || t.startsWith('['))
        return QByteArray();
    const int eq = t.indexOf('=');
    return eq > 0 ? t.left(eq).trimmed() : QByteArray();
}

bool isSection(const QByteArray &line)
{
    return line.trimmed().startsWith('[');
}

// QSettings keeps top-level keys in [General], and reads keys above the
// first section as top-level too.
bool isGeneral(const QByteArray &line)
{
    return line.trimmed().compare("[General]", Qt::CaseInsensitive) == 0;
}

// The values as QSettings encodes them ("Key=value" lines), written by
// QSettings itself into a scratch file beside `target`.
bool encodedLines(const QFileInfo &target, const Values &values, QList<QByteArray> *lines)
{
    QTemporaryFile scratch(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!scratch.open())
        return false;
    scratch.close();
    {
        QSettings s(scratch.fileName(), QSettings::IniFormat);
        useProgramFormat(s);
        for (const auto &v : values)
            s.setValue(v.first, v.second);
        s.sync();
        if (s.status() != QSettings::NoError)
            return false;
    }
    QFile file(scratch.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QHash<QByteArray, QByteArray> byKey;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!keyOf(line).isEmpty())
            byKey.insert(keyOf(line), line.trimmed());
    for (const auto &v : values) {
        const QByteArray line = byKey.value(v.first.toUtf8());
        if (line.isEmpty())
            return false;
        lines->append(line);
    }
    return true;
}

// Read under a name QSettings has never seen: it caches files by name.
bool holdsValues(const QString &fileName, const Values &values)
{
    QSettings check(fileName, QSettings::IniFormat);
    useProgramFormat(check);
    for (const auto &v : values)
        if (asText(check.value(v.first)) != asText(v.second))
            return false;
    // A format error only says that the file holds lines that are no INI (kept as they are).
    return check.status() != QSettings::AccessError;
}

} // namespace

void useProgramFormat(QSettings &s)
{
    s.setIniCodec("UTF-8");
}

bool isIniText(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return false;
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}

QByteArray spliced(const QByteArray &text, const QStringList &keys, const QList<QByteArray> &lines)
{
    QHash<QByteArray, int> wanted;
    for (int i = 0; i < keys.size(); ++i)
        wanted.insert(keys[i].toUtf8(), i);
    QList<QByteArray> out = text.isEmpty() ? QList<QByteArray>() : text.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    QSet<int> placed;
    bool topLevel = true; // above the first section, or in [General]
    int generalEnd = -1;  // where keys not yet there go
    bool sawGeneral = false;
    for (int i = 0; i < out.size(); ++i) {
        if (isSection(out[i])) {
            if (topLevel && sawGeneral)
                generalEnd = i;
            topLevel = isGeneral(out[i]);
            sawGeneral = sawGeneral || topLevel;
            if (topLevel)
                generalEnd = i + 1;
            continue;
        }
        if (!topLevel)
            continue;
        const auto it = wanted.constFind(keyOf(out[i]));
        if (it == wanted.constEnd()) {
            if (!out[i].trimmed().isEmpty())
                generalEnd = i + 1;
            continue;
        }
        // A key given twice keeps its first place only.
        if (placed.contains(it.value())) {
            out.removeAt(i--);
            continue;
        }
        out[i] = lines[it.value()];
        placed.insert(it.value());
        generalEnd = i + 1;
    }
    QList<QByteArray> missing;
    for (int i = 0; i < lines.size(); ++i)
        if (!placed.contains(i))
            missing.append(lines[i]);
    if (!missing.isEmpty()) {
        if (generalEnd < 0) {
            // No top-level section: one at the top, as QSettings makes it.
            missing.prepend("[General]");
            if (!out.isEmpty())
                missing.append(QByteArray());
            generalEnd = 0;
        }
        for (int i = 0; i < missing.size(); ++i)
            out.insert(generalEnd + i, missing[i]);
    }
    QByteArray result;
    for (const QByteArray &line : out)
        result += line + '\n';
    return result;
}

bool write(const QString &path, const Values &values, QString *error)
{
    const QFileInfo target = safewrite::finalTarget(path);
    if (target.exists() && !(target.isFile() && target.isWritable()))
        return fail(error, QStringLiteral("not a writable file"));
    QByteArray old;
    if (target.exists()) {
        QFile file(target.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return fail(error, file.errorString());
        old = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fail(error, file.errorString());
        if (!isIniText(old))
            return fail(error, QStringLiteral("not INI text: kept as it is"));
    }
    QDir().mkpath(target.absolutePath());
    QList<QByteArray> lines;
    if (!encodedLines(target, values, &lines))
        return fail(error, QStringLiteral("cannot be written"));
    QStringList keys;
    for (const auto &v : values)
        keys << v.first;
    safewrite::Options options;
    options.check = [&](const QString &written) { return holdsValues(written, values); };
    return safewrite::replaceFile(path, spliced(old, keys, lines), error, options);
}

} // namespace inifile
