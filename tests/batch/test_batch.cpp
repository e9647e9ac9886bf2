// The batch run: order, names, overwrite, stop, report, and the silent
// command-line run of the real program.
#include "myimage.h"
#include "buttonclick.h"
#include "mainwindowprobe.h"
#include "privatewindow.h"
#include "mappipeline.h"
#include "status.h"
#include "testutil.h"

#include <QAction>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace testutil;

namespace {

// A disk picture whose colour and width tell the files apart.
QImage diskPicture(int width, QColor colour)
{
    // The black ground, the disk of radius 45 and the off-centre white spot leave the picture
    // without symmetry, so a turned or mirrored map differs from the right one. For width 120 the
    // disk sits at (60, 50) and the spot at (40, 40).
    QImage img(width, 100, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(width / 2, 50), 45, 45);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(width / 2 - 20, 40), 8, 8);
    return img;
}

// The suffix of `path` chooses the file format. The result of save() is dropped, so a picture that
// could not be written shows up later, as an input the batch cannot read.
QString savePicture(const QString &path, int width = 120, QColor colour = Qt::blue)
{
    diskPicture(width, colour).save(path);
    return path;
}

// Records the URLs the run asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Must stay a slot that takes one QUrl: QDesktopServices calls it by the name "open" given to
    // setUrlHandler().
    void open(const QUrl &url) { opened.append(url); }
};

// A window with known settings and an empty output folder, so that a test states just what
// differs. Tests that leave the output format alone expect .jpg maps; those that set it to 1
// expect .png.
struct Fixture : PrivateWindow
{
    QString out;

    Fixture()
    {
        probe.commandLineBatch() = 0;
        out = dir.path() + "/out";
        QDir().mkpath(out);
        probe.outputFolder() = out;
        probe.outputSizeX() = 256;
        probe.outputSizeY() = 128;
        // The circle fits diskPicture() at its default width: 120 / 2 = 60. A test that needs the
        // circle on a picture of another width has to move centerX, as 140 needs 70.
        probe.centerX() = 60;
        probe.centerY() = 50;
        probe.radius() = 45;
        probe.distance() = 6.6;
        probe.latitude() = 37;
        probe.longitude() = -112;
        probe.azimuth() = 23;
        probe.openFiler() = false;
        // 2 leaves the list in the given order. Below, 0 names a map after its picture, while 1
        // numbers the maps map_0, map_1 and so on.
        probe.inputFileSortType() = 2;
        probe.outputFileNameType() = 0;
    }
    QString in(const QString &name) const { return dir.path() + "/" + name; }
    QString output(const QString &name) const { return out + "/" + name; }
    // Runs the batch and answers its report; returns the report's text.
    QString run(const QStringList &files)
    {
        // The answer is armed before batchConvert(), because the report is modal and the call does
        // not come back until something closes it.
        probe.batchFileList() = files;
        BoxSeen box;
        answerNextBox(&box);
        probe.batchConvert();
        return box.text;
    }
};

// The settings of the fixture and of writeBatchSettings().
MapSettings batchSettings()
{
    // Keep these numbers equal to those of the fixture and of writeBatchSettings(): tests compare
    // the maps made from them with the batch's maps pixel by pixel, so a change in one place alone
    // fails them.
    MapSettings s;
    s.centerX = 60, s.centerY = 50, s.radius = 45, s.distance = 6.6;
    s.outputSizeX = 256, s.outputSizeY = 128, s.latitude = 37, s.longitude = -112, s.azimuth = 23;
    return s;
}

// A box and the lines of its informative text (the clashes, the failures).
struct ListingSeen
{
    BoxSeen box;
    QStringList lines;
    // Stays empty when the box has no Yes button.
    QString yesText;
};

