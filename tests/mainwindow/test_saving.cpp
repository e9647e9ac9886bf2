// Converting and saving: the overwrite question, the written bytes, the
// output path, the save dialog, and writes that fail.
#include "flowfixture.h"
#include "permissions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace testutil;

namespace {

// A file that is missing or cannot be opened reads as empty, so callers compare with contents that
// are not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The expected bytes come from Qt's own writer. A failed save is not reported here but shows as a
// mismatch in the caller.
QByteArray encoded(const QImage &img, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format, quality);
    return bytes;
}

// A disk picture loaded from `folder` (relative to the test folder), its
// proposal named `name` in the same folder.
void ready(Flow &f, const QString &name = "map.jpg", const QString &folder = QString())
{
    // Converting does not create folders, as the "folder does not exist" row shows, so this one is
    // made beforehand.
    if (!folder.isEmpty())
        QDir(f.dir.path()).mkpath(folder);
    const QString sub = folder.isEmpty() ? QString() : folder + "/";
    f.loadWithCircle(Flow::diskPicture(160, 120), 80, 60, 48);
    // Only the folder of this path matters for the output, the name comes from the field: with
    // `folder` "elsewhere" and the field "map.jpg", the map goes to elsewhere/map.jpg.
    f.probe.saveFileName() = f.path(sub + "SF-picture.jpg");
    f.line("lineSaveFilename")->setText(name);
}

// Clicks the convert button, answering one expected box; tells whether a
// further box came.
bool convertAnswering(Flow &f, BoxSeen *box, QMessageBox::StandardButton answer = QMessageBox::Ok)
{
    // The answer has to be arranged before the click, which does not return while a message box is
    // waiting.
    answerNextBox(box, answer);
    StrayBox stray;
    QTest::mouseClick(f.button("btnConvert"), Qt::LeftButton);
    return stray.shown();
}

} // namespace

// Each test works in the folder of its own Flow, so files written by one cannot bring up the
// overwrite question in another.
class TestSaving : public QObject
{
    Q_OBJECT

private slots:
    void savesWithSuccessMessage();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void bytesFollowFormatSetting_data();
    void bytesFollowFormatSetting();
    void pathIsFieldInFolderOfLastOutput();
    void typedRadiusCountsWithoutReturn();
    void browse_data();
    void browse();
    void browseCancelled();
    void noPictureDoesNothing();
    void failedWrite_data();
    void failedWrite();
    void actionDoesWhatButtonDoes();
};

void TestSaving::savesWithSuccessMessage()
{
    Flow f;
    ready(f);
    BoxSeen done;
    QVERIFY(!convertAnswering(f, &done));
    const QString out = f.path("map.jpg");
    QCOMPARE(done.title, QString("画像変換"));
    QCOMPARE(done.text, out + " へ保存されました");
    QCOMPARE(done.icon, QMessageBox::Information);
    QCOMPARE(done.defaultButton, QMessageBox::Ok);
    QCOMPARE(QImage(out).size(), QSize(256, 128));
    // The written path is remembered, and its folder is where the next save goes.
    QCOMPARE(f.probe.saveFileName(), out);
}

void TestSaving::overwriteQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No leaves the file") << false;
    QTest::newRow("Yes replaces it") << true;
}

