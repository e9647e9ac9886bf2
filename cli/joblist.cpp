/*
 * Turns the options' list files and arguments into one ordered list of picture paths, then into
 * the jobs of one shard. gatherPictures fills the list through readList and listEntries; planJobs
 * names an output for the whole list, refuses clashes, and only then takes its slice from shardOf.
 * Since the names and the clash check come before the cut, runs given the same list agree on both,
 * whichever shard they take.
 */
#include "joblist.h"

#include "batchnames.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <numeric>

QStringList listEntries(const QByteArray &text)
{
    QStringList entries;
    for (QByteArray line : text.split('\n')) {
        // Only the '\r' of a CRLF goes. The blank test below trims a copy, so spaces at either end
        // of a path stay part of it.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            entries.append(QFile::decodeName(line));
    }
    return entries;
}

namespace {

bool readList(const QString &path, bool *stdinRead, QStringList *pictures, QString *error)
{
    QFile file;
    const bool fromStdin = path == QLatin1String("-");
    // A second '-' succeeds and adds nothing: the first one read standard input to its end.
    if (fromStdin && *stdinRead)
        return true;
    const bool opened = fromStdin ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened || QFileInfo(path).isDir()) {
        *error = QStringLiteral("--list %1 cannot be read: %2").arg(path, QFileInfo(path).isDir() ? QStringLiteral("is a folder") : file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    // readAll() returns what it got even when reading breaks off, so only error() tells a cut list
    // from a whole one.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("--list %1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    *stdinRead = *stdinRead || fromStdin;
    *pictures += listEntries(text);
    return true;
}

} // namespace

bool gatherPictures(const CliOptions &options, QStringList *pictures, QString *error)
{
    bool stdinRead = false;
    pictures->clear();
    for (const QString &list : options.listFiles)
        if (!readList(list, &stdinRead, pictures, error))
            return false;
    for (const QString &p : options.pictures) {
        if (p != QLatin1String("-"))
            pictures->append(p);
        else if (!readList(p, &stdinRead, pictures, error))
            return false;
    }
    return true;
}

QList<int> shardOf(const QStringList &inputs, int shard, int shards)
{
    std::vector<int> order(size_t(inputs.size()));
    std::iota(order.begin(), order.end(), 0);
    // Equal paths keep their list order, so the cut is the same in each run over the same list.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return inputs[a] < inputs[b]; });
    const qint64 n = inputs.size();
    // `shard` counts from 0, and the 64-bit product cannot overflow an int. 10 inputs in 3 shards
    // give the bounds 0, 3, 6, 10: slices of 3, 3 and 4.
    const qint64 first = n * shard / shards, last = n * (shard + 1) / shards;
    QList<int> slice;
    for (qint64 i = first; i < last; ++i)
        slice.append(order[size_t(i)]);
    // Sorting by path only decides who belongs to the slice; the jobs then follow list order.
    std::sort(slice.begin(), slice.end());
    return slice;
}

bool planJobs(const CliOptions &options, const QStringList &pictures, QList<Job> *jobs, QString *error)
{
    const QStringList outputs = batchnames::outputPaths(pictures, options.outputFolder, options.pattern,
                                                        QString::fromLatin1(options.conv.formatName()));
    const QList<batchnames::Clash> clashes = batchnames::clashes(pictures, outputs);
    if (!clashes.isEmpty()) {
        QStringList lines;
        for (const auto &c : clashes.mid(0, 20))
            lines.append(batchnames::describe(c, pictures));
        if (clashes.size() > 20)
            lines.append(QStringLiteral("... and %1 more").arg(clashes.size() - 20));
        *error = QStringLiteral("the names clash (choose another --name or --output):\n  ") + lines.join("\n  ");
        return false;
    }
    jobs->clear();
    for (int i : shardOf(pictures, options.shard, options.shards))
        jobs->append({pictures[i], outputs[i], i});
    return true;
}
