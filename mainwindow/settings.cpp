#include "mainwindow.h"

#include "inifile.h"
#include "settingdefaults.h"
#include "previewwindow.h"

#include <QSettings>
#include <QVariant>

namespace {

QSettings *openSettings(const QString &fileName)
{
    auto *s = new QSettings(fileName, QSettings::IniFormat);
    inifile::useProgramFormat(*s);
    return s;
}

} // namespace

// A key that is present but does not convert gives the conversion's own
// result (0, 0.0, false), not the default: that is what QVariant does.
void MainWindow::readSettings()
{
    QScopedPointer<QSettings> s(openSettings(settingFileName));
    restoreGeometry(s->value("Geometry", QByteArray()).toByteArray());
    previewWindow->restoreGeometry(s->value("PreviewGeometry", QByteArray()).toByteArray());
    showPreviewWindow = s->value("PreviewWindow", false).toBool();
    autoPreview = s->value("AutoPreview", false).toBool();
    autoSize = s->value("AutoSize", true).toBool();
    penSize = s->value("PenSize", defaults::penSize).toInt();
    penColor.setNamedColor(s->value("PenColor", defaults::penColor).toString());
    centerX = s->value("CenterX", 0).toInt();
    centerY = s->value("CenterY", 0).toInt();
    radius = s->value("Radius", 0).toInt();
    distance = s->value("Distance", defaults::distance).toDouble();
    outputSizeX = s->value("OutputSizeX", defaults::outputSizeX).toInt();
    outputSizeY = s->value("OutputSizeY", defaults::outputSizeY).toInt();
    loadFileName = s->value("LoadFileName", QString()).toString();
    saveFileName = s->value("SaveFileName", QString()).toString();
    inputFolder = s->value("InputFolder", QString()).toString();
    outputFolder = s->value("OutputFolder", QString()).toString();
    inputFileSortType = s->value("InputFileSortType", 0).toInt();
    outputFileNameType = s->value("OutputFileNameType", 0).toInt();
    outputFormat = s->value("OutputFormat", defaults::outputFormat).toInt();
    outputQuality = s->value("OutputQuality", defaults::outputQuality).toInt();
    latitude = s->value("Latitude", 0.0).toDouble();
    longitude = s->value("Longitude", 0.0).toDouble();
    azimuth = s->value("Azimuth", 0.0).toDouble();
    overwrite = s->value("Overwrite", true).toBool();
    openFiler = s->value("OpenFiler", true).toBool();
    updateScreenParameter();
    updateSelect();
}

// Nothing tells the user when this fails: the old file then stays as it was.
void MainWindow::saveSetting()
{
    const inifile::Values values{
        {"Geometry", saveGeometry()},
        {"PreviewGeometry", previewWindow->saveGeometry()},
        {"PreviewWindow", previewWindow->isVisible()},
        {"AutoPreview", autoPreview},
        {"AutoSize", autoSize},
        {"PenSize", penSize},
        {"PenColor", penColor.name(QColor::HexArgb)},
        {"CenterX", centerX},
        {"CenterY", centerY},
        {"Radius", radius},
        {"Distance", distance},
        {"OutputSizeX", outputSizeX},
        {"OutputSizeY", outputSizeY},
        {"LoadFileName", loadFileName},
        {"SaveFileName", saveFileName},
        {"InputFolder", inputFolder},
        {"OutputFolder", outputFolder},
        {"InputFileSortType", inputFileSortType},
        {"OutputFileNameType", outputFileNameType},
        {"OutputFormat", outputFormat},
        {"OutputQuality", outputQuality},
        {"Latitude", latitude},
        {"Longitude", longitude},
        {"Azimuth", azimuth},
        {"Overwrite", overwrite},
        {"OpenFiler", openFiler},
    };
    inifile::write(settingFileName, values);
}
