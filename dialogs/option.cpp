/*
 * Edits the conversion settings held in the dialog's public members. `exec` turns them into field
 * texts; OK reads all fields back into the members, tests them and closes only when each test
 * passes, otherwise it marks the refused fields and lists their ranges. As the members are written
 * before the tests, a refused OK followed by Cancel leaves the typed values in them, so a caller
 * has to go by the result of `exec`. `readShowString` comes first, since the messages and some
 * range texts are taken from `showString`.
 */
#include "option.h"

#include "langgroup.h"
#include "ui_option.h"

#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>

namespace {

// Six significant digits without trailing zeros: 35.5 shows as "35.5" and 123.456789 as "123.457".
QString angleText(double v)
{
    return QString::number(v, 'g', 6);
}

// Written from the same range object that the test uses, so message and test cannot drift apart;
// lo 1 and hi 32 give "1 - 32".
template <class T>
QString rangeText(const ranges::Range<T> &r)
{
    return QStringLiteral("%1 - %2").arg(r.lo).arg(r.hi);
}

// A label's first line without its parenthesised range: the field's name.
QString fieldName(const QLabel *label)
{
    // Works on the label as translated, so the message uses the words on screen: "Camera distance
    // (in globe radii, 1 - 100)" becomes "Camera distance", and "Latitude" is cut at its line
    // break.
    QString name = label->text().section(QLatin1Char('\n'), 0, 0).trimmed();
    // Looks for the full-width parenthesis of Japanese texts as well as the ASCII one. One at the
    // very start is left alone, as cutting there would leave no name.
    for (const QChar open : {QChar(0xFF08), QChar('(')}) {
        const int at = name.indexOf(open);
        if (at > 0)
            name = name.left(at).trimmed();
    }
    return name;
}

// Item 0 of the scan axis box is Y and item 1 is X; `readFields` turns the index back by the same
// rule.
int sweepIndex(SweepAxis sweep)
{
    return sweep == SweepAxis::X ? 1 : 0;
}

// Marks the refused fields: the focus ends on the last one, and every one
// shows its text selected (a line edit drops its selection when the focus
// leaves it, so the selection comes after the focus has moved on).
void markFields(const QList<QLineEdit *> &fields)
{
    for (QLineEdit *field : fields)
        field->setFocus(Qt::OtherFocusReason);
    for (QLineEdit *field : fields)
        field->selectAll();
}

} // namespace

Option::Option(QWidget *parent)
    : QDialog(parent), ui(new Ui::Option)
{
    // Also connects the on_<widget>_<signal> slots by name, so widget and slot names have to
    // change together.
    ui->setupUi(this);
}

Option::~Option()
{
    delete ui;
}

// Needs `langFileName` to be set. The label texts matter beyond display, because `fieldName` takes
// the names in the error message from them.
void Option::readShowString()
{
    LangGroup lang(langFileName, QStringLiteral("config"));
    lang.applyText("lbl_1", ui->label_1, "Camera distance (in globe radii, 1 - 100)");
    lang.applyText("lbl_1_2", ui->label_1_2, "1: surface  6.6: GEO orbit  100: parallel");
    lang.applyText("lbl_2", ui->label_2, "Map size in pixels\n(1024x1024 - 8192x8192)");
    lang.applyText("lbl_3", ui->label_3, "Format");
    lang.applyText("lbl_3_2", ui->label_3_2, "Quality (1-100)");
    lang.applyText("lbl_4", ui->label_4, "Circle colour\n(#AARRGGBB)");
    lang.applyText("lbl_4_2", ui->label_4_2, "Circle width\n(1 - 32)");
    lang.applyText("lbl_5", ui->label_5, "Latitude\n(-90 - +90)");
    lang.applyText("lbl_5_2", ui->label_5_2, "Longitude\n(-180 - +180)");
    lang.applyText("lbl_5_3", ui->label_5_3, "Azimuth\n(0 - 360)");
    lang.applyText("lbl_6", ui->label_6, "Camera model");
    lang.applyText("lbl_7", ui->label_7, "Flattening");
    lang.applyText("lbl_8", ui->label_8, "Scan axis");
    // The enum's values serve as item positions, here as in `exec` and `readFields`, so the form's
    // items must stand in the enum's order.
    lang.applyItem("model_classic", ui->cbModel, int(CameraModel::Classic), "Classic (whole pixels)");
    lang.applyItem("model_perspective", ui->cbModel, int(CameraModel::Perspective), "Perspective (pinhole)");
    lang.applyItem("model_geostationary", ui->cbModel, int(CameraModel::Geostationary), "Geostationary scanner");
    lang.applyToolTip("tip_flattening", ui->lineFlattening,
                      "From 0 to below 0.5; empty: a sphere for the perspective model, WGS84 for the geostationary one");
    lang.applyPlaceholder("hint_flattening", ui->lineFlattening, "default");
    lang.applyText("btn_default", ui->btnDefault, "Defaults");
    lang.applyText("btn_cancel", ui->btnCancel, "Cancel");
    lang.applyTitle("title", this, "Sferalo Image Converter (settings)");
    lang.store(showString, "error_mess", QStringLiteral("範囲内で入力して下さい"), "Enter values within the ranges");
    // The distance has two range texts because its lower end depends on the model; `checkRanges`
    // picks one. They are plain text, so a change of the limits has to be made here too.
    lang.store(showString, "range_distance", QStringLiteral("1 - 100"), "1 - 100");
    lang.store(showString, "range_model_distance", QStringLiteral("1 より大きく 100 まで"), "above 1, up to 100");
    lang.store(showString, "range_flattening", QStringLiteral("0 以上 0.5 未満、空欄は既定"),
               "from 0 to below 0.5, empty for the default");
}