// Arms an answer for the next modal widget and returns at once. `seen` is kept as a pointer, so it
// must live until the box has been answered, and the box must have `button`. The contents are read
// before the click, since the click ends the box.
void answerListingBox(ListingSeen *seen, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    onNextModal([seen, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            qWarning("answerListingBox: the modal widget is a %s", w->metaObject()->className());
            return;
        }
        seen->box = {true, box->windowTitle(), box->text(), box->icon(),
                     box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton};
        // Splitting an empty string gives a list with one empty line, so a box without informative
        // text is handled apart to give no lines.
        seen->lines = box->informativeText().isEmpty() ? QStringList() : box->informativeText().split('\n');
        seen->yesText = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->text() : QString();
        box->button(button)->click();
    });
}

QString failureText(int ok, int failed)
{
    // The two counts need not add up to the length of the list: a run of five files stopped after
    // the third reports 3 and 0.
    return QString("複数画像ファイル変換は失敗しました\n(%1個成功, %2個失敗)").arg(ok).arg(failed);
}

const QString successText = QStringLiteral("複数画像ファイル変換が終了しました");

} // namespace

// QTest runs the private slots as tests. A slot whose name ends in _data runs first and fills a
// table; the slot of the same name without the ending then runs once for each row, reading it with
// QFETCH.
class TestBatch : public QObject
{
    Q_OBJECT

private slots:
    void ordersTheList_data();
    void ordersTheList();
    void ordersNewestFirst();
    void numbersByPositionWithGapsForFailures();
    void keepsExistingOutputWhenNotOverwriting();
    void sameNamesOfferNumberedNames_data();
    void sameNamesOfferNumberedNames();
    void mapEqualsTheSingleConversion();
    void stopTakesEffectBeforeTheNextFile();
    void disablesTheWindowDuringTheRun();
    void emptyListReportsSuccess();
    void noOutputFolderWritesNothing();
    void badInputsCountOnceEach();
    void reportListsWhatTheSilentBatchPrints_data();
    void reportListsWhatTheSilentBatchPrints();
    void keepsTheLoadedPicture();
    void opensTheOutputFolderWhenAsked();
    void dialogChoicesSurviveCancel();
    void commandLineBatchConvertsSilently();
    void commandLineBatchReportsFailures();
    void commandLineBatchWithOneOrNoFileEnds();
};

void TestBatch::ordersTheList_data()
{
    QTest::addColumn<int>("sortType");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("processed");
    // The names tell plain character order from other orders: "A" comes before "a", and "map_10"
    // before "map_2" because '1' is less than '2'. Ignoring case or comparing the digits as
    // numbers would give another list.
    const QStringList given{"b.png", "A.png", "a.png", "map_2.png", "map_10.png"};
    QTest::newRow("by path, case-sensitive") << 0 << given << QStringList{"A.png", "a.png", "b.png", "map_10.png", "map_2.png"};
    QTest::newRow("another value keeps the order") << 2 << given << given;
}

void TestBatch::ordersTheList()
{
    QFETCH(int, sortType);
    QFETCH(QStringList, given);
    QFETCH(QStringList, processed);
    Fixture f;
    QStringList files;
    for (const QString &name : given)
        files << savePicture(f.in(name));
    // Set after the files are written, in place of the fixture's 2. Numbered names then tie the
    // map's name to the position in the sorted list instead of to the picture.
    f.probe.inputFileSortType() = sortType;
    f.probe.outputFileNameType() = 1;
    QCOMPARE(f.run(files), successText);
    QStringList names;
    // The run leaves its sorted list in batchFileList(), which is how the order becomes visible
    // here.
    for (const QString &p : f.probe.batchFileList())
        names << QFileInfo(p).fileName();
    QCOMPARE(names, processed);
    // The file processed first becomes map_0, whatever its name.
    QImage first(f.output("map_0.jpg"));
    QVERIFY(!first.isNull());
}

