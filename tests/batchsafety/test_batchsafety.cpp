// "/batch" runs of the real program as scripts make them: file names that
// look like Qt's options, a stop by a termination signal halfway through a
// long series, a FIFO in the list, no display at all, and settings or
// pictures that would give blank maps. A script reads the exit status and
// one line per failed file on standard error, nothing else.
#include "bytepaths.h"
#include "hostilepictures.h"
#include "mappipeline.h"
#include "programrun.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

using namespace batchsafety;
using testutil::ProgramCopy;
using testutil::writeFile;

namespace {

// A program copy with settings for quick maps into its "maps" folder.
struct Batch
{
    ProgramCopy program;
    QString out = program.path("maps");

    explicit Batch(const QStringList &changes = {})
    {
        QDir().mkpath(out);
        writeFile(program.settingsFile(), batchSettings(out, changes));
    }
    QString in(const QString &name) const { return program.path(name); }
    Run run(const QStringList &files, const QProcessEnvironment &env = userEnvironment(), int ms = 60000) const
    {
        return batchsafety::run(QStringList{program.exe(), "/batch"} + files, program.dir(), env, ms);
    }
    QStringList outputs() const
    {
        return QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name);
    }
    // Whether the map of `picture` is there and decodes whole, `size` big.
    bool hasMap(const QString &picture, QSize size = QSize(1024, 512)) const
    {
        const QString path = out + "/" + QFileInfo(picture).baseName() + ".png";
        const QByteArray bytes = readAll(path);
        QImageReader reader(path);
        const QImage map = reader.read();
        return bytes.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)) && !map.isNull() && map.size() == size;
    }
};

QString settingsReason(MapProblem problem)
{
    return QStringLiteral("cannot be converted with these settings: ") + describe(problem);
}

} // namespace

class TestBatchSafety : public QObject
{
    Q_OBJECT

private slots:
    void qtOptionsAreFilePaths_data();
    void qtOptionsAreFilePaths();
    void terminationStopsAfterTheFileInFlight_data();
    void terminationStopsAfterTheFileInFlight();
    void fifoInTheListIsRefusedAtOnce();
    void runsWithoutADisplay();
    void standardErrorHoldsOneLinePerFailure_data();
    void standardErrorHoldsOneLinePerFailure();
    void blankMapsAreRefused_data();
    void blankMapsAreRefused();
    void namesThatAreNotUtf8();
    void clashingNamesConvertNothing_data();
    void clashingNamesConvertNothing();
};

// Maps that would overwrite each other or a picture of the list: one line
// for each clash, and no map at all. `names` are in the program's folder
// ("maps/" is the output folder), `lines` the failures with "@" for it.
void TestBatchSafety::clashingNamesConvertNothing_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("lines");
    const QString same = ": its map would be written to the same file as that of @/";
    QTest::newRow("dotted time-lapse names")
            << QStringList{"frame.001.png", "frame.002.png", "sky.png", "frame.003.png"}
            << QStringList{"@/frame.002.png" + same + "frame.001.png: @/maps/frame.png",
                           "@/frame.003.png" + same + "frame.001.png: @/maps/frame.png"};
    QTest::newRow("a picture listed twice") << QStringList{"sky.png", "sky.png"}
                                            << QStringList{"@/sky.png" + same + "sky.png: @/maps/sky.png"};
    QTest::newRow("with a map over its own picture")
            << QStringList{"maps/globe.png", "a.1.png", "a.2.png"}
            << QStringList{"@/maps/globe.png: its map would replace the picture @/maps/globe.png",
                           "@/a.2.png" + same + "a.1.png: @/maps/a.png"};
}

void TestBatchSafety::clashingNamesConvertNothing()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, lines);
    Batch batch;
    QStringList files;
    for (const QString &name : names)
        files << writeFile(batch.in(name), samplePng());
    const QStringList before = batch.outputs();

    const Run r = batch.run(files);

    VERIFY_ENDED(r, 1);
    QCOMPARE(batchsafety::lines(r.err), lines.replaceInStrings("@", batch.program.dir()));
    QCOMPARE(batch.outputs(), before);
}

// Passed, converted, named in the map and in the failure line as the bytes
// they are; the test uses the program's codec to write and pass them.
void TestBatchSafety::namesThatAreNotUtf8()
{
    useByteSafeFileNames();
    Batch batch;
    const QString latin1 = batch.in(fileNameFromBytes("caf\xe9.png"));
    const QString broken = batch.in(fileNameFromBytes("\xff\xfe.png"));
    writeFile(latin1, samplePng());
    writeFile(broken, "no picture at all");
    const Run r = batch.run({latin1, broken});
    VERIFY_ENDED(r, 1);
    QCOMPARE(r.errBytes, fileNameBytes(broken) + ": cannot be read\n");
    QVERIFY(batch.hasMap(latin1));
    QCOMPARE(batch.outputs(), QStringList{fileNameFromBytes("caf\xe9.png")});
}

