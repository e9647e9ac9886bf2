// Hostile picture files, each opened in the window and converted by a
// "/batch" run of the real program: a refused file gives the open error or a
// failure line, a picture Qt decodes is converted, nothing crashes, and no
// file makes the program allocate what its header claims.
#include "childrun.h"
#include "hostilefs.h"
#include "hostilepictures.h"
#include "mainwindowprobe.h"
#include "privatewindow.h"
#include "pictureloading.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace testutil;
namespace pics = hostilepictures;

namespace {

// No test picture needs more; one that asks for its claimed size does.
constexpr qint64 memoryBoundKiB = 768 * 1024;

QByteArray cut(const QByteArray &bytes)
{
    return bytes.left(bytes.size() / 2);
}

qint64 peakVirtualKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmPeak:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A main window on settings of its own, converting to small maps.
struct Window : PrivateWindow
{
    Window()
    {
        probe.outputSizeX() = 256;
        probe.outputSizeY() = 128;
    }
};

} // namespace

class TestBadPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Before anything in this process takes much memory: a child started
    // from here counts this process's peak as its own until it execs.
    void convertedInABatch_data() { table(); }
    void convertedInABatch();
    void openedInTheWindow_data() { table(); }
    void openedInTheWindow();
    void countedByTheWindowsBatch_data() { table(); }
    void countedByTheWindowsBatch();
    // Last: it makes address space that would hide what the others measure.
    void boundsOfTheLoader_data();
    void boundsOfTheLoader();

private:
    void table();
    QString make(const QString &name, const QByteArray &bytes) { return writeFile(files.path() + "/" + name, bytes); }

    QTemporaryDir files;
    ProgramCopy program;
};

void TestBadPictures::initTestCase()
{
    const QImage picture = pics::noise(64, 48);
    make("empty.png", QByteArray());
    make("cut.png", cut(pics::encoded(picture, "png")));
    make("cut.jpg", cut(pics::encoded(picture, "jpg")));
    make("cut.gif", cut(pics::gif(picture)));
    make("whole.gif", pics::gif(picture));
    make("claims-huge.png", pics::pngClaiming(100000, 100000));
    make("zeros-huge.png", pics::zeroPng(100000, 100000));
    make("notes.png", "These are notes, not a picture.\n");
    QDir(files.path()).mkdir("folder.jpg");
    QFile::setPermissions(make("locked.png", pics::encoded(picture, "png")), QFileDevice::WriteOwner);
    make("dot.png", pics::encoded(pics::noise(1, 1), "png"));
    make("line.png", pics::encoded(pics::noise(20000, 1), "png"));

    QDir(program.dir()).mkdir("out");
    QSettings s(program.settingsFile(), QSettings::IniFormat);
    s.setValue("OutputFolder", program.path("out"));
    s.setValue("OutputSizeX", 256);
    s.setValue("OutputSizeY", 128);
    s.setValue("CenterX", 30);
    s.setValue("CenterY", 20);
    s.setValue("Radius", 18);
    s.setValue("Distance", 6.6);
}

// `reason`: why the picture does not open, empty for one that loads;
// `batchReason`: the start of a batch's failure line for it, empty when the
// batch converts it. The circle (30, 20, 18) misses pictures one pixel high.
void TestBadPictures::table()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("batchReason");
    QTest::addColumn<QSize>("size");
    const QSize none;
    const QString offPicture = "cannot be converted with these settings: the circle does not overlap the picture";
    QTest::newRow("zero bytes") << "empty.png" << "cannot be read" << "cannot be read" << none;
    QTest::newRow("PNG cut in half") << "cut.png" << "is incomplete" << "is incomplete" << none;
    QTest::newRow("JPEG cut in half") << "cut.jpg" << "is incomplete" << "is incomplete" << none;
    QTest::newRow("GIF cut in half") << "cut.gif" << "is incomplete" << "is incomplete" << none;
    QTest::newRow("whole GIF") << "whole.gif" << "" << "" << QSize(64, 48);
    QTest::newRow("PNG claiming 100000 x 100000, data cut short")
        << "claims-huge.png" << "is too large (needs " << "is too large (needs " << none;
    QTest::newRow("PNG claiming 100000 x 100000, every row there")
        << "zeros-huge.png" << "is too large (needs " << "is too large (needs " << none;
    QTest::newRow("text file named .png") << "notes.png" << "cannot be read" << "cannot be read" << none;
    QTest::newRow("folder named .jpg") << "folder.jpg" << "is not a regular file" << "is not a regular file" << none;
    QTest::newRow("no read permission") << "locked.png" << "cannot be read" << "cannot be read" << none;
    QTest::newRow("1 x 1 picture") << "dot.png" << "" << offPicture << QSize(1, 1);
    QTest::newRow("20000 x 1 picture") << "line.png" << "" << offPicture << QSize(20000, 1);
}

