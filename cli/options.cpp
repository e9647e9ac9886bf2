/*
 * Turns the command line, the settings and circle files and the Slurm variables into one
 * CliOptions, or into a usage message. parseOptions sends a --mosaic run to parseMosaic and any
 * other to a Reader. The Reader loads the files first, lets the options overwrite them, and checks
 * ranges and camera model only on the final values. Along the way it notes where values came from,
 * so that a failed check can name the option or the file to change. The first failure ends the
 * reading and its text becomes the message.
 */
#include "options.h"

#include "batchnames.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QHash>
#include <cmath>
#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// Bounds both --jobs and --threads. 0 is outside it, which leaves 0 free to mean that no number
// was chosen.
constexpr ranges::Range<int> kCount{1, 1024};
constexpr ranges::Range<int> kRadius{1, 32767};

const char *const kDescription =
    "Converts pictures of a globe seen as a disk into equirectangular maps, with the\n"
    "pipeline of sferalo-convert. PICTURE may be '-': one path a line from standard input.\n"
    "Each map is written under a temporary name and renamed when complete; an existing\n"
    "complete map is skipped unless --overwrite, so rerunning a command finishes its job.\n"
    "Exit: 0 every picture converted or already done, 1 some failed or the run was\n"
    "stopped, 2 usage error.";

// An entry with a third string takes a value of that name; one without it, such as "overwrite", is
// a plain flag.
QList<QCommandLineOption> optionList()
{
    return {
        {"center", "Disk centre in picture pixels, the top-left pixel's centre being 0,0 (whole "
                   "pixels with the classic model).", "X,Y"},
        {"radius", "Disk radius in picture pixels (classic model: whole, 1 to 32767; others: above 0).", "R"},
        {"model", "Camera model: classic (the window's arithmetic), perspective (a pinhole camera) or "
                  "geostationary (a scanning imager); default the settings file's, else classic.", "NAME"},
        {"flattening", "The globe's flattening, 0 to below 0.5 (default: a sphere with perspective, "
                       "WGS84 with geostationary; the classic model has none).", "F"},
        {"sweep", "Geostationary scan axis: x (GOES) or y (Meteosat, Himawari; default).", "x|y"},
        {"params", "Circle parameter file, as the window saves it.", "FILE"},
        {"fit", "Find each picture's disk anew and convert with that circle (then no circle is "
                "needed, and one given is ignored; a picture without a disk fails). The report "
                "adds each fit: centre, radius, their sigmas, limb share, edge points."},
        {"settings", "The window's settings file: circle, model, distance, size, format, quality, "
                     "angles and output folder. Options given here win.", "FILE"},
        {"distance", "Camera distance in globe radii (1 to 100, above 1 with the camera models; "
                     "default 100).", "D"},
        {"lat", "Latitude under the camera, degrees (-90 to 90, default 0).", "DEG"},
        {"lon", "Longitude under the camera, degrees (-180 to 180, default 0).", "DEG"},
        {"azimuth", "Azimuth, degrees (0 to 360, default 0).", "DEG"},
        {"size", "Map size, each side 1024 to 8192 (default 2048x1024).", "WxH"},
        {"format", "png or jpg (default jpg).", "FORMAT"},
        {"quality", "JPG quality, 1 to 100 (default 85).", "Q"},
        {"output", "Folder of the maps, made when missing (default: beside each picture); with "
                   "--mosaic, the mosaic's file.", "DIR"},
        {"mosaic", "Blend the pictures of a mosaic job file (see README) into one map, written where "
                   "the job or --output says; takes --output, --threads, --overwrite and --quiet.", "JOB.ini"},
        {"name", "Map name without suffix: {stem} the picture's name without its suffix, {base} "
                 "without any suffix, {index} or {index:N} its place in the list from 0 "
                 "(default SF-{base}, as the window names a saved map).", "PATTERN"},
        {"list", "File with one picture path a line ('-': standard input).", "FILE"},
        {"jobs", "Frames converted at once (default: as the threads and the memory allow).", "N"},
        {"threads", "Threads in all (default SLURM_CPUS_PER_TASK, else every core).", "N"},
        {"shard", "Convert only the K-th of N slices of the sorted list (default from "
                  "SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT).", "K/N"},
        {"overwrite", "Convert pictures whose map exists too."},
        {"report", "Write one JSON object a line per picture ('-': standard output).", "FILE"},
        {"quiet", "No progress line."},
    };
}

