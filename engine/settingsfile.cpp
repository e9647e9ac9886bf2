#include "settingsfile.h"

#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace settingsfile {

const char *const conversionKeys[] = {"CenterX",     "CenterY",      "Radius",        "Distance",
                                      "OutputSizeX", "OutputSizeY",  "OutputFormat",  "OutputQuality",
                                      "Latitude",    "Longitude",    "Azimuth",       "OutputFolder",
                                      nullptr};
const char *const circleKeys[] = {"CenterX", "CenterY", "Radius", nullptr};

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// QSettings reads a missing or unreadable file as an empty one; a script
// that names a file it cannot have must hear so.
bool openable(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists())
        return fail(error, QStringLiteral("does not exist"));
    if (!info.isFile())
        return fail(error, QStringLiteral("is not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot be read: ") + file.errorString());
    return true;
}

void listPresent(const QSettings &s, const char *const *keys, QStringList *present)
{
    if (!present)
        return;
    present->clear();
    for (const char *const *k = keys; *k; ++k)
        if (s.contains(QLatin1String(*k)))
            present->append(QLatin1String(*k));
}

void readCircleKeys(const QSettings &s, MapSettings *map)
{
    map->centerX = s.value("CenterX", 0).toInt();
    map->centerY = s.value("CenterY", 0).toInt();
    map->radius = s.value("Radius", 0).toInt();
}

bool opened(QSettings &s, QString *error)
{
    inifile::useProgramFormat(s);
    if (s.status() == QSettings::FormatError)
        return fail(error, QStringLiteral("is no INI file"));
    return s.status() == QSettings::NoError || fail(error, QStringLiteral("cannot be read"));
}

} // namespace

bool readSettings(const QString &path, ConversionSettings *settings, QStringList *present, QString *error)
{
    if (!openable(path, error))
        return false;
    QSettings s(path, QSettings::IniFormat);
    if (!opened(s, error))
        return false;
    ConversionSettings c;
    readCircleKeys(s, &c.map);
    c.map.distance = s.value("Distance", defaults::distance).toDouble();
    c.map.outputSizeX = s.value("OutputSizeX", defaults::outputSizeX).toInt();
    c.map.outputSizeY = s.value("OutputSizeY", defaults::outputSizeY).toInt();
    c.map.latitude = s.value("Latitude", 0.0).toDouble();
    c.map.longitude = s.value("Longitude", 0.0).toDouble();
    c.map.azimuth = s.value("Azimuth", 0.0).toDouble();
    c.outputFormat = s.value("OutputFormat", defaults::outputFormat).toInt();
    c.outputQuality = s.value("OutputQuality", defaults::outputQuality).toInt();
    c.outputFolder = s.value("OutputFolder", QString()).toString();
    listPresent(s, conversionKeys, present);
    *settings = c;
    return true;
}

bool readCircle(const QString &path, MapSettings *map, QStringList *present, QString *error)
{
    if (!openable(path, error))
        return false;
    QSettings s(path, QSettings::IniFormat);
    if (!opened(s, error))
        return false;
    readCircleKeys(s, map);
    listPresent(s, circleKeys, present);
    return true;
}

} // namespace settingsfile
