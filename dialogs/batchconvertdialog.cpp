/*
 * Lets the user pick the pictures, output folder and options of a batch run, and hands them over
 * through public members without converting or sorting anything itself. exec() copies the members
 * into the widgets. File and folder choices are written to the members at once, while the radio
 * buttons and check boxes are read back only when one of the two closing buttons is clicked. The
 * texts must be loaded before exec(), since the count label and the choosers take theirs from
 * showString.
 */
#include "batchconvertdialog.h"

#include "langgroup.h"
#include "pictureloading.h"
#include "ui_batchconvertdialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// Runs a folder chooser; empty when cancelled or nothing was chosen.
QString chooseFolder(QWidget *parent, const QString &start, const QString &title)
{
    // Callers take an empty result as "leave things as they are", so a cancelled chooser changes
    // nothing.
    QFileDialog dialog(parent, QString(), QString(), QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setDirectory(start);
    dialog.setWindowTitle(title);
    if (!dialog.exec() || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// Only the folder's own images; QDir's default order (by name, case ignored).
QStringList imagesIn(const QString &folder)
{
    // Subfolders are not searched. A folder without pictures gives an empty list, not an error.
    QDir dir(folder);
    dir.setNameFilters(pictureNameFilters());
    dir.setFilter(QDir::Files);
    QStringList paths;
    for (const QString &name : dir.entryList())
        paths.append(folder + "/" + name);
    return paths;
}

} // namespace

BatchConvertDialog::BatchConvertDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::BatchConvertDialog)
{
    // Also connects the on_<object>_<signal> slots by name, so renaming a widget in the form or a
    // slot here silently breaks the link.
    ui->setupUi(this);
}

BatchConvertDialog::~BatchConvertDialog()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

// Gives each widget its text in the chosen language. The label and button texts set in the form
// serve as the Japanese ones, so only the English is passed here. It can be called again after a
// change of language.
void BatchConvertDialog::readShowString()
{
    LangGroup lang(langFileName, QStringLiteral("batch_convert"));
    lang.applyText("lbl_1", ui->label_1, "Converts many pictures with the current centre and radius");
    lang.applyText("lbl_2", ui->label_2, "Input files (choose several files or a folder)");
    lang.applyText("lbl_3", ui->label_3, "Input files (order of conversion)");
    lang.applyText("lbl_4", ui->label_4, "Output files");
    lang.applyText("lbl_5", ui->label_5, "Output file names");
    lang.applyText("btn_file", ui->btnSelectFiles, "Choose Files");
    lang.applyText("btn_folder", ui->btnSelectFolder, "Choose Folder");
    lang.applyText("btn_output", ui->btnOutputFolder, "Choose Folder");
    lang.applyText("btn_convert", ui->btnConvert, "Convert");
    lang.applyText("btn_cancel", ui->btnClose, "Cancel");
    lang.applyText("btn_sort1", ui->radioSortType1, "File name (A to Z)");
    lang.applyText("btn_sort2", ui->radioSortType2, "Date modified (newest first)");
    lang.applyText("btn_filename1", ui->radioFilename1, "Same as the input");
    lang.applyText("btn_filename2", ui->radioFilename2, "Numbered: map_0, map_1, ...");
    // These texts belong to no widget, so the Japanese is given here and the result is kept in
    // showString until a chooser or the count label needs it.
    lang.store(showString, "file_filter", QStringLiteral("画像ファイル (*.gif *.png *.jpg)"), "Pictures (*.gif *.png *.jpg)");
    lang.store(showString, "file_open_title", QStringLiteral("変換するファイルを選択して下さい"), "Choose the pictures to convert");
    lang.store(showString, "file_selected", QStringLiteral(" 個のファイルが選択されました"), " file(s) chosen");
    lang.store(showString, "folder_open_title", QStringLiteral("変換するファイルが含まれるフォルダを選択して下さい"),
               "Choose the folder of the pictures to convert");
    lang.store(showString, "output_open_title", QStringLiteral("変換後のファイルを保存するフォルダを選択して下さい"),
               "Choose the folder to save the maps in");
    lang.applyTitle("title", this, "Sferalo Image Converter (batch conversion)");
    lang.applyText("chk_overwrite", ui->checkOverwrite, "Overwrite existing output files");
    lang.applyText("chk_open_filer", ui->checkOpenFiler, "Open in Explorer afterwards (Windows only)");
    lang.applyText("chk_fit", ui->checkFit, "Detect the circle in each picture");
}

// Brings the widgets in line with the members before showing the dialog, so whatever the caller
// set beforehand is what the user sees.
int BatchConvertDialog::exec()
{
    showSelectCount();
    ui->labelOutputFolder->setText(outputFolder);
    // There is no final else: a value other than 0 or 1 sets neither button.
    if (inputFileSortType == 0)
        ui->radioSortType1->setChecked(true);
    else if (inputFileSortType == 1)
        ui->radioSortType2->setChecked(true);
    if (outputFileNameType == 0)
        ui->radioFilename1->setChecked(true);
    else if (outputFileNameType == 1)
        ui->radioFilename2->setChecked(true);
    ui->checkOverwrite->setChecked(overwrite);
    ui->checkOpenFiler->setChecked(openFiler);
    ui->checkFit->setChecked(fitEach);
    // Return cancels unless a button has the focus.
    ui->btnClose->setDefault(true);
    return QDialog::exec();
}

// The stored text starts with its own space, so 3 files read "3 file(s) chosen". Call it after
// each change of batchFileList, as nothing else updates the label.
void BatchConvertDialog::showSelectCount()
{
    ui->labelSelectCount->setText(QString::number(batchFileList.size()) + showString["file_selected"]);
}

// A new choice replaces the earlier list and does not add to it. Cancelling keeps both the list
// and the start folder.
void BatchConvertDialog::on_btnSelectFiles_clicked()
{
    QFileDialog dialog(this, QString(), QString(), QString());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(withPictureFilters(showString["file_filter"]));
    dialog.setDirectory(inputFolder);
    dialog.setWindowTitle(showString["file_open_title"]);
    if (!dialog.exec())
        return;
    batchFileList = dialog.selectedFiles();
    // first() must not be called on an empty list, hence the test.
    if (!batchFileList.isEmpty())
        inputFolder = QFileInfo(batchFileList.first()).absolutePath();
    showSelectCount();
}

// Here the chosen folder itself becomes the next start folder; for single files it is the folder
// that holds them.
void BatchConvertDialog::on_btnSelectFolder_clicked()
{
    const QString folder = chooseFolder(this, inputFolder, showString["folder_open_title"]);
    if (folder.isEmpty())
        return;
    inputFolder = folder;
    // Replaces the list even when the folder has no pictures; the count then shows 0.
    batchFileList = imagesIn(folder);
    showSelectCount();
}

// The output folder is remembered apart from the input folder, so choosing one does not move the
// other. Whether it can be written to is not tested here.
void BatchConvertDialog::on_btnOutputFolder_clicked()
{
    const QString folder = chooseFolder(this, outputFolder, showString["output_open_title"]);
    if (folder.isEmpty())
        return;
    outputFolder = folder;
    ui->labelOutputFolder->setText(outputFolder);
}

// Radio buttons and check boxes reach the members only through the two
// buttons; a button left unchecked keeps the member as it was.
void BatchConvertDialog::readWidgets()
{
    if (ui->radioSortType1->isChecked())
        inputFileSortType = 0;
    if (ui->radioSortType2->isChecked())
        inputFileSortType = 1;
    if (ui->radioFilename1->isChecked())
        outputFileNameType = 0;
    if (ui->radioFilename2->isChecked())
        outputFileNameType = 1;
    overwrite = ui->checkOverwrite->isChecked();
    openFiler = ui->checkOpenFiler->isChecked();
    fitEach = ui->checkFit->isChecked();
}

// The widgets are read before accept(), so that the members are up to date when exec() returns to
// the caller.
void BatchConvertDialog::on_btnConvert_clicked()
{
    readWidgets();
    accept();
}

// Cancelling keeps the options as well, so the caller finds them changed and must go by exec()'s
// result to know whether to convert. Files and folders chosen before stay in the members too.
void BatchConvertDialog::on_btnClose_clicked()
{
    readWidgets();
    reject();
}
