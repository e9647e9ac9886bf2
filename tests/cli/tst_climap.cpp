// The real sferalo-map, run in temporary folders as a script or a job array
// would run it, on a machine without a display: its maps against the
// window's own, exit codes and messages, resuming after a kill, stop
// signals, a full disk, and the GNU parallel and Slurm recipes.
#include "bytepaths.h"
#include "inifile.h"
#include "mapfile.h"
#include "mappipeline.h"
#include "modelmap.h"
#include "outputfiles.h"
#include "pictureloading.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <sys/mount.h>
#include <unistd.h>
#include <zlib.h>

using testutil::ProgramCopy;

// Drives the map command as a child process and compares what it leaves on disk with maps made
// elsewhere: by the window program, by makeModelMap or makeMap in this process, or by a single
// undisturbed run. Small helpers draw the input pictures, build the arguments, start the process
// and read back the JSON report and the output folder. A typical test goes from makePictures
// through runMap to files() or readReport(). The tests meet on disk and in exit codes, so names,
// folder layout and report keys are part of what is checked. The two metatype declarations let
// camera settings and models travel as test data columns.
Q_DECLARE_METATYPE(ModelSettings)
Q_DECLARE_METATYPE(CameraModel)

namespace {

// A server's environment: no display, no platform chosen, no Slurm task.
QProcessEnvironment serverEnvironment()
{
    // Works on a copy, so the test process keeps its own variables. The Slurm variables go as well
    // as the display ones, so that a suite started inside a Slurm task does not hand its own task
    // numbers to the runs. slurmArrayTasksEqualOneRun starts from this environment and then adds
    // exactly the task it wants.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing entries from env inside the loop does not
    // disturb the iteration.
    for (const QString &key : env.keys())
        if (key.startsWith("SLURM_") || key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "QT_QPA_PLATFORM")
            env.remove(key);
    return env;
}

// Outcome of one finished process. The exit code means something only when crashed is false,
// because a process ended by a signal has no exit code of its own.
struct Result
{
    int code = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// Runs a program to its end and collects what it printed. The input is written in one go and the
// channel then closed, so a program that reads names from standard input sees the end of the list;
// with the default empty input it sees the end at once. The environment is replaced as a whole,
// not added to.
Result run(const QString &program, const QStringList &args, const QString &dir, const QByteArray &input = {},
           const QProcessEnvironment &env = serverEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(program, args);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    Result r;
    // A run may take 300000 ms, five minutes. After that it is killed, and the second wait
    // collects the dead process, so a hang shows up as crashed being true instead of blocking the
    // suite. If the process had already ended, the second wait has nothing left to do.
    if (!p.waitForFinished(300000))
        p.kill();
    p.waitForFinished();
    r.code = p.exitCode();
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Several tests append a second --size, --center or --output to arguments that already hold one,
// and count on the program taking the last value given.
Result runMap(const QStringList &args, const QString &dir, const QByteArray &input = {})
{
    return run(QStringLiteral(SFERALO_MAP_EXE), args, dir, input);
}

// A disk picture; the seed tells frames apart. The disk is centred, of
// radius 0.45 side, unless `centre` and `radius` (painter coordinates: the
// top-left pixel spans 0 to 1) say otherwise; such a disk is antialiased,
// since the aliased one lies half a pixel low.
QImage diskPicture(int side, int seed, std::optional<QPointF> centre = std::nullopt, double radius = 0.0)
{
    // A new QImage holds undefined pixels, so the black fill is needed both for a dark sky and for
    // the same bytes on each call.
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    // The hue steps by 47 degrees and wraps: seed 0 gives 0, seed 1 gives 47, seed 8 gives 376 -
    // 360 = 16. Neighbouring frames therefore differ clearly, and a map made from the wrong frame
    // does not compare equal.
    p.setBrush(QColor::fromHsv((seed * 47) % 360, 200, 220));
    const double r = centre ? radius : side * 0.45;
    p.setRenderHint(QPainter::Antialiasing, centre.has_value());
    p.drawEllipse(centre.value_or(QPointF(side / 2.0, side / 2.0)), r, r);
    // A generator with a fixed seed repeats its sequence, so the same side and seed draw the same
    // picture in each run of the suite.
    QRandomGenerator random(quint32(seed) + 1);
    // The spots stay clear of the disk's edge. Their centres lie between 0.3 and 0.7 of the side,
    // so at most about 0.283 side from the middle, and the longer half-axis adds 0.05: 0.333 side
    // against a radius of 0.45. Spots that crossed the edge would disturb the tests that fit the
    // circle.
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromRgb(random.generate() | 0xff000000u));
        p.drawEllipse(QPointF(side * (0.3 + 0.4 * random.generateDouble()), side * (0.3 + 0.4 * random.generateDouble())),
                      side * 0.05, side * 0.03);
    }
    return img;
}

QStringList makePictures(const QString &dir, int count, const char *suffix = "png", int side = 200)
{
    QDir().mkpath(dir);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // "png8": an indexed PNG, as a palette picture loads.
        const bool indexed = qstrcmp(suffix, "png8") == 0;
        // The number is padded to three digits, 7 becoming frame007, so that sorting by name
        // equals sorting by number for up to 1000 frames. Tests that compare sorted listings with
        // these paths rely on it.
        const QString path = QStringLiteral("%1/frame%2.%3").arg(dir).arg(i, 3, 10, QLatin1Char('0')).arg(indexed ? "png" : suffix);
        const QImage picture = diskPicture(side, i);
        (indexed ? picture.convertToFormat(QImage::Format_Indexed8) : picture).save(path);
        paths << path;
    }
    return paths;
}

// The circle of diskPicture's default disk, in whole pixels as the classic model demands: side 200
// gives centre 100,100 and radius 90, side 400 gives 200,200 and 180. The side passed here must be
// the one passed to makePictures. The size is the smallest the program accepts, which keeps the
// runs short.
QStringList circleFor(int side)
{
    return {"--center", QStringLiteral("%1,%1").arg(side / 2), "--radius", QString::number(side * 45 / 100),
            "--distance", "6.6", "--size", "1024x1024"};
}

// A file that is missing or cannot be opened reads as empty, just like an empty one. That lets
// waitForLines poll a report before the program has created it; tests that need the file to exist
// must check its content or its presence themselves.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One JSON object per non-empty line, in file order. A line that does not parse still counts, as
// an empty object, so callers compare field values as well as the number of lines.
QList<QJsonObject> readReport(const QString &path)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : readAll(path).split('\n'))
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

// input -> status of a report.
QMap<QString, QString> statuses(const QString &report)
{
    // Keyed by the bare file name, so two inputs of the same name in different folders would share
    // one entry, the later line winning. QMap sorts its keys, which makes values() come out in
    // name order whatever order the frames finished in.
    QMap<QString, QString> s;
    for (const QJsonObject &o : readReport(report))
        s.insert(QFileInfo(o.value("input").toString()).fileName(), o.value("status").toString());
    return s;
}

// Every file below `dir` with its bytes.
QMap<QString, QByteArray> files(const QString &dir)
{
    // Hidden and system files are included, so a stray temporary file makes a comparison of two
    // folders fail. The keys are relative to `dir`, which lets folders in different places compare
    // equal. Folders themselves are not listed, so an empty new folder goes unseen here and needs
    // its own check.
    QMap<QString, QByteArray> seen;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        seen.insert(QDir(dir).relativeFilePath(p), readAll(p));
    }
    return seen;
}

