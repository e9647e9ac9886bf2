/*
 * Expands a name pattern into one output path per input and finds the paths that collide. A
 * pattern goes through patternProblem first, because the expansion itself does not reject unknown
 * fields. outputPaths then builds the list with fileName, and clashes pairs it with the inputs by
 * position: outputs[i] must belong to inputs[i]. describe needs that same input list, as a Clash
 * holds indexes into it.
 */
#include "batchnames.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace batchnames {

const char *const windowPattern = "SF-{base}";

namespace {

const QRegularExpression &fieldPattern()
{
    // At most two digits may follow the colon, so "{index:123}" is no match and its braces are
    // left for patternProblem to report.
    static const QRegularExpression re(QStringLiteral("\\{([a-z]+)(?::(\\d{1,2}))?\\}"));
    return re;
}

// Paths compare as the file system finds them: a folder reached through a
// link or written as "a/../b" is the same folder.
QString samePathKey(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // canonicalFilePath is empty for a folder that does not exist yet; the absolute path stands in
    // then.
    const QString real = QFileInfo(folder).canonicalFilePath();
    return QDir::cleanPath((real.isEmpty() ? folder : real) + QLatin1Char('/') + info.fileName());
}

QString field(const QRegularExpressionMatch &m, const QFileInfo &input, int index)
{
    const QString name = m.captured(1);
    if (name == QLatin1String("stem"))
        return input.completeBaseName();
    if (name == QLatin1String("base"))
        return input.baseName();
    // Without a width captured(2) is empty and toInt gives 0, so nothing is padded. For index 7,
    // {index:3} gives "007".
    return QStringLiteral("%1").arg(index, m.captured(2).toInt(), 10, QLatin1Char('0'));
}

} // namespace

QString patternProblem(const QString &pattern)
{
    if (pattern.isEmpty())
        return QStringLiteral("is empty");
    if (pattern.contains(QLatin1Char('/')))
        return QStringLiteral("names a folder (only a file name may be given)");
    QString rest = pattern;
    auto it = fieldPattern().globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        if (name != QLatin1String("stem") && name != QLatin1String("base") && name != QLatin1String("index"))
            return QStringLiteral("has an unknown field {%1} (known: {stem}, {base}, {index})").arg(name);
        if (name != QLatin1String("index") && !m.captured(2).isEmpty())
            return QStringLiteral("pads {%1}, which is no number").arg(name);
        // Matching runs on pattern, so cutting fields out of rest does not disturb it. "{{stem}"
        // leaves "{", which the check below refuses.
        rest.replace(m.captured(0), QString());
    }
    if (rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}')))
        return QStringLiteral("has a brace outside {stem}, {base} or {index}");
    return QString();
}

QString fileName(const QString &pattern, const QString &input, int index, const QString &suffix)
{
    const QFileInfo info(input);
    QString name;
    int from = 0;
    auto it = fieldPattern().globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The literal text since the last field, then the field: "map_{index}" at index 4 with
        // suffix "png" becomes "map_4.png".
        name += pattern.midRef(from, m.capturedStart() - from) + field(m, info, index);
        from = m.capturedEnd();
    }
    return name + pattern.midRef(from) + QLatin1Char('.') + suffix;
}

QStringList outputPaths(const QStringList &inputs, const QString &folder, const QString &pattern,
                        const QString &suffix)
{
    // Stays empty for an empty folder, since QDir would take that as the current directory.
    const QString base = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
    QStringList outputs;
    outputs.reserve(inputs.size());
    for (int i = 0; i < inputs.size(); ++i) {
        const QString dir = base.isEmpty() ? QFileInfo(inputs[i]).absolutePath() : base;
        outputs.append(QDir::cleanPath(dir + QLatin1Char('/') + fileName(pattern, inputs[i], i, suffix)));
    }
    return outputs;
}

QList<Clash> clashes(const QStringList &inputs, const QStringList &outputs)
{
    // All inputs are entered before any output is looked up, so a map that would replace a later
    // picture is found too.
    QHash<QString, int> inputAt;
    for (int i = 0; i < inputs.size(); ++i)
        inputAt.insert(samePathKey(inputs[i]), i);
    QHash<QString, int> outputOf;
    QList<Clash> found;
    for (int i = 0; i < outputs.size(); ++i) {
        const QString key = samePathKey(outputs[i]);
        const auto replaced = inputAt.constFind(key);
        if (replaced != inputAt.constEnd())
            found.append({Clash::ReplacesInput, i, replaced.value(), outputs[i]});
        // The first output of a path stays the stored one: three equal paths at 0, 1 and 2 give
        // the pairs (0, 1) and (0, 2).
        const auto earlier = outputOf.constFind(key);
        if (earlier != outputOf.constEnd())
            found.append({Clash::SameOutput, earlier.value(), i, outputs[i]});
        else
            outputOf.insert(key, i);
    }
    return found;
}

QString describe(const Clash &clash, const QStringList &inputs)
{
    const QString first = inputs.value(clash.first);
    const QString second = inputs.value(clash.second);
    if (clash.kind == Clash::ReplacesInput)
        return clash.first == clash.second
                ? QStringLiteral("the map of %1 would be written over that picture itself").arg(first)
                : QStringLiteral("the map of %1 would be written over the picture %2").arg(first, second);
    // The keys catch one file listed under two spellings, such as "a.jpg" and "./a.jpg".
    if (first == second || samePathKey(first) == samePathKey(second))
        return QStringLiteral("%1 is listed twice (both would write %2)").arg(first, clash.output);
    return QStringLiteral("%1 and %2 would both write %3").arg(first, second, clash.output);
}

} // namespace batchnames
