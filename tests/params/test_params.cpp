// Circle parameter files and the settings dialog as the main window uses them.
#include "myimage.h"
#include "mainwindowprobe.h"
#include "privatewindow.h"
#include "testutil.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace testutil;

namespace {

// Drives the window through its own menu actions and then reads the outcome from `probe`, the line
// edits or the saved file. Modal dialogs hold up trigger() until they close, so each helper sets
// up the answer first and triggers the action second; the other way round, nothing would be there
// to answer the dialog.
struct Fixture : PrivateWindow
{
    QLineEdit *edit(const char *name) { return window.findChild<QLineEdit *>(name); }
    QAction *action(const char *name) { return window.findChild<QAction *>(name); }
    void type(const char *field, const QString &text)
    {
        edit(field)->setText(text);
    }
    // Saves the circle into `file` through the menu; returns the box shown.
    BoxSeen saveParams(const QString &file, FileDialogSeen *dialog = nullptr)
    {
        // The box is filled in through its pointer while trigger() runs, and only then returned by
        // value. This suits saves that end in a message box, as both the successful and the
        // failing ones here do.
        BoxSeen box;
        answerNextFileDialog(dialog, {file});
        answerNextBox(&box);
        action("actionSave_Param")->trigger();
        return box;
    }
    void loadParams(const QString &file, FileDialogSeen *dialog = nullptr)
    {
        answerNextFileDialog(dialog, {file});
        action("actionLoad_Param")->trigger();
    }
    // Opens the settings dialog and runs `steps` in it.
    void inSettings(std::function<void(QDialog *)> steps)
    {
        // `steps` is copied into the callback. It has to close the dialog itself, by a button or
        // reject(), or trigger() on the next line would not come back.
        onNextModal([steps](QWidget *w) { steps(qobject_cast<QDialog *>(w)); });
        action("actionSetting")->trigger();
    }
};

// One flat colour, so a pixel in the pen's colour can only have been drawn on top.
QImage picture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    return img;
}

} // namespace

class TestParams : public QObject
{
    Q_OBJECT

private slots:
    void savesWhatTheFieldsShow();
    void keepsOtherKeysOfTheFile();
    void loadsMissingKeysAsZero_data();
    void loadsMissingKeysAsZero();
    void loadingKeepsSelectionAndPreview();
    void dialogsStartInThePictureFolder();
    void cancellingChangesNothing();
    void unwritableFileIsNotConfirmed();
    void settingsCopiedBackOnlyWhenAccepted();
    void defaultsApplyOnlyWithOk();
    void newPenRedrawsTheCircle();
    void languageFileReadAtEveryOpening();
};

void TestParams::savesWhatTheFieldsShow()
{
    Fixture f;
    f.type("lineCenterX", "1024");
    f.type("lineCenterY", "980");
    // Not a number on purpose: saving has to turn it into 0, both in the file and in the window's
    // own radius.
    f.type("lineRadius", "abc");
    FileDialogSeen dialog;
    const QString file = f.path("circle.ini");
    const BoxSeen box = f.saveParams(file, &dialog);
    QVERIFY(dialog.shown);
    QCOMPARE(dialog.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(dialog.title, QString("中心点、半径をファイルへ保存します、ファイル名を指定して下さい"));
    QCOMPARE(dialog.filters, QStringList{"選択範囲 (*.ini)"});
    // value(0) gives an empty string when nothing was preselected, so the check fails cleanly
    // instead of indexing an empty list.
    QVERIFY(dialog.preselected.value(0).endsWith("SF_map_param.ini"));
    QSettings s(file, QSettings::IniFormat);
    QCOMPARE(s.value("CenterX").toInt(), 1024);
    QCOMPARE(s.value("CenterY").toInt(), 980);
    // Compared as text, because toInt() would also give 0 if the raw "abc" had been written.
    QCOMPARE(s.value("Radius").toString(), QString("0"));
    QCOMPARE(f.probe.radius(), 0);
    QCOMPARE(box.text, file + " へ保存されました");
    QCOMPARE(box.title, QString("中心点、半径の保存"));
    QCOMPARE(box.icon, QMessageBox::Information);
}

void TestParams::keepsOtherKeysOfTheFile()
{
    Fixture f;
    const QString file = f.path("mixed.ini");
    writeFile(file, "[General]\nOther=kept\nRadius=1\n[camera]\nlens=50mm\n");
    f.type("lineCenterX", "7");
    f.type("lineCenterY", "8");
    f.type("lineRadius", "9");
    f.saveParams(file);
    // QSettings reads the [General] section without a prefix, hence "Other" but "camera/lens".
    // Radius starts as 1 in the file, so the 9 below shows that the old value was replaced.
    QSettings s(file, QSettings::IniFormat);
    QCOMPARE(s.value("Other").toString(), QString("kept"));
    QCOMPARE(s.value("camera/lens").toString(), QString("50mm"));
    QCOMPARE(s.value("Radius").toInt(), 9);
    QCOMPARE(s.value("CenterX").toInt(), 7);
}

void TestParams::loadsMissingKeysAsZero_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("r");
    QTest::newRow("only a radius") << QByteArray("[General]\nRadius=500\n") << 0 << 0 << 500;
    // These keys stand before any section header and still count as general ones: CenterY gives
    // 12, while "abc" and "x9" become 0.
    QTest::newRow("non-numeric keys") << QByteArray("CenterX=abc\nCenterY=12\nRadius=x9\n") << 0 << 12 << 0;
    QTest::newRow("not an INI file") << QByteArray("just some text\nwithout = structure [ at all\n") << 0 << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0;
    // A fixed byte pattern, the same in every run. The factor 7919 is odd, so each 256 consecutive
    // bytes hold every byte value once, starting 13, 252, 235.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919 + 13) % 256));
    QTest::newRow("binary") << binary << 0 << 0 << 0;
}