// Recognises the unfinished files of a killed run: a dot and exactly six letters or digits at the
// end of the name. "SF-frame002.jpg.aBcD12" matches; "SF-frame002.jpg" has three characters after
// its last dot and "SF-frame002.jpg.notes" has five, so neither does.
bool isLeftover(const QString &name)
{
    return QRegularExpression(QStringLiteral("\\.[A-Za-z0-9]{6}$")).match(name).hasMatch();
}

// Builds one PNG chunk: length, type, data, checksum. Both numbers must be right, or a reader
// would reject the file for being damaged and not for the size it claims.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk;
    // Most significant byte first, as PNG stores its integers: 65535 is appended as 00 00 ff ff.
    auto be32 = [&chunk](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((v >> shift) & 0xff));
    };
    // The length counts the data alone, 13 for the header chunk and 0 for IEND, while the checksum
    // further down covers type and data together.
    be32(quint32(data.size()));
    const QByteArray body = type + data;
    chunk.append(body);
    be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    return chunk;
}

// A PNG whose header claims `w` x `h` pixels, refused before decoding.
QByteArray claimedPng(quint32 w, quint32 h)
{
    QByteArray ihdr;
    for (quint32 v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(char((v >> shift) & 0xff));
    // The length is passed because the literal contains zero bytes; without it QByteArray would
    // stop at the first of them and the header would be too short. With the two sizes this makes 4
    // + 4 + 5 = 13 bytes.
    ihdr.append(QByteArray("\x08\x06\x00\x00\x00", 5));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", QByteArray(8, '\0'))
            + pngChunk("IEND", QByteArray());
}

// The settings file as the window writes it.
void writeSettings(const QString &path, const QString &outputFolder, int format, int quality, double lat, double lon,
                   double azimuth)
{
    // The circle fits makePictures' default side of 200: centre 100,100, radius 90. Format 0 goes
    // with the JPG rows of the test data and 1 with the PNG rows. QVERIFY in a helper returns from
    // the helper alone, so the calling test runs on after a failed write, already marked as
    // failed.
    QVERIFY(inifile::write(path, {{"CenterX", 100}, {"CenterY", 100}, {"Radius", 90}, {"Distance", 6.6},
                                  {"OutputSizeX", 2048}, {"OutputSizeY", 1024}, {"OutputFormat", format},
                                  {"OutputQuality", quality}, {"Latitude", lat}, {"Longitude", lon},
                                  {"Azimuth", azimuth}, {"OutputFolder", outputFolder}, {"Overwrite", true},
                                  {"OutputFileNameType", 0}}));
}

// Waits up to two minutes for the report to reach `lines` lines, and gives up early once the
// process has ended. The count is taken again afterwards because the wait also succeeds when the
// process stops: a program that died after one line of two gives false, one that finished with
// enough lines gives true.
bool waitForLines(const QString &report, int lines, QProcess &p)
{
    return testutil::waitFor([&] { return readReport(report).size() >= lines || p.state() == QProcess::NotRunning; }, 120000)
            && readReport(report).size() >= lines;
}

// The options that give `s`, every number in full so that it reads back the same.
QStringList modelArgs(const ModelSettings &s)
{
    // Seventeen significant digits are enough for any double to survive the trip through text.
    // With fewer, the program could work from a slightly different number than makeModelMap does,
    // and the pixel for pixel comparison would fail for no real reason.
    const auto n = [](double v) { return QString::number(v, 'g', 17); };
    QStringList args{"--model", modelName(s.model), "--center", n(s.centerX) + ',' + n(s.centerY),
                     "--radius", n(s.radius), "--distance", n(s.distance), "--lat", n(s.latitude),
                     "--lon", n(s.longitude), "--azimuth", n(s.azimuth),
                     "--size", QStringLiteral("%1x%2").arg(s.outputSizeX).arg(s.outputSizeY)};
    // An unset flattening is passed by leaving the option out, so the program has to choose the
    // same globe as the engine does for an empty value.
    if (s.flattening)
        args << "--flattening" << n(*s.flattening);
    if (s.model == CameraModel::Geostationary)
        args << "--sweep" << sweepName(s.sweep);
    return args;
}

// The expected maps start from the pixels this loader gives, not from QImage's own reading of the
// file, so that loading makes no difference of its own between the two sides of a comparison.
QImage loaded(const QString &path)
{
    QImage picture;
    loadPicture(path, picture, static_cast<const char **>(nullptr));
    return picture;
}

// Counts pixels with full alpha. The tests use it to prove that an expected map shows some globe
// at all, since two fully transparent maps would also compare equal.
int opaquePixels(const QImage &map)
{
    int n = 0;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x)
            n += qAlpha(map.pixel(x, y)) == 255;
    return n;
}

QString slurmScript()
{
    return QStringLiteral(SFERALO_SOURCE_DIR "/tools/sferalo-slurm.sh");
}

} // namespace

// Each test builds its own temporary folder or program copy, so none depends on files left by
// another. A slot ending in _data supplies the rows for the slot of the same name, and the column
// names there must match the QFETCH names exactly.
class CliMapTest : public QObject
{
    Q_OBJECT

private slots:
    void mapsEqualTheWindowsSavedMaps_data();
    void mapsEqualTheWindowsSavedMaps();
    void helpNamesEveryOption();
    void cameraModelMapsAreTheEngines_data();
    void cameraModelMapsAreTheEngines();
    void classicModelGivesTodaysMap();
    void fitFindsEachPicturesCircle_data();
    void fitFindsEachPicturesCircle();
    void globeOffThePictureFails();
    void failedPicturesAreNamedAndTheRestConverted();
    void namesThatAreNotUtf8();
    void usageErrorsTouchNothing_data();
    void usageErrorsTouchNothing();
    void picturesFromListsAndStandardInput();
    void rerunFinishesTheJob();
    void killedRunLeavesOnlyWholeMaps();
    void stopSignalsFinishTheFramesInFlight_data();
    void stopSignalsFinishTheFramesInFlight();
    void fullDiskKeepsEarlierMapsWhole();
    void outputFolderThatCannotBeUsed();
    void progressLineOnlyOnATerminal();
    void linksNoWidgets();
    void gnuParallelShardsEqualOneRun_data();
    void gnuParallelShardsEqualOneRun();
    void slurmArrayTasksEqualOneRun();
};

// Each row is one settings file that both programs read. The suffix is the kind of input picture
// and the format the kind of map, so the rows also cross the two. Longitude 170 and azimuth 359
// lie close to where angles wrap round.
void CliMapTest::mapsEqualTheWindowsSavedMaps_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<int>("jobs"); // 0: as the machine allows
    QTest::newRow("png to png, angles") << "png" << 1 << 85 << 37.0 << -112.0 << 23.0 << 0;
    QTest::newRow("jpg to jpg quality 60") << "jpg" << 0 << 60 << 0.0 << 0.0 << 0.0 << 0;
    QTest::newRow("indexed png to png") << "png8" << 1 << 85 << -20.5 << 170.0 << 359.0 << 0;
    // Side by side, frames of a kept geometry are encoded a band at a time.
    QTest::newRow("jpg, three frames at once") << "jpg" << 0 << 85 << 12.0 << 40.0 << 90.0 << 3;
    QTest::newRow("indexed png to jpg, two at once") << "png8" << 0 << 90 << 0.0 << 0.0 << 0.0 << 2;
}

