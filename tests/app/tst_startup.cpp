// The real program, started from the command line: where its files live, what
// it makes of its arguments, and how it ends.
#include "openwatch.h"
#include "programfiles.h"
#include "testutil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// Generous for a loaded machine; every wait ends as soon as its cause shows.
constexpr int patience = 30000;
// Keys a closing window writes into its settings file.
constexpr int settingsKeyCount = 35;

#ifdef QT_NO_DEBUG_OUTPUT
constexpr bool debugLines = false; // the program is built like this test
#else
constexpr bool debugLines = true;
#endif

// A program started with arguments; killed if a test leaves it running.
// `reads`: a file its start-up step reads, watched from before the start.
class Running
{
public:
    Running(const testutil::ProgramCopy &copy, const QStringList &args, const QString &reads = QString())
        : watch(reads.isEmpty() ? nullptr : new testutil::OpenWatch(reads))
        , p(copy.start(args, nullptr))
    {
        p->setReadChannel(QProcess::StandardError);
    }
    ~Running()
    {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
        delete p;
    }

    // Waits until the program's log (its debug lines on stderr) shows `text`.
    bool waitForLog(const QString &text)
    {
        QDeadlineTimer deadline(patience);
        for (;;) {
            log += QString::fromUtf8(p->readAllStandardError());
            if (log.contains(text))
                return true;
            if (deadline.hasExpired() || !p->waitForReadyRead(int(deadline.remainingTime()))) {
                log += QString::fromUtf8(p->readAllStandardError());
                return log.contains(text);
            }
        }
    }

    // Waits until the start-up step has run: it read the watched file, or,
    // with no file to watch, its debug line came.
    bool waitForStartupStep()
    {
        if (!watch)
            return waitForLog("timeout");
        const bool read = watch->waitForRead(patience, [this] { return !running(); });
        log += QString::fromUtf8(p->readAllStandardError());
        return read;
    }

    // Ends the program the way a logout does; true when it then exits with 0.
    bool terminate()
    {
        p->terminate();
        const bool ended = p->waitForFinished(patience);
        log += QString::fromUtf8(p->readAllStandardError());
        return ended && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }

    bool running() const { return p->state() == QProcess::Running; }

    QScopedPointer<testutil::OpenWatch> watch;
    QProcess *p;
    QString log;
};

// A private program copy with a small picture, a second one and a text file.
class Folder
{
public:
    Folder()
    {
        picture(path("@img"), Qt::blue);
        picture(path("@img2"), Qt::green);
        testutil::writeFile(path("@txt"), "not an image\n");
    }

    // "@img", "@img2" and "@txt" stand for the files; other texts as they are.
    QString path(const QString &token) const
    {
        if (token == "@img")
            return copy.path("globe.png");
        if (token == "@img2")
            return copy.path("moon.png");
        if (token == "@txt")
            return copy.path("notes.txt");
        return token;
    }
    QStringList paths(const QStringList &tokens) const
    {
        QStringList out;
        for (const QString &t : tokens)
            out << path(t);
        return out;
    }

