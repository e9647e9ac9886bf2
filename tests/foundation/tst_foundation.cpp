// The main window's foundation, in process: its text table and language file,
// its settings file, its frame and the deferred start-up step.
#include "myimage.h"
#include "privatewindow.h"
#include "testutil.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Neither constant holds a version. The text table stores the title bare, while the rows for the
// main window's title append " 1.02", so a new version number means changing each of those
// expectations and neither of these constants.
const QString builtInTitle = QStringLiteral("Sferalo 画像変換ツール");
const QString builtInPreviewTitle = QStringLiteral("Sferalo 画像変換ツール（プレビュー）");

// PrivateWindow builds the window the way main does; the start-up step is
// the test's business.
using Files = PrivateWindow::Files;
using Startup = PrivateWindow::Startup;

// Opens the settings file a window has written, for reading its values back. The caller owns the
// returned object; the tests here put it in a QScopedPointer. The file exists only after the
// window has been closed, so close first.
QSettings *written(const PrivateWindow &w)
{
    auto *s = new QSettings(w.settingsFile(), QSettings::IniFormat);
    // The codec has to be set before the first value is read, because QSettings parses the file
    // with whatever codec it has at that moment.
    s->setIniCodec("UTF-8");
    return s;
}

// "@title" and "@preview" are the two window titles, "msg:<key>" an entry of
// the text table; any other name is an object of the form (action, menu,
// label, button or line edit) and stands for its text.
QString textOf(MainWindow &w, const QString &what)
{
    // The lookups run from special names to form objects, and the first match wins: action, menu,
    // label, button, line edit. An object that is none of these, such as a plain widget, falls
    // through to the marker text at the end.
    MainWindowProbe probe(w);
    if (what == "@title")
        return w.windowTitle();
    if (what == "@preview")
        return probe.previewWindow()->windowTitle();
    // A missing entry gives a marker instead of an empty text, so a test can expect the absence
    // itself: "msg:error_mess" yields "<no entry error_mess>".
    if (what.startsWith("msg:")) {
        const QString key = what.mid(4);
        return probe.showString().contains(key) ? probe.showString().value(key) : "<no entry " + key + ">";
    }
    // Searching direct children only keeps out actions nested deeper, such as those of the preview
    // window, which is itself a child of this window.
    if (auto *a = w.findChild<QAction *>(what, Qt::FindDirectChildrenOnly))
        return a->text();
    if (auto *m = w.menuBar()->findChild<QMenu *>(what))
        return m->title();
    // The preview window is a child too and has objects of the same names.
    QWidget *form = w.centralWidget();
    if (auto *l = form->findChild<QLabel *>(what))
        return l->text();
    if (auto *b = form->findChild<QAbstractButton *>(what))
        return b->text();
    if (auto *e = form->findChild<QLineEdit *>(what))
        return e->text();
    // A misspelt name ends here, and the comparison then fails with the name in its message
    // instead of with an empty text.
    return "<no object " + what + ">";
}

// Key of the language file's group "main" -> object it names.
const QList<QPair<QString, QString>> widgetKeys = {
    {"lbl_1", "label_1"},
    {"lbl_2", "label_2"},
    {"lbl_3", "label_3"},
    {"lbl_4", "label_4"},
    {"lbl_4_2", "label_4_2"},
    {"btn_open", "btnImageRead"},
    {"btn_preview", "btnPreview"},
    {"lbl_center", "label_center"},
    {"lbl_radius", "label_radius"},
    {"btn_conv", "btnConvert"},
    {"btn_browse", "btnBrowse"},
    {"menu_file", "menuFile"},
    {"menu_show", "menuView"},
    {"cmd_load_param", "actionLoad_Param"},
    {"cmd_save_param", "actionSave_Param"},
    {"cmd_reset_param", "actionParam_Reset"},
    {"cmd_batch_conv", "actionBatch_Convert"},
    {"cmd_setting", "actionSetting"},
    {"cmd_preview_window", "actionPreview_Window"},
    {"cmd_auto_preview", "actionAuto_Preview"},
    {"cmd_auto_size", "actionAuto_Size"},
    {"cmd_quit", "actionQuit"},
};

// Message keys of group "main" with their built-in texts.
const QList<QPair<QString, QString>> messageKeys = {
    {"title", "Sferalo 画像変換ツール"},
    {"file_filter", "画像ファイル (*.gif *.png *.jpg)"},
    {"open_file", "表示したい画像ファイルを選択して下さい"},
    {"open_error", " は開けませんでした"},
    {"overwrite_question", " は既にファイルが存在します。\nファイルを上書きしますか？\n（上書する前のファイルには戻せません）"},
    {"saved_file", " へ保存されました"},
    {"inifile_filter", "選択範囲 (*.ini)"},
    {"save_inifile", "中心点、半径をファイルへ保存します、ファイル名を指定して下さい"},
    {"save_inifile_title", "中心点、半径の保存"},
    {"load_inifile", "中心点、半径をファイルから読込ます、ファイル名を指定して下さい"},
    {"batch_btn_stop", "中止"},
    {"batch_success", "複数画像ファイル変換が終了しました"},
    {"batch_fail1", "複数画像ファイル変換は失敗しました\n("},
    {"batch_fail2", "個成功, "},
    {"batch_fail3", "個失敗)"},
    {"batch_name_clash", "次の入力画像は地図が同じファイル名になり、互いに上書きしてしまいます。\n連番のファイル名（map_0, map_1, ...）で変換しますか？"},
    {"batch_writes_to", " → "},
    {"batch_numbered_names", "連番で変換"},
    {"batch_failures", "変換できなかったファイル:"},
    {"batch_more1", "ほか "},
    {"batch_more2", " 件"},
    {"save_image_filter", "画像ファイル (*."},
    {"save_image_title", "画像変換後のファイル名を指定して下さい"},
    {"preview_window_title", "Sferalo 画像変換ツール（プレビュー）"},
};

