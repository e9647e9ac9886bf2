/*
 * Checks the settings dialog: which texts it shows for its members, which input OK accepts, and
 * what the members hold after closing. Values carries the edited settings as one comparable unit;
 * OptionFixture writes them into an Option, execDriven shows it and runs the test's lambda in its
 * event loop, and Values::of reads them back. Clicking OK on bad input opens a modal warning that
 * blocks the click, so answeringWarnings or a handler of the test's own must be set up first.
 * Answers that go unused have to be used up again, or they would close a later box.
 */
#include "dialogtests.h"

#include "option.h"
#include "testutil.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

// The ten values the dialog edits, compared exactly.
struct Values {
    // Each starting value is inside its range and differs from what btnDefault fills in, for
    // example 6.6 against 100 and 90 against 85. So kept, reset and edited members can be told
    // apart. The order matters, because of and the defaults row fill the struct by position.
    double distance = 6.6;
    int sizeX = 4096;
    int sizeY = 2048;
    int quality = 90;
    int format = 1;
    QString color = "#80112233";
    int pen = 5;
    double latitude = 10.5;
    double longitude = -20.25;
    double azimuth = 30;

    // Exact comparison of doubles works because the starting values survive the trip through the
    // text fields: -20.25 is shown in full and read back as the same number. A value with more
    // than six significant digits would not do here.
    bool operator==(const Values &o) const
    {
        return distance == o.distance && sizeX == o.sizeX && sizeY == o.sizeY && quality == o.quality &&
               format == o.format && color == o.color && pen == o.pen && latitude == o.latitude &&
               longitude == o.longitude && azimuth == o.azimuth;
    }

    // A new setting has to be added here, in into, in the comparison and in toString. If the
    // comparison lacks it, a wrong value goes unnoticed.
    static Values of(const Option &d)
    {
        return {d.distance, d.outputSizeX, d.outputSizeY, d.outputQuality, d.outputFormat,
                d.penColorName, d.penSize, d.latitude, d.longitude, d.azimuth};
    }

    void into(Option &d) const
    {
        d.distance = distance;
        d.outputSizeX = sizeX;
        d.outputSizeY = sizeY;
        d.outputQuality = quality;
        d.outputFormat = format;
        d.penColorName = color;
        d.penSize = pen;
        d.latitude = latitude;
        d.longitude = longitude;
        d.azimuth = azimuth;
    }
};

// QCOMPARE finds this overload by argument type and prints it when two Values differ. It frees the
// result with delete[], which is why qstrdup makes the copy. Seventeen significant digits keep any
// two different doubles apart in the message.
char *toString(const Values &v)
{
    return qstrdup(QString("{%1, %2x%3, q%4, f%5, %6, pen %7, %8, %9, %10}")
                       .arg(v.distance, 0, 'g', 17).arg(v.sizeX).arg(v.sizeY).arg(v.quality).arg(v.format)
                       .arg(v.color).arg(v.pen).arg(v.latitude, 0, 'g', 17).arg(v.longitude, 0, 'g', 17)
                       .arg(v.azimuth, 0, 'g', 17)
                       .toUtf8()
                       .constData());
}

const QString builtInTitle = QStringLiteral("Sferalo 画像変換ツール（設定）");
const QString builtInError = QStringLiteral("範囲内で入力して下さい");
// The order is relied on: optionDefaultsFillOnlyTheFields compares entry i with its own list of
// texts. The format is missing because it is a combo box and not a line edit.
const char *const fieldNames[] = {"lineDistance", "lineOutputSizeX", "lineOutputSizeY", "lineQuality", "lineSize",
                                  "lineLatitude", "lineLongitude", "lineAzimuth", "lineColor"};

// A dialog as the main window prepares it, with an absent language file by default.
struct OptionFixture {
    Option dialog;
    // The language path must be set before readShowString. The values only need to be in the
    // members before exec, since the fields are checked against them once the dialog is shown.
    explicit OptionFixture(const QString &langFile = "/nonexistent/sferalo-convert_lang.ini",
                           const Values &values = Values())
    {
        dialog.langFileName = langFile;
        dialog.readShowString();
        values.into(dialog);
    }
    QLineEdit *field(const char *name) { return child<QLineEdit>(dialog, name); }
    QPushButton *button(const char *name) { return child<QPushButton>(dialog, name); }
    // Selects the old content first, so that the first typed character replaces it. The text must
    // not be empty: with no key typed, the old content would simply stay selected.
    void type(const char *name, const QString &text)
    {
        QTest::keyClick(field(name), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field(name), text);
    }
};

