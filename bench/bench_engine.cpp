// Timings of the map pipeline against the plain per-pixel reference
// (ConvertImage's operations one after the other), side by side in one run, on synthetic pictures: 1000 x 1000 -> 2048 x 1024
// and 5500 x 5500 -> 8192 x 4096, at one thread and at all threads; the peak
// memory of one map, each in a fresh process; and a 20-frame time-lapse batch
// against reading and writing the same files alone. A summary of the ratios
// follows the table.
#include "composedmap.h"
#include "convertimage.h"
#include "mappipeline.h"
#include "referencemap.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Case {
    const char *name;
    int side;
    int outW;
    int outH;
};

const Case kCases[] = {{"1000->2048x1024", 1000, 2048, 1024}, {"5500->8192x4096", 5500, 8192, 4096}};
const int kFrames = 20;

// A shaded disk with a grid on it, on black: a globe-like picture, RGB32 as
// a JPG loads. `frame` moves a small mark so that frames differ.
QImage picture(int side, int frame = -1)
{
    static QHash<int, QImage> cache;
    if (frame < 0 && cache.contains(side))
        return cache.value(side);
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    QRadialGradient g(side * 0.4, side * 0.4, side * 0.5);
    g.setColorAt(0, QColor(90, 160, 230));
    g.setColorAt(1, QColor(10, 40, 90));
    p.setBrush(g);
    p.setPen(QPen(QColor(230, 220, 120), side / 200.0));
    p.drawEllipse(QRectF(side * 0.05, side * 0.05, side * 0.9, side * 0.9));
    for (int i = 1; i < 10; ++i) {
        p.drawLine(QPointF(side * i / 10.0, side * 0.05), QPointF(side * i / 10.0, side * 0.95));
        p.drawLine(QPointF(side * 0.05, side * i / 10.0), QPointF(side * 0.95, side * i / 10.0));
    }
    if (frame >= 0)
        p.fillRect(QRectF(side * (0.2 + 0.03 * frame), side * 0.5, side * 0.02, side * 0.02), Qt::white);
    p.end();
    if (frame < 0)
        cache.insert(side, img);
    return img;
}

MapSettings settingsFor(const Case &c)
{
    MapSettings s;
    s.centerX = c.side / 2;
    s.centerY = c.side / 2;
    s.radius = c.side * 9 / 20;
    s.distance = 6.6;
    s.outputSizeX = c.outW;
    s.outputSizeY = c.outH;
    s.latitude = 37.0;
    s.longitude = -112.0;
    s.azimuth = 23.0;
    return s;
}

