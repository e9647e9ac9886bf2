// sferalo-map's parts without a process: options and the files they name,
// the Slurm variables, list files, shards, output names and their clashes,
// and the state of outputs already on disk.
#include "batchnames.h"
#include "inifile.h"
#include "joblist.h"
#include "options.h"
#include "outputfiles.h"
#include "settingsfile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

// Runs Qt Test tables against the command line tool's functions directly. Most checks go through
// parse(), which hands parseOptions an argument list and a made-up environment and returns result,
// options and message together; accepted rows are then compared by value, refused ones by the
// start of their message. Tests that need files write them into their own QTemporaryDir, with
// writeText for raw text and windowSettings for a full settings file, so they share nothing on
// disk. A slot ending in _data fills the rows that the slot of the same name without that ending
// then reads with QFETCH, one row a call.
Q_DECLARE_METATYPE(Parsed)

namespace {

QString writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // Opened without the Text flag, so line ends reach the disk just as given; listFileLines needs
    // its \r\n kept. WriteOnly also empties a file that is already there.
    f.open(QIODevice::WriteOnly);
    f.write(text);
    // The path comes back so that a call can stand inside an argument list or a QStringList. The
    // file closes as f goes out of scope, before the caller uses the path.
    return path;
}

// The window's own writer makes the settings file, with every key it keeps;
// changes of keys it lacks are added.
QString windowSettings(const QString &path, const inifile::Values &changes = {})
{
    // Many expected results rest on these numbers: "321,234 r210" in the model summaries is this
    // circle. There is no Model key here, so a file made without changes is parsed as the classic
    // model.
    inifile::Values values{{"Geometry", QByteArray("\x01\xd9", 2)}, {"PenSize", 3},
                           {"CenterX", 321}, {"CenterY", 234}, {"Radius", 210}, {"Distance", 6.6},
                           {"OutputSizeX", 4096}, {"OutputSizeY", 2048}, {"OutputFormat", 1},
                           {"OutputQuality", 42}, {"Latitude", 12.5}, {"Longitude", -33.25},
                           {"Azimuth", 270.0}, {"OutputFolder", "/tmp/maps"}, {"Overwrite", true}};
    // A change of a key already present replaces its value in place, so the key is not written
    // twice. For example {"Radius", 0} turns 210 into 0, while {"RadiusReal", "0"} finds no match
    // and is appended.
    for (const auto &c : changes) {
        const auto same = [&](const QPair<QString, QVariant> &v) { return v.first == c.first; };
        const auto it = std::find_if(values.begin(), values.end(), same);
        if (it == values.end())
            values.append(c);
        else
            it->second = c.second;
    }
    inifile::write(path, values);
    return path;
}

// What one run of parseOptions left behind, kept together so that a test can look at the options
// after success and at the message after a refusal.
struct Parse
{
    // Starts as a refusal, so a Parse that was never filled cannot pass for a successful run.
    Parsed result = Parsed::Usage;
    CliOptions o;
    QString message;
};

// The default environment is an empty one, not that of the process. Were the tests run inside a
// Slurm job, its SLURM_ variables would otherwise change the shard and thread numbers expected
// here.
Parse parse(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment())
{
    Parse p;
    // The first list entry is the program's name, as in argv, so the real arguments start at the
    // second.
    p.result = parseOptions(QStringList{"sferalo-map"} + args, env, &p.o, &p.message);
    return p;
}

// A smallest accepted command line, picture included, for tests about something else. It goes
// after the arguments under test.
const QStringList circle{"--center", "50,60", "--radius", "40", "a.png"};

// "perspective 10.5,20 r99.5 f0.1 y": model, centre, radius, flattening
// ("-" unset), sweep and, when not the default adaptive, the resampling,
// as the engine gets them.
QString modelSummary(const ModelSettings &m)
{
    // Twelve significant digits in 'g' form drop trailing zeros, so 50.0 prints as "50" and 320.75
    // stays "320.75". The tables can then spell numbers the way a user types them.
    const auto n = [](double v) { return QString::number(v, 'g', 12); };
    return QStringLiteral("%1 %2,%3 r%4 f%5 %6")
            .arg(QLatin1String(modelName(m.model)), n(m.centerX), n(m.centerY), n(m.radius),
                 m.flattening ? n(*m.flattening) : QStringLiteral("-"), QLatin1String(sweepName(m.sweep)))
            + (m.resample == Resampling::Adaptive ? QString() : QLatin1Char(' ') + QLatin1String(resamplingName(m.resample)));
}

// The image is filled because a new QImage of a given size holds uninitialised pixels; a plain
// colour gives the saved files the same content on each run.
QImage picture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    return img;
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, but no test relies on what
// an earlier one did.
class CliUnitsTest : public QObject
{
    Q_OBJECT

private slots:
    // The two names of a pair must be changed together. Qt Test finds the table by name alone, and
    // QFETCH in the test would otherwise have no columns to read.
    void refusesBadValues_data();
    void refusesBadValues();
    void cameraModelOptions_data();
    void cameraModelOptions();
    void fitNeedsNoCircle_data();
    void fitNeedsNoCircle();
    void settingsFileAsTheWindowWritesIt();
    void settingsFileModelAndRealCircle();
    void settingsFileModelKeysAreChecked_data();
    void settingsFileModelKeysAreChecked();
    void settingsFileValuesAreChecked_data();
    void settingsFileValuesAreChecked();
    void laterSourcesWin();
    void slurmVariables_data();
    void slurmVariables();
    void listFileLines();
    void shardsCoverTheListOnce();
    void namesFromPatterns_data();
    void namesFromPatterns();
    void patternProblems_data();
    void patternProblems();
    void outputFolderOrBesideEachPicture();
    void clashesAreFound_data();
    void clashesAreFound();
    void stateOfExistingOutputs_data();
    void stateOfExistingOutputs();
    void removesOnlyLeftoversOfTheseOutputs();
};

