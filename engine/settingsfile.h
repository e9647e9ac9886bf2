#pragma once
// The conversion settings as the window keeps them in its settings file, and
// the circle of a circle parameter file, read as the window reads them: a
// key that is missing gives the default, one that does not convert gives
// the conversion's own result (0).
#include "mappipeline.h"
#include "settingdefaults.h"

#include <QString>
#include <QStringList>

struct ConversionSettings
{
    MapSettings map;
    int outputFormat = defaults::outputFormat; // 1 PNG, anything else JPG
    int outputQuality = defaults::outputQuality;
    QString outputFolder;

    bool png() const { return outputFormat == 1; }
    // "png" or "jpg": the writer's format and the files' suffix.
    const char *formatName() const { return png() ? "png" : "jpg"; }
};

namespace settingsfile {

// The settings file's keys of the conversion settings and the circle.
extern const char *const conversionKeys[];
extern const char *const circleKeys[];

// Reads the settings file at `path` over `settings` (keys it lacks keep the
// window's defaults, not what `settings` held). `present` receives the keys
// the file holds. False, with `error` saying why, when the path is no
// readable file or its text is no INI.
bool readSettings(const QString &path, ConversionSettings *settings, QStringList *present = nullptr,
                  QString *error = nullptr);

// Reads the circle (CenterX, CenterY, Radius) of a parameter file into `map`.
bool readCircle(const QString &path, MapSettings *map, QStringList *present = nullptr,
                QString *error = nullptr);

} // namespace settingsfile
