// sferalo-map --mosaic, the real program in a temporary folder: the map of
// a saved job, --output in place of the job's, a rerun that leaves a
// finished map alone, and refusals with their exit codes.
#include "mosaic.h"
#include "mosaicscene.h"

#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What one run of the program leaves behind: code stays -1 for a crash, which no expected exit
// code equals, and err holds the error output that the checks quote when they fail.
struct Run
{
    int code = -1;
    QString err;
};

// Runs the program to its end, waiting up to two minutes. The folder becomes its working
// directory, so relative names in args, such as job.ini, are looked up there.
Run runMap(const QStringList &args, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(SFERALO_MAP_EXE), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

// The tests share one temporary folder and the job file in it. Qt Test calls initTestCase once
// before the others, and they rely on what it leaves in dir, jobPath, job and pictures.
class TestMosaicCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesTheJobsMap();
    void outputOptionAndRerun();
    void refusals_data();
    void refusals();

private:
    QTemporaryDir dir;
    QString jobPath;
    MosaicJob job;
    // The pictures as rendered, in the order of the job's entries; the expected map is made from
    // these instead of the files.
    std::vector<QImage> pictures;
};

void TestMosaicCli::initTestCase()
{
    const Scene s = makeScene({{0, -60, {{1, 1, 1}}}, {20, 40, {{0.9, 0.95, 1}}}, {-10, 150, {{1, 0.9, 0.92}}}},
                              smoothTexture(), 0.7, 300, 140.0);
    job = s.job;
    pictures = s.pictures;
    for (int i = 0; i < job.entries.size(); ++i) {
        job.entries[i].picture = dir.filePath(job.entries[i].picture);
        // PNG is lossless, so the program reads the very pixels kept in memory and its map can be
        // compared exactly.
        QVERIFY(s.pictures[size_t(i)].save(job.entries[i].picture, "PNG"));
    }
    job.outputSizeX = 1024;
    job.outputSizeY = 512;
    job.outputFormat = 1;
    job.output = dir.filePath("maps/world.png");
    job.blend.matchGains = true;
    job.blend.limbCorrection = true;
    jobPath = dir.filePath("job.ini");
    // Written last, once the entries hold their full paths and the output settings are in place.
    QVERIFY(mosaicjob::write(jobPath, job));
}

// The map the program writes is the engine's mosaic of the job, in the
// folder the job names (made when missing).
void TestMosaicCli::writesTheJobsMap()
{
    // The reference below is made with default options, so the exact comparison also demands that
    // three threads change no pixel.
    const Run r = runMap({"--mosaic", jobPath, "--threads", "3"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QImage written(job.output);
    QCOMPARE(written.size(), QSize(1024, 512));
    const MosaicResult ref = makeMosaic(job, [&](int i, QString *) { return pictures[size_t(i)]; });
    // The PNG may load in another pixel format, and images of different formats do not compare
    // equal, hence the conversion.
    QCOMPARE(written.convertToFormat(QImage::Format_ARGB32), ref.map);
}

// Four runs on one file, each depending on the state the one before left: made, kept, refused over
// a foreign file, then overwritten. The relative other.jpg of the first run and the full path of
// the later ones name the same file.
void TestMosaicCli::outputOptionAndRerun()
{
    const QString jpg = dir.filePath("other.jpg");
    Run r = runMap({"--mosaic", jobPath, "--output", "other.jpg"}, dir.path());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(QImageReader(jpg).format(), QByteArray("jpeg")); // the suffix picks the format
    // A finished map is left as it is; --overwrite makes it again.
    const QDateTime first = QFileInfo(jpg).lastModified();
    r = runMap({"--mosaic", jobPath, "--output", jpg}, dir.path());
    QCOMPARE(r.code, 0);
    QCOMPARE(QFileInfo(jpg).lastModified(), first);
    QFile::remove(jpg);
    // PNG data under the .jpg name, in the job's own size: the dimensions match, so only the
    // format tells it from a finished map.
    QImage(1024, 512, QImage::Format_RGB32).save(jpg, "PNG");
    r = runMap({"--mosaic", jobPath, "--output", jpg}, dir.path());
    QCOMPARE(r.code, 1); // a file that is no such map is not replaced unasked
    QVERIFY2(r.err.contains("--overwrite"), qPrintable(r.err));
    r = runMap({"--mosaic", jobPath, "--output", jpg, "--overwrite"}, dir.path());
    QCOMPARE(r.code, 0);
    // The format is JPEG again, which shows that the PNG data was replaced and not merely
    // accepted.
    QCOMPARE(QImageReader(jpg).format(), QByteArray("jpeg"));
}

// Code 2 is expected for faults in the command line or the job, code 1 for a picture that cannot
// be loaded.
void TestMosaicCli::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("jobText"); // written to bad.ini when given
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("a picture option beside it") << QStringList{"--mosaic", "job.ini", "--radius", "3"} << QByteArray()
                                                << 2 << "--radius does not go with --mosaic";
    QTest::newRow("pictures beside it") << QStringList{"--mosaic", "job.ini", "x.png"} << QByteArray() << 2
                                        << "takes no pictures";
    QTest::newRow("job missing") << QStringList{"--mosaic", "none.ini"} << QByteArray() << 2 << "none.ini does not exist";
    // The entry has its picture name and a full circle, so Output is the one thing the job lacks.
    QTest::newRow("no output anywhere") << QStringList{"--mosaic", "bad.ini"}
                                        << QByteArray("[Picture1]\nPicture=a.png\nCenterX=1\nCenterY=1\nRadius=1\n") << 2
                                        << "names no Output";
    QTest::newRow("picture missing") << QStringList{"--mosaic", "bad.ini"}
                                     << QByteArray("Output=m.png\n[Picture1]\nPicture=gone.png\nCenterX=1\nCenterY=1\nRadius=1\n")
                                     << 1 << "gone.png (picture 1)";
}

void TestMosaicCli::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, jobText);
    QFETCH(int, code);
    QFETCH(QString, said);
    // Rows without a text use the job from initTestCase or a name that does not exist. The block's
    // end closes the file, which flushes the text to disk before the program starts.
    if (!jobText.isEmpty()) {
        QFile f(dir.filePath("bad.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(jobText);
    }
    const Run r = runMap(args, dir.path());
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
}

// The guiless main creates no GUI application, so the test runs without a display; QImage works
// without one.
QTEST_GUILESS_MAIN(TestMosaicCli)
#include "tst_mosaiccli.moc"