void CliUnitsTest::refusesBadValues_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // empty: accepted
    // The extra arguments go after the good circle, so a repeated option must win over the earlier
    // one. In the row "radius 0" the parser sees --radius 40 and then --radius 0, and the message
    // has to speak of 0.
    auto row = [](const char *name, const QStringList &extra, const char *msg) {
        QTest::newRow(name) << (QStringList{"--center", "50,60", "--radius", "40"} + extra + QStringList{"a.png"})
                            << QString::fromUtf8(msg);
    };
    row("defaults", {}, "");
    // Most values here sit right on a bound, which shows that the bounds themselves are allowed: 1
    // for distance and quality, -90, 180 and 360 for the angles, 8192 and 1024 for the size. It
    // also shows that "-90" after --lat is read as a value and not as an option.
    row("all in range", {"--distance", "1", "--lat", "-90", "--lon", "180", "--azimuth", "360", "--size", "8192x1024",
                         "--quality", "1", "--format", "png", "--jobs", "3", "--threads", "2", "--shard", "2/3"}, "");
    row("distance below 1", {"--distance", "0.5"}, "--distance 0.5 is out of range: allowed 1 to 100");
    row("distance not a number", {"--distance", "far"}, "--distance \"far\" is not a number");
    // "nan" does convert to a double, so it gets past the number check. It compares false with
    // both bounds, which is why a test such as "below 1 or above 100" would let it through; it
    // must still be refused.
    row("distance nan", {"--distance", "nan"}, "--distance nan is out of range: allowed 1 to 100");
    row("latitude", {"--lat", "90.5"}, "--lat 90.5 is out of range: allowed -90 to 90");
    row("longitude", {"--lon", "-181"}, "--lon -181 is out of range: allowed -180 to 180");
    row("azimuth", {"--azimuth", "-1"}, "--azimuth -1 is out of range: allowed 0 to 360");
    // Width and height are each held to the range: 1023 fails as the width here, 8193 as the
    // height in the next row. The message shows the size as it was given.
    row("size too small", {"--size", "1023x1024"}, "--size 1023x1024 is out of range: allowed 1024 to 8192");
    row("size too high", {"--size", "2048x8193"}, "--size 2048x8193 is out of range: allowed 1024 to 8192");
    row("size one number", {"--size", "2048"}, "--size \"2048\" is not WxH");
    row("quality 0", {"--quality", "0"}, "--quality 0 is out of range: allowed 1 to 100");
    row("quality 101", {"--quality", "101"}, "--quality 101 is out of range: allowed 1 to 100");
    // A fraction is refused, not cut to 8.
    row("quality fraction", {"--quality", "8.5"}, "--quality \"8.5\" is not a whole number");
    row("format", {"--format", "gif"}, "--format \"gif\" is neither png nor jpg");
    row("radius 0", {"--radius", "0"}, "--radius 0 is out of range: allowed 1 to 32767");
    // 32768 is one more than a signed 16-bit number can hold. This upper bound belongs to the
    // classic model, which is the one used when no --model is given.
    row("radius beyond the engine", {"--radius", "32768"}, "--radius 32768 is out of range: allowed 1 to 32767");
    row("center one number", {"--center", "50"}, "--center \"50\" is not X,Y");
    row("jobs 0", {"--jobs", "0"}, "--jobs 0 is out of range: allowed 1 to 1024");
    row("threads", {"--threads", "x"}, "--threads \"x\" is not a whole number");
    // K counts from 1 up to N on the command line, so both 0/2 and 3/2 are refused as misspelt,
    // while CliOptions::shard counts from 0 (see slurmVariables, where 1/2 gives shard 0).
    row("shard 0", {"--shard", "0/2"}, "--shard \"0/2\" is not K/N");
    row("shard beyond", {"--shard", "3/2"}, "--shard \"3/2\" is not K/N");
    row("unknown option", {"--colour", "red"}, "Unknown option 'colour'");
    row("settings missing", {"--settings", "/nonexistent/s.ini"}, "--settings /nonexistent/s.ini does not exist");
    row("params missing", {"--params", "/nonexistent/p.ini"}, "--params /nonexistent/p.ini does not exist");
    row("pattern", {"--name", "{date}"}, "--name \"{date}\" has an unknown field {date}");
    // These rows are built by hand because row() would put in the circle and the picture whose
    // absence is being tested.
    QTest::newRow("no circle") << QStringList{"a.png"} << "no circle";
    QTest::newRow("no radius") << QStringList{"--center", "1,2", "a.png"} << "no circle";
    QTest::newRow("no pictures") << QStringList{"--center", "1,2", "--radius", "3"} << "no pictures";
}

void CliUnitsTest::refusesBadValues()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Parse p = parse(args);
    if (message.isEmpty()) {
        QVERIFY2(p.result == Parsed::Run, qPrintable(p.message));
        // The fit flag must stay off unless --fit is given; none of these rows gives it.
        QVERIFY(!p.o.fit);
        return;
    }
    QVERIFY(p.result == Parsed::Usage);
    // Only the start is compared, so a row can stop at the part that matters and the message may
    // go on after it.
    QVERIFY2(p.message.startsWith(message), qPrintable(p.message));
}

