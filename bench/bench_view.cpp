// The picture view on large pictures: a nudge of the circle (the window's
// whole reaction and the repaint it causes), and panning at several zooms,
// each repaint drawing what became visible. Beside them, the work a redraw
// did when it copied the picture to draw the circle into it.
#include "mainwindowprobe.h"

#include "myimage.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

// A binary PPM, the quickest file to write and read at this size.
QString writePicture(const QString &folder, int side)
{
    const QString path = folder + QString("/globe-%1.ppm").arg(side);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(QByteArray("P6\n") + QByteArray::number(side) + " " + QByteArray::number(side) + "\n255\n");
    QByteArray row(side * 3, '\0');
    const double c = side / 2.0, r2 = 0.45 * side * 0.45 * side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool disk = (x - c) * (x - c) + (y - c) * (y - c) < r2;
            row[3 * x] = char(disk ? 40 + (x >> 6) % 64 : 0);
            row[3 * x + 1] = char(disk ? 90 + (y >> 6) % 64 : 0);
            row[3 * x + 2] = char(disk ? 160 : 0);
        }
        f.write(row);
    }
    return path;
}

// A window on settings of its own, which it never reads at start.
struct Window
{
    QTemporaryDir dir;
    MainWindow window;
    MainWindowProbe probe{window};
    Window()
    {
        probe.startupTimer()->stop();
        window.settingFileName = dir.path() + "/settings.ini";
        window.langFileName = dir.path() + "/lang.ini";
        window.readShowString();
    }
    template <class T> T *widget(const char *name) { return window.findChild<T *>(QString::fromLatin1(name)); }
};

// One window a picture size, kept for all the cases on it.
struct Viewer
{
    std::unique_ptr<Window> w = std::make_unique<Window>();
    explicit Viewer(const QString &picture)
    {
        w->window.resize(1600, 1000);
        w->window.show();
        QApplication::processEvents();
        w->probe.loadFileName() = picture;
        w->probe.loadImage();
        QApplication::processEvents();
        view()->repaint(); // the reduced copy for the fitted view
    }
    MyImage *view() { return w->widget<MyImage>("label"); }
    QScrollArea *area()
    {
        for (QScrollArea *a : w->window.findChildren<QScrollArea *>())
            if (a->isAncestorOf(view()))
                return a;
        qFatal("no scroll area");
    }
};

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

Viewer &viewer(int side)
{
    static std::unique_ptr<Viewer> open; // one large picture in memory at a time
    static int openSide = 0;
    if (openSide != side) {
        open.reset();
        open = std::make_unique<Viewer>(writePicture(folder().path(), side));
        openSide = side;
        QFile::remove(folder().path() + QString("/globe-%1.ppm").arg(side));
    }
    return *open;
}

// An arrow key on the focused view, and the repaint of everything it changed.
void BM_Nudge(benchmark::State &state)
{
    Viewer &v = viewer(int(state.range(0)));
    if (v.w->probe.srcImage().isNull()) {
        state.SkipWithError("picture not loaded");
        return;
    }
    int key = Qt::Key_Right;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(v.view(), &press);
        v.w->window.repaint();
        v.view()->repaint();
        key = key == Qt::Key_Right ? Qt::Key_Left : Qt::Key_Right;
    }
}

// Scrolling by 40 screen pixels each way at the zoom given (in 1/100),
// with the repaint of the viewport; zoom 0 repaints the fitted view.
void BM_Pan(benchmark::State &state)
{
    Viewer &v = viewer(int(state.range(0)));
    auto &p = v.w->probe;
    p.autoSize() = state.range(1) == 0;
    p.viewZoom() = state.range(1) / 100.0;
    p.applyAutoSize();
    QApplication::processEvents(); // the layout gives the fitted view its size
    QScrollBar *h = v.area()->horizontalScrollBar(), *vertical = v.area()->verticalScrollBar();
    h->setValue(h->maximum() / 2);
    vertical->setValue(vertical->maximum() / 2);
    int step = 40;
    for (auto _ : state) {
        if (h->value() + step > h->maximum() || h->value() + step < 0)
            step = -step;
        h->setValue(h->value() + step);
        vertical->setValue(vertical->value() + step);
        v.view()->repaint();
    }
    p.autoSize() = true;
    p.applyAutoSize();
}

// What each redraw cost before: the picture copied to draw on, then handed
// to the view as a pixmap.
void BM_CopyPerRedraw(benchmark::State &state)
{
    Viewer &v = viewer(int(state.range(0)));
    const QImage &picture = v.w->probe.srcImage();
    for (auto _ : state) {
        QImage canvas = picture.convertToFormat(QImage::Format_ARGB32);
        benchmark::DoNotOptimize(QPixmap::fromImage(std::move(canvas)).cacheKey());
    }
}

} // namespace

// In this order: one picture is loaded at a time.
BENCHMARK(BM_Nudge)->Arg(5500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPerRedraw)->Arg(5500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pan)->Args({5500, 100})->Args({5500, 400})->Args({5500, 1600})->Args({5500, 25})->Args({5500, 0})
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nudge)->Arg(23000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPerRedraw)->Arg(23000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
