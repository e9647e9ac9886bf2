// The settings file as users and installers leave it: edited by hand, saved
// as UTF-16 by an editor, reached through symbolic links, next to a program
// started through a link, or in a folder the program cannot write. The real
// program reads it and writes it back on a "/batch" run (with no files: it
// loads and saves the settings, then exits) or when a signal closes its window.
#include "programrun.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace batchsafety;
using testutil::ProgramCopy;
using testutil::writeFile;

namespace {

// Loads and saves the settings, converting nothing.
Run loadAndSave(const ProgramCopy &program)
{
    return run({program.exe(), "/batch"}, program.dir());
}

// Starts the program with its window, and closes it with SIGTERM once it
// handles the signal, as a logout or `kill` does.
Run closedBySignal(const ProgramCopy &program)
{
    QProcess p;
    p.setProcessEnvironment(userEnvironment());
    p.setWorkingDirectory(program.dir());
    p.start(program.exe(), QStringList());
    Run r;
    if (!p.waitForStarted())
        return r;
    const bool ready = testutil::waitFor(
            [&] { return catches(p.processId(), SIGTERM) || p.state() == QProcess::NotRunning; }, 60000);
    if (ready && p.state() == QProcess::Running)
        ::kill(pid_t(p.processId()), SIGTERM);
    r.finished = ready && p.waitForFinished(60000);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QList<QByteArray> textLines(const QByteArray &text)
{
    QList<QByteArray> l = text.split('\n');
    while (!l.isEmpty() && l.last().trimmed().isEmpty())
        l.removeLast();
    return l;
}

// The settings path as the program names it: beside its real file.
QString programSettings(const ProgramCopy &program)
{
    return QFileInfo(program.dir()).canonicalFilePath() + "/" + QFileInfo(program.settingsFile()).fileName();
}

// Restores a folder's permissions when done, so that it can be removed.
struct PermissionsBack
{
    QString path;
    QFileDevice::Permissions saved = QFile::permissions(path);
    ~PermissionsBack() { QFile::setPermissions(path, saved); }
};

} // namespace

class TestSettingsFiles : public QObject
{
    Q_OBJECT

private slots:
    void handEditedLinesSurvive_data();
    void handEditedLinesSurvive();
    void utf16FileIsLeftAsItIs();
    void linkChainIsFollowed();
    void startedThroughALinkElsewhere_data();
    void startedThroughALinkElsewhere();
    void readOnlyProgramFolderUsesTheUsersConfigFolder();
    void viewKeysSurviveABatch();
};

// A "/batch" run shows neither window; the next start still has the preview
// window, the sizes and the flags that the window last saved.
void TestSettingsFiles::viewKeysSurviveABatch()
{
    ProgramCopy program;
    const QString out = program.path("maps");
    QVERIFY(QDir().mkpath(out));
    writeFile(program.settingsFile(), batchSettings(out));
    QWidget window;
    window.setGeometry(30, 40, 700, 560);
    QWidget preview;
    preview.setGeometry(750, 40, 500, 400);
    const QList<QPair<QString, QVariant>> view{
            {"Geometry", window.saveGeometry()}, {"PreviewGeometry", preview.saveGeometry()},
            {"PreviewWindow", true},             {"AutoPreview", true},
            {"AutoSize", false}};
    {
        QSettings s(program.settingsFile(), QSettings::IniFormat);
        for (const auto &key : view)
            s.setValue(key.first, key.second);
    }
    const QString picture = writeFile(program.path("frame.png"), samplePng());

    const Run r = run({program.exe(), "/batch", picture}, program.dir());

    VERIFY_ENDED(r, 0);
    QVERIFY(!QImage(out + "/frame.png").isNull());
    const QSettings s(program.settingsFile(), QSettings::IniFormat);
    for (const auto &key : view)
        QVERIFY2(s.value(key.first).toString() == key.second.toString()
                         && s.value(key.first).toByteArray() == key.second.toByteArray(),
                 qPrintable(key.first + "\n" + readAll(program.settingsFile())));
}

void TestSettingsFiles::handEditedLinesSurvive_data()
{
    QTest::addColumn<bool>("interactive");
    QTest::newRow("a /batch run") << false;
    QTest::newRow("the window closed by SIGTERM") << true;
}

void TestSettingsFiles::handEditedLinesSurvive()
{
    QFETCH(bool, interactive);
    ProgramCopy program;
    const QList<QByteArray> kept{"; settings kept by hand", "# the lab's set-up script wrote these",
                                 "[General]",          "CenterX=321",
                                 "Unknown=keep me",    "",
                                 "[Other]",            "Thing=1",
                                 "; about Thing"};
    QByteArray text;
    for (const QByteArray &line : kept) {
        text += line + "\n";
        if (line == "Unknown=keep me")
            text += "PenColor=blue\n"; // the program writes colours as #AARRGGBB
    }
    writeFile(program.settingsFile(), text);

    const Run r = interactive ? closedBySignal(program) : loadAndSave(program);

    VERIFY_ENDED(r, 0);
    const QByteArray written = readAll(program.settingsFile());
    const QList<QByteArray> out = textLines(written);
    // Every kept line, in its order.
    int at = 0;
    for (const QByteArray &line : kept) {
        while (at < out.size() && out[at] != line)
            ++at;
        QVERIFY2(at < out.size(), qPrintable("lost or moved: " + line + "\n" + written));
    }
    const int other = out.indexOf("[Other]");
    QCOMPARE(out.mid(other + 1), (QList<QByteArray>{"Thing=1", "; about Thing"}));
    QVERIFY2(!written.contains("PenColor=blue"), written.constData());
    QVERIFY2(out.indexOf("PenColor=#ff0000ff") > out.indexOf("[General]") && out.indexOf("PenColor=#ff0000ff") < other,
             written.constData());
    for (const char *key : {"Geometry=", "Distance=", "OutputSizeX=", "OutputFolder="}) {
        const auto line = std::find_if(out.begin(), out.end(), [&](const QByteArray &l) { return l.startsWith(key); });
        QVERIFY2(line != out.end() && line - out.begin() < other, qPrintable(key + ("\n" + written)));
    }
    QCOMPARE(scratchFiles(program.dir()), QStringList());
}

void TestSettingsFiles::utf16FileIsLeftAsItIs()
{
    ProgramCopy program;
    const QByteArray bytes = QTextCodec::codecForName("UTF-16LE")->fromUnicode(
            QStringLiteral("\xfeff[General]\r\nCenterX=5\r\nOutputFolder=C:/Maps\r\n"));
    QVERIFY(bytes.startsWith("\xff\xfe"));
    writeFile(program.settingsFile(), bytes);

    const Run r = loadAndSave(program);

    VERIFY_ENDED(r, 0);
    QCOMPARE(r.err, programSettings(program) + QStringLiteral(" は設定ファイルとして読めないため、書き換えずに残します\n"));
    QCOMPARE(readAll(program.settingsFile()), bytes);
    QCOMPARE(scratchFiles(program.dir()), QStringList());
}

// The settings file a link to a link to a file in another folder, as a
// dotfiles manager leaves it.
void TestSettingsFiles::linkChainIsFollowed()
{
    ProgramCopy program;
    QTemporaryDir elsewhere;
    const QString middle = elsewhere.path() + "/links/middle.ini";
    const QString real = elsewhere.path() + "/real/settings.ini";
    QVERIFY(QDir().mkpath(elsewhere.path() + "/links") && QDir().mkpath(elsewhere.path() + "/real"));
    writeFile(real, "; shared by every copy\n[General]\nCenterX=77\n");
    QVERIFY(QFile::link(real, middle));
    QVERIFY(QFile::link(middle, program.settingsFile()));

    const Run r = loadAndSave(program);

    VERIFY_ENDED(r, 0);
    QCOMPARE(r.err, QString());
    QVERIFY(QFileInfo(program.settingsFile()).isSymLink());
    QVERIFY(QFileInfo(middle).isSymLink());
    QCOMPARE(QFile::symLinkTarget(program.settingsFile()), middle);
    QCOMPARE(QFile::symLinkTarget(middle), real);
    const QByteArray written = readAll(real);
    QVERIFY2(written.startsWith("; shared by every copy\n[General]\n") && written.contains("\nCenterX=77\n")
                     && written.contains("\nGeometry="),
             written.constData());
    QCOMPARE(scratchFiles(elsewhere.path()), QStringList());
    QCOMPARE(scratchFiles(program.dir()), QStringList());
}

void TestSettingsFiles::startedThroughALinkElsewhere_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::newRow("link named like the program") << "sferalo-convert";
    QTest::newRow("link with a name of its own") << "globe-tool";
}

