/*
 * Turns a mosaic job into INI text and back by way of QSettings. Reading checks the file, then the
 * top level, then the picture groups in number order, and hands the job over only once all of it
 * has passed. A picture's geometry is built in layers: its Settings file, then its Params file,
 * then the group's own keys, a later layer winning over an earlier one. Writing makes the text in
 * a scratch file first and then replaces the target with those bytes. Failures travel up as false
 * with a sentence, and the first one ends the work.
 */
#include "mosaicjob.h"

#include "inifile.h"
#include "safewrite.h"
#include "settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>

namespace mosaicjob {

namespace {

// Always returns false, so a caller can set the reason and leave in one expression. A null error
// is allowed and drops the reason.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The fewest digits that read back as the same double: 0.7 is written as 0.7, not
// 0.69999999999999996, so saving and reading again does not shift a value.
QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// An empty path stays empty. Resolved, it would become the folder itself, and the later isEmpty
// tests would take a missing key for a given one.
QString absoluteIn(const QDir &folder, const QString &path)
{
    return path.isEmpty() ? path : QDir::cleanPath(folder.absoluteFilePath(path));
}

QString relativeIn(const QDir &folder, const QString &path)
{
    if (path.isEmpty())
        return path;
    const QString rel = folder.relativeFilePath(path);
    // A path outside the folder is kept as it came. With the folder /a/b, /a/b/c.png becomes
    // c.png, while /a/x.png would be ../x.png and stays /a/x.png.
    return rel.startsWith(QLatin1String("..")) ? path : rel;
}

// Reads the keys of one section (the job's top level or a picture's group).
class Keys
{
public:
    // The section text goes in front of each message and is empty for the top level. The settings
    // are held by reference and must outlive this object.
    Keys(QSettings &s, const QString &where) : s(s), where(where) {}
    // A missing key counts as success and leaves *v alone, so a default or a value from an earlier
    // file stands. A bad value fails without touching *v.
    bool number(const char *key, double *v)
    {
        if (!s.contains(QLatin1String(key)))
            return true;
        bool ok = false;
        const QString t = s.value(QLatin1String(key)).toString().trimmed();
        const double d = t.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return failKey(key, t, "is not a number");
        *v = d;
        return true;
    }
    bool whole(const char *key, int *v)
    {
        if (!s.contains(QLatin1String(key)))
            return true;
        bool ok = false;
        const QString t = s.value(QLatin1String(key)).toString().trimmed();
        // Fails for "12.5" and for a number beyond the range of int as well as for plain text.
        const int i = t.toInt(&ok, 10);
        if (!ok)
            return failKey(key, t, "is not a whole number");
        *v = i;
        return true;
    }
    bool flag(const char *key, bool *v)
    {
        if (!s.contains(QLatin1String(key)))
            return true;
        const QString t = s.value(QLatin1String(key)).toString().trimmed().toLower();
        if (t != QLatin1String("true") && t != QLatin1String("false") && t != QLatin1String("1") && t != QLatin1String("0"))
            return failKey(key, t, "is neither true nor false");
        *v = t == QLatin1String("true") || t == QLatin1String("1");
        return true;
    }
    QString text(const char *key) const { return s.value(QLatin1String(key)).toString().trimmed(); }
    bool failKey(const char *key, const QString &value, const char *why)
    {
        // Gives, for instance: [Picture2] Distance "far" is not a number.
        error = QStringLiteral("%1%2 \"%3\" %4").arg(where, QLatin1String(key), value, QLatin1String(why));
        return false;
    }
    QString error;

private:
    QSettings &s;
    QString where;
};

bool readTop(QSettings &s, const QDir &folder, MosaicJob *job, QString *error)
{
    Keys k(s, QString());
    MosaicBlend &b = job->blend;
    // The chain stops at the first refused key, so k.error names that one. Keys before it have
    // already been stored in the job.
    if (!k.whole("OutputSizeX", &job->outputSizeX) || !k.whole("OutputSizeY", &job->outputSizeY)
        || !k.whole("OutputFormat", &job->outputFormat) || !k.whole("OutputQuality", &job->outputQuality)
        || !k.number("CosinePower", &b.power) || !k.number("MaxViewAngle", &b.maxViewAngle)
        || !k.number("FeatherAngle", &b.featherAngle) || !k.flag("MatchGains", &b.matchGains)
        || !k.flag("LimbCorrection", &b.limbCorrection) || !k.number("MinnaertExponent", &b.minnaert))
        return fail(error, k.error);
    job->output = absoluteIn(folder, k.text("Output"));
    const QString why = blendProblem(b);
    if (!why.isEmpty())
        return fail(error, why);
    if (job->outputSizeX < 1 || job->outputSizeY < 1 || job->outputSizeX > 32768 || job->outputSizeY > 32768)
        return fail(error, QStringLiteral("the output size must be 1 to 32768 pixels each way"));
    return true;
}

// The geometry keys a group sets itself, over what its files gave.
bool readOwnKeys(QSettings &s, Keys &k, ModelSettings *m, const QString &where, QString *error)
{
    // Read into a copy, because only keys present in this group may replace what the files gave;
    // the tests below carry those over one by one.
    ModelSettings own = *m;
    QStringList refused;
    settingsfile::readCircleAndModel(s, &own, &refused);
    if (!refused.isEmpty())
        return fail(error, QStringLiteral("%1%2 names no value").arg(where, refused.join(QStringLiteral(", "))));
    // The circle is taken whole or not at all: a centre from the group with a radius from a file
    // would mix two circles.
    if (s.contains("CenterX") || s.contains("CenterY") || s.contains("Radius")) {
        if (!s.contains("CenterX") || !s.contains("CenterY") || !s.contains("Radius"))
            return fail(error, QStringLiteral("%1needs CenterX, CenterY and Radius together").arg(where));
        m->centerX = own.centerX;
        m->centerY = own.centerY;
        m->radius = own.radius;
    }
    if (s.contains("Model"))
        m->model = own.model;
    if (s.contains("Flattening"))
        m->flattening = own.flattening;
    if (s.contains("Sweep"))
        m->sweep = own.sweep;
    // These go straight into the geometry, since Keys leaves a value alone when its key is absent.
    if (!k.number("Distance", &m->distance) || !k.number("Latitude", &m->latitude)
        || !k.number("Longitude", &m->longitude) || !k.number("Azimuth", &m->azimuth))
        return fail(error, k.error);
    return true;
}

bool readEntry(QSettings &s, const QString &group, const QDir &folder, MosaicEntry *e, QString *error)
{
    const QString where = QStringLiteral("[%1] ").arg(group);
    // From here to endGroup all keys are looked up inside the group. Failures in between are
    // gathered in ok and why instead of returning, so the group is closed on every path and the
    // next one starts from the top level.
    s.beginGroup(group);
    Keys k(s, where);
    e->picture = absoluteIn(folder, k.text("Picture"));
    e->settingsFile = absoluteIn(folder, k.text("Settings"));
    e->paramsFile = absoluteIn(folder, k.text("Params"));
    // Tracks whether any source names a circle, as the geometry alone does not tell. CenterX is
    // enough here: readOwnKeys refuses a group with only part of the circle.
    bool circle = s.contains("CenterX");
    QString why;
    bool ok = !e->picture.isEmpty() || fail(&why, where + QStringLiteral("names no Picture"));
    if (ok && !e->settingsFile.isEmpty()) {
        ConversionSettings c;
        QStringList present;
        ok = settingsfile::readSettings(e->settingsFile, &c, &present, &why);
        if (!ok)
            why = QStringLiteral("%1Settings %2 %3").arg(where, e->settingsFile, why);
        // Replaces the whole geometry, so this must come before the Params file and the group's
        // own keys.
        e->geometry = c.map;
        circle = circle || present.contains(QLatin1String("CenterX"));
    }
    if (ok && !e->paramsFile.isEmpty()) {
        QStringList present;
        ok = settingsfile::readCircle(e->paramsFile, &e->geometry, &present, &why);
        if (!ok)
            why = QStringLiteral("%1Params %2 %3").arg(where, e->paramsFile, why);
        circle = circle || present.size() == 3;
    }
    ok = ok && readOwnKeys(s, k, &e->geometry, where, &why);
    s.endGroup();
    if (ok && !circle)
        return fail(error, where + QStringLiteral("has no circle (CenterX, CenterY, Radius, or a Settings or Params file)"));
    if (ok)
        settingsfile::wholeCircle(&e->geometry);
    return ok || fail(error, why);
}

// Picture groups in the order of their numbers, whatever their case.
QStringList pictureGroups(const QSettings &s)
{
    static const QRegularExpression name(QStringLiteral("^picture\\s*(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    // Sorted by number, then by name for equal numbers. Picture2 thus comes before Picture10,
    // which plain text order would reverse.
    QList<QPair<qulonglong, QString>> numbered;
    for (const QString &g : s.childGroups()) {
        const QRegularExpressionMatch m = name.match(g);
        if (m.hasMatch())
            numbered.append({m.captured(1).toULongLong(), g});
    }
    std::sort(numbered.begin(), numbered.end());
    QStringList groups;
    for (const auto &n : numbered)
        groups.append(n.second);
    return groups;
}

} // namespace

QString blendProblem(const MosaicBlend &b)
{
    // The ranges are tested in the negated form so that NaN, for which every comparison is false,
    // is refused too.
    if (!(b.power >= 0.0 && b.power <= 64.0))
        return QStringLiteral("the cosine power must be 0 to 64");
    if (!(b.maxViewAngle > 0.0 && b.maxViewAngle <= 90.0))
        return QStringLiteral("the maximum view angle must be above 0 and at most 90 degrees");
    // Depends on the limit checked just above. A job that sets MaxViewAngle to 10 and leaves the
    // feather at its default 15 is refused.
    if (!(b.featherAngle >= 0.0 && b.featherAngle <= b.maxViewAngle))
        return QStringLiteral("the feather angle must be 0 to the maximum view angle");
    if (!(b.minnaert >= 0.0 && b.minnaert <= 2.0))
        return QStringLiteral("the Minnaert exponent must be 0 to 2");
    return QString();
}

bool read(const QString &path, MosaicJob *job, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists())
        return fail(error, QStringLiteral("does not exist"));
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot be read"));
    if (!inifile::isIniText(file.readAll()))
        return fail(error, QStringLiteral("is no INI text"));
    QSettings s(path, QSettings::IniFormat);
    inifile::useProgramFormat(s);
    if (s.status() != QSettings::NoError)
        return fail(error, QStringLiteral("is no INI file"));
    // Filled apart from *job, so the caller's job is unchanged when anything fails.
    MosaicJob j;
    const QDir folder = info.absoluteDir();
    if (!readTop(s, folder, &j, error))
        return false;
    for (const QString &g : pictureGroups(s)) {
        MosaicEntry e;
        if (!readEntry(s, g, folder, &e, error))
            return false;
        j.entries.append(e);
    }
    if (j.entries.isEmpty())
        return fail(error, QStringLiteral("names no picture (groups [Picture1], [Picture2], ...)"));
    *job = j;
    return true;
}

QByteArray text(const MosaicJob &job, const QString &folderPath)
{
    const QDir folder(folderPath);
    // QSettings writes to a file, not to memory, so the text takes a detour through a folder that
    // is removed on return.
    QTemporaryDir room;
    const QString scratch = room.filePath(QStringLiteral("job.ini"));
    {
        // The inner block ends the settings object's life before the file is read back.
        QSettings s(scratch, QSettings::IniFormat);
        inifile::useProgramFormat(s);
        s.setValue("Output", relativeIn(folder, job.output));
        s.setValue("OutputSizeX", job.outputSizeX);
        s.setValue("OutputSizeY", job.outputSizeY);
        s.setValue("OutputFormat", job.outputFormat);
        s.setValue("OutputQuality", job.outputQuality);
        const MosaicBlend &b = job.blend;
        s.setValue("CosinePower", shortest(b.power));
        s.setValue("MaxViewAngle", shortest(b.maxViewAngle));
        s.setValue("FeatherAngle", shortest(b.featherAngle));
        s.setValue("MatchGains", b.matchGains);
        s.setValue("LimbCorrection", b.limbCorrection);
        s.setValue("MinnaertExponent", shortest(b.minnaert));
        for (int i = 0; i < job.entries.size(); ++i) {
            const MosaicEntry &e = job.entries[i];
            // Groups are numbered afresh from 1 in list order, which reading restores; the numbers
            // in the file the job came from are not kept.
            s.beginGroup(QStringLiteral("Picture%1").arg(i + 1));
            s.setValue("Picture", relativeIn(folder, e.picture));
            if (!e.settingsFile.isEmpty())
                s.setValue("Settings", relativeIn(folder, e.settingsFile));
            if (!e.paramsFile.isEmpty())
                s.setValue("Params", relativeIn(folder, e.paramsFile));
            // The group's own keys win over the Settings and Params files on reading, so a
            // geometry changed since then survives although those files are still named.
            for (const auto &kv : settingsfile::circleAndModelValues(e.geometry))
                s.setValue(kv.first, kv.second);
            const ModelSettings &m = e.geometry;
            s.setValue("Distance", shortest(m.distance));
            s.setValue("Latitude", shortest(m.latitude));
            s.setValue("Longitude", shortest(m.longitude));
            s.setValue("Azimuth", shortest(m.azimuth));
            s.endGroup();
        }
        s.sync();
    }
    QFile f(scratch);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString &path, const MosaicJob &job, QString *error)
{
    const QByteArray bytes = text(job, QFileInfo(path).absolutePath());
    // A job's text always has its top-level keys, so empty bytes mean the scratch file failed.
    // Stopping here keeps an existing job from being replaced by nothing.
    if (bytes.isEmpty())
        return fail(error, QStringLiteral("the job's text could not be made"));
    return safewrite::replaceFile(path, bytes, error);
}

} // namespace mosaicjob
