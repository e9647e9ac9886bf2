/*
 * Makes the one map of a mosaic job file and returns the exit code. The output path is settled
 * first, then the format from its suffix, because the test of an existing file and the final write
 * both depend on them. A finished map ends the run early with 0, before a folder is made or a
 * picture blended.
 */
#include "mosaicrun.h"

#include "mapfile.h"
#include "mosaic.h"
#include "outputfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <cstdio>

namespace {

int say(int code, const QString &text)
{
    std::fprintf(stderr, "sferalo-map: %s\n", text.toLocal8Bit().constData());
    return code;
}

// The output's suffix decides its format when it names one; else the job's.
void takeFormat(const QString &output, MosaicJob *job)
{
    // An unknown or missing suffix leaves the job's own format in place; ".PNG" counts as "png".
    const QString suffix = QFileInfo(output).suffix().toLower();
    if (suffix == QLatin1String("png"))
        job->outputFormat = 1;
    else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        job->outputFormat = 0;
}

} // namespace

int runMosaic(const CliOptions &o)
{
    MosaicJob job;
    QString why;
    if (!mosaicjob::read(o.mosaic, &job, &why))
        return say(2, QStringLiteral("--mosaic %1 %2").arg(o.mosaic, why));
    // A relative --output is resolved against the working directory and replaces the output the
    // job file names.
    if (!o.mosaicOutput.isEmpty())
        job.output = QDir::cleanPath(QDir::current().absoluteFilePath(o.mosaicOutput));
    if (job.output.isEmpty())
        return say(2, QStringLiteral("--mosaic %1 names no Output: give --output FILE").arg(o.mosaic));
    takeFormat(job.output, &job);
    const QSize size(job.outputSizeX, job.outputSizeY);
    const OutputState state = outputState(job.output, job.formatName(), size);
    if (state == OutputState::Complete && !o.overwrite)
        return 0; // done by an earlier run
    // Without --overwrite a file that does not match the job is left alone and reported.
    if (state == OutputState::Different && !o.overwrite)
        return say(1, QStringLiteral("%1 exists and is no map of this size (--overwrite replaces it)").arg(job.output));
    if (!prepareFolder(QFileInfo(job.output).absolutePath(), &why))
        return say(1, QStringLiteral("the folder of %1 %2").arg(job.output, why));
    removeLeftovers({job.output});
    QThreadPool::globalInstance()->setMaxThreadCount(o.threads > 0 ? o.threads : std::max(1, QThread::idealThreadCount()));
    const MosaicResult r = makeMosaic(job, mosaicFileLoader(job));
    // A null map is how makeMosaic reports failure; the reason is in r.problem.
    if (r.map.isNull())
        return say(1, r.problem);
    if (!writeMapFile(r.map, job.output, job.formatName(), job.outputQuality, &why))
        return say(1, QStringLiteral("%1 cannot be written: %2").arg(job.output, why));
    return 0;
}