QImage blank(const Case &c)
{
    QImage img(c.outW, c.outH, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    return img;
}

// The polar map of the case, as input to the turn and the shift.
QImage polarMap(const Case &c)
{
    MapSettings s = settingsFor(c);
    s.latitude = 90.0;
    s.longitude = -90.0;
    s.azimuth = 0.0;
    return makeMap(picture(c.side), s);
}

template <class E>
E engineFor(const Case &c)
{
    const MapSettings s = settingsFor(c);
    E e;
    e.setCenter(s.centerX, s.centerY);
    e.setRadius(s.radius);
    e.setDistance(s.distance);
    e.setOutputRatio(double(c.outW) / c.side, (c.outH * 0.5) / c.side);
    return e;
}

// Engine threads for one benchmark; the oracle always runs on one.
int useThreads(benchmark::State &state, bool oracle)
{
    const int n = oracle ? 1 : int(state.range(1));
    QThreadPool::globalInstance()->setMaxThreadCount(n);
    state.counters["threads"] = n;
    return n;
}

const Case &caseOf(benchmark::State &state)
{
    return kCases[state.range(0)];
}

// A new geometry in every iteration: the centre moves by one pixel.
void pipelineNew(benchmark::State &state)
{
    useThreads(state, false);
    const Case &c = caseOf(state);
    const QImage src = picture(c.side);
    MapSettings s = settingsFor(c);
    for (auto _ : state) {
        s.centerX ^= 1;
        benchmark::DoNotOptimize(makeMap(src, s));
    }
}

// The same geometry every time: a preview refreshed without a change.
void pipelineSame(benchmark::State &state)
{
    useThreads(state, false);
    const Case &c = caseOf(state);
    const QImage src = picture(c.side);
    const MapSettings s = settingsFor(c);
    makeMap(src, s);
    for (auto _ : state)
        benchmark::DoNotOptimize(makeMap(src, s));
}

void pipelineOracle(benchmark::State &state)
{
    useThreads(state, true);
    const Case &c = caseOf(state);
    const QImage src = picture(c.side);
    const MapSettings s = settingsFor(c);
    for (auto _ : state)
        benchmark::DoNotOptimize(reference::map(src, s));
}

template <class E, bool Oracle>
void projection(benchmark::State &state)
{
    useThreads(state, Oracle);
    const Case &c = caseOf(state);
    QImage src = picture(c.side).convertToFormat(QImage::Format_ARGB32);
    E e = engineFor<E>(c);
    for (auto _ : state) {
        state.PauseTiming();
        QImage dst = blank(c);
        state.ResumeTiming();
        e.convertImage(src, dst);
    }
}

template <class E, bool Oracle>
void rotation(benchmark::State &state)
{
    useThreads(state, Oracle);
    const Case &c = caseOf(state);
    QImage src = polarMap(c);
    E e;
    for (auto _ : state) {
        state.PauseTiming();
        QImage dst = blank(c);
        state.ResumeTiming();
        e.rotateImage(3, 53, src, dst);
    }
}

template <class E, bool Oracle>
void shift(benchmark::State &state)
{
    useThreads(state, Oracle);
    const Case &c = caseOf(state);
    QImage src = polarMap(c);
    E e;
    for (auto _ : state) {
        state.PauseTiming();
        QImage dst = blank(c);
        state.ResumeTiming();
        e.moveImage(-112.0 + 90.0, src, dst);
    }
}

// ---- peak memory, each map in a fresh process ----

qint64 statusKiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Child: makes the picture, resets the high-water mark, makes the map (and
// for the engine a second one with the geometry kept), prints the growth.
int peakChild(const QString &what)
{
    const QStringList parts = what.split(':');
    const Case &c = kCases[parts.value(1).toInt()];
    QThreadPool::globalInstance()->setMaxThreadCount(parts.value(2).toInt());
    const QImage src = picture(c.side);
    const MapSettings s = settingsFor(c);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        return 2;
    refs.close();
    const qint64 before = statusKiB("VmRSS:");
    QImage map = parts.value(0) == "oracle" ? reference::map(src, s) : makeMap(src, s);
    const qint64 first = statusKiB("VmHWM:");
    if (parts.value(0) != "oracle") {
        map = QImage();
        map = makeMap(src, s);
    }
    std::printf("%lld %lld\n", first - before, statusKiB("VmHWM:") - before);
    return map.isNull() ? 3 : 0;
}

void peakMemory(benchmark::State &state, const char *which)
{
    const int threads = useThreads(state, qstrcmp(which, "oracle") == 0);
    QByteArray out;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--peak-child=%1:%2:%3").arg(which).arg(state.range(0)).arg(threads)});
        child.waitForFinished(-1);
        out = child.readAllStandardOutput();
        if (child.exitCode() != 0)
            state.SkipWithError("the measuring process failed");
    }
    const QList<QByteArray> kib = out.trimmed().split(' ');
    state.counters["peak_MiB"] = kib.value(0).toDouble() / 1024.0;
    state.counters["peak_kept_MiB"] = kib.value(1).toDouble() / 1024.0;
}

void peakOracle(benchmark::State &state) { peakMemory(state, "oracle"); }
void peakEngine(benchmark::State &state) { peakMemory(state, "engine"); }

// ---- the batch: 20 frames with one geometry ----

struct Frames {
    QTemporaryDir dir;
    QStringList inputs;
};

Frames &framesFor(const Case &c)
{
    static std::map<int, std::unique_ptr<Frames>> all;
    auto &f = all[c.side];
    if (!f) {
        f = std::make_unique<Frames>();
        for (int i = 0; i < kFrames; ++i) {
            const QString path = f->dir.filePath(QStringLiteral("frame%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
            QImageWriter writer(path, "jpg");
            writer.setQuality(90);
            writer.write(picture(c.side, i));
            f->inputs << path;
        }
        QDir(f->dir.path()).mkdir(QStringLiteral("out"));
    }
    return *f;
}

// As the batch writes a map: a temporary file, JPG at quality 85, committed.
bool writeMap(const QImage &map, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "jpg");
    writer.setQuality(85);
    return writer.write(map) && file.commit();
}

QString outputFor(const Frames &f, int i)
{
    return f.dir.filePath(QStringLiteral("out/map_%1.jpg").arg(i));
}

// The batch's own call, or the oracle's pipeline.
QImage batchMap(const QImage &src, const MapSettings &s, bool oracle)
{
    double rx = 0, ry = 0;
    return oracle ? reference::map(src, s) : makeMap(src, s, &rx, &ry);
}

// Seconds of the first frame and of all later ones.
void runBatch(const Frames &f, const MapSettings &s, bool oracle, double *first, double *later)
{
    dropComposedMaps();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kFrames; ++i) {
        QImage src;
        src.load(f.inputs[i]);
        writeMap(batchMap(src, s, oracle), outputFor(f, i));
        if (i == 0)
            *first = t.nsecsElapsed() * 1e-9;
    }
    *later = t.nsecsElapsed() * 1e-9 - *first;
}

// Reading each frame and writing a map of the same content, nothing else.
double readWrite(const Frames &f, const QImage &map)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kFrames; ++i) {
        QImage src;
        src.load(f.inputs[i]);
        benchmark::DoNotOptimize(src.constBits());
        writeMap(map, outputFor(f, i));
    }
    return t.nsecsElapsed() * 1e-9;
}