void TestBatch::ordersNewestFirst()
{
    Fixture f;
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    QStringList files;
    // With ages of 3, 1 and 2 hours the newest is files[1], then files[2], then files[0], an order
    // that neither the names nor the list give.
    const int ages[] = {3, 1, 2}; // hours before base
    for (int i = 0; i < 3; ++i) {
        const QString p = savePicture(f.in(QString("f%1.png").arg(i)));
        QFile file(p);
        // setFileTime() needs an open file. ReadWrite keeps the contents, where WriteOnly would
        // empty the picture.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(base.addSecs(-3600 * ages[i]), QFileDevice::FileModificationTime));
        files << p;
    }
    f.probe.inputFileSortType() = 1;
    f.run(files);
    QCOMPARE(f.probe.batchFileList(), (QStringList{files[1], files[2], files[0]}));
}

void TestBatch::numbersByPositionWithGapsForFailures()
{
    Fixture f;
    // The unreadable file stands in the middle, so a number counted from successes would show:
    // b.png would become map_1 instead of map_2.
    const QStringList files{savePicture(f.in("a.png")), writeFile(f.in("junk.png"), "not a picture"),
                            savePicture(f.in("b.png"))};
    f.probe.outputFileNameType() = 1;
    QCOMPARE(f.run(files), failureText(2, 1));
    QVERIFY(QFileInfo::exists(f.output("map_0.jpg")));
    QVERIFY(!QFileInfo::exists(f.output("map_1.jpg")));
    QVERIFY(QFileInfo::exists(f.output("map_2.jpg")));
}