void TestSaving::overwriteQuestion()
{
    QFETCH(bool, yes);
    Flow f;
    ready(f);
    const QString out = writeFile(f.path("map.jpg"), "old contents");
    BoxSeen question, done;
    // The answers are arranged in the order the boxes come. The second is added only after Yes,
    // because No has to end the matter without another box.
    answerNextBox(&question, yes ? QMessageBox::Yes : QMessageBox::No);
    if (yes)
        answerNextBox(&done);
    StrayBox stray;
    QTest::mouseClick(f.button("btnConvert"), Qt::LeftButton);
    QVERIFY(!stray.shown());
    QVERIFY(question.shown);
    QCOMPARE(question.text, QString("map.jpg は既にファイルが存在します。\nファイルを上書きしますか？\n（上書する前のファイルには戻せません）"));
    QCOMPARE(question.title, QString("画像変換"));
    QCOMPARE(question.icon, QMessageBox::Warning);
    // No is the default, so a hasty Return keeps the old file.
    QCOMPARE(question.defaultButton, QMessageBox::No);
    QCOMPARE(done.shown, yes);
    // Compares two truths: after No the old contents have to be there, after Yes they must be
    // gone.
    QCOMPARE(readAll(out) == "old contents", !yes);
    if (yes)
        QCOMPARE(done.text, out + " へ保存されました");
}

void TestSaving::bytesFollowFormatSetting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<QString>("written"); // the other format's suffix follows the setting
    // The format setting wins over the typed suffix. A suffix of the other format is replaced, one
    // that already fits stays as typed, and one that names no picture format is left alone rather
    // than extended.
    QTest::newRow("JPG into map.png") << "map.png" << 0 << 30 << QByteArray("\xFF\xD8") << "map.jpg";
    QTest::newRow("JPG at 95") << "map.jpg" << 0 << 95 << QByteArray("\xFF\xD8") << "map.jpg";
    QTest::newRow("PNG into map.jpg") << "map.jpg" << 1 << 10 << QByteArray("\x89PNG") << "map.png";
    QTest::newRow("PNG into map.JPEG") << "map.JPEG" << 1 << 10 << QByteArray("\x89PNG") << "map.png";
    QTest::newRow("JPG keeps map.jpe") << "map.jpe" << 0 << 85 << QByteArray("\xFF\xD8") << "map.jpe";
    QTest::newRow("JPG keeps a name of no picture suffix") << "map.v2" << 0 << 85 << QByteArray("\xFF\xD8") << "map.v2";
}

void TestSaving::bytesFollowFormatSetting()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(int, quality);
    QFETCH(QByteArray, magic);
    QFETCH(QString, written);
    Flow f;
    ready(f, name);
    f.probe.outputFormat() = format;
    f.probe.outputQuality() = quality;
    BoxSeen done;
    QVERIFY(!convertAnswering(f, &done));
    QCOMPARE(done.text, f.path(written) + " へ保存されました");
    QCOMPARE(f.line("lineSaveFilename")->text(), written);
    // Where the suffix was replaced, nothing may appear under the typed name: for "map.png"
    // written as "map.jpg" both sides are false.
    QCOMPARE(QFileInfo::exists(f.path(name)), name == written);
    const QByteArray bytes = readAll(f.path(written));
    QVERIFY(bytes.startsWith(magic));
    // A JPEG is exactly what Qt's writer makes of this map at this quality;
    // a PNG (compressed on every core) holds the pixels Qt's would.
    const char *fmt = format == 1 ? "png" : "jpg";
    if (format == 1)
        QCOMPARE(QImage::fromData(bytes), QImage::fromData(encoded(f.probe.convertImage(), fmt, quality)));
    else
        QCOMPARE(bytes, encoded(f.probe.convertImage(), fmt, quality));
    // Shows that the quality matters, by comparing with a distant one: 30 against 95, 95 against
    // 50. A PNG holds the same pixels at any quality, so the comparison of pixels above says
    // nothing about its compression.
    QVERIFY(bytes != encoded(f.probe.convertImage(), fmt, quality == 95 ? 50 : 95));
}

void TestSaving::pathIsFieldInFolderOfLastOutput()
{
    Flow f;
    ready(f, "map.jpg", "elsewhere");
    f.type("lineSaveFilename", "other.jpg", false);
    BoxSeen done;
    QVERIFY(!convertAnswering(f, &done));
    const QString out = f.path("elsewhere/other.jpg");
    QVERIFY(QFileInfo::exists(out));
    QVERIFY(!QFileInfo::exists(f.path("other.jpg"))); // not beside the picture
    QCOMPARE(f.probe.saveFileName(), out);
}

