/*
 * Puts every main-window text in place and switches the interface between Japanese and English.
 * Widgets, menu actions and window titles are set directly, while message texts go into
 * showString, which other methods search by key when they build a dialog. At start-up
 * readShowString loads the texts and then the settings. A language action runs chooseLanguage,
 * which sets the shared language, reloads the texts without the settings and emits
 * languageChanged. The menu's check marks are taken from that shared language, not from the click.
 */
#include "mainwindow.h"

#include "langgroup.h"
#include "previewwindow.h"
#include "uilanguage.h"
#include "ui_mainwindow.h"

#include <QActionGroup>

namespace {

// Texts the main window needs later (messages, dialog titles and filters),
// with their built-in Japanese and English texts. A text that follows a
// path or a number starts with the space or punctuation it needs.
const struct {
    // Other methods look a message up by this exact spelling, as on_btnConvert_clicked does with
    // showString["save_error"], so a key has to be renamed in both places.
    const char *key;
    // readTexts decodes this with QString::fromUtf8, so the literals have to be UTF-8 in the built
    // program.
    const char *japanese;
    // Some entries are fragments: on_btnBrowse_clicked builds its filter from "Pictures (*." +
    // "png" + ")", giving "Pictures (*.png)". Closing the bracket here would break that filter,
    // and the Japanese text has to stay open in the same way.
    const char *english;
} messageKeys[] = {
    {"title", "Sferalo 画像変換ツール", "Sferalo Image Converter"},
    {"file_filter", "画像ファイル (*.gif *.png *.jpg)", "Pictures (*.gif *.png *.jpg)"},
    {"open_file", "表示したい画像ファイルを選択して下さい", "Choose the picture to open"},
    {"open_error", " は開けませんでした", " cannot be opened"},
    {"overwrite_question", " は既にファイルが存在します。\nファイルを上書きしますか？\n（上書する前のファイルには戻せません）",
     " already exists.\nReplace it?\n(The file it replaces cannot be brought back.)"},
    {"saved_file", " へ保存されました", " is saved"},
    {"save_error", " へ保存できませんでした", " could not be written"},
    {"settings_save_error", " へ設定を保存できませんでした", ": the settings could not be saved there"},
    {"settings_not_ini", " は設定ファイルとして読めないため、書き換えずに残します",
     " cannot be read as a settings file, so it is left as it is"},
    {"inifile_filter", "選択範囲 (*.ini)", "Circle (*.ini)"},
    {"save_inifile", "中心点、半径をファイルへ保存します、ファイル名を指定して下さい",
     "Name the file to save the centre and radius in"},
    {"save_inifile_title", "中心点、半径の保存", "Save the centre and radius"},
    {"load_inifile", "中心点、半径をファイルから読込ます、ファイル名を指定して下さい",
     "Choose the file to load the centre and radius from"},
    {"batch_btn_stop", "中止", "Stop"},
    {"batch_success", "複数画像ファイル変換が終了しました", "The batch conversion has finished"},
    {"batch_fail1", "複数画像ファイル変換は失敗しました\n(", "The batch conversion failed\n("},
    {"batch_fail2", "個成功, ", " converted, "},
    {"batch_fail3", "個失敗)", " failed)"},
    {"batch_refused", "入力画像を上書きしてしまうため、出力先を変えるまで変換しません",
     "Maps would overwrite input pictures: nothing is converted until the output changes"},
    {"batch_replaces_input", " の地図が入力画像を上書きします: ", ": its map would overwrite the input picture "},
    {"batch_name_clash",
     "次の入力画像は地図が同じファイル名になり、互いに上書きしてしまいます。\n連番のファイル名（map_0, map_1, ...）で変換しますか？",
     "The maps of these pictures would get the same file name and overwrite each other.\n"
     "Convert them with numbered names (map_0, map_1, ...)?"},
    {"batch_writes_to", " → ", " → "},
    {"batch_numbered_names", "連番で変換", "Numbered names"},
    {"batch_failures", "変換できなかったファイル:", "Files not converted:"},
    {"batch_more1", "ほか ", "and "},
    {"batch_more2", " 件", " more"},
    {"circle_refused", "中心点と半径は数で入力して下さい（半径は 0 より大きく）",
     "Enter the centre and radius as numbers (the radius above 0)"},
    {"fit_failed", "円盤が見つかりませんでした: ", "No disk was found: "},
    {"fit_result", "自動検出  中心 ±%1, ±%2 px  半径 ±%3 px  周縁 %4 %",
     "Detected  centre ±%1, ±%2 px  radius ±%3 px  limb %4 %"},
    {"circle_refused_whole", "中心点と半径は整数で入力して下さい（半径は 0 より大きく）",
     "Enter the centre and radius as whole numbers (the radius above 0)"},
    {"convert_refused", "この設定では変換できません: ", "These settings cannot convert: "},
    {"save_image_filter", "画像ファイル (*.", "Pictures (*."},
    {"save_image_title", "画像変換後のファイル名を指定して下さい", "Name the file of the converted map"},
    {"preview_window_title", "Sferalo 画像変換ツール（プレビュー）", "Sferalo Image Converter (preview)"},
};

// Starts with a space because readTexts appends it straight to the title.
const char *const versionText = " 1.02";

} // namespace

