// The camera models in the window: model, flattening and sweep in the
// settings dialog, the real-valued circle fields, the proposal, nudges and
// drags, the settings and circle files, the model's outline in the view,
// Convert, the preview and the batch.
#include "flowfixture.h"
#include "mappipeline.h"
#include "modelmap.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QtMath>
#include <cmath>
#include <functional>

using namespace testutil;

// The common form in which the tests compare the window's held circle, its text fields and the
// values read back from files. The test values are mostly halves and quarters, which a double
// holds exactly, so that exact comparison is fair.
struct RealCircle
{
    double x = 0.0, y = 0.0, r = 0.0;
    // Exact: a fraction lost on the way is the fault looked for.
    bool operator==(const RealCircle &o) const { return x == o.x && y == o.y && r == o.r; }
};

QT_BEGIN_NAMESPACE
namespace QTest {
// QCOMPARE finds this specialisation to print a circle when a comparison fails. Seventeen
// significant digits tell any two different doubles apart, so a difference in the last bit is
// visible in the message.
template <> char *toString(const RealCircle &c)
{
    // Qt Test frees the returned text with delete[], so it has to be a heap copy made by qstrdup.
    return qstrdup(QString("(%1, %2, %3)").arg(c.x, 0, 'g', 17).arg(c.y, 0, 'g', 17).arg(c.r, 0, 'g', 17).toUtf8());
}
} // namespace QTest
QT_END_NAMESPACE
Q_DECLARE_METATYPE(RealCircle)