void TestSaving::typedRadiusCountsWithoutReturn()
{
    Flow f;
    ready(f);
    // Without Return the radius stands only in the field, and converting has to take it over
    // first.
    f.type("lineRadius", "30", false);
    BoxSeen done;
    QVERIFY(!convertAnswering(f, &done));
    QCOMPARE(f.probe.radius(), 30);
    const QByteArray saved = readAll(f.path("map.jpg"));
    QCOMPARE(saved, encoded(f.probe.convertImage(), "jpg", 85));
    // Back to the old radius, to show that the two circles give different files; otherwise the
    // equality above would prove nothing about the typed 30.
    f.probe.radius() = 48;
    QVERIFY(saved != encoded(f.probe.convertImage(), "jpg", 85));
}

void TestSaving::browse_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("filter");
    QTest::newRow("JPG") << 0 << "画像ファイル (*.jpg)";
    QTest::newRow("PNG") << 1 << "画像ファイル (*.png)";
}

void TestSaving::browse()
{
    QFETCH(int, format);
    QFETCH(QString, filter);
    Flow f;
    ready(f, "map.jpg", "start");
    f.probe.outputFormat() = format;
    QDir(f.dir.path()).mkdir("out");
    // The name ends in .jpg in the PNG row too. Browsing keeps it as chosen, and only the
    // conversion at the end turns it into result.png.
    const QString chosen = f.path("out/result.jpg");
    FileDialogSeen seen;
    answerNextFileDialog(&seen, {chosen});
    f.clickForDialog("btnBrowse");
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QString("画像変換後のファイル名を指定して下さい"));
    QCOMPARE(seen.filters, QStringList{filter});
    QCOMPARE(seen.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(seen.fileMode, QFileDialog::AnyFile);
    // The dialog opens in the folder of the last output.
    QCOMPARE(seen.directory, f.path("start"));
    // The field shows the bare name, while the tooltip and the remembered path carry the folder.
    QCOMPARE(f.line("lineSaveFilename")->text(), QString("result.jpg"));
    QCOMPARE(f.line("lineSaveFilename")->toolTip(), chosen);
    QCOMPARE(f.probe.saveFileName(), chosen);
    QVERIFY(!QFileInfo::exists(chosen)); // choosing writes nothing

    BoxSeen done;
    QVERIFY(!convertAnswering(f, &done));
    QVERIFY(QFileInfo::exists(format == 1 ? f.path("out/result.png") : chosen));
}

void TestSaving::browseCancelled()
{
    Flow f;
    ready(f);
    const QString before = f.probe.saveFileName();
    FileDialogSeen seen;
    // An empty list of files stands for cancelling the dialog.
    answerNextFileDialog(&seen, {});
    f.clickForDialog("btnBrowse");
    QVERIFY(seen.shown);
    QCOMPARE(f.probe.saveFileName(), before);
    QCOMPARE(f.line("lineSaveFilename")->text(), QString("map.jpg"));
}

void TestSaving::noPictureDoesNothing()
{
    Flow f;
    // A usable folder and name are set, so that only the absence of a picture can be what stops
    // the conversion.
    f.probe.saveFileName() = f.path("SF-x.jpg");
    f.line("lineSaveFilename")->setText("x.jpg");
    StrayBox stray;
    QTest::mouseClick(f.button("btnConvert"), Qt::LeftButton);
    QVERIFY(!stray.shown());
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{});
}

void TestSaving::failedWrite_data()
{
    // `existing`: what stands at the target beforehand ("" nothing, "file",
    // "folder"); the test answers Yes when it is asked to overwrite.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("unmakeable");
    QTest::newRow("folder does not exist") << "missing/map.jpg" << "" << false;
    QTest::newRow("target is a folder") << "taken" << "folder" << false;
    // 255 bytes is the longest file name common Linux file systems take, so the target itself can
    // exist while a temporary name made by lengthening it cannot.
    QTest::newRow("no room for a temporary name") << QString(255, 'n') << "file" << false;
    QTest::newRow("read-only folder") << "locked/map.jpg" << "file" << false;
    QTest::newRow("no map can be made") << "map.jpg" << "file" << true;
}

