// The resampling kernels against nearest, side by side on the same case:
// a 5500 x 5500 full disk to 2048 x 1024 and to 8192 x 4096, through the
// perspective and the geostationary model, on all cores. "same-geometry"
// is a batch (both lookups kept from earlier frames), "new-geometry" a
// circle dragged (neither kept). Each iteration makes the nearest map and
// then the kernel's, so that both see the same load; the table's time is
// the kernel's, `ratio` its time over nearest's, `cpu_ratio` the same for
// the CPU time of all threads (steadier when others load the machine).
// The summary flags an adaptive ratio above 3 on kept lookups.
// SFERALO_BENCH_THREADS=N runs on N threads in place of all cores.
#include "modelmap.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>

namespace {

struct Case
{
    const char *name;
    int side, outW, outH;
};

const Case kCases[] = {{"5500->2048x1024", 5500, 2048, 1024}, {"5500->8192x4096", 5500, 8192, 4096}};
constexpr double kMaxAdaptiveRatio = 3.0;

// A shaded disk with a fine grid on it, on black, RGB32 as a JPG loads,
// with a camera's grain: a smooth 8-bit gradient alone would be flat over
// dozens of pixels, which a photograph never is.
QImage picture(int side)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    QRadialGradient g(side * 0.4, side * 0.4, side * 0.5);
    g.setColorAt(0, QColor(90, 160, 230));
    g.setColorAt(1, QColor(10, 40, 90));
    p.setBrush(g);
    p.setPen(QPen(QColor(230, 220, 120), 1.5));
    const double r = side * 0.49;
    p.drawEllipse(QRectF(side / 2.0 - r, side / 2.0 - r, 2 * r, 2 * r));
    for (int i = 1; i < 100; ++i) {
        p.drawLine(QPointF(side * i / 100.0, 0), QPointF(side * i / 100.0, side));
        p.drawLine(QPointF(0, side * i / 100.0), QPointF(side, side * i / 100.0));
    }
    p.end();
    quint32 seed = 12345u;
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const auto grain = [&seed](int v) {
                seed = seed * 1664525u + 1013904223u;
                return std::clamp(v + int(seed >> 29) - 3, 0, 255);  // -3..+4 levels
            };
            const QRgb c = line[x];
            if (c != qRgb(0, 0, 0))
                line[x] = qRgb(grain(qRed(c)), grain(qGreen(c)), grain(qBlue(c)));
        }
    }
    return img;
}

// A full disk seen from geostationary orbit, off-axis: latitude 37,
// longitude -112, azimuth 23.
ModelSettings settingsFor(const Case &c, CameraModel model, Resampling kernel)
{
    ModelSettings s;
    s.model = model;
    s.centerX = c.side / 2.0 - 0.5;
    s.centerY = c.side / 2.0 - 0.5;
    s.radius = c.side * 0.49;
    s.distance = kGeostationaryDistance;
    s.outputSizeX = c.outW;
    s.outputSizeY = c.outH;
    s.latitude = 37.0;
    s.longitude = -112.0;
    s.azimuth = 23.0;
    s.resample = kernel;
    return s;
}

// The CPU time of all the process's threads, in nanoseconds: on a shared
// machine the wall time swings with the others' load, this much less.
double processNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

template <CameraModel Model, Resampling Kernel, bool Same>
void compare(benchmark::State &state)
{
    const Case &c = kCases[state.range(0)];
    static std::map<int, QImage> pictures;
    if (!pictures.count(c.side))
        pictures[c.side] = picture(c.side);
    const QImage &src = pictures[c.side];
    ModelSettings nearest = settingsFor(c, Model, Resampling::Nearest);
    ModelSettings kernel = settingsFor(c, Model, Kernel);
    dropModelMaps();
    if (Same) {
        for (int i = 0; i < 2; ++i) {
            makeModelMap(src, nearest);
            makeModelMap(src, kernel);
        }
    }
    double nearestNs = 0, kernelNs = 0, nearestCpu = 0, kernelCpu = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        if (!Same) {
            // Two circles in turn: neither is kept.
            nearest.centerX = nearest.centerX == kernel.centerX ? nearest.centerX + 0.25 : kernel.centerX;
            kernel.centerX = nearest.centerX;
        }
        const double cpu0 = processNs();
        t.start();
        benchmark::DoNotOptimize(makeModelMap(src, nearest));
        const qint64 nearestTime = t.nsecsElapsed();
        const double cpu1 = processNs();
        t.restart();
        benchmark::DoNotOptimize(makeModelMap(src, kernel));
        const qint64 kernelTime = t.nsecsElapsed();
        nearestCpu += cpu1 - cpu0;
        kernelCpu += processNs() - cpu1;
        nearestNs += double(nearestTime);
        kernelNs += double(kernelTime);
        state.SetIterationTime(double(kernelTime) * 1e-9);
    }
    const double n = double(state.iterations());
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
    state.counters["nearest_ms"] = nearestNs / n * 1e-6;
    state.counters["ratio"] = kernelNs / nearestNs;
    state.counters["cpu_ratio"] = kernelCpu / nearestCpu;
}

using Fn = void (*)(benchmark::State &);

void add(const std::string &name, Fn fn)
{
    for (int i = 0; i < 2; ++i)
        benchmark::RegisterBenchmark((name + "/" + kCases[i].name).c_str(), fn)
                ->Arg(i)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
}

template <CameraModel Model>
void addModel(const std::string &model)
{
    add(model + "/adaptive/same-geometry", compare<Model, Resampling::Adaptive, true>);
    add(model + "/adaptive/new-geometry", compare<Model, Resampling::Adaptive, false>);
    add(model + "/bilinear/same-geometry", compare<Model, Resampling::Bilinear, true>);
    add(model + "/bicubic/same-geometry", compare<Model, Resampling::Bicubic, true>);
}

// The console table, then every ratio; kept adaptive ones flagged above 3.
class Summary : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const auto ratio = r.counters.find("ratio"), cpu = r.counters.find("cpu_ratio");
            if (!r.error_occurred && ratio != r.counters.end() && cpu != r.counters.end())
                ratios[r.benchmark_name()] = {ratio->second.value, cpu->second.value};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nKernel map time over nearest's, wall and CPU of all threads (adaptive with kept lookups "
                    "bound %.0f, %d threads):\n",
                    kMaxAdaptiveRatio, QThreadPool::globalInstance()->maxThreadCount());
        for (const auto &r : ratios) {
            const bool bound = r.first.find("adaptive/same") != std::string::npos;
            std::printf("  %-64s %6.2f %6.2f%s\n", r.first.c_str(), r.second.first, r.second.second,
                        bound && r.second.first > kMaxAdaptiveRatio ? "  ABOVE" : "");
        }
    }

private:
    std::map<std::string, std::pair<double, double>> ratios;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // On a shared machine fewer threads than cores give steadier ratios.
    const int threads = qEnvironmentVariableIntValue("SFERALO_BENCH_THREADS");
    if (threads > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    addModel<CameraModel::Perspective>("perspective");
    addModel<CameraModel::Geostationary>("geostationary");
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    return 0;
}
