// Timings of the map pipeline and of each engine operation on synthetic
// pictures: 1000 x 1000 -> 2048 x 1024 and 5500 x 5500 -> 8192 x 4096.
#include "convertimage.h"
#include "mappipeline.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QRadialGradient>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

struct Case {
    int side;
    int outW;
    int outH;
};

const Case kCases[] = {{1000, 2048, 1024}, {5500, 8192, 4096}};

// A shaded disk with a grid on it, on black: a globe-like picture.
QImage picture(int side)
{
    static QHash<int, QImage> cache;
    if (cache.contains(side))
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
    p.end();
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

// The polar map of the case, as input to the turn and shift steps.
QImage polarMap(const Case &c)
{
    MapSettings s = settingsFor(c);
    s.latitude = 90.0;
    s.longitude = -90.0;
    s.azimuth = 0.0;
    return makeMap(picture(c.side), s);
}

ConvertImage engineFor(const Case &c)
{
    const MapSettings s = settingsFor(c);
    ConvertImage e;
    e.setCenter(s.centerX, s.centerY);
    e.setRadius(s.radius);
    e.setDistance(s.distance);
    e.setOutputRatio(double(c.outW) / c.side, (c.outH * 0.5) / c.side);
    return e;
}

void pipeline(benchmark::State &state)
{
    const Case &c = kCases[state.range(0)];
    const QImage src = picture(c.side);
    const MapSettings s = settingsFor(c);
    for (auto _ : state)
        benchmark::DoNotOptimize(makeMap(src, s));
}

void projection(benchmark::State &state)
{
    const Case &c = kCases[state.range(0)];
    QImage src = picture(c.side).convertToFormat(QImage::Format_ARGB32);
    ConvertImage e = engineFor(c);
    for (auto _ : state) {
        state.PauseTiming();
        QImage dst = blank(c);
        state.ResumeTiming();
        e.convertImage(src, dst);
    }
}

void rotation(benchmark::State &state)
{
    const Case &c = kCases[state.range(0)];
    QImage src = polarMap(c);
    ConvertImage e;
    for (auto _ : state) {
        state.PauseTiming();
        QImage dst = blank(c);
        state.ResumeTiming();
        e.rotateImage(3, 53, src, dst);
    }
}

void shift(benchmark::State &state)
{
    const Case &c = kCases[state.range(0)];
    QImage src = polarMap(c);
    ConvertImage e;
    for (auto _ : state) {
        state.PauseTiming();
        QImage dst = blank(c);
        state.ResumeTiming();
        e.moveImage(-112.0 + 90.0, src, dst);
    }
}

void registerAll()
{
    using Fn = void (*)(benchmark::State &);
    const std::pair<const char *, Fn> all[] = {
        {"pipeline", pipeline}, {"convertImage", projection}, {"rotateImage", rotation}, {"moveImage", shift}};
    for (const auto &b : all) {
        benchmark::RegisterBenchmark((std::string(b.first) + "/1000->2048x1024").c_str(), b.second)
            ->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
        benchmark::RegisterBenchmark((std::string(b.first) + "/5500->8192x4096").c_str(), b.second)
            ->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
    }
}

void dropDebugLines(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each conversion's debug line would break up the results table.
    qInstallMessageHandler(dropDebugLines);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
