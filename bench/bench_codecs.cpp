// The fast codecs against Qt's QImageReader / QImageWriter on the same
// pictures and maps, in one run: a 5500 x 5500 globe picture (rendered,
// with a camera's noise added, as PNG and as JPG at 90) and its 8192 x
// 4096 map (ARGB32_Premultiplied, quality 85, the program's default: zlib
// level 1 for PNG). Each codec runs at one thread and at all threads; the
// summary gives Qt's time over ours (medians with
// --benchmark_repetitions=N). (The loader read JPEGs with Qt into an
// image on huge pages already: jpeg-decode/qt-loader is that.)
#include "globerender.h"
#include "hugepages.h"
#include "jpegread.h"
#include "jpegrows.h"
#include "mappipeline.h"
#include "pngread.h"
#include "pngwrite.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>

namespace {

// The side in pixels: 5500 x 5500 is about 30 million pixels.
constexpr int kPictureSide = 5500;
constexpr int kQuality = 85;

// The inputs shared by all the benchmarks: the decoders read png and jpg, the encoders write map,
// and picture is what the other three are made from.
struct Fixtures
{
    QImage picture; // RGB32
    QImage map;     // ARGB32_Premultiplied
    QByteArray png;
    QByteArray jpg;
};

// Encodes into memory, so no disk time enters the measurement.
QByteArray qtWrite(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// No format is given, so the reader finds it from the bytes; one function serves both PNG and JPG.
QImage qtRead(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

// Built once, on the first call. Each benchmark calls it ahead of its timing loop, so rendering
// and encoding the inputs are not timed.
const Fixtures &fixtures()
{
    static const Fixtures f = [] {
        Fixtures x;
        GlobeView v;
        v.width = v.height = kPictureSide;
        v.centerX = v.centerY = kPictureSide / 2.0;
        // About 2695 pixels around a centre at 2750, which leaves a margin of some 55 pixels on
        // each side.
        v.radius = kPictureSide * 0.49;
        v.latitude = 37;
        v.longitude = -112;
        // The noise loop below reads each line as 32-bit QRgb values, so the format must be RGB32
        // by then.
        x.picture = renderGlobe(v, GlobeTexture::procedural()).convertToFormat(QImage::Format_RGB32);
        // A sensor's noise: what makes real pictures cost what they cost.
        std::mt19937 rng(1);
        // The generator's fixed seed gives the same noise in every run, so timings of separate
        // runs compare the same bytes.
        for (int y = 0; y < x.picture.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(x.picture.scanLine(y));
            for (int i = 0; i < x.picture.width(); ++i) {
                // The remainder is 0 to 6, so n is -3 to 3. One n serves all three channels of a
                // pixel: the noise changes brightness, apart from clamping.
                const int n = int(rng() % 7) - 3;
                const QRgb p = line[i];
                // Clamped because qRgb keeps only the low 8 bits: 254 + 3 = 257 would wrap to 1
                // where 255 is wanted.
                line[i] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255), qBound(0, qBlue(p) + n, 255));
            }
        }
        MapSettings s;
        s.centerX = s.centerY = kPictureSide / 2;
        s.radius = int(v.radius);
        s.distance = 6.6;
        s.outputSizeX = 8192;
        s.outputSizeY = 4096;
        x.map = makeMap(x.picture, s);
        x.png = qtWrite(x.picture, "png", kQuality);
        x.jpg = qtWrite(x.picture, "jpg", 90);
        return x;
    }();
    return f;
}

// Runs `body` with the engine's threads limited to state.range(0).
template <typename Body>
void withThreads(benchmark::State &state, Body body)
{
    // The pool is global to the process, so its limit is put back after the loop; otherwise it
    // would carry over into the benchmarks that follow.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int before = pool->maxThreadCount();
    pool->setMaxThreadCount(int(state.range(0)));
    for (auto _ : state)
        body();
    pool->setMaxThreadCount(before);
}

void pngEncodeQt(benchmark::State &state)
{
    const Fixtures &f = fixtures();
    qint64 size = 0;
    // The size is kept from the last iteration and shown in units of 10^6 bytes, beside the same
    // counter of the other encoder, since a faster encoder may simply compress less.
    for (auto _ : state)
        size = qtWrite(f.map, "png", kQuality).size();
    state.counters["MB"] = double(size) / 1e6;
}

void pngEncodeOurs(benchmark::State &state)
{
    const Fixtures &f = fixtures();
    QByteArray out;
    // The thread count goes in twice: as the pool's limit and as encodePng's own argument.
    withThreads(state, [&] { encodePng(f.map, pngLevelForQuality(kQuality), &out, nullptr, int(state.range(0))); });
    state.counters["MB"] = double(out.size()) / 1e6;
}

void pngDecodeQt(benchmark::State &state)
{
    const Fixtures &f = fixtures();
    for (auto _ : state)
        benchmark::DoNotOptimize(qtRead(f.png));
}

void pngDecodeOurs(benchmark::State &state)
{
    const Fixtures &f = fixtures();
    withThreads(state, [&] {
        QImage image;
        // Marks the run as failed, which also keeps its time out of the summary.
        if (!decodePngFast(f.png, &image))
            state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(image);
    });
}

void jpegDecodeQt(benchmark::State &state)
{
    const Fixtures &f = fixtures();
    for (auto _ : state)
        benchmark::DoNotOptimize(qtRead(f.jpg));
}

// As the loader read JPEGs before: Qt's reader into an image of the
// claimed size on huge pages.
void jpegDecodeQtLoader(benchmark::State &state)
{
    const Fixtures &f = fixtures();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(f.jpg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Size and format come from the header. With both matching, the reader can decode into
        // this image's memory instead of allocating its own, so the huge-page request made before
        // reading takes effect.
        QImage image(reader.size(), reader.imageFormat());
        preferHugePages(image.bits(), image.sizeInBytes());
        reader.read(&image);
        benchmark::DoNotOptimize(image);
    }
}

void jpegDecodeOurs(benchmark::State &state)
{
    const Fixtures &f = fixtures();
    withThreads(state, [&] {
        QImage image;
        if (!decodeJpegFast(f.jpg, &image))
            state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(image);
    });
}

void jpegEncodeQt(benchmark::State &state)
{
    const Fixtures &f = fixtures();
    for (auto _ : state)
        benchmark::DoNotOptimize(qtWrite(f.map, "jpg", kQuality));
}

void jpegEncodeOurs(benchmark::State &state)
{
    const Fixtures &f = fixtures();
    withThreads(state, [&] {
        QByteArray out;
        encodeJpegImage(f.map, kQuality, &out);
        benchmark::DoNotOptimize(out);
    });
}

using Fn = void (*)(benchmark::State &);

// Registers a codec at one thread and, if threaded, at all threads too. The argument reaches the
// benchmark as state.range(0), and its name makes the "threads:1" text that Summary looks up.
// Wall-clock time is used because the main thread's CPU time would miss the work done in pool
// threads.
void add(const std::string &name, Fn fn, bool threaded)
{
    const int all = QThread::idealThreadCount();
    for (int threads : {1, all}) {
        if (!threaded && threads != 1)
            continue;
        benchmark::RegisterBenchmark(name.c_str(), fn)
                ->Arg(threads)
                ->ArgName("threads")
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(1.0);
    }
}

// The console table, then Qt's time over ours for each codec.
class Summary : public benchmark::ConsoleReporter
{
public:
    // Later entries overwrite earlier ones under the same name and arguments. The median is
    // reported after the repetitions it is taken from, so it is the value that stays. Failed runs
    // are left out.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With --benchmark_repetitions, the median stands for the runs.
        for (const Run &r : runs)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                times[{r.run_name.function_name, r.run_name.args}] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nSpeed-up, Qt's time over ours (%d cores):\n", QThread::idealThreadCount());
        for (const auto &t : times) {
            const std::string &name = t.first.first;
            // "png-encode/ours" splits at position 10 into "png-encode", to which each baseline's
            // suffix is added. Names without "/ours" are baselines themselves and get no line.
            const size_t slash = name.rfind("/ours");
            if (slash == std::string::npos)
                continue;
            // Only jpeg-decode has a "/qt-loader" run, so it can print two lines per thread count;
            // elsewhere that lookup finds nothing and is skipped.
            for (const char *baseline : {"/qt", "/qt-loader"}) {
                // The Qt runs exist at one thread only, so ours at every thread count is divided
                // into that time: 300 ms against 60 ms prints 5.00x. A filter that leaves out the
                // Qt run leaves out the line.
                const auto qt = times.find({name.substr(0, slash) + baseline, "threads:1"});
                if (qt != times.end())
                    std::printf("  %-20s %-12s %6.2fx over %s\n", name.c_str(), t.first.second.c_str(),
                                qt->second / t.second, baseline + 1);
            }
        }
    }

private:
    // Keyed by benchmark name and argument text, such as "png-encode/ours" and "threads:1". All
    // runs use milliseconds, so the ratios need no conversion.
    std::map<std::pair<std::string, std::string>, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    // Must come before QGuiApplication, which picks its platform when constructed; a value already
    // set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Takes the library's own flags out of argv, so whatever remains is unknown and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    add("png-encode/qt", pngEncodeQt, false);
    add("png-encode/ours", pngEncodeOurs, true);
    add("png-decode/qt", pngDecodeQt, false);
    add("png-decode/ours", pngDecodeOurs, true);
    add("jpeg-decode/qt", jpegDecodeQt, false);
    add("jpeg-decode/qt-loader", jpegDecodeQtLoader, false);
    add("jpeg-decode/ours", jpegDecodeOurs, true);
    add("jpeg-encode/qt", jpegEncodeQt, false);
    // Registered as not threaded, so it runs with the pool limited to one thread.
    add("jpeg-encode/ours", jpegEncodeOurs, false);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    return 0;
}