int Option::exec()
{
    ui->lineDistance->setText(angleText(distance));
    ui->lineOutputSizeX->setText(QString::number(outputSizeX));
    ui->lineOutputSizeY->setText(QString::number(outputSizeY));
    ui->lineQuality->setText(QString::number(outputQuality));
    ui->cbFormat->setCurrentIndex(outputFormat);
    ui->lineSize->setText(QString::number(penSize));
    ui->lineColor->setText(penColorName.toUpper());
    ui->lineLatitude->setText(angleText(latitude));
    ui->lineLongitude->setText(angleText(longitude));
    ui->lineAzimuth->setText(angleText(azimuth));
    ui->cbModel->setCurrentIndex(int(model));
    // Called by hand because the box signals only a change: if it already stood at this model, the
    // flattening and scan axis fields would not be enabled or disabled to match.
    on_cbModel_currentIndexChanged(int(model));
    // No value shows as an empty field, which `flatteningRead` turns back into no value. The 'f'
    // format avoids exponents, so 0.00001 does not appear as 1e-05.
    ui->lineFlattening->setText(flattening ? QString::number(*flattening, 'f', QLocale::FloatingPointShortest) : QString());
    ui->cbSweep->setCurrentIndex(sweepIndex(sweep));
    // Return in a field cancels rather than accepting half-checked input.
    ui->btnCancel->setDefault(true);
    return QDialog::exec();
}

// Changes the fields only; the members follow when OK is pressed, so Cancel still drops the
// defaults.
void Option::on_btnDefault_clicked()
{
    ui->lineDistance->setText(QString::number(defaults::distance));
    ui->lineOutputSizeX->setText(QString::number(defaults::outputSizeX));
    ui->lineOutputSizeY->setText(QString::number(defaults::outputSizeY));
    ui->lineQuality->setText(QString::number(defaults::outputQuality));
    ui->cbFormat->setCurrentIndex(defaults::outputFormat);
    ui->lineSize->setText(QString::number(defaults::penSize));
    ui->lineColor->setText(QString::fromLatin1(defaults::penColor));
    ui->lineLatitude->setText(angleText(0.0));
    ui->lineLongitude->setText(angleText(0.0));
    ui->lineAzimuth->setText(angleText(0.0));
    ui->cbModel->setCurrentIndex(int(CameraModel::Classic));
    ui->lineFlattening->clear();
    ui->cbSweep->setCurrentIndex(sweepIndex(SweepAxis::Y));
    repaint();
}

// Text that does not convert reads as 0.
void Option::readFields()
{
    // Copies without judging, and must run before `checkRanges`, which tests the members and not
    // the fields.
    distance = ui->lineDistance->text().toDouble();
    outputSizeX = ui->lineOutputSizeX->text().toInt(nullptr, 10);
    outputSizeY = ui->lineOutputSizeY->text().toInt(nullptr, 10);
    outputFormat = ui->cbFormat->currentIndex();
    outputQuality = ui->lineQuality->text().toInt(nullptr, 10);
    penSize = ui->lineSize->text().toInt(nullptr, 10);
    penColorName = ui->lineColor->text();
    latitude = ui->lineLatitude->text().toDouble();
    longitude = ui->lineLongitude->text().toDouble();
    azimuth = ui->lineAzimuth->text().toDouble();
    // The distance and flattening tests both depend on the model, so it has to be up to date
    // before they run.
    model = CameraModel(ui->cbModel->currentIndex());
    sweep = ui->cbSweep->currentIndex() == 1 ? SweepAxis::X : SweepAxis::Y;
}

