// A settings file with absurd values, as an edit by hand or a broken disk can
// leave one: the program starts, converts and batch-converts without
// crashing; a conversion that cannot be done gives no map (or an empty one),
// and the settings dialog shows the values and refuses OK where it should.
#include "childrun.h"
#include "hostilepictures.h"
#include "mainwindowprobe.h"
#include "openwatch.h"
#include "privatewindow.h"
#include "testutil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace testutil;

namespace {

const QString cannotConvert = QStringLiteral("cannot be converted with these settings");

// In range for the settings dialog; a key a row sets replaces the one here.
const QStringList baseSettings{"OutputSizeX=1024", "OutputSizeY=1024", "CenterX=30", "CenterY=20",
                               "Radius=18", "Distance=6.6", "Latitude=37", "Longitude=-112", "Azimuth=23"};

QByteArray settingsText(const QStringList &changed, const QStringList &paths)
{
    QByteArray text = "[General]\n";
    for (const QString &line : baseSettings + paths) {
        const QString key = line.section('=', 0, 0) + "=";
        bool replaced = false;
        for (const QString &c : changed)
            replaced = replaced || c.startsWith(key);
        if (!replaced)
            text += line.toUtf8() + "\n";
    }
    for (const QString &c : changed)
        text += c.toUtf8() + "\n";
    return text;
}

QByteArray garbage()
{
    QRandomGenerator random(1234);
    QByteArray bytes(4096, '\0');
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

bool transparent(const QImage &map)
{
    const QImage argb = map.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (argb.pixel(x, y) != 0u)
                return false;
    return true;
}

// What the settings dialog showed in `field`, and whether it refused OK.
struct DialogSeen
{
    QString shown;
    bool refused = false;
    QString warning;
};

DialogSeen runSettingsDialog(MainWindow &window, const QString &field)
{
    DialogSeen seen;
    onNextModal([&seen, field](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        seen.shown = w->findChild<QLineEdit *>(field)->text();
        BoxSeen box;
        answerNextBox(&box);
        QTest::mouseClick(w->findChild<QPushButton *>("btnOk"), Qt::LeftButton);
        seen.refused = dialog->isVisible();
        seen.warning = box.text;
        if (!box.shown)
            QMessageBox(QMessageBox::NoIcon, "unused", "takes the answer that was not needed").exec();
        if (seen.refused)
            QTest::mouseClick(w->findChild<QPushButton *>("btnCancel"), Qt::LeftButton);
    });
    window.findChild<QAction *>("actionSetting")->trigger();
    return seen;
}

bool sanitizerSpoke(const QString &err)
{
    return err.contains("Sanitizer") || err.contains("runtime error");
}

// Saving says either that the map was saved, and it was, complete, or that
// it could not be, and nothing was written.
void verifySave(MainWindow &window, const QString &path)
{
    MainWindowProbe probe(window);
    probe.saveFileName() = path;
    window.findChild<QLineEdit *>("lineSaveFilename")->setText(QFileInfo(path).fileName());
    BoxSeen box;
    answerNextBox(&box);
    QTest::mouseClick(window.findChild<QPushButton *>("btnConvert"), Qt::LeftButton);
    QVERIFY(box.shown);
    const bool saved = box.text == path + " へ保存されました";
    const bool refused = box.text.startsWith("この設定では変換できません: ");
    QVERIFY2(saved || refused || box.text == path + " へ保存できませんでした", qPrintable(box.text));
    QCOMPARE(QFileInfo::exists(path), saved);
    if (saved)
        QVERIFY(!QImage(path).isNull());
}

// The program starts on the settings, opens the picture they name (given on
// the command line when they name none), and closes on SIGTERM, writing its
// settings. Its reading the picture shows that the start-up step has run.
void verifyStartAndClose(const ProgramCopy &program, const QString &picture, bool named)
{
    OpenWatch watch(picture);
    QProcess *p = program.start(named ? QStringList() : QStringList{picture}, nullptr);
    QScopedPointer<QProcess> owner(p);
    const bool started = watch.waitForRead(60000, [p] { return p->state() == QProcess::NotRunning; });
    QString err = QString::fromLocal8Bit(p->readAllStandardError());
    p->terminate();
    QVERIFY(p->waitForFinished(60000));
    err += QString::fromLocal8Bit(p->readAllStandardError());
    QVERIFY2(started && p->exitStatus() == QProcess::NormalExit && !sanitizerSpoke(err), qPrintable(err.right(3000)));
    QCOMPARE(p->exitCode(), 0);
}

} // namespace

class TestBadSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void survives_data();
    void survives();

private:
    QTemporaryDir files;
    QString picture;
};