namespace {

// Searches the children at every depth. A wrong name or type ends the whole run through qFatal, so
// callers may use the result without testing for null.
template <class W> W *in(QObject *parent, const char *name)
{
    W *w = parent->findChild<W *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

// Replaces a line edit's text as a user does: select all, delete, type.
void typeInto(QLineEdit *field, const QString &text)
{
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    // Catches a disabled field or one that drops characters. A failing QCOMPARE marks the test as
    // failed but returns only from this helper, so the caller still runs on.
    QCOMPARE(field->text(), text);
}

// Picks a combo box entry with the keyboard.
void pick(QComboBox *combo, int index)
{
    // Home goes to entry 0 whatever was chosen before, so the number of Down keys equals the index
    // wanted.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), index);
}

// What the overlay pen (opaque red) has drawn on, fully or in part; the
// pictures here have no red at all.
bool inked(QRgb p)
{
    // On a pixel without red, the red value is 255 times the share that the pen covers, so the
    // limit asks for a little more than half of the pixel.
    return qRed(p) > 128;
}

// Brings a map read from disk to one fixed pixel format. QImage counts two images of different
// formats as unequal even when their colours agree, and the reader chooses the format by the file.
QImage decoded(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Guards the map comparisons: two empty maps would be equal too, so the tests first ask that the
// expected map has more than 1000 fully opaque pixels.
int opaquePixels(const QImage &map)
{
    const QImage argb = map.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            n += qAlpha(argb.pixel(x, y)) == 255;
    return n;
}

// The report text of a batch with at least one failure, with the successes first: batchFailed(1,
// 1) reads as one converted and one failed.
QString batchFailed(int ok, int failed)
{
    return QString("複数画像ファイル変換は失敗しました\n(%1個成功, %2個失敗)").arg(ok).arg(failed);
}

struct Models : Flow
{
    // Opens the settings dialog and runs `steps` once it is the active
    // window; a dialog that the steps leave open is cancelled.
    void inSettings(const std::function<void(QDialog *)> &steps)
    {
        // Queued before the action is triggered, because the trigger below returns only after the
        // modal dialog has closed. For the same reason the steps can be captured by reference:
        // they outlive the dialog.
        onNextModal([&steps](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog) {
                qWarning("the settings dialog did not open");
                return;
            }
            // The zero timer lets the dialog enter its own event loop before any key is sent. With
            // the dialog as context object, the call is dropped if the dialog is destroyed first.
            QTimer::singleShot(0, dialog, [dialog, &steps] {
                // Typed keys and focus checks depend on the active window. A timeout gives only a
                // warning and the steps still run, so that line explains the odd failures that may
                // follow it.
                if (!waitUntilActive(dialog))
                    qWarning("the settings dialog never became the active window");
                steps(dialog);
                if (dialog->isVisible())
                    dialog->reject();
            });
        });
        action("actionSetting")->trigger();
    }

    // Chooses in the settings dialog and presses OK; false when the dialog
    // refused. `model` is cbModel's entry (0 classic, 1 perspective, 2
    // geostationary), `sweep` cbSweep's (0 y, 1 x), `format` cbFormat's (0
    // JPG, 1 PNG, -1 as shown); the flattening is typed where the field takes
    // it, the other texts when not empty. The dialog takes no map below 1024
    // pixels a side, and small maps keep the conversions quick.
    bool choose(int model, const QString &flattening = QString(), int sweep = 0, const QString &distance = QString(),
                const QString &latitude = QString(), int format = -1)
    {
        probe.outputSizeX() = probe.outputSizeY() = 1024;
        // Stays false when the dialog never opens, since the steps below are then not run.
        bool accepted = false;
        inSettings([&](QDialog *d) {
            // The model comes first because it decides which of the other fields are enabled:
            // flattening for models 1 and 2, sweep for model 2 alone.
            pick(in<QComboBox>(d, "cbModel"), model);
            // Typed even when the text is empty, which clears a value left by an earlier choice.
            // Thus choose(1) after choose(1, "0.3") goes back to the model's own globe, whereas an
            // empty distance or latitude leaves its field as it was.
            if (model != 0)
                typeInto(in<QLineEdit>(d, "lineFlattening"), flattening);
            if (model == 2)
                pick(in<QComboBox>(d, "cbSweep"), sweep);
            if (!distance.isEmpty())
                typeInto(in<QLineEdit>(d, "lineDistance"), distance);
            if (!latitude.isEmpty())
                typeInto(in<QLineEdit>(d, "lineLatitude"), latitude);
            if (format >= 0)
                pick(in<QComboBox>(d, "cbFormat"), format);
            // Has to exist before the click, because a refusal is shown while the click is still
            // being handled.
            StrayBox refusal;
            QTest::mouseClick(in<QPushButton>(d, "btnOk"), Qt::LeftButton);
            accepted = !refusal.shown() && !d->isVisible() && d->result() == QDialog::Accepted;
        });
        // The accepted dialog has just given the window 1024 x 1024. The size set here is the one
        // settingsOf() uses, and the two must stay equal for the maps to be comparable.
        probe.outputSizeX() = 256;
        probe.outputSizeY() = 128;
        return accepted;
    }

    // Types the circle into its fields and presses Return.
    void enterCircle(const QString &x, const QString &y, const QString &r)
    {
        // All three texts are in place before the single Return in the radius field, so a caller
        // that compares circle() afterwards sees whether the three values were taken together.
        typeInto(line("lineCenterX"), x);
        typeInto(line("lineCenterY"), y);
        typeInto(line("lineRadius"), r);
        QTest::keyClick(line("lineRadius"), Qt::Key_Return);
    }

    // The circle as the window holds it, independent of what the fields show. Tests compare it and
    // fields() separately, so that a value rounded on its way in either direction is found.
    RealCircle circle() const { return {probe.realCenterX(), probe.realCenterY(), probe.realRadius()}; }
    // Reads the texts as numbers. Text that is no number becomes 0 here, so tests of refused input
    // compare fieldTexts() instead.
    RealCircle fields()
    {
        return {line("lineCenterX")->text().toDouble(), line("lineCenterY")->text().toDouble(),
                line("lineRadius")->text().toDouble()};
    }
    QStringList fieldTexts()
    {
        return {line("lineCenterX")->text(), line("lineCenterY")->text(), line("lineRadius")->text()};
    }

    // Waits for the redraw that follows a nudge button's click.
    bool nudgeSettled()
    {
        // A click on a nudge button leaves the repeat timer running for a while; the circle and
        // the fields are read only after it has stopped.
        return waitFor([this] { return !probe.repeatTimer()->isActive(); });
    }
};

// Builds the engine's settings directly from a test's numbers, without the window, so that
// makeModelMap() gives an independent expected map. An empty flattening stands for the model's own
// globe, which is not the same as a flattening of 0.
ModelSettings settingsOf(CameraModel model, RealCircle c, double distance, std::optional<double> flattening,
                         SweepAxis sweep = SweepAxis::Y)
{
    ModelSettings s;
    s.model = model;
    s.centerX = c.x;
    s.centerY = c.y;
    s.radius = c.r;
    s.distance = distance;
    s.flattening = flattening;
    s.sweep = sweep;
    s.outputSizeX = 256;
    s.outputSizeY = 128;
    return s;
}

// The three fractions differ, so a mix-up between the values shows. Rounded to whole pixels the
// circle is (300, 201, 101), different from the (300, 200, 100) that the tests load before typing
// it.
const RealCircle startCircle{300.25, 200.75, 100.5};

// The answer to a box a test expects: when none came, a box of its own takes
// the answer, so that it cannot answer a later dialog of the test. Ask
// shown() before a StrayBox queued after it.
using ExpectedBox = StrayBox;

} // namespace

class TestModels : public QObject
{
    Q_OBJECT

private slots:
    void dialogRoundTrip_data();
    void dialogRoundTrip();
    void typedFields_data();
    void typedFields();
    void proposal_data();
    void proposal();
    void nudgesAndDrags_data();
    void nudgesAndDrags();
    void settingsFileRead_data();
    void settingsFileRead();
    void settingsFileWritten_data();
    void settingsFileWritten();
    void paramFileRoundTrip_data();
    void paramFileRoundTrip();
    void convert_data();
    void convert();
    void outline_data();
    void outline();
    void classicMapIsMakeMaps_data();
    void classicMapIsMakeMaps();
    void windowBatch();
    void commandLineBatch();
};

// Each row gives what is typed and what the window should hold afterwards. Accepted rows go
// through ok(), refused ones through no(), which names the field to be marked and expects the
// starting circle back.
void TestModels::dialogRoundTrip_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("flattening");
    QTest::addColumn<int>("sweep");
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("refused");         // the field marked; empty when accepted
    QTest::addColumn<QString>("flatteningAfter"); // empty: the model's own globe; "*": not looked at
    QTest::addColumn<RealCircle>("circleAfter");
    // Rounded to whole pixels, 499.5 becomes 500, -2.5 becomes -3 and 490.25 becomes 490. The
    // negative half tells rounding away from zero from rounding up, which would give -2.
    const RealCircle kept{499.5, -2.5, 490.25};
    const RealCircle whole{500, -3, 490}; // halves away from zero
    auto ok = [](const char *name, int model, const char *f, int sweep, const char *d, const char *after,
                 RealCircle c) { QTest::newRow(name) << model << QString(f) << sweep << QString(d) << QString() << QString(after) << c; };
    // The sweep is fixed at 0 (y) while the window starts with x. A refused geostationary row
    // therefore also shows that the sweep picked in the dialog was thrown away.
    auto no = [kept](const char *name, int model, const char *f, const char *d, const char *field) {
        QTest::newRow(name) << model << QString(f) << 0 << QString(d) << QString(field) << QString() << kept;
    };
    // Distance 1 passes here but is refused in the two rows at the end: the limit of more than 1
    // belongs to the perspective and geostationary models.
    ok("classic takes the circle in whole pixels, distance 1", 0, "", 0, "1", "*", whole);
    ok("perspective sphere", 1, "", 0, "6.6", "", kept);
    ok("perspective oblate, spaces trimmed", 1, " 0.3 ", 0, "100", "0.3", kept);
    // A typed 0 is a value of its own and comes back as "0". The empty text of the row for the
    // sphere comes back as no value at all.
    ok("flattening 0", 1, "0", 0, "100", "0", kept);
    ok("flattening just below 0.5", 1, "0.4999", 0, "100", "0.4999", kept);
    ok("geostationary, sweep y", 2, "0.09796", 0, "6.6107", "0.09796", kept);
    ok("geostationary, own globe, sweep x", 2, "", 1, "10", "", kept);
    ok("distance just above 1", 1, "", 0, "1.0001", "", kept);
    no("flattening 0.5", 1, "0.5", "100", "lineFlattening");
    no("flattening -0.01", 1, "-0.01", "100", "lineFlattening");
    no("flattening abc", 1, "abc", "100", "lineFlattening");
    no("flattening nan", 1, "nan", "100", "lineFlattening");
    no("flattening inf", 1, "inf", "100", "lineFlattening");
    no("flattening with a decimal comma", 1, "0,3", "100", "lineFlattening");
    no("geostationary flattening 0.6", 2, "0.6", "100", "lineFlattening");
    no("distance 1, perspective", 1, "", "1", "lineDistance");
    no("distance 1, geostationary", 2, "0.1", "1", "lineDistance");
}