void CliUnitsTest::cameraModelOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("settings"); // modelSummary when accepted
    QTest::addColumn<QString>("message");  // the start of the refusal
    // The message column is left empty, and that alone tells cameraModelOptions() to expect
    // success and compare the summary.
    auto good = [](const char *name, const QStringList &extra, const char *settings) {
        QTest::newRow(name) << (QStringList{"--center", "50,60", "--radius", "40"} + extra + QStringList{"a.png"})
                            << QString::fromUtf8(settings) << QString();
    };
    auto bad = [](const char *name, const QStringList &extra, const char *msg) {
        QTest::newRow(name) << (QStringList{"--center", "50,60", "--radius", "40"} + extra + QStringList{"a.png"})
                            << QString() << QString::fromUtf8(msg);
    };
    const QStringList P{"--model", "perspective"}, G{"--model", "geostationary"};
    good("classic by default", {}, "classic 50,60 r40 f- y");
    good("classic by name", {"--model", "classic"}, "classic 50,60 r40 f- y");
    // The centre and radius replace the 50,60 and 40 that good() puts in front, and decimals and a
    // negative coordinate come through unrounded.
    good("perspective decimals", P + QStringList{"--center", "10.5,-20.25", "--radius", "99.5"},
         "perspective 10.5,-20.25 r99.5 f- y");
    good("perspective flattening", P + QStringList{"--flattening", "0.1"}, "perspective 50,60 r40 f0.1 y");
    // A flattening of 0 is not the same as none: the optional is set and prints as "f0", whereas
    // an unset one prints as "f-".
    good("flattening 0", P + QStringList{"--flattening", "0"}, "perspective 50,60 r40 f0 y");
    good("geostationary sweep x, any case", {"--model", "GeoStationary", "--sweep", "X"}, "geostationary 50,60 r40 f- x");
    good("no 16-bit bound on the radius", G + QStringList{"--radius", "40000.5"}, "geostationary 50,60 r40000.5 f- y");
    // The lower bound depends on the model. The classic model takes a distance of exactly 1, as
    // refusesBadValues_data shows, while the other two need more than 1, so 1.001 passes and 1 is
    // refused further down.
    good("distance just above 1", G + QStringList{"--distance", "1.001"}, "geostationary 50,60 r40 f- y");
    good("perspective bicubic", P + QStringList{"--resample", "bicubic"}, "perspective 50,60 r40 f- y bicubic");
    // The leading space is part of the test: names are trimmed as well as matched without regard
    // to case.
    good("geostationary nearest, any case", G + QStringList{"--resample", " Nearest"}, "geostationary 50,60 r40 f- y nearest");
    // Naming the default gives the same summary as leaving it out, since modelSummary adds nothing
    // for adaptive.
    good("adaptive by name", P + QStringList{"--resample", "adaptive"}, "perspective 50,60 r40 f- y");
    // On the command line an option the classic model has no use for is an error. The same setting
    // in a settings file is accepted, as settingsFileModelAndRealCircle shows.
    bad("classic resample", {"--resample", "bilinear"}, "--resample: the classic model takes one picture pixel a map pixel");
    bad("unknown resample", P + QStringList{"--resample", "lanczos"},
        "--resample \"lanczos\" is none of nearest, bilinear, bicubic, adaptive");
    bad("unknown model", {"--model", "fisheye"}, "--model \"fisheye\" is none of classic, perspective, geostationary");
    // Typed decimals are refused here, while decimals read from a settings file are rounded for
    // the classic model.
    bad("classic decimal centre", {"--center", "10.5,20"}, "--center \"10.5,20\": the classic model takes whole pixels");
    bad("classic decimal radius", {"--radius", "40.5"}, "--radius \"40.5\": the classic model takes whole pixels");
    // Two different refusals: 40.5 is a number but not a whole one, so the model is named as the
    // reason, while "big" is no number at all.
    bad("classic radius no number", {"--radius", "big"}, "--radius \"big\" is not a whole number");
    bad("classic flattening", {"--flattening", "0.1"}, "--flattening: the classic model has no globe shape");
    bad("classic sweep", {"--sweep", "x"}, "--sweep: only the geostationary model scans");
    bad("perspective sweep", P + QStringList{"--sweep", "y"}, "--sweep: only the geostationary model scans");
    bad("unknown sweep", G + QStringList{"--sweep", "z"}, "--sweep \"z\" is neither x nor y");
    // The range is half open: 0 is accepted above, 0.5 itself is not.
    bad("flattening 0.5", P + QStringList{"--flattening", "0.5"},
        "--flattening 0.5: the flattening must be at least 0 and below 0.5");
    bad("flattening below 0", G + QStringList{"--flattening", "-0.01"}, "--flattening -0.01: the flattening must be");
    bad("flattening nan", G + QStringList{"--flattening", "nan"}, "--flattening nan: the flattening must be");
    bad("flattening no number", P + QStringList{"--flattening", "round"}, "--flattening \"round\" is not a number");
    // 1 lies inside the general range of 1 to 100, so it passes that check and is stopped by the
    // model's own rule. The 0.5 in the next row already fails the range and gets the range message
    // instead.
    bad("distance 1", P + QStringList{"--distance", "1"},
        "--distance 1: the distance must be a finite number above 1 (the globe's radius)");
    bad("distance below the dialog's range", G + QStringList{"--distance", "0.5"},
        "--distance 0.5 is out of range: allowed 1 to 100");
    // "nan" and "-inf" read as numbers, so the X,Y form is fine and it is the finite check that
    // must catch them. "1.5" further down fails earlier, for want of a comma and a second number.
    bad("centre nan", P + QStringList{"--center", "nan,3"}, "--center nan,3: the centre must be finite numbers");
    bad("centre inf", G + QStringList{"--center", "3,-inf"}, "--center 3,-inf: the centre must be finite numbers");
    bad("centre one number", P + QStringList{"--center", "1.5"}, "--center \"1.5\" is not X,Y in pixels");
    bad("radius inf", P + QStringList{"--radius", "inf"}, "--radius inf: the radius must be a finite number above 0");
    bad("radius 0", G + QStringList{"--radius", "0"}, "--radius 0: the radius must be a finite number above 0");
    bad("radius below 0", P + QStringList{"--radius", "-3.5"}, "--radius -3.5: the radius must be");
    bad("radius no number", P + QStringList{"--radius", "big"}, "--radius \"big\" is not a number");
}

void CliUnitsTest::cameraModelOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, settings);
    QFETCH(QString, message);
    const Parse p = parse(args);
    if (message.isEmpty()) {
        QVERIFY2(p.result == Parsed::Run, qPrintable(p.message));
        QCOMPARE(modelSummary(p.o.conv.map), settings);
        return;
    }
    QVERIFY(p.result == Parsed::Usage);
    QVERIFY2(p.message.startsWith(message), qPrintable(p.message));
    // A refusal has to fit on one line, with no line break inside it or at its end.
    QVERIFY2(!p.message.contains('\n'), qPrintable(p.message));
}

