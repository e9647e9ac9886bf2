#include "mainwindow.h"

#include "mapfile.h"
#include "messagebox.h"
#include "modelmap.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// A name that ends in the other format's suffix gets the chosen one, since
// the file's contents follow the setting; any other name is kept as typed.
QString withFormatSuffix(const QString &path, const QString &format)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const bool jpegName = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpe");
    const bool otherFormat = format == QLatin1String("png") ? jpegName : suffix == QLatin1String("png");
    if (!otherFormat)
        return path;
    return path.left(path.size() - suffix.size()) + format;
}

} // namespace

QString MainWindow::getFormat() const
{
    return outputFormat == 1 ? QStringLiteral("png") : QStringLiteral("jpg");
}

const char *MainWindow::getFormatChar() const
{
    return outputFormat == 1 ? "png" : "jpg";
}

// The format is always named: the contents follow the setting, not the file
// name's suffix.
bool MainWindow::writeMap(const QImage &map, const QString &path, QString *error) const
{
    return writeMapFile(map, path, getFormatChar(), outputQuality, error);
}

// The folder of the last output, with the name as the field shows it now.
QString MainWindow::outputPath() const
{
    return QFileInfo(saveFileName).absolutePath() + "/" + ui->lineSaveFilename->text();
}

bool MainWindow::confirmOverwrite()
{
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(ui->btnConvert->text());
    box.setText(ui->lineSaveFilename->text() + showString["overwrite_question"]);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::on_btnConvert_clicked()
{
    qDebug() << "on_btnConvert_clicked";
    if (srcImage.isNull())
        return;
    updateParameter();
    const QString path = withFormatSuffix(outputPath(), getFormat());
    if (path != outputPath())
        ui->lineSaveFilename->setText(QFileInfo(path).fileName());
    saveFileName = path;
    // A map that would show nothing is never saved as if it were one.
    const QString refused = conversionProblem(srcImage.size(), conversionSettings());
    if (!refused.isEmpty()) {
        tellConversionProblem(refused);
        return;
    }
    if (QFileInfo::exists(path) && !confirmOverwrite())
        return;
    const QImage map = convertImage();
    if (map.isNull()) {
        tellConversionProblem(conversionRefused);
        return;
    }
    QString error;
    if (!writeMap(map, path, &error)) {
        qDebug() << "save failed:" << path << error;
        showMessage(this, QMessageBox::Warning, ui->btnConvert->text(), path + showString["save_error"]);
        return;
    }
    showMessage(this, QMessageBox::Information, ui->btnConvert->text(), path + showString["saved_file"]);
}

void MainWindow::on_actionConvert_Save_triggered()
{
    on_btnConvert_clicked();
}

void MainWindow::on_btnBrowse_clicked()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(showString["save_image_filter"] + getFormat() + ")");
    dialog.setDirectory(QFileInfo(saveFileName).absolutePath());
    dialog.setWindowTitle(showString["save_image_title"]);
    if (!dialog.exec() || dialog.selectedFiles().isEmpty())
        return;
    saveFileName = dialog.selectedFiles().first();
    ui->lineSaveFilename->setText(QFileInfo(saveFileName).fileName());
    ui->lineSaveFilename->setToolTip(saveFileName);
}