// Shared by parseOptions and helpText, so the help lists the same options that are accepted.
void setUp(QCommandLineParser &p)
{
    p.setApplicationDescription(QString::fromLatin1(kDescription));
    p.addOptions(optionList());
    p.addOption({{"h", "help"}, "Shows this help."});
    p.addOption({{"v", "version"}, "Shows the version."});
    p.addPositionalArgument("PICTURE", "Pictures to convert (PNG, JPG, GIF).", "[PICTURE...]");
}

QString rangeText(double lo, double hi)
{
    return QStringLiteral("%1 to %2").arg(lo).arg(hi);
}

// Every value comes with the name it was given under: an option, a key of
// a file, a variable.
class Reader
{
public:
    // Keeps references only: the parser, the environment and the options must outlive the Reader.
    Reader(const QCommandLineParser &p, const QProcessEnvironment &env, CliOptions *o) : p(p), env(env), o(*o) {}
    bool read();
    // The text of the first failure, for the caller to show when read() returns false.
    QString error;

private:
    // Returns false so that a check can end in "ok || fail(...)". A later failure does not replace
    // the first text.
    bool fail(const QString &text)
    {
        if (error.isEmpty())
            error = text;
        return false;
    }
    bool readFiles();
    bool readModelOptions();
    bool readCenter();
    bool readRadius();
    bool readCircleOptions();
    bool readMapOptions();
    bool readRunOptions();
    bool readShard();
    bool checkAll();
    bool checkModel();
    bool engineTakes(const ModelSettings &probe, const char *field, double value);
    bool checkDouble(double v, const ranges::Range<double> &r, const char *field);
    bool checkInt(int v, const ranges::Range<int> &r, const char *field);
    QString named(const char *field, const QString &value) const;
    bool number(const QString &option, double *v);
    bool integer(const QString &text, const QString &name, int *v);

    const QCommandLineParser &p;
    const QProcessEnvironment &env;
    CliOptions &o;
    // A label is either finished text that starts with "--" or a template with %1 for the key and
    // %2 for the value, which named() fills in. Options may be stored under their own name first;
    // read() copies those to the file's key.
    QHash<QString, QString> from; // field -> where its value came from
    // Centre X, centre Y and radius, in that order. They are tracked apart because a settings file
    // may hold only some of them.
    bool circleSet[3] = {false, false, false};
};

// `name` is what the message calls the value, so this serves options and environment variables
// alike. Base 10 is fixed: "010" is ten and "0x10" is refused. On failure *v is 0.
bool Reader::integer(const QString &text, const QString &name, int *v)
{
    bool ok = false;
    *v = text.trimmed().toInt(&ok, 10);
    return ok || fail(QStringLiteral("%1 \"%2\" is not a whole number").arg(name, text));
}

// Notes the origin under the option's own name, such as "lat"; the checks look under "Latitude",
// which read() fills in later.
bool Reader::number(const QString &option, double *v)
{
    bool ok = false;
    const QString text = p.value(option);
    *v = text.trimmed().toDouble(&ok);
    from.insert(option, QStringLiteral("--") + option + QLatin1Char(' ') + text);
    return ok || fail(QStringLiteral("--%1 \"%2\" is not a number").arg(option, text));
}

// --settings comes before --params, so a circle from the parameter file replaces the one in the
// settings.
bool Reader::readFiles()
{
    QString why;
    if (p.isSet("settings")) {
        const QString path = p.value("settings");
        QStringList present;
        if (!settingsfile::readSettings(path, &o.conv, &present, &why))
            return fail(QStringLiteral("--settings %1 %2").arg(path, why));
        // The value is left open as %2 because the one a check refuses may differ from the file's
        // text, for instance after rounding.
        for (const QString &key : present)
            from.insert(key, QStringLiteral("%1 %2 in ") + path);
        // A circle missing here in part can still be completed by --center or --radius.
        for (int i = 0; i < 3; ++i)
            circleSet[i] = present.contains(QLatin1String(settingsfile::circleKeys[i]));
        // Only a starting value: readRunOptions replaces it when --output is given.
        o.outputFolder = o.conv.outputFolder;
    }
    if (p.isSet("params")) {
        const QString path = p.value("params");
        QStringList present;
        if (!settingsfile::readCircle(path, &o.conv.map, &present, &why))
            return fail(QStringLiteral("--params %1 %2").arg(path, why));
        // Unlike the settings file, a parameter file must bring the whole circle, even when
        // options would supply the rest.
        if (present.size() != 3)
            return fail(QStringLiteral("--params %1 lacks CenterX, CenterY or Radius").arg(path));
        for (const QString &key : present)
            from.insert(key, QStringLiteral("%1 %2 in ") + path);
        circleSet[0] = circleSet[1] = circleSet[2] = true;
    }
    return true;
}

