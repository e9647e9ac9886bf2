#pragma once
// The conversion settings as the window keeps them in its settings file, and
// the circle of a circle parameter file, read as the window reads them: a
// key that is missing gives the default, one that does not convert gives
// the conversion's own result (0).
#include "cameramodel.h"
#include "inifile.h"
#include "settingdefaults.h"

#include <QString>
#include <QStringList>

struct ConversionSettings
{
    ModelSettings map;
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

// The circle and the camera model as both files keep them. CenterX, CenterY
// and Radius hold whole pixels, as the earlier program reads them; the real
// values are in CenterXReal, CenterYReal and RadiusReal, taken only when
// they round to the whole ones (a program that knows only the whole keys
// may have moved the circle since; the classic model then takes the
// whole ones, see wholeCircle). Model is "classic", "perspective" or
// "geostationary" (missing: classic), Flattening a number or empty (the
// model's own globe), Sweep "x" or "y", Resample "nearest", "bilinear",
// "bicubic" or "adaptive" (missing: adaptive; the classic model takes one
// picture pixel a map pixel whatever it says). Keys whose text names no value are
// listed in `refused` and leave the setting as it was.
void readCircleAndModel(const QSettings &s, ModelSettings *m, QStringList *refused = nullptr);
// The circle rounded to whole pixels when the model is the classic one.
void wholeCircle(ModelSettings *m);
// The same keys with the values of `m`, for inifile::write.
inifile::Values circleAndModelValues(const ModelSettings &m);
// Only the circle's keys, for circle parameter files.
inifile::Values circleValues(const ModelSettings &m);

// Reads the settings file at `path` over `settings` (keys it lacks keep the
// window's defaults, not what `settings` held). `present` receives the keys
// the file holds. False, with `error` saying why, when the path is no
// readable file or its text is no INI, or a model key names no value.
bool readSettings(const QString &path, ConversionSettings *settings, QStringList *present = nullptr,
                  QString *error = nullptr);

// Reads the circle of a parameter file into `map`; `present` lists the whole
// keys (CenterX, CenterY, Radius) it holds.
bool readCircle(const QString &path, ModelSettings *map, QStringList *present = nullptr,
                QString *error = nullptr);

} // namespace settingsfile
