#pragma once
// The pictures of a run: gathered from the arguments, list files and
// standard input, named, checked for clashes and cut into a shard.
#include "options.h"

#include <QList>
#include <QString>
#include <QStringList>

struct Job
{
    QString input;
    QString output;
    int index = 0; // place in the whole list
};

// The paths of a list's text: one a line, LF or CRLF, blank lines skipped.
QStringList listEntries(const QByteArray &text);

// Every picture the options name, in order: list files first, then the
// arguments, with '-' read from standard input once. False when a list
// cannot be read.
bool gatherPictures(const CliOptions &options, QStringList *pictures, QString *error);

// The positions in `inputs` of the shard-th of `shards` slices of the list
// sorted by path: contiguous, sizes differing by one at most, together the
// whole list.
QList<int> shardOf(const QStringList &inputs, int shard, int shards);

// The jobs of the options' shard, named; false (with every clash named)
// when two pictures would write one map or a map would replace a picture.
bool planJobs(const CliOptions &options, const QStringList &pictures, QList<Job> *jobs, QString *error);