// Runs after readFiles, because --flattening and --sweep are judged against the model in force: a
// settings file that says geostationary allows --sweep without --model.
bool Reader::readModelOptions()
{
    ModelSettings &m = o.conv.map;
    const QString model = p.value("model");
    if (p.isSet("model") && !modelFromName(model, &m.model))
        return fail(QStringLiteral("--model \"%1\" is none of classic, perspective, geostationary").arg(model));
    if (p.isSet("flattening")) {
        if (m.model == CameraModel::Classic)
            return fail(QStringLiteral("--flattening: the classic model has no globe shape "
                                       "(give --model perspective or geostationary)"));
        double f = 0.0;
        if (!number("flattening", &f))
            return false;
        m.flattening = f;
    }
    if (!p.isSet("sweep"))
        return true;
    const QString sweep = p.value("sweep");
    if (m.model != CameraModel::Geostationary)
        return fail(QStringLiteral("--sweep: only the geostationary model scans (give --model geostationary)"));
    return sweepFromName(sweep, &m.sweep) || fail(QStringLiteral("--sweep \"%1\" is neither x nor y").arg(sweep));
}

// A circle value: whole pixels with the classic model, as the window's
// circle, decimals with the camera models.
enum class Pixels { Read, Decimal, Refused };

// Tells a number with decimals from text that is no usable number, so that the classic model can
// answer "12.5" with a hint at the other models. With `whole` set, "12" is Read, "12.5" is Decimal
// and "abc" is Refused.
Pixels readPixels(const QString &text, bool whole, double *v)
{
    bool ok = false;
    const QString t = text.trimmed();
    if (!whole) {
        *v = t.toDouble(&ok);
        return ok ? Pixels::Read : Pixels::Refused;
    }
    *v = t.toInt(&ok, 10);
    if (ok)
        return Pixels::Read;
    // Reached only when the text is no int. 3000000000 is whole but too large for one, so it is
    // Refused and gets no hint about decimals; an infinite value is Refused too.
    const double d = t.toDouble(&ok);
    return ok && std::isfinite(d) && d != std::trunc(d) ? Pixels::Decimal : Pixels::Refused;
}

QString wholeOnly(const char *option, const QString &text)
{
    return QStringLiteral("%1 \"%2\": the classic model takes whole pixels "
                          "(--model perspective or geostationary take decimals)").arg(QLatin1String(option), text);
}

// Needs the final model, as this decides whether decimals are allowed. The coordinates go straight
// into the settings, also when the text is then refused, so a failure here must end the reading.
bool Reader::readCenter()
{
    const QString text = p.value("center");
    const QStringList xy = text.split(QLatin1Char(','));
    const bool whole = o.conv.map.model == CameraModel::Classic;
    // Starting as Refused covers a wrong number of parts: "10" and "1,2,3" are turned down without
    // being read.
    Pixels x = Pixels::Refused, y = Pixels::Refused;
    if (xy.size() == 2) {
        x = readPixels(xy[0], whole, &o.conv.map.centerX);
        y = readPixels(xy[1], whole, &o.conv.map.centerY);
    }
    // Refused is tested before Decimal, so "1.5,abc" is called malformed and not merely
    // fractional.
    if (x == Pixels::Refused || y == Pixels::Refused)
        return fail(QStringLiteral("--center \"%1\" is not X,Y in %2pixels").arg(text, whole ? "whole " : ""));
    if (x == Pixels::Decimal || y == Pixels::Decimal)
        return fail(wholeOnly("--center", text));
    // Both keys carry the whole option text, so a complaint about either coordinate quotes
    // --center as it was typed.
    from.insert("CenterX", QStringLiteral("--center ") + text);
    from.insert("CenterY", QStringLiteral("--center ") + text);
    circleSet[0] = circleSet[1] = true;
    return true;
}