void CliUnitsTest::fitNeedsNoCircle_data()
{
    QTest::addColumn<QStringList>("args"); // {dir}: a folder with bare.ini (no circle) and zero.ini (radius 0)
    QTest::addColumn<QString>("message");  // empty: accepted
    // Unlike the row helpers of the other tables, this one adds no circle, only the picture,
    // because the missing circle is the point.
    const auto row = [](const char *name, const QStringList &args, const char *message) {
        QTest::newRow(name) << (args + QStringList{"a.png"}) << QString::fromUtf8(message);
    };
    const QStringList fit{"--fit"}, P{"--model", "perspective"};
    row("alone", fit, "");
    row("perspective", fit + P, "");
    row("geostationary", fit + QStringList{"--model", "geostationary", "--distance", "6.6107"}, "");
    row("settings file without a circle", fit + QStringList{"--settings", "{dir}/bare.ini"}, "");
    // The circle --fit replaces is not held to the model's ranges.
    row("settings file with radius 0", fit + QStringList{"--settings", "{dir}/zero.ini"}, "");
    row("perspective settings file with radius 0", fit + P + QStringList{"--settings", "{dir}/zero.ini"}, "");
    // With --fit a radius of 0 is let through even when typed. The same 0 without --fit is refused
    // in refusesBadValues_data.
    row("a given circle", fit + QStringList{"--center", "50,60", "--radius", "0"}, "");
    row("without --fit, no circle", {}, "no circle");
    row("without --fit, radius 0 in the file", {"--settings", "{dir}/zero.ini"}, "Radius 0 in ");
    // Everything else is checked as ever, a given circle's spelling too.
    row("quality", fit + QStringList{"--quality", "0"}, "--quality 0 is out of range: allowed 1 to 100");
    row("size", fit + QStringList{"--size", "512x512"}, "--size 512x512 is out of range");
    row("distance 1", fit + P + QStringList{"--distance", "1"}, "--distance 1: the distance must be a finite number above 1");
    row("classic flattening", fit + QStringList{"--flattening", "0.1"}, "--flattening: the classic model has no globe shape");
    row("flattening 0.5", fit + P + QStringList{"--flattening", "0.5"}, "--flattening 0.5: the flattening must be");
    // The values are still parsed although --fit will replace the circle, so text that is no
    // number is an error while a number out of range is not.
    row("radius no number", fit + QStringList{"--radius", "big"}, "--radius \"big\" is not a whole number");
    row("settings missing", fit + QStringList{"--settings", "/nonexistent/s.ini"}, "--settings /nonexistent/s.ini does not exist");
    // Built by hand because row() always adds a.png.
    QTest::newRow("no pictures") << fit << "no pictures";
}

void CliUnitsTest::fitNeedsNoCircle()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    writeText(dir.filePath("bare.ini"), "[General]\nPenSize=3\nDistance=6.6\n");
    // Both spellings of the radius are 0, the whole one and the real one, so neither the classic
    // nor the perspective row can find a usable radius in the file.
    windowSettings(dir.filePath("zero.ini"), {{"Radius", 0}, {"RadiusReal", "0"}});
    // The table is filled before this folder exists, so its rows carry the mark {dir}. QFETCH made
    // args a local copy, which can be changed without touching the row.
    args.replaceInStrings("{dir}", dir.path());
    const Parse p = parse(args);
    if (!message.isEmpty()) {
        QVERIFY(p.result == Parsed::Usage);
        QVERIFY2(p.message.startsWith(message), qPrintable(p.message));
        return;
    }
    QVERIFY2(p.result == Parsed::Run, qPrintable(p.message));
    QVERIFY(p.o.fit);
    // --fit must not take a value. If it did, "--fit a.png" would swallow the picture's name and
    // the list would come out empty.
    QCOMPARE(p.o.pictures, QStringList{"a.png"});
}

void CliUnitsTest::settingsFileAsTheWindowWritesIt()
{
    QTemporaryDir dir;
    // No changes are passed, so the values compared below are the ones written out in
    // windowSettings. The file also holds Geometry and PenSize, and these must not make the parser
    // refuse it.
    const QString ini = windowSettings(dir.filePath("sferalo-convert.ini"));
    const Parse p = parse({"--settings", ini, "a.png"});
    QVERIFY2(p.result == Parsed::Run, qPrintable(p.message));
    const ModelSettings &m = p.o.conv.map;
    QCOMPARE(m.centerX, 321.0);
    QCOMPARE(m.centerY, 234.0);
    QCOMPARE(m.radius, 210.0);
    QCOMPARE(m.distance, 6.6);
    QCOMPARE(QSize(m.outputSizeX, m.outputSizeY), QSize(4096, 2048));
    QCOMPARE(m.latitude, 12.5);
    QCOMPARE(m.longitude, -33.25);
    QCOMPARE(m.azimuth, 270.0);
    // OutputFormat is stored as a number, and the 1 that windowSettings writes stands for png.
    QCOMPARE(QString(p.o.conv.formatName()), QString("png"));
    QCOMPARE(p.o.conv.outputQuality, 42);
    QCOMPARE(p.o.outputFolder, QString("/tmp/maps"));
    // The window writes a file with nothing but defaults too: it holds no circle then.
    const QString bare = writeText(dir.filePath("bare.ini"), "[General]\nPenSize=3\n");
    QVERIFY(parse({"--settings", bare, "a.png"}).message.startsWith("no circle"));
}