struct Warnings {
    int count = 0;
    // Describes a real warning only if count is above 0.
    testutil::BoxSeen first;
};

// Runs `act`, answering with OK every warning it raises (up to two, so that a
// second one is counted rather than hanging the run).
Warnings answeringWarnings(const std::function<void()> &act)
{
    // Both answers are queued before act runs, because act does not return while a warning is
    // open. They are taken in order, so a holds the first warning.
    testutil::BoxSeen a, b;
    testutil::answerNextBox(&a);
    testutil::answerNextBox(&b);
    act();
    // The flags are counted before the spare boxes below open, since those boxes set them too.
    Warnings w{int(a.shown) + int(b.shown), a};
    // Use up the answers no box took, so that they cannot answer a later one.
    for (int i = w.count; i < 2; ++i) {
        // With one warning raised one spare box runs, with none two do. The waiting answer closes
        // it at once.
        QMessageBox spare;
        spare.exec();
    }
    return w;
}

} // namespace

// Needed for Values to be a column type in addColumn and QFETCH. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Values)

void TestDialogs::optionShowsMembersAsText()
{
    // The two distances show that a fraction is kept and that a whole number appears without a
    // decimal point or trailing zeros.
    const struct {
        double distance;
        const char *shown;
    } distances[] = {{6.6, "6.6"}, {100, "100"}};
    for (const auto &d : distances) {
        Values v;
        v.distance = d.distance;
        // Given in lower case and expected in upper case, so the dialog changes the case of the
        // colour for display.
        v.color = "#ffff0000";
        // Numbers are shown with six significant digits: 35.123456789 appears as 35.1235, and
        // -0.000001 switches to the exponent form -1e-06.
        v.latitude = 35.123456789;
        v.longitude = -0.000001;
        v.azimuth = 360;
        OptionFixture f("/nonexistent", v);
        execDriven(f.dialog, [&] {
            QCOMPARE(f.field("lineDistance")->text(), QString(d.shown));
            QCOMPARE(f.field("lineOutputSizeX")->text(), QString("4096"));
            QCOMPARE(f.field("lineOutputSizeY")->text(), QString("2048"));
            QCOMPARE(f.field("lineQuality")->text(), QString("90"));
            QCOMPARE(f.field("lineSize")->text(), QString("5"));
            QCOMPARE(f.field("lineColor")->text(), QString("#FFFF0000"));
            QCOMPARE(f.field("lineLatitude")->text(), QString("35.1235"));
            QCOMPARE(f.field("lineLongitude")->text(), QString("-1e-06"));
            QCOMPARE(f.field("lineAzimuth")->text(), QString("360"));
            auto *format = child<QComboBox>(f.dialog, "cbFormat");
            QCOMPARE(format->count(), 2);
            QCOMPARE(format->itemText(0), QString("JPG"));
            QCOMPARE(format->itemText(1), QString("PNG"));
            QCOMPARE(format->currentIndex(), 1);
            QVERIFY(f.button("btnCancel")->isDefault());
            QVERIFY(!f.button("btnOk")->isDefault());
            QCOMPARE(f.button("btnOk")->text(), QString("OK"));
        });
    }
}