// The window starts in the geostationary model with a flattening, sweep x
// and a real circle, so that every value the dialog gives back shows.
void TestModels::dialogRoundTrip()
{
    QFETCH(int, model);
    QFETCH(QString, flattening);
    QFETCH(int, sweep);
    QFETCH(QString, distance);
    QFETCH(QString, refused);
    QFETCH(QString, flatteningAfter);
    QFETCH(RealCircle, circleAfter);
    const bool accepted = refused.isEmpty();
    Models f;
    // The dialog refuses maps below 1024 pixels a side, which would hide the answer that each row
    // is after.
    f.probe.outputSizeX() = f.probe.outputSizeY() = 1024;
    f.probe.cameraModel() = CameraModel::Geostationary;
    f.probe.flattening() = 0.2;
    f.probe.sweep() = SweepAxis::X;
    f.enterCircle("499.5", "-2.5", "490.25");

    // Set from inside the steps. If the dialog never opened, none of the comparisons in them would
    // run, and the test has to fail for that.
    bool opened = false;
    BoxSeen warning;
    f.inSettings([&](QDialog *d) {
        opened = true;
        auto *cbModel = in<QComboBox>(d, "cbModel");
        auto *lineFlattening = in<QLineEdit>(d, "lineFlattening");
        auto *cbSweep = in<QComboBox>(d, "cbSweep");
        // A comparison that fails inside these steps returns from the steps only; inSettings()
        // then rejects the dialog that is still open, so the test can go on and end.
        QCOMPARE(cbModel->count(), 3);
        QCOMPARE(cbModel->currentIndex(), 2);
        QCOMPARE(lineFlattening->text(), QString("0.2"));
        QCOMPARE(cbSweep->currentIndex(), 1);
        // Picking the model has to switch the other fields at once, before OK: flattening is open
        // for every model but the classic, sweep for the geostationary alone.
        pick(cbModel, model);
        QCOMPARE(lineFlattening->isEnabled(), model != 0);
        QCOMPARE(cbSweep->isEnabled(), model == 2);
        if (model != 0)
            typeInto(lineFlattening, flattening);
        if (model == 2)
            pick(cbSweep, sweep);
        typeInto(in<QLineEdit>(d, "lineDistance"), distance);
        StrayBox box;
        QTest::mouseClick(in<QPushButton>(d, "btnOk"), Qt::LeftButton);
        // shown() is asked before the box's contents are copied, and before the dialog is
        // examined, so that the answer queued for a warning is settled by then.
        const bool boxShown = box.shown();
        warning = box.seen;
        QCOMPARE(boxShown, !accepted);
        QCOMPARE(d->isVisible(), !accepted);
        if (accepted)
            return;
        // After a refusal the dialog stays open with the focus in the field to be corrected and
        // its whole text selected, ready to be typed over.
        auto *field = in<QLineEdit>(d, refused.toLatin1().constData());
        QCOMPARE(d->focusWidget(), static_cast<QWidget *>(field));
        QCOMPARE(field->selectedText(), field->text());
        // The refused texts are still in the fields. Cancel must not carry any of them into the
        // window, which is checked below.
        QTest::mouseClick(in<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    QVERIFY(opened);
    if (!accepted) {
        // The warning starts with a general line, and the line for the refused field gives its
        // range.
        QVERIFY2(warning.text.startsWith("範囲内で入力して下さい\n"), qPrintable(warning.text));
        QVERIFY2(warning.text.contains(refused == "lineDistance" ? "カメラの距離: 1 より大きく 100 まで" : "扁平率: 0 以上 0.5 未満"),
                 qPrintable(warning.text));
        QCOMPARE(warning.icon, QMessageBox::Warning);
    }

    // The window took the choice, or kept everything when refused.
    const int modelAfter = accepted ? model : 2;
    // The sweep is taken over only together with the geostationary model. After a change to the
    // classic or perspective model, the x set at the start is still there.
    const int sweepAfter = accepted && model == 2 ? sweep : 1;
    QCOMPARE(int(f.probe.cameraModel()), modelAfter);
    QCOMPARE(int(f.probe.sweep() == SweepAxis::X), sweepAfter);
    if (!accepted) {
        QCOMPARE(f.probe.flattening(), std::optional<double>(0.2));
    } else if (flatteningAfter.isEmpty()) {
        QVERIFY(!f.probe.flattening());
    } else if (flatteningAfter != "*") {
        QCOMPARE(f.probe.flattening(), std::optional<double>(flatteningAfter.toDouble()));
    }
    // The distance was not set at the start of the test, so a refusal leaves the program's
    // default.
    QCOMPARE(f.probe.distance(), accepted ? distance.toDouble() : defaults::distance);
    QCOMPARE(f.circle(), circleAfter);
    QCOMPARE(f.fields(), circleAfter);

    // Opened again, the dialog shows what the window holds now.
    f.inSettings([&](QDialog *d) {
        QCOMPARE(in<QComboBox>(d, "cbModel")->currentIndex(), modelAfter);
        QCOMPARE(in<QComboBox>(d, "cbSweep")->currentIndex(), sweepAfter);
        QCOMPARE(in<QLineEdit>(d, "lineFlattening")->isEnabled(), modelAfter != 0);
        QCOMPARE(in<QComboBox>(d, "cbSweep")->isEnabled(), modelAfter == 2);
        if (accepted && flatteningAfter != "*")
            QCOMPARE(in<QLineEdit>(d, "lineFlattening")->text(), flatteningAfter);
    });
}

// The start is (300.25, 200.75, 100.5) in the real-valued models and (300, 200, 100) in the
// classic. A taken row changes one of the three numbers, and a refused one leaves all three.
void TestModels::typedFields_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<RealCircle>("after");
    const RealCircle s = startCircle;
    auto take = [](const char *name, int model, const char *field, const char *text, RealCircle after) {
        QTest::newRow(name) << model << QString(field) << QString(text) << true << after;
    };
    // Expects startCircle back, so it fits the real-valued models only. The refused classic rows
    // are written out below because their circle is a whole one.
    auto refuse = [s](const char *name, int model, const char *field, const char *text) {
        QTest::newRow(name) << model << QString(field) << QString(text) << false << s;
    };
    take("half-pixel centre x", 1, "lineCenterX", "499.5", {499.5, s.y, s.r});
    take("negative centre y", 1, "lineCenterY", "-2.5", {s.x, -2.5, s.r});
    take("radius below a pixel", 1, "lineRadius", "0.25", {s.x, s.y, 0.25});
    take("exponent", 1, "lineRadius", "1e2", {s.x, s.y, 100});
    take("spaces around", 1, "lineCenterX", " 12.5 ", {12.5, s.y, s.r});
    // The limit itself, 2^29 = 536870912, is still taken; the two rows that follow go one beyond
    // it on either side.
    take("centre at 2^29", 1, "lineCenterX", "536870912", {536870912, s.y, s.r});
    refuse("centre beyond 2^29", 1, "lineCenterX", "536870913");
    refuse("centre below -2^29", 1, "lineCenterY", "-536870913");
    refuse("letters", 1, "lineCenterX", "abc");
    refuse("nan", 1, "lineCenterY", "nan");
    refuse("inf radius", 1, "lineRadius", "inf");
    refuse("-inf centre", 1, "lineCenterX", "-inf");
    refuse("empty", 1, "lineCenterY", "");
    refuse("decimal comma", 1, "lineCenterX", "499,5");
    refuse("radius 0", 1, "lineRadius", "0");
    refuse("negative radius", 1, "lineRadius", "-1");
    take("geostationary, decimal radius", 2, "lineRadius", "33.4", {s.x, s.y, 33.4});
    refuse("geostationary, nan", 2, "lineCenterX", "nan");
    // The classic model takes whole numbers only, and never reads the rest as 0.
    take("classic, a whole radius", 0, "lineRadius", "49", {300, 200, 49});
    // 490.6 must neither be rounded to 491 nor cut to 490: the classic model refuses the text and
    // keeps the radius of 100.
    QTest::newRow("classic, a decimal refused") << 0 << QString("lineRadius") << QString("490.6") << false
                                                << RealCircle{300, 200, 100};
    QTest::newRow("classic, letters refused") << 0 << QString("lineCenterX") << QString("abc") << false
                                              << RealCircle{300, 200, 100};
}

void TestModels::typedFields()
{
    QFETCH(int, model);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(RealCircle, after);
    Models f;
    f.unscaled();
    // The model is chosen before the circle is typed, because it decides whether the fields take
    // fractions.
    QVERIFY(f.choose(model));
    f.loadWithCircle(Flow::picture(600, 400), 300, 200, 100);
    if (model == 0)
        f.enterCircle("300", "200", "100");
    else
        f.enterCircle("300.25", "200.75", "100.5");
    // Read after the starting circle has been taken, so these are the window's own spellings of
    // it, to which a refused field must return.
    const QStringList before = f.fieldTexts();
    QCOMPARE(f.circle(), (model == 0 ? RealCircle{300, 200, 100} : startCircle));

    StrayBox box; // a refusal shows in the field, never in a box
    QLineEdit *typed = f.line(field.toLatin1().constData());
    typeInto(typed, text);
    QTest::keyClick(typed, Qt::Key_Return);
    QVERIFY(!box.shown());
    QCOMPARE(f.circle(), after);
    // The field carries its refusal as a dynamic property. It must also be false after a good
    // entry, not just true after a bad one.
    QCOMPARE(typed->property("refused").toBool(), !taken);
    if (taken) {
        // The text is compared in the classic model alone. In the others the field may be
        // rewritten in another spelling of the same number, as with "1e2" or " 12.5 ".
        if (model == 0)
            QCOMPARE(f.line(field.toLatin1().constData())->text(), text); // kept as typed
        return;
    }
    // Refused: marked, saying why, and every field shows the circle in use again.
    const char *why = model == 0 ? "circle_refused_whole" : "circle_refused";
    // A missing key gives an empty string, which would equal an empty tool tip, so the message is
    // first shown to exist.
    QVERIFY(!f.probe.showString().value(why).isEmpty());
    QCOMPARE(typed->toolTip(), f.probe.showString().value(why));
    QCOMPARE(f.fieldTexts(), before);
}

// In the real-valued models pixel centres are whole numbers, so the middle of 1000 pixels is (1000
// - 1) / 2 = 499.5, and of 1001 it is 500. The classic model takes 1000 / 2 = 500. The radius is
// 98 % of half the smaller side in all of them: 0.98 * 500 = 490, and 0.98 * 300 = 294.
void TestModels::proposal_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("byLoading"); // else by the reset menu item
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("perspective, reset, 1000 x 1000") << 1 << QSize(1000, 1000) << false
                                                     << QStringList{"499.5", "499.5", "490"};
    QTest::newRow("geostationary, reset, 1001 x 600") << 2 << QSize(1001, 600) << false
                                                      << QStringList{"500", "299.5", "294"};
    QTest::newRow("perspective, loading without a circle") << 1 << QSize(1000, 1000) << true
                                                           << QStringList{"499.5", "499.5", "490"};
    QTest::newRow("classic, reset, 1000 x 1000") << 0 << QSize(1000, 1000) << false
                                                 << QStringList{"500", "500", "490"};
}

void TestModels::proposal()
{
    QFETCH(int, model);
    QFETCH(QSize, size);
    QFETCH(bool, byLoading);
    QFETCH(QStringList, shown);
    Models f;
    QVERIFY(f.choose(model));
    if (byLoading) {
        // A circle of zeros counts as none, so this load makes the proposal itself.
        f.loadWithCircle(Flow::picture(size.width(), size.height()), 0, 0, 0);
    } else {
        f.loadWithCircle(Flow::picture(size.width(), size.height()), 10, 20, 30);
        // All three numbers get a fraction before the reset, so that a fraction left over from the
        // old circle would show in the result.
        f.enterCircle("10.25", "20.75", "30.5");
        f.action("actionParam_Reset")->trigger();
    }
    QCOMPARE(f.fieldTexts(), shown);
    QCOMPARE(f.circle(), (RealCircle{shown[0].toDouble(), shown[1].toDouble(), shown[2].toDouble()}));
    QVERIFY(f.probe.circleSelected());
}

// A nudge moves the real value by one pixel and keeps its fraction: 300.25 becomes 301.25. Up
// means a smaller y, since the picture's rows count downwards.
void TestModels::nudgesAndDrags_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("how");
    QTest::addColumn<RealCircle>("after");
    const RealCircle s = startCircle;
    QTest::newRow("nudge right") << 1 << "btnRight" << RealCircle{s.x + 1, s.y, s.r};
    QTest::newRow("nudge left") << 1 << "btnLeft" << RealCircle{s.x - 1, s.y, s.r};
    QTest::newRow("nudge up") << 1 << "btnUp" << RealCircle{s.x, s.y - 1, s.r};
    QTest::newRow("nudge down") << 1 << "btnDown" << RealCircle{s.x, s.y + 1, s.r};
    QTest::newRow("size up") << 1 << "btnSizeUp" << RealCircle{s.x, s.y, s.r + 1};
    QTest::newRow("size down") << 1 << "btnSizeDown" << RealCircle{s.x, s.y, s.r - 1};
    QTest::newRow("geostationary, nudge down") << 2 << "btnDown" << RealCircle{s.x, s.y + 1, s.r};
    // The pointer moves by (+10, -5), and the centre goes from (300.25, 200.75) to (310.25,
    // 195.75): the drag adds whole pixels and the fractions survive.
    QTest::newRow("drag the centre") << 1 << "move" << RealCircle{s.x + 10, s.y - 5, s.r};
    // The pointer ends at (360, 261), 60 pixels from the whole centre (300, 201) along both axes.
    // That is the new radius, without the old half pixel, while the centre keeps its fractions.
    QTest::newRow("drag the radius handle") << 1 << "resize" << RealCircle{s.x, s.y, 60};
    // A newly drawn circle is centred where the button went down and has whole numbers throughout;
    // nothing of the old fractions may remain.
    QTest::newRow("draw a new circle") << 1 << "new" << RealCircle{100, 100, 61};
}