void TestBatch::keepsExistingOutputWhenNotOverwriting()
{
    Fixture f;
    // The old file is plain text under the name the first map would get, so even a partial
    // overwrite changes the bytes compared below.
    writeFile(f.output("map_0.jpg"), "keep me");
    f.probe.outputFileNameType() = 1;
    f.probe.overwrite() = false;
    // An output that may not be replaced counts as a failure, yet the run goes on: a.png fails on
    // map_0 and b.png still becomes map_1.
    QCOMPARE(f.run({savePicture(f.in("a.png")), savePicture(f.in("b.png"))}), failureText(1, 1));
    QFile kept(f.output("map_0.jpg"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
    QVERIFY(QFileInfo::exists(f.output("map_1.jpg")));
}

// Dotted time-lapse names all give frame.png: the batch asks before it
// converts anything. `frames`: the listed files; `clashing`: those the box
// names, in its order; numbered names write map_0, map_1, ... in list order.
void TestBatch::sameNamesOfferNumberedNames_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("clashing");
    QTest::addColumn<bool>("numbered");
    const QStringList timeLapse{"frame.001.png", "frame.002.png", "sky.png", "frame.003.png"};
    const QStringList frames{"frame.001.png", "frame.002.png", "frame.003.png"};
    QTest::newRow("time-lapse, numbered names") << timeLapse << frames << true;
    QTest::newRow("time-lapse, cancelled") << timeLapse << frames << false;
    // The box groups the files by the map they share, not by their place in the list: both "a"
    // pictures come before the "b" pictures though the input alternates.
    QTest::newRow("two series interleaved") << QStringList{"a.1.png", "b.1.png", "a.2.png", "b.2.png"}
                                            << QStringList{"a.1.png", "a.2.png", "b.1.png", "b.2.png"} << true;
    // A picture that clashes with itself is named once for each time it is listed.
    QTest::newRow("one picture listed twice") << QStringList{"sky.png", "sky.png"} << QStringList{"sky.png", "sky.png"}
                                              << true;
}

void TestBatch::sameNamesOfferNumberedNames()
{
    QFETCH(QStringList, frames);
    QFETCH(QStringList, clashing);
    QFETCH(bool, numbered);
    Fixture f;
    // PNG loses nothing, so the maps can be compared exactly; JPEG would change pixels.
    f.probe.outputFormat() = 1;
    // One colour for each file, taken by index, so a row of the table may hold at most four names.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    QStringList files;
    // For "sky.png" listed twice the second save replaces the red disk with the green one. The
    // check below reads the pictures back from disk, so both maps are expected to be green.
    for (int i = 0; i < frames.size(); ++i)
        files << savePicture(f.in(frames[i]), 120, colours[i]);
    f.probe.batchFileList() = files;
    // The dialog's Convert takes the circle from the fields.
    f.widget<QLineEdit>("lineCenterX")->setText("60");
    f.widget<QLineEdit>("lineCenterY")->setText("50");
    f.widget<QLineEdit>("lineRadius")->setText("45");

    ListingSeen clash;
    BoxSeen report;
    // Runs while the batch dialog is open. Both answers are armed before the click, in the order
    // the boxes come: first the clash question, then the report. The click on Convert blocks until
    // the boxes are closed.
    onNextModal([&](QWidget *dialog) {
        answerListingBox(&clash, numbered ? QMessageBox::Yes : QMessageBox::Cancel);
        answerNextBox(&report);
        QTest::mouseClick(dialog->findChild<QPushButton *>("btnConvert"), Qt::LeftButton);
    });
    f.window.findChild<QAction *>("actionBatch_Convert")->trigger();
    // Must be read here. After a cancel the report's answer is still waiting, and the dummy box
    // below uses it up, which marks `report` as shown although the batch gave no report.
    const bool reported = report.shown;
    if (!reported) // take the answer that no report used
        QMessageBox(QMessageBox::NoIcon, "unused", "no report was shown").exec();

    QVERIFY(clash.box.shown);
    QCOMPARE(clash.box.title, QStringLiteral("複数画像ファイル変換"));
    QCOMPARE(clash.box.text, QStringLiteral("次の入力画像は地図が同じファイル名になり、互いに上書きしてしまいます。\n"
                                            "連番のファイル名（map_0, map_1, ...）で変換しますか？"));
    QCOMPARE(clash.box.defaultButton, QMessageBox::Cancel);
    QCOMPARE(clash.yesText, QStringLiteral("連番で変換"));
    QStringList expectedLines;
    // baseName() ends at the first dot, which is what makes the names clash: "frame.001.png" and
    // "frame.002.png" both become "frame.png".
    for (const QString &name : clashing)
        expectedLines << f.in(name) + " → " + f.output(QFileInfo(name).baseName() + ".png");
    QCOMPARE(clash.lines, expectedLines);

    QCOMPARE(reported, numbered);
    // Yes switches the setting itself to numbered names; Cancel leaves it at 0 and, as checked
    // next, writes no file.
    QCOMPARE(f.probe.outputFileNameType(), numbered ? 1 : 0);
    if (!numbered) {
        QCOMPARE(QDir(f.out).entryList(QDir::Files), QStringList());
        return;
    }
    QCOMPARE(report.text, successText);
    // As many maps as inputs means that none replaced another.
    QCOMPARE(QDir(f.out).entryList(QDir::Files).size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        const QImage map(f.output(QString("map_%1.png").arg(i)));
        // Both sides are brought to one pixel format, as an image read from a file may come in
        // another format than makeMap() gives.
        QCOMPARE(map.convertToFormat(QImage::Format_ARGB32),
                 makeMap(QImage(files[i]), batchSettings()).convertToFormat(QImage::Format_ARGB32));
    }
    // The choice is the dialog's from now on, and the settings file's.
    bool numberedChecked = false;
    // Opens the dialog a second time just to read the radio button, and leaves by Close so that
    // nothing is converted.
    onNextModal([&](QWidget *dialog) {
        numberedChecked = dialog->findChild<QAbstractButton *>("radioFilename2")->isChecked();
        QTest::mouseClick(dialog->findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    });
    f.window.findChild<QAction *>("actionBatch_Convert")->trigger();
    QVERIFY(numberedChecked);
    // The settings file is read after the window has closed, because closing is what saves the
    // choice.
    f.window.close();
    QCOMPARE(QSettings(f.settingsFile(), QSettings::IniFormat).value("OutputFileNameType").toInt(), 1);
}

void TestBatch::mapEqualsTheSingleConversion()
{
    Fixture f;
    f.probe.outputFormat() = 1;
    const QString picture = savePicture(f.in("frame.png"), 140, Qt::darkCyan);
    // The disk of a picture 140 wide is centred at x = 70, not at the fixture's 60.
    f.probe.centerX() = 70;
    f.run({picture});
    const QImage batchMap(f.output("frame.png"));
    QVERIFY(!batchMap.isNull());

    // The same picture through the window's own conversion.
    f.probe.loadFileName() = picture;
    // Loads from the name set just before. The batch above left the window without this picture,
    // so convertImage() needs the load first.
    f.probe.loadImage();
    const QImage single = f.probe.convertImage();
    QCOMPARE(batchMap.convertToFormat(QImage::Format_ARGB32), single.convertToFormat(QImage::Format_ARGB32));
    QVERIFY(f.probe.srcImage().width() == 140);
}

void TestBatch::stopTakesEffectBeforeTheNextFile()
{
    Fixture f;
    f.probe.outputFileNameType() = 1;
    // Larger maps keep the run busy for longer, which gives the timer below more chances to see
    // the counter.
    f.probe.outputSizeX() = 1024;
    f.probe.outputSizeY() = 1024;
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << savePicture(f.in(QString("f%1.png").arg(i)), 120 + i);
    // Press the stop button once the counter shows the third file done.
    QTimer poll;
    bool pressed = false;
    // A timer of interval 0 fires whenever events are processed, so this runs in the middle of
    // batchConvert(). `pressed` limits it to one click, and a button that is hidden or disabled is
    // tried again at the next tick.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *status = f.window.findChild<Status *>();
        auto *counter = status ? status->findChild<QLabel *>("lblCount") : nullptr;
        if (pressed || !counter || counter->text() != "3 / 5")
            return;
        auto *stop = status->findChild<QPushButton *>("btnStop");
        if (stop && stop->isEnabled() && stop->isVisible()) {
            QTest::mouseClick(stop, Qt::LeftButton);
            pressed = true;
        }
    });
    poll.start(0);
    // A stopped run gets the failure text even though no file failed. The two files not reached
    // are in neither count.
    QCOMPARE(f.run(files), failureText(3, 0));
    QVERIFY(pressed);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(QFileInfo::exists(f.output(QString("map_%1.jpg").arg(i))), i < 3);
}

