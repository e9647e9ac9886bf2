#include "mainwindow.h"

#include "circlehandles.h"
#include "mappipeline.h"
#include "messagebox.h"
#include "modelmap.h"
#include "previewwindow.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <cmath>

namespace {

// A typed centre or radius of the real-valued models: a finite number
// within the reach of the circle's geometry.
bool realField(const QLineEdit *field, double *v)
{
    bool ok = false;
    const double typed = field->text().trimmed().toDouble(&ok);
    if (!ok || !(std::fabs(typed) <= circleReach))
        return false;
    *v = typed;
    return true;
}

} // namespace

void MainWindow::updateParameter()
{
    if (realCircle()) {
        readRealFields(nullptr);
        return;
    }
    radius = ui->lineRadius->text().toInt(nullptr, 10);
    centerX = ui->lineCenterX->text().toInt(nullptr, 10);
    centerY = ui->lineCenterY->text().toInt(nullptr, 10);
}

// What cannot be a circle keeps the value before it, and the fields show
// the circle that is taken.
bool MainWindow::readRealFields(QString *why)
{
    double x = centerX + circleFraction.x;
    double y = centerY + circleFraction.y;
    double r = radius + circleFraction.r;
    const bool centreRead = realField(ui->lineCenterX, &x) & realField(ui->lineCenterY, &y);
    double typedRadius = r;
    const bool radiusRead = realField(ui->lineRadius, &typedRadius) && typedRadius > 0.0;
    setRealCircle(x, y, radiusRead ? typedRadius : r);
    if (centreRead && radiusRead)
        return true;
    updateScreenParameter();
    if (why)
        *why = showString["circle_refused"];
    return false;
}

void MainWindow::setRealCircle(double x, double y, double r)
{
    centerX = nearestWhole(x);
    centerY = nearestWhole(y);
    radius = nearestWhole(r);
    if (!realCircle()) {
        circleFraction = {};
        return;
    }
    circleFraction.x = x - centerX;
    circleFraction.y = y - centerY;
    circleFraction.r = r - radius;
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

ModelSettings MainWindow::conversionSettings() const
{
    ModelSettings s = modelSettings(mapSettings());
    s.model = cameraModel;
    s.flattening = flattening;
    s.sweep = sweep;
    if (realCircle()) {
        s.centerX += circleFraction.x;
        s.centerY += circleFraction.y;
        s.radius += circleFraction.r;
    }
    return s;
}

void MainWindow::tellConversionProblem(const QString &why)
{
    showMessage(this, QMessageBox::Warning, ui->btnConvert->text(), showString["convert_refused"] + why);
}

QImage MainWindow::convertImage()
{
    qDebug() << "convertImage";
    if (srcImage.isNull())
        return QImage();
    conversionRefused.clear();
    const QImage map = realCircle()
            ? makeModelMap(srcImage, conversionSettings(), platformMapFormat(), &conversionRefused)
            : makeMap(srcImage, mapSettings(), &outputRatioX, &outputRatioY);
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