// The keys of the settings file, in file order.
const QStringList settingKeys = {
    "Geometry", "PreviewGeometry", "PreviewWindow", "AutoPreview", "AutoSize", "PenSize", "PenColor",
    "CenterX", "CenterY", "Radius", "Distance", "OutputSizeX", "OutputSizeY", "LoadFileName",
    "SaveFileName", "InputFolder", "OutputFolder", "InputFileSortType", "OutputFileNameType",
    "OutputFormat", "OutputQuality", "Latitude", "Longitude", "Azimuth", "Overwrite", "OpenFiler", "FitEachPicture",
    "MagnifierZoom", "CenterXReal", "CenterYReal", "RadiusReal", "Model", "Flattening", "Sweep", "Language",
};

// The member behind each settings key but the two geometries.
QVariant member(MainWindow &w, const QString &key)
{
    MainWindowProbe p(w);
    // Built once and shared by later calls, so the lambdas must not capture the probe of one call;
    // each gets the current one as its argument. "PreviewWindow" reads the start-up flag, not
    // whether the window is visible. "Flattening" is a double when set and an empty string when
    // not, so the type of the result tells the two states apart. A new settings key needs an entry
    // here, in settingKeys and in settingDefaults.
    static const QMap<QString, std::function<QVariant(MainWindowProbe &)>> get = {
        {"PreviewWindow", [](MainWindowProbe &p) { return QVariant(p.showPreviewWindow()); }},
        {"AutoPreview", [](MainWindowProbe &p) { return QVariant(p.autoPreview()); }},
        {"AutoSize", [](MainWindowProbe &p) { return QVariant(p.autoSize()); }},
        {"PenSize", [](MainWindowProbe &p) { return QVariant(p.penSize()); }},
        {"PenColor", [](MainWindowProbe &p) { return QVariant(p.penColor()); }},
        {"CenterX", [](MainWindowProbe &p) { return QVariant(p.centerX()); }},
        {"CenterY", [](MainWindowProbe &p) { return QVariant(p.centerY()); }},
        {"Radius", [](MainWindowProbe &p) { return QVariant(p.radius()); }},
        {"Distance", [](MainWindowProbe &p) { return QVariant(p.distance()); }},
        {"OutputSizeX", [](MainWindowProbe &p) { return QVariant(p.outputSizeX()); }},
        {"OutputSizeY", [](MainWindowProbe &p) { return QVariant(p.outputSizeY()); }},
        {"LoadFileName", [](MainWindowProbe &p) { return QVariant(p.loadFileName()); }},
        {"SaveFileName", [](MainWindowProbe &p) { return QVariant(p.saveFileName()); }},
        {"InputFolder", [](MainWindowProbe &p) { return QVariant(p.inputFolder()); }},
        {"OutputFolder", [](MainWindowProbe &p) { return QVariant(p.outputFolder()); }},
        {"InputFileSortType", [](MainWindowProbe &p) { return QVariant(p.inputFileSortType()); }},
        {"OutputFileNameType", [](MainWindowProbe &p) { return QVariant(p.outputFileNameType()); }},
        {"OutputFormat", [](MainWindowProbe &p) { return QVariant(p.outputFormat()); }},
        {"OutputQuality", [](MainWindowProbe &p) { return QVariant(p.outputQuality()); }},
        {"Latitude", [](MainWindowProbe &p) { return QVariant(p.latitude()); }},
        {"Longitude", [](MainWindowProbe &p) { return QVariant(p.longitude()); }},
        {"Azimuth", [](MainWindowProbe &p) { return QVariant(p.azimuth()); }},
        {"Overwrite", [](MainWindowProbe &p) { return QVariant(p.overwrite()); }},
        {"OpenFiler", [](MainWindowProbe &p) { return QVariant(p.openFiler()); }},
        {"FitEachPicture", [](MainWindowProbe &p) { return QVariant(p.batchFit()); }},
        {"MagnifierZoom", [](MainWindowProbe &p) { return QVariant(p.magnifierZoom()); }},
        {"CenterXReal", [](MainWindowProbe &p) { return QVariant(p.realCenterX()); }},
        {"CenterYReal", [](MainWindowProbe &p) { return QVariant(p.realCenterY()); }},
        {"RadiusReal", [](MainWindowProbe &p) { return QVariant(p.realRadius()); }},
        {"Model", [](MainWindowProbe &p) { return QVariant(QString(modelName(p.cameraModel()))); }},
        {"Flattening", [](MainWindowProbe &p) { return p.flattening() ? QVariant(*p.flattening()) : QVariant(QString()); }},
        {"Sweep", [](MainWindowProbe &p) { return QVariant(QString(sweepName(p.sweep()))); }},
        {"Language", [](MainWindowProbe &) { return QVariant(languageCode(uiLanguage())); }},
    };
    // An unknown key, the two geometries included, gives an invalid QVariant. Its type matches no
    // typed expectation, so the comparison fails instead of passing on a default value.
    return get.contains(key) ? get[key](p) : QVariant();
}

