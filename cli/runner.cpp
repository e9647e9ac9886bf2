/*
 * Runs a list of conversion jobs on several worker threads and accounts for each picture in a
 * report, a progress line and counts. Workers claim job indices from one atomic counter; each
 * frame passes from the check of its output through loading, circle fitting and map making to
 * writing, and its outcome ends in finish(). One mutex guards the report, standard error and
 * counts, while a second one, in the geometry gate, orders the first use of a lookup. A stop
 * signal only sets a flag that workers read between frames; the jobs left over are reported once
 * the workers have joined.
 */
#include "runner.h"

#include "diskfit.h"
#include "mapfile.h"
#include "modelmap.h"
#include "outputfiles.h"
#include "pictureloading.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// sig_atomic_t because a handler interrupts the program at arbitrary points; the handler does
// nothing but store the signal's number.
volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void onStopSignal(int signal)
{
    caughtSignal = signal;
}

enum class Status { Converted, Skipped, Failed, Stopped };

// These words are the "status" values of the report lines, so whoever reads a report depends on
// them.
const char *statusName(Status s)
{
    switch (s) {
    case Status::Converted:
        return "converted";
    case Status::Skipped:
        return "skipped";
    case Status::Failed:
        return "failed";
    case Status::Stopped:
        return "stopped";
    }
    return "";
}

// What became of one picture. produce() leaves `ms` at 0 and convert() fills it in, so early
// returns are timed as well.
struct Outcome
{
    Status status = Status::Failed;
    QString reason;
    qint64 ms = 0;
};

// What a frame was converted with, for its report line.
struct FrameCircle
{
    std::optional<ModelSettings> used; // unset with --fit until a disk is found
    std::optional<DiskFit> fit;
};

// Changes the frame's own copy of the settings; those of the run are shared by the workers and
// stay as they are.
void takeFit(const DiskFit &fit, ModelSettings *s)
{
    takeFoundCircle(s, fit.centerX, fit.centerY, fit.radius);
}

// The engine keeps a geometry's lookup from its first frame on (a run of
// several pictures asks it to); until then every frame works it out
// afresh, which costs several times a frame's own work. So the first frame
// of each geometry (picture shape and circle; with --fit each frame may
// have its own) is made alone (on every thread), and the others of that
// geometry, already loaded, wait for the kept lookup.
class GeometryGate
{
public:
    // Calls makeMap() without holding the lock, so frames of other geometries go on meanwhile. If
    // three frames share a key, the first marks it busy and the other two sleep; when it is done
    // both wake, find the key made and run side by side.
    template <class Make>
    QImage make(const QImage &picture, const ModelSettings &geometry, const Make &makeMap)
    {
        // 17 significant digits tell any two different doubles apart, so circles that differ in
        // the last bit get keys of their own.
        const auto n = [](double v) { return QString::number(v, 'g', 17); };
        const QString key = QStringLiteral("%1x%2/%3 %4,%5 r%6")
                                    .arg(picture.width()).arg(picture.height()).arg(int(picture.format()))
                                    .arg(n(geometry.centerX), n(geometry.centerY), n(geometry.radius));
        std::unique_lock<std::mutex> lock(mutex);
        // The test on `busy` also lets in a frame whose key nobody has begun. Both tests run under
        // the lock, so two frames cannot both become the first.
        cv.wait(lock, [&] { return made.value(key) >= 1 || !busy.contains(key); });
        if (made.value(key) >= 1) {
            lock.unlock();
            return makeMap();
        }
        busy.insert(key, true);
        lock.unlock();
        QImage map = makeMap();
        lock.lock();
        busy.remove(key);
        made[key] += 1;
        // Waiters of different keys share this one condition variable, so all are woken and each
        // tests its own key again.
        cv.notify_all();
        return map;
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    QHash<QString, int> made;
    QHash<QString, bool> busy;
};

QString clockText(double seconds)
{
    // Rounds to whole seconds first, so that 59.6 shows as 1:00 and not 0:60. 3694 gives 3694 /
    // 3600 = 1, 61 % 60 = 1 and 34, shown as 1:01:34.
    const qint64 s = qint64(seconds + 0.5);
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// A full disk is the usual reason a write fails midway, and the write's
// own error does not always say so.
QString roomLeft(const QString &output)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(QFileInfo(output).absolutePath()).constData(), &fs) != 0)
        return QString();
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes
    // before the product to keep it in 64 bits.
    const qint64 kib = qint64(fs.f_bavail) * qint64(fs.f_frsize) / 1024;
    return QStringLiteral(" (%1 KB free there)").arg(kib);
}

