/*
 * Works the batch conversion dialog through its widgets and checks both what it shows and what its
 * public members hold once it has closed. A test sets the members on a BatchFixture first, because
 * the widgets are compared with them as soon as the dialog is up. The lambda given to execDriven
 * then runs inside the dialog's event loop, and the checks after it look at the members that are
 * left. Functions ending in _data supply the rows that the test of the same name fetches by column
 * name. File dialogs are modal, so their answer is arranged before the click that opens them.
 */
#include "dialogtests.h"

#include "batchconvertdialog.h"
#include "buttonclick.h"
#include "testutil.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString builtInTitle = QStringLiteral("Sferalo 画像変換ツール（複数画像ファイル変換）");
const QString selected = QStringLiteral(" 個のファイルが選択されました");

// A dialog as the main window prepares it, with an absent language file by default.
struct BatchFixture {
    BatchConvertDialog dialog;
    // The path has to be in place before readShowString runs. The widget texts are already set
    // when the constructor ends, which is why batchEveryKeyReachesItsWidget can check them without
    // showing the dialog.
    explicit BatchFixture(const QString &langFile = "/nonexistent/sferalo-convert_lang.ini")
    {
        dialog.langFileName = langFile;
        dialog.readShowString();
        dialog.inputFileSortType = 0;
        dialog.outputFileNameType = 0;
        dialog.overwrite = true;
        dialog.openFiler = true;
    }
    // Looks a widget up by object name and type. A wrong name or an unsuitable type gives null,
    // which label, checked and click would dereference, so a renamed widget crashes the test
    // instead of failing a comparison.
    template <class W = QWidget> W *w(const char *name) { return child<W>(dialog, name); }
    QString label(const char *name) { return w<QLabel>(name)->text(); }
    // QAbstractButton is the common base of radio buttons and check boxes, so one helper serves
    // both.
    bool checked(const char *name) { return w<QAbstractButton>(name)->isChecked(); }
    void click(const char *name) { testutil::clickButton(w<QAbstractButton>(name)); }
};

// Creates a one-byte file and returns its path. The content is no image, so the tests using it
// depend on file names alone.
QString touch(const QString &path)
{
    return testutil::writeFile(path, "x");
}

} // namespace

void TestDialogs::batchShowsMembers_data()
{
    QTest::addColumn<int>("sortType");
    QTest::addColumn<int>("nameType");
    QTest::addColumn<bool>("flags");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("checkedRadios");
    QTest::newRow("0 and 0, convert") << 0 << 0 << false << "btnConvert" << "radioSortType1 radioFilename1";
    QTest::newRow("1 and 1, close") << 1 << 1 << true << "btnClose" << "radioSortType2 radioFilename2";
    // Neither sort radio button stands for 2. With none checked there is nothing to read back, so
    // the member must come out as 2 and not fall to 0 or 1.
    QTest::newRow("sort 2 checks neither, convert keeps it") << 2 << 0 << true << "btnConvert" << "radioFilename1";
    QTest::newRow("sort 2 checks neither, close keeps it") << 2 << 1 << false << "btnClose" << "radioFilename2";
    QTest::newRow("naming -1 checks neither") << 1 << -1 << true << "btnConvert" << "radioSortType2";
}

void TestDialogs::batchShowsMembers()
{
    QFETCH(int, sortType);
    QFETCH(int, nameType);
    QFETCH(bool, flags);
    QFETCH(QString, button);
    QFETCH(QString, checkedRadios);
    BatchFixture f;
    f.dialog.inputFileSortType = sortType;
    f.dialog.outputFileNameType = nameType;
    f.dialog.overwrite = flags;
    // The two flags are kept opposite, so that a mix-up of the two check boxes shows in every row.
    f.dialog.openFiler = !flags;
    f.dialog.batchFileList = QStringList{"/in/a.png", "/in/b.png"};
    f.dialog.outputFolder = "/out/maps";
    // A failed QCOMPARE in the lambda leaves only the lambda. execDriven then rejects the open
    // dialog, and the checks below still run.
    const int result = execDriven(f.dialog, [&] {
        QCOMPARE(f.label("labelSelectCount"), "2" + selected);
        QCOMPARE(f.label("labelOutputFolder"), QString("/out/maps"));
        // Splitting at the spaces compares whole names. For "radioFilename2" the list has one
        // entry, so the other three buttons must be unchecked.
        for (const char *radio : {"radioSortType1", "radioSortType2", "radioFilename1", "radioFilename2"})
            QCOMPARE(f.checked(radio), checkedRadios.split(' ').contains(radio));
        QCOMPARE(f.checked("checkOverwrite"), flags);
        QCOMPARE(f.checked("checkOpenFiler"), !flags);
        QVERIFY(f.w<QPushButton>("btnClose")->isDefault());
        f.click(button.toLatin1());
    });
    // exec returns an int and QCOMPARE wants both sides of one type, hence the cast of the enum
    // value.
    QCOMPARE(result, int(button == "btnConvert" ? QDialog::Accepted : QDialog::Rejected));
    // Nothing was changed by hand, so either button must return the members exactly as they went
    // in, including the values 2 and -1 that no radio button shows.
    QCOMPARE(f.dialog.inputFileSortType, sortType);
    QCOMPARE(f.dialog.outputFileNameType, nameType);
    QCOMPARE(f.dialog.overwrite, flags);
    QCOMPARE(f.dialog.openFiler, !flags);
}