// The texts come first because readSettings can already raise a message: checkSettingsText uses
// showString when the settings file is not INI text. langFileName and settingFileName must be set
// before this runs.
void MainWindow::readShowString()
{
    readTexts();
    readSettings();
}

// Can be run again at any time, since each call sets the same widgets and keys anew. The form and
// previewWindow must exist by then. Widget calls pass only an English text, whereas the showString
// entries have no widget behind them and so bring both languages.
void MainWindow::readTexts()
{
    LangGroup lang(langFileName, "main");
    lang.applyText("lbl_1", ui->label_1, "1) Open a picture");
    lang.applyText("lbl_2", ui->label_2, "2) Mark the disk with the\nmouse, adjust it below");
    lang.applyText("lbl_3", ui->label_3, "3) Check the map in the\npreview window");
    lang.applyText("lbl_4", ui->label_4, "4) Convert and save\nthe map");
    lang.applyText("lbl_4_2", ui->label_4_2, "Map file name");
    lang.applyText("btn_open", ui->btnImageRead, "Open");
    lang.applyText("btn_preview", ui->btnPreview, "Preview");
    lang.applyText("lbl_center", ui->label_center, "Centre (x, y)");
    lang.applyText("lbl_radius", ui->label_radius, "Radius");
    lang.applyText("btn_conv", ui->btnConvert, "Convert");
    lang.applyText("btn_browse", ui->btnBrowse, "Browse");
    lang.applyText("menu_file", ui->menuFile, "File");
    lang.applyText("menu_show", ui->menuView, "View");
    lang.applyText("menu_language", ui->menuLanguage, "Language");
    lang.applyText("cmd_load_param", ui->actionLoad_Param, "Load Centre and Radius...");
    lang.applyText("cmd_save_param", ui->actionSave_Param, "Save Centre and Radius...");
    lang.applyText("cmd_reset_param", ui->actionParam_Reset, "Reset Centre and Radius");
    lang.applyText("cmd_fit", ui->actionFit, "Detect the Circle");
    lang.applyText("btn_fit", ui->btnFit, "Detect");
    lang.applyToolTip("tip_fit", ui->btnFit, "Fits the circle to the globe's disk in the picture");
    lang.applyText("cmd_batch_conv", ui->actionBatch_Convert, "Batch Conversion");
    lang.applyText("cmd_mosaic", ui->actionMosaic, "Mosaic (One Map from Several Pictures)...");
    lang.applyText("cmd_setting", ui->actionSetting, "Settings...");
    lang.applyText("cmd_preview_window", ui->actionPreview_Window, "Preview Window");
    lang.applyText("cmd_auto_preview", ui->actionAuto_Preview, "Auto Preview");
    // This action can also switch fitting off; "Fit to Window" below only switches it on.
    lang.applyText("cmd_auto_size", ui->actionAuto_Size, "Fit to Window Automatically");
    lang.applyText("cmd_zoom_in", ui->actionZoom_In, "Zoom In");
    lang.applyText("cmd_zoom_out", ui->actionZoom_Out, "Zoom Out");
    lang.applyText("cmd_zoom_fit", ui->actionZoom_Fit, "Fit to Window");
    lang.applyText("cmd_zoom_actual", ui->actionZoom_Actual, "Actual Size (1:1)");
    lang.applyText("cmd_quit", ui->actionQuit, "Quit");
    lang.applyText("menu_magnifier", ui->menuMagnifier, "Loupe");
    lang.applyText("cmd_magnifier_off", ui->actionMagnifier_Off, "Off");
    lang.applyText("cmd_magnifier_2", ui->actionMagnifier_2, "2×");
    lang.applyText("cmd_magnifier_4", ui->actionMagnifier_4, "4×");
    lang.applyText("cmd_magnifier_8", ui->actionMagnifier_8, "8×");
    lang.applyText("cmd_magnifier_16", ui->actionMagnifier_16, "16×");
    // Has to run before the window titles are set, because both are read from showString.
    for (const auto &k : messageKeys)
        lang.store(showString, k.key, QString::fromUtf8(k.japanese), k.english);

    // The version is added to the window title alone; showString["title"] stays bare for message
    // boxes such as the one in tellSettingsProblem.
    setWindowTitle(showString["title"] + versionText);
    previewWindow->setWindowTitle(showString["preview_window_title"]);
    showLanguageChoice();
}