// What a settings-less start holds.
const QList<QPair<QString, QVariant>> settingDefaults = {
    {"PreviewWindow", false}, {"AutoPreview", false}, {"AutoSize", true}, {"PenSize", 3},
    {"PenColor", QColor(255, 0, 0, 255)}, {"CenterX", 0}, {"CenterY", 0}, {"Radius", 0},
    {"Distance", 100.0}, {"OutputSizeX", 2048}, {"OutputSizeY", 1024}, {"LoadFileName", QString()},
    {"SaveFileName", QString()}, {"InputFolder", QString()}, {"OutputFolder", QString()},
    {"InputFileSortType", 0}, {"OutputFileNameType", 0}, {"OutputFormat", 0}, {"OutputQuality", 85},
    {"Latitude", 0.0}, {"Longitude", 0.0}, {"Azimuth", 0.0}, {"Overwrite", true}, {"OpenFiler", true}, {"FitEachPicture", false},
    {"MagnifierZoom", 4}, {"CenterXReal", 0.0}, {"CenterYReal", 0.0}, {"RadiusReal", 0.0}, {"Model", QString("classic")},
    {"Flattening", QString()}, {"Sweep", QString("y")}, {"Language", QString("ja")},
};

// QVariant compares doubles fuzzily; settings must come back bit for bit.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // The types are looked at first, because doubles and colours each need a comparison of their
    // own before the general one below.
    if (a.userType() == QMetaType::Double && b.userType() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // Two NaNs count as equal although == would deny it, which the "nan" row of readConversion
        // needs. Otherwise the bytes decide: 0.1 + 0.2 is 0.30000000000000004 and differs from
        // 0.3, and 0.0 differs from -0.0.
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.userType() == QMetaType::QColor && b.userType() == QMetaType::QColor) {
        const QColor x = a.value<QColor>();
        const QColor y = b.value<QColor>();
        // Validity is compared before the channels, so an invalid colour never equals a valid
        // black one, and two invalid ones are equal whatever they hold. rgba() compares eight bits
        // per channel, alpha included.
        return x.isValid() == y.isValid() && (!x.isValid() || x.rgba() == y.rgba());
    }
    // The types must agree as well, so the expected values in the tables have to be written in the
    // member's own type: 100.0 for Distance, 0 for Radius. An int 0 does not match a double 0.0.
    return a.userType() == b.userType() && a == b;
}

// Text of a value for failure messages. It must show every difference that sameValue sees, or a
// failure could print the same text on both sides.
QString shown(const QVariant &v)
{
    // Seventeen significant digits are enough to tell any two different doubles apart; the default
    // of six would print both 0.1 + 0.2 and 0.3 as 0.3.
    if (v.userType() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    if (v.userType() == QMetaType::QColor)
        return v.value<QColor>().isValid() ? v.value<QColor>().name(QColor::HexArgb) : "invalid colour";
    // The type name is printed too, since two values can differ in type alone, as int(0) and
    // QString(0) do.
    return QString("%1(%2)").arg(v.typeName(), v.toString());
}

// A macro and not a function, because QVERIFY2 leaves the enclosing function on failure: here that
// is the test itself, and the reported line is the test's. Both arguments appear twice in the
// expansion, so pass expressions without side effects. The two-argument arg() fills both places in
// one pass, so a "%2" inside the first value stays as it is.
#define COMPARE_VALUE(actual, expected)                                                                 \
    QVERIFY2(sameValue(actual, expected),                                                               \
             qPrintable(QString("got %1, expected %2").arg(shown(actual), shown(expected))))

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot named like a test plus
// "_data" supplies its rows instead of running as a test. Each test builds its own PrivateWindow,
// so none depends on what another left behind. The tests read and set the window's members through
// MainWindowProbe and check the saved file after closing the window.
class FoundationTest : public QObject
{
    Q_OBJECT

private slots:
    // Texts
    void builtInTexts_data();
    void builtInTexts();
    void everyKeyReachesItsPlace();
    void languageFile_data();
    void languageFile();
    // Settings
    void defaultsWithoutFile();
    void roundTripThroughClose();
    void previewWindowKeyIsRealVisibility_data();
    void previewWindowKeyIsRealVisibility();
    void readConversion_data();
    void readConversion();
    // Frame
    void freshWindow();
    void controlPanelKeepsItsWidth();
    void menus();
    void quitClosesAndSaves();
    void icons_data();
    void icons();
    void noUnconnectedSlots();
    void deferredStartup_data();
    void deferredStartup();
};

void FoundationTest::builtInTexts_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    QTest::newRow("main title carries the version") << "@title" << builtInTitle + " 1.02";
    QTest::newRow("preview title has no version") << "@preview" << builtInPreviewTitle;
    QTest::newRow("step 1 label") << "label_1" << QStringLiteral("1) 画像を開く");
    QTest::newRow("two-line label") << "label_2" << QStringLiteral("2) マウスで円の中心点・\n半径を選択、下記で微調整");
    QTest::newRow("centre label") << "label_center" << QStringLiteral("中心点 (横, 縦)");
    QTest::newRow("open button") << "btnImageRead" << QStringLiteral("開く");
    QTest::newRow("convert button") << "btnConvert" << QStringLiteral("画像変換");
    QTest::newRow("file menu") << "menuFile" << QStringLiteral("ファイル");
    QTest::newRow("view menu") << "menuView" << QStringLiteral("表示");
    QTest::newRow("load action") << "actionLoad_Param" << QStringLiteral("中心点、半径の読込...");
    QTest::newRow("setting action") << "actionSetting" << QStringLiteral("設定...");
    QTest::newRow("auto size action") << "actionAuto_Size" << QStringLiteral("自動拡大縮小");
    QTest::newRow("quit action") << "actionQuit" << QStringLiteral("終了");
    QTest::newRow("unreachable action keeps its form text") << "actionOpen" << "Open...";
    // Adds a row for each message, so a new entry in messageKeys is tested without further work
    // here. newRow copies the name, which is why the temporary string behind qPrintable may go at
    // the end of the statement.
    for (const auto &k : messageKeys)
        QTest::newRow(qPrintable("message " + k.first)) << "msg:" + k.first << k.second;
}