void TestDialogs::optionRangeBounds_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Values>("expected");

    // Adds a row whose expected result is the starting values with one member changed by set. A
    // row thus also checks that the other nine members are left as they were.
    auto ok = [](const char *name, const char *field, const char *text, std::function<void(Values &)> set) {
        Values v;
        set(v);
        QTest::newRow(name) << field << text << true << v;
    };
    // The expected Values are just a filler for the column, as the test compares members only for
    // accepted rows.
    auto refused = [](const char *name, const char *field, const char *text) {
        QTest::newRow(name) << field << text << false << Values();
    };
    // The limits themselves are valid, so each range is tested at both ends and just outside them.
    ok("distance 1", "lineDistance", "1", [](Values &v) { v.distance = 1; });
    ok("distance 100", "lineDistance", "100", [](Values &v) { v.distance = 100; });
    refused("distance 0.99", "lineDistance", "0.99");
    refused("distance 100.01", "lineDistance", "100.01");
    // Text that is no number reads as 0. That is below the smallest distance and is refused, while
    // the same text passes as a latitude because 0 lies between -90 and 90.
    refused("distance abc reads 0", "lineDistance", "abc");
    // Comparisons with NaN are false, so a check of the form "below the minimum or above the
    // maximum" would let it through. The range check has to be written to refuse it.
    refused("distance nan", "lineDistance", "nan");
    ok("width 1024", "lineOutputSizeX", "1024", [](Values &v) { v.sizeX = 1024; });
    ok("width 8192", "lineOutputSizeX", "8192", [](Values &v) { v.sizeX = 8192; });
    refused("width 1023", "lineOutputSizeX", "1023");
    refused("width 8193", "lineOutputSizeX", "8193");
    // As numbers, both 2048.5 and 0x800 (2048) would lie within 1024 to 8192. It is the reading as
    // a decimal integer that turns them down.
    refused("width 2048.5 is no int", "lineOutputSizeX", "2048.5");
    refused("width 0x800 is not decimal", "lineOutputSizeX", "0x800");
    ok("height 1024", "lineOutputSizeY", "1024", [](Values &v) { v.sizeY = 1024; });
    ok("height 8192", "lineOutputSizeY", "8192", [](Values &v) { v.sizeY = 8192; });
    refused("height 1023", "lineOutputSizeY", "1023");
    refused("height 8193", "lineOutputSizeY", "8193");
    ok("quality 1", "lineQuality", "1", [](Values &v) { v.quality = 1; });
    ok("quality 100", "lineQuality", "100", [](Values &v) { v.quality = 100; });
    refused("quality 0", "lineQuality", "0");
    refused("quality 101", "lineQuality", "101");
    ok("pen 1", "lineSize", "1", [](Values &v) { v.pen = 1; });
    ok("pen 32", "lineSize", "32", [](Values &v) { v.pen = 32; });
    refused("pen 0", "lineSize", "0");
    refused("pen 33", "lineSize", "33");
    ok("latitude -90", "lineLatitude", "-90", [](Values &v) { v.latitude = -90; });
    ok("latitude 90", "lineLatitude", "90", [](Values &v) { v.latitude = 90; });
    ok("latitude abc reads 0", "lineLatitude", "abc", [](Values &v) { v.latitude = 0; });
    refused("latitude -90.5", "lineLatitude", "-90.5");
    refused("latitude 90.5", "lineLatitude", "90.5");
    refused("latitude nan", "lineLatitude", "nan");
    ok("longitude -180", "lineLongitude", "-180", [](Values &v) { v.longitude = -180; });
    ok("longitude 180", "lineLongitude", "180", [](Values &v) { v.longitude = 180; });
    refused("longitude -180.5", "lineLongitude", "-180.5");
    refused("longitude 180.5", "lineLongitude", "180.5");
    ok("azimuth 0", "lineAzimuth", "0", [](Values &v) { v.azimuth = 0; });
    ok("azimuth 360", "lineAzimuth", "360", [](Values &v) { v.azimuth = 360; });
    refused("azimuth -0.5", "lineAzimuth", "-0.5");
    refused("azimuth 360.5", "lineAzimuth", "360.5");
    refused("azimuth inf", "lineAzimuth", "inf");
    // The colour has no range, and even text that names no colour is stored as typed.
    ok("colour text passes unchecked", "lineColor", "not a colour", [](Values &v) { v.color = "not a colour"; });
}

void TestDialogs::optionRangeBounds()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(Values, expected);
    OptionFixture f;
    const QByteArray name = field.toLatin1();
    Warnings w;
    const int result = execDriven(f.dialog, [&] {
        f.type(name, text);
        // The warning opens inside this click, so the click has to run within answeringWarnings.
        w = answeringWarnings([&] { QTest::mouseClick(f.button("btnOk"), Qt::LeftButton); });
        if (accepted)
            return;
        // Refused: the dialog stays open with the field marked and the text in place.
        QVERIFY(f.dialog.isVisible());
        QCOMPARE(f.field(name)->text(), text);
        QCOMPARE(f.field(name)->selectedText(), text);
        // Focus and a full selection together mean that the user can type a new value straight
        // away.
        QCOMPARE(f.dialog.focusWidget(), f.field(name));
    });
    QCOMPARE(w.count, accepted ? 0 : 1);
    // A refused dialog is still open when the lambda ends, and execDriven then rejects it. That is
    // where Rejected comes from.
    QCOMPARE(result, int(accepted ? QDialog::Accepted : QDialog::Rejected));
    if (accepted)
        QCOMPARE(Values::of(f.dialog), expected);
}