// The window's /batch saves its maps as the single conversion does.
void CliMapTest::mapsEqualTheWindowsSavedMaps()
{
    QFETCH(QString, suffix);
    QFETCH(int, format);
    QFETCH(int, quality);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, azimuth);
    QFETCH(int, jobs);
    ProgramCopy window;
    // Seven frames when several run side by side, otherwise three. Seven is more than any row's
    // number of jobs, so some frames follow others of the same geometry.
    const QStringList pictures = makePictures(window.path("in"), jobs ? 7 : 3, qPrintable(suffix));
    writeSettings(window.settingsFile(), window.path("window"), format, quality, lat, lon, azimuth);
    QDir().mkpath(window.path("window"));
    const ProgramCopy::Result batch = window.run(QStringList{"/batch"} + pictures);
    QCOMPARE(batch.exitCode, 0);
    const QStringList jobOption = jobs ? QStringList{"--jobs", QString::number(jobs)} : QStringList();
    // The settings file names the window's output folder, and --output overrides it so that the
    // two sets of maps stay apart. The {base} pattern has to give the names the window writes,
    // because the comparison below covers names as well as bytes.
    const Result cli = runMap(QStringList{"--settings", window.settingsFile(), "--output", window.path("cli"),
                                          "--name", "{base}"} + jobOption + pictures, window.dir());
    QVERIFY2(cli.code == 0, qPrintable(cli.err));
    QCOMPARE(cli.err, QString());
    const QMap<QString, QByteArray> saved = files(window.path("window"));
    // Checked first, because two empty folders would pass the comparison that follows.
    QCOMPARE(saved.size(), pictures.size());
    QCOMPARE(files(window.path("cli")), saved);
}

void CliMapTest::helpNamesEveryOption()
{
    QTemporaryDir dir;
    const Result help = runMap({"--help"}, dir.path());
    QCOMPARE(help.code, 0);
    // The list is kept by hand: an option added to the program must be added here too before this
    // test can notice that its help is missing.
    for (const char *option : {"--center", "--radius", "--params", "--settings", "--distance", "--lat", "--lon",
                               "--azimuth", "--size", "--format", "--quality", "--output", "--name", "--jobs",
                               "--threads", "--overwrite", "--report", "--quiet", "--list", "--shard", "--version",
                               "--model", "--flattening", "--sweep", "--fit"})
        QVERIFY2(help.out.contains(QLatin1String(option)), option);
    const Result version = runMap({"--version"}, dir.path());
    QCOMPARE(version.code, 0);
    QVERIFY(version.out.startsWith("sferalo-map "));
}

void CliMapTest::cameraModelMapsAreTheEngines_data()
{
    QTest::addColumn<ModelSettings>("settings");
    // Fills one settings object per row. The centres and radii have decimals on purpose, which the
    // classic model would refuse, so a program that rounded them would give another map than the
    // engine.
    const auto row = [](const char *name, CameraModel model, QPointF center, double radius, double distance,
                        std::optional<double> flattening, SweepAxis sweep, double lat, double lon, double azimuth) {
        ModelSettings s;
        s.model = model;
        s.centerX = center.x();
        s.centerY = center.y();
        s.radius = radius;
        s.distance = distance;
        s.flattening = flattening;
        s.sweep = sweep;
        s.latitude = lat;
        s.longitude = lon;
        s.azimuth = azimuth;
        s.outputSizeX = 1024;
        s.outputSizeY = 1024;
        QTest::newRow(name) << s;
    };
    const CameraModel P = CameraModel::Perspective, G = CameraModel::Geostationary;
    row("perspective sphere", P, {100.4, 99.7}, 88.6, 3.5, std::nullopt, SweepAxis::Y, 20, -40, 15);
    row("perspective oblate", P, {99.5, 101.25}, 87.3, 6.6, 0.1, SweepAxis::Y, 30, 110, 0);
    row("geostationary sweep x", G, {100.25, 100.5}, 89.9, kGeostationaryDistance, std::nullopt, SweepAxis::X, 0, -75.2, 0);
    row("geostationary sweep y, flattened", G, {99.75, 100.1}, 90.2, kGeostationaryDistance, 0.02, SweepAxis::Y, 0, 140.7, 350);
}

