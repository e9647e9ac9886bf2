#include "mainwindow.h"

#include "langgroup.h"
#include "previewwindow.h"
#include "ui_mainwindow.h"

namespace {

// Texts the main window needs later (messages, dialog titles and filters),
// with their built-in Japanese defaults.
const struct {
    const char *key;
    const char *builtIn;
} messageKeys[] = {
    {"title", "Sferalo 画像変換ツール"},
    {"file_filter", "画像ファイル (*.gif *.png *.jpg)"},
    {"open_file", "表示したい画像ファイルを選択して下さい"},
    {"open_error", " は開けませんでした"},
    {"overwrite_question", " は既にファイルが存在します。\nファイルを上書きしますか？\n（上書する前のファイルには戻せません）"},
    {"saved_file", " へ保存されました"},
    {"save_error", " へ保存できませんでした"},
    {"settings_save_error", " へ設定を保存できませんでした"},
    {"settings_not_ini", " は設定ファイルとして読めないため、書き換えずに残します"},
    {"inifile_filter", "選択範囲 (*.ini)"},
    {"save_inifile", "中心点、半径をファイルへ保存します、ファイル名を指定して下さい"},
    {"save_inifile_title", "中心点、半径の保存"},
    {"load_inifile", "中心点、半径をファイルから読込ます、ファイル名を指定して下さい"},
    {"batch_btn_stop", "中止"},
    {"batch_success", "複数画像ファイル変換が終了しました"},
    {"batch_fail1", "複数画像ファイル変換は失敗しました\n("},
    {"batch_fail2", "個成功, "},
    {"batch_fail3", "個失敗)"},
    {"batch_refused", "入力画像を上書きしてしまうため、出力先を変えるまで変換しません"},
    {"batch_replaces_input", " の地図が入力画像を上書きします: "},
    {"batch_name_clash", "次の入力画像は地図が同じファイル名になり、互いに上書きしてしまいます。\n連番のファイル名（map_0, map_1, ...）で変換しますか？"},
    {"batch_writes_to", " → "},
    {"batch_numbered_names", "連番で変換"},
    {"batch_failures", "変換できなかったファイル:"},
    {"batch_more1", "ほか "},
    {"batch_more2", " 件"},
    {"circle_refused", "中心点と半径は数で入力して下さい（半径は 0 より大きく）"},
    {"fit_failed", "円盤が見つかりませんでした: "},
    {"fit_result", "自動検出  中心 ±%1, ±%2 px  半径 ±%3 px  周縁 %4 %"},
    {"circle_refused_whole", "中心点と半径は整数で入力して下さい（半径は 0 より大きく）"},
    {"convert_refused", "この設定では変換できません: "},
    {"save_image_filter", "画像ファイル (*."},
    {"save_image_title", "画像変換後のファイル名を指定して下さい"},
    {"preview_window_title", "Sferalo 画像変換ツール（プレビュー）"},
};

const char *const versionText = " 1.02";

} // namespace

void MainWindow::readShowString()
{
    readTexts();
    readSettings();
}

void MainWindow::readTexts()
{
    LangGroup lang(langFileName, "main");
    lang.applyText("lbl_1", ui->label_1);
    lang.applyText("lbl_2", ui->label_2);
    lang.applyText("lbl_3", ui->label_3);
    lang.applyText("lbl_4", ui->label_4);
    lang.applyText("lbl_4_2", ui->label_4_2);
    lang.applyText("btn_open", ui->btnImageRead);
    lang.applyText("btn_preview", ui->btnPreview);
    lang.applyText("lbl_center", ui->label_center);
    lang.applyText("lbl_radius", ui->label_radius);
    lang.applyText("btn_conv", ui->btnConvert);
    lang.applyText("btn_browse", ui->btnBrowse);
    const QString fileMenu = lang.text("menu_file");
    if (!fileMenu.isEmpty())
        ui->menuFile->setTitle(fileMenu);
    const QString viewMenu = lang.text("menu_show");
    if (!viewMenu.isEmpty())
        ui->menuView->setTitle(viewMenu);
    lang.applyText("cmd_load_param", ui->actionLoad_Param);
    lang.applyText("cmd_save_param", ui->actionSave_Param);
    lang.applyText("cmd_reset_param", ui->actionParam_Reset);
    lang.applyText("cmd_fit", ui->actionFit);
    lang.applyText("btn_fit", ui->btnFit);
    lang.applyText("cmd_batch_conv", ui->actionBatch_Convert);
    lang.applyText("cmd_mosaic", ui->actionMosaic);
    lang.applyText("cmd_setting", ui->actionSetting);
    lang.applyText("cmd_preview_window", ui->actionPreview_Window);
    lang.applyText("cmd_auto_preview", ui->actionAuto_Preview);
    lang.applyText("cmd_auto_size", ui->actionAuto_Size);
    lang.applyText("cmd_quit", ui->actionQuit);
    for (const auto &k : messageKeys)
        lang.store(showString, k.key, QString::fromUtf8(k.builtIn));

    setWindowTitle(showString["title"] + versionText);
    previewWindow->setWindowTitle(showString["preview_window_title"]);
}
