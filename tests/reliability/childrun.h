#pragma once
// Runs a child process to its end and tells how it ended and how much memory
// it took at its peak: wait4 gives that for this one child, where QProcess
// and getrusage can only tell the largest of all children so far.
#include <QString>
#include <QStringList>

struct ChildRun
{
    bool started = false;
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    qint64 peakKiB = 0;
    QString err; // its standard error
};

// `command` runs on the offscreen platform in `folder`, where its standard
// error goes to a file; `seconds` bounds it (exit code 124 when it ran out).
ChildRun runChild(const QStringList &command, const QString &folder, int seconds = 120);