void CliUnitsTest::settingsFileModelAndRealCircle()
{
    QTemporaryDir dir;
    const QString ini = windowSettings(dir.filePath("s.ini"), {{"Model", "perspective"}, {"CenterXReal", "320.75"},
                                                               {"CenterYReal", "234.4"}, {"RadiusReal", "209.6"},
                                                               {"Flattening", "0.003"}, {"Sweep", "x"}});
    // Gives the message in place of the summary when parsing fails, so a failed QCOMPARE shows the
    // reason, and the last check of this test can look at a refusal through the same helper.
    const auto summary = [](const QStringList &args) {
        const Parse p = parse(args + QStringList{"a.png"});
        return p.result == Parsed::Run ? modelSummary(p.o.conv.map) : p.message;
    };
    QCOMPARE(summary({"--settings", ini}), QString("perspective 320.75,234.4 r209.6 f0.003 x"));
    // Only the model changes; the circle, flattening and sweep still come from the file.
    QCOMPARE(summary({"--settings", ini, "--model", "geostationary"}), QString("geostationary 320.75,234.4 r209.6 f0.003 x"));
    // Rounded, not cut: 320.75 is 321 and 209.6 is 210. The classic model ignores the flattening.
    QCOMPARE(summary({"--settings", ini, "--model", "classic"}), QString("classic 321,234 r210 f0.003 x"));
    // Without a Model key the classic model is used, with the flattening unset and the sweep at
    // its default y. CenterYReal is left out on purpose, and the centre's Y is then 234 from
    // CenterY.
    const QString classic = windowSettings(dir.filePath("c.ini"), {{"CenterXReal", "320.75"}, {"RadiusReal", "209.6"}});
    QCOMPARE(summary({"--settings", classic}), QString("classic 321,234 r210 f- y"));
    // Options win over the file, real or whole.
    QCOMPARE(summary({"--settings", ini, "--center", "1.25,2.5"}), QString("perspective 1.25,2.5 r209.6 f0.003 x"));
    // Overriding one part leaves the rest alone: the radius becomes 7 and the centre is still the
    // file's 321,234.
    QCOMPARE(summary({"--settings", ini, "--model", "classic", "--radius", "7"}), QString("classic 321,234 r7 f0.003 x"));
    // The whole numbers are the real ones rounded: 10.5 to 11, 12.25 to 12 and 12.75 to 13. One
    // file thus gives each model a circle it can take.
    const QString params = writeText(dir.filePath("p.ini"), "[General]\nCenterX=11\nCenterY=12\nRadius=13\n"
                                                            "CenterXReal=10.5\nCenterYReal=12.25\nRadiusReal=12.75\n");
    QCOMPARE(summary({"--params", params, "--model", "perspective"}), QString("perspective 10.5,12.25 r12.75 f- y"));
    QCOMPARE(summary({"--params", params}), QString("classic 11,12 r13 f- y"));
    // The file's resampling, unless an option gives another; the classic model keeps it unused.
    const QString kernel = windowSettings(dir.filePath("k.ini"), {{"Model", "geostationary"}, {"Resample", "Bilinear"}});
    // The file's "Bilinear" is matched without regard to case and comes back under its own
    // lower-case name.
    QCOMPARE(summary({"--settings", kernel}), QString("geostationary 321,234 r210 f- y bilinear"));
    QCOMPARE(summary({"--settings", kernel, "--resample", "nearest"}), QString("geostationary 321,234 r210 f- y nearest"));
    QCOMPARE(summary({"--settings", kernel, "--model", "classic"}), QString("classic 321,234 r210 f- y bilinear"));
    // The rounded file circle still meets the classic model's bounds.
    const QString wide = windowSettings(dir.filePath("w.ini"), {{"Radius", 40001}, {"RadiusReal", "40000.5"}});
    QCOMPARE(summary({"--settings", wide, "--model", "perspective"}), QString("perspective 321,234 r40000.5 f- y"));
    // For a value from a file the message names the key and the file, not the option, so the user
    // knows where to change it.
    QVERIFY(summary({"--settings", wide}).startsWith("Radius 40001 in " + wide + " is out of range: allowed 1 to 32767"));
}

void CliUnitsTest::settingsFileModelKeysAreChecked_data()
{
    // The changes travel as a QVariantMap, a type Qt's metatype system knows already, and the test
    // turns them into inifile::Values.
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("message"); // %1: the file
    const auto row = [](const char *name, const QVariantMap &changes, const char *message) {
        QTest::newRow(name) << changes << QString::fromUtf8(message);
    };
    row("unknown model", {{"Model", "fisheye"}}, "--settings %1 has a Model that names no value");
    row("unknown sweep", {{"Model", "geostationary"}, {"Sweep", "z"}}, "--settings %1 has a Sweep that names no value");
    // "cubic" must not be taken for bicubic: the names have to match in full.
    row("unknown resampling", {{"Model", "perspective"}, {"Resample", "cubic"}},
        "--settings %1 has a Resample that names no value");
    // Text that is no number is refused for Flattening. Distance behaves otherwise: there it
    // counts as 0 and then fails the range, as settingsFileValuesAreChecked_data shows.
    row("flattening no number", {{"Model", "perspective"}, {"Flattening", "flat"}},
        "--settings %1 has a Flattening that names no value");
    row("flattening too large", {{"Model", "perspective"}, {"Flattening", "0.7"}},
        "Flattening 0.7 in %1: the flattening must be at least 0 and below 0.5");
    // 1 would pass as a distance for the classic model; the refusal comes from the geostationary
    // model's rule. A file's values meet the same model rules as typed ones.
    row("distance 1", {{"Model", "geostationary"}, {"Distance", 1}},
        "Distance 1 in %1: the distance must be a finite number above 1");
    row("radius 0", {{"Model", "perspective"}, {"Radius", 0}}, "Radius 0 in %1: the radius must be a finite number above 0");
}

void CliUnitsTest::settingsFileModelKeysAreChecked()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    inifile::Values values;
    // The map hands out its keys sorted, not in the row's order. That does no harm, since
    // windowSettings looks each one up by name.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        values.append({it.key(), it.value()});
    const QString ini = windowSettings(dir.filePath("s.ini"), values);
    const Parse p = parse({"--settings", ini, "a.png"});
    QVERIFY(p.result == Parsed::Usage);
    QVERIFY2(p.message.startsWith(message.arg(ini)), qPrintable(p.message));
}

void CliUnitsTest::settingsFileValuesAreChecked_data()
{
    QTest::addColumn<QString>("key");
    // A QVariant column lets one table write numbers and text, such as the "far" below, to the
    // file.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("distance") << "Distance" << QVariant(0.5) << "Distance 0.5 in ";
    // The window reads a value that is no number as 0, and so does the converter.
    QTest::newRow("distance not a number") << "Distance" << QVariant("far") << "Distance 0 in ";
    QTest::newRow("size") << "OutputSizeX" << QVariant(512) << "OutputSizeX 512 in ";
    QTest::newRow("quality") << "OutputQuality" << QVariant(0) << "OutputQuality 0 in ";
    QTest::newRow("azimuth") << "Azimuth" << QVariant(400) << "Azimuth 400 in ";
    QTest::newRow("radius") << "Radius" << QVariant(0) << "Radius 0 in ";
}

void CliUnitsTest::settingsFileValuesAreChecked()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    // The keys in this table are ones windowSettings already writes, so the bad value takes the
    // place of the good one and the rest of the file stays valid.
    const QString ini = windowSettings(dir.filePath("s.ini"), {{key, value}});
    const Parse p = parse({"--settings", ini, "a.png"});
    QVERIFY(p.result == Parsed::Usage);
    // The three pieces make up one message, for example "Distance 0.5 in", then the file's path,
    // then "is out of range: allowed".
    QVERIFY2(p.message.startsWith(shown + ini + " is out of range: allowed"), qPrintable(p.message));
}