// State shared by the workers of one run. It keeps references to the jobs and settings, so both
// must outlive it. The calls go in the order openReport(), convertAll(), reportNotStarted(),
// endProgress().
class Run
{
public:
    Run(const QList<Job> &jobs, const RunSettings &s) : jobs(jobs), s(s), started(size_t(jobs.size()), 0) {}
    bool openReport();
    void convertAll();
    void reportNotStarted();
    void endProgress();
    RunCounts counts;

private:
    void work();
    Outcome convert(const Job &job, FrameCircle *circle);
    Outcome produce(const Job &job, FrameCircle *circle);
    Outcome writeRows(const MapRows &rows, const Job &job);
    void finish(const Job &job, const Outcome &outcome, const FrameCircle &circle);
    void writeReport(const Job &job, const Outcome &outcome, const FrameCircle &circle);
    void showProgress(bool force);

    const QList<Job> &jobs;
    const RunSettings &s;
    // One flag a job, as char and not bool: vector<bool> packs its flags into shared words, which
    // threads could not set independently.
    std::vector<char> started;
    std::atomic<int> next{0};
    GeometryGate gate;
    std::mutex outMutex; // the report, standard error and the counts
    QFile report;
    QElapsedTimer clock;
    qint64 lastProgress = -1000;
    bool progressShown = false;
};