void TestBatch::disablesTheWindowDuringTheRun()
{
    Fixture f;
    bool sawDisabled = false;
    bool statusUsable = false;
    QTimer poll;
    // Looks at the window from inside the run, as run() itself comes back after everything has
    // been enabled again. The flags stay true once set, so one good sighting is enough.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The run exists while its progress dialog does.
        auto *status = f.window.findChild<Status *>();
        if (!status)
            return;
        sawDisabled = sawDisabled || !f.window.isEnabled();
        // The progress dialog has to stay enabled while the window is not, or its stop button
        // could not be pressed.
        statusUsable = statusUsable || (status && status->isVisible() && status->isEnabled());
    });
    poll.start(0);
    f.probe.outputSizeX() = 1024;
    f.probe.outputSizeY() = 1024;
    f.run({savePicture(f.in("a.png"))});
    QVERIFY(sawDisabled);
    QVERIFY(statusUsable);
    QVERIFY(f.window.isEnabled());
    // No picture was open, and the batch opens none in the window.
    QVERIFY(f.probe.srcImage().isNull());
}

void TestBatch::emptyListReportsSuccess()
{
    Fixture f;
    // No file failed, so an empty list counts as a success and still brings up the report.
    QCOMPARE(f.run({}), successText);
    QVERIFY(QDir(f.out).entryList(QDir::Files).isEmpty());
}