void FoundationTest::builtInTexts()
{
    QFETCH(QString, what);
    QFETCH(QString, expected);
    // No files are given, so what the window shows comes from its built-in texts alone.
    PrivateWindow w;
    QCOMPARE(textOf(w.window, what), expected);
}

// Each key of the group lands where it belongs, and widget keys never enter
// the text table.
void FoundationTest::everyKeyReachesItsPlace()
{
    // Each value repeats its own key, as in "btn_open=W btn_open", so two keys wired to each
    // other's place would be noticed. The W and M prefixes tell widget texts from messages.
    QByteArray ini = "[main]\n";
    for (const auto &k : widgetKeys)
        ini += (k.first + "=W " + k.first + "\n").toUtf8();
    for (const auto &k : messageKeys)
        ini += (k.first + "=M " + k.first + "\n").toUtf8();
    // The first member of Files is the settings file, left empty here, and the second is the
    // language file.
    PrivateWindow w(Files{{}, ini});

    for (const auto &k : widgetKeys) {
        QCOMPARE(textOf(w.window, k.second), "W " + k.first);
        // A widget key found in the table would mean the window treats it as a message too, so the
        // text alone being right is not enough.
        QVERIFY2(!w.probe.showString().contains(k.first), qPrintable(k.first));
    }
    for (const auto &k : messageKeys)
        QCOMPARE(textOf(w.window, "msg:" + k.first), "M " + k.first);
    // The table entry checked above is plain "M title"; the version is added on the way to the
    // window title and not stored with the text. The preview title below goes without it.
    QCOMPARE(w.window.windowTitle(), QString("M title 1.02"));
    QCOMPARE(w.probe.previewWindow()->windowTitle(), QString("M preview_window_title"));
}

void FoundationTest::languageFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    const QString title = builtInTitle + " 1.02";
    QTest::newRow("title gets the version") << QByteArray("[main]\ntitle=X\n") << "@title" << "X 1.02";
    QTest::newRow("title leaves the preview title") << QByteArray("[main]\ntitle=X\n") << "@preview" << builtInPreviewTitle;
    QTest::newRow("preview title has no version") << QByteArray("[main]\npreview_window_title=P\n") << "@preview" << "P";
    QTest::newRow("preview title leaves the main title") << QByteArray("[main]\npreview_window_title=P\n") << "@title" << title;
    QTest::newRow("UTF-8 title") << QByteArray("[main]\ntitle=Ünïcode 地球\n") << "@title" << QStringLiteral("Ünïcode 地球 1.02");
    // Keys count in the group "main" alone. This row, the one after it and the top-level one put
    // real keys elsewhere and expect the built-in text, so a lookup that ignored the group would
    // fail.
    QTest::newRow("widget key in [config]") << QByteArray("[config]\nlbl_center=Wrong\n") << "label_center" << QStringLiteral("中心点 (横, 縦)");
    QTest::newRow("title in [batch_convert]") << QByteArray("[batch_convert]\ntitle=Wrong\n") << "@title" << title;
    QTest::newRow("key at the top level") << QByteArray("btn_open=Wrong\n") << "btnImageRead" << QStringLiteral("開く");
    QTest::newRow("dialog key under [main] stays out") << QByteArray("[main]\nerror_mess=E\n") << "msg:error_mess" << "<no entry error_mess>";
    // QSettings reads an unquoted comma as a list separator, so the value arrives as the two
    // strings "Centre (x" and "y)" and not as one text. The next row shows the quoted form, which
    // stays whole.
    QTest::newRow("unquoted comma keeps the built-in") << QByteArray("[main]\nlbl_center=Centre (x, y)\n") << "label_center" << QStringLiteral("中心点 (横, 縦)");
    QTest::newRow("quoted comma is used") << QByteArray("[main]\nlbl_center=\"Centre (x, y)\"\n") << "label_center" << "Centre (x, y)";
    QTest::newRow("unquoted comma in a message keeps its default") << QByteArray("[main]\ntitle=A, B\n") << "@title" << title;
    // An empty value does not blank a text: widget, message and title each fall back to the
    // built-in one. A translator therefore cannot remove a text by leaving its key empty.
    QTest::newRow("empty widget value keeps the built-in") << QByteArray("[main]\nbtn_open=\n") << "btnImageRead" << QStringLiteral("開く");
    QTest::newRow("empty message value keeps the default") << QByteArray("[main]\nopen_error=\n") << "msg:open_error" << QStringLiteral(" は開けませんでした");
    QTest::newRow("empty title keeps the built-in") << QByteArray("[main]\ntitle=\n") << "@title" << title;
    // QSettings strips blanks around an unquoted value. The built-in open_error begins with a
    // blank, so a translation that wants one has to be quoted.
    QTest::newRow("quoted leading space is kept") << QByteArray("[main]\nopen_error=\" cannot be opened\"\n") << "msg:open_error" << " cannot be opened";
    // The doubled backslash puts the two characters \n into the file, which QSettings turns into a
    // line break when reading. The single one after "two" merely ends the line.
    QTest::newRow("escaped line break") << QByteArray("[main]\nlbl_2=one\\ntwo\n") << "label_2" << "one\ntwo";
    QTest::newRow("menu title") << QByteArray("[main]\nmenu_show=View\n") << "menuView" << "View";
    QTest::newRow("action text") << QByteArray("[main]\ncmd_auto_size=Fit\n") << "actionAuto_Size" << "Fit";
    QTest::newRow("other keys keep their built-ins") << QByteArray("[main]\ncmd_auto_size=Fit\n") << "actionSetting" << QStringLiteral("設定...");
}