// Every failing field is marked, the last one in test order keeps the focus,
// and a single warning, owned by the dialog, says so.
void TestDialogs::optionMarksEveryFailingField()
{
    OptionFixture f;
    // The parent and the buttons are taken by a handler written for this test, as they are not
    // among the values stored in seen.
    QWidget *boxParent = nullptr;
    QMessageBox::StandardButtons boxButtons;
    testutil::BoxSeen seen, second;
    bool twoWarnings = false;
    const int result = execDriven(f.dialog, [&] {
        // Four fields on purpose, with valid ones between them: a check that stopped at the first
        // failure would mark the distance alone.
        f.type("lineDistance", "0.5");
        f.type("lineOutputSizeX", "1023");
        f.type("lineSize", "40");
        f.type("lineAzimuth", "400");
        testutil::onNextModal([&](QWidget *w) {
            // Anything modal that is not a message box is rejected, so that the run does not hang;
            // seen.shown then stays false and fails the test.
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return static_cast<QDialog *>(w)->reject();
            // Everything is copied before OK is clicked, because the box may be gone once it
            // closes.
            boxParent = box->parentWidget();
            boxButtons = box->standardButtons();
            seen = {true, box->windowTitle(), box->text(), box->icon(), QMessageBox::NoButton};
            box->button(QMessageBox::Ok)->click();
        });
        // Waits behind the handler above, so that a second warning would be answered and recorded.
        testutil::answerNextBox(&second);
        QTest::mouseClick(f.button("btnOk"), Qt::LeftButton);
        // Copied now because the spare box below takes the same answer and would set second.shown.
        twoWarnings = second.shown;
        if (!second.shown) {
            QMessageBox spare; // takes the answer no second warning used
            spare.exec();
        }
        QVERIFY(f.dialog.isVisible());
        QCOMPARE(f.dialog.focusWidget(), f.field("lineAzimuth"));
        QCOMPARE(f.field("lineAzimuth")->selectedText(), QString("400"));
        // Every refused field shows its whole text selected, the others nothing.
        for (const char *name : fieldNames) {
            // This is a substring search in one string. It works because none of the valid fields'
            // names occurs in it; lineOutputSizeY, for one, differs in its last letter.
            const bool failing = QByteArray("lineDistance lineOutputSizeX lineSize lineAzimuth").contains(name);
            QCOMPARE(f.field(name)->selectedText(), failing ? f.field(name)->text() : QString());
        }
        // Corrected, the same dialog accepts.
        f.type("lineDistance", "1.5");
        f.type("lineOutputSizeX", "1024");
        f.type("lineSize", "4");
        f.type("lineAzimuth", "359.5");
        QCOMPARE(answeringWarnings([&] { QTest::mouseClick(f.button("btnOk"), Qt::LeftButton); }).count, 0);
    });
    QVERIFY(seen.shown);
    QVERIFY(!twoWarnings);
    // The message names each refused field by its label, with its range.
    QCOMPARE(seen.text, builtInError + "\nカメラの距離: 1 - 100\n画像変換後のピクセルサイズ: 1024 - 8192"
                        "\n選択枠の太さ: 1 - 32\n方位角: 0 - 360");
    QCOMPARE(seen.title, builtInTitle);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(boxParent, &f.dialog);
    QCOMPARE(boxButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(result, int(QDialog::Accepted));
    // The corrected fields carry their new values and the other six their starting ones, so the
    // refused attempt has left no trace.
    Values v;
    v.distance = 1.5;
    v.sizeX = 1024;
    v.pen = 4;
    v.azimuth = 359.5;
    QCOMPARE(Values::of(f.dialog), v);
}

void TestDialogs::optionDefaultsFillOnlyTheFields_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<Values>("expected");
    // Filled by position in the member order of Values: distance, width, height, quality, format,
    // colour, pen, latitude, longitude, azimuth.
    const Values defaults{100, 2048, 1024, 85, 0, "#FFFF0000", 3, 0, 0, 0};
    QTest::newRow("then cancel keeps the members") << "btnCancel" << int(QDialog::Rejected) << Values();
    QTest::newRow("then OK gives the defaults") << "btnOk" << int(QDialog::Accepted) << defaults;
}

