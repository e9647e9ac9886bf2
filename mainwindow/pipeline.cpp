#include "mainwindow.h"

#include "mappipeline.h"
#include "previewwindow.h"
#include "ui_mainwindow.h"

#include <QDebug>

void MainWindow::updateParameter()
{
    radius = ui->lineRadius->text().toInt(nullptr, 10);
    centerX = ui->lineCenterX->text().toInt(nullptr, 10);
    centerY = ui->lineCenterY->text().toInt(nullptr, 10);
}

MapSettings MainWindow::mapSettings() const
{
    MapSettings s;
    s.centerX = centerX;
    s.centerY = centerY;
    s.radius = radius;
    s.distance = distance;
    s.outputSizeX = outputSizeX;
    s.outputSizeY = outputSizeY;
    s.latitude = latitude;
    s.longitude = longitude;
    s.azimuth = azimuth;
    return s;
}

QImage MainWindow::convertImage()
{
    qDebug() << "convertImage";
    if (srcImage.isNull())
        return QImage();
    const QImage map = makeMap(srcImage, mapSettings(), &outputRatioX, &outputRatioY);
    if (previewWindow->isVisible())
        previewWindow->setImage(map);
    return map;
}

void MainWindow::updatePreview()
{
    qDebug() << "updatePreview";
    if (previewWindow->isVisible() && autoPreview)
        convertImage();
}

void MainWindow::on_btnPreview_clicked()
{
    ui->actionPreview_Window->setChecked(true);
    previewWindow->show();
    qDebug() << "on_btnPreview_clicked";
    convertImage();
}

void MainWindow::on_actionPreview_Window_triggered(bool checked)
{
    if (checked)
        on_btnPreview_clicked();
    else
        previewWindow->hide();
}

void MainWindow::on_actionAuto_Preview_triggered(bool checked)
{
    autoPreview = checked;
}

void MainWindow::slotPreviewWindowHidden()
{
    ui->actionPreview_Window->setChecked(false);
}