// The two buttons read the radio buttons and check boxes back; Escape does not.
void TestDialogs::batchClosingReadsBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("readBack");
    QTest::newRow("convert button") << "convert" << int(QDialog::Accepted) << true;
    QTest::newRow("cancel button") << "close" << int(QDialog::Rejected) << true;
    // Return reaches btnClose because it is the default button, so the result is Rejected and yet
    // the widgets are read back. Escape rejects the dialog without pressing a button.
    QTest::newRow("Return presses the cancel button") << "return" << int(QDialog::Rejected) << true;
    QTest::newRow("Escape loses the changes") << "escape" << int(QDialog::Rejected) << false;
}

void TestDialogs::batchClosingReadsBack()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(bool, readBack);
    BatchFixture f;
    const int got = execDriven(f.dialog, [&] {
        // The fixture starts at 0, 0, true, true, and these four clicks turn every one of them
        // round. A member that was not read back therefore differs from one that was.
        f.click("radioSortType2");
        f.click("radioFilename2");
        f.click("checkOverwrite");
        f.click("checkOpenFiler");
        QVERIFY(!f.checked("radioSortType1"));
        // The keys are sent to a radio button, not a push button, so Return falls to the dialog's
        // default button.
        if (how == "convert")
            f.click("btnConvert");
        else if (how == "close")
            f.click("btnClose");
        else
            QTest::keyClick(f.w("radioFilename2"), how == "return" ? Qt::Key_Return : Qt::Key_Escape);
    });
    QCOMPARE(got, result);
    // Read back, the members are 1, 1, false, false; after Escape they are still 0, 0, true, true.
    QCOMPARE(f.dialog.inputFileSortType, readBack ? 1 : 0);
    QCOMPARE(f.dialog.outputFileNameType, readBack ? 1 : 0);
    QCOMPARE(f.dialog.overwrite, !readBack);
    QCOMPARE(f.dialog.openFiler, !readBack);
}

// A radio button or check box takes a click on its indicator and text only;
// the click must land whatever font and direction the dialog is shown in.
void TestDialogs::batchClicksLandWhateverTheFont_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    // A null string means that the texts of the form stay. The "no text" row passes an empty
    // string that is not null, so the texts are really cleared and just the indicator is left to
    // hit.
    QTest::addColumn<QString>("text");
    QTest::newRow("9 pt") << 9 << Qt::LeftToRight << QString();
    QTest::newRow("5 pt") << 5 << Qt::LeftToRight << QString();
    QTest::newRow("28 pt") << 28 << Qt::LeftToRight << QString();
    QTest::newRow("right to left") << 9 << Qt::RightToLeft << QString();
    QTest::newRow("no text") << 9 << Qt::LeftToRight << "";
    QTest::newRow("one letter") << 9 << Qt::RightToLeft << "x";
}

void TestDialogs::batchClicksLandWhateverTheFont()
{
    QFETCH(int, pointSize);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, text);
    BatchFixture f;
    QFont font = f.dialog.font();
    font.setPointSize(pointSize);
    // Child widgets inherit the dialog's font and direction unless they set their own, so this has
    // to happen before the dialog is laid out and shown.
    f.dialog.setFont(font);
    f.dialog.setLayoutDirection(direction);
    const char *const buttons[] = {"radioSortType2", "radioFilename2", "checkOverwrite", "checkOpenFiler"};
    if (!text.isNull())
        for (const char *name : buttons)
            f.w<QAbstractButton>(name)->setText(text);
    execDriven(f.dialog, [&] {
        for (const char *name : buttons) {
            f.click(name);
            // The radio buttons start unchecked and become checked. The check boxes start checked,
            // as the fixture sets both flags to true, and one click clears them. So the expected
            // state is simply whether the name starts with "radio".
            QVERIFY2(f.checked(name) == QByteArray(name).startsWith("radio"), name);
        }
        QVERIFY(!f.checked("radioSortType1"));
        QVERIFY(!f.checked("radioFilename1"));
        // Going back to the first button shows that the click works in both directions within the
        // group. This button keeps its form text in all rows, as it is not in the list above.
        f.click("radioSortType1");
        QVERIFY(f.checked("radioSortType1"));
        QVERIFY(!f.checked("radioSortType2"));
    });
}