    void writeSettings(const QVariantMap &values) const
    {
        QSettings s(copy.settingsFile(), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(it.key(), it.value());
    }

    testutil::ProgramCopy copy;

private:
    // 101 x 80: the proposed circle is (50, 40) with radius 39.
    static void picture(const QString &file, Qt::GlobalColor colour)
    {
        QImage image(101, 80, QImage::Format_RGB32);
        image.fill(colour);
        image.save(file, "PNG");
    }
};

QSettings *readBack(const QString &file)
{
    auto *s = new QSettings(file, QSettings::IniFormat);
    s->setIniCodec("UTF-8");
    return s;
}

QStringList iniFiles(const QString &dir)
{
    return QDir(dir).entryList({"*.ini"}, QDir::Files, QDir::Name);
}

QString circleOf(QSettings &s)
{
    return QString("%1 %2 %3").arg(s.value("CenterX").toString(), s.value("CenterY").toString(),
                                   s.value("Radius").toString());
}

// Qt's debug stream writes a path in quotes.
QString quoted(const QString &path)
{
    return '"' + path + '"';
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void programFilesBesideTheProgram_data();
    void programFilesBesideTheProgram();
    void settingsFileNamedAfterTheCopy_data();
    void settingsFileNamedAfterTheCopy();
    void startedThroughPath();
    void commandLine_data();
    void commandLine();
    void batchRun_data();
    void batchRun();
    void garbageSettings_data();
    void garbageSettings();
    void closingWithPreviewOpen();
};

void StartupTest::programFilesBesideTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("language");
    QTest::newRow("name up to the first dot") << "/x/y/globe.tool" << "/x/y/globe.ini" << "/x/y/globe_lang.ini";
    QTest::newRow("several dots") << "/x/y/globe.tool.v2" << "/x/y/globe.ini" << "/x/y/globe_lang.ini";
    QTest::newRow("no dot") << "/x/y/sferalo-convert" << "/x/y/sferalo-convert.ini" << "/x/y/sferalo-convert_lang.ini";
    QTest::newRow("dot in the folder only") << "/x/dir.d/prog" << "/x/dir.d/prog.ini" << "/x/dir.d/prog_lang.ini";
    QTest::newRow("relative path") << "rel/prog" << QDir::currentPath() + "/rel/prog.ini"
                                   << QDir::currentPath() + "/rel/prog_lang.ini";
}

void StartupTest::programFilesBesideTheProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, settings);
    QFETCH(QString, language);
    const ProgramFiles files = programFiles(program);
    QCOMPARE(files.settings, settings);
    QCOMPARE(files.language, language);
}

// The copy reads the file named after it (a value there survives the run)
// and writes no other.
void StartupTest::settingsFileNamedAfterTheCopy_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("ini");
    QTest::newRow("globe.tool") << "globe.tool" << "globe.ini";
    QTest::newRow("globe.tool.v2") << "globe.tool.v2" << "globe.ini";
    QTest::newRow("sferalo-convert") << "sferalo-convert" << "sferalo-convert.ini";
}