// The map written is the engine's map of the same settings, pixel for pixel,
// and those settings matter: another sweep or globe gives another map.
void CliMapTest::cameraModelMapsAreTheEngines()
{
    QFETCH(ModelSettings, settings);
    QTemporaryDir dir;
    const QString input = makePictures(dir.filePath("in"), 1).constFirst();
    const Result r = runMap(modelArgs(settings) + QStringList{"--format", "png", "--output", "out", "--name", "map",
                                                              "--report", "r.jsonl", input}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(statuses(dir.filePath("r.jsonl")).value("frame000.png"), QString("converted"));
    const QImage picture = loaded(input);
    QString problem;
    const QImage expected = makeModelMap(picture, settings, QImage::Format_ARGB32, &problem);
    QVERIFY2(!expected.isNull(), qPrintable(problem));
    // More than a quarter of the map must be opaque, 262144 of the 1048576 pixels at 1024x1024, so
    // that the equality below compares real picture content.
    QVERIFY(opaquePixels(expected) > expected.width() * expected.height() / 4);
    // QImage counts images of different pixel formats as unequal even when they look the same,
    // hence the conversion of the file read back to the format of the expected map.
    QCOMPARE(QImage(dir.filePath("out/map.png")).convertToFormat(QImage::Format_ARGB32), expected);
    // Changes just one setting that the model uses: the sweep axis for geostationary, or the
    // flattening between unset and 0.1 for perspective. Since that gives a different engine map,
    // the equality above also shows that the option reached the program and was not dropped.
    ModelSettings other = settings;
    if (settings.model == CameraModel::Geostationary)
        other.sweep = settings.sweep == SweepAxis::X ? SweepAxis::Y : SweepAxis::X;
    else
        other.flattening = settings.flattening ? std::nullopt : std::optional<double>(0.1);
    QVERIFY(makeModelMap(picture, other, QImage::Format_ARGB32) != expected);

    // JPG frames side by side: after the first, each is encoded a band at a
    // time from the kept samples, into the file a whole map gives, and that
    // is the engine's map.
    const QStringList frames = makePictures(dir.filePath("frames"), 4, "jpg");
    for (const char *jobs : {"1", "2"}) {
        const Result jpg = runMap(modelArgs(settings) + QStringList{"--output", QStringLiteral("jpg%1").arg(jobs),
                                                                    "--name", "{stem}", "--jobs", jobs} + frames,
                                  dir.path());
        QVERIFY2(jpg.code == 0, qPrintable(jpg.err));
    }
    // One job and two jobs must write the same bytes under the same names, so the way frames are
    // shared out cannot show in the result.
    QCOMPARE(files(dir.filePath("jpg2")), files(dir.filePath("jpg1")));
    // The command line above gives no --quality, so the 85 used here has to be the program's
    // default. The comparison is of decoded pixels, with the expected map sent through the same
    // JPG writer because the format loses detail.
    const QImage last = makeModelMap(loaded(frames.last()), settings, QImage::Format_ARGB32_Premultiplied);
    QVERIFY(writeMapFile(last, dir.filePath("whole.jpg"), "jpg", 85));
    QCOMPARE(QImage(dir.filePath("jpg2/frame003.jpg")), QImage(dir.filePath("whole.jpg")));
}

// A settings file of a camera model with a real circle, under --model
// classic: the whole circle's map, as today's command makes it.
void CliMapTest::classicModelGivesTodaysMap()
{
    QTemporaryDir dir;
    const QString input = makePictures(dir.filePath("in"), 1).constFirst();
    // Both forms of the circle are present, whole pixels and decimals, along with a model and a
    // flattening that the classic model has no use for. Used as they are, the decimals or the
    // flattening would change the map and break the comparison with the plain command line.
    QVERIFY(inifile::write(dir.filePath("s.ini"), {{"CenterX", 100}, {"CenterY", 100}, {"Radius", 90},
                                                   {"CenterXReal", "100.4"}, {"CenterYReal", "99.6"},
                                                   {"RadiusReal", "89.7"}, {"Model", "perspective"},
                                                   {"Flattening", "0.1"}, {"Distance", 6.6}, {"Latitude", 12.5},
                                                   {"OutputSizeX", 2048}, {"OutputSizeY", 1024}, {"OutputFormat", 1}}));
    Result r = runMap({"--settings", "s.ini", "--model", "classic", "--output", "classic", input}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // This command names no --size, and neither does the MapSettings further down, so the
    // comparison also holds both defaults to the 2048 by 1024 of the settings file.
    r = runMap({"--center", "100,100", "--radius", "90", "--distance", "6.6", "--lat", "12.5", "--format", "png",
                "--output", "today", input}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(files(dir.filePath("classic")), files(dir.filePath("today")));
    MapSettings whole;
    whole.centerX = whole.centerY = 100;
    whole.radius = 90;
    whole.distance = 6.6;
    whole.latitude = 12.5;
    const QImage expected = makeMap(loaded(input), whole).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(opaquePixels(expected) > 0);
    QCOMPARE(QImage(dir.filePath("classic/SF-frame000.png")).convertToFormat(QImage::Format_ARGB32), expected);
}

void CliMapTest::fitFindsEachPicturesCircle_data()
{
    QTest::addColumn<CameraModel>("model");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("jobs");
    QTest::newRow("perspective png") << CameraModel::Perspective << "png" << 1;
    QTest::newRow("geostationary png") << CameraModel::Geostationary << "png" << 1;
    QTest::newRow("classic png") << CameraModel::Classic << "png" << 1;
    // Side by side, JPG frames of a kept geometry go a band at a time: each
    // must be its own circle's map, never the last frame's.
    QTest::newRow("perspective jpg, two at once") << CameraModel::Perspective << "jpg" << 2;
    QTest::newRow("classic jpg, two at once") << CameraModel::Classic << "jpg" << 2;
}

// Each picture's disk found anew: the circle given is ignored, the map is
// the engine's map of the fitted circle, and a picture without a disk fails
// alone.
void CliMapTest::fitFindsEachPicturesCircle()
{
    QFETCH(CameraModel, model);
    QFETCH(QString, format);
    QFETCH(int, jobs);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("in"));
    // The disk as drawn. A painter coordinate of 100 is the corner between pixels 99 and 100,
    // while a fit counts from pixel centres, so the circle expected for it has its centre at 99.5.
    struct Disk
    {
        QString name;
        QPointF centre; // painter coordinates: the fit's centre is half a pixel less
        double radius;
    };
    // The third has the first's geometry, so that its lookup may be kept. The
    // second's centre rounds otherwise without the classic half pixel.
    const QList<Disk> disks{{"a.png", {100, 100}, 90}, {"b.png", {95.8, 104.2}, 85.2}, {"c.png", {100, 100}, 90}};
    for (int i = 0; i < disks.size(); ++i)
        QVERIFY(diskPicture(200, i, disks[i].centre, disks[i].radius).save(dir.filePath("in/" + disks[i].name)));
    // A picture with nothing to find. It stands second on the command line, so the frames after it
    // show that its failure does not stop the run or leak into the next fit.
    QImage dark(200, 200, QImage::Format_RGB32);
    dark.fill(Qt::black);
    const QString darkPath = dir.filePath("in/dark.png");
    QVERIFY(dark.save(darkPath));

    ModelSettings settings;
    settings.model = model;
    settings.distance = model == CameraModel::Geostationary ? kGeostationaryDistance : 6.6;
    settings.outputSizeX = settings.outputSizeY = 1024;
    // Centre 50,50 and radius 40 match none of the disks. A program that fell back on the given
    // circle would therefore write a map unlike the expected one.
    const Result r = runMap({"--fit", "--model", modelName(model), "--center", "50,50", "--radius", "40", "--distance",
                             QString::number(settings.distance, 'g', 17), "--size", "1024x1024", "--format", format,
                             "--jobs", QString::number(jobs), "--output", "out", "--name", "{stem}", "--report",
                             "r.jsonl", "in/a.png", "in/dark.png", "in/b.png", "in/c.png"},
                            dir.path());
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QStringLiteral("in/dark.png: the disk was not found: no disk\n"));
    // entryList sorts by name, and the disks are named a, b and c in list order, so the two lists
    // can be compared directly. The dark picture must have no map among them.
    QStringList maps;
    for (const Disk &d : disks)
        maps << QFileInfo(d.name).completeBaseName() + '.' + format;
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), maps);

    const QList<QJsonObject> report = readReport(dir.filePath("r.jsonl"));
    QCOMPARE(report.size(), 4);
    int checked = 0;
    for (const QJsonObject &line : report) {
        const QString name = QFileInfo(line.value("input").toString()).fileName();
        if (name == QLatin1String("dark.png")) {
            QCOMPARE(line.value("status").toString(), QString("failed"));
            QCOMPARE(line.value("reason").toString(), QString("the disk was not found: no disk"));
            QVERIFY(!line.contains("fit"));
            QVERIFY(!QFileInfo::exists(dir.filePath("out/dark." + format)));
            continue;
        }
        // Lines are matched to disks by name, so the test does not depend on the order in which
        // parallel frames were reported.
        const auto disk = std::find_if(disks.begin(), disks.end(), [&](const Disk &d) { return d.name == name; });
        QVERIFY2(disk != disks.end(), qPrintable(name));
        QCOMPARE(line.value("status").toString(), QString("converted"));
        const QJsonObject fit = line.value("fit").toObject();
        for (const char *key : {"centerX", "centerY", "radius", "sigmaCenterX", "sigmaCenterY", "sigmaRadius",
                                "limbShare", "edgePoints"})
            QVERIFY2(fit.value(key).isDouble(), key);
        const QByteArray shown = name.toUtf8() + ' ' + QJsonDocument(fit).toJson(QJsonDocument::Compact);
        QVERIFY2(std::abs(fit.value("centerX").toDouble() - (disk->centre.x() - 0.5)) <= 0.5, shown.constData());
        QVERIFY2(std::abs(fit.value("centerY").toDouble() - (disk->centre.y() - 0.5)) <= 0.5, shown.constData());
        QVERIFY2(std::abs(fit.value("radius").toDouble() - disk->radius) <= 0.5, shown.constData());
        for (const char *key : {"sigmaCenterX", "sigmaCenterY", "sigmaRadius"})
            QVERIFY2(fit.value(key).toDouble() > 0.0 && fit.value(key).toDouble() < 0.5, key);
        QVERIFY(fit.value("limbShare").toDouble() > 0.0 && fit.value("limbShare").toDouble() <= 1.0);
        QVERIFY(fit.value("edgePoints").toInt() > 0);

        // "fit" is the measurement and "circle" is what the map was made with. The expected map is
        // built from the reported circle, so small errors of the fit do not matter here, but a map
        // made from another frame's circle is caught.
        const QJsonObject circle = line.value("circle").toObject();
        ModelSettings used = settings;
        used.centerX = circle.value("centerX").toDouble();
        used.centerY = circle.value("centerY").toDouble();
        used.radius = circle.value("radius").toDouble();
        // The classic model adds half a pixel before rounding. For b.png an exact fit would give x
        // = 95.8 - 0.5 = 95.3; adding the half gives 95.8 and so 96, while rounding 95.3 directly
        // would give 95. The radius is a length, so it is rounded without the half pixel.
        if (model == CameraModel::Classic) {
            // Whole pixels, in the classic arithmetic's own convention.
            QCOMPARE(used.centerX, double(nearestWhole(fit.value("centerX").toDouble() + 0.5)));
            QCOMPARE(used.centerY, double(nearestWhole(fit.value("centerY").toDouble() + 0.5)));
            QCOMPARE(used.radius, double(nearestWhole(fit.value("radius").toDouble())));
            QVERIFY(std::abs(used.centerX - disk->centre.x()) <= 1.0);
            QVERIFY(std::abs(used.centerY - disk->centre.y()) <= 1.0);
            QVERIFY(std::abs(used.radius - disk->radius) <= 1.0);
        } else {
            // Exact equality is meant: the other models take the fitted numbers unrounded, and
            // both sets of values come from the same report line.
            QCOMPARE(used.centerX, fit.value("centerX").toDouble());
            QCOMPARE(used.centerY, fit.value("centerY").toDouble());
            QCOMPARE(used.radius, fit.value("radius").toDouble());
        }
        const QImage picture = loaded(dir.filePath("in/" + name));
        const QString written = dir.filePath("out/" + QFileInfo(name).completeBaseName() + '.' + format);
        if (format == QLatin1String("png")) {
            const QImage expected = makeModelMap(picture, used, QImage::Format_ARGB32);
            QVERIFY(opaquePixels(expected) > 0);
            QCOMPARE(QImage(written).convertToFormat(QImage::Format_ARGB32), expected);
        } else {
            const QString whole = dir.filePath("whole-" + name + ".jpg");
            QVERIFY(writeMapFile(makeModelMap(picture, used, QImage::Format_ARGB32_Premultiplied), whole, "jpg", 85));
            QCOMPARE(QImage(written), QImage(whole));
        }
        ++checked;
    }
    // Together with the four report lines this shows that each disk led to one converted line and
    // the dark picture to the remaining one.
    QCOMPARE(checked, disks.size());
}