void CliUnitsTest::laterSourcesWin()
{
    QTemporaryDir dir;
    // Each of these two values would have the file refused on its own, so the run below succeeds
    // only if the ranges are checked after the sources are merged.
    const QString ini = windowSettings(dir.filePath("s.ini"), {{"Distance", 0.5}, {"OutputQuality", 500}});
    const QString params = writeText(dir.filePath("p.ini"), "[General]\nCenterX=11\nCenterY=12\nRadius=13\n");
    // A bad value in the file is no matter when the command line gives it.
    Parse p = parse({"--settings", ini, "--params", params, "--distance", "2", "--quality", "9", "a.png"});
    QVERIFY2(p.result == Parsed::Run, qPrintable(p.message));
    QCOMPARE(p.o.conv.map.distance, 2.0);
    QCOMPARE(p.o.conv.outputQuality, 9);
    QCOMPARE(p.o.conv.map.centerX, 11);
    QCOMPARE(p.o.conv.map.radius, 13);
    // The order from weakest to strongest is --settings, --params, then single options. The
    // centre's X goes from 321 in the settings file to 11 in the params file to 5 here.
    p = parse({"--settings", ini, "--params", params, "--radius", "99", "--center", "5,6", "--distance", "2",
               "--quality", "9", "--output", "elsewhere", "--format", "jpg", "a.png"});
    QCOMPARE(p.o.conv.map.centerX, 5);
    QCOMPARE(p.o.conv.map.centerY, 6);
    QCOMPARE(p.o.conv.map.radius, 99);
    // Replaces the folder /tmp/maps that the settings file names, just as --format jpg replaces
    // its png.
    QCOMPARE(p.o.outputFolder, QString("elsewhere"));
    QCOMPARE(QString(p.o.conv.formatName()), QString("jpg"));
    // A params file must hold the whole circle. The message lists the three keys together,
    // whichever of them is missing.
    const QString half = writeText(dir.filePath("half.ini"), "[General]\nCenterX=11\nCenterY=12\n");
    QVERIFY(parse({"--params", half, "a.png"}).message.contains("lacks CenterX, CenterY or Radius"));
}

void CliUnitsTest::slurmVariables_data()
{
    QTest::addColumn<QStringList>("vars"); // NAME=VALUE
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("shard");  // -1: refused
    QTest::addColumn<int>("shards");
    QTest::addColumn<int>("threads");
    QTest::newRow("none") << QStringList{} << QStringList{} << 0 << 1 << 0;
    // The shard is the task's place in the array, counted from 0: ID less MIN, divided by STEP.
    // Here that is 2 - 0 = 2, in the next row 1 - 1 = 0, and with a step of 2 it is (6 - 0) / 2 =
    // 3.
    QTest::newRow("array from 0") << QStringList{"SLURM_ARRAY_TASK_ID=2", "SLURM_ARRAY_TASK_COUNT=4", "SLURM_ARRAY_TASK_MIN=0"}
                                  << QStringList{} << 2 << 4 << 0;
    QTest::newRow("array from 1") << QStringList{"SLURM_ARRAY_TASK_ID=1", "SLURM_ARRAY_TASK_COUNT=4", "SLURM_ARRAY_TASK_MIN=1"}
                                  << QStringList{} << 0 << 4 << 0;
    QTest::newRow("array with step") << QStringList{"SLURM_ARRAY_TASK_ID=6", "SLURM_ARRAY_TASK_COUNT=4", "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_STEP=2"}
                                     << QStringList{} << 3 << 4 << 0;
    // --shard replaces both numbers, not just one: 1/2 gives shard 0 of 2, and nothing of the
    // array's 2 of 4 remains.
    QTest::newRow("--shard wins") << QStringList{"SLURM_ARRAY_TASK_ID=2", "SLURM_ARRAY_TASK_COUNT=4"}
                                  << QStringList{"--shard", "1/2"} << 0 << 2 << 0;
    // With no array variables the whole list is one shard, 0 of 1. Threads is 0 when neither Slurm
    // nor --threads sets it, as in the first row.
    QTest::newRow("cpus") << QStringList{"SLURM_CPUS_PER_TASK=6"} << QStringList{} << 0 << 1 << 6;
    QTest::newRow("--threads wins") << QStringList{"SLURM_CPUS_PER_TASK=6"} << QStringList{"--threads", "3"} << 0 << 1 << 3;
    // Four tasks have the places 0 to 3, so an ID of 4 with no MIN given is refused. The last two
    // columns mean nothing in refused rows.
    QTest::newRow("id beyond count") << QStringList{"SLURM_ARRAY_TASK_ID=4", "SLURM_ARRAY_TASK_COUNT=4"}
                                     << QStringList{} << -1 << 0 << 0;
    QTest::newRow("cpus not a number") << QStringList{"SLURM_CPUS_PER_TASK=lots"} << QStringList{} << -1 << 0 << 0;
}

void CliUnitsTest::slurmVariables()
{
    QFETCH(QStringList, vars);
    QFETCH(QStringList, args);
    QFETCH(int, shard);
    QFETCH(int, shards);
    QFETCH(int, threads);
    QProcessEnvironment env;
    // The value is all that follows the first equals sign, so it could hold further ones.
    for (const QString &v : vars)
        env.insert(v.section('=', 0, 0), v.section('=', 1));
    const Parse p = parse(args + circle, env);
    if (shard < 0) {
        QVERIFY(p.result == Parsed::Usage);
        // The message has to name the variable, since the user typed no option that could be
        // blamed.
        QVERIFY2(p.message.contains("SLURM_"), qPrintable(p.message));
        return;
    }
    QVERIFY2(p.result == Parsed::Run, qPrintable(p.message));
    QCOMPARE(p.o.shard, shard);
    QCOMPARE(p.o.shards, shards);
    QCOMPARE(p.o.threads, threads);
}

void CliUnitsTest::listFileLines()
{
    // The carriage returns go, empty lines and the one with only spaces are dropped, the space
    // inside "b c.jpg" stays, and the last line counts although no line end follows it.
    QCOMPARE(listEntries("a.jpg\r\n\r\nb c.jpg\n  \n\nd.jpg"), (QStringList{"a.jpg", "b c.jpg", "d.jpg"}));
    QCOMPARE(listEntries(""), QStringList());
    QTemporaryDir dir;
    CliOptions o;
    // The result keeps the order of the list files and puts the pictures named on the command line
    // last, hence x, y, z.
    o.listFiles = QStringList{writeText(dir.filePath("l1"), "x.jpg\r\n"), writeText(dir.filePath("l2"), "\ny.jpg\n")};
    o.pictures = QStringList{"z.jpg"};
    QStringList pictures;
    QString error;
    QVERIFY(gatherPictures(o, &pictures, &error));
    QCOMPARE(pictures, (QStringList{"x.jpg", "y.jpg", "z.jpg"}));
    // A folder exists but cannot be read as a list, which makes it a handy unreadable file. One
    // such list fails the whole call, though z.jpg is still named as a picture.
    o.listFiles = QStringList{dir.path()};
    QVERIFY(!gatherPictures(o, &pictures, &error));
    QVERIFY2(error.startsWith("--list " + dir.path() + " cannot be read"), qPrintable(error));
}