// `pictures` exist as real pictures; every other argument names no file.
void TestBatchSafety::qtOptionsAreFilePaths_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("pictures");
    QTest::newRow("-reverse") << QStringList{"-reverse", "good.png"} << QStringList{"good.png"};
    QTest::newRow("a picture named -style=x.jpg") << QStringList{"-style=x.jpg"} << QStringList{"-style=x.jpg"};
    // Qt would load a platform plugin named "a.png" and abort.
    QTest::newRow("-platform") << QStringList{"-platform", "a.png"} << QStringList{"a.png"};
    QTest::newRow("-session") << QStringList{"-session", "a.jpg"} << QStringList{"a.jpg"};
}

void TestBatchSafety::qtOptionsAreFilePaths()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, pictures);
    Batch batch;
    for (const QString &name : pictures)
        writeFile(batch.in(name), name.endsWith(".jpg") ? sampleJpeg() : samplePng());

    const Run r = batch.run(args);

    QStringList failures;
    for (const QString &arg : args)
        if (!pictures.contains(arg))
            failures << arg + ": cannot be read";
    VERIFY_ENDED(r, failures.isEmpty() ? 0 : 1);
    QCOMPARE(lines(r.err), failures);
    for (const QString &name : pictures)
        QVERIFY2(batch.hasMap(name), qPrintable(name));
    QCOMPARE(batch.outputs().size(), pictures.size());
}

void TestBatchSafety::terminationStopsAfterTheFileInFlight_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Large maps, so that the signal comes while a frame is being made or written.
void TestBatchSafety::terminationStopsAfterTheFileInFlight()
{
    QFETCH(int, signal);
    const QSize mapSize(4096, 2048);
    Batch batch({"OutputSizeX=4096", "OutputSizeY=2048"});
    QDir().mkpath(batch.in("frames"));
    QStringList frames;
    for (int i = 0; i < 30; ++i)
        frames << writeFile(batch.in(QString("frames/frame%1.png").arg(i, 2, 10, QChar('0'))), samplePng());

    QProcess p;
    p.setProcessEnvironment(userEnvironment());
    p.setWorkingDirectory(batch.program.dir());
    p.start(batch.program.exe(), QStringList{"/batch"} + frames);
    QVERIFY(p.waitForStarted());
    const bool mapMade = testutil::waitFor(
            [&] { return !batch.outputs().filter(QRegularExpression("\\.png$")).isEmpty()
                         || p.state() == QProcess::NotRunning; },
            120000);
    QVERIFY2(mapMade && p.state() == QProcess::Running, "no map made while the batch ran");
    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    const bool ended = p.waitForFinished(120000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    QVERIFY2(ended, "the batch went on after the signal");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);

    QStringList stopped;
    int maps = 0;
    for (const QString &frame : frames) {
        if (QFileInfo::exists(batch.out + "/" + QFileInfo(frame).fileName())) {
            QVERIFY2(batch.hasMap(frame, mapSize), qPrintable(frame + "'s map is not whole"));
            ++maps;
        } else {
            stopped << frame + ": not converted: the batch was stopped";
        }
    }
    QVERIFY2(maps >= 1 && maps < frames.size(), qPrintable(QString::number(maps)));
    QCOMPARE(batch.outputs().size(), maps);
    QCOMPARE(lines(err), stopped);
    QCOMPARE(scratchFiles(batch.program.dir()), QStringList());
    const QByteArray settings = readAll(batch.program.settingsFile());
    QVERIFY2(settings.contains("\nGeometry=") && settings.contains("\nOutputSizeX=4096\n"), settings.constData());
}

void TestBatchSafety::fifoInTheListIsRefusedAtOnce()
{
    Batch batch;
    const QString a = writeFile(batch.in("a.png"), samplePng());
    const QString fifo = batch.in("b.png");
    const QString c = writeFile(batch.in("c.png"), samplePng());
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Nothing ever writes to the FIFO: a reader that opens it waits for ever.
    const Run r = batch.run({a, fifo, c}, userEnvironment(), 60000);

    QVERIFY2(r.finished, "the batch waited on the FIFO");
    VERIFY_ENDED(r, 1);
    QCOMPARE(lines(r.err), QStringList{fifo + ": is not a regular file"});
    QVERIFY(batch.hasMap(a));
    QVERIFY(batch.hasMap(c));
    QCOMPARE(batch.outputs().size(), 2);
}