void FoundationTest::languageFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, what);
    QFETCH(QString, expected);
    PrivateWindow w(Files{{}, file});
    QCOMPARE(textOf(w.window, what), expected);
}

void FoundationTest::defaultsWithoutFile()
{
    PrivateWindow w;
    for (const auto &d : settingDefaults) {
        // Names the key before the comparison, because a failure inside the loop reports the same
        // source line whichever key it was.
        qInfo("%s", qPrintable(d.first));
        COMPARE_VALUE(member(w.window, d.first), d.second);
    }

    // Closing is what writes the settings; the window gets its close event although it was never
    // shown.
    w.window.close();
    QFile raw(w.settingsFile());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    // The raw bytes are checked because reading through QSettings would hide how a value is spelt.
    // The leading line break ties the match to a whole key: a longer key that ends in "Distance"
    // would not satisfy it. 100.0 is written as plain 100.
    QVERIFY2(text.contains("\nPenColor=#ffff0000\n"), text.constData());
    QVERIFY2(text.contains("\nDistance=100\n"), text.constData());
    QScopedPointer<QSettings> s(written(w));
    QStringList keys = s->allKeys();
    // Both lists are sorted, so this checks that exactly these keys are written, with none missing
    // and none extra, but says nothing about their order in the file.
    keys.sort();
    QStringList expected = settingKeys;
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(s->value("OutputSizeX").toInt(), 2048);
    QCOMPARE(s->value("AutoSize").toString(), QString("true"));
    QCOMPARE(s->value("PreviewWindow").toString(), QString("false"));
}

// Every key written at a real close reads back into a second window unchanged.
void FoundationTest::roundTripThroughClose()
{
    QRect mainGeometry;
    QSize previewSize;
    QVariantMap sent;
    QByteArray text;
    {
        // The inner block destroys the first window before the second is built, so the values can
        // only travel through the saved text.
        PrivateWindow a;
        MainWindowProbe &p = a.probe;
        // The values assigned here differ from those in settingDefaults; a setting that is not
        // written or not read back would show its default in the second window and fail.
        p.autoPreview() = true;
        p.autoSize() = false;
        p.penSize() = 7;
        p.penColor() = QColor("#80ABCDEF");
        p.centerX() = -11;
        p.centerY() = 22;
        p.radius() = 33;
        p.distance() = 6.6;
        p.outputSizeX() = 4096;
        p.outputSizeY() = 3000;
        // The comma, the blank and the non-ASCII letter each need care in an ini file: unquoted,
        // the comma would split the name into a list. The "=" and ";" in the output folder below
        // are special characters of the format too.
        p.loadFileName() = QStringLiteral("/pics/globe, ü 2024.png");
        p.saveFileName() = "/out/SF-globe.png";
        p.inputFolder() = "/in put";
        p.outputFolder() = "/out=x;y";
        p.inputFileSortType() = 1;
        p.outputFileNameType() = 1;
        p.outputFormat() = 1;
        p.outputQuality() = 42;
        // The sum is 0.30000000000000004, which survives only if all 17 digits are written. The
        // longitude below is likewise a value just short of a round one.
        p.latitude() = 0.1 + 0.2;
        p.longitude() = -179.99999999999997;
        p.azimuth() = 359.75;
        p.overwrite() = false;
        p.openFiler() = false;
        p.batchFit() = true;
        p.magnifierZoom() = 16;
        // A real-valued circle, a quarter-pixel off the whole one each way.
        p.cameraModel() = CameraModel::Geostationary;
        p.flattening() = 0.06487;
        p.sweep() = SweepAxis::X;
        // Rounded to whole pixels these are the -11, 22 and 33 set above, so the whole and the
        // real circle describe the same one. The fractions are exact in binary.
        p.setRealCircle(-10.75, 21.625, 33.4375);
        a.window.show();
        a.window.setGeometry(30, 40, 700, 560);
        p.previewWindow()->show();
        p.previewWindow()->resize(500, 400);
        // Sizes are recorded after the window system has shown the windows, so that a late layout
        // or resize does not alter them between the record and the close.
        QVERIFY(QTest::qWaitForWindowExposed(p.previewWindow()));
        mainGeometry = a.window.geometry();
        previewSize = p.previewWindow()->size();
        // Skips the first two keys, Geometry and PreviewGeometry, which member() does not know.
        // They are compared through the windows themselves at the end. Moving them within
        // settingKeys would break this.
        for (const QString &key : settingKeys.mid(2))
            sent[key] = member(a.window, key);
        // member() gave the start-up flag, but closing saves whether the preview window is really
        // visible. It was shown above, so true is what the second window must read.
        sent["PreviewWindow"] = true;
        a.window.close();
        QFile raw(a.settingsFile());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // The bytes are copied while the first window still exists, so nothing after the block
        // relies on its files.
        text = raw.readAll();
    }
    QVERIFY2(text.contains("\nPenColor=#80abcdef\n"), "PenColor is written lower case, alpha first");

    // The first window is gone; the second starts on the file it left.
    PrivateWindow b(Files{text});
    for (const QString &key : settingKeys.mid(2)) {
        qInfo("%s", qPrintable(key));
        COMPARE_VALUE(member(b.window, key), sent[key]);
    }
    // Position and size must both match for the main window, but size alone is compared for the
    // preview window.
    QCOMPARE(b.window.geometry(), mainGeometry);
    QCOMPARE(b.probe.previewWindow()->size(), previewSize);
    // PreviewWindow=true was read, yet the window stays hidden: reading sets the flag, and the
    // deferred start-up step, which has not run here, acts on it.
    QVERIFY(!b.probe.previewWindow()->isVisible());
}

