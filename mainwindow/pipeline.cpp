#include "mainwindow.h"

#include "circlehandles.h"
#include "mappipeline.h"
#include "messagebox.h"
#include "modelmap.h"
#include "previewwindow.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QTimer>
#include <cmath>

namespace {

// A typed centre or radius the model can use: a whole number for the
// classic model, a finite decimal within the circle's reach for the others.
bool fieldValue(const QLineEdit *field, bool real, double *v)
{
    const QString text = field->text().trimmed();
    bool ok = false;
    const double typed = real ? text.toDouble(&ok) : double(text.toInt(&ok, 10));
    if (!ok || (real && !(std::fabs(typed) <= circleReach)))
        return false;
    *v = typed;
    return true;
}

} // namespace

// Each field that holds what the circle can take is taken; any other shows
// the circle's value again, marked, and is not: typed text never becomes 0.
bool MainWindow::updateParameter()
{
    QLineEdit *const fields[] = {ui->lineCenterX, ui->lineCenterY, ui->lineRadius};
    double v[] = {centerX + circleFraction.x, centerY + circleFraction.y, radius + circleFraction.r};
    bool taken[3];
    for (int i = 0; i < 3; ++i) {
        double typed = 0.0;
        taken[i] = fieldValue(fields[i], realCircle(), &typed) && (i < 2 || typed > 0.0);
        if (taken[i])
            v[i] = typed;
    }
    setRealCircle(v[0], v[1], v[2]);
    bool all = true;
    for (int i = 0; i < 3; ++i) {
        if (taken[i])
            continue;
        fields[i]->setText(circleText(i));
        markRefused(fields[i]);
        all = false;
    }
    return all;
}

// Marked until the text is edited again or the circle moves.
void MainWindow::markRefused(QLineEdit *field)
{
    field->setProperty("refused", true);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: #ffd8d8; }"));
    field->setToolTip(showString[realCircle() ? "circle_refused" : "circle_refused_whole"]);
    connect(field, &QLineEdit::textEdited, this, &MainWindow::clearFieldMark, Qt::UniqueConnection);
}

void MainWindow::clearFieldMark()
{
    if (auto *field = qobject_cast<QLineEdit *>(sender()))
        unmark(field);
}

void MainWindow::unmark(QLineEdit *field)
{
    if (!field->property("refused").toBool())
        return;
    field->setProperty("refused", false);
    field->setStyleSheet(QString());
    field->setToolTip(QString());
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
    s.resample = resample;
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

// The map of `picture` under `s`; the classic model through makeMap, as ever.
QImage MainWindow::mapOf(const QImage &picture, const ModelSettings &s)
{
    conversionRefused.clear();
    MapSettings classic;
    const QImage map = s.model != CameraModel::Classic || !classicSettings(s, &classic)
            ? makeModelMap(picture, s, platformMapFormat(), &conversionRefused)
            : makeMap(picture, classic, &outputRatioX, &outputRatioY);
    if (map.isNull() && conversionRefused.isEmpty())
        conversionRefused = QStringLiteral("there is not enough memory for the map");
    return map;
}

QImage MainWindow::convertImage()
{
    qDebug() << "convertImage";
    if (srcImage.isNull())
        return QImage();
    // The circle's own map supersedes any dragged state still waiting.
    ++previewGeneration;
    dragPreviewWaiting = false;
    if (dragPreviewTimer)
        dragPreviewTimer->stop();
    const QImage map = mapOf(srcImage, conversionSettings());
    if (previewWindow->isVisible())
        previewWindow->setImage(map);
    return map;
}

// A map takes longer than a mouse move: moves while one is made only
// replace the circle waiting, which is made next, so the mouse never waits
// and the last state is always shown.
void MainWindow::previewDragged(double x, double y, double r)
{
    if (!autoPreview || !previewWindow->isVisible() || srcImage.isNull())
        return;
    draggedCircle = conversionSettings();
    draggedCircle.centerX = x;
    draggedCircle.centerY = y;
    draggedCircle.radius = r;
    if (!dragPreviewTimer) {
        dragPreviewTimer = new QTimer(this);
        dragPreviewTimer->setSingleShot(true);
        connect(dragPreviewTimer, &QTimer::timeout, this, &MainWindow::dragPreviewTick);
    }
    if (dragPreviewBusy)
        dragPreviewWaiting = true;
    else
        dragPreviewTimer->start(0);
}

void MainWindow::dragPreviewTick()
{
    dragPreviewBusy = true;
    const int generation = previewGeneration;
    // Nearest keeps up with the mouse; the release makes the map itself.
    ModelSettings s = draggedCircle;
    s.resample = Resampling::Nearest;
    const QImage map = mapOf(srcImage, s);
    // A release while the map was made has shown the circle itself.
    if (previewWindow->isVisible() && generation == previewGeneration)
        previewWindow->setImage(map);
    dragPreviewBusy = false;
    if (dragPreviewWaiting) {
        dragPreviewWaiting = false;
        dragPreviewTimer->start(0);
    }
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