// The settings beside the real file say where the maps go: read from beside
// the link, there would be no output folder and nothing converted.
void TestSettingsFiles::startedThroughALinkElsewhere()
{
    QFETCH(QString, linkName);
    ProgramCopy program;
    QTemporaryDir bin;
    const QString link = bin.path() + "/" + linkName;
    QVERIFY(QFile::link(program.exe(), link));
    const QString out = program.path("maps");
    QVERIFY(QDir().mkpath(out));
    writeFile(program.settingsFile(), batchSettings(out));
    const QString picture = writeFile(program.path("frame.png"), samplePng());

    const Run r = run({link, "/batch", picture}, bin.path());

    VERIFY_ENDED(r, 0);
    QCOMPARE(r.err, QString());
    QVERIFY(!QImage(out + "/frame.png").isNull());
    QCOMPARE(QDir(bin.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{linkName});
    QVERIFY(readAll(program.settingsFile()).contains("\nGeometry="));
}

// Installed where its user cannot write (/usr/bin, say), the program keeps
// its settings in the user's configuration folder and finds them there again.
void TestSettingsFiles::readOnlyProgramFolderUsesTheUsersConfigFolder()
{
    ProgramCopy program;
    QTemporaryDir user; // the user's own files
    const QString config = user.path() + "/config";
    const QString out = user.path() + "/maps";
    QVERIFY(QDir().mkpath(config) && QDir().mkpath(out));
    const QString picture = writeFile(user.path() + "/frame.png", samplePng());
    // Open to whoever runs the program, the program's folder writable by nobody.
    const auto open = QFileDevice::Permissions(0x7777);
    QVERIFY(QFile::setPermissions(user.path(), open) && QFile::setPermissions(config, open)
            && QFile::setPermissions(out, open) && QFile::setPermissions(picture, QFileDevice::Permissions(0x6666)));
    PermissionsBack restore{program.dir()};
    QVERIFY(QFile::setPermissions(program.dir(), QFileDevice::Permissions(0x5555)));

    // Root writes anywhere: it runs the program without the capabilities that
    // override permissions, or else as nobody.
    QList<QStringList> ways{QStringList()};
    if (::geteuid() == 0)
        ways = {{"setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"},
                {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"}};
    QStringList prefix;
    bool found = false;
    for (const QStringList &way : ways) {
        const Run probe = run(way + QStringList{"sh", "-c",
                                                "! touch \"$1/probe\" 2>/dev/null && touch \"$2/probe\" && rm \"$2/probe\""
                                                " && test -x \"$3\" && test -r \"$4\"",
                                                "sh", program.dir(), out, program.exe(), picture},
                              user.path(), QProcessEnvironment::systemEnvironment(), 30000);
        QFile::remove(program.dir() + "/probe");
        if (probe.finished && probe.exitCode == 0) {
            prefix = way;
            found = true;
            break;
        }
    }
    if (!found)
        QSKIP("cannot run the program where its folder is read-only to it (setpriv refused, or the test folders are"
              " closed to other users)");

    QProcessEnvironment env = userEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    const QString settings = config + "/sferalo-convert/sferalo-convert.ini";

    Run r = run(prefix + QStringList{program.exe(), "/batch"}, user.path(), env);
    VERIFY_ENDED(r, 0);
    QCOMPARE(r.err, QString());
    QVERIFY2(readAll(settings).contains("\nGeometry="), qPrintable(settings));
    QVERIFY(!QFileInfo::exists(program.settingsFile()));

    // Settings for a conversion, in that file: the next run must read them.
    writeFile(settings, batchSettings(out));
    r = run(prefix + QStringList{program.exe(), "/batch", picture}, user.path(), env);
    VERIFY_ENDED(r, 0);
    QCOMPARE(r.err, QString());
    QVERIFY(!QImage(out + "/frame.png").isNull());
    QVERIFY(readAll(settings).contains("\nGeometry="));
    QVERIFY(!QFileInfo::exists(program.settingsFile()));
}

QTEST_MAIN(TestSettingsFiles)
#include "test_settingsfiles.moc"
