/*
 * Starts a command under `timeout` with posix_spawnp, waits for it to end, and reads the result
 * from its wait status, resource usage and standard error file. Arguments and environment are
 * first built as lists of byte arrays, then passed as null-terminated arrays of pointers into
 * them, so both lists must live until the spawn returns.
 */
#include "childrun.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::vector<char *> pointers(QList<QByteArray> &strings)
{
    std::vector<char *> p;
    for (QByteArray &s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

QList<QByteArray> offscreenEnvironment()
{
    // The inherited values of these two are left out below, so neither name occurs twice.
    QList<QByteArray> env{"QT_QPA_PLATFORM=offscreen", "QT_LOGGING_RULES=qt.qpa.*=false"};
    for (char **e = environ; *e; ++e)
        if (!QByteArray(*e).startsWith("QT_QPA_PLATFORM=") && !QByteArray(*e).startsWith("QT_LOGGING_RULES="))
            env << QByteArray(*e);
    return env;
}

} // namespace

ChildRun runChild(const QStringList &command, const QString &folder, int seconds)
{
    QList<QByteArray> args{"timeout", QByteArray::number(seconds)};
    for (const QString &a : command)
        args << QFile::encodeName(a);
    QList<QByteArray> env = offscreenEnvironment();
    std::vector<char *> argv = pointers(args);
    std::vector<char *> envp = pointers(env);
    const QByteArray errFile = QFile::encodeName(folder + "/child-stderr.txt");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in order: the error file is opened before the change of folder, so a relative
    // `folder` still resolves from the caller's directory.
    posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(folder).constData());
    ChildRun run;
    pid_t pid = 0;
    run.started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!run.started)
        return run;

    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.crashed = WIFSIGNALED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux counts this in KiB and includes children that `timeout` has waited for, so the
    // command's own peak shows here.
    run.peakKiB = usage.ru_maxrss;
    QFile err(QFile::decodeName(errFile));
    if (err.open(QIODevice::ReadOnly))
        run.err = QString::fromLocal8Bit(err.readAll());
    return run;
}