// The circle (300.25, 200.75, 100.5) is held in whole pixels (300, 201, 101)
// for the handles, with the fractions beside them.
void TestModels::nudgesAndDrags()
{
    QFETCH(int, model);
    QFETCH(QString, how);
    QFETCH(RealCircle, after);
    Models f;
    f.unscaled();
    QVERIFY(f.choose(model));
    f.loadWithCircle(Flow::picture(600, 400), 300, 200, 100);
    f.enterCircle("300.25", "200.75", "100.5");
    QVERIFY(f.probe.circleSelected());
    if (how == "move") {
        f.drag(QPoint(300, 201), QPoint(310, 196));
    } else if (how == "resize") {
        // The handle is at the lower right corner of the bounding square, (300 + 101, 201 + 101) =
        // (401, 302). The press lands two pixels inside it on each axis.
        f.drag(QPoint(399, 300), QPoint(360, 261));
    } else if (how == "new") {
        f.rightClick(QPoint(10, 10));
        f.drag(QPoint(100, 100), QPoint(160, 120));
    } else {
        QTest::mouseClick(f.button(how.toLatin1().constData()), Qt::LeftButton);
        // The button's action goes on through a timer, so the circle is compared after that has
        // come to rest.
        QVERIFY(f.nudgeSettled());
    }
    QCOMPARE(f.circle(), after);
    QCOMPARE(f.fields(), after);
    QVERIFY(f.probe.circleSelected());
}