void TestBadPictures::boundsOfTheLoader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    QTest::newRow("65535 x 1 is taken") << pics::zeroPng(maxPictureSide, 1) << true;
    QTest::newRow("65536 x 1 is too wide") << pics::zeroPng(maxPictureSide + 1, 1) << false;
    QTest::newRow("1 x 65536 is too high") << pics::zeroPng(1, maxPictureSide + 1) << false;
    QTest::newRow("23170 x 23170 is taken") << pics::pngClaiming(23170, 23170) << true;
    QTest::newRow("23171 x 23171 has too many pixels") << pics::pngClaiming(23171, 23171) << false;
}

// Right at the bounds, and just beyond them. A picture that is taken but cut
// short still fails, only later, as "cannot be read".
void TestBadPictures::boundsOfTheLoader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    const QString path = make("bound.png", bytes);
    QImage image(1, 1, QImage::Format_RGB32);
    const char *why = "";
    const bool loaded = loadPicture(path, image, &why);
    QCOMPARE(image.isNull(), !loaded);
    if (loads)
        QVERIFY(loaded || QByteArray(why) == "cannot be read");
    else
        QCOMPARE(QByteArray(why), QByteArray("is too large"));
}

void TestBadPictures::openedInTheWindow()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(QSize, size);
    Window w;
    MainWindowProbe &probe = w.probe;
    const QString path = files.path() + "/" + name;
    probe.loadFileName() = path;

    BoxSeen box;
    answerNextBox(&box);
    const qint64 before = peakVirtualKiB();
    {
        testutil::ObeyPermissions obey;
        probe.loadImage();
    }
    const QImage map = probe.convertImage();
    const qint64 grown = peakVirtualKiB() - before;
    const bool shown = box.shown;
    if (!shown)
        QMessageBox(QMessageBox::NoIcon, "unused", "takes the answer that was not needed").exec();

    QVERIFY2(grown < memoryBoundKiB, qPrintable(QString("address space grew by %1 MiB").arg(grown / 1024)));
    QVERIFY2(shown == !reason.isEmpty(), qPrintable(box.text));
    if (!reason.isEmpty()) {
        QCOMPARE(box.text, path + " は開けませんでした");
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString("開く"));
        QVERIFY(probe.srcImage().isNull());
        QVERIFY(probe.loadFileName().isEmpty());
        QVERIFY(map.isNull());
        return;
    }
    QCOMPARE(probe.srcImage().size(), size);
    QCOMPARE(map.size(), QSize(256, 128));
}

// The batch run as the batch dialog starts it: its report counts the file.
void TestBadPictures::countedByTheWindowsBatch()
{
    QFETCH(QString, name);
    QFETCH(QString, batchReason);
    const QString reason = batchReason;
    Window w;
    QDir(w.dir.path()).mkdir("out");
    w.probe.outputFolder() = w.dir.path() + "/out";
    w.probe.commandLineBatch() = 0;
    w.probe.openFiler() = false;
    w.probe.centerX() = 30;
    w.probe.centerY() = 20;
    w.probe.radius() = 18;
    w.probe.batchFileList() = QStringList{files.path() + "/" + name};
    BoxSeen report;
    answerNextBox(&report);
    {
        testutil::ObeyPermissions obey;
        w.probe.batchConvert();
    }
    QCOMPARE(report.text, reason.isEmpty() ? QString("複数画像ファイル変換が終了しました")
                                           : QString("複数画像ファイル変換は失敗しました\n(0個成功, 1個失敗)"));
    QCOMPARE(QDir(w.dir.path() + "/out").entryList(QDir::Files).size(), reason.isEmpty() ? 1 : 0);
}

void TestBadPictures::convertedInABatch()
{
    QFETCH(QString, name);
    QFETCH(QString, batchReason);
    const QString reason = batchReason;
    const QString path = files.path() + "/" + name;
    const QString output = program.path("out/" + QFileInfo(name).baseName() + ".jpg");
    QFile::remove(output);

    // As root it runs through setpriv, so that file permissions hold for it too.
    const ChildRun o = runChild(testutil::obeyPermissionsPrefix() + QStringList{program.exe(), "/batch", path},
                                program.dir());
    QVERIFY(o.started);
    QVERIFY2(!o.crashed && !o.err.contains("Sanitizer") && !o.err.contains("runtime error"),
             qPrintable(o.err.right(3000)));
    QVERIFY2(o.peakKiB < memoryBoundKiB, qPrintable(QString("the program's memory reached %1 MiB").arg(o.peakKiB / 1024)));
    QVERIFY2(o.exitCode == (reason.isEmpty() ? 0 : 1), qPrintable(QString("exit code %1").arg(o.exitCode)));
    QCOMPARE(QFileInfo::exists(output), reason.isEmpty());
    if (!reason.isEmpty())
        QVERIFY2(o.err.contains(path + ": " + reason), qPrintable(o.err.right(3000)));
    else
        QCOMPARE(QImage(output).size(), QSize(256, 128));
}

QTEST_MAIN(TestBadPictures)
#include "test_badpictures.moc"
