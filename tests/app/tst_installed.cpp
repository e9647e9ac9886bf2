// The real program where it cannot write beside itself, as after an install
// to /usr/bin: its settings and language file in the user's configuration
// folder; and the language a start shows.
#include "openwatch.h"
#include "permissions.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testutil::ProgramCopy;

// Generous for a loaded machine; every wait ends as soon as its cause shows.
constexpr int patience = 30000;

const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
const QFileDevice::Permissions writable = readOnly | QFileDevice::WriteOwner;

QString settingsIn(const QString &folder)
{
    return folder + "/sferalo-convert.ini";
}

QSettings *readBack(const QString &file)
{
    auto *s = new QSettings(file, QSettings::IniFormat);
    s->setIniCodec("UTF-8");
    return s;
}

void writeSettings(const QString &file, const QVariantMap &values)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings s(file, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
}

QStringList iniFiles(const QString &dir)
{
    return QDir(dir).entryList({"*.ini"}, QDir::Files, QDir::Name);
}

// Whether the program, started as the tests start it, may write into
// `folder` (root keeps that right unless it could be dropped).
bool programMayWrite(const QString &folder)
{
    QProcess p;
    const QStringList prefix = testutil::obeyPermissionsPrefix();
    const QStringList test{"test", "-w", folder};
    if (prefix.isEmpty())
        p.start(test.first(), test.mid(1));
    else
        p.start(prefix.first(), prefix.mid(1) + test);
    p.waitForFinished(patience);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A program copy whose folder is made read-only once the test has put its
// files there, with the language and settings the test gives.
struct ReadOnlyCopy
{
    ReadOnlyCopy()
    {
        copy.environment["LANG"] = "C.UTF-8";
        copy.environment["LC_ALL"] = "";
        copy.environment["LANGUAGE"] = "";
    }
    ~ReadOnlyCopy()
    {
        QFile::setPermissions(copy.dir(), writable);
        QFile::setPermissions(configFolder(), writable);
    }
    QString configFolder() const { return copy.configHome() + "/sferalo-convert"; }
    QString configSettings() const { return settingsIn(configFolder()); }
    bool lock(const QString &folder) const { return QFile::setPermissions(folder, readOnly); }

    ProgramCopy copy;
};

} // namespace

class InstalledTest : public QObject
{
    Q_OBJECT

private slots:
    void readOnlyFolderKeepsSettingsInConfig();
    void languageFileBesideThenInConfig_data();
    void languageFileBesideThenInConfig();
    void firstStartLanguage_data();
    void firstStartLanguage();
};

// Started, closed, started again to convert: nothing is written beside the
// program, and what the first run left the second one finds.
void InstalledTest::readOnlyFolderKeepsSettingsInConfig()
{
    ReadOnlyCopy f;
    QTemporaryDir pictures;
    const QString picture = pictures.filePath("globe.png");
    QImage image(101, 80, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(picture, "PNG"));
    QVERIFY(f.lock(f.copy.dir()));
    if (programMayWrite(f.copy.dir()))
        QSKIP("running as root, the program may write into read-only folders here (setpriv could not drop the "
              "right): nothing to show");

    {
        testutil::OpenWatch watch(picture);
        QScopedPointer<QProcess> p(f.copy.start({picture}, nullptr, ProgramCopy::Permissions::Obeyed));
        const auto kill = qScopeGuard([&] {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        });
        QVERIFY2(watch.waitForRead(patience, [&] { return p->state() != QProcess::Running; }),
                 qPrintable(QString::fromUtf8(p->readAllStandardError())));
        QVERIFY(p->state() == QProcess::Running);
        p->terminate();
        QVERIFY(p->waitForFinished(patience));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    QCOMPARE(iniFiles(f.copy.dir()), QStringList());
    QVERIFY2(QFile::exists(f.configSettings()), qPrintable(f.configSettings()));
    {
        QScopedPointer<QSettings> s(readBack(f.configSettings()));
        QCOMPARE(s->value("LoadFileName").toString(), picture);
        QCOMPARE(s->value("Radius").toInt(), 39);
    }

    // The user picks an output folder; the next start converts with the
    // circle the first one kept.
    const QString out = pictures.filePath("maps");
    QVERIFY(QDir().mkpath(out));
    writeSettings(f.configSettings(), {{"OutputFolder", out}, {"OutputFormat", 1}, {"OutputSizeX", 1024},
                                        {"OutputSizeY", 512}});
    const auto r = f.copy.run({"/batch", picture}, patience, ProgramCopy::Permissions::Obeyed);
    QVERIFY2(r.finished && !r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QImage(out + "/globe.png").size(), QSize(1024, 512));
    QCOMPARE(iniFiles(f.copy.dir()), QStringList());
    QScopedPointer<QSettings> s(readBack(f.configSettings()));
    QCOMPARE(s->value("LoadFileName").toString(), picture);
    QCOMPARE(s->value("OutputFolder").toString(), out);
    QCOMPARE(s->value("CenterX").toInt(), 50);
}

// The settings in the configuration folder cannot be saved (it is made
// read-only too), so a silent batch says so on standard error: in the
// language the settings chose, with the language file's text beside the
// program if there is one, else the one in the configuration folder.
void InstalledTest::languageFileBesideThenInConfig_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("inConfig");
    QTest::addColumn<QString>("told");
    QTest::newRow("Japanese, no language file") << "ja" << false << false << QStringLiteral(" へ設定を保存できませんでした");
    QTest::newRow("English, no language file") << "en" << false << false << ": the settings could not be saved there";
    QTest::newRow("the configuration folder's file") << "en" << false << true << " (from the configuration folder)";
    QTest::newRow("the file beside the program") << "ja" << true << false << " (from beside the program)";
    QTest::newRow("beside the program first") << "en" << true << true << " (from beside the program)";
}