void FoundationTest::previewWindowKeyIsRealVisibility_data()
{
    // In both rows the flag and the visibility are opposites. With equal values the saved key
    // could not show which of the two it was taken from.
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown without the start-up flag") << false << true;
    QTest::newRow("hidden despite the start-up flag") << true << false;
}

void FoundationTest::previewWindowKeyIsRealVisibility()
{
    QFETCH(bool, flag);
    QFETCH(bool, shown);
    PrivateWindow w;
    w.probe.showPreviewWindow() = flag;
    // Has to come before the close, which is the moment the visibility is looked at.
    w.probe.previewWindow()->setVisible(shown);
    w.window.close();
    QScopedPointer<QSettings> s(written(w));
    QCOMPARE(s->value("PreviewWindow").toString(), QString(shown ? "true" : "false"));
}

void FoundationTest::readConversion_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    // Holds a QVariant, so that rows of different types share one table. Its type has to be that
    // of the member, as sameValue compares types too.
    QTest::addColumn<QVariant>("expected");
    // The default of 100 applies only when the key is absent. In the next two rows the key is
    // there but its text is no number, so the conversion gives 0 and the default is not used.
    QTest::newRow("Distance missing gives 100") << QByteArray("Radius=1\n") << "Distance" << QVariant(100.0);
    QTest::newRow("Distance not a number gives 0") << QByteArray("Distance=abc\n") << "Distance" << QVariant(0.0);
    QTest::newRow("Distance empty gives 0") << QByteArray("Distance=\n") << "Distance" << QVariant(0.0);
    QTest::newRow("Distance nan is taken") << QByteArray("Distance=nan\n") << "Distance" << QVariant(std::nan(""));
    QTest::newRow("Distance exact") << QByteArray("Distance=6.6\n") << "Distance" << QVariant(6.6);
    QTest::newRow("OutputSizeX not a number gives 0") << QByteArray("OutputSizeX=abc\n") << "OutputSizeX" << QVariant(0);
    // Reading does no range check: 100000, negative radii and nan all reach the members as they
    // stand, so code that uses these members cannot count on a sensible range.
    QTest::newRow("OutputSizeX out of range is taken") << QByteArray("OutputSizeX=100000\n") << "OutputSizeX" << QVariant(100000);
    QTest::newRow("Radius at the int limit") << QByteArray("Radius=2147483647\n") << "Radius" << QVariant(2147483647);
    QTest::newRow("Radius negative is taken") << QByteArray("Radius=-5\n") << "Radius" << QVariant(-5);
    // The text is converted to an integer directly, and "12.7" is not one, so the result is 0 and
    // not 12 or 13.
    QTest::newRow("CenterX with a fraction gives 0") << QByteArray("CenterX=12.7\n") << "CenterX" << QVariant(0);
    // QVariant's text-to-bool: only an empty text, "0" and "false" are false.
    QTest::newRow("AutoSize not a boolean reads as QVariant does") << QByteArray("AutoSize=abc\n") << "AutoSize" << QVariant(true);
    QTest::newRow("AutoSize 0 is false") << QByteArray("AutoSize=0\n") << "AutoSize" << QVariant(false);
    QTest::newRow("Overwrite false") << QByteArray("Overwrite=false\n") << "Overwrite" << QVariant(false);
    QTest::newRow("PenColor upper case") << QByteArray("PenColor=#FF00FF00\n") << "PenColor" << QVariant(QColor(0, 255, 0));
    // Eight digits are read as alpha, red, green, blue: 80 is alpha 128, then 00, ff, 00. Read
    // with alpha last, the same text would be another colour.
    QTest::newRow("PenColor lower case") << QByteArray("PenColor=#8000ff00\n") << "PenColor" << QVariant(QColor(0, 255, 0, 128));
    QTest::newRow("PenColor unparsable is invalid") << QByteArray("PenColor=nonsense\n") << "PenColor" << QVariant(QColor());
    // QSettings treats keys under [General] as top-level keys, so the file may be written with or
    // without the header. In the next row the key is really "other/Radius", and Radius keeps its
    // default of 0.
    QTest::newRow("explicit [General]") << QByteArray("[General]\nRadius=5\n") << "Radius" << QVariant(5);
    QTest::newRow("key inside a section is ignored") << QByteArray("[other]\nRadius=5\n") << "Radius" << QVariant(0);
    QTest::newRow("UTF-8 file name") << QByteArray("LoadFileName=/b/地球.png\n") << "LoadFileName" << QVariant(QStringLiteral("/b/地球.png"));
}

void FoundationTest::readConversion()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    PrivateWindow w(Files{file});
    COMPARE_VALUE(member(w.window, key), expected);
}

void FoundationTest::freshWindow()
{
    // Running leaves the start-up timer going. The checks below find it active and
    // commandLineBatch still 1; deferredStartup shows that the step stops the timer and sets the
    // latter to 0.
    PrivateWindow w({}, Startup::Running);
    MainWindowProbe &p = w.probe;
    QCOMPARE(w.window.size(), QSize(655, 606));
    QCOMPARE(w.window.minimumSize(), QSize(600, 550));
    QVERIFY(w.window.acceptDrops());
    for (const char *edit : {"lineCenterX", "lineCenterY", "lineRadius"})
        QCOMPARE(textOf(w.window, edit), QString("0"));
    QCOMPARE(textOf(w.window, "lineSaveFilename"), QString());
    auto *view = w.window.centralWidget()->findChild<MyImage *>("label");
    QVERIFY(view);
    // The view exists from the start but holds no picture until one is loaded.
    QVERIFY(view->picture().isNull());
    QVERIFY(p.startupTimer()->isActive());
    QCOMPARE(p.startupTimer()->interval(), 1000);
    QVERIFY(!p.repeatTimer()->isActive());
    QVERIFY(!p.previewWindow()->isVisible());
    QCOMPARE(p.previewWindow()->size(), QSize(640, 480));
    QCOMPARE(p.commandLineBatch(), 1);
}