void TestBatch::noOutputFolderWritesNothing()
{
    Fixture f;
    f.probe.outputFolder().clear();
    QCOMPARE(f.run({savePicture(f.in("a.png")), savePicture(f.in("b.png"))}), failureText(0, 2));
    // An empty folder joined with "/a.jpg" would point at the root of the file system. A file
    // found there passes if it is more than 60 seconds old, since this run cannot have written it.
    QVERIFY(!QFileInfo::exists("/a.jpg") || QFileInfo("/a.jpg").lastModified().secsTo(QDateTime::currentDateTime()) > 60);
}

void TestBatch::badInputsCountOnceEach()
{
    Fixture f;
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        // The PNG is made in memory so that a cut copy can be written below: its first third still
        // begins like a PNG but lacks the rest of the data.
        diskPicture(120, Qt::blue).save(&buf, "PNG");
    }
    QDir().mkpath(f.in("folder.png"));
    QDir().mkpath(f.output("blocked.jpg")); // an output path that is a folder
    const QStringList files{
        savePicture(f.in("good1.png")),
        writeFile(f.in("text.png"), "hello"),
        writeFile(f.in("truncated.png"), png.left(png.size() / 3)),
        writeFile(f.in("empty.jpg"), QByteArray()),
        f.in("folder.png"),
        f.in("missing.png"),
        savePicture(f.in("blocked.png")),
        savePicture(f.in("good2.png")),
    };
    // Of the eight files good1 and good2 succeed. The text, truncated, empty, folder and missing
    // inputs cannot be read, and blocked.png is a fine picture whose map cannot be written: six
    // failures, one for each.
    QCOMPARE(f.run(files), failureText(2, 6));
    QVERIFY(QFileInfo::exists(f.output("good1.jpg")));
    QVERIFY(QFileInfo::exists(f.output("good2.jpg")));
    QVERIFY(QFileInfo(f.output("blocked.jpg")).isDir());
}

void TestBatch::opensTheOutputFolderWhenAsked()
{
    UrlRecorder recorder;
    // Takes over "file" URLs for the whole process, so no real file manager opens. The handler is
    // unset at the end, before `recorder` goes out of scope.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    {
        Fixture f;
        f.probe.openFiler() = true;
        f.run({savePicture(f.in("a.png"))});
        // Comparing the whole list also proves that the folder was opened just once.
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(f.out)});
    }
    recorder.opened.clear();
    {
        Fixture f; // nothing written: nothing to show
        f.probe.openFiler() = true;
        f.run({writeFile(f.in("junk.png"), "x")});
        QVERIFY(recorder.opened.isEmpty());
    }
    QDesktopServices::unsetUrlHandler("file");
}