void InstalledTest::languageFileBesideThenInConfig()
{
    QFETCH(QString, language);
    QFETCH(bool, beside);
    QFETCH(bool, inConfig);
    QFETCH(QString, told);
    ReadOnlyCopy f;
    writeSettings(f.configSettings(), {{"Language", language}, {"Radius", 7}});
    auto langFile = [](const QString &folder, const char *where) {
        testutil::writeFile(folder + "/sferalo-convert_lang.ini",
                            QByteArray("[main]\nsettings_save_error=\" (from ") + where + ")\"\n");
    };
    if (beside)
        langFile(f.copy.dir(), "beside the program");
    if (inConfig)
        langFile(f.configFolder(), "the configuration folder");
    QVERIFY(f.lock(f.copy.dir()));
    QVERIFY(f.lock(f.configFolder()));
    if (programMayWrite(f.configFolder()))
        QSKIP("running as root, the program may write into read-only folders here (setpriv could not drop the "
              "right): nothing to show");

    const auto r = f.copy.run({"/batch"}, patience, ProgramCopy::Permissions::Obeyed);
    QVERIFY2(r.finished && !r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, f.configSettings() + told + "\n");
}

// A first start follows the system's language; a settings file decides
// after that, and one without the key (an earlier version's) keeps Japanese.
// The choice is written back at the close.
void InstalledTest::firstStartLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QByteArray>("settings"); // none when null
    QTest::addColumn<QString>("written");
    QTest::newRow("Japanese system") << "ja_JP.UTF-8" << QByteArray() << "ja";
    QTest::newRow("English system") << "en_US.UTF-8" << QByteArray() << "en";
    QTest::newRow("German system") << "de_DE.UTF-8" << QByteArray() << "en";
    QTest::newRow("C locale") << "C" << QByteArray() << "en";
    QTest::newRow("earlier version's settings") << "en_US.UTF-8" << QByteArray("Radius=5\n") << "ja";
    QTest::newRow("English chosen, Japanese system") << "ja_JP.UTF-8" << QByteArray("Language=en\n") << "en";
    QTest::newRow("Japanese chosen, English system") << "en_US.UTF-8" << QByteArray("Language=ja\n") << "ja";
}

void InstalledTest::firstStartLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QByteArray, settings);
    QFETCH(QString, written);
    ProgramCopy copy;
    copy.environment["LANG"] = lang;
    copy.environment["LC_ALL"] = "";
    copy.environment["LC_MESSAGES"] = "";
    copy.environment["LANGUAGE"] = "";
    if (!settings.isNull())
        testutil::writeFile(copy.settingsFile(), settings);
    const auto r = copy.run({"/batch"}, patience);
    QVERIFY2(r.finished && !r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, 0);
    QScopedPointer<QSettings> s(readBack(copy.settingsFile()));
    QCOMPARE(s->value("Language").toString(), written);
}

QTEST_GUILESS_MAIN(InstalledTest)
#include "tst_installed.moc"
