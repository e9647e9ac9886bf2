#include "mainwindow.h"

#include "option.h"

// The classic model takes the circle rounded to whole pixels; the others
// start from the circle as it is.
void MainWindow::takeModel(CameraModel model, std::optional<double> f, SweepAxis axis)
{
    const ModelSettings before = conversionSettings();
    cameraModel = model;
    flattening = f;
    sweep = axis;
    setRealCircle(before.centerX, before.centerY, before.radius);
    updateScreenParameter();
}

// The dialog edits copies; the window takes them back only when accepted.
void MainWindow::on_actionSetting_triggered()
{
    Option dialog(this);
    dialog.langFileName = langFileName;
    dialog.readShowString();
    dialog.distance = distance;
    dialog.outputSizeX = outputSizeX;
    dialog.outputSizeY = outputSizeY;
    dialog.outputQuality = outputQuality;
    dialog.outputFormat = outputFormat;
    dialog.latitude = latitude;
    dialog.longitude = longitude;
    dialog.azimuth = azimuth;
    dialog.penSize = penSize;
    dialog.penColorName = penColor.name(QColor::HexArgb);
    dialog.model = cameraModel;
    dialog.flattening = flattening;
    dialog.sweep = sweep;
    dialog.resample = resample;
    if (!dialog.exec())
        return;
    distance = dialog.distance;
    outputSizeX = dialog.outputSizeX;
    outputSizeY = dialog.outputSizeY;
    outputQuality = dialog.outputQuality;
    outputFormat = dialog.outputFormat;
    latitude = dialog.latitude;
    longitude = dialog.longitude;
    azimuth = dialog.azimuth;
    penSize = dialog.penSize;
    penColor.setNamedColor(dialog.penColorName);
    resample = dialog.resample;
    takeModel(dialog.model, dialog.flattening, dialog.sweep);
    updateSelect();
    updatePreview();
}
