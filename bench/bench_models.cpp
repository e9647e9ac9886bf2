// The camera models' maps against the classic pipeline on the same case:
// 1000 x 1000 -> 2048 x 1024 and 5500 x 5500 -> 8192 x 4096, a new geometry
// in every run (the circle dragged) and the same one again (a batch), at
// one thread and at all. Each iteration makes the classic map and then the
// model's, so that both see the same load; the table's time is the
// model's, `ratio` its time over the classic one's. The summary flags a
// ratio above 1.3.
#include "mappipeline.h"
#include "modelmap.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

struct Case
{
    const char *name;
    int side, outW, outH;
};

const Case kCases[] = {{"1000->2048x1024", 1000, 2048, 1024}, {"5500->8192x4096", 5500, 8192, 4096}};
constexpr double kMaxRatio = 1.3;

// A shaded disk with a grid on it, on black, RGB32 as a JPG loads.
QImage picture(int side)
{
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
    return img;
}

// The classic benchmark's case: D 6.6, latitude 37, longitude -112, azimuth 23.
MapSettings classicFor(const Case &c)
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

ModelSettings modelFor(const MapSettings &classic, CameraModel model)
{
    ModelSettings s = modelSettings(classic);
    s.model = model;
    return s;
}

template <CameraModel Model, bool Same>
void compare(benchmark::State &state)
{
    const Case &c = kCases[state.range(0)];
    const int threads = int(state.range(1));
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    const QImage src = picture(c.side);
    MapSettings classic = classicFor(c);
    ModelSettings model = modelFor(classic, Model);
    if (Same) {
        for (int i = 0; i < 2; ++i) {
            makeMap(src, classic);
            makeModelMap(src, model);
        }
    }
    double classicNs = 0, modelNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        if (!Same) {
            // Two geometries in turn: neither is kept.
            classic.centerX ^= 1;
            model.centerX = classic.centerX + 0.25;
        }
        t.start();
        benchmark::DoNotOptimize(makeMap(src, classic));
        const qint64 classicTime = t.nsecsElapsed();
        t.restart();
        benchmark::DoNotOptimize(makeModelMap(src, model));
        const qint64 modelTime = t.nsecsElapsed();
        classicNs += double(classicTime);
        modelNs += double(modelTime);
        state.SetIterationTime(double(modelTime) * 1e-9);
    }
    const double n = double(state.iterations());
    state.counters["threads"] = threads;
    state.counters["classic_ms"] = classicNs / n * 1e-6;
    state.counters["ratio"] = modelNs / classicNs;
}

using Fn = void (*)(benchmark::State &);

void add(const std::string &name, Fn fn)
{
    for (int i = 0; i < 2; ++i)
        for (int threads : {1, QThread::idealThreadCount()})
            benchmark::RegisterBenchmark((name + "/" + kCases[i].name).c_str(), fn)
                    ->Args({i, threads})->ArgNames({"", "threads"})->Unit(benchmark::kMillisecond)
                    ->UseManualTime()->MinTime(i == 0 ? 1.0 : 3.0);
}

// The console table, then every ratio, flagged when above the bound.
class Summary : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const auto ratio = r.counters.find("ratio");
            if (!r.error_occurred && ratio != r.counters.end())
                ratios[r.benchmark_name()] = ratio->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nModel map time over the classic pipeline's (bound %.1f, %d cores):\n", kMaxRatio,
                    QThread::idealThreadCount());
        for (const auto &r : ratios)
            std::printf("  %-72s %5.2f%s\n", r.first.c_str(), r.second, r.second > kMaxRatio ? "  ABOVE" : "");
    }

private:
    std::map<std::string, double> ratios;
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
    // The classic pipeline's debug line would break up the table.
    qInstallMessageHandler(dropDebugLines);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    add("perspective/new-geometry", compare<CameraModel::Perspective, false>);
    add("perspective/same-geometry", compare<CameraModel::Perspective, true>);
    add("geostationary/new-geometry", compare<CameraModel::Geostationary, false>);
    add("geostationary/same-geometry", compare<CameraModel::Geostationary, true>);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    return 0;
}
