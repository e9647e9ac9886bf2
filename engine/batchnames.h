#pragma once
// The names of a batch's maps: each input's output path from a name pattern,
// and the lists that cannot be converted as named because two maps would
// land on one file or a map would replace a picture of the batch.
#include <QList>
#include <QString>
#include <QStringList>

namespace batchnames {

// The window's name for a saved map: "SF-" and the picture's base name (up
// to its first dot). Its batch names maps "{base}" or "map_{index}".
extern const char *const windowPattern;

// Empty when `pattern` can name files; else why not. Known fields: {stem}
// (the name without its last suffix), {base} (without any suffix, as the
// window cuts names), {index} and {index:N} (the place in the list from 0,
// padded with zeros to N digits).
QString patternProblem(const QString &pattern);

// The file name (with "." and `suffix`) that `pattern` gives the picture at
// `input`, `index`-th in its list.
QString fileName(const QString &pattern, const QString &input, int index, const QString &suffix);

// The absolute output path of every input, in `folder` or, when `folder` is
// empty, beside the input.
QStringList outputPaths(const QStringList &inputs, const QString &folder, const QString &pattern,
                        const QString &suffix);

struct Clash
{
    enum Kind { SameOutput, ReplacesInput } kind = SameOutput;
    int first = 0;  // an input
    int second = 0; // SameOutput: the other input; ReplacesInput: the input that would be replaced
    QString output;
};

// Every input whose output another input's output (the earlier of them is
// `first`) or one of the inputs also names, in list order; an input listed
// twice clashes with itself.
QList<Clash> clashes(const QStringList &inputs, const QStringList &outputs);

// A line for a message: "a.jpg and b.jpg would both write out/x.jpg".
QString describe(const Clash &clash, const QStringList &inputs);

} // namespace batchnames
