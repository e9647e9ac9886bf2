// Every file the program writes (a saved map, a batch map, a parameter file,
// the settings file) either replaces what was there by a complete new file or
// leaves it exactly as it was, with no temporary file left behind.
#include "hostilefs.h"
#include "mainwindowprobe.h"
#include "privatewindow.h"
#include "testutil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace testutil;
using testutil::ObeyPermissions;
using hostilefs::SmallFileSystem;

namespace {

// One page is room for a lock file, not for the file itself.
constexpr int pageSize = 4096;

// A new value needs a case in targetName, write and expectedOutcome and a row in the targets
// table; verifyComplete reads whatever is not a map as an INI file.
enum class Target { Map, BatchMap, ParamFile, SettingsFile };
// The test treats whatever differs from None as a write that must fail and leave the folder as it
// was.
enum class Failure { None, ReadOnlyFolder, TargetIsFolder, FullDisk };

QString targetName(Target t)
{
    switch (t) {
    case Target::Map: return QStringLiteral("SF-globe.jpg");
    case Target::BatchMap: return QStringLiteral("globe.jpg");
    case Target::ParamFile: return QStringLiteral("circle.ini");
    case Target::SettingsFile: return QStringLiteral("sferalo-convert.ini");
    }
    return QString();
}

// Something recognisable that no write of the program produces.
QByteArray previousBytes(Target t)
{
    // The old values 1, 2 and 3 differ from the window's 80, 60 and 48, so a rewrite changes the
    // bytes; Other is there for verifyComplete to find again.
    if (t == Target::ParamFile || t == Target::SettingsFile)
        return "[General]\nCenterX=1\nCenterY=2\nRadius=3\nOther=kept\n";
    // 13 + 300 = 313 bytes that are no JPEG, so an old file left in place cannot pass for a
    // finished map.
    QByteArray bytes("previous map ");
    for (int i = 0; i < 300; ++i)
        bytes += char('a' + i % 26);
    return bytes;
}

// Noise, so that the maps do not fit into the one page a full disk has left.
QImage noisyDisk()
{
    QImage img(160, 120, QImage::Format_RGB32);
    // The fixed seed gives the same picture on each run.
    QRandomGenerator random(7);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, random.generate() | 0xff000000u);
    return img;
}

struct Window : PrivateWindow
{
    // Initialised after the PrivateWindow base and before the constructor body, which saves the
    // picture there.
    QString picture = path("globe.png");

    Window()
    {
        probe.commandLineBatch() = 0;
        probe.openFiler() = false;
        // verifyComplete repeats the output size, centre X, radius and distance set here as
        // literals, so change both together.
        probe.outputSizeX() = 256;
        probe.outputSizeY() = 128;
        probe.centerX() = 80;
        probe.centerY() = 60;
        probe.radius() = 48;
        probe.distance() = 6.6;
        // The picture must be on disk, and its name set, before loadImage runs.
        noisyDisk().save(picture);
        probe.loadFileName() = picture;
        probe.loadImage();
    }
};

// Runs the write the user starts for `target`, answering the boxes it shows.
// Returns the box that tells the outcome (for the settings, only a failure is told).
BoxSeen write(Window &w, Target target, const QString &folder)
{
    // The name must match the one the test put its old file under, or the write would miss it.
    const QString path = folder + "/" + targetName(target);
    BoxSeen question, outcome;
    switch (target) {
    case Target::Map:
        w.probe.saveFileName() = path;
        w.widget<QLineEdit>("lineSaveFilename")->setText(targetName(target));
        // Answers are queued before the click, because a modal box holds up the click until it is
        // closed. They are used in order: Yes for the question, then the box that is returned.
        answerNextBox(&question, QMessageBox::Yes);
        answerNextBox(&outcome);
        QTest::mouseClick(w.widget<QPushButton>("btnConvert"), Qt::LeftButton);
        break;
    case Target::BatchMap:
        w.probe.outputFolder() = folder;
        // A batch of one picture, hence the 0 successes and 1 failure in the expected text.
        w.probe.batchFileList() = QStringList{w.picture};
        answerNextBox(&outcome);
        w.probe.batchConvert();
        break;
    case Target::ParamFile:
        answerNextFileDialog(nullptr, {path});
        answerNextBox(&outcome);
        w.widget<QAction>("actionSave_Param")->trigger();
        break;
    case Target::SettingsFile:
        // Closing the window starts this write, so the path has to be set first.
        w.window.settingFileName = path;
        answerNextBox(&outcome);
        w.window.close();
        // A write that went through shows nothing: the queued answer takes a box of its own.
        if (!outcome.shown) {
            // This box fills outcome in its turn, so outcome is cleared afterwards; otherwise the
            // caller would see a box titled "unused".
            QMessageBox(QMessageBox::NoIcon, "unused", "takes the answer that was not needed").exec();
            outcome = BoxSeen();
        }
        break;
    }
    return outcome;
}

// What the finished file must hold when the write went through.
void verifyComplete(Target target, const QString &path)
{
    if (target == Target::Map || target == Target::BatchMap) {
        // A file that cannot be decoded gives a null image of size 0 x 0, which fails the
        // comparison.
        const QImage map(path, "jpg");
        QCOMPARE(map.size(), QSize(256, 128));
        return;
    }
    QSettings s(path, QSettings::IniFormat);
    QCOMPARE(s.value("CenterX").toInt(), 80);
    QCOMPARE(s.value("Radius").toInt(), 48);
    // Keys the program does not own survive a rewrite.
    QCOMPARE(s.value("Other").toString(), QString("kept"));
    if (target == Target::SettingsFile)
        QCOMPARE(s.value("Distance").toDouble(), 6.6);
}

