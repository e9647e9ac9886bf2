#include "mainwindow.h"

#include "ui_mainwindow.h"

QString MainWindow::getFormat() const
{
    return outputFormat == 1 ? QStringLiteral("png") : QStringLiteral("jpg");
}

const char *MainWindow::getFormatChar() const
{
    return outputFormat == 1 ? "png" : "jpg";
}

bool MainWindow::writeMap(const QImage &, const QString &, QString *) const { return false; }
void MainWindow::on_btnConvert_clicked() {}
void MainWindow::on_actionConvert_Save_triggered() {}
void MainWindow::on_btnBrowse_clicked() {}