bool Run::openReport()
{
    // The file then stays closed, which writeReport() takes to mean that no report is wanted.
    if (s.report.isEmpty())
        return true;
    if (s.report == QLatin1String("-"))
        return report.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    report.setFileName(s.report);
    return report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

// Takes one picture from input to written map and returns at the first obstacle. The output is
// examined before the picture is loaded, so a rerun over finished maps decodes no pictures.
// `circle` is filled on the way, so a failure is reported with what was known by then.
Outcome Run::produce(const Job &job, FrameCircle *circle)
{
    ModelSettings geometry = s.conv.map;
    // Set before the first return, so that skipped and failed pictures have their circle in the
    // report too.
    if (!s.fit)
        circle->used = geometry;
    const QSize size(s.conv.map.outputSizeX, s.conv.map.outputSizeY);
    const OutputState state = outputState(job.output, s.conv.formatName(), size);
    // Missing and Incomplete outputs pass both tests and are made, with or without --overwrite.
    if (state == OutputState::Complete && !s.overwrite)
        return {Status::Skipped, QStringLiteral("the map exists"), 0};
    if (state == OutputState::Different && !s.overwrite)
        return {Status::Failed, QStringLiteral("%1 exists and is no map of these settings (--overwrite replaces it)").arg(job.output), 0};
    const QFileInfo input(job.input);
    if (!input.exists())
        return {Status::Failed, QStringLiteral("does not exist"), 0};
    if (input.isDir())
        return {Status::Failed, QStringLiteral("is a folder"), 0};
    QImage picture;
    QString unreadable;
    if (!loadPicture(job.input, picture, &unreadable))
        return {Status::Failed, unreadable, 0};
    if (s.fit) {
        const DiskFit fit = fitDisk(picture, fitOptionsFor(geometry));
        if (!fit.found)
            return {Status::Failed, QStringLiteral("the disk was not found: ") + fit.reason, 0};
        takeFit(fit, &geometry);
        circle->fit = fit;
        circle->used = geometry;
    }
    // Comes after the fit because it must judge the circle that will be used, not the one in the
    // options.
    const QString problem = conversionProblem(picture.size(), geometry);
    if (!problem.isEmpty())
        return {Status::Failed, QStringLiteral("cannot be converted: ") + problem, 0};
    // With frames side by side, a frame of a kept geometry goes to the JPEG
    // encoder a band at a time: its map never fills memory, and the
    // memory's bandwidth is the frames' own limit. Frames that waited for
    // the geometry find it kept too.
    const bool banded = !s.conv.png() && s.jobs > 1;
    MapRows rows;
    // Asking for rows happens inside the gate, since only there has a waiting frame's geometry
    // been through its first making. An empty `rows` means the whole map is made in memory
    // instead.
    QImage map = gate.make(picture, geometry, [&] {
        rows = banded ? keptMapRows(picture, geometry) : MapRows();
        // PNG maps straight, so that a limb pixel's colour keeps its bits
        // whatever its alpha.
        const QImage::Format format = s.conv.png() ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied;
        return rows ? QImage() : makeModelMap(picture, geometry, format);
    });
    // Must come before the test for a null map: with rows the gate returns a null image on
    // purpose, which would otherwise be reported as a lack of memory.
    if (rows)
        return writeRows(rows, job);
    picture = QImage(); // its memory is the next frame's
    if (map.isNull())
        return {Status::Failed, QStringLiteral("not enough memory for the map"), 0};
    QString why;
    if (!writeMapFile(map, job.output, s.conv.formatName(), s.conv.outputQuality, &why))
        return {Status::Failed, QStringLiteral("%1 cannot be written: %2%3").arg(job.output, why, roomLeft(job.output)), 0};
    return {Status::Converted, QString(), 0};
}

Outcome Run::writeRows(const MapRows &rows, const Job &job)
{
    QString why;
    const QSize size(s.conv.map.outputSizeX, s.conv.map.outputSizeY);
    if (!writeJpegMapRows(rows, size, job.output, s.conv.outputQuality, &why))
        return {Status::Failed, QStringLiteral("%1 cannot be written: %2%3").arg(job.output, why, roomLeft(job.output)), 0};
    return {Status::Converted, QString(), 0};
}

Outcome Run::convert(const Job &job, FrameCircle *circle)
{
    QElapsedTimer timer;
    timer.start();
    Outcome outcome = produce(job, circle);
    outcome.ms = timer.elapsed();
    return outcome;
}

// The loop of each worker, the calling thread included. The signal is looked at only between
// frames, so a frame once begun is finished and reported.
void Run::work()
{
    while (caughtSignal == 0) {
        // fetch_add gives each index to one worker only. Each worker's last claim may lie past the
        // end, which is how it learns that the list is used up.
        const int i = next.fetch_add(1);
        if (i >= jobs.size())
            return;
        // Marked before the work, so that reportNotStarted() does not report a second time a job
        // that finish() has dealt with.
        started[size_t(i)] = 1;
        FrameCircle circle;
        const Outcome outcome = convert(jobs[i], &circle);
        finish(jobs[i], outcome, circle);
    }
}

void Run::convertAll()
{
    clock.start();
    showProgress(true);
    std::vector<std::thread> workers;
    // With 8 jobs allowed and 3 pictures n is 3: two new threads and the caller. An empty list
    // still gives 1, and that worker returns at its first claim.
    const int n = std::max(1, std::min(s.jobs, int(jobs.size())));
    for (int i = 1; i < n; ++i)
        workers.emplace_back([this] { work(); });
    work();
    // After the joins no worker touches `started` or the counts, which the later calls rely on.
    for (auto &w : workers)
        w.join();
}

// Call with outMutex held, as finish() does, or lines of different workers could mix.
void Run::writeReport(const Job &job, const Outcome &o, const FrameCircle &c)
{
    if (!report.isOpen())
        return;
    QJsonObject line{{"input", job.input},        {"output", job.output},
                     {"index", job.index},        {"status", QLatin1String(statusName(o.status))},
                     {"reason", o.reason},        {"milliseconds", o.ms}};
    // Absent with --fit when the picture was skipped or failed before a disk was found.
    if (c.used)
        line.insert("circle", QJsonObject{{"centerX", c.used->centerX}, {"centerY", c.used->centerY},
                                          {"radius", c.used->radius}});
    if (c.fit)
        line.insert("fit", QJsonObject{{"centerX", c.fit->centerX},           {"centerY", c.fit->centerY},
                                       {"radius", c.fit->radius},             {"sigmaCenterX", c.fit->sigmaCenterX},
                                       {"sigmaCenterY", c.fit->sigmaCenterY}, {"sigmaRadius", c.fit->sigmaRadius},
                                       {"limbShare", c.fit->limbShare},       {"edgePoints", c.fit->edgePoints}});
    // One write a line: a run killed midway leaves whole lines.
    report.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

// The one place where an outcome is counted, reported and shown, under one lock so that the three
// agree.
void Run::finish(const Job &job, const Outcome &o, const FrameCircle &circle)
{
    std::lock_guard<std::mutex> lock(outMutex);
    writeReport(job, o, circle);
    switch (o.status) {
    case Status::Converted:
        ++counts.converted;
        break;
    case Status::Skipped:
        ++counts.skipped;
        break;
    case Status::Stopped:
        ++counts.stopped;
        break;
    case Status::Failed:
        ++counts.failed;
        // Wipes the progress line, so that the message does not start behind it; showProgress()
        // may draw it again below.
        if (progressShown)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s: %s\n", QFile::encodeName(job.input).constData(), o.reason.toLocal8Bit().constData());
        break;
    }
    showProgress(false);
}

// "120 / 52560  14.2 frames/s  1:01:34 left", at most ten times a second.
void Run::showProgress(bool force)
{
    if (!s.progress)
        return;
    const qint64 now = clock.elapsed();
    // Jobs never started are left out, so after a stop the line keeps showing how far the run
    // came.
    const int done = counts.converted + counts.skipped + counts.failed;
    // The last picture passes the time limit, so that the line ends on the full count.
    if (!force && done < jobs.size() && now - lastProgress < 100)
        return;
    lastProgress = now;
    // Only converted maps count for the rate, as skipped ones take almost no time. Of 100
    // pictures, 10 converted and 20 skipped after 5 s give 2.0 frames/s and 70 / 2 = 35 s left.
    const double rate = now > 0 ? counts.converted * 1000.0 / now : 0.0;
    QString line = QStringLiteral("%1 / %2").arg(done).arg(jobs.size());
    if (counts.converted > 0)
        line += QStringLiteral("  %1 frames/s  %2 left").arg(rate, 0, 'f', 1).arg(clockText((jobs.size() - done) / rate));
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    progressShown = true;
}

void Run::endProgress()
{
    if (progressShown)
        std::fputs("\n", stderr);
}

// Call after convertAll(), when no worker can claim a job any more. Without a signal each job was
// started and this adds nothing.
void Run::reportNotStarted()
{
    const QString why = QStringLiteral("not started: stopped by signal %1").arg(int(caughtSignal));
    FrameCircle circle;
    if (!s.fit)
        circle.used = s.conv.map;
    for (int i = 0; i < jobs.size(); ++i)
        if (!started[size_t(i)])
            finish(jobs[i], {Status::Stopped, why, 0}, circle);
}

} // namespace

void catchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restores the default action once the handler is entered, so a second signal of the same kind
    // ends the process.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stopSignal()
{
    return caughtSignal;
}

// Divides the memory by what one frame needs and limits the result to 1 up to `threads`. For a
// 4096x4096 picture (64 MiB), a 4 MiB file and a 2048x1024 map (8 MiB), a frame takes 64 + 4 + 12
// = 80 MiB. With 1 GiB available and a shared 16 MiB lookup, (1024 - 16) * 3 / 4 = 756 MiB is
// usable, which gives 9 frames.
int defaultJobs(int threads, const QString &firstPicture, const ModelSettings &settings, bool ownLookups)
{
    QImageReader reader(firstPicture);
    QSize picture = reader.size();
    // The size cannot be told from the file, so a large picture is assumed rather than none.
    if (!picture.isValid())
        picture = QSize(4096, 4096);
    const qint64 map = qint64(settings.outputSizeX) * settings.outputSizeY * 4;
    // The kept lookup: 4 bytes a map pixel, 8 for the resampling kernels' grid.
    const bool grid = settings.model != CameraModel::Classic && settings.resample != Resampling::Nearest;
    const qint64 lookup = grid ? map * 2 : map;
    const qint64 frame = qint64(picture.width()) * picture.height() * 4 + QFileInfo(firstPicture).size() + map * 3 / 2
            + (ownLookups ? lookup : 0);
    qint64 available = availableMemoryBytes();
    // A Slurm task may use what it was given, whatever the node has free.
    const qint64 granted = qgetenv("SLURM_MEM_PER_NODE").toLongLong() * 1024 * 1024;
    // An unset variable reads as 0 and changes nothing. A negative `available` stands for unknown,
    // and then the grant alone counts.
    if (granted > 0)
        available = available < 0 ? granted : std::min(available, granted);
    if (available < 0)
        return threads;
    // The kept lookup is shared, unless each frame makes its own; a quarter
    // stays free.
    const qint64 usable = (available - lookup) * 3 / 4;
    // `usable` can be negative when the lookup alone exceeds the memory; one frame at a time is
    // tried even so.
    return int(std::max<qint64>(1, std::min<qint64>(threads, usable / std::max<qint64>(1, frame))));
}

int runJobs(const QList<Job> &jobs, const RunSettings &settings, RunCounts *counts)
{
    Run run(jobs, settings);
    if (!run.openReport()) {
        std::fprintf(stderr, "sferalo-map: --report %s cannot be written\n", QFile::encodeName(settings.report).constData());
        return 1;
    }
    // Sets the size of Qt's global pool, apart from the frame workers, which are threads of their
    // own.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, settings.threads));
    run.convertAll();
    run.reportNotStarted();
    run.endProgress();
    if (counts)
        *counts = run.counts;
    const RunCounts &c = run.counts;
    if (caughtSignal != 0)
        std::fprintf(stderr, "sferalo-map: stopped by signal %d: %d converted, %d already done, %d failed, %d not started\n",
                     int(caughtSignal), c.converted, c.skipped, c.failed, c.stopped);
    // Skipped maps alone still give 0. A signal gives 1 even if it came during the last frame and
    // nothing was left undone.
    return c.failed > 0 || c.stopped > 0 || caughtSignal != 0 ? 1 : 0;
}