void TestBatch::dialogChoicesSurviveCancel()
{
    Fixture f;
    const QStringList files{savePicture(f.in("x.png")), savePicture(f.in("y.png"))};
    f.probe.inputFileSortType() = 0;
    // The answer to the file dialog is armed before the click on btnSelectFiles, which blocks
    // until that dialog closes. radioSortType2 stands for the value 1, so the 0 set above shows
    // whether the choice was kept.
    onNextModal([&](QWidget *dialog) {
        answerNextFileDialog(nullptr, files);
        QTest::mouseClick(dialog->findChild<QPushButton *>("btnSelectFiles"), Qt::LeftButton);
        clickButton(dialog->findChild<QAbstractButton *>("radioSortType2"));
        QTest::mouseClick(dialog->findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    });
    f.probe.configConvert();
    QCOMPARE(f.probe.batchFileList(), files);
    QCOMPARE(f.probe.inputFileSortType(), 1);
    QVERIFY(QDir(f.out).entryList(QDir::Files).isEmpty());
}

namespace {

void writeBatchSettings(const ProgramCopy &program, const QString &outFolder, int radius = 45)
{
    // QSettings writes its values to disk when `s` is destroyed at the end of this function, so a
    // program started afterwards reads them.
    QSettings s(program.settingsFile(), QSettings::IniFormat);
    s.setValue("CenterX", 60);
    s.setValue("CenterY", 50);
    s.setValue("Radius", radius);
    s.setValue("Distance", 6.6);
    s.setValue("OutputSizeX", 256);
    s.setValue("OutputSizeY", 128);
    s.setValue("OutputFolder", outFolder);
    // 1 gives PNG maps, which the tests look for by the suffix .png and compare exactly.
    s.setValue("OutputFormat", 1);
    s.setValue("Latitude", 37);
    s.setValue("Longitude", -112);
    s.setValue("Azimuth", 23);
}

} // namespace

void TestBatch::commandLineBatchConvertsSilently()
{
    ProgramCopy program;
    const QString out = program.path("maps");
    QDir().mkpath(out);
    writeBatchSettings(program, out);
    const QString a = savePicture(program.path("a.png"), 120, Qt::red);
    const QString b = savePicture(program.path("b.png"), 120, Qt::green);
    // Age the settings file, so that its rewrite shows in the modification time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile settings(program.settingsFile());
        // ReadWrite again, so that ageing the file does not empty the settings the program is
        // about to read.
        QVERIFY(settings.open(QIODevice::ReadWrite));
        QVERIFY(settings.setFileTime(before, QFileDevice::FileModificationTime));
    }
    const auto r = program.run({"/batch", a, b});
    QVERIFY(r.finished);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 0);
    for (const QString &p : {a, b}) {
        const QImage map(out + "/" + QFileInfo(p).baseName() + ".png");
        QVERIFY(!map.isNull());
        QCOMPARE(map.convertToFormat(QImage::Format_ARGB32),
                 makeMap(QImage(p), batchSettings()).convertToFormat(QImage::Format_ARGB32));
    }
    // A silent run also saves its settings when it ends, so the time moves on from the hour-old
    // one set above.
    QVERIFY(QFileInfo(program.settingsFile()).lastModified() > before);
    // Failure lines have the form "path: reason", and ": cannot" finds such a reason whichever
    // path stands before it.
    QVERIFY2(!r.err.contains(": cannot"), qPrintable(r.err));
}

void TestBatch::commandLineBatchReportsFailures()
{
    ProgramCopy program;
    const QString out = program.path("maps");
    QDir().mkpath(out);
    writeBatchSettings(program, out);
    const QString good = savePicture(program.path("good.png"));
    const QString bad = writeFile(program.path("bad.png"), "not a picture");
    const auto r = program.run({"/batch", good, bad});
    QVERIFY(r.finished);
    // One failed file is enough for exit status 1, while the map of the good picture is still
    // written.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(bad + ": cannot be read"), qPrintable(r.err));
    QVERIFY(QFileInfo::exists(out + "/good.png"));
}

void TestBatch::commandLineBatchWithOneOrNoFileEnds()
{
    ProgramCopy program;
    const QString out = program.path("maps");
    QDir().mkpath(out);
    writeBatchSettings(program, out);
    const QString one = savePicture(program.path("one.png"));
    auto r = program.run({"/batch", one});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QFileInfo::exists(out + "/one.png"));
    // Without files the program has nothing to convert, and must end by itself with status 0
    // instead of waiting for a user.
    r = program.run({"/batch"});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QFileInfo::exists(program.settingsFile()));
}

// The window's report lists its failures as a "/batch" run of the same
// files writes them, "path: reason": the first twenty, then how many more.
// `unreadable`: text files among the inputs, beside a missing file, a
// folder and a picture whose map cannot be written.
void TestBatch::reportListsWhatTheSilentBatchPrints_data()
{
    QTest::addColumn<int>("unreadable");
    // One text file gives four failures (missing, folder, blocked, notes00), which fit in the
    // report. With 23 there are 26, so the report shows 20 and a last line for the other 6.
    QTest::newRow("each kind of failure") << 1;
    QTest::newRow("more than twenty") << 23;
}