void TestBadSettings::initTestCase()
{
    picture = writeFile(files.path() + "/globe.png", hostilepictures::encoded(hostilepictures::noise(60, 40), "png"));
}

// `field`: the settings dialog's field that shows the value; `shown`: its
// text; `reason`: the failure line of a "/batch" run, empty for a success.
void TestBadSettings::survives_data()
{
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<bool>("garbled");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("reason");
    const QStringList none;
    QTest::newRow("output 100000 x 100000 makes no map")
            << QStringList{"OutputSizeX=100000", "OutputSizeY=100000"} << false << "lineOutputSizeX" << "100000" << true
            << cannotConvert;
    QTest::newRow("distance 0 cannot be converted") << QStringList{"Distance=0"} << false << "lineDistance" << "0" << true
                                                   << cannotConvert;
    QTest::newRow("distance -5 cannot be converted") << QStringList{"Distance=-5"} << false << "lineDistance" << "-5"
                                                    << true << cannotConvert;
    QTest::newRow("distance nan cannot be converted") << QStringList{"Distance=nan"} << false << "lineDistance" << "nan"
                                                     << true << cannotConvert;
    QTest::newRow("distance inf cannot be converted") << QStringList{"Distance=inf"} << false << "lineDistance" << "inf"
                                                     << true << cannotConvert;
    QTest::newRow("radius 2^31 - 1 cannot be converted") << QStringList{"Radius=2147483647"} << false << "lineDistance"
                                                        << "6.6" << false << cannotConvert;
    QTest::newRow("centre -2^31 misses the picture")
            << QStringList{"CenterX=-2147483648", "CenterY=-2147483648"} << false << "lineDistance" << "6.6" << false
            << cannotConvert + ": the circle does not overlap the picture";
    QTest::newRow("quality 1000 is written at best quality") << QStringList{"OutputQuality=1000"} << false
                                                            << "lineQuality" << "1000" << true << "";
    QTest::newRow("pen width -3") << QStringList{"PenSize=-3"} << false << "lineSize" << "-3" << true << "";
    QTest::newRow("unparsable colour shows as black") << QStringList{"PenColor=#nothex"} << false << "lineColor"
                                                     << "#FF000000" << false << "";
    QTest::newRow("binary garbage reads as defaults") << none << true << "lineDistance" << "100" << false
                                                     << "no output folder chosen";
}

void TestBadSettings::survives()
{
    QFETCH(QStringList, changed);
    QFETCH(bool, garbled);
    QFETCH(QString, field);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    QFETCH(QString, reason);
    ProgramCopy program;
    QDir(program.dir()).mkdir("out");
    const QStringList paths{"LoadFileName=" + picture, "OutputFolder=" + program.path("out")};
    const QByteArray text = garbled ? garbage() : settingsText(changed, paths);
    writeFile(program.settingsFile(), text);

    // The window in process reads a copy of the file; the program's own is
    // for the runs below. A file that is no INI text is kept, and the user
    // told so once.
    BoxSeen notice;
    if (garbled)
        answerNextBox(&notice);
    PrivateWindow w(PrivateWindow::Files{text});
    MainWindow &window = w.window;
    MainWindowProbe &probe = w.probe;
    if (garbled)
        QCOMPARE(notice.text, w.settingsFile() + " は設定ファイルとして読めないため、書き換えずに残します");
    window.show();
    probe.loadFileName() = picture;
    probe.loadImage();
    QCOMPARE(probe.srcImage().size(), QSize(60, 40));
    const QImage map = probe.convertImage();
    if (reason.startsWith(cannotConvert))
        QVERIFY(map.isNull() || transparent(map));
    else
        QVERIFY(!map.isNull());
    verifySave(window, program.path("SF-globe.jpg"));

    const DialogSeen dialog = runSettingsDialog(window, field);
    QCOMPARE(dialog.shown, shown);
    QCOMPARE(dialog.refused, refused);
    QCOMPARE(dialog.warning.section('\n', 0, 0), refused ? QString("範囲内で入力して下さい") : QString());

    verifyStartAndClose(program, picture, !garbled);
    writeFile(program.settingsFile(), text);
    const ChildRun batch = runChild({program.exe(), "/batch", picture}, program.dir());
    QVERIFY2(!batch.crashed && !sanitizerSpoke(batch.err), qPrintable(batch.err.right(3000)));
    QCOMPARE(batch.exitCode, reason.isEmpty() ? 0 : 1);
    if (!reason.isEmpty())
        QVERIFY2(batch.err.contains(picture + ": " + reason), qPrintable(batch.err.right(3000)));
    QCOMPARE(QFileInfo::exists(program.path("out/globe.jpg")), reason.isEmpty());
}

QTEST_MAIN(TestBadSettings)
#include "test_badsettings.moc"