void batch(benchmark::State &state, bool oracle)
{
    useThreads(state, oracle);
    const Case &c = caseOf(state);
    const Frames &f = framesFor(c);
    const MapSettings s = settingsFor(c);
    const QImage map = makeMap(QImage(f.inputs[0]), s);
    double first = 0, later = 0, io = 0;
    for (auto _ : state) {
        runBatch(f, s, oracle, &first, &later);
        state.PauseTiming();
        io = readWrite(f, map);
        state.ResumeTiming();
    }
    state.counters["first_ms"] = first * 1e3;
    state.counters["later_ms"] = later * 1e3 / (kFrames - 1);
    state.counters["io_ms"] = io * 1e3 / kFrames;
    state.counters["later/io"] = (later / (kFrames - 1)) / (io / kFrames);
}

void batchEngine(benchmark::State &state) { batch(state, false); }
void batchOracle(benchmark::State &state) { batch(state, true); }

// ---- registration and the summary ----

using Fn = void (*)(benchmark::State &);

void add(const std::string &name, Fn fn, bool oracle, int iterationsLarge, int cases = 2)
{
    const int all = QThread::idealThreadCount();
    for (int i = 0; i < cases; ++i) {
        for (int threads : {1, all}) {
            if (oracle && threads != 1)
                continue;
            auto *b = benchmark::RegisterBenchmark((name + "/" + kCases[i].name).c_str(), fn)
                          ->Args({i, threads})->ArgNames({"", "threads"})->Unit(benchmark::kMillisecond)
                          ->UseRealTime();
            if (i == 1 && iterationsLarge > 0)
                b->Iterations(iterationsLarge);
            else
                b->MinTime(i == 0 ? 1.0 : 2.0);
        }
    }
}

// `slow` adds the oracle's batch on the large case (two minutes).
void registerAll(bool slow)
{
    add("pipeline/oracle", pipelineOracle, true, 1);
    add("pipeline/new-geometry", pipelineNew, false, 0);
    add("pipeline/same-geometry", pipelineSame, false, 0);
    add("convertImage/oracle", projection<ConvertImage, true>, true, 1);
    add("rotateImage/oracle", rotation<ConvertImage, true>, true, 1);
    add("moveImage/oracle", shift<ConvertImage, true>, true, 0);
    add("peak/oracle", peakOracle, true, 1);
    add("peak/engine", peakEngine, false, 1);
    add("batch20/oracle", batchOracle, true, 1, slow ? 2 : 1);
    add("batch20/engine", batchEngine, false, 1);
}

// The console table, then every engine time as a ratio to the oracle's.
class Summary : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                times[{r.run_name.function_name, r.run_name.args}] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nSpeed-up, the per-pixel oracle's time over the engine's (%d cores):\n",
                    QThread::idealThreadCount());
        for (const auto &t : times) {
            const QStringList name = QString::fromStdString(t.first.first).split('/');
            if (name.size() != 3 || name[1] == "oracle" || name[0] == "peak")
                continue;
            const std::string args = t.first.second;
            const auto o = times.find({(name[0] + "/oracle/" + name[2]).toStdString(),
                                       args.substr(0, args.find('/')) + "/threads:1"});
            if (o != times.end())
                std::printf("  %-48s %-12s %8.1fx\n", t.first.first.c_str(),
                            args.substr(args.find('/') + 1).c_str(), o->second / t.second);
        }
    }

private:
    std::map<std::pair<std::string, std::string>, double> times;
};

void dropDebugLines(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each conversion's debug line would break up the results table.
    qInstallMessageHandler(dropDebugLines);
    QGuiApplication app(argc, argv);
    const QString peak = QStringLiteral("--peak-child=");
    if (argc == 2 && QString::fromLocal8Bit(argv[1]).startsWith(peak))
        return peakChild(QString::fromLocal8Bit(argv[1]).mid(peak.size()));
    const bool slow = argc > 1 && qstrcmp(argv[argc - 1], "--slow") == 0;
    if (slow)
        --argc;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll(slow);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    return 0;
}