void TestDialogs::batchFolderListsOnlyItsImages()
{
    QTemporaryDir start, folder;
    const QString dir = folder.path();
    // Five of these eight names fit the image patterns and are visible: b.jpg, C.gif, a.PNG,
    // e.jpeg and f.JPE. The mixed case checks that patterns and sorting both ignore it.
    for (const char *name : {"b.jpg", "c.txt", "C.gif", "a.PNG", "e.jpeg", "f.JPE", ".hidden.png", "g.tif"})
        touch(dir + "/" + name);
    // A folder with an image's name, which a listing by pattern alone would take in.
    QDir(dir).mkdir("d.png");
    BatchFixture f;
    // The old entry must be gone afterwards: appending would give a count of 6 instead of 5.
    f.dialog.batchFileList = QStringList{"/old/x.png"};
    f.dialog.inputFolder = start.path();
    testutil::FileDialogSeen seen;
    execDriven(f.dialog, [&] {
        // The click does not return until the file dialog is closed, so the answer has to be
        // waiting beforehand.
        testutil::answerNextFileDialog(&seen, {dir});
        f.click("btnSelectFolder");
        QCOMPARE(f.label("labelSelectCount"), "5" + selected);
    });
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("変換するファイルが含まれるフォルダを選択して下さい"));
    QCOMPARE(seen.fileMode, QFileDialog::Directory);
    QCOMPARE(seen.directory, start.path());
    // By name, case ignored; no folders, hidden files or other patterns.
    QCOMPARE(f.dialog.batchFileList,
             (QStringList{dir + "/a.PNG", dir + "/b.jpg", dir + "/C.gif", dir + "/e.jpeg", dir + "/f.JPE"}));
    // The chosen folder becomes the input folder, replacing the one the file dialog was opened in.
    QCOMPARE(f.dialog.inputFolder, dir);
}

void TestDialogs::batchFileSelectionReplacesTheList_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("two files replace the list") << true;
    QTest::newRow("cancel changes nothing") << false;
}

void TestDialogs::batchFileSelectionReplacesTheList()
{
    QFETCH(bool, choose);
    QTemporaryDir start, folder;
    const QStringList files = {touch(folder.path() + "/x.png"), touch(folder.path() + "/y.jpg")};
    BatchFixture f;
    // Three old entries against two new ones, so the count alone tells a replaced list (2) from an
    // untouched one (3) or a joined one (5).
    const QStringList old = {"/old/a.png", "/old/b.png", "/old/c.png"};
    f.dialog.batchFileList = old;
    f.dialog.inputFolder = start.path();
    testutil::FileDialogSeen seen;
    execDriven(f.dialog, [&] {
        // An empty answer stands for cancelling the file dialog.
        testutil::answerNextFileDialog(&seen, choose ? files : QStringList());
        f.click("btnSelectFiles");
        QCOMPARE(f.label("labelSelectCount"), (choose ? "2" : "3") + selected);
    });
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("変換するファイルを選択して下さい"));
    QCOMPARE(seen.filters, QStringList{QStringLiteral("画像ファイル (*.gif *.png *.jpg *.jpeg *.jpe)")});
    QCOMPARE(seen.fileMode, QFileDialog::ExistingFiles);
    QCOMPARE(seen.directory, start.path());
    QCOMPARE(f.dialog.batchFileList, choose ? files : old);
    // The input folder follows the folder of the chosen files, and stays as it was on cancel.
    QCOMPARE(f.dialog.inputFolder, choose ? folder.path() : start.path());
}

void TestDialogs::batchOutputFolder_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("chosen folder is shown") << true;
    QTest::newRow("cancel changes nothing") << false;
}

