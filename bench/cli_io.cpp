// sferalo-clibench: the yardsticks of bench/cli-timelapse.sh.
//   frames DIR N SIDE             renders N globe frames SIDE x SIDE as JPG (quality 90)
//   io JOBS OUTDIR LIST CX,CY,R DISTANCE WxH QUALITY
//                                 reads every picture of LIST and writes the map of the
//                                 first one for each (JPG), JOBS frames at once: what the
//                                 machine can decode and encode alone; prints milliseconds
#include "globerender.h"
#include "mapfile.h"
#include "mapinternals.h"
#include "memoryreuse.h"
#include "pictureloading.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

void inParallel(int jobs, int count, const std::function<void(int)> &body)
{
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < jobs; ++t)
        workers.emplace_back([&] {
            for (int i; (i = next.fetch_add(1)) < count;)
                body(i);
        });
    for (auto &w : workers)
        w.join();
}

int frames(const QStringList &a)
{
    const QString dir = a.value(0);
    const int n = a.value(1).toInt(), side = a.value(2).toInt();
    QDir().mkpath(dir);
    const GlobeTexture texture = GlobeTexture::procedural();
    inParallel(std::max(1, int(std::thread::hardware_concurrency())), n, [&](int i) {
        GlobeView v;
        v.width = v.height = side;
        v.centerX = v.centerY = side / 2.0;
        v.radius = side * 0.49;
        v.longitude = i * 0.25; // the Earth turns a quarter degree between frames
        renderGlobe(v, texture).save(QStringLiteral("%1/frame_%2.jpg").arg(dir).arg(i, 4, 10, QLatin1Char('0')), "JPG", 90);
    });
    return 0;
}

int io(const QStringList &a)
{
    const int jobs = a.value(0).toInt();
    const QString out = a.value(1);
    QFile listFile(a.value(2));
    if (!listFile.open(QIODevice::ReadOnly))
        return 2;
    QStringList list;
    for (const QByteArray &line : listFile.readAll().split('\n'))
        if (!line.isEmpty())
            list << QFile::decodeName(line);
    const QStringList circle = a.value(3).split(',');
    const QStringList size = a.value(5).split('x');
    MapSettings s;
    s.centerX = circle.value(0).toInt();
    s.centerY = circle.value(1).toInt();
    s.radius = circle.value(2).toInt();
    s.distance = a.value(4).toDouble();
    s.outputSizeX = size.value(0).toInt();
    s.outputSizeY = size.value(1).toInt();
    const int quality = a.value(6).toInt();
    QImage first;
    if (list.isEmpty() || !loadPicture(list.first(), first))
        return 1;
    const QImage map = makeMapInFormat(first, s, QImage::Format_ARGB32_Premultiplied);
    first = QImage();
    QDir().mkpath(out);
    std::atomic<int> failed{0};
    QElapsedTimer timer;
    timer.start();
    inParallel(jobs, list.size(), [&](int i) {
        QImage picture;
        const bool ok = loadPicture(list[i], picture)
                && writeMapFile(map, out + "/" + QFileInfo(list[i]).completeBaseName() + ".jpg", "jpg", quality);
        failed += ok ? 0 : 1;
    });
    std::printf("%lld\n", static_cast<long long>(timer.elapsed()));
    return failed > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The same allocator as sferalo-map's, so that only the conversion differs.
    if (qEnvironmentVariableIsEmpty("SFERALO_MAP_SYSTEM_MALLOC"))
        reuseLargeBlocks();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    args.removeFirst();
    if (mode == QLatin1String("frames"))
        return frames(args);
    if (mode == QLatin1String("io"))
        return io(args);
    std::fprintf(stderr, "usage: sferalo-clibench frames DIR N SIDE | io JOBS OUTDIR LIST CX,CY,R DISTANCE WxH QUALITY\n");
    return 2;
}