void CliMapTest::globeOffThePictureFails()
{
    QTemporaryDir dir;
    const QString small = makePictures(dir.filePath("small"), 1, "png", 200).constFirst();
    // The circle used below spans x from 320.5 - 90 = 230.5 to 410.5. That is wholly right of the
    // picture 200 pixels wide, while it overlaps the one 400 pixels wide, even though its right
    // edge passes the border; overlapping is enough for a conversion.
    const QString large = makePictures(dir.filePath("large"), 1, "png", 400).constFirst();
    // The globe lies right of the small picture and inside the large one.
    const Result r = runMap({"--model", "perspective", "--center", "320.5,100", "--radius", "90", "--distance", "4",
                             "--size", "1024x1024", "--output", "out", "--name", "{index}", "--report", "r.jsonl",
                             small, large}, dir.path());
    QCOMPARE(r.code, 1);
    const QString reason = QStringLiteral("cannot be converted: the circle does not overlap the picture");
    QCOMPARE(r.err, small + ": " + reason + '\n');
    const QList<QJsonObject> report = readReport(dir.filePath("r.jsonl"));
    QCOMPARE(report.size(), 2);
    for (const QJsonObject &o : report) {
        const bool failed = o.value("input").toString() == small;
        QCOMPARE(o.value("status").toString(), QString(failed ? "failed" : "converted"));
        QCOMPARE(o.value("reason").toString(), failed ? reason : QString());
        QCOMPARE(o.value("circle").toObject().value("centerX").toDouble(), 320.5);
    }
    // The failed picture keeps its number: it was index 0, so the second picture is still named 1
    // and not moved up.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"1.jpg"});
}

// Such names reach the program, its maps and its report lines as the bytes
// they are; the test itself uses the same codec to write and pass them.
void CliMapTest::namesThatAreNotUtf8()
{
    // Has to run before the first name with raw bytes is made, because the names below are built,
    // written to disk and compared through this codec.
    useByteSafeFileNames();
    QTemporaryDir dir;
    const QString picture = makePictures(dir.filePath("in"), 1).constFirst();
    // The byte e9 followed by a dot is not valid UTF-8, so a program that decoded names as UTF-8
    // would lose it and look for a file that does not exist.
    const QString latin1 = dir.filePath(fileNameFromBytes("in/caf\xe9.png"));
    QVERIFY(QFile::rename(picture, latin1));
    const QString broken = dir.filePath(fileNameFromBytes("in/\xff\xfe garbage.png"));
    testutil::writeFile(broken, "no picture at all");
    const Result r = runMap(circleFor(200) + QStringList{"--output", "out", latin1, broken}, dir.path());
    QCOMPARE(r.code, 1);
    // The message is turned back into bytes and compared in full, which shows that the name is
    // neither replaced by question marks nor escaped.
    QCOMPARE(fileNameBytes(r.err), fileNameBytes(broken) + ": cannot be read\n");
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{fileNameFromBytes("SF-caf\xe9.jpg")});
    QVERIFY(QFileInfo::exists(dir.filePath("out/") + fileNameFromBytes("SF-caf\xe9.jpg")));
    // The same through a list file, a name a line.
    QDir(dir.filePath("out")).removeRecursively();
    testutil::writeFile(dir.filePath("list.txt"), QFile::encodeName(latin1) + "\n");
    const Result listed = runMap(circleFor(200) + QStringList{"--output", "out", "--list", "list.txt"}, dir.path());
    QVERIFY2(listed.code == 0, qPrintable(listed.err));
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{fileNameFromBytes("SF-caf\xe9.jpg")});
}

void CliMapTest::failedPicturesAreNamedAndTheRestConverted()
{
    QTemporaryDir dir;
    const QStringList good = makePictures(dir.filePath("in"), 2);
    testutil::writeFile(dir.filePath("in/garbage.png"), "no picture at all");
    testutil::writeFile(dir.filePath("in/huge.png"), claimedPng(65535, 65535));
    QDir().mkpath(dir.filePath("in/folder.png"));
    // Four different kinds of failure, placed before the good pictures so that the conversions
    // have to come after them. The order must match the list of reasons below, which is paired
    // with it by index.
    const QStringList bad{dir.filePath("in/missing.png"), dir.filePath("in/garbage.png"), dir.filePath("in/huge.png"),
                          dir.filePath("in/folder.png")};
    const Result r = runMap(circleFor(200) + QStringList{"--report", "r.jsonl", "--output", "out"} + bad + good, dir.path());
    QCOMPARE(r.code, 1);
    QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), bad.size());
    const QStringList reasons{"does not exist", "cannot be read", "is too large", "is a folder"};
    // The image library's own complaints must not reach the user beside the program's one line per
    // picture.
    QVERIFY2(!r.err.contains("libpng"), qPrintable(r.err));
    for (int i = 0; i < bad.size(); ++i)
        QVERIFY2(lines.filter(bad[i] + ": " + reasons[i]).size() == 1, qPrintable(r.err));
    const QMap<QString, QString> s = statuses(dir.filePath("r.jsonl"));
    QCOMPARE(s.value("frame000.png"), QString("converted"));
    QCOMPARE(s.value("huge.png"), QString("failed"));
    QCOMPARE(s.size(), 6);
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), (QStringList{"SF-frame000.jpg", "SF-frame001.jpg"}));
    const QJsonObject first = readReport(dir.filePath("r.jsonl")).constFirst();
    QCOMPARE(first.value("circle").toObject().value("radius").toInt(), 90);
    QVERIFY(first.contains("milliseconds") && first.contains("reason") && first.contains("output"));
}