void TestDialogs::batchOutputFolder()
{
    QFETCH(bool, choose);
    QTemporaryDir before, after;
    BatchFixture f;
    f.dialog.outputFolder = before.path();
    // The folder picker must open at outputFolder and leave this member alone. A path that differs
    // from both temporary folders makes a mix-up visible.
    f.dialog.inputFolder = "/unused";
    testutil::FileDialogSeen seen;
    execDriven(f.dialog, [&] {
        testutil::answerNextFileDialog(&seen, choose ? QStringList{after.path()} : QStringList());
        f.click("btnOutputFolder");
        QCOMPARE(f.label("labelOutputFolder"), choose ? after.path() : before.path());
    });
    QCOMPARE(seen.title, QStringLiteral("変換後のファイルを保存するフォルダを選択して下さい"));
    QCOMPARE(seen.fileMode, QFileDialog::Directory);
    QCOMPARE(seen.directory, before.path());
    QCOMPARE(f.dialog.outputFolder, choose ? after.path() : before.path());
    QCOMPARE(f.dialog.inputFolder, QString("/unused"));
}

void TestDialogs::batchLanguageFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("count");
    const QString label1 = QStringLiteral("現在の中心点と半径で複数の画像を一括変換します");
    // The null QByteArray makes the test use a path with no file, which is a different case from a
    // file with empty values. The count is 0 because no row fills batchFileList.
    QTest::newRow("no file: built-in texts") << QByteArray() << builtInTitle << label1 << "0" + selected;
    QTest::newRow("empty title keeps the form title")
        << QByteArray("[batch_convert]\ntitle=\nfile_selected=\n") << builtInTitle << label1 << "0" + selected;
    QTest::newRow("a title replaces the form title")
        << QByteArray("[batch_convert]\ntitle=Batch\n") << "Batch" << label1 << "0" + selected;
    QTest::newRow("keys of other sections have no effect")
        << QByteArray("[main]\ntitle=Main\nlbl_1=Main\n[config]\nfile_selected=Config\n") << builtInTitle << label1
        << "0" + selected;
    // A value with a bare comma counts as unusable, so the built-in text remains instead of a
    // cut-off one.
    QTest::newRow("unquoted comma keeps the built-in text")
        << QByteArray("[batch_convert]\nlbl_1=One, two\nfile_selected=files, chosen\n") << builtInTitle << label1
        << "0" + selected;
    // The quotes also keep the leading space, which separates the number from the text: "0" and "
    // files chosen" give "0 files chosen".
    QTest::newRow("quoted values are used")
        << QByteArray("[batch_convert]\nlbl_1=\"One, two\"\nfile_selected=\" files chosen\"\n") << builtInTitle
        << "One, two" << "0 files chosen";
}

void TestDialogs::batchLanguageFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, label1);
    QFETCH(QString, count);
    BatchFixture f(content.isNull() ? QString("/nonexistent/sferalo-convert_lang.ini") : languageFile(content));
    execDriven(f.dialog, [&] {
        QCOMPARE(f.dialog.windowTitle(), title);
        QCOMPARE(f.label("label_1"), label1);
        QCOMPARE(f.label("labelSelectCount"), count);
    });
}

void TestDialogs::batchEveryKeyReachesItsWidget()
{
    // Entry i here belongs to entry i of widgets, so both lists must keep the same order and
    // length. The names do not always match: btn_cancel goes to btnClose.
    const QStringList keys = {"lbl_1",       "lbl_2",         "lbl_3",         "lbl_4",         "lbl_5",
                              "btn_file",    "btn_folder",    "btn_output",    "btn_convert",   "btn_cancel",
                              "btn_sort1",   "btn_sort2",     "btn_filename1", "btn_filename2", "chk_overwrite",
                              "chk_open_filer"};
    const QStringList widgets = {"label_1",        "label_2",        "label_3",         "label_4",
                                 "label_5",        "btnSelectFiles", "btnSelectFolder", "btnOutputFolder",
                                 "btnConvert",     "btnClose",       "radioSortType1",  "radioSortType2",
                                 "radioFilename1", "radioFilename2", "checkOverwrite",  "checkOpenFiler"};
    // These texts have no widget of their own and are held in showString until a message or file
    // dialog needs them.
    const QStringList messages = {"file_filter", "file_open_title", "file_selected", "folder_open_title",
                                  "output_open_title"};
    // Each value contains its own key, so a text that lands in the wrong widget is noticed.
    QByteArray content = "[batch_convert]\ntitle=T\n";
    for (const QString &k : keys + messages)
        content += k.toLatin1() + "=text of " + k.toLatin1() + "\n";
    BatchFixture f(languageFile(content));
    // Reading the "text" property works for labels and buttons alike, without a cast to each type.
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(f.w(widgets[i].toLatin1())->property("text").toString(), "text of " + keys[i]);
    QCOMPARE(f.dialog.windowTitle(), QString("T"));
    QMap<QString, QString> table;
    for (const QString &k : messages)
        table[k] = "text of " + k;
    // Comparing the whole map also catches an extra entry, such as a widget text or the title
    // stored there.
    QCOMPARE(f.dialog.showString, table);
}
