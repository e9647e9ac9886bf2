/*
 * Reads the conversion settings and the circle through QSettings, and builds the key lists that
 * store them. Both file readers first test that the path opens, then that its text parsed, and
 * take values only after that. The circle lies under whole and real keys at once: writing derives
 * both from one field, and reading lets the whole key decide whether the real one still counts.
 * The circle's key tables and the field arrays are matched by index, so their order must stay x,
 * y, radius throughout.
 */
#include "settingsfile.h"

#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <cmath>

namespace settingsfile {

// The closing null is what stops listPresent, so new keys go before it. The real circle keys are
// not listed here, so `present` names the whole ones only.
const char *const conversionKeys[] = {"CenterX",     "CenterY",      "Radius",        "Distance",
                                      "OutputSizeX", "OutputSizeY",  "OutputFormat",  "OutputQuality",
                                      "Latitude",    "Longitude",    "Azimuth",       "OutputFolder",
                                      "Model",       "Flattening",   "Sweep",         "Resample",
                                      nullptr};
const char *const circleKeys[] = {"CenterX", "CenterY", "Radius", nullptr};

namespace {

const char *const realKeys[] = {"CenterXReal", "CenterYReal", "RadiusReal"};

QString shortest(double v)
{
    // The fewest digits that read back as the same double: 512.3 is stored as 512.3, and saving
    // and reloading changes nothing.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The real value of a whole key, when its real key holds one it rounds to.
double realOf(const QSettings &s, const char *realKey, int whole)
{
    bool ok = false;
    const double v = s.value(QLatin1String(realKey)).toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) && nearestWhole(v) == whole ? v : double(whole);
}

void readCircleKeys(const QSettings &s, ModelSettings *m)
{
    double *const fields[] = {&m->centerX, &m->centerY, &m->radius};
    for (int i = 0; i < 3; ++i) {
        const int whole = s.value(QLatin1String(circleKeys[i]), 0).toInt();
        *fields[i] = realOf(s, realKeys[i], whole);
    }
}

void readModelKeys(const QSettings &s, ModelSettings *m, QStringList *refused)
{
    const auto refuse = [&](const char *key) {
        if (refused)
            refused->append(QLatin1String(key));
    };
    // For these three keys a missing one ends the test early: it is not refused, and `m` keeps
    // what it held.
    if (s.contains("Model") && !modelFromName(s.value("Model").toString(), &m->model))
        refuse("Model");
    if (s.contains("Sweep") && !sweepFromName(s.value("Sweep").toString(), &m->sweep))
        refuse("Sweep");
    if (s.contains("Resample") && !resamplingFromName(s.value("Resample").toString(), &m->resample))
        refuse("Resample");
    const QString flattening = s.value("Flattening").toString().trimmed();
    bool ok = true;
    const double f = flattening.toDouble(&ok);
    // Empty text fails to convert as well, so it is tested before `ok`. Unlike the names above, a
    // missing key clears the old value here.
    if (flattening.isEmpty())
        m->flattening.reset();
    else if (ok)
        m->flattening = f;
    else
        refuse("Flattening");
}

} // namespace

void readCircleAndModel(const QSettings &s, ModelSettings *m, QStringList *refused)
{
    readModelKeys(s, m, refused);
    readCircleKeys(s, m);
}

// Reading does not do this by itself: readCircleAndModel keeps fractions whatever the model, so it
// is a separate step once the model is known.
void wholeCircle(ModelSettings *m)
{
    if (m->model != CameraModel::Classic)
        return;
    m->centerX = nearestWhole(m->centerX);
    m->centerY = nearestWhole(m->centerY);
    m->radius = nearestWhole(m->radius);
}

inifile::Values circleValues(const ModelSettings &m)
{
    const double fields[] = {m.centerX, m.centerY, m.radius};
    inifile::Values values;
    for (int i = 0; i < 3; ++i)
        values.append({QLatin1String(circleKeys[i]), nearestWhole(fields[i])});
    // Both keys come from the same field, so realOf accepts the pair when it is read again.
    for (int i = 0; i < 3; ++i)
        values.append({QLatin1String(realKeys[i]), shortest(fields[i])});
    return values;
}

inifile::Values circleAndModelValues(const ModelSettings &m)
{
    inifile::Values values = circleValues(m);
    values.append({QStringLiteral("Model"), QLatin1String(modelName(m.model))});
    // An unset flattening becomes empty text, which readModelKeys turns back into unset.
    values.append({QStringLiteral("Flattening"), m.flattening ? shortest(*m.flattening) : QString()});
    values.append({QStringLiteral("Sweep"), QLatin1String(sweepName(m.sweep))});
    values.append({QStringLiteral("Resample"), QLatin1String(resamplingName(m.resample))});
    return values;
}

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
    // Opened only as a test; the file closes when `file` goes out of scope, before QSettings reads
    // the path itself.
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot be read: ") + file.errorString());
    return true;
}

void listPresent(const QSettings &s, const char *const *keys, QStringList *present)
{
    if (!present)
        return;
    // Names left from an earlier call are dropped. The readers get here only on success, so a
    // failed read leaves the caller's list alone.
    present->clear();
    for (const char *const *k = keys; *k; ++k)
        if (s.contains(QLatin1String(*k)))
            present->append(QLatin1String(*k));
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
    // Everything is gathered in a fresh object and copied out at the end, so a failure leaves
    // `*settings` as it was.
    ConversionSettings c;
    QStringList refused;
    readCircleAndModel(s, &c.map, &refused);
    // All refused keys go into one message, joined by commas, such as "Model, Sweep".
    if (!refused.isEmpty())
        return fail(error, QStringLiteral("has a %1 that names no value").arg(refused.join(QStringLiteral(", "))));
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

bool readCircle(const QString &path, ModelSettings *map, QStringList *present, QString *error)
{
    if (!openable(path, error))
        return false;
    QSettings s(path, QSettings::IniFormat);
    if (!opened(s, error))
        return false;
    // Written straight into `map`, as nothing can fail from here on; only the centre and radius
    // change, and a missing whole key makes its field 0.
    readCircleKeys(s, map);
    listPresent(s, circleKeys, present);
    return true;
}

} // namespace settingsfile