void CliUnitsTest::shardsCoverTheListOnce()
{
    // Covers an empty list and lists both shorter and longer than the number of shards.
    for (int n : {0, 1, 5, 17, 100}) {
        QStringList inputs;
        // Since 101 is prime and i stays below it, the names are all different but out of order:
        // 0, 37, 74, then 111 % 101 = 10. Doubled names would upset the sets below.
        for (int i = 0; i < n; ++i)
            inputs << QStringLiteral("f%1.jpg").arg((i * 37) % 101);
        QStringList shuffled = inputs;
        std::reverse(shuffled.begin(), shuffled.end());
        // 120 is more than the longest list, so some shards are empty there, which must work too.
        for (int shards : {1, 2, 3, 7, 120}) {
            QSet<QString> seen;
            for (int k = 0; k < shards; ++k) {
                const QList<int> slice = shardOf(inputs, k, shards);
                // Shards differ by at most one picture: 17 pictures in 3 shards give 5 or 6 each,
                // 5 pictures in 7 shards give 0 or 1.
                QVERIFY(slice.size() >= n / shards && slice.size() <= n / shards + 1);
                QSet<QString> again; // the same slice whatever order the list came in
                // shardOf returns positions in the list it was given, so the two slices can only
                // be compared through the names at those positions.
                for (int i : shardOf(shuffled, k, shards))
                    again.insert(shuffled[i]);
                for (int i : slice) {
                    // A name met before would mean that two shards make the same map.
                    QVERIFY2(!seen.contains(inputs[i]), qPrintable(inputs[i]));
                    seen.insert(inputs[i]);
                    QVERIFY(again.contains(inputs[i]));
                }
                // The loop showed that each name of the slice is in the other set; with equal
                // sizes the two are the same.
                QCOMPARE(again.size(), slice.size());
            }
            // No name came twice, so a count of n means that none was left out.
            QCOMPARE(seen.size(), n);
        }
    }
}

void CliUnitsTest::namesFromPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    // The base stops at the first dot and the stem at the last: frame.2024.jpg has the base
    // "frame" and the stem "frame.2024". The window's pattern uses the short form.
    QTest::newRow("the window's") << batchnames::windowPattern << "/a/frame.2024.jpg" << 3 << "SF-frame.jpg";
    QTest::newRow("stem") << "{stem}" << "/a/frame.2024.jpg" << 3 << "frame.2024.jpg";
    // The ending comes from the output format, not from the input, so the capital JPG does not
    // carry over.
    QTest::newRow("base") << "{base}" << "frame.2024.JPG" << 3 << "frame.jpg";
    QTest::newRow("index") << "map_{index}" << "x.png" << 12 << "map_12.jpg";
    // 05 pads with zeros to a width of five, so 12 becomes 00012.
    QTest::newRow("padded index") << "t{index:05}-{stem}" << "x.png" << 12 << "t00012-x.jpg";
    // A pattern without a field is valid in itself. That it gives several pictures one name is
    // left to the clash check.
    QTest::newRow("no field") << "fixed" << "x.png" << 0 << "fixed.jpg";
}

void CliUnitsTest::namesFromPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(QString, input);
    QFETCH(int, index);
    QFETCH(QString, name);
    // Checked first so that a row whose pattern is not valid fails here, before a name is made
    // from it.
    QVERIFY(batchnames::patternProblem(pattern).isEmpty());
    QCOMPARE(batchnames::fileName(pattern, input, index, "jpg"), name);
}

void CliUnitsTest::patternProblems_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("empty") << "";
    // A pattern makes a file name only; the folder is passed to outputPaths separately.
    QTest::newRow("folder") << "maps/{stem}";
    QTest::newRow("unknown field") << "{name}";
    // Only the index takes a width.
    QTest::newRow("padded stem") << "{stem:3}";
    QTest::newRow("open brace") << "{stem";
    QTest::newRow("stray brace") << "a}b";
}

void CliUnitsTest::patternProblems()
{
    QFETCH(QString, pattern);
    // Only the presence of a problem is tested; the wording can change freely.
    QVERIFY(!batchnames::patternProblem(pattern).isEmpty());
}

void CliUnitsTest::outputFolderOrBesideEachPicture()
{
    const QStringList inputs{"/p/one/a.png", "/p/two/b.gif"};
    // A null folder puts each map beside its own picture, so the two outputs land in different
    // folders.
    QCOMPARE(batchnames::outputPaths(inputs, QString(), "SF-{base}", "jpg"),
             (QStringList{"/p/one/SF-a.jpg", "/p/two/SF-b.jpg"}));
    // The slash at the end of the folder is not doubled, and the index counts from 0.
    QCOMPARE(batchnames::outputPaths(inputs, "/out/", "{index}", "png"), (QStringList{"/out/0.png", "/out/1.png"}));
    const QStringList relative = batchnames::outputPaths({"a.png"}, "out", "{stem}", "png");
    // A relative folder is resolved against the current directory, so the paths handed on are
    // absolute.
    QCOMPARE(relative, QStringList{QDir::current().absoluteFilePath("out/a.png")});
}