void TestParams::loadsMissingKeysAsZero()
{
    QFETCH(QByteArray, content);
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, r);
    Fixture f;
    // Starting values other than zero, so that a zero afterwards comes from the load and not from
    // a member left alone.
    f.probe.centerX() = 11, f.probe.centerY() = 22, f.probe.radius() = 33;
    const QString file = writeFile(f.path("p.ini"), content);
    f.loadParams(file);
    QCOMPARE(f.probe.centerX(), cx);
    QCOMPARE(f.probe.centerY(), cy);
    QCOMPARE(f.probe.radius(), r);
    QCOMPARE(f.edit("lineRadius")->text(), QString::number(r));
    QCOMPARE(f.edit("lineCenterY")->text(), QString::number(cy));
}

void TestParams::loadingKeepsSelectionAndPreview()
{
    Fixture f;
    // The program's own settings file holds a circle too.
    {
        // The enclosing block ends this object before the load; its destructor writes the pending
        // values to the file.
        QSettings s(f.path("settings.ini"), QSettings::IniFormat);
        s.setValue("CenterX", 40);
        s.setValue("CenterY", 30);
        s.setValue("Radius", 25);
    }
    f.probe.srcImage() = picture(100, 80);
    f.probe.circleSelected() = false;
    MessageLog log;
    f.loadParams(f.path("settings.ini"));
    QCOMPARE(f.probe.centerX(), 40);
    QCOMPARE(f.probe.radius(), 25);
    QVERIFY(!f.probe.circleSelected());
    QVERIFY(!log.contains("convertImage"));
}

void TestParams::dialogsStartInThePictureFolder()
{
    Fixture f;
    QDir().mkpath(f.path("pictures"));
    // The picture itself is never created; only the folder part of its name matters here.
    f.probe.loadFileName() = f.path("pictures/earth.png");
    FileDialogSeen save, load;
    // Saved outside the pictures folder, so the load dialog starting there shows that it follows
    // the picture and not the last parameter file. The save also creates the file that the load
    // then picks.
    f.saveParams(f.path("a.ini"), &save);
    f.loadParams(f.path("a.ini"), &load);
    QCOMPARE(save.directory, f.path("pictures"));
    QCOMPARE(load.directory, f.path("pictures"));
    QCOMPARE(load.fileMode, QFileDialog::ExistingFile);
    QCOMPARE(load.title, QString("中心点、半径をファイルから読込ます、ファイル名を指定して下さい"));
}

void TestParams::cancellingChangesNothing()
{
    Fixture f;
    f.probe.centerX() = 5, f.probe.centerY() = 6, f.probe.radius() = 7;
    // Field and member differ, so a copy in either direction would show: a save would turn the
    // radius into 99, a load would overwrite the field.
    f.type("lineRadius", "99");
    // Triggered directly, since saveParams would also set up an answer for a message box, and a
    // cancelled save is expected to show none.
    answerNextFileDialog(nullptr, {});
    f.action("actionSave_Param")->trigger();
    answerNextFileDialog(nullptr, {});
    f.action("actionLoad_Param")->trigger();
    QCOMPARE(f.probe.radius(), 7);
    QCOMPARE(f.edit("lineRadius")->text(), QString("99"));
    QCOMPARE(QDir(f.dir.path()).entryList({"*.ini"}, QDir::Files), QStringList());
}