void CliMapTest::usageErrorsTouchNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Relative paths are used because the message texts contain them. The output folder "new" does
    // not exist beforehand, so its absence afterwards shows that the arguments were checked before
    // anything was made.
    const QStringList c = circleFor(200) + QStringList{"--output", "new"};
    QTest::newRow("quality") << (c + QStringList{"--quality", "0", "in/frame000.png"}) << "--quality 0 is out of range: allowed 1 to 100";
    QTest::newRow("size") << (c + QStringList{"--size", "800x400", "in/frame000.png"}) << "--size 800x400 is out of range: allowed 1024 to 8192";
    QTest::newRow("unknown option") << (c + QStringList{"--fast", "in/frame000.png"}) << "Unknown option 'fast'";
    QTest::newRow("two pictures, one name") << (c + QStringList{"--name", "map", "in/frame000.png", "in/frame001.png"})
                                           << "in/frame000.png and in/frame001.png would both write";
    // Leaves out --output, unlike the other rows: the map then goes beside its picture, and {stem}
    // with the PNG format gives exactly the picture's own path.
    QTest::newRow("map over its picture") << (circleFor(200) + QStringList{"--format", "png", "--name", "{stem}", "in/frame000.png"})
                                         << "the map of in/frame000.png would be written over that picture itself";
    QTest::newRow("unreadable list") << (c + QStringList{"--list", "nolist.txt"}) << "--list nolist.txt cannot be read";
    QTest::newRow("unknown model") << (c + QStringList{"--model", "fisheye", "in/frame000.png"})
                                   << "--model \"fisheye\" is none of classic, perspective, geostationary";
    QTest::newRow("classic decimal centre") << (c + QStringList{"--center", "100.5,100", "in/frame000.png"})
                                            << "--center \"100.5,100\": the classic model takes whole pixels";
    QTest::newRow("classic flattening") << (c + QStringList{"--flattening", "0.1", "in/frame000.png"})
                                        << "--flattening: the classic model has no globe shape";
    QTest::newRow("geostationary at the surface") << (c + QStringList{"--model", "geostationary", "--distance", "1", "in/frame000.png"})
                                                  << "--distance 1: the distance must be a finite number above 1";
}

void CliMapTest::usageErrorsTouchNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    makePictures(dir.filePath("in"), 2);
    // A snapshot of names and contents, so that a changed input is noticed as well as a new file.
    const QMap<QString, QByteArray> before = files(dir.path());
    const Result r = runMap(args, dir.path());
    // Exit code 2 is for arguments that cannot be used at all; pictures that fail during a run
    // give 1.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(files(dir.path()), before);
    // Needed in addition to the comparison above, since files() does not show an empty folder.
    QVERIFY(!QFileInfo::exists(dir.filePath("new")));
}

void CliMapTest::picturesFromListsAndStandardInput()
{
    QTemporaryDir dir;
    const QStringList p = makePictures(dir.filePath("in"), 5);
    // Windows line ends, an empty line and a line of blanks: the first must not stay on the name
    // and the others must not count as pictures. The piped list has an empty line too and no line
    // end after its last name, which must still be read.
    testutil::writeFile(dir.filePath("list.txt"), "in/frame000.png\r\n\r\n  \r\nin/frame001.png\r\n");
    const QByteArray piped = "in/frame003.png\n\nin/frame004.png";
    const Result r = runMap(circleFor(200) + QStringList{"--list", "list.txt", "--name", "{index:02}", "--report", "-",
                                                         "in/frame002.png", "-"},
                            dir.path(), piped);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // Ordered by index and not by arrival, so the check concerns the numbering: the list file's
    // pictures get 0 and 1, frame002 gets 2, and "-" is replaced by the piped names, 3 and 4.
    QMap<int, QString> byIndex;
    for (const QString &line : r.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        QCOMPARE(o.value("status").toString(), QString("converted"));
        byIndex.insert(o.value("index").toInt(), QFileInfo(o.value("input").toString()).fileName());
        QCOMPARE(QFileInfo(o.value("output").toString()).fileName(), QString("%1.jpg").arg(o.value("index").toInt(), 2, 10, QLatin1Char('0')));
    }
    QCOMPARE(byIndex.values(), (QStringList{"frame000.png", "frame001.png", "frame002.png", "frame003.png", "frame004.png"}));
}

void CliMapTest::rerunFinishesTheJob()
{
    QTemporaryDir dir;
    makePictures(dir.filePath("in"), 5);
    const QStringList args = circleFor(200) + QStringList{"--output", "out", "--list", "-", "--report", "r.jsonl"};
    const QByteArray list = "in/frame000.png\nin/frame001.png\nin/frame002.png\nin/frame003.png\nin/frame004.png\n";
    QCOMPARE(runMap(args, dir.path(), list).code, 0);
    const QMap<QString, QByteArray> done = files(dir.filePath("out"));
    QCOMPARE(done.size(), 5);
    // What a killed writer of another tool leaves, and what a killed run of this one leaves.
    QFile::remove(dir.filePath("out/SF-frame000.jpg"));
    // The cut file still has the right name, so only a look inside can tell that it is not a whole
    // map and must be made again.
    QVERIFY(QFile::resize(dir.filePath("out/SF-frame001.jpg"), 300));
    // Three names that look alike but fare differently. The first is a finished map's name plus
    // six characters and is removed, although that map itself is skipped. The second has only five
    // characters after the dot, and the third belongs to no map of this job, so both must stay.
    testutil::writeFile(dir.filePath("out/SF-frame002.jpg.aBcD12"), "half a map");
    testutil::writeFile(dir.filePath("out/SF-frame002.jpg.notes"), "the user's");
    testutil::writeFile(dir.filePath("out/other.jpg.aBcD12"), "someone else's");
    Result r = runMap(args, dir.path(), list);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QMap<QString, QString> expected{{"frame000.png", "converted"}, {"frame001.png", "converted"},
                                          {"frame002.png", "skipped"}, {"frame003.png", "skipped"},
                                          {"frame004.png", "skipped"}};
    QCOMPARE(statuses(dir.filePath("r.jsonl")), expected);
    QMap<QString, QByteArray> now = files(dir.filePath("out"));
    QVERIFY(!now.contains("SF-frame002.jpg.aBcD12"));
    // take() also removes the entries, so that what is left can be compared with the first run's
    // folder as a whole.
    QVERIFY(now.take("SF-frame002.jpg.notes") == "the user's" && now.take("other.jpg.aBcD12") == "someone else's");
    QCOMPARE(now, done);
    // A file of other settings is nobody's map to replace, unless asked.
    QVERIFY(diskPicture(300, 1).save(dir.filePath("out/SF-frame003.jpg")));
    r = runMap(args, dir.path(), list);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("frame003.png: ") && r.err.contains("--overwrite"), qPrintable(r.err));
    r = runMap(args + QStringList{"--overwrite"}, dir.path(), list);
    QCOMPARE(r.code, 0);
    // With --overwrite the finished maps are made again as well, so not one of the five is
    // skipped.
    QCOMPARE(statuses(dir.filePath("r.jsonl")).values(), (QStringList{"converted", "converted", "converted", "converted", "converted"}));
    QCOMPARE(files(dir.filePath("out")).value("SF-frame003.jpg"), done.value("SF-frame003.jpg"));
}