void CliUnitsTest::clashesAreFound_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("distinct") << QStringList{"/p/a.png", "/p/b.png"} << "SF-{base}" << "" << "jpg" << QStringList{};
    // Later pictures are each reported against the first one with that name: a with b and a with
    // c, but not b with c.
    QTest::newRow("one name for all") << QStringList{"/p/a.png", "/q/b.png", "/p/c.png"} << "map" << "/o" << "jpg"
                                      << QStringList{"/p/a.png and /q/b.png would both write /o/map.jpg",
                                                     "/p/a.png and /p/c.png would both write /o/map.jpg"};
    QTest::newRow("same base in two folders") << QStringList{"/p/a.png", "/q/a.png"} << "{stem}" << "/o" << "jpg"
                                              << QStringList{"/p/a.png and /q/a.png would both write /o/a.jpg"};
    // Both names have the base "t", as it ends at the first dot, so numbered frames collapse into
    // one map. {stem} would keep them apart.
    QTest::newRow("dotted names cut by base") << QStringList{"/p/t.01.png", "/p/t.02.png"} << "SF-{base}" << "" << "png"
                                              << QStringList{"/p/t.01.png and /p/t.02.png would both write /p/SF-t.png"};
    // The paths are compared after tidying, so /p/../p/a.png is the same picture as /p/a.png, and
    // the message says so instead of calling it a clash of two pictures.
    QTest::newRow("listed twice") << QStringList{"/p/a.png", "/p/../p/a.png"} << "SF-{base}" << "" << "jpg"
                                  << QStringList{"/p/a.png is listed twice (both would write /p/SF-a.jpg)"};
    QTest::newRow("over itself") << QStringList{"/p/a.png"} << "{stem}" << "" << "png"
                                 << QStringList{"the map of /p/a.png would be written over that picture itself"};
    // The second picture's map would be SF-a.jpg, which is the first input. The first picture's
    // own map would be SF-SF-a.jpg and harms nothing.
    QTest::newRow("over another picture") << QStringList{"/p/SF-a.jpg", "/p/a.png"} << "SF-{base}" << "" << "jpg"
                                                      << QStringList{"the map of /p/a.png would be written over the picture /p/SF-a.jpg"};
}

void CliUnitsTest::clashesAreFound()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, pattern);
    QFETCH(QString, folder);
    QFETCH(QString, suffix);
    QFETCH(QStringList, lines);
    const QStringList outputs = batchnames::outputPaths(inputs, folder, pattern, suffix);
    QStringList found;
    for (const auto &c : batchnames::clashes(inputs, outputs))
        found << batchnames::describe(c, inputs);
    // The text, the number and the order of the lines all count; for distinct names the list must
    // be empty.
    QCOMPARE(found, lines);
}

void CliUnitsTest::stateOfExistingOutputs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("format");
    // Kept as an int so that OutputState needs no metatype declaration of its own.
    QTest::addColumn<int>("state");
    for (const char *f : {"jpg", "png"}) {
        const QString fmt = QString::fromLatin1(f);
        QTest::addRow("%s missing", f) << "missing" << fmt << int(OutputState::Missing);
        QTest::addRow("%s whole", f) << "whole" << fmt << int(OutputState::Complete);
        QTest::addRow("%s cut", f) << "cut" << fmt << int(OutputState::Incomplete);
        QTest::addRow("%s empty", f) << "empty" << fmt << int(OutputState::Incomplete);
        QTest::addRow("%s other size", f) << "small" << fmt << int(OutputState::Different);
        QTest::addRow("%s other format", f) << "other" << fmt << int(OutputState::Different);
        QTest::addRow("%s folder", f) << "folder" << fmt << int(OutputState::Different);
    }
}

void CliUnitsTest::stateOfExistingOutputs()
{
    QFETCH(QString, kind);
    QFETCH(QString, format);
    QFETCH(int, state);
    QTemporaryDir dir;
    const QString path = dir.filePath("map." + format);
    const QByteArray fmt = format.toLatin1();
    // A kind of "missing" matches none of these branches, so nothing is written and the path stays
    // free.
    if (kind == "whole" || kind == "cut") {
        QVERIFY(picture(1024, 512).save(path, fmt));
        // Two thirds keep the start of the file, which states format and size, and lose the end of
        // the picture data. Reading the header alone would not tell this file from a whole one.
        if (kind == "cut")
            QVERIFY(QFile::resize(path, QFileInfo(path).size() * 2 / 3));
    } else if (kind == "empty") {
        writeText(path, "");
    } else if (kind == "small") {
        // One row too few is enough to count as a different size.
        QVERIFY(picture(1024, 511).save(path, fmt));
    } else if (kind == "other") {
        // The ending stays as it was and only the content is in the other format, so the state
        // must come from the content and not from the name.
        QVERIFY(picture(1024, 512).save(path, format == "png" ? "jpg" : "png"));
    } else if (kind == "folder") {
        // Makes a folder with the map's own name. It counts as something different, not as
        // missing, since the place is taken.
        QVERIFY(QDir().mkpath(path));
    }
    QCOMPARE(int(outputState(path, fmt, QSize(1024, 512))), state);
}

void CliUnitsTest::removesOnlyLeftoversOfTheseOutputs()
{
    QTemporaryDir dir;
    // A leftover is an output's full name, a dot and exactly six letters or digits, in the same
    // folder as the output.
    const QStringList gone{"SF-a.jpg.AbCdE1", "SF-a.jpg.zzzzzz", "sub/b.png.Q1w2E3"};
    // Each near miss breaks one part of that form: "backup1" has seven characters, "tmp" three,
    // "ab-cd1" a hyphen. SF-c.jpg is not among the outputs, and SF-a.AbCdE1 lacks the .jpg. The
    // finished maps themselves must stay as well.
    const QStringList kept{"SF-a.jpg", "SF-a.jpg.backup1", "SF-a.jpg.tmp", "SF-a.jpg.ab-cd1", "SF-c.jpg.AbCdE1",
                           "SF-a.AbCdE1", "x.AbCdE1", "sub/b.png"};
    QDir().mkpath(dir.filePath("sub"));
    // The files have the same content, so only their names can decide which go.
    for (const QString &f : gone + kept)
        writeText(dir.filePath(f), "x");
    // The result is the number of files removed. SF-new.jpg has neither a map nor a leftover, and
    // that must be no error.
    QCOMPARE(removeLeftovers({dir.filePath("SF-a.jpg"), dir.filePath("sub/b.png"), dir.filePath("SF-new.jpg")}), 3);
    for (const QString &f : gone)
        QVERIFY2(!QFile::exists(dir.filePath(f)), qPrintable(f));
    for (const QString &f : kept)
        QVERIFY2(QFile::exists(dir.filePath(f)), qPrintable(f));
}

// Starts a QCoreApplication only, so the tests run without a display; QImage can be made and saved
// without a GUI application.
QTEST_GUILESS_MAIN(CliUnitsTest)
#include "tst_cliunits.moc"