void TestParams::unwritableFileIsNotConfirmed()
{
    Fixture f;
    // A target that is a folder, and one below a plain file: neither can be
    // written, whoever runs the test.
    QDir().mkpath(f.path("taken.ini"));
    writeFile(f.path("plain"), "x");
    for (const QString &target : {f.path("taken.ini"), f.path("plain/p.ini")}) {
        const BoxSeen box = f.saveParams(target);
        QCOMPARE(box.text, target + " へ保存できませんでした");
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.text, target + " へ保存できませんでした");
        // isFile() and not exists(), because taken.ini does exist, as a folder.
        QVERIFY(!QFileInfo(target).isFile());
    }
}

void TestParams::settingsCopiedBackOnlyWhenAccepted()
{
    Fixture f;
    f.probe.distance() = 6.6;
    f.probe.penColor() = QColor("#ffff0000");
    // Collected inside the dialog and compared after it closes: a failing QCOMPARE returns only
    // from the function it stands in, which in the lambda would leave the dialog open.
    QString shownDistance, shownColour;
    f.inSettings([&](QDialog *d) {
        shownDistance = d->findChild<QLineEdit *>("lineDistance")->text();
        shownColour = d->findChild<QLineEdit *>("lineColor")->text();
        d->findChild<QLineEdit *>("lineDistance")->setText("2");
        QTest::mouseClick(d->findChild<QPushButton *>("btnCancel"), Qt::LeftButton);
    });
    QCOMPARE(shownDistance, QString("6.6"));
    QCOMPARE(shownColour, QString("#FFFF0000"));
    QCOMPARE(f.probe.distance(), 6.6);
    f.inSettings([&](QDialog *d) {
        d->findChild<QLineEdit *>("lineDistance")->setText("2");
        d->findChild<QLineEdit *>("lineLatitude")->setText("37");
        QTest::mouseClick(d->findChild<QPushButton *>("btnOk"), Qt::LeftButton);
    });
    QCOMPARE(f.probe.distance(), 2.0);
    QCOMPARE(f.probe.latitude(), 37.0);
}

void TestParams::defaultsApplyOnlyWithOk()
{
    Fixture f;
    // Each value differs from the default expected below, so applied and untouched settings can be
    // told apart.
    f.probe.distance() = 6.6, f.probe.outputSizeX() = 4096, f.probe.penSize() = 9, f.probe.azimuth() = 45;
    // Cancel has to come first: after OK the window holds the defaults, and the 6.6 expected for
    // Cancel would be gone.
    for (const char *button : {"btnCancel", "btnOk"}) {
        f.inSettings([&](QDialog *d) {
            QTest::mouseClick(d->findChild<QPushButton *>("btnDefault"), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QPushButton *>(button), Qt::LeftButton);
        });
        // Wrapped in QByteArray to compare the text; two plain char pointers would be compared by
        // address.
        const bool ok = QByteArray(button) == "btnOk";
        QCOMPARE(f.probe.distance(), ok ? 100.0 : 6.6);
        QCOMPARE(f.probe.outputSizeX(), ok ? 2048 : 4096);
        QCOMPARE(f.probe.penSize(), ok ? 3 : 9);
        QCOMPARE(f.probe.azimuth(), ok ? 0.0 : 45.0);
    }
}

void TestParams::newPenRedrawsTheCircle()
{
    Fixture f;
    f.probe.srcImage() = picture(200, 200);
    f.probe.centerX() = 100, f.probe.centerY() = 100, f.probe.radius() = 50;
    f.probe.circleSelected() = true;
    f.probe.updateSelect();
    auto *view = f.window.findChild<MyImage *>("label");
    // The pixel is the circle's centre, 50 pixels from its outline. No pen is set in this test, so
    // red is the colour the window starts with.
    QCOMPARE(view->atActualSize().pixelColor(100, 100), QColor(Qt::red));
    f.inSettings([&](QDialog *d) {
        // Written as alpha, red, green, blue: FF 00 FF 00 is opaque green. updateSelect() is not
        // called again, so accepting the dialog has to redraw by itself.
        d->findChild<QLineEdit *>("lineColor")->setText("#FF00FF00");
        QTest::mouseClick(d->findChild<QPushButton *>("btnOk"), Qt::LeftButton);
    });
    QCOMPARE(view->atActualSize().pixelColor(100, 100), QColor(Qt::green));
}

void TestParams::languageFileReadAtEveryOpening()
{
    Fixture f;
    QStringList titles;
    auto openAndClose = [&] {
        f.inSettings([&](QDialog *d) {
            titles << d->windowTitle();
            d->reject();
        });
    };
    // Opened once before lang.ini is written and once after, in the same window: the first title
    // is the built-in text, and the second proves the file is not read just once at start.
    openAndClose();
    writeFile(f.path("lang.ini"), "[config]\ntitle=Settings\n");
    openAndClose();
    QCOMPARE(titles, (QStringList{"Sferalo 画像変換ツール（設定）", "Settings"}));
}

QTEST_MAIN(TestParams)
#include "test_params.moc"
