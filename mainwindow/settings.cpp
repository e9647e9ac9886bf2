#include "mainwindow.h"

#include "failureoutput.h"
#include "inifile.h"
#include "messagebox.h"
#include "settingdefaults.h"
#include "previewwindow.h"
#include "settingsfile.h"

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <cstdio>
#include <QVariant>

namespace {

QSettings *openSettings(const QString &fileName)
{
    auto *s = new QSettings(fileName, QSettings::IniFormat);
    inifile::useProgramFormat(*s);
    return s;
}

} // namespace

// Told once, in a box or, in a silent batch, on standard error.
void MainWindow::tellSettingsProblem(const QString &text)
{
    if (settingsProblemTold)
        return;
    settingsProblemTold = true;
    if (silentBatch())
        std::fprintf(failureOutput(), "%s\n", text.toLocal8Bit().constData());
    else
        showMessage(this, QMessageBox::Warning, showString["title"], text);
}

// A file that is no INI text (UTF-16, say, or binary) reads as defaults and
// is kept as it is: rewriting it would lose what the user put there.
void MainWindow::checkSettingsText()
{
    QFile file(settingFileName);
    if (!file.open(QIODevice::ReadOnly) || inifile::isIniText(file.readAll()))
        return;
    settingsKept = true;
    tellSettingsProblem(settingFileName + showString["settings_not_ini"]);
}

// A key that is present but does not convert gives the conversion's own
// result (0, 0.0, false), not the default: that is what QVariant does.
void MainWindow::readSettings()
{
    checkSettingsText();
    QScopedPointer<QSettings> s(openSettings(settingFileName));
    readGeometry = s->value("Geometry", QByteArray()).toByteArray();
    readPreviewGeometry = s->value("PreviewGeometry", QByteArray()).toByteArray();
    restoreGeometry(readGeometry);
    previewWindow->restoreGeometry(readPreviewGeometry);
    showPreviewWindow = s->value("PreviewWindow", false).toBool();
    autoPreview = s->value("AutoPreview", false).toBool();
    autoSize = s->value("AutoSize", true).toBool();
    penSize = s->value("PenSize", defaults::penSize).toInt();
    penColor.setNamedColor(s->value("PenColor", defaults::penColor).toString());
    readModel(*s);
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
    batchFit = s->value("FitEachPicture", false).toBool();
    setMagnifierZoom(s->value("MagnifierZoom", defaults::magnifierZoom).toInt());
    updateScreenParameter();
    updateSelect();
}

// Keys that name no model, sweep or flattening leave the defaults; a file
// of the earlier program holds none and reads as the classic model.
void MainWindow::readModel(const QSettings &s)
{
    ModelSettings m;
    settingsfile::readCircleAndModel(s, &m);
    cameraModel = m.model;
    flattening = m.flattening;
    sweep = m.sweep;
    setRealCircle(m.centerX, m.centerY, m.radius);
}

// A write that fails leaves the old file as it was, and the user is told.
void MainWindow::saveSetting()
{
    if (settingsKept)
        return;
    // A "/batch" run shows neither window (its preview is hidden): the view
    // is written as it was read, for the next start.
    const bool silent = silentBatch();
    const inifile::Values values = inifile::Values{
        {"Geometry", silent ? readGeometry : saveGeometry()},
        {"PreviewGeometry", silent ? readPreviewGeometry : previewWindow->saveGeometry()},
        {"PreviewWindow", silent ? showPreviewWindow : previewWindow->isVisible()},
        {"AutoPreview", autoPreview},
        {"AutoSize", autoSize},
        {"PenSize", penSize},
        {"PenColor", penColor.name(QColor::HexArgb)},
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
        {"FitEachPicture", batchFit},
        {"MagnifierZoom", magnifierZoom},
        {languageKey(), languageCode(uiLanguage())},
    } + settingsfile::circleAndModelValues(conversionSettings());
    QString error;
    if (!inifile::write(settingFileName, values, &error)) {
        qDebug() << "settings not saved:" << settingFileName << error;
        tellSettingsProblem(settingFileName + showString["settings_save_error"]);
    }
}