// Each language is named in itself, so that a user who cannot read the
// interface still finds their own.
void MainWindow::showLanguageChoice()
{
    // readTexts comes here on every language change, so the group is built once and then kept. It
    // is exclusive by default, so checking one action unchecks the other.
    if (!languageGroup) {
        languageGroup = new QActionGroup(this);
        languageGroup->addAction(ui->actionLanguageJapanese);
        languageGroup->addAction(ui->actionLanguageEnglish);
    }
    // setChecked does not emit triggered, so setting the marks cannot call chooseLanguage again.
    ui->actionLanguageJapanese->setChecked(uiLanguage() == UiLanguage::Japanese);
    ui->actionLanguageEnglish->setChecked(uiLanguage() == UiLanguage::English);
}

// At once: every text is read again, from the form's own (Japanese) ones,
// the chosen language and the language file, as at start-up.
void MainWindow::chooseLanguage(UiLanguage language)
{
    // Choosing the current language reloads nothing and emits no languageChanged; only the check
    // marks are set again.
    if (language == uiLanguage()) {
        showLanguageChoice();
        return;
    }
    // Must precede readTexts, which ends by setting the check marks from uiLanguage(). The choice
    // reaches the settings file at the next saveSetting, not here.
    setUiLanguage(language);
    // Not readShowString: that would also read the settings file and replace the current circle,
    // model and sizes with the saved ones.
    readTexts();
    // A field marked as refused keeps its reason, in the new language.
    for (QLineEdit *field : {ui->lineCenterX, ui->lineCenterY, ui->lineRadius})
        if (!field->toolTip().isEmpty())
            field->setToolTip(showString[realCircle() ? "circle_refused" : "circle_refused_whole"]);
    // With a picture loaded this goes through showFitNote again, now that showString holds the new
    // language; without one it returns at once.
    updateSelect();
    // Emitted last, so that a directly connected slot finds the new texts already in place.
    emit languageChanged();
}

// The action's checked state is not used: chooseLanguage compares the language itself, so a click
// on the one already in use is harmless.
void MainWindow::on_actionLanguageJapanese_triggered()
{
    chooseLanguage(UiLanguage::Japanese);
}

void MainWindow::on_actionLanguageEnglish_triggered()
{
    chooseLanguage(UiLanguage::English);
}