// Left at its defaults it stands for no box at all: the test derives whether one is due from the
// text being empty.
struct Expected
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

Expected expectedOutcome(Target target, const QString &path, bool fails)
{
    switch (target) {
    case Target::Map:
        return {"画像変換", path + (fails ? " へ保存できませんでした" : " へ保存されました"),
                fails ? QMessageBox::Warning : QMessageBox::Information};
    case Target::BatchMap:
        // The icon is the same either way; failure shows in the text alone.
        return {"複数画像ファイル変換", fails ? "複数画像ファイル変換は失敗しました\n(0個成功, 1個失敗)" : "複数画像ファイル変換が終了しました",
                QMessageBox::Information};
    case Target::ParamFile:
        return {"中心点、半径の保存", path + (fails ? " へ保存できませんでした" : " へ保存されました"),
                fails ? QMessageBox::Warning : QMessageBox::Information};
    case Target::SettingsFile:
        if (fails)
            return {"Sferalo 画像変換ツール", path + " へ設定を保存できませんでした", QMessageBox::Warning};
        // Settings saved without trouble fall through to the empty Expected.
        break;
    }
    return {};
}

} // namespace

// addColumn and QFETCH carry the enums through Qt's metatype system, which needs these
// declarations at global scope, ahead of their first use.
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Failure)

class TestSafeWrite : public QObject
{
    Q_OBJECT

private slots:
    void keepsOrReplacesWhole_data();
    void keepsOrReplacesWhole();
};

void TestSafeWrite::keepsOrReplacesWhole_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<Failure>("failure");
    const struct {
        Target target;
        const char *name;
    } targets[] = {{Target::Map, "saved map"}, {Target::BatchMap, "batch map"},
                   {Target::ParamFile, "parameter file"}, {Target::SettingsFile, "settings file"}};
    const struct {
        Failure failure;
        const char *name;
    } failures[] = {{Failure::None, "replaced whole when the write succeeds"},
                    {Failure::ReadOnlyFolder, "kept when the folder is not writable"},
                    {Failure::TargetIsFolder, "kept when the target is a folder"},
                    {Failure::FullDisk, "kept when the file system runs full"}};
    // 4 targets by 4 failures make 16 rows, named like "saved map kept when the folder is not
    // writable".
    for (const auto &t : targets)
        for (const auto &f : failures)
            QTest::newRow(qPrintable(QString("%1 %2").arg(t.name, f.name))) << t.target << f.failure;
}

void TestSafeWrite::keepsOrReplacesWhole()
{
    QFETCH(Target, target);
    QFETCH(Failure, failure);
    Window w;
    // Declared before small, so it is destroyed after it: the small file system goes before the
    // folder around it is removed.
    QTemporaryDir places;
    const QString folder = places.path() + "/place";
    QScopedPointer<SmallFileSystem> small;
    if (failure == Failure::FullDisk) {
        // Set up before the old file is written, so that the file lies on the small file system.
        small.reset(new SmallFileSystem(folder));
        if (!small->isMounted())
            QSKIP(qPrintable("full file system not tested: " + small->whyNot()));
    }
    QDir().mkpath(folder);
    const QString path = folder + "/" + targetName(target);
    if (failure == Failure::TargetIsFolder) {
        // With a file inside, the folder cannot be removed by a plain rmdir either.
        QVERIFY(QDir().mkpath(path));
        writeFile(path + "/inside.txt", "inside");
    } else {
        writeFile(path, previousBytes(target));
    }
    // Filled after the old file is written, which needs room itself, and before the snapshot, so
    // that filling does not count as a change.
    if (failure == Failure::FullDisk)
        small->fill(pageSize);
    const auto before = hostilefs::snapshot(folder);

    BoxSeen outcome;
    {
        const bool locked = failure == Failure::ReadOnlyFolder;
        // Read and execute still let the folder be listed and its files opened, but nothing in it
        // can be created, renamed or deleted.
        if (locked)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        ObeyPermissions obey;
        outcome = write(w, target, folder);
        // Write permission comes back before the checks, since a failing one returns at once and
        // the temporary folder must still be removable.
        if (locked)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    const auto after = hostilefs::snapshot(folder);
    const bool fails = failure != Failure::None;
    if (fails) {
        // A temporary file left behind would show up as an extra key.
        QCOMPARE(after.keys(), before.keys());
        for (const QString &k : before.keys())
            QVERIFY2(after.value(k) == before.value(k),
                     qPrintable(QString("%1 changed: %2 bytes before, %3 after")
                                        .arg(k).arg(before.value(k).size()).arg(after.value(k).size())));
    } else {
        QCOMPARE(after.keys(), before.keys());
        // Without this, a write that reports success but does nothing would be noticed later, if
        // at all.
        QVERIFY(after.value(targetName(target)) != before.value(targetName(target)));
        verifyComplete(target, path);
    }
    const Expected expected = expectedOutcome(target, path, fails);
    // For saved settings the text is empty, so a box shown there fails the test.
    QCOMPARE(outcome.shown, !expected.text.isEmpty());
    QCOMPARE(outcome.title, expected.title);
    QCOMPARE(outcome.text, expected.text);
    QCOMPARE(outcome.icon, expected.icon);
}

// The moc include that follows is needed because the Q_OBJECT class is defined in this source
// file, not in a header.
QTEST_MAIN(TestSafeWrite)
#include "test_safewrite.moc"
