#include "mainwindow.h"

#include "inifile.h"
#include "messagebox.h"
#include "settingsfile.h"
#include "ui_mainwindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace {

// The parameter-file dialogs start in the folder of the last picture.
void startInPictureFolder(QFileDialog &dialog, const QString &loadFileName)
{
    if (!loadFileName.isEmpty())
        dialog.setDirectory(QFileInfo(loadFileName).absolutePath());
}

QString chooseFile(QFileDialog &dialog)
{
    if (!dialog.exec() || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

void MainWindow::writeParam()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(showString["inifile_filter"]);
    startInPictureFolder(dialog, loadFileName);
    dialog.setDefaultSuffix(QStringLiteral("ini"));
    dialog.selectFile("SF_map_param");
    dialog.setWindowTitle(showString["save_inifile"]);
    QString path = chooseFile(dialog);
    if (path.isEmpty())
        return;
    // The load dialog lists *.ini only.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".ini");

    updateParameter();
    // Confirm only what really reached the disk; a failed write keeps the old file.
    const bool written = inifile::write(path, settingsfile::circleValues(conversionSettings()));
    if (!written) {
        showMessage(this, QMessageBox::Warning, showString["save_inifile_title"], path + showString["save_error"]);
        return;
    }
    showMessage(this, QMessageBox::Information, showString["save_inifile_title"], path + showString["saved_file"]);
}

void MainWindow::readParam()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(showString["inifile_filter"]);
    startInPictureFolder(dialog, loadFileName);
    dialog.setWindowTitle(showString["load_inifile"]);
    const QString path = chooseFile(dialog);
    if (path.isEmpty())
        return;

    // A file that cannot be read as a circle gives no circle, as a file
    // without the keys does.
    ModelSettings circle;
    circle.centerX = circle.centerY = circle.radius = 0.0;
    settingsfile::readCircle(path, &circle);
    setRealCircle(circle.centerX, circle.centerY, circle.radius);
    updateScreenParameter();
    updateSelect();
}

void MainWindow::on_actionSave_Param_triggered()
{
    writeParam();
}

void MainWindow::on_actionLoad_Param_triggered()
{
    readParam();
}