void StartupTest::settingsFileNamedAfterTheCopy()
{
    QFETCH(QString, program);
    QFETCH(QString, ini);
    testutil::ProgramCopy copy(program);
    {
        QSettings s(copy.path(ini), QSettings::IniFormat);
        s.setValue("Radius", 77);
    }
    const auto r = copy.run({"/batch"}, patience);
    QVERIFY2(r.finished && !r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(iniFiles(copy.dir()), QStringList{ini});
    QScopedPointer<QSettings> s(readBack(copy.path(ini)));
    QCOMPARE(s->value("Radius").toInt(), 77);
    QCOMPARE(s->allKeys().size(), settingsKeyCount);
}

// Started by a bare name through PATH from another folder, the program still
// keeps its settings beside itself.
void StartupTest::startedThroughPath()
{
    testutil::ProgramCopy copy("globe.tool");
    QTemporaryDir elsewhere;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "qt.qpa.*=false");
    env.insert("PATH", copy.dir() + ":" + env.value("PATH"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(elsewhere.path());
    p.start("/bin/sh", {"-c", "exec globe.tool /batch"});
    QVERIFY(p.waitForFinished(patience));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(iniFiles(copy.dir()), QStringList{"globe.ini"});
    QCOMPARE(iniFiles(elsewhere.path()), QStringList());
}

// Interactive starts, ended by SIGTERM once the start-up step has run; the
// settings written at that close show what the step did.
void StartupTest::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("loadFileName");
    QTest::addColumn<QString>("circle");
    QTest::addColumn<bool>("batchDialog");
    QTest::addColumn<QString>("reads"); // the file the start-up step reads, if any
    QTest::newRow("no arguments reopen the last image") << QStringList() << "@img" << "@img" << "50 40 39" << false << "@img";
    QTest::newRow("no arguments and no last image") << QStringList() << "" << "" << "0 0 0" << false << "";
    QTest::newRow("one image argument is opened") << QStringList{"@img"} << "" << "@img" << "50 40 39" << false << "@img";
    QTest::newRow("one image argument replaces the last") << QStringList{"@img2"} << "@img" << "@img2" << "50 40 39" << false
                                                          << "@img2";
    QTest::newRow("a non-image argument is forgotten") << QStringList{"@txt"} << "@img" << "" << "0 0 0" << false << "@txt";
    QTest::newRow("/BATCH alone is a file argument") << QStringList{"/BATCH"} << "@img" << "" << "0 0 0" << false << "";
    QTest::newRow("two arguments open the batch dialog") << QStringList{"@img", "@txt"} << "@img" << "@img" << "0 0 0" << true
                                                         << "";
    QTest::newRow("/BATCH a b opens the batch dialog") << QStringList{"/BATCH", "@img", "@txt"} << "@img" << "@img" << "0 0 0"
                                                       << true << "";
    QTest::newRow("a /batch b opens the batch dialog") << QStringList{"@img", "/batch", "@txt"} << "@img" << "@img" << "0 0 0"
                                                       << true << "";
}

void StartupTest::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, remembered);
    QFETCH(QString, loadFileName);
    QFETCH(QString, circle);
    QFETCH(bool, batchDialog);
    QFETCH(QString, reads);
    if (!debugLines && reads.isEmpty())
        QSKIP("nothing outside the program shows when this start-up step has run, and this build prints no debug lines");
    Folder f;
    f.writeSettings({{"LoadFileName", f.path(remembered)}, {"CenterX", 0}, {"CenterY", 0}, {"Radius", 0}});

    Running run(f.copy, f.paths(args), reads.isEmpty() ? QString() : f.path(reads));
    QVERIFY2(run.waitForStartupStep(), qPrintable(run.log));
    QVERIFY2(run.running(), qPrintable(run.log));
    QVERIFY2(run.terminate(), qPrintable(run.log));
    QVERIFY2(!run.log.contains("batchConvert"), qPrintable(run.log));
    if (batchDialog) {
        // every argument went to the list as a file
        for (const QString &a : f.paths(args))
            QVERIFY2(run.log.contains(quoted(a)), qPrintable(run.log));
    }

    QScopedPointer<QSettings> s(readBack(f.copy.settingsFile()));
    QCOMPARE(s->value("LoadFileName").toString(), f.path(loadFileName));
    QCOMPARE(circleOf(*s), circle);
}

// "/batch" runs convert what they were given, save the settings and exit on
// their own; the remembered file is not reopened.
void StartupTest::batchRun_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outputs");
    QTest::newRow("alone converts nothing") << QStringList() << 0 << QStringList();
    QTest::newRow("one image") << QStringList{"@img"} << 0 << QStringList{"globe.png"};
    QTest::newRow("two images") << QStringList{"@img", "@img2"} << 0 << QStringList{"globe.png", "moon.png"};
    QTest::newRow("a file that is no image fails") << QStringList{"@txt"} << 1 << QStringList();
    QTest::newRow("one good, one bad") << QStringList{"@img", "@txt"} << 1 << QStringList{"globe.png"};
}

void StartupTest::batchRun()
{
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outputs);
    Folder f;
    const QString out = f.copy.path("out");
    QVERIFY(QDir().mkpath(out));
    f.writeSettings({{"LoadFileName", f.path("@txt")}, {"CenterX", 50}, {"CenterY", 40}, {"Radius", 39},
                     {"OutputFolder", out}, {"OutputFormat", 1}, {"OutputSizeX", 1024}, {"OutputSizeY", 512}});

    const auto r = f.copy.run(QStringList{"/batch"} + f.paths(files), patience);
    QVERIFY2(r.finished && !r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), outputs);
    for (const QString &o : outputs)
        QCOMPARE(QImage(out + "/" + o).size(), QSize(1024, 512));

    QScopedPointer<QSettings> s(readBack(f.copy.settingsFile()));
    QCOMPARE(s->allKeys().size(), settingsKeyCount);
    QCOMPARE(s->value("LoadFileName").toString(), f.path("@txt"));
    QCOMPARE(circleOf(*s), QString("50 40 39"));
}