void CliMapTest::killedRunLeavesOnlyWholeMaps()
{
    QTemporaryDir dir;
    // Many frames at a large output size keep the run going long enough for the kill to land in
    // the middle of it.
    const int count = 24;
    makePictures(dir.filePath("in"), count, "png", 400);
    const QStringList args = circleFor(400) + QStringList{"--size", "4096x2048", "--format", "png", "--output", "out",
                                                          "--jobs", "2", "--threads", "2", "--list", "list.txt"};
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += QStringLiteral("in/frame%1.png\n").arg(i, 3, 10, QLatin1Char('0')).toLatin1();
    testutil::writeFile(dir.filePath("list.txt"), list);
    // The --output appended here replaces the "out" in args. The reference run is undisturbed and
    // gives the bytes that later maps are held to.
    QCOMPARE(runMap(args + QStringList{"--output", "reference"}, dir.path()).code, 0);
    const QMap<QString, QByteArray> reference = files(dir.filePath("reference"));

    QProcess p;
    p.setProcessEnvironment(serverEnvironment());
    p.setWorkingDirectory(dir.path());
    p.start(SFERALO_MAP_EXE, args + QStringList{"--report", "first.jsonl"});
    QVERIFY(waitForLines(dir.filePath("first.jsonl"), 2, p));
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished());
    // Counted from the folder and not from the report, since a killed run may have put a map in
    // place without having reported it yet.
    int whole = 0;
    const QMap<QString, QByteArray> left = files(dir.filePath("out"));
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        // Unfinished files are allowed to remain after a kill, provided their names set them
        // apart. A file with a map's final name must match the reference byte for byte.
        if (isLeftover(it.key()))
            continue;
        QCOMPARE(it.value(), reference.value(it.key()));
        ++whole;
    }
    QVERIFY(whole >= 2);
    const Result rerun = runMap(args + QStringList{"--report", "second.jsonl"}, dir.path());
    QVERIFY2(rerun.code == 0, qPrintable(rerun.err));
    const QMap<QString, QString> second = statuses(dir.filePath("second.jsonl"));
    // The rerun must do exactly the missing work: with 5 whole maps left behind, 19 are converted
    // and 5 skipped. The last comparison also shows that the unfinished files are gone.
    QCOMPARE(second.values().count("converted"), count - whole);
    QCOMPARE(second.values().count("skipped"), whole);
    QCOMPARE(files(dir.filePath("out")), reference);
}

void CliMapTest::stopSignalsFinishTheFramesInFlight_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void CliMapTest::stopSignalsFinishTheFramesInFlight()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString frame = makePictures(dir.filePath("in"), 1).constFirst();
    // Far more frames than can be done before the signal lands.
    const int count = 1000;
    QByteArray list;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("in/f%1.png").arg(i, 4, 10, QLatin1Char('0'));
        // Hard links give a thousand names for one picture without writing it a thousand times.
        // They work because both names lie in the same temporary folder, and so on one file
        // system.
        QVERIFY(::link(QFile::encodeName(frame).constData(), QFile::encodeName(dir.filePath(name)).constData()) == 0);
        list += name.toLatin1() + '\n';
    }
    testutil::writeFile(dir.filePath("list.txt"), list);
    QProcess p;
    p.setProcessEnvironment(serverEnvironment());
    p.setWorkingDirectory(dir.path());
    p.start(SFERALO_MAP_EXE, circleFor(200) + QStringList{"--output", "out", "--jobs", "2", "--list", "list.txt",
                                                          "--report", "r.jsonl"});
    // The signal is sent after the first reported frame, when the program is known to be at work,
    // so at least one conversion can be expected further down.
    QVERIFY(waitForLines(dir.filePath("r.jsonl"), 1, p));
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(120000));
    // A process that left the signal to its default action would count as crashed here; a normal
    // exit with code 1 shows that it caught the signal and ended by itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains("stopped by signal"));
    const QList<QJsonObject> report = readReport(dir.filePath("r.jsonl"));
    // Frames never started are reported too, as "stopped", so the report accounts for the whole
    // list. Their lines still name an output, and that file must not exist.
    QCOMPARE(report.size(), count);
    int converted = 0;
    for (const QJsonObject &o : report) {
        const QString status = o.value("status").toString();
        const QString output = o.value("output").toString();
        QVERIFY2(status == "converted" || status == "stopped", qPrintable(status));
        QCOMPARE(QFileInfo::exists(output), status == "converted");
        if (status == "converted") {
            ++converted;
            QCOMPARE(int(outputState(output, "jpg", QSize(1024, 1024))), int(OutputState::Complete));
        }
    }
    QVERIFY(converted >= 1 && converted < count);
    // Matching the number of converted frames exactly rules out half-written files left in the
    // folder.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files).size(), converted);
}

void CliMapTest::fullDiskKeepsEarlierMapsWhole()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    QTemporaryDir dir;
    makePictures(dir.filePath("in"), 4);
    // One job at a time makes the frames follow each other in order, so the disk fills up during
    // the third and not during some other frame.
    const QStringList args = circleFor(200) + QStringList{"--format", "png", "--jobs", "1",
                                                          "in/frame000.png", "in/frame001.png", "in/frame002.png", "in/frame003.png"};
    QCOMPARE(runMap(args + QStringList{"--output", "reference"}, dir.path()).code, 0);
    const QMap<QString, QByteArray> reference = files(dir.filePath("reference"));
    // Room for the first two maps and half the third.
    const qint64 room = reference.value("SF-frame000.png").size() + reference.value("SF-frame001.png").size()
            + reference.value("SF-frame002.png").size() / 2;
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    // Rounds the room up to whole blocks of 4096 bytes and gives it in KiB: 10000 bytes become 3
    // blocks, 12k.
    const QByteArray options = "size=" + QByteArray::number((room + 4095) / 4096 * 4) + "k";
    if (::mount("tmpfs", QFile::encodeName(out).constData(), "tmpfs", 0, options.constData()) != 0)
        QSKIP("cannot mount a tmpfs here");
    const Result r = runMap(args + QStringList{"--output", "out"}, dir.path());
    // The maps are read before the unmount, since the contents of a tmpfs vanish with it. The
    // checks come after the unmount because a failing one returns at once and would leave the file
    // system mounted.
    const QMap<QString, QByteArray> written = files(out);
    ::umount2(QFile::encodeName(out).constData(), MNT_DETACH);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("in/frame002.png: ") && r.err.contains("free there"), qPrintable(r.err));
    // The first two maps fit and must be there. The fourth is left open: it may or may not find
    // room once the third has been given up.
    QVERIFY(written.size() >= 2);
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        QCOMPARE(it.value(), reference.value(it.key()));
    QVERIFY(!written.contains("SF-frame002.png"));
}

void CliMapTest::outputFolderThatCannotBeUsed()
{
    QTemporaryDir dir;
    makePictures(dir.filePath("in"), 1);
    // A plain file where a folder is needed on the path, so creating file/maps fails for any user,
    // root included.
    testutil::writeFile(dir.filePath("file"), "x");
    Result r = runMap(circleFor(200) + QStringList{"--output", "file/maps", "in/frame000.png"}, dir.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("the output folder file/maps cannot be made"), qPrintable(r.err));
    QDir().mkpath(dir.filePath("locked"));
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
    // Root obeys the folder's permissions without the capabilities that override them.
    QString program = QStringLiteral(SFERALO_MAP_EXE);
    QStringList prefix;
    if (::geteuid() == 0) {
        // As root the command runs through setpriv, with the real program as its argument. An
        // empty result means that setpriv was not found, and the test is skipped, since root would
        // otherwise write into the locked folder.
        program = QStandardPaths::findExecutable("setpriv");
        prefix = QStringList{"--bounding-set=-dac_override,-dac_read_search,-fowner", "--", SFERALO_MAP_EXE};
    }
    if (program.isEmpty())
        QSKIP("setpriv is needed to make root obey permissions");
    r = run(program, prefix + circleFor(200) + QStringList{"--output", "locked", "in/frame000.png"}, dir.path());
    // Write permission is given back before the checks, because a failing check returns at once
    // and the temporary folder should still be removable. The folder must also be empty, so no
    // trial file may stay behind.
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("the output folder locked cannot be written"), qPrintable(r.err));
    QVERIFY(QDir(dir.filePath("locked")).isEmpty());
}