void FoundationTest::controlPanelKeepsItsWidth()
{
    PrivateWindow w;
    auto *panel = w.window.centralWidget()->findChild<QWidget *>("widget");
    auto *scroll = w.window.centralWidget()->findChild<QScrollArea *>("scrollArea");
    QVERIFY(panel && scroll);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.resize(1000, 580);
    // left margin 4, no spacing: the view takes all the rest
    testutil::waitFor([&] { return scroll->width() == 1000 - 4 - 200; }, 2000);
    // The result of the wait is ignored on purpose of these comparisons: if the layout never
    // settles, they fail and print the actual widths. Here the view must be 1000 - 4 - 200 = 796
    // wide.
    QCOMPARE(panel->width(), 200);
    QCOMPARE(scroll->width(), 1000 - 4 - 200);
    QCOMPARE(panel->x(), 4);

    w.window.resize(100, 100);
    // The request for 100 by 100 is held at the minimum size, so the view gets 600 - 4 - 200 = 396
    // and the panel is still 200 wide.
    QCOMPARE(w.window.size(), QSize(600, 550));
    testutil::waitFor([&] { return scroll->width() == 600 - 4 - 200; }, 2000);
    QCOMPARE(panel->width(), 200);
}

void FoundationTest::menus()
{
    PrivateWindow w;
    const QList<QAction *> bar = w.window.menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QCOMPARE(bar[0]->menu()->objectName(), QString("menuFile"));
    QCOMPARE(bar[1]->menu()->objectName(), QString("menuView"));

    QStringList file;
    for (QAction *a : bar[0]->menu()->actions()) {
        // Separators become "|", so a single list comparison covers the entries, their order and
        // their grouping.
        file << (a->isSeparator() ? QString("|") : a->objectName());
        QVERIFY(!a->isCheckable());
    }
    QCOMPARE(file, QStringList({"actionLoad_Param", "actionSave_Param", "actionParam_Reset", "actionFit", "|",
                                "actionBatch_Convert", "actionMosaic", "|", "actionSetting", "|", "actionQuit"}));
    QStringList view;
    for (QAction *a : bar[1]->menu()->actions()) {
        // An entry that opens a submenu is listed under the name of that menu. The entry is
        // appended before the size is tested below, so sizes 1 to 3 are the three toggles. All
        // three are unchecked here, even auto size whose setting is on by default, since the
        // start-up step sets the check marks.
        view << (a->isSeparator() ? QString("|") : a->menu() ? a->menu()->objectName() : a->objectName());
        // The view's flags are toggles, the zoom commands are not.
        if (view.size() <= 3)
            QVERIFY2(a->isCheckable() && !a->isChecked(), qPrintable(a->objectName()));
        else
            QVERIFY2(!a->isCheckable(), qPrintable(a->objectName()));
    }
    QCOMPARE(view, QStringList({"actionPreview_Window", "actionAuto_Preview", "actionAuto_Size", "|", "actionZoom_In",
                                "actionZoom_Out", "actionZoom_Fit", "actionZoom_Actual", "|",
                                "menuMagnifier", "|", "menuLanguage"}));
    // The loupe's zooms: one of them, 4 times at first.
    QStringList loupe;
    for (QAction *a : w.window.findChild<QMenu *>("menuMagnifier")->actions()) {
        QVERIFY(a->isCheckable());
        // A star marks the checked entry, so the comparison below also proves that exactly one is
        // checked.
        loupe << a->objectName() + (a->isChecked() ? "*" : "");
    }
    QCOMPARE(loupe, QStringList({"actionMagnifier_Off", "actionMagnifier_2", "actionMagnifier_4*", "actionMagnifier_8",
                                 "actionMagnifier_16"}));
    // One language checked of two, each named in itself.
    QStringList languages;
    // The language menu is reached as the last entry of the view menu, so an entry added after it
    // would break this line as well as the list above.
    for (QAction *a : bar[1]->menu()->actions().last()->menu()->actions()) {
        QVERIFY2(a->isCheckable(), qPrintable(a->objectName()));
        languages << a->text() + (a->isChecked() ? "*" : "");
    }
    QCOMPARE(languages, QStringList({QStringLiteral("日本語*"), "English"}));
    // Quit, the circle's fit and the zoom alone have shortcuts.
    const QMap<QString, QKeySequence> shortcuts{{"actionQuit", QKeySequence("Ctrl+Q")},
                                                {"actionFit", QKeySequence("Ctrl+F")},
                                                {"actionZoom_In", QKeySequence("Ctrl++")},
                                                {"actionZoom_Out", QKeySequence("Ctrl+-")},
                                                {"actionZoom_Fit", QKeySequence("Ctrl+0")},
                                                {"actionZoom_Actual", QKeySequence("Ctrl+1")}};
    // For an action not in the map, value() gives an empty key sequence. The loop therefore also
    // fails on a shortcut that was added without being listed.
    for (QAction *a : w.window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        QCOMPARE(a->shortcut(), shortcuts.value(a->objectName()));
}

// Ctrl+Q, as the close box: the window closes and the settings are saved.
void FoundationTest::quitClosesAndSaves()
{
    PrivateWindow w;
    // Both values differ from their defaults of 3 and 0, so finding them in the file shows that
    // the current members were saved.
    w.probe.penSize() = 9;
    w.probe.outputFileNameType() = 1;
    w.window.show();
    // A shortcut fires only in the active window, so the key press below would be lost if it came
    // earlier.
    QVERIFY(testutil::waitUntilActive(&w.window));
    // With no file beforehand, the one read below can only come from the quit.
    QVERIFY(!QFile::exists(w.settingsFile()));

    QTest::keyClick(&w.window, Qt::Key_Q, Qt::ControlModifier);

    QVERIFY(!w.window.isVisible());
    QScopedPointer<QSettings> s(written(w));
    QCOMPARE(s->value("PenSize").toInt(), 9);
    QCOMPARE(s->value("OutputFileNameType").toInt(), 1);
}

void FoundationTest::icons_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("button");
    QTest::newRow("up") << ":/up.png" << "btnUp";
    QTest::newRow("down") << ":/down.png" << "btnDown";
    QTest::newRow("left") << ":/left.png" << "btnLeft";
    QTest::newRow("right") << ":/right.png" << "btnRight";
    QTest::newRow("large") << ":/large.png" << "btnSizeUp";
    QTest::newRow("small") << ":/small.png" << "btnSizeDown";
}

