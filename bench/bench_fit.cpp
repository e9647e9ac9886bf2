// fitDisk on rendered globes of 1024 x 1024 and 5500 x 5500 (gibbous,
// blurred, noisy), at one thread and at all.
#include "diskfit.h"
#include "globeeffects.h"
#include "globerender.h"

#include <QGuiApplication>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

namespace {

// Times fitDisk once per picture size and thread count. main passes an index into this array and a
// thread count; fit reads both back, sizes the global pool and loops over a picture made outside
// the timed loop. The order here must match the names in main.
const int kSides[] = {1024, 5500};

QImage picture(int side)
{
    GlobeView v;
    v.width = v.height = side;
    // The centre falls between pixels: 512.3 for side 1024, with radius 460.8.
    v.centerX = v.centerY = 0.5 * side + 0.3;
    v.radius = 0.45 * side;
    v.shading = 0.3;
    v.limbSupersample = 4;
    v.sunlit = true;
    v.sunLongitude = 50.0;
    // One grey texel leaves no surface detail, so brightness varies only by shading, blur and
    // noise.
    static const GlobeTexture grey = GlobeTexture::fromImage([] {
        QImage t(1, 1, QImage::Format_RGB32);
        t.fill(qRgb(170, 170, 170));
        return t;
    }());
    QImage img = gaussianBlurred(renderGlobe(v, grey), 0.8);
    addNoise(&img, 2.0, 1);
    return img;
}

void fit(benchmark::State &state)
{
    const int side = kSides[state.range(0)];
    const int threads = int(state.range(1));
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    // Kept across calls, as the library may call fit repeatedly to settle the iteration count.
    static QImage pictures[2];
    QImage &src = pictures[state.range(0)];
    if (src.isNull())
        src = picture(side);
    for (auto _ : state)
        benchmark::DoNotOptimize(fitDisk(src));
    state.counters["threads"] = threads;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Wall time is used because the default CPU time covers only the calling thread, not pool
    // workers.
    for (int i = 0; i < 2; ++i)
        for (int threads : {1, QThread::idealThreadCount()})
            benchmark::RegisterBenchmark(i == 0 ? "fitDisk/1024x1024" : "fitDisk/5500x5500", fit)
                    ->Args({i, threads})->ArgNames({"", "threads"})->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