// Judges only the form of the number. Its range is left to checkAll for the classic model and to
// checkModel for the others.
bool Reader::readRadius()
{
    const QString text = p.value("radius");
    const bool whole = o.conv.map.model == CameraModel::Classic;
    const Pixels r = readPixels(text, whole, &o.conv.map.radius);
    if (r == Pixels::Refused)
        return fail(QStringLiteral("--radius \"%1\" is not a %2number").arg(text, whole ? "whole " : ""));
    if (r == Pixels::Decimal)
        return fail(wholeOnly("--radius", text));
    from.insert("Radius", QStringLiteral("--radius ") + text);
    circleSet[2] = true;
    return true;
}

bool Reader::readCircleOptions()
{
    // Read even with --fit: a malformed --center or --radius is refused although its value would
    // go unused.
    if ((p.isSet("center") && !readCenter()) || (p.isSet("radius") && !readRadius()))
        return false;
    if (o.fit)
        return true; // each picture's own circle, found when it is converted
    // The three parts may come from different places, such as the centre from a settings file and
    // the radius from --radius.
    if (!circleSet[0] || !circleSet[1] || !circleSet[2])
        return fail(QStringLiteral("no circle: give --center and --radius, --params or --settings"));
    // The files keep the circle in real pixels; the classic model takes it rounded.
    settingsfile::wholeCircle(&o.conv.map);
    return true;
}

// Only options that are present change a value, so what the settings file brought, or the default,
// stands for the rest. Ranges are not looked at here; checkAll does that.
bool Reader::readMapOptions()
{
    ModelSettings &m = o.conv.map;
    if ((p.isSet("distance") && !number("distance", &m.distance)) || (p.isSet("lat") && !number("lat", &m.latitude))
        || (p.isSet("lon") && !number("lon", &m.longitude)) || (p.isSet("azimuth") && !number("azimuth", &m.azimuth)))
        return false;
    if (p.isSet("size")) {
        const QString text = p.value("size");
        // Lower case first, so "2048X1024" splits too. With more or fewer than two parts both
        // flags stay false and the text is refused.
        const QStringList wh = text.toLower().split(QLatin1Char('x'));
        bool okW = false, okH = false;
        if (wh.size() == 2) {
            m.outputSizeX = wh[0].trimmed().toInt(&okW, 10);
            m.outputSizeY = wh[1].trimmed().toInt(&okH, 10);
        }
        if (!okW || !okH)
            return fail(QStringLiteral("--size \"%1\" is not WxH in whole pixels").arg(text));
        // Stored under both keys, so that a side out of range is reported with the --size text as
        // given.
        from.insert("OutputSizeX", QStringLiteral("--size ") + text);
        from.insert("OutputSizeY", QStringLiteral("--size ") + text);
    }
    if (p.isSet("format")) {
        const QString f = p.value("format").toLower();
        if (f != QLatin1String("png") && f != QLatin1String("jpg") && f != QLatin1String("jpeg"))
            return fail(QStringLiteral("--format \"%1\" is neither png nor jpg").arg(p.value("format")));
        // 1 is PNG and 0 is JPG, the same numbers takeFormat sets for a mosaic.
        o.conv.outputFormat = f == QLatin1String("png") ? 1 : 0;
    }
    if (p.isSet("quality")) {
        if (!integer(p.value("quality"), QStringLiteral("--quality"), &o.conv.outputQuality))
            return false;
        from.insert("OutputQuality", QStringLiteral("--quality ") + p.value("quality"));
    }
    return true;
}