void FoundationTest::icons()
{
    QFETCH(QString, file);
    QFETCH(QString, button);
    PrivateWindow w;
    // The image is loaded from the resources on its own, because a QIcon made from a file name is
    // not null even if the file cannot be read. The check on the button's icon further down would
    // not notice a missing resource.
    const QImage icon(file);
    QVERIFY2(!icon.isNull(), qPrintable(file));
    QCOMPARE(icon.size(), QSize(16, 16));
    auto *b = w.window.centralWidget()->findChild<QAbstractButton *>(button);
    QVERIFY(b);
    QVERIFY(!b->icon().isNull());
    QCOMPARE(b->iconSize(), QSize(16, 16));
    QCOMPARE(b->text(), QString());
}

// A slot whose name matches no signal would silently never run.
void FoundationTest::noUnconnectedSlots()
{
    // The log must exist before the window, since the slots are connected while the window is
    // being built and Qt reports a failed match at that moment.
    testutil::MessageLog log;
    PrivateWindow w;
    for (const QString &line : log.lines()) {
        // Covers slots matched by their names; the next line covers connections made explicitly,
        // which Qt reports under another name.
        QVERIFY2(!line.contains("connectSlotsByName"), qPrintable(line));
        QVERIFY2(!line.contains("QObject::connect"), qPrintable(line));
    }
}

void FoundationTest::deferredStartup_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("autoSize");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<bool>("autoPreview");
    QTest::newRow("defaults") << QByteArray() << true << false << false;
    QTest::newRow("auto size off") << QByteArray("AutoSize=false\n") << false << false << false;
    QTest::newRow("preview window on") << QByteArray("PreviewWindow=true\n") << true << true << false;
    QTest::newRow("auto preview on") << QByteArray("AutoPreview=true\n") << true << false << true;
    // The three settings take the opposite of their defaults together, which shows that the step
    // applies each without disturbing the others.
    QTest::newRow("all three") << QByteArray("AutoSize=false\nPreviewWindow=true\nAutoPreview=true\n") << false << true << true;
}

void FoundationTest::deferredStartup()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, autoSize);
    QFETCH(bool, preview);
    QFETCH(bool, autoPreview);
    PrivateWindow w(Files{file}, Startup::Running);
    MainWindowProbe &p = w.probe;
    auto *view = w.window.centralWidget()->findChild<QLabel *>("label");
    auto *previewAction = w.window.findChild<QAction *>("actionPreview_Window");
    // Nothing is applied before the step runs.
    QVERIFY(!previewAction->isChecked());
    // PreviewWindow=true in the file has been read by now, but showing the window is left to the
    // step.
    QVERIFY(!p.previewWindow()->isVisible());
    w.window.show();

    // Started after the window is built and shown, so the search at the end covers the messages of
    // the step and what follows it, not those of construction.
    testutil::MessageLog log;
    // Calls the step directly instead of waiting for the one-second timer. The step stops the
    // timer itself, so it does not run a second time.
    p.timeout();
    QVERIFY(!p.startupTimer()->isActive());
    QCOMPARE(p.commandLineBatch(), 0);
    QVERIFY(w.window.isVisible());
    QCOMPARE(view->hasScaledContents(), autoSize);
    // With auto size on, the picture is scaled to the view and a minimum of 320 by 240 keeps the
    // view from shrinking away. With it off, the minimum is lifted.
    QCOMPARE(view->minimumSize(), autoSize ? QSize(320, 240) : QSize(0, 0));
    QCOMPARE(w.window.findChild<QAction *>("actionAuto_Size")->isChecked(), autoSize);
    QCOMPARE(p.previewWindow()->isVisible(), preview);
    QCOMPARE(previewAction->isChecked(), preview);
    QCOMPARE(w.window.findChild<QAction *>("actionAuto_Preview")->isChecked(), autoPreview);
    QCOMPARE(p.autoPreview(), autoPreview);
    // No picture is loaded, so the step must not start a conversion, a preview or a batch, even in
    // the rows that turn auto preview on. The check looks for these names in the log, so it
    // depends on their being logged when the work runs.
    for (const char *work : {"convertImage", "updatePreview", "on_btnPreview_clicked", "batchConvert"})
        QVERIFY2(!log.contains(work), work);
}

// The window reads the program's own command line: keep it to the program's
// name whatever the test runner was given.
int main(int argc, char **argv)
{
    // QApplication keeps a reference to this count, so it has to be a variable that outlives the
    // application object and not a literal.
    int appArgc = 1;
    QApplication app(appArgc, argv);
    FoundationTest test;
    // The real arguments go to Qt Test, so its options, such as the name of a single test, still
    // work. The result is the exit code: 0 when nothing failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_foundation.moc"