void TestBatch::reportListsWhatTheSilentBatchPrints()
{
    QFETCH(int, unreadable);
    ProgramCopy program;
    const QString out = program.path("maps");
    QDir().mkpath(out);
    writeBatchSettings(program, out);
    // The temporary object saves at the end of the statement. The value 2 keeps the given order,
    // as in the fixture, so both runs meet the failures in the same order.
    QSettings(program.settingsFile(), QSettings::IniFormat).setValue("InputFileSortType", 2);
    QStringList files{savePicture(program.path("good.png")), program.path("missing.png"), program.path("folder.png"),
                      savePicture(program.path("blocked.png"))};
    QDir().mkpath(files[2]);
    // A folder in the place of the map makes blocked.png fail on writing. Both runs use this
    // output folder, so both meet it.
    QDir().mkpath(out + "/blocked.png");
    for (int i = 0; i < unreadable; ++i)
        files << writeFile(program.path(QString("notes%1.png").arg(i, 2, 10, QChar('0'))), "cloudy");

    Fixture f;
    f.probe.outputFolder() = out;
    f.probe.outputFormat() = 1;
    f.probe.batchFileList() = files;
    ListingSeen report;
    answerListingBox(&report);
    f.probe.batchConvert();
    const auto r = program.run(QStringList{"/batch"} + files);

    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    const QStringList printed = r.err.split('\n', Qt::SkipEmptyParts);
    // Everything but good.png fails, with one line for each file.
    QCOMPARE(printed.size(), files.size() - 1);
    QCOMPARE(report.box.text, failureText(1, files.size() - 1));
    // mid() stops at the end of a shorter list, so fewer than twenty failures need no case of
    // their own.
    QStringList expected = QStringList{QStringLiteral("変換できなかったファイル:")} + printed.mid(0, 20);
    if (printed.size() > 20)
        expected << QStringLiteral("ほか %1 件").arg(printed.size() - 20);
    QCOMPARE(report.lines, expected);
}

// The picture open before a batch is still the window's after it: shown,
// previewed and converted as before.
void TestBatch::keepsTheLoadedPicture()
{
    Fixture f;
    f.window.show();
    f.probe.loadFileName() = savePicture(f.in("globe.png"), 140, Qt::darkCyan);
    f.probe.loadImage();
    QTest::mouseClick(f.widget<QPushButton>("btnPreview"), Qt::LeftButton);
    auto *view = f.window.centralWidget()->findChild<MyImage *>("label");
    auto *preview = f.probe.previewWindow()->findChild<QLabel *>("label2");
    // These copies keep their pixels whatever the window does later, because QImage shares its
    // data until one side changes it.
    const QImage picture = f.probe.srcImage();
    const QImage shown = view->atActualSize();
    const QImage previewed = preview->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(!picture.isNull() && !shown.isNull() && !previewed.isNull());
    const QImage map = f.probe.convertImage();

    // The files are 120 and 100 wide against 140 for the open picture, so a batch picture left in
    // the window shows in its width. The unreadable one covers a failed load as well.
    const QStringList files{savePicture(f.in("a.png"), 120, Qt::red), writeFile(f.in("junk.png"), "x"),
                            savePicture(f.in("b.png"), 100, Qt::green)};
    QCOMPARE(f.run(files), failureText(2, 1));

    QCOMPARE(f.probe.srcImage(), picture);
    QCOMPARE(f.probe.imageWidth(), 140);
    QCOMPARE(view->atActualSize(), shown);
    QVERIFY(f.probe.previewWindow()->isVisible());
    QCOMPARE(preview->pixmap(Qt::ReturnByValue).toImage(), previewed);
    // Converting again after the batch proves that the picture and the settings behind the map are
    // both unchanged.
    QCOMPARE(f.probe.convertImage(), map);
}

// Gives the program its main() with an application object. The .moc include that follows is needed
// because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(TestBatch)
#include "test_batch.moc"
