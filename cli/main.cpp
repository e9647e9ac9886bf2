// sferalo-map: the converter for scripts, servers and job arrays. It needs
// no display and links no widgets.
#include "bytepaths.h"
#include "joblist.h"
#include "mappipeline.h"
#include "memoryreuse.h"
#include "mosaicrun.h"
#include "options.h"
#include "outputfiles.h"
#include "runner.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

// The engine's diagnostic lines and the decoders' warnings are no business
// of a script: without a terminal only failures reach standard error.
void dropChatter(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

int usage(const QString &message)
{
    std::fprintf(stderr, "sferalo-map: %s\nTry 'sferalo-map --help'.\n", message.toLocal8Bit().constData());
    return 2;
}

int fatal(const QString &message)
{
    std::fprintf(stderr, "sferalo-map: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int convert(const CliOptions &o)
{
    if (!o.mosaic.isEmpty())
        return runMosaic(o);
    QStringList pictures;
    QList<Job> jobs;
    QString error;
    if (!gatherPictures(o, &pictures, &error) || !planJobs(o, pictures, &jobs, &error))
        return usage(error);
    if (!o.outputFolder.isEmpty() && !jobs.isEmpty() && !prepareFolder(o.outputFolder, &error))
        return fatal(QStringLiteral("the output folder %1 %2").arg(o.outputFolder, error));
    QStringList outputs;
    for (const Job &j : jobs)
        outputs.append(j.output);
    removeLeftovers(outputs);

    RunSettings run;
    run.conv = o.conv;
    run.threads = o.threads > 0 ? o.threads : std::max(1, QThread::idealThreadCount());
    run.jobs = o.jobs > 0 ? o.jobs : (jobs.isEmpty() ? 1 : defaultJobs(run.threads, jobs.first().input, o.conv.map, o.fit));
    run.fit = o.fit;
    run.overwrite = o.overwrite;
    run.progress = !o.quiet && isatty(STDERR_FILENO);
    run.report = o.report;
    keepLookupsAtFirstSight(jobs.size() > 1);
    return runJobs(jobs, run);
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any argument or file name becomes a string.
    useByteSafeFileNames();
    catchStopSignals();
    if (qEnvironmentVariableIsEmpty("SFERALO_MAP_SYSTEM_MALLOC"))
        reuseLargeBlocks();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sferalo-map"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SFERALO_VERSION));
    qInstallMessageHandler(dropChatter);

    CliOptions options;
    QString message;
    switch (parseOptions(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment(), &options, &message)) {
    case Parsed::Help:
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case Parsed::Version:
        std::printf("sferalo-map %s\n", SFERALO_VERSION);
        return 0;
    case Parsed::Usage:
        return usage(message);
    case Parsed::Run:
        break;
    }
    const int status = convert(options);
    // The pool's idle threads are joined before the process ends: a thread
    // still parked there at exit holds nothing, but leak checkers have been
    // seen to crash stopping such threads.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