void CliMapTest::progressLineOnlyOnATerminal()
{
    const QString script = QStandardPaths::findExecutable("script");
    if (script.isEmpty())
        QSKIP("script (util-linux) is needed for a terminal");
    QTemporaryDir dir;
    makePictures(dir.filePath("in"), 3);
    QStringList words{SFERALO_MAP_EXE};
    words << circleFor(200) << "--output" << "out" << "in/frame000.png" << "in/frame001.png" << "in/frame002.png";
    // script gives the program a pseudo-terminal; -e passes the program's exit code on and -c
    // takes the command as one shell string. The words are joined with plain spaces, so none of
    // them may contain a space or a character special to the shell.
    const Result tty = run(script, {"-qec", words.join(' '), "/dev/null"}, dir.path());
    QCOMPARE(tty.code, 0);
    QVERIFY2(tty.out.contains("3 / 3") && tty.out.contains("frames/s") && tty.out.contains("left"), qPrintable(tty.out));
    // The maps exist from the run before, so --overwrite makes the program work again; otherwise
    // the frames could be skipped.
    const Result quiet = run(script, {"-qec", words.join(' ') + " --quiet --overwrite", "/dev/null"}, dir.path());
    QCOMPARE(quiet.code, 0);
    QVERIFY2(!quiet.out.contains(" / "), qPrintable(quiet.out));
    // mid(1) drops the program's path, which runMap supplies itself. Through pipes, with neither
    // terminal nor --quiet, a successful run must print nothing on either stream.
    const Result piped = runMap(words.mid(1) + QStringList{"--overwrite"}, dir.path());
    QCOMPARE(piped.code, 0);
    QCOMPARE(piped.err + piped.out, QString());
}

void CliMapTest::linksNoWidgets()
{
    const QString ldd = QStandardPaths::findExecutable("ldd");
    if (ldd.isEmpty())
        QSKIP("ldd is needed");
    QTemporaryDir dir;
    const Result r = run(ldd, {SFERALO_MAP_EXE}, dir.path());
    QCOMPARE(r.code, 0);
    // Finding the core library first shows that ldd did list Qt libraries, so the missing widgets
    // library in the next check means something.
    QVERIFY(r.out.contains("libQt5Core"));
    QVERIFY2(!r.out.contains("libQt5Widgets"), qPrintable(r.out));
}

void CliMapTest::gnuParallelShardsEqualOneRun_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("local jobs") << "-j 3";
    // ":" is this machine reached as a login; other machines are named the same way.
    QTest::newRow("sshlogin") << "--sshlogin 3/: --workdir .";
}

void CliMapTest::gnuParallelShardsEqualOneRun()
{
    QFETCH(QString, where);
    if (QStandardPaths::findExecutable("parallel").isEmpty())
        QSKIP("GNU parallel is not installed (tools/install-deps.sh parallel)");
    QTemporaryDir dir;
    // Eleven does not divide by three, so the shards are of unequal size and a mistake at the end
    // of the list would show.
    const QStringList pictures = makePictures(dir.filePath("in"), 11);
    QByteArray list;
    for (const QString &p : pictures)
        list += QDir(dir.path()).relativeFilePath(p).toLatin1() + '\n';
    testutil::writeFile(dir.filePath("frames.txt"), list);
    const QString circle = circleFor(200).join(' ');
    const Result single = runMap(circleFor(200) + QStringList{"--list", "frames.txt", "--output", "single"}, dir.path());
    QVERIFY2(single.code == 0 && !single.crashed, qPrintable(QString("exit %1%2: %3")
                                                             .arg(single.code).arg(single.crashed ? ", crashed" : "", single.err)));
    // The placeholders are filled in one call with several arguments, so a percent sign inside an
    // inserted text is not taken for another placeholder. The {} is left for parallel, which puts
    // 1, 2 and 3 there, giving each job its own shard and its own report while they share one
    // output folder.
    const QString recipe = QStringLiteral("parallel %1 '%2' %3 --shard {}/3 --list frames.txt --output maps "
                                          "--report report-{}.jsonl ::: 1 2 3")
                                   .arg(where, SFERALO_MAP_EXE, circle);
    const Result r = run("bash", {"-c", recipe}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    QCOMPARE(files(dir.filePath("maps")), files(dir.filePath("single")));
    QStringList converted;
    for (const char *k : {"1", "2", "3"})
        for (const QJsonObject &o : readReport(dir.filePath(QStringLiteral("report-%1.jsonl").arg(k)))) {
            QCOMPARE(o.value("status").toString(), QString("converted"));
            converted << o.value("input").toString();
        }
    converted.sort();
    QCOMPARE(converted.size(), pictures.size());
    // Eleven lines without a repeat mean that the shards neither overlapped nor missed a picture.
    // Comparing the folders alone would not show a frame that was converted twice.
    QCOMPARE(converted.removeDuplicates(), 0);
}

void CliMapTest::slurmArrayTasksEqualOneRun()
{
    QTemporaryDir dir;
    const QStringList pictures = makePictures(dir.filePath("in"), 7);
    QByteArray list;
    for (const QString &p : pictures)
        list += p.toLatin1() + '\n';
    testutil::writeFile(dir.filePath("frames.txt"), list);
    const Result single = runMap(circleFor(200) + QStringList{"--list", "frames.txt", "--output", "single"}, dir.path());
    QVERIFY2(single.code == 0 && !single.crashed, qPrintable(QString("exit %1%2: %3")
                                                             .arg(single.code).arg(single.crashed ? ", crashed" : "", single.err)));
    // The array of sbatch --array=1-3, its tasks run one after the other here.
    QStringList reports;
    for (int task = 1; task <= 3; ++task) {
        QProcessEnvironment env = serverEnvironment();
        // The script gets the program's path and its task number through the environment, as Slurm
        // would supply the latter. The array id 77 and the task number come back in the report's
        // name, maps/report-77-1.jsonl for the first task.
        env.insert("SFERALO_MAP", SFERALO_MAP_EXE);
        env.insert("SLURM_ARRAY_JOB_ID", "77");
        env.insert("SLURM_ARRAY_TASK_ID", QString::number(task));
        env.insert("SLURM_ARRAY_TASK_MIN", "1");
        env.insert("SLURM_ARRAY_TASK_COUNT", "3");
        env.insert("SLURM_CPUS_PER_TASK", "2");
        const Result r = run("bash", QStringList{slurmScript(), "frames.txt", "maps"} + circleFor(200), dir.path(), {}, env);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        reports << dir.filePath(QStringLiteral("maps/report-77-%1.jsonl").arg(task));
    }
    int converted = 0;
    for (const QString &report : reports) {
        const int lines = readReport(report).size();
        // Seven pictures over three tasks share out as evenly as possible as 3, 2 and 2, so a task
        // with one line or four would mean an uneven split.
        QVERIFY(lines >= 2 && lines <= 3);
        converted += lines;
        // Moves the reports out of the maps folder, which may then hold nothing but maps when it
        // is compared with the single run's folder.
        QFile::rename(report, dir.filePath(QFileInfo(report).fileName()));
    }
    QCOMPARE(converted, pictures.size());
    QCOMPARE(files(dir.filePath("maps")), files(dir.filePath("single")));
}

QTEST_MAIN(CliMapTest)
#include "tst_climap.moc"