void TestSaving::failedWrite()
{
    QFETCH(QString, name);
    QFETCH(QString, existing);
    QFETCH(bool, unmakeable);
    const bool locked = name.startsWith("locked/");
    Flow f;
    ready(f);
    f.line("lineSaveFilename")->setText(name);
    const QString out = f.path(name);
    if (locked)
        QDir(f.dir.path()).mkdir("locked");
    // The size is that of "old contents", 12 bytes. The check matters most for the 255-letter
    // name: had that file not been made, the row would test something else.
    if (existing == "file")
        QVERIFY(writeFile(out, "old contents") == out && QFileInfo(out).size() == 12);
    if (existing == "folder")
        QDir(f.dir.path()).mkdir(name);
    // Comes after the file is placed, since nothing can be created in the folder from here on. It
    // can still be listed and entered.
    if (locked)
        QFile::setPermissions(f.path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (unmakeable)
        f.probe.outputSizeX() = 0;
    const QString folder = QFileInfo(out).absolutePath();
    // Taken after all preparations and before the click, as the yardstick for leftovers. Hidden
    // entries count because temporary names may begin with a dot. A folder that does not exist
    // lists as empty both times.
    const QStringList entriesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden);

    BoxSeen question, error;
    // Settings that give no map are refused before anything is asked.
    if (!existing.isEmpty() && !unmakeable)
        answerNextBox(&question, QMessageBox::Yes);
    // Arranged after the question's answer, because the error comes only once the user has agreed
    // to overwrite.
    answerNextBox(&error);
    StrayBox stray;
    {
        // Root, as on CI, would write into the read-only folder.
        ObeyPermissions obey;
        QVERIFY2(obey.holds(), "root kept the capabilities that override file permissions");
        QTest::mouseClick(f.button("btnConvert"), Qt::LeftButton);
    }
    const bool extraBox = stray.shown();
    // Write permission returns before the checks, since a failing check leaves the function at
    // once and a read-only folder would keep its file from being removed.
    if (locked)
        QFile::setPermissions(f.path("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The folder standing at the target counts as existing too, so the question comes there as
    // well. An output width of 0 is refused earlier, without it.
    QCOMPARE(question.shown, !existing.isEmpty() && !unmakeable);
    QVERIFY(error.shown);
    QCOMPARE(error.title, QString("画像変換"));
    if (unmakeable)
        QCOMPARE(error.text, QString("この設定では変換できません: the output size cannot be made"));
    else
        QCOMPARE(error.text, out + " へ保存できませんでした");
    QCOMPARE(error.icon, QMessageBox::Warning);
    QVERIFY2(!extraBox, qPrintable(stray.seen.text));
    // Agreeing to overwrite must not cost the old file when the write fails.
    if (existing == "file")
        QCOMPARE(readAll(out), QByteArray("old contents"));
    if (existing == "folder")
        QVERIFY(QFileInfo(out).isDir());
    // No temporary file is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), entriesBefore);
}

// The menu action has to bring the same message and file as the button, again with a single box.
void TestSaving::actionDoesWhatButtonDoes()
{
    Flow f;
    ready(f);
    BoxSeen done;
    answerNextBox(&done);
    StrayBox stray;
    f.action("actionConvert_Save")->trigger();
    QVERIFY(!stray.shown());
    QCOMPARE(done.text, f.path("map.jpg") + " へ保存されました");
    QVERIFY(QFileInfo::exists(f.path("map.jpg")));
}

QTEST_MAIN(TestSaving)
#include "test_saving.moc"
