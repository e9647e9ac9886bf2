// The mosaic dialog driven as a user drives it: pictures added through the
// file dialogs with settings files of the window, the coverage view, a job
// saved and loaded, a preview, the mosaic made; a cell typed wrong; the
// language file; the main window's File menu opening it.
#include "buttonclick.h"
#include "mosaic.h"
#include "mosaicdialog.h"
#include "mosaicscene.h"
#include "privatewindow.h"
#include "testutil.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Runs the dialog modally and `drive` inside it, as execDriven does for the
// other dialogs.
int execDriven(QDialog &dialog, const std::function<void()> &drive)
{
    testutil::onNextModal([&dialog, &drive](QWidget *) {
        QTimer::singleShot(0, &dialog, [&dialog, &drive] {
            if (!testutil::waitUntilActive(&dialog))
                qWarning("the dialog never became the active window");
            drive();
            if (dialog.isVisible())
                dialog.reject();
        });
    });
    return dialog.exec();
}

template <class W> W *child(QWidget &parent, const char *name)
{
    W *w = parent.findChild<W *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

// The pictures on disk, with a window settings file each.
struct Files
{
    QTemporaryDir dir;
    Scene scene;
    QStringList pictures, settings;
    Files()
    {
        scene = makeScene({{0, -90, {{1, 1, 1}}}, {10, 30, {{0.9, 0.95, 1}}}, {-5, 150, {{1, 0.92, 0.9}}}},
                          smoothTexture(), 0.5, 240, 110.0);
        for (int i = 0; i < scene.job.entries.size(); ++i) {
            const ModelSettings &m = scene.job.entries[i].geometry;
            pictures << dir.filePath(QStringLiteral("view%1.png").arg(i + 1));
            scene.pictures[size_t(i)].save(pictures.last(), "PNG");
            settings << testutil::writeFile(dir.filePath(QStringLiteral("view%1.ini").arg(i + 1)),
                                            QStringLiteral("Model=perspective\nCenterX=%1\nCenterY=%2\nRadius=%3\n"
                                                           "CenterXReal=%4\nCenterYReal=%5\nDistance=%6\n"
                                                           "Latitude=%7\nLongitude=%8\n")
                                                    .arg(nearestWhole(m.centerX)).arg(nearestWhole(m.centerY))
                                                    .arg(m.radius).arg(m.centerX).arg(m.centerY).arg(m.distance)
                                                    .arg(m.latitude).arg(m.longitude).toUtf8());
        }
    }
};

// Where a map pixel of the dialog's 512 x 256 views lies.
QPoint viewPixel(double lat, double lon)
{
    return QPoint(int((lon + 180.0) / 360.0 * 512), int((90.0 - lat) / 180.0 * 256));
}

bool dark(QRgb c)
{
    return qRed(c) == 40 && qGreen(c) == 40 && qBlue(c) == 40;
}

// Answers the next message box with OK. Making a mosaic runs the event
// loop, and a poll for the box then finds the dialog itself active first:
// that one is passed over.
void answerBoxOver(QWidget *dialog, testutil::BoxSeen *seen)
{
    testutil::onNextModal([dialog, seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            answerBoxOver(dialog, seen);
            return;
        }
        seen->shown = true;
        seen->text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

void editCell(QTableWidget *table, int row, int column, const QString &text)
{
    const QRect cell = table->visualItemRect(table->item(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::keyClick(table, Qt::Key_F2);
    auto *edit = table->findChild<QLineEdit *>();
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

class TestMosaicDialog : public QObject
{
    Q_OBJECT

private slots:
    void formConnectsEverySlot();
    void buildSaveMakeAndLoad();
    void cellTypedWrongIsNamed();
    void languageFileTexts();
    void fileMenuOpensIt();
};

void TestMosaicDialog::formConnectsEverySlot()
{
    testutil::MessageLog log;
    {
        MosaicDialog dialog;
    }
    QVERIFY2(!log.contains("connectSlotsByName"), qPrintable(log.lines().join('\n')));
}

void TestMosaicDialog::buildSaveMakeAndLoad()
{
    Files f;
    MosaicDialog dialog;
    dialog.langFileName = QStringLiteral("/nonexistent/lang.ini");
    dialog.readShowString();
    const QString jobPath = f.dir.filePath("job.ini");
    const QString mapPath = f.dir.filePath("world.png");
    QImage coverage;
    testutil::BoxSeen saved;
    execDriven(dialog, [&] {
        for (int i = 0; i < 3; ++i) {
            testutil::answerNextFileDialog(nullptr, {f.settings[i]});
            testutil::answerNextFileDialog(nullptr, {f.pictures[i]});
            testutil::clickButton(child<QPushButton>(dialog, "btnAddSettings"));
        }
        coverage = dialog.coverageImage();
        QLineEdit *output = child<QLineEdit>(dialog, "lineOutput");
        output->clear();
        QTest::keyClicks(output, mapPath);
        testutil::clickButton(child<QCheckBox>(dialog, "checkMatchGains"));
        testutil::answerNextFileDialog(nullptr, {jobPath});
        testutil::clickButton(child<QPushButton>(dialog, "btnSaveJob"));
        testutil::clickButton(child<QPushButton>(dialog, "btnPreview"));
        answerBoxOver(&dialog, &saved);
        testutil::clickButton(child<QPushButton>(dialog, "btnMake"));
    });
    QCOMPARE(child<QTableWidget>(dialog, "tablePictures")->rowCount(), 3);
    // Each view tints the globe under its camera; the far side of the
    // first one, which no camera sees, stays dark.
    QCOMPARE(coverage.size(), QSize(512, 256));
    for (const GlobeView &v : f.scene.views)
        QVERIFY(!dark(coverage.pixel(viewPixel(v.latitude, v.longitude))));
    QVERIFY(dark(coverage.pixel(viewPixel(-85, 0))));
    // The job as saved: the settings files' geometry, the output, the gains.
    MosaicJob job;
    QString why;
    QVERIFY2(mosaicjob::read(jobPath, &job, &why), qPrintable(why));
    QCOMPARE(job.entries.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(job.entries[i].picture, f.pictures[i]);
        QCOMPARE(job.entries[i].settingsFile, f.settings[i]);
        QCOMPARE(job.entries[i].geometry.longitude, f.scene.job.entries[i].geometry.longitude);
        QCOMPARE(job.entries[i].geometry.centerX, f.scene.job.entries[i].geometry.centerX);
    }
    QCOMPARE(job.output, mapPath);
    QVERIFY(job.blend.matchGains);
    // The preview and the map are the job's mosaic.
    QCOMPARE(dialog.previewImage().size(), QSize(512, 256));
    QVERIFY(saved.text.startsWith(mapPath));
    const MosaicResult ref = makeMosaic(job, mosaicFileLoader(job));
    QCOMPARE(QImage(mapPath).convertToFormat(QImage::Format_ARGB32), ref.map);
    MosaicOptions small;
    small.size = QSize(512, 256);
    QCOMPARE(dialog.previewImage(), makeMosaic(job, mosaicFileLoader(job), small).map);

    // Loaded again in a new dialog, the rows show the job.
    MosaicDialog again;
    again.langFileName = dialog.langFileName;
    again.readShowString();
    execDriven(again, [&] {
        testutil::answerNextFileDialog(nullptr, {jobPath});
        testutil::clickButton(child<QPushButton>(again, "btnLoadJob"));
    });
    QTableWidget *table = child<QTableWidget>(again, "tablePictures");
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("view3.png"));
    QCOMPARE(table->item(2, 1)->text(), QStringLiteral("perspective"));
    QCOMPARE(table->item(2, 7)->text(), QStringLiteral("150"));
    QCOMPARE(again.jobFileName, jobPath);
    QCOMPARE(again.job.entries.size(), 3);
}

// A number typed wrong is named by its row and column, and nothing is made.
void TestMosaicDialog::cellTypedWrongIsNamed()
{
    Files f;
    MosaicDialog dialog;
    dialog.langFileName = QStringLiteral("/nonexistent/lang.ini");
    dialog.readShowString();
    dialog.job = f.scene.job;
    for (int i = 0; i < 3; ++i)
        dialog.job.entries[i].picture = f.pictures[i];
    testutil::BoxSeen box;
    execDriven(dialog, [&] {
        QTableWidget *table = child<QTableWidget>(dialog, "tablePictures");
        editCell(table, 1, 4, QStringLiteral("wide"));
        testutil::answerNextBox(&box);
        testutil::clickButton(child<QPushButton>(dialog, "btnPreview"));
    });
    QVERIFY(box.shown);
    QCOMPARE(box.text, QStringLiteral("2 行目の「半径」は数で入力して下さい"));
    QVERIFY(dialog.previewImage().isNull());
}

void TestMosaicDialog::languageFileTexts()
{
    QTemporaryDir dir;
    const QString lang = testutil::writeFile(dir.filePath("lang.ini"),
                                             "[mosaic]\ntitle=Mosaic\nbtn_make=Make and save\ncol_5=Radius\n"
                                             "grp_blend=Blending\nbad_number=Row %1: %2 is no number\n");
    MosaicDialog dialog;
    dialog.langFileName = lang;
    dialog.readShowString();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Mosaic"));
    QCOMPARE(child<QPushButton>(dialog, "btnMake")->text(), QStringLiteral("Make and save"));
    QCOMPARE(child<QTableWidget>(dialog, "tablePictures")->horizontalHeaderItem(4)->text(), QStringLiteral("Radius"));
    QCOMPARE(child<QGroupBox>(dialog, "groupBlend")->title(), QStringLiteral("Blending"));
    QCOMPARE(child<QPushButton>(dialog, "btnPreview")->text(), QStringLiteral("プレビュー")); // not in the file
    QCOMPARE(dialog.showString["bad_number"], QStringLiteral("Row %1: %2 is no number"));
    QCOMPARE(dialog.showString["no_pictures"], QStringLiteral("画像を 1 枚以上追加して下さい"));
}

// File > the mosaic entry opens the dialog with the window's picture to add.
void TestMosaicDialog::fileMenuOpensIt()
{
    PrivateWindow w({std::nullopt, QByteArray("[main]\ncmd_mosaic=Mosaic...\n")});
    QAction *action = w.widget<QAction>("actionMosaic");
    QCOMPARE(action->text(), QStringLiteral("Mosaic..."));
    QVERIFY(w.widget<QMenu>("menuFile")->actions().contains(action));
    QString opened;
    bool addCurrent = true;
    testutil::onNextModal([&](QWidget *modal) {
        opened = QString::fromLatin1(modal->metaObject()->className());
        addCurrent = child<QPushButton>(*modal, "btnAddCurrent")->isEnabled();
        static_cast<QDialog *>(modal)->reject();
    });
    action->trigger();
    QCOMPARE(opened, QStringLiteral("MosaicDialog"));
    QVERIFY(!addCurrent); // no picture is open

    // With a picture open, its row takes the window's circle; the job is
    // there again at the next opening.
    const QString picture = w.path("globe.png");
    makeScene({{0, 0, {{1, 1, 1}}}}, smoothTexture(), 0.5, 200, 90.0).pictures[0].save(picture, "PNG");
    w.probe.loadFileName() = picture;
    w.probe.loadImage();
    const ModelSettings circle = w.probe.conversionSettings();
    QStringList row;
    testutil::onNextModal([&](QWidget *modal) {
        testutil::clickButton(child<QPushButton>(*modal, "btnAddCurrent"));
        QTableWidget *table = child<QTableWidget>(*modal, "tablePictures");
        for (int c = 0; c < table->columnCount(); ++c)
            row << table->item(0, c)->text();
        testutil::clickButton(child<QPushButton>(*modal, "btnClose"));
    });
    action->trigger();
    QCOMPARE(row.mid(0, 5), (QStringList{"globe.png", "classic", QString::number(circle.centerX),
                                         QString::number(circle.centerY), QString::number(circle.radius)}));
    int rows = 0;
    testutil::onNextModal([&](QWidget *modal) {
        rows = child<QTableWidget>(*modal, "tablePictures")->rowCount();
        static_cast<QDialog *>(modal)->reject();
    });
    action->trigger();
    QCOMPARE(rows, 1);
}

QTEST_MAIN(TestMosaicDialog)
#include "tst_mosaicdialog.moc"