// Each position can be in the file twice, as a whole key and as a real one. The rows fix which of
// the two wins, and what unknown or empty values are read as.
void TestModels::settingsFileRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("flattening"); // empty: the model's own globe
    QTest::addColumn<int>("sweep");          // 0 y, 1 x
    QTest::addColumn<RealCircle>("circle");
    QTest::newRow("the earlier program's file") << QByteArray("CenterX=12\nCenterY=34\nRadius=56\nDistance=6.6\n")
                                                << 0 << "" << 0 << RealCircle{12, 34, 56};
    // Each real value rounds to its whole key: 499.5 to 500, -2.5 to -3 and 490.25 to 490. The
    // pairs agree, so the real values are used.
    QTest::newRow("perspective takes the real keys")
        << QByteArray("Model=perspective\nCenterX=500\nCenterXReal=499.5\nCenterY=-3\nCenterYReal=-2.5\n"
                      "Radius=490\nRadiusReal=490.25\n")
        << 1 << "" << 0 << RealCircle{499.5, -2.5, 490.25};
    // Decided for each pair by itself. 10.25 rounds to 10 and is kept; -2.5 rounds to -3, not -2,
    // and 33.4 to 33, not 77, so there the whole keys win as the later change.
    QTest::newRow("a real key the whole key was changed under")
        << QByteArray("Model=perspective\nCenterX=10\nCenterXReal=10.25\nCenterY=-2\nCenterYReal=-2.5\n"
                      "Radius=77\nRadiusReal=33.4\n")
        << 1 << "" << 0 << RealCircle{10.25, -2, 77};
    // Text, nan and infinity all fall back to the whole key. The radius is the largest 32-bit
    // integer, which must come through the real-valued path unchanged.
    QTest::newRow("real keys that are no finite numbers")
        << QByteArray("Model=geostationary\nCenterX=5\nCenterXReal=abc\nCenterY=0\nCenterYReal=nan\n"
                      "Radius=2147483647\nRadiusReal=inf\n")
        << 2 << "" << 0 << RealCircle{5, 0, 2147483647};
    QTest::newRow("classic takes the whole keys")
        << QByteArray("Model=classic\nCenterX=500\nCenterXReal=499.5\nCenterY=7\nCenterYReal=7.25\nRadius=9\n")
        << 0 << "" << 0 << RealCircle{500, 7, 9};
    // The model falls back to classic, but the flattening in the file is still read and kept.
    QTest::newRow("an unknown model reads as classic")
        << QByteArray("Model=foo\nFlattening=0.3\nCenterX=500\nCenterXReal=499.5\nCenterY=7\nRadius=9\n")
        << 0 << "0.3" << 0 << RealCircle{500, 7, 9};
    QTest::newRow("names in any case, flattening and sweep x")
        << QByteArray("Model=GeoStationary\nSweep=X\nFlattening=0.06487\nCenterX=1\nCenterY=2\nRadius=3\n")
        << 2 << "0.06487" << 1 << RealCircle{1, 2, 3};
    QTest::newRow("empty flattening, unknown sweep")
        << QByteArray("Model=perspective\nFlattening=\nSweep=z\nCenterX=1\nCenterY=2\nRadius=3\n")
        << 1 << "" << 0 << RealCircle{1, 2, 3};
}

void TestModels::settingsFileRead()
{
    QFETCH(QByteArray, file);
    QFETCH(int, model);
    QFETCH(QString, flattening);
    QFETCH(int, sweep);
    QFETCH(RealCircle, circle);
    // In place before the window is made, because the settings file is read while the window
    // starts.
    StrayBox stray; // a file the program reads raises no box
    PrivateWindow w(PrivateWindow::Files{file});
    QVERIFY2(!stray.shown(), qPrintable(stray.seen.text));
    QCOMPARE(int(w.probe.cameraModel()), model);
    if (flattening.isEmpty())
        QVERIFY(!w.probe.flattening());
    else
        QCOMPARE(w.probe.flattening(), std::optional<double>(flattening.toDouble()));
    QCOMPARE(int(w.probe.sweep() == SweepAxis::X), sweep);
    QCOMPARE((RealCircle{w.probe.realCenterX(), w.probe.realCenterY(), w.probe.realRadius()}), circle);
    // The fields show it; in the classic model as whole numbers.
    for (const char *name : {"lineCenterX", "lineCenterY", "lineRadius"}) {
        const QString text = w.widget<QLineEdit>(name)->text();
        // toInt() accepts no decimal point, so "500.0" would fail this even though it equals 500.
        // The demand applies to the classic model only.
        bool whole = false;
        text.toInt(&whole);
        QVERIFY2(model != 0 || whole, qPrintable(text));
    }
    QCOMPARE((RealCircle{w.widget<QLineEdit>("lineCenterX")->text().toDouble(),
                         w.widget<QLineEdit>("lineCenterY")->text().toDouble(),
                         w.widget<QLineEdit>("lineRadius")->text().toDouble()}),
             circle);
}

// The whole keys are the typed values rounded with halves away from zero: -0.5 gives -1, 0.5 gives
// 1 and 1.5 gives 2. The classic row still writes the real keys, with the same whole numbers, and
// an own globe is written as an empty flattening.
void TestModels::settingsFileWritten_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("flattening");
    QTest::addColumn<int>("sweep");
    QTest::addColumn<QStringList>("typed");
    // CenterX, CenterY, Radius, CenterXReal, CenterYReal, RadiusReal, Model, Flattening, Sweep
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("perspective, oblate") << 1 << "0.3" << 0 << QStringList{"499.5", "-2.5", "490.25"}
                                         << QStringList{"500", "-3", "490", "499.5", "-2.5", "490.25",
                                                        "perspective", "0.3", "y"};
    QTest::newRow("geostationary, own globe, sweep x")
        << 2 << "" << 1 << QStringList{"-0.5", "0.5", "1.5"}
        << QStringList{"-1", "1", "2", "-0.5", "0.5", "1.5", "geostationary", "", "x"};
    QTest::newRow("classic") << 0 << "" << 0 << QStringList{"12", "34", "56"}
                             << QStringList{"12", "34", "56", "12", "34", "56", "classic", "", "y"};
}