// As from a cron job or an SSH session without X forwarding.
void TestBatchSafety::runsWithoutADisplay()
{
    Batch batch;
    const QString picture = writeFile(batch.in("frame.png"), samplePng());
    QProcessEnvironment env = userEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);

    const Run r = batch.run({picture}, env);

    VERIFY_ENDED(r, 0);
    QCOMPARE(r.err, QString());
    QVERIFY(batch.hasMap(picture));
}

// Qt and the image libraries have things to say (plugin lookup told at
// length, no runtime folder, a PNG whose data is damaged); none of it may
// reach the script. `failing`: "missing.png" is not there, "notes.png" holds
// text, "broken.png" is the sample with a byte of its data changed.
void TestBatchSafety::standardErrorHoldsOneLinePerFailure_data()
{
    QTest::addColumn<QStringList>("failing");
    QTest::newRow("a missing file and a text file") << QStringList{"missing.png", "notes.png"};
    QTest::newRow("a PNG with damaged data") << QStringList{"broken.png"};
}

void TestBatchSafety::standardErrorHoldsOneLinePerFailure()
{
    QFETCH(QStringList, failing);
    Batch batch;
    QStringList files{writeFile(batch.in("good.png"), samplePng())};
    QStringList expected;
    for (const QString &name : failing) {
        QByteArray bytes;
        if (name == "notes.png") {
            bytes = "Frames 1 to 40: cloudy.\n";
        } else if (name == "broken.png") {
            bytes = samplePng();
            const int idat = bytes.indexOf("IDAT");
            bytes[idat + 100] = char(bytes[idat + 100] ^ 0x55);
        }
        files << (bytes.isEmpty() ? batch.in(name) : writeFile(batch.in(name), bytes));
        expected << files.last() + ": cannot be read";
    }
    QProcessEnvironment env = userEnvironment();
    env.insert("QT_DEBUG_PLUGINS", "1");
    env.remove("XDG_RUNTIME_DIR");

    const Run r = batch.run(files, env);

    VERIFY_ENDED(r, 1);
    // libpng prints its errors itself, past Qt's message handler.
    QCOMPARE(lines(r.err), expected);
    QVERIFY(r.err.endsWith('\n'));
    QVERIFY(batch.hasMap(files.first()));
}

// `changes` to the settings that convert the sample; `kind` of picture.
void TestBatchSafety::blankMapsAreRefused_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("latitude nan") << QStringList{"Latitude=nan"} << "sample"
                                  << settingsReason(MapProblem::AngleNotNumber);
    QTest::newRow("longitude -inf") << QStringList{"Longitude=-inf"} << "sample"
                                    << settingsReason(MapProblem::AngleNotNumber);
    QTest::newRow("azimuth nan") << QStringList{"Azimuth=nan"} << "sample"
                                 << settingsReason(MapProblem::AngleNotNumber);
    QTest::newRow("distance 1") << QStringList{"Distance=1"} << "sample"
                                << settingsReason(MapProblem::NothingVisible);
    QTest::newRow("circle off the picture") << QStringList{"CenterX=-600", "CenterY=1700"} << "sample"
                                            << settingsReason(MapProblem::CircleOffPicture);
    QTest::newRow("JPEG cut short") << QStringList() << "cut jpeg" << "is incomplete";
    QTest::newRow("GIF without its trailer") << QStringList() << "gif without trailer" << "is incomplete";
}

void TestBatchSafety::blankMapsAreRefused()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Batch batch(changes);
    QString picture;
    if (kind == "sample") {
        picture = writeFile(batch.in("frame.png"), samplePng());
    } else if (kind == "cut jpeg") {
        const QByteArray jpeg = sampleJpeg();
        picture = writeFile(batch.in("frame.jpg"), jpeg.left(jpeg.size() * 2 / 3));
    } else {
        const QByteArray gif = hostilepictures::gif(QImage(samplePicture()).scaled(200, 200));
        QVERIFY(gif.endsWith(';'));
        picture = writeFile(batch.in("frame.gif"), gif.chopped(1));
    }

    const Run r = batch.run({picture});

    VERIFY_ENDED(r, 1);
    QCOMPARE(r.err, picture + ": " + reason + "\n");
    QCOMPARE(batch.outputs(), QStringList());
}

QTEST_MAIN(TestBatchSafety)
#include "test_batchsafety.moc"