void TestDialogs::optionDefaultsFillOnlyTheFields()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(Values, expected);
    OptionFixture f;
    const int got = execDriven(f.dialog, [&] {
        QTest::mouseClick(f.button("btnDefault"), Qt::LeftButton);
        // In the order of fieldNames, not of Values: the pen size 3 comes fifth and the colour
        // last.
        const QStringList shown = {"100", "2048", "1024", "85", "3", "0", "0", "0", "#FFFF0000"};
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(f.field(fieldNames[i])->text(), shown[i]);
        QCOMPARE(child<QComboBox>(f.dialog, "cbFormat")->currentIndex(), 0);
        // The button changes the fields alone. The members still hold the starting values until OK
        // takes the fields over, so Cancel can undo it.
        QCOMPARE(Values::of(f.dialog), Values());
        QCOMPARE(answeringWarnings([&] { QTest::mouseClick(f.button(button.toLatin1()), Qt::LeftButton); }).count,
                 0);
    });
    QCOMPARE(got, result);
    QCOMPARE(Values::of(f.dialog), expected);
}

// Return must not accept half-edited input: btnCancel is the default button.
void TestDialogs::optionReturnInAFieldCancels()
{
    OptionFixture f;
    Warnings w;
    const int result = execDriven(f.dialog, [&] {
        // One valid and one invalid edit. Had Return pressed OK, "abc" would raise a warning; had
        // it stored the fields and closed, the distance would be 50. No warning and unchanged
        // members rule out both.
        f.type("lineDistance", "50");
        f.type("lineSize", "abc");
        w = answeringWarnings([&] { QTest::keyClick(f.field("lineSize"), Qt::Key_Return); });
    });
    QCOMPARE(w.count, 0);
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(Values::of(f.dialog), Values());
}

void TestDialogs::optionLanguageFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("error");
    const QString label1 = QStringLiteral("カメラの距離（単位：地球半径 1 - 100）");
    // The null content leads to a path with no file, unlike the next row, whose file exists but
    // has empty values.
    QTest::newRow("no file: built-in texts") << QByteArray() << builtInTitle << label1 << builtInError;
    QTest::newRow("empty title keeps the form title")
        << QByteArray("[config]\ntitle=\nerror_mess=\n") << builtInTitle << label1 << builtInError;
    QTest::newRow("a title replaces the form title")
        << QByteArray("[config]\ntitle=Settings\n") << "Settings" << label1 << builtInError;
    // The same keys stand in two other sections, including the one of the batch dialog. Just
    // [config] may supply texts here.
    QTest::newRow("keys of other sections have no effect")
        << QByteArray("[main]\ntitle=Main\nlbl_1=Main\nerror_mess=Main\n[batch_convert]\nerror_mess=Batch\n")
        << builtInTitle << label1 << builtInError;
    QTest::newRow("unquoted comma keeps the built-in text")
        << QByteArray("[config]\nlbl_1=Distance (1, 100)\nerror_mess=Out, of range\n") << builtInTitle << label1
        << builtInError;
    QTest::newRow("quoted comma value is used")
        << QByteArray("[config]\nlbl_1=\"Distance (1, 100)\"\nerror_mess=\"Out, of range\"\n") << builtInTitle
        << "Distance (1, 100)" << "Out, of range";
    // The doubled backslash puts the two characters \n into the file, and the label must show them
    // as a real line break.
    QTest::newRow("UTF-8 text and line breaks")
        << QByteArray("[config]\ntitle=設定\nlbl_1=距離\\n(1 - 100)\nerror_mess=範囲外です\n") << QStringLiteral("設定")
        << QStringLiteral("距離\n(1 - 100)") << QStringLiteral("範囲外です");
}

void TestDialogs::optionLanguageFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, label1);
    QFETCH(QString, error);
    OptionFixture f(content.isNull() ? QString("/nonexistent/sferalo-convert_lang.ini") : languageFile(content));
    Warnings w;
    execDriven(f.dialog, [&] {
        QCOMPARE(f.dialog.windowTitle(), title);
        QCOMPARE(child<QLabel>(f.dialog, "label_1")->text(), label1);
        // The error text can be seen in a warning only, so an invalid quality is entered to raise
        // one. The value 0 is just below the minimum of 1.
        f.type("lineQuality", "0");
        w = answeringWarnings([&] { QTest::mouseClick(f.button("btnOk"), Qt::LeftButton); });
    });
    QCOMPARE(w.count, 1);
    QCOMPARE(w.first.text, error + "\nJPG画質: 1 - 100");
    // The warning takes over the dialog's current title, so a title from the language file has to
    // appear in both places.
    QCOMPARE(w.first.title, title);
}

