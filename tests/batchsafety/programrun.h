#pragma once
// Runs of the real program as a script or a user starts it, and the
// settings a quick batch of the sample globe needs.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace batchsafety {

// The caller's environment on the offscreen platform, without the logging
// rules that quieten Qt's own lines: standard error is as a user sees it.
QProcessEnvironment userEnvironment();

struct Run
{
    bool finished = false; // within the deadline; killed otherwise
    bool crashed = false;
    int exitCode = -1;
    QString err;
    QByteArray errBytes; // as written, for names that are no UTF-8
};

// How a run ended, for a failure message.
QString described(const Run &r);

// The run ended by itself within its deadline, with exit status `code`.
#define VERIFY_ENDED(r, code)                                                                                          \
    QVERIFY2((r).finished && !(r).crashed && (r).exitCode == (code), qPrintable(batchsafety::described(r)))

// Runs `command` (the program first) in `folder`, killed after `ms`.
Run run(const QStringList &command, const QString &folder, const QProcessEnvironment &env = userEnvironment(),
        int ms = 60000);

// The sample globe: 1000 x 1000 pixels, disk at (500, 500) of radius 490.
QString samplePicture();
QByteArray samplePng();
QByteArray sampleJpeg();

// Settings that convert the sample to 1024 x 512 PNG maps in `outFolder`,
// with `changes` ("Key=value") put in place of the keys they name.
QByteArray batchSettings(const QString &outFolder, const QStringList &changes = {});

// The lines of a program's standard error.
QStringList lines(const QString &text);

QByteArray readAll(const QString &path);

// Whether the process has a handler of its own for `signal` (it is past
// the start-up that installs it).
bool catches(qint64 pid, int signal);

// Names below `folder` that look like the scratch files of a safe write
// ("name.XXXXXX"), relative to it.
QStringList scratchFiles(const QString &folder);

} // namespace batchsafety