// Settles which slice of the list this run converts. --shard wins over the Slurm variables, which
// are then not even read.
bool Reader::readShard()
{
    if (p.isSet("shard")) {
        const QString text = p.value("shard");
        const QStringList kn = text.split(QLatin1Char('/'));
        bool okK = false, okN = false;
        // value() gives an empty string for a part that is not there, so "3" fails the conversion
        // instead of reading past the list.
        const int k = kn.value(0).toInt(&okK, 10), n = kn.value(1).toInt(&okN, 10);
        if (kn.size() != 2 || !okK || !okN || n < 1 || k < 1 || k > n)
            return fail(QStringLiteral("--shard \"%1\" is not K/N with 1 <= K <= N").arg(text));
        // The option counts from 1 and shardOf from 0: "2/4" becomes shard 1 of 4.
        o.shard = k - 1;
        o.shards = n;
        return true;
    }
    // Both variables are needed to name a slice; with only one of them the shard stays as
    // CliOptions set it.
    if (!env.contains("SLURM_ARRAY_TASK_ID") || !env.contains("SLURM_ARRAY_TASK_COUNT"))
        return true;
    // `first` and `step` hold for arrays whose MIN or STEP is not in the environment: tasks 0, 1,
    // 2 and so on.
    int id = 0, count = 0, first = 0, step = 1;
    const QString names = QStringLiteral("SLURM_ARRAY_TASK_ID / SLURM_ARRAY_TASK_COUNT");
    if (!integer(env.value("SLURM_ARRAY_TASK_ID"), "SLURM_ARRAY_TASK_ID", &id)
        || !integer(env.value("SLURM_ARRAY_TASK_COUNT"), "SLURM_ARRAY_TASK_COUNT", &count)
        || (env.contains("SLURM_ARRAY_TASK_MIN") && !integer(env.value("SLURM_ARRAY_TASK_MIN"), "SLURM_ARRAY_TASK_MIN", &first))
        || (env.contains("SLURM_ARRAY_TASK_STEP") && !integer(env.value("SLURM_ARRAY_TASK_STEP"), "SLURM_ARRAY_TASK_STEP", &step)))
        return false;
    // Turns a task number into a slice counted from 0. With tasks 5, 7 and 9 the minimum is 5, the
    // step 2 and the count 3, so task 9 gives (9 - 5) / 2 = 2, the last slice. A step of 0 or less
    // becomes -1, which avoids the division and is refused below.
    const int slice = step > 0 ? (id - first) / step : -1;
    if (count < 1 || slice < 0 || slice >= count)
        return fail(QStringLiteral("%1 %2 / %3 name no slice (tasks counted from SLURM_ARRAY_TASK_MIN %4)")
                        .arg(names).arg(id).arg(count).arg(first));
    o.shard = slice;
    o.shards = count;
    return true;
}

// Reads what concerns the run and not the map. These values are checked on the spot, since
// checkAll covers only the map's settings.
bool Reader::readRunOptions()
{
    if (p.isSet("jobs") && !integer(p.value("jobs"), "--jobs", &o.jobs))
        return false;
    if (p.isSet("jobs") && !kCount.holds(o.jobs))
        return fail(QStringLiteral("--jobs %1 is out of range: allowed 1 to %2").arg(o.jobs).arg(kCount.hi));
    // Name and text travel together, so that a bad value from the environment is reported under
    // the variable's name.
    QString threadsFrom = QStringLiteral("--threads");
    QString threads = p.value("threads");
    if (!p.isSet("threads") && env.contains("SLURM_CPUS_PER_TASK")) {
        threadsFrom = QStringLiteral("SLURM_CPUS_PER_TASK");
        threads = env.value("SLURM_CPUS_PER_TASK");
    }
    // An empty text counts as no choice: o.threads is left alone and convert picks the number of
    // cores.
    if (!threads.isEmpty() && !integer(threads, threadsFrom, &o.threads))
        return false;
    if (!threads.isEmpty() && !kCount.holds(o.threads))
        return fail(QStringLiteral("%1 %2 is out of range: allowed 1 to %3").arg(threadsFrom).arg(o.threads).arg(kCount.hi));
    if (p.isSet("output"))
        o.outputFolder = p.value("output");
    o.pattern = p.isSet("name") ? p.value("name") : QString::fromLatin1(batchnames::windowPattern);
    // An empty answer means that the pattern can be used; otherwise it is the end of the message.
    const QString patternWhy = batchnames::patternProblem(o.pattern);
    if (!patternWhy.isEmpty())
        return fail(QStringLiteral("--name \"%1\" %2").arg(o.pattern, patternWhy));
    o.overwrite = p.isSet("overwrite");
    o.quiet = p.isSet("quiet");
    o.report = p.value("report");
    o.listFiles = p.values("list");
    o.pictures = p.positionalArguments();
    return readShard();
}