void TestDialogs::optionEveryKeyReachesItsWidget()
{
    // Entry i belongs to entry i of widgets, so the lists must stay equally long and in step. OK
    // has no key here; its text is checked separately at the end.
    const QStringList keys = {"lbl_1",   "lbl_1_2", "lbl_2",       "lbl_3",     "lbl_3_2", "lbl_4", "lbl_4_2",
                              "lbl_5",   "lbl_5_2", "lbl_5_3",     "lbl_6",     "lbl_7",   "lbl_8",
                              "lbl_9",   "btn_default", "btn_cancel"};
    const QStringList widgets = {"label_1", "label_1_2", "label_2",   "label_3",    "label_3_2", "label_4",
                                 "label_4_2", "label_5", "label_5_2", "label_5_3", "label_6",   "label_7",
                                 "label_8",   "label_9",   "btnDefault", "btnCancel"};
    // The position in this list is the item's index in cbResample, which optionResampling compares
    // with the Resampling value.
    const QStringList kernels = {"resample_nearest", "resample_bilinear", "resample_bicubic", "resample_adaptive"};
    QByteArray content = "[config]\ntitle=T\nerror_mess=E\nrange_distance=R1\nrange_model_distance=R2\n"
                         "range_flattening=R3\n";
    for (const QString &k : keys + kernels)
        content += k.toLatin1() + "=text of " + k.toLatin1() + "\n";
    OptionFixture f(languageFile(content));
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(child<QWidget>(f.dialog, widgets[i].toLatin1())->property("text").toString(), "text of " + keys[i]);
    for (int i = 0; i < kernels.size(); ++i)
        QCOMPARE(child<QComboBox>(f.dialog, "cbResample")->itemText(i), "text of " + kernels[i]);
    QCOMPARE(f.dialog.windowTitle(), QString("T"));
    // The map holds exactly the error text and the three range texts. Titles, labels and
    // resampling names go straight to their widgets and must not turn up in it.
    QCOMPARE(f.dialog.showString, (QMap<QString, QString>{{"error_mess", "E"}, {"range_distance", "R1"},
                                                           {"range_model_distance", "R2"}, {"range_flattening", "R3"}}));
    QCOMPARE(f.button("btnOk")->text(), QString("OK"));
}

void TestDialogs::optionResampling_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("downs"); // Down presses in the resampling box
    QTest::addColumn<bool>("defaults");
    QTest::addColumn<int>("taken");
    // Two steps down from the first item pass bilinear and end at bicubic.
    QTest::newRow("perspective, nearest to bicubic") << 1 << int(Resampling::Nearest) << 2 << false << int(Resampling::Bicubic);
    QTest::newRow("geostationary keeps bilinear") << 2 << int(Resampling::Bilinear) << 0 << false << int(Resampling::Bilinear);
    QTest::newRow("defaults give adaptive") << 1 << int(Resampling::Nearest) << 0 << true << int(Resampling::Adaptive);
    // With model 0 the box is disabled, but OK must still hand back the value it was given.
    QTest::newRow("classic keeps its choice, greyed") << 0 << int(Resampling::Bicubic) << 0 << false << int(Resampling::Bicubic);
}

// The box shows the member, counts only for the camera models and gives
// back what was picked.
void TestDialogs::optionResampling()
{
    QFETCH(int, model);
    QFETCH(int, given);
    QFETCH(int, downs);
    QFETCH(bool, defaults);
    QFETCH(int, taken);
    OptionFixture f;
    // Both members are set before exec, because the box is compared with them once the dialog is
    // shown.
    f.dialog.model = CameraModel(model);
    f.dialog.resample = Resampling(given);
    const int result = execDriven(f.dialog, [&] {
        auto *box = child<QComboBox>(f.dialog, "cbResample");
        QCOMPARE(box->count(), 4);
        QCOMPARE(box->currentIndex(), given);
        QCOMPARE(box->isEnabled(), model != 0);
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        // Pressing the defaults button also puts the model back, so the box turns grey. The
        // adaptive choice it has just received must reach the member all the same.
        if (defaults) {
            QTest::mouseClick(f.button("btnDefault"), Qt::LeftButton);
            QCOMPARE(box->isEnabled(), false); // the default model is the classic one
        }
        QTest::mouseClick(f.button("btnOk"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(int(f.dialog.resample), taken);
}