// Written at the close, read by the next start: the earlier program finds
// the whole circle, this one the real circle and the model.
void TestModels::settingsFileWritten()
{
    QFETCH(int, model);
    QFETCH(QString, flattening);
    QFETCH(int, sweep);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, keys);
    // These two outlive the block below. The first window and its folder are gone before the
    // second window starts, and the file's bytes are handed on in memory.
    QByteArray text;
    RealCircle circle;
    {
        Models f;
        QVERIFY(f.choose(model, flattening, sweep));
        f.enterCircle(typed[0], typed[1], typed[2]);
        circle = f.circle();
        // Makes sure the typed circle was taken at all; otherwise the comparison after the restart
        // could pass on a wrong circle kept twice.
        QCOMPARE(circle, (RealCircle{typed[0].toDouble(), typed[1].toDouble(), typed[2].toDouble()}));
        // Closing the window is what writes the settings, so the file is opened only after it.
        f.window.close();
        QFile file(f.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        text = file.readAll();
        QSettings s(f.settingsFile(), QSettings::IniFormat);
        const char *const names[] = {"CenterX", "CenterY", "Radius", "CenterXReal", "CenterYReal",
                                     "RadiusReal", "Model", "Flattening", "Sweep"};
        QStringList written;
        for (const char *name : names)
            written << s.value(name).toString();
        QCOMPARE(written, keys);
    }
    // A fresh window started from exactly the bytes the first one wrote. Whatever the first window
    // still held in memory cannot help it.
    PrivateWindow next(PrivateWindow::Files{text});
    QCOMPARE(int(next.probe.cameraModel()), model);
    QCOMPARE((RealCircle{next.probe.realCenterX(), next.probe.realCenterY(), next.probe.realRadius()}), circle);
    QCOMPARE(next.probe.flattening().has_value(), !flattening.isEmpty());
    QCOMPARE(int(next.probe.sweep() == SweepAxis::X), sweep);
}

// The file is the same in every row, written in the perspective model. Only the model in use at
// the time of loading differs, and it decides whether the fractions are kept.
void TestModels::paramFileRoundTrip_data()
{
    QTest::addColumn<int>("loadModel");
    QTest::addColumn<RealCircle>("loaded");
    QTest::newRow("loaded in the perspective model") << 1 << RealCircle{499.5, -2.5, 490.25};
    QTest::newRow("loaded in the geostationary model") << 2 << RealCircle{499.5, -2.5, 490.25};
    QTest::newRow("loaded in the classic model, rounded") << 0 << RealCircle{500, -3, 490};
}

void TestModels::paramFileRoundTrip()
{
    QFETCH(int, loadModel);
    QFETCH(RealCircle, loaded);
    Models f;
    QVERIFY(f.choose(1));
    f.enterCircle("499.5", "-2.5", "490.25");
    const QString file = f.path("circle.ini");
    // The answers to the file dialog and to the message box are both queued before the action, in
    // the order in which the two appear. The null pointer means that this dialog's details are not
    // wanted.
    answerNextFileDialog(nullptr, {file});
    ExpectedBox saved;
    f.action("actionSave_Param")->trigger();
    QVERIFY(saved.shown());
    QCOMPARE(saved.seen.text, file + " へ保存されました");
    {
        // Checks the file's own contents, so that a mistake made alike in saving and in loading
        // would not go unnoticed. The block closes the QSettings object before the window reads
        // the file.
        QSettings s(file, QSettings::IniFormat);
        QStringList written;
        for (const char *key : {"CenterX", "CenterY", "Radius", "CenterXReal", "CenterYReal", "RadiusReal"})
            written << s.value(key).toString();
        QCOMPARE(written, (QStringList{"500", "-3", "490", "499.5", "-2.5", "490.25"}));
    }

    QVERIFY(f.choose(loadModel));
    // Replaces the saved circle with one that shares no number with it; a load that did nothing
    // would then leave (1, 2, 3).
    f.enterCircle("1", "2", "3");
    QCOMPARE(f.circle(), (RealCircle{1, 2, 3}));
    FileDialogSeen dialog;
    answerNextFileDialog(&dialog, {file});
    f.action("actionLoad_Param")->trigger();
    QVERIFY(dialog.shown);
    QCOMPARE(f.circle(), loaded);
    QCOMPARE(f.fields(), loaded);
}

// The picture is 160 x 120. The first three globes lie on it, while the next two are thousands of
// pixels away with a radius of 48, so that no part of them touches it. The last is well placed and
// fails by its distance alone.
void TestModels::convert_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("flattening");
    QTest::addColumn<int>("sweep");
    QTest::addColumn<RealCircle>("circle");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QString>("reason"); // empty: the map is written
    const QString off = QString::fromLatin1(describe(MapProblem::CircleOffPicture));
    QTest::newRow("perspective sphere") << 1 << "" << 0 << RealCircle{80.5, 59.5, 48.25} << 6.6 << "";
    QTest::newRow("perspective oblate") << 1 << "0.3" << 0 << RealCircle{80.25, 60.75, 47.5} << 3.0 << "";
    QTest::newRow("geostationary, sweep x") << 2 << "0.06487" << 1 << RealCircle{79.5, 60.5, 48.5}
                                            << kGeostationaryDistance << "";
    QTest::newRow("perspective globe left of the picture") << 1 << "" << 0 << RealCircle{-5000, 60, 48} << 6.6
                                                           << off;
    QTest::newRow("geostationary globe below the picture") << 2 << "" << 0 << RealCircle{80, 5000.5, 48} << 6.6
                                                           << off;
    QTest::newRow("distance 1")
        << 1 << "" << 0 << RealCircle{80.5, 59.5, 48.25} << 1.0
        << "the distance must be a finite number above 1 (the globe's radius)";
}