// A damaged settings file neither stops nor crashes a "/batch" run; what it
// wrote back shows what was read.
void StartupTest::garbageSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QVariantMap>("written");
    QByteArray noise(8192, '\0');
    QRandomGenerator generator(20240601);
    for (char &c : noise)
        c = char(generator.bounded(256));
    const QVariantMap defaults{{"Distance", 100.0}, {"OutputSizeX", 2048}, {"Radius", 0}, {"AutoSize", true}};
    // No INI text at all: kept as it is, and the user told.
    QTest::newRow("random binary bytes") << noise << false << QVariantMap();
    QTest::newRow("broken syntax") << QByteArray("[\n=\n==x\nRadius\n[General\n\"\n\\\n") << false << defaults;
    QTest::newRow("absurd numbers") << QByteArray("OutputSizeX=100000\nRadius=2147483647\nDistance=nan\n") << false
                                    << QVariantMap{{"OutputSizeX", 100000}, {"Radius", 2147483647}, {"Distance", std::nan("")}};
    QTest::newRow("unreadable file") << QByteArray("Radius=5\n") << true << QVariantMap();
}

void StartupTest::garbageSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, unreadable);
    QFETCH(QVariantMap, written);
    testutil::ProgramCopy copy;
    testutil::writeFile(copy.settingsFile(), content);
    if (unreadable)
        QVERIFY(QFile::setPermissions(copy.settingsFile(), QFileDevice::Permissions()));

    // Run as root, as on CI, the program would read the file all the same.
    const auto r = copy.run({"/batch"}, patience, testutil::ProgramCopy::Permissions::Obeyed);
    QVERIFY2(r.finished && !r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, 0);
    if (written.isEmpty() && !unreadable)
        QVERIFY2(r.err.contains(copy.settingsFile() + " は設定ファイルとして読めないため、書き換えずに残します\n"), qPrintable(r.err));
    if (unreadable || written.isEmpty()) {
        // What it could not read it must not replace either.
        QVERIFY(QFile::setPermissions(copy.settingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QFile file(copy.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        return;
    }

    QScopedPointer<QSettings> s(readBack(copy.settingsFile()));
    for (auto it = written.begin(); it != written.end(); ++it) {
        const QVariant v = s->value(it.key());
        if (it.value().userType() == QMetaType::Double) {
            const double expected = it.value().toDouble();
            const double got = v.toDouble();
            QVERIFY2(std::isnan(expected) ? std::isnan(got) : got == expected, qPrintable(it.key() + "=" + v.toString()));
        } else {
            QCOMPARE(v.toString(), it.value().toString());
        }
    }
}

// The preview is no window of its own: closing the main window ends the
// program, and the one write of the settings saw the preview open.
void StartupTest::closingWithPreviewOpen()
{
    Folder f;
    // The picture it reopens shows when the start-up step has run.
    f.writeSettings({{"PreviewWindow", true}, {"LoadFileName", f.path("@img")}});
    Running run(f.copy, {}, f.path("@img"));
    QVERIFY2(run.waitForStartupStep(), qPrintable(run.log));
    QVERIFY2(run.terminate(), qPrintable(run.log));
    QScopedPointer<QSettings> s(readBack(f.copy.settingsFile()));
    QCOMPARE(s->value("PreviewWindow").toString(), QString("true"));
    QCOMPARE(s->allKeys().size(), settingsKeyCount);
}

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