// A value is named as it was given: "--distance 0.5", or the file's key
// with the value the window reads from it ("Distance 0 in FILE").
QString Reader::named(const char *field, const QString &value) const
{
    // A key without a label was set neither by a file nor by an option, so its value is shown as
    // the default. Labels from options are returned as they are, since they already hold the typed
    // value and have no places to fill.
    const QString label = from.value(field, QStringLiteral("%1 %2 (default)"));
    return label.startsWith(QLatin1String("--")) ? label : label.arg(QLatin1String(field), value);
}

// `field` is the settings file's key, not the option's name; named() finds the origin under it.
bool Reader::checkDouble(double v, const ranges::Range<double> &r, const char *field)
{
    return r.holds(v)
            || fail(QStringLiteral("%1 is out of range: allowed %2").arg(named(field, QString::number(v)), rangeText(r.lo, r.hi)));
}

bool Reader::checkInt(int v, const ranges::Range<int> &r, const char *field)
{
    return r.holds(v)
            || fail(QStringLiteral("%1 is out of range: allowed %2").arg(named(field, QString::number(v)), rangeText(r.lo, r.hi)));
}

// The chain stops at the first value that fails. checkModel stands last, so the engine is asked
// only about settings whose plain ranges already hold.
bool Reader::checkAll()
{
    const ModelSettings &m = o.conv.map;
    // The radius's bound is the classic pipeline's 16-bit offsets. A circle
    // that --fit replaces is not checked: each fitted one is, per picture.
    const bool classic = m.model == CameraModel::Classic && !o.fit;
    // The range is tested on the whole number nearest to the radius, because the classic model
    // works with whole pixels.
    return (!classic || checkInt(nearestWhole(m.radius), kRadius, "Radius"))
            && checkDouble(m.distance, ranges::distance, "Distance")
            && checkInt(m.outputSizeX, ranges::outputSize, "OutputSizeX")
            && checkInt(m.outputSizeY, ranges::outputSize, "OutputSizeY")
            && checkInt(o.conv.outputQuality, ranges::outputQuality, "OutputQuality")
            && checkDouble(m.latitude, ranges::latitude, "Latitude")
            && checkDouble(m.longitude, ranges::longitude, "Longitude")
            && checkDouble(m.azimuth, ranges::azimuth, "Azimuth") && checkModel();
}

// Asks the engine about a whole set of settings; `field` and `value` serve only the message.
bool Reader::engineTakes(const ModelSettings &probe, const char *field, double value)
{
    const QString why = modelSettingsProblem(probe);
    return why.isEmpty() || fail(QStringLiteral("%1: %2").arg(named(field, QString::number(value)), why));
}

// The engine's checks of the camera models, each value tried alone on
// settings the engine takes, so that the message names where it came from.
bool Reader::checkModel()
{
    // A copy, because the circle put in for --fit must not reach the options.
    ModelSettings m = o.conv.map;
    if (m.model == CameraModel::Classic)
        return true;
    if (o.fit) { // a circle the engine takes, in place of the one --fit ignores
        m.centerX = m.centerY = 0.0;
        m.radius = 1.0;
    }
    // The baseline: the chosen model with a radius of 1 and the defaults elsewhere. Each probe
    // differs from it in one field, so a refusal can be put down to that field.
    ModelSettings plain;
    plain.model = m.model;
    plain.radius = 1.0;
    ModelSettings probe = plain;
    probe.flattening = m.flattening;
    if (!engineTakes(probe, "Flattening", flatteningOf(m)))
        return false;
    // Pointers to members let one loop copy, test and report each of these fields in turn.
    const std::pair<const char *, double ModelSettings::*> fields[] = {
        {"Distance", &ModelSettings::distance}, {"CenterX", &ModelSettings::centerX},
        {"CenterY", &ModelSettings::centerY}, {"Radius", &ModelSettings::radius}};
    for (const auto &f : fields) {
        // Starts again from the baseline, so that the value tried before does not affect this one.
        probe = plain;
        probe.*f.second = m.*f.second;
        if (!engineTakes(probe, f.first, m.*f.second))
            return false;
    }
    // Values that pass alone may still not go together. No single origin is to blame then, so the
    // engine's text is passed on without a label.
    const QString why = modelSettingsProblem(m);
    return why.isEmpty() || fail(why);
}