// Refused settings are told and write nothing, not even over an old file;
// others write the engine's map, and the preview shows the same map.
void TestModels::convert()
{
    QFETCH(int, model);
    QFETCH(QString, flattening);
    QFETCH(int, sweep);
    QFETCH(RealCircle, circle);
    QFETCH(double, distance);
    QFETCH(QString, reason);
    const bool refused = !reason.isEmpty();
    Models f;
    // The dialog refuses a distance of 1; an edited settings file may hold it.
    const bool typable = distance > 1.0;
    // Format 1 is PNG, which is free of loss, so the file can be compared pixel by pixel. The
    // distance is typed with 17 digits to arrive as the same double. When it cannot be typed, the
    // empty text leaves the field alone and the value is set directly below.
    QVERIFY(f.choose(model, flattening, sweep, typable ? QString::number(distance, 'g', 17) : QString(), QString(), 1));
    if (!typable)
        f.probe.distance() = distance;
    QCOMPARE(f.probe.distance(), distance);
    const QImage picture = Flow::diskPicture(160, 120);
    f.loadWithCircle(picture, 80, 60, 48);
    // QString::number writes six significant digits by default. The rows stay within that, 5000.5
    // being the longest; a value with more digits would be typed rounded and no longer match the
    // expected map.
    f.enterCircle(QString::number(circle.x), QString::number(circle.y), QString::number(circle.r));
    // The folder comes from the held path and the name from the field, so the map is expected as
    // map.png in the test folder.
    f.probe.saveFileName() = f.path("SF-picture.png");
    f.line("lineSaveFilename")->setText("map.png");
    const QString out = f.path("map.png");
    if (refused)
        writeFile(out, "old contents");
    // Taken after the old file is written and before Convert. Hidden entries are included, so a
    // temporary file left behind by a refused conversion would show as well.
    const QStringList entries = QDir(f.dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    // The first box takes the expected message and the second notices one too many. They are asked
    // in the same order below.
    ExpectedBox told;
    StrayBox stray;
    QTest::mouseClick(f.button("btnConvert"), Qt::LeftButton);
    QVERIFY(told.shown());
    QVERIFY2(!stray.shown(), qPrintable(stray.seen.text)); // no overwrite question either
    const BoxSeen &box = told.seen;
    QCOMPARE(box.title, f.button("btnConvert")->text());
    if (refused) {
        QCOMPARE(box.icon, QMessageBox::Warning);
        // Without this, a missing text would give an empty string, and the box would be accepted
        // with the bare reason.
        QVERIFY(!f.probe.showString().value("convert_refused").isEmpty());
        QCOMPARE(box.text, f.probe.showString().value("convert_refused") + reason);
        QFile old(out);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old contents"));
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::AllEntries | QDir::Hidden), entries);
        return;
    }
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.text, out + " へ保存されました");
    const std::optional<double> globe =
        flattening.isEmpty() ? std::nullopt : std::optional<double>(flattening.toDouble());
    // Made from the row's own numbers and not from the window's state, so a value lost in the
    // dialog or in the fields gives a different map.
    const QImage expected = makeModelMap(
        picture, settingsOf(CameraModel(model), circle, distance, globe, sweep ? SweepAxis::X : SweepAxis::Y),
        platformMapFormat());
    QVERIFY(opaquePixels(expected) > 1000); // the globe is on the map
    QCOMPARE(decoded(out), expected.convertToFormat(QImage::Format_ARGB32));

    QTest::mouseClick(f.button("btnPreview"), Qt::LeftButton);
    QVERIFY(f.probe.previewWindow()->isVisible());
    // The preview is read from its label, not from the converter, so that the comparison covers
    // what the user really sees.
    const QImage previewed = f.probe.previewWindow()->findChild<QLabel *>("label2")->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(previewed.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

void TestModels::outline_data()
{
    QTest::addColumn<QString>("flattening");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<double>("polar"); // the outline's half height in pixels
    // Seen from the equator's plane a pinhole camera shows the limb of a
    // globe of polar radius 1 - f as an ellipse, its height (1 - f) times
    // its width; seen from over a pole, as a circle.
    QTest::newRow("sphere") << "" << "0" << 150.0;
    // 150 * (1 - 0.3) = 105, the half height of the flattened outline; its half width stays 150.
    QTest::newRow("flattening 0.3 from the equator's plane") << "0.3" << "0" << 105.0;
    QTest::newRow("flattening 0.3 from over the pole") << "0.3" << "90" << 150.0;
}

// A 600 x 400 picture in an unscaled view, the circle (300, 200, 150) with
// a pen 3 pixels wide.
void TestModels::outline()
{
    QFETCH(QString, flattening);
    QFETCH(QString, latitude);
    QFETCH(double, polar);
    Models f;
    f.unscaled();
    QVERIFY(f.choose(1, flattening, 0, "6.6", latitude));
    f.probe.penSize() = 3;
    f.loadWithCircle(Flow::picture(600, 400), 300, 200, 150);
    f.enterCircle("300", "200", "150");
    const QImage img = f.shown();
    QCOMPARE(img.size(), QSize(600, 400));
    // The half height that the other case would have. Ink at that height would mean that the
    // flattening or the latitude had been left out of account.
    const double other = polar == 150.0 ? 105.0 : 150.0;
    // Away from the axes, where the bounding square and the cross are not.
    for (int deg : {30, 60, 120, 150, 210, 240, 300, 330}) {
        // At 30 degrees the round outline passes (430, 125), while the flattened one passes (430,
        // 148). The two points are far enough apart for a pen 3 pixels wide to reach just one of
        // them.
        const double t = qDegreesToRadians(double(deg));
        const QPoint on(qRound(300 + 150 * std::cos(t)), qRound(200 - polar * std::sin(t)));
        const QPoint off(qRound(300 + 150 * std::cos(t)), qRound(200 - other * std::sin(t)));
        QVERIFY2(inked(img.pixel(on)), qPrintable(QString("%1 degrees: %2, %3").arg(deg).arg(on.x()).arg(on.y())));
        QVERIFY2(!inked(img.pixel(off)), qPrintable(QString("%1 degrees: %2, %3").arg(deg).arg(off.x()).arg(off.y())));
    }
    // Up the middle from the cross to the square's top: only the outline,
    // a pen's width about its top.
    const int top = qRound(200 - polar);
    // Starts at 56 to stay clear of the square's top edge at y = 50 and ends at 190, short of the
    // cross at the centre. The flattened outline has its top at 95, inside this range; the round
    // one has it at 50, so that there the whole stretch must be clean.
    for (int y = 56; y <= 190; ++y) {
        // Rows exactly two pixels from the top are not judged, since the soft edge of the pen may
        // cover them in part.
        const int d = std::abs(y - top);
        if (d <= 1)
            QVERIFY2(inked(img.pixel(300, y)), qPrintable(QString::number(y)));
        else if (d >= 3)
            QVERIFY2(!inked(img.pixel(300, y)), qPrintable(QString::number(y)));
    }
    // Nothing inside the outline away from the cross, and the picture itself
    // stays clean.
    for (int y = 150; y <= 190; ++y)
        for (int x = 230; x <= 290; ++x)
            QVERIFY2(!inked(img.pixel(x, y)), qPrintable(QString("%1, %2").arg(x).arg(y)));
    // The overlay belongs to the view. If it were painted into the source picture, it would end up
    // in the converted map.
    QCOMPARE(f.probe.srcImage().convertToFormat(QImage::Format_ARGB32),
             Flow::picture(600, 400).convertToFormat(QImage::Format_ARGB32));

    // A pen one pixel wide lands on the pixels of the model's positions,
    // whose centres are whole numbers: the cross's arms, and the outline's
    // top where the square does not run along it. Half a pixel off, two
    // pixels would share the line. (Where the outline's sides join, a pixel
    // is not covered in full.)
    f.probe.penSize() = 1;
    // Changing the pen size alone does not redraw, so the selection is drawn again before the view
    // is read.
    f.probe.updateSelect();
    const QImage thin = f.shown();
    // A line half a pixel off would give two neighbouring pixels a red of about 128 each. That is
    // below 160 and above 16, so both tests would fail on it.
    const auto covered = [&thin](int x, int y) { return qRed(thin.pixel(x, y)) >= 160; };
    const auto clean = [&thin](int x, int y) { return qRed(thin.pixel(x, y)) < 16; };
    QVERIFY(covered(300, 202) && clean(299, 202) && clean(301, 202));
    QVERIFY(covered(298, 200) && clean(298, 199) && clean(298, 201));
    // True only for the row with its top at 95; the others have it at 50, on the square's edge.
    // Four pixels from the middle the flattened outline has dropped by 105 * (1 - sqrt(1 - (4 /
    // 150)^2)), about 0.04 pixel, so all three columns still lie on one row.
    if (top > 60)
        for (int x : {296, 300, 304})
            QVERIFY2(covered(x, top) && clean(x, top - 1) && clean(x, top + 1), qPrintable(QString::number(x)));
}

// The second row types 80.5 in the perspective model. Going back to the classic one rounds it to
// 81, and the map has to be made with that centre.
void TestModels::classicMapIsMakeMaps_data()
{
    QTest::addColumn<bool>("throughPerspective");
    QTest::addColumn<int>("centerX");
    QTest::newRow("the default model") << false << 80;
    QTest::newRow("back from the perspective model, 80.5 rounded") << true << 81;
}

void TestModels::classicMapIsMakeMaps()
{
    QFETCH(bool, throughPerspective);
    QFETCH(int, centerX);
    Models f;
    const QImage picture = Flow::diskPicture(160, 120);
    f.loadWithCircle(picture, 80, 60, 48);
    if (throughPerspective) {
        QVERIFY(f.choose(1));
        f.enterCircle("80.5", "60", "48");
        QVERIFY(f.choose(0));
    }
    QCOMPARE(f.probe.cameraModel(), CameraModel::Classic);
    // The settings passed to the conversion are looked at as well, since the window's model and
    // the model that is used for the map could otherwise differ unnoticed.
    QCOMPARE(f.probe.conversionSettings().model, CameraModel::Classic);
    MapSettings s;
    s.centerX = centerX;
    s.centerY = 60;
    s.radius = 48;
    // Taken from the window, since neither row chooses a distance. The size is written out: the
    // row that never calls choose() relies on the fixture starting with 256 x 128 too.
    s.distance = f.probe.distance();
    s.outputSizeX = 256;
    s.outputSizeY = 128;
    const QImage expected = makeMap(picture, s);
    const QImage map = f.probe.convertImage();
    // Compared first because images of different formats are unequal anyway, and this line then
    // names the cause.
    QCOMPARE(map.format(), expected.format());
    QCOMPARE(map, expected);
}

// Typed fields count without Return; a picture the globe misses fails
// alone, and the map of the other is the engine's.
void TestModels::windowBatch()
{
    Models f;
    QVERIFY(f.choose(1, "0.3", 0, "6.6", QString(), 1));
    const QString out = f.path("out");
    QDir().mkpath(out);
    f.probe.outputFolder() = out;
    f.probe.openFiler() = false;
    // Zero marks a batch started from the window, whose result is told in a message box;
    // commandLineBatch() covers the other way.
    f.probe.commandLineBatch() = 0;
    typeInto(f.line("lineCenterX"), "59.5");
    typeInto(f.line("lineCenterY"), "49.75");
    typeInto(f.line("lineRadius"), "45.25");
    const QImage picture = Flow::diskPicture(120, 100);
    const QString good = f.savePicture("good.png", picture);
    // The circle reaches from x = 59.5 - 45.25 = 14.25 to 104.75. A picture 4 pixels wide ends
    // well before that, so the globe misses it, while the 120 pixels of the good one hold it
    // whole.
    const QString thin = f.savePicture("thin.png", Flow::picture(4, 100));

    BoxSeen report;
    bool opened = false;
    // The batch dialog is modal, so its steps are queued before the action opens it. Inside, each
    // answer is queued right before the click that needs it: first the two files, then the report.
    onNextModal([&](QWidget *dialog) {
        opened = true;
        answerNextFileDialog(nullptr, {good, thin});
        QTest::mouseClick(in<QPushButton>(dialog, "btnSelectFiles"), Qt::LeftButton);
        answerNextBox(&report);
        QTest::mouseClick(in<QPushButton>(dialog, "btnConvert"), Qt::LeftButton);
    });
    f.action("actionBatch_Convert")->trigger();
    QVERIFY(opened);
    if (!report.shown) // take the answer that no report used
        QMessageBox(QMessageBox::NoIcon, "unused", "no report was shown").exec();
    QCOMPARE(report.text, batchFailed(1, 1));
    // The failed picture must leave no file at all, not even an empty one.
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"good.png"});
    const QImage expected =
        makeModelMap(picture, settingsOf(CameraModel::Perspective, {59.5, 49.75, 45.25}, 6.6, 0.3),
                     platformMapFormat());
    QVERIFY(opaquePixels(expected) > 1000);
    QCOMPARE(decoded(out + "/good.png"), expected.convertToFormat(QImage::Format_ARGB32));
}