// Empty: the model's own globe. Only the perspective and geostationary
// models have a globe shape to give.
bool Option::flatteningRead(std::optional<double> *f) const
{
    const QString text = ui->lineFlattening->text().trimmed();
    // Cleared first, so a refused text leaves no value behind. The classic model passes with no
    // value whatever the disabled field still contains.
    f->reset();
    if (text.isEmpty() || model == CameraModel::Classic)
        return true;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !flatteningAccepted(v))
        return false;
    *f = v;
    return true;
}

// The flattening counts for the perspective and geostationary models, the
// sweep axis for the geostationary one.
void Option::on_cbModel_currentIndexChanged(int index)
{
    // Disabled fields keep their text, so switching the model back and forth loses nothing typed.
    ui->lineFlattening->setEnabled(index != int(CameraModel::Classic));
    ui->cbSweep->setEnabled(index == int(CameraModel::Geostationary));
}

// Every test runs, so each refused field is marked; true when all pass.
bool Option::checkRanges()
{
    std::optional<double> f;
    const bool flatteningOk = flatteningRead(&f);
    // A refused flattening leaves the member as it was, unlike the other settings, which
    // `readFields` has already overwritten. With the classic model an earlier value is cleared
    // here.
    if (flatteningOk)
        flattening = f;
    // The real-valued models see nothing from the surface itself.
    const bool distanceOk = ranges::distance.holds(distance)
            && (model == CameraModel::Classic || modelDistanceAccepted(distance));
    const QString distanceRange = model == CameraModel::Classic ? showString["range_distance"]
                                                                 : showString["range_model_distance"];
    // Each field with the label the user reads it by and its range.
    const struct {
        // One row per field keeps its test, the field to mark, the label that names it and its
        // range together; a new setting needs a row here to be tested.
        bool ok;
        QLineEdit *field;
        QLabel *label;
        QString range;
    } tests[] = {
        {distanceOk, ui->lineDistance, ui->label_1, distanceRange},
        {flatteningOk, ui->lineFlattening, ui->label_7, showString["range_flattening"]},
        {ranges::outputSize.holds(outputSizeX), ui->lineOutputSizeX, ui->label_2, rangeText(ranges::outputSize)},
        {ranges::outputSize.holds(outputSizeY), ui->lineOutputSizeY, ui->label_2, rangeText(ranges::outputSize)},
        {ranges::outputQuality.holds(outputQuality), ui->lineQuality, ui->label_3_2, rangeText(ranges::outputQuality)},
        {ranges::penSize.holds(penSize), ui->lineSize, ui->label_4_2, rangeText(ranges::penSize)},
        {ranges::latitude.holds(latitude), ui->lineLatitude, ui->label_5, rangeText(ranges::latitude)},
        {ranges::longitude.holds(longitude), ui->lineLongitude, ui->label_5_2, rangeText(ranges::longitude)},
        {ranges::azimuth.holds(azimuth), ui->lineAzimuth, ui->label_5_3, rangeText(ranges::azimuth)},
    };
    QList<QLineEdit *> refused;
    refusedLines.clear();
    for (const auto &t : tests) {
        if (t.ok)
            continue;
        refused.append(t.field);
        const QString line = fieldName(t.label) + QStringLiteral(": ") + t.range;
        // Width and height share a label and a range, so when both are refused the message has a
        // single line for them, while both fields are still marked.
        if (!refusedLines.contains(line))
            refusedLines.append(line);
    }
    markFields(refused);
    return refused.isEmpty();
}

// The dialog stays open after a refusal: the fields are already marked when the box appears, and
// the user can correct them and press OK again.
void Option::on_btnOk_clicked()
{
    readFields();
    if (checkRanges()) {
        accept();
        return;
    }
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(windowTitle());
    box.setText(showString["error_mess"] + QLatin1Char('\n') + refusedLines.join(QLatin1Char('\n')));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

// Reads nothing from the fields.
void Option::on_btnCancel_clicked()
{
    reject();
}
