// Mosaics at full size: five 5500 x 5500 pictures of a rendered globe (five
// views around the equator) to an 8192 x 4096 map on every core. Each
// picture comes from JPEG files (decoded in the run, at most two at once
// beside the map's sums, none kept between the passes) or from memory;
// blended plainly or with gains matched and darkening corrected. The
// yardstick in the same run: the five single maps of the same pictures
// (makeModelMap, a new geometry each). `peakMiB` is the process's peak
// resident memory so far: the JPEG cases run first, before any picture is
// held in memory.
#include "modelmap.h"
#include "mosaic.h"
#include "mosaicscene.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int kSide = 5500, kMapW = 8192, kMapH = 4096;
constexpr int kRenderSide = 1100; // rendered, then enlarged: the content hardly matters for speed

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

MosaicJob &job()
{
    static MosaicJob j;
    return j;
}

QImage enlarged(const QImage &small)
{
    return small.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

// The job and its JPEG files, one picture in memory at a time.
void makeFiles()
{
    const std::vector<SceneView> views = fiveViews(false);
    const GlobeTexture texture = GlobeTexture::procedural();
    const double scale = double(kSide) / kRenderSide;
    for (size_t i = 0; i < views.size(); ++i) {
        Scene s = makeScene({views[i]}, texture, 0.7, kRenderSide, 530.0);
        MosaicEntry e = s.job.entries[0];
        e.picture = folder().filePath(QStringLiteral("view%1.jpg").arg(i + 1));
        enlarged(s.pictures[0]).save(e.picture, "JPEG", 90);
        e.geometry.centerX = (e.geometry.centerX + 0.5) * scale - 0.5;
        e.geometry.centerY = (e.geometry.centerY + 0.5) * scale - 0.5;
        e.geometry.radius *= scale;
        job().entries.append(e);
    }
    job().outputSizeX = kMapW;
    job().outputSizeY = kMapH;
}

std::vector<QImage> &pictures()
{
    static std::vector<QImage> p;
    if (p.empty())
        for (const MosaicEntry &e : job().entries)
            p.push_back(QImage(e.picture).convertToFormat(QImage::Format_RGB32));
    return p;
}

double peakMiB()
{
    struct rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

void run(benchmark::State &state, bool fromFiles, bool matched)
{
    MosaicJob j = job();
    j.blend.matchGains = matched;
    j.blend.limbCorrection = matched;
    MosaicOptions o;
    MosaicLoader load;
    if (fromFiles) {
        o.keepBytes = 0;
        load = mosaicFileLoader(j);
    } else {
        const std::vector<QImage> &p = pictures();
        load = [&p](int i, QString *) { return p[size_t(i)]; };
    }
    for (auto _ : state) {
        const MosaicResult r = makeMosaic(j, load, o);
        if (r.map.isNull())
            state.SkipWithError(r.problem.toLocal8Bit().constData());
        benchmark::DoNotOptimize(r.map.constBits());
    }
    state.counters["peakMiB"] = peakMiB();
}

void fiveSingleMaps(benchmark::State &state)
{
    const std::vector<QImage> &p = pictures();
    double nudge = 0.0;
    for (auto _ : state) {
        nudge += 0.125; // a new geometry every time, as the mosaic's are
        for (size_t i = 0; i < p.size(); ++i) {
            ModelSettings s = job().entries[int(i)].geometry;
            s.centerX += nudge;
            s.outputSizeX = kMapW;
            s.outputSizeY = kMapH;
            const QImage map = makeModelMap(p[i], s);
            benchmark::DoNotOptimize(map.constBits());
        }
    }
    state.counters["peakMiB"] = peakMiB();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    makeFiles();
    const auto reg = [](const char *name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    };
    reg("mosaic/jpeg/plain", [](benchmark::State &s) { run(s, true, false); });
    reg("mosaic/jpeg/matched", [](benchmark::State &s) { run(s, true, true); });
    reg("mosaic/memory/plain", [](benchmark::State &s) { run(s, false, false); });
    reg("mosaic/memory/matched", [](benchmark::State &s) { run(s, false, true); });
    reg("five single maps", fiveSingleMaps);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