// Runs the program as a separate process with its own settings file, and judges it by its exit
// code, its error output and the files it writes.
void TestModels::commandLineBatch()
{
    ProgramCopy program;
    const QString out = program.path("maps");
    QDir().mkpath(out);
    // Each real key rounds to its whole one, 59.5 to 60, 49.75 to 50 and 45.25 to 45. If a pair
    // disagreed, the whole value would be used and the map would not match.
    writeFile(program.settingsFile(),
              "[General]\nModel=perspective\nFlattening=0.3\nCenterX=60\nCenterXReal=59.5\nCenterY=50\n"
              "CenterYReal=49.75\nRadius=45\nRadiusReal=45.25\nDistance=6.6\nOutputSizeX=256\nOutputSizeY=128\n"
              "OutputFormat=1\nOutputFolder=" + out.toUtf8() + "\n");
    const QImage picture = Flow::diskPicture(120, 100);
    const QString good = program.path("good.png");
    const QString thin = program.path("thin.png");
    QVERIFY(picture.save(good));
    QVERIFY(Flow::picture(4, 100).save(thin));
    const auto r = program.run({"/batch", good, thin});
    QVERIFY(r.finished);
    QVERIFY(!r.crashed);
    // One failed picture is enough for exit code 1, although the other was converted.
    QCOMPARE(r.exitCode, 1);
    const ModelSettings s = settingsOf(CameraModel::Perspective, {59.5, 49.75, 45.25}, 6.6, 0.3);
    // The engine is asked for the reason with the same settings. The next line pins it to the
    // globe missing the picture, so that the program's message cannot agree with a wrong reason.
    const QString reason = conversionProblem(QSize(4, 100), s);
    QCOMPARE(reason, QString::fromLatin1(describe(MapProblem::CircleOffPicture)));
    QVERIFY2(r.err.contains(thin + ": cannot be converted with these settings: " + reason + "\n"), qPrintable(r.err));
    // The converted picture must not be named as a failure: its path followed by a colon is the
    // form in which errors are reported.
    QVERIFY2(!r.err.contains(good + ":"), qPrintable(r.err));
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"good.png"});
    QCOMPARE(decoded(out + "/good.png"), makeModelMap(picture, s, platformMapFormat()).convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(TestModels)
#include "test_models.moc"