// The order matters. o.fit decides whether a circle is required, so it is set first; files come
// before the options that override them; the model comes before the circle, whose readers ask
// whether pixels must be whole.
bool Reader::read()
{
    o.fit = p.isSet("fit");
    if (!readFiles() || !readModelOptions() || !readCircleOptions() || !readMapOptions() || !readRunOptions())
        return false;
    // The option names of the angles are shorter than the file's keys.
    for (const auto &alias : {std::make_pair("distance", "Distance"), std::make_pair("lat", "Latitude"),
                              std::make_pair("lon", "Longitude"), std::make_pair("azimuth", "Azimuth"),
                              std::make_pair("flattening", "Flattening")})
        if (from.contains(alias.first))
            from.insert(alias.second, from.value(alias.first));
    // Runs after the aliases are copied: only then does a distance given as an option over one
    // from a file carry the label "--distance ...".
    return checkAll();
}

// A mosaic job brings its pictures and their geometry: only the options
// of the run itself go with it.
Parsed parseMosaic(const QCommandLineParser &p, const QProcessEnvironment &env, CliOptions *o, QString *message)
{
    // Lists what is allowed, so an option added to optionList later is refused with --mosaic until
    // it is named here.
    static const char *const kept[] = {"mosaic", "output", "threads", "overwrite", "quiet"};
    for (const QString &name : p.optionNames()) {
        if (std::find_if(std::begin(kept), std::end(kept), [&](const char *k) { return name == QLatin1String(k); })
            == std::end(kept)) {
            *message = QStringLiteral("--%1 does not go with --mosaic (the job file holds the pictures and their settings)").arg(name);
            return Parsed::Usage;
        }
    }
    if (!p.positionalArguments().isEmpty()) {
        *message = QStringLiteral("--mosaic takes no pictures on the command line (the job file names them)");
        return Parsed::Usage;
    }
    o->mosaic = p.value("mosaic");
    // May stay empty: runMosaic then uses the output named in the job file.
    o->mosaicOutput = p.value("output");
    o->overwrite = p.isSet("overwrite");
    o->quiet = p.isSet("quiet");
    const QString threads = p.isSet("threads") ? p.value("threads") : env.value("SLURM_CPUS_PER_TASK");
    bool ok = true;
    // 0 stands for no choice, and runMosaic then takes the number of cores. `ok` starts as true so
    // that an empty text passes the test below.
    o->threads = threads.isEmpty() ? 0 : threads.trimmed().toInt(&ok, 10);
    if (!ok || (!threads.isEmpty() && !kCount.holds(o->threads))) {
        *message = QStringLiteral("--threads \"%1\" is not a whole number from 1 to %2").arg(threads).arg(kCount.hi);
        return Parsed::Usage;
    }
    return Parsed::Run;
}

} // namespace

// *message is written only when the result is Usage. Help, Version and a failed parse leave
// *options untouched; otherwise it is reset first, so nothing from an earlier call remains.
Parsed parseOptions(const QStringList &arguments, const QProcessEnvironment &env, CliOptions *options,
                    QString *message)
{
    QCommandLineParser parser;
    setUp(parser);
    // parse() reports an error to the caller, where process() would end the program itself; this
    // way main chooses the exit code.
    if (!parser.parse(arguments)) {
        *message = parser.errorText();
        return Parsed::Usage;
    }
    // Help and version are answered before the values are looked at, so they work beside a bad
    // --size. An unknown option has already been refused above.
    if (parser.isSet("help"))
        return Parsed::Help;
    if (parser.isSet("version"))
        return Parsed::Version;
    *options = CliOptions();
    if (parser.isSet("mosaic"))
        return parseMosaic(parser, env, options, message);
    Reader reader(parser, env, options);
    if (!reader.read()) {
        *message = reader.error;
        return Parsed::Usage;
    }
    // Only looks at whether a source was named. List files are opened later by gatherPictures, so
    // an empty list passes here.
    if (options->pictures.isEmpty() && options->listFiles.isEmpty()) {
        *message = QStringLiteral("no pictures: give paths, --list FILE or '-'");
        return Parsed::Usage;
    }
    return Parsed::Run;
}

// Builds a parser of its own, so the help can be printed without the one parseOptions used.
QString helpText()
{
    QCommandLineParser parser;
    setUp(parser);
    return parser.helpText();
}
