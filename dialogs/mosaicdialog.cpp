/*
 * Lets the user edit a mosaic job as a table of pictures plus output and blending widgets, and
 * runs the mosaic from it. `showJob` pours `job` into the widgets and `readJob` gathers them back,
 * so coverage, preview, saving and making all work from what the widgets say. A picture's full
 * path and its settings file stay in `entries`, which has to keep the same rows in the same order
 * as the table. `filling` mutes the table's change signal while code writes cells, and `busy`
 * turns away a second run while events are handled during the first. `readShowString` has to run
 * before `exec`, because the messages come out of `showString`.
 */
#include "mosaicdialog.h"

#include "langgroup.h"
#include "mapfile.h"
#include "mosaic.h"
#include "pictureloading.h"
#include "settingsfile.h"
#include "status.h"
#include "ui_mosaicdialog.h"

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>

namespace {

// The order is that of the table's columns, of the header texts in `readShowString` and, from
// `CenterX` on, of the number arrays in `showEntry` and `readEntry`. Those arrays are indexed by
// `c - CenterX`, so `Radius` (4) is element 2. `Columns` comes last and so equals the count, 9.
enum Column { Picture, Model, CenterX, CenterY, Radius, Distance, Latitude, Longitude, Azimuth, Columns };

// The views' own map size: enough to judge coverage and seams.
constexpr int kViewW = 512, kViewH = 256;

// The texts looked up in `showString` by key. Those starting with a space are appended to a file
// path, and %1 and %2 in the row messages take the row number and the column's header, so a
// translation has to keep both habits.
const struct {
    const char *key;
    const char *builtIn;
    const char *english;
} messageKeys[] = {
    {"job_filter", "モザイク (*.ini)", "Mosaic (*.ini)"},
    {"file_filter", "画像ファイル (*.gif *.png *.jpg)", "Picture files (*.gif *.png *.jpg)"},
    {"settings_filter", "設定ファイル (*.ini)", "Settings files (*.ini)"},
    {"open_job_title", "読み込むモザイクのファイルを選択して下さい", "Choose the mosaic to load"},
    {"save_job_title", "モザイクの保存先を指定して下さい", "Choose where to save the mosaic"},
    {"open_pictures_title", "追加する画像を選択して下さい", "Choose the pictures to add"},
    {"open_settings_title", "画像の中心点、半径と視点を持つ設定ファイルを選択して下さい", "Choose a settings file with the picture's centre, radius and view"},
    {"output_title", "モザイクの地図の保存先を指定して下さい", "Choose where to save the mosaic's map"},
    {"job_read_error", " は読み込めませんでした: ", " could not be read: "},
    {"job_save_error", " へ保存できませんでした: ", " could not be saved: "},
    {"bad_number", "%1 行目の「%2」は数で入力して下さい", "Row %1: enter a number for \"%2\""},
    {"bad_model", "%1 行目のモデルは classic、perspective、geostationary のどれかにして下さい", "Row %1: the model must be classic, perspective or geostationary"},
    {"no_pictures", "画像を 1 枚以上追加して下さい", "Add at least one picture"},
    {"mosaic_failed", "モザイクを作れませんでした: ", "The mosaic could not be made: "},
    {"saved_file", " へ保存されました", " was saved"},
    {"save_error", " へ保存できませんでした: ", " could not be saved: "},
    {"btn_stop", "中止", "Stop"},
};

// The fewest digits that read back as the same double, so showing a value in a cell and reading it
// again does not change it: 0.1 shows as "0.1", not as a long tail of digits.
QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Entry i's colour in the coverage view.
QColor entryColour(int i)
{
    // Steps of 137 degrees keep neighbouring rows far apart in hue: rows 0 to 3 get 0, 137, 274
    // and 51 (411 - 360). As 137 and 360 share no factor, a hue first returns at row 360.
    return QColor::fromHsv((i * 137) % 360, 200, 255);
}

// Lays the map over dark grey, which shows through wherever the map is transparent. The map must
// not be null; the preview checks that before it calls this.
QImage onDark(const QImage &map)
{
    QImage shown(map.size(), QImage::Format_RGB32);
    shown.fill(QColor(40, 40, 40));
    QPainter p(&shown);
    p.drawImage(0, 0, map);
    return shown;
}

} // namespace

MosaicDialog::MosaicDialog(QWidget *parent) : QDialog(parent), ui(new Ui::MosaicDialog)
{
    // This also connects the slots named on_<widget>_<signal> to their widgets, which is why no
    // connect call appears here. Renaming a widget in the form or a slot in the class breaks that
    // link without a compile error.
    ui->setupUi(this);
}

MosaicDialog::~MosaicDialog()
{
    // Frees only the struct of pointers; the widgets themselves are children of the dialog and go
    // with it.
    delete ui;
}

void MosaicDialog::readShowString()
{
    LangGroup lang(langFileName, QStringLiteral("mosaic"));
    lang.applyTitle("title", this, "Sferalo Converter (Mosaic)");
    lang.applyText("lbl_pictures", ui->labelPictures, "Pictures, each with its centre, radius and view (one a row)");
    lang.applyText("btn_add_current", ui->btnAddCurrent, "Add the Picture on View");
    lang.applyText("btn_add_pictures", ui->btnAddPictures, "Add Pictures...");
    lang.applyText("btn_add_settings", ui->btnAddSettings, "Add with a Settings File...");
    lang.applyText("btn_remove", ui->btnRemove, "Remove");
    lang.applyText("lbl_size", ui->labelSize, "Output size (width x height)");
    lang.applyText("lbl_format", ui->labelFormat, "Format and JPG quality");
    lang.applyText("lbl_output", ui->labelOutput, "Output file");
    lang.applyText("btn_output", ui->btnOutput, "Browse...");
    lang.applyText("lbl_power", ui->labelPower, "Power of the view angle's cosine");
    lang.applyText("lbl_max_angle", ui->labelMaxAngle, "Largest view angle used (degrees)");
    lang.applyText("lbl_feather", ui->labelFeather, "Width of the feathered seam (degrees)");
    lang.applyText("chk_match_gains", ui->checkMatchGains, "Match brightness and colour from the overlaps");
    lang.applyText("chk_limb_correction", ui->checkLimbCorrection, "Correct limb darkening (Minnaert exponent)");
    lang.applyText("lbl_coverage", ui->labelCoverageTitle, "What each picture covers");
    lang.applyText("lbl_preview", ui->labelPreviewTitle, "Preview");
    lang.applyText("btn_load", ui->btnLoadJob, "Load...");
    lang.applyText("btn_save", ui->btnSaveJob, "Save...");
    lang.applyText("btn_preview", ui->btnPreview, "Preview");
    lang.applyText("btn_make", ui->btnMake, "Make and Save");
    lang.applyText("btn_close", ui->btnClose, "Close");
    ui->groupOutput->setTitle(lang.pick("grp_output", ui->groupOutput->title(), "Output"));
    ui->groupBlend->setTitle(lang.pick("grp_blend", ui->groupBlend->title(), "Blending"));
    static const char *const columnKeys[Columns] = {"col_1", "col_2", "col_3", "col_4", "col_5",
                                                   "col_6", "col_7", "col_8", "col_9"};
    static const char *const columnEnglish[Columns] = {"Picture", "Model", "Centre X", "Centre Y", "Radius",
                                                       "Distance", "Latitude", "Longitude", "Azimuth"};
    // The form has to define a header item for every column, since `horizontalHeaderItem` gives
    // null for one that was never set and its text is read here as the Japanese fallback.
    for (int c = 0; c < Columns; ++c) {
        QTableWidgetItem *header = ui->tablePictures->horizontalHeaderItem(c);
        header->setText(lang.pick(columnKeys[c], header->text(), columnEnglish[c]));
    }
    for (const auto &k : messageKeys)
        lang.store(showString, k.key, QString::fromUtf8(k.builtIn), k.english);
}

// Takes up whatever the caller has put into the public members, so they must be set before the
// call. With Close as the default button, Return in a field does not start a mosaic.
int MosaicDialog::exec()
{
    showJob();
    ui->btnAddCurrent->setEnabled(!currentPicture.isEmpty());
    ui->btnClose->setDefault(true);
    return QDialog::exec();
}

// ---- the job and the widgets ----

void MosaicDialog::showJob()
{
    // Placing items emits `cellChanged`, which would otherwise run `refreshCoverage` and so
    // `readJob` on a half-filled table, replacing `job` while it is still being shown.
    filling = true;
    entries = job.entries;
    ui->tablePictures->setRowCount(0);
    for (const MosaicEntry &e : entries) {
        const int row = ui->tablePictures->rowCount();
        ui->tablePictures->insertRow(row);
        showEntry(row, e);
    }
    filling = false;
    ui->spinSizeX->setValue(job.outputSizeX);
    ui->spinSizeY->setValue(job.outputSizeY);
    // Item 0 is JPG and item 1 PNG; `readJob` and the output file's filter rely on the same order.
    ui->comboFormat->setCurrentIndex(job.png() ? 1 : 0);
    ui->spinQuality->setValue(job.outputQuality);
    ui->lineOutput->setText(job.output);
    ui->spinPower->setValue(job.blend.power);
    ui->spinMaxAngle->setValue(job.blend.maxViewAngle);
    ui->spinFeather->setValue(job.blend.featherAngle);
    ui->checkMatchGains->setChecked(job.blend.matchGains);
    ui->checkLimbCorrection->setChecked(job.blend.limbCorrection);
    ui->spinMinnaert->setValue(job.blend.minnaert);
    // Has to come last: it calls `readJob`, which copies every widget into `job`, so any widget
    // not yet set would put its old value over the job's.
    refreshCoverage();
}

// Writes the cells of a row that must already be in the table, which takes ownership of the items.
// Used for whole jobs and for single additions.
void MosaicDialog::showEntry(int row, const MosaicEntry &e)
{
    const ModelSettings &m = e.geometry;
    auto *name = new QTableWidgetItem(QFileInfo(e.picture).fileName());
    name->setToolTip(e.picture);
    // Only the bare file name is shown, and the path is taken from `entries`, so an edit of this
    // cell would have no effect on the picture used.
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    // Puts back the caller's value at the end instead of clearing it, so that `showJob` stays
    // muted between its rows.
    const bool filled = filling;
    filling = true;
    ui->tablePictures->setItem(row, Picture, name);
    ui->tablePictures->setItem(row, Model, new QTableWidgetItem(QLatin1String(modelName(m.model))));
    const double values[] = {m.centerX, m.centerY, m.radius, m.distance, m.latitude, m.longitude, m.azimuth};
    for (int c = CenterX; c < Columns; ++c)
        ui->tablePictures->setItem(row, c, new QTableWidgetItem(shortest(values[c - CenterX])));
    filling = filled;
}

// Extends the list and the table together, muted, then redraws once; that redraw also carries the
// new row into `job` if every row reads.
void MosaicDialog::addEntry(const MosaicEntry &e)
{
    entries.append(e);
    const int row = ui->tablePictures->rowCount();
    filling = true;
    ui->tablePictures->insertRow(row);
    showEntry(row, e);
    filling = false;
    refreshCoverage();
}

// Builds one entry from the stored one and the row's cells. On failure `why` names the row,
// counted from 1 as the user sees it, and `e` may be partly filled, so the caller must drop it.
bool MosaicDialog::readEntry(int row, MosaicEntry *e, QString *why) const
{
    *e = entries.value(row);
    ModelSettings &m = e->geometry;
    // A cell without an item reads as empty text, which is then refused like any other text that
    // is no model or number.
    const auto cell = [&](int c) { return ui->tablePictures->item(row, c) ? ui->tablePictures->item(row, c)->text() : QString(); };
    if (!modelFromName(cell(Model), &m.model)) {
        *why = showString["bad_model"].arg(row + 1);
        return false;
    }
    // Pointers in column order, the counterpart of `values` in `showEntry`; a column added to one
    // has to be added to the other at the same place.
    double *const fields[] = {&m.centerX, &m.centerY, &m.radius, &m.distance, &m.latitude, &m.longitude, &m.azimuth};
    for (int c = CenterX; c < Columns; ++c) {
        bool ok = false;
        const double v = cell(c).trimmed().toDouble(&ok);
        // The conversion accepts "nan" and "inf" as numbers, so success alone is not enough. "abc"
        // under Radius in the first row gives the message for row 1 and "Radius".
        if (!ok || !std::isfinite(v)) {
            *why = showString["bad_number"].arg(row + 1).arg(ui->tablePictures->horizontalHeaderItem(c)->text());
            return false;
        }
        *fields[c - CenterX] = v;
    }
    // Comes after the cells have been copied, so that it works on the typed values and not on the
    // stored ones.
    settingsfile::wholeCircle(&m);
    return true;
}

// Works on a copy that replaces `job` only after every row has read, so one bad cell leaves the
// whole job as it was. Starting from `job` keeps whatever in it has no widget. An empty table is
// no failure here; `jobReady` refuses it.
bool MosaicDialog::readJob(QString *why)
{
    MosaicJob j = job;
    j.entries.clear();
    for (int row = 0; row < ui->tablePictures->rowCount(); ++row) {
        MosaicEntry e;
        if (!readEntry(row, &e, why))
            return false;
        j.entries.append(e);
    }
    j.outputSizeX = ui->spinSizeX->value();
    j.outputSizeY = ui->spinSizeY->value();
    j.outputFormat = ui->comboFormat->currentIndex() == 1 ? 1 : 0;
    j.outputQuality = ui->spinQuality->value();
    j.output = ui->lineOutput->text().trimmed();
    j.blend.power = ui->spinPower->value();
    j.blend.maxViewAngle = ui->spinMaxAngle->value();
    // The seam is never wider than the largest angle used: with a limit of 60 and a feather of 80
    // the job gets 60, while the spin box goes on showing 80.
    j.blend.featherAngle = std::min(ui->spinFeather->value(), j.blend.maxViewAngle);
    j.blend.matchGains = ui->checkMatchGains->isChecked();
    j.blend.limbCorrection = ui->checkLimbCorrection->isChecked();
    j.blend.minnaert = ui->spinMinnaert->value();
    job = j;
    return true;
}

// Each picture's share of the globe, in its own colour over dark grey.
void MosaicDialog::refreshCoverage()
{
    QString why;
    // The reason is dropped on purpose of keeping quiet during editing: the view simply stays at
    // the last table that could be read.
    if (!readJob(&why))
        return;
    QImage view(kViewW, kViewH, QImage::Format_RGB32);
    view.fill(QColor(40, 40, 40));
    for (int i = 0; i < job.entries.size(); ++i) {
        // Asks the reader for the dimensions without loading the picture into an image, as this
        // runs again after each edit of a cell.
        const QSize size = QImageReader(job.entries[i].picture).size();
        const QImage cover = mosaicCoverage(job.entries[i], size, job.blend, kViewW, kViewH);
        if (cover.isNull())
            continue;
        // The colour follows the row's index, so a picture skipped for want of a cover does not
        // shift the colours of those after it.
        const QColor c = entryColour(i);
        for (int y = 0; y < kViewH; ++y) {
            const uchar *w = cover.constScanLine(y);
            QRgb *line = reinterpret_cast<QRgb *>(view.scanLine(y));
            for (int x = 0; x < kViewW; ++x) {
                // The cover holds one byte of weight per pixel, and full weight gives 0.55 opacity
                // so that overlaps stay visible under later rows. For row 0, colour (255, 55, 55),
                // weight 255 turns the grey (40, 40, 40) into (158, 48, 48): red is 40 * 0.45 +
                // 255 * 0.55 = 158.25, cut to 158.
                const double a = 0.55 * w[x] / 255.0;
                if (a > 0.0)
                    line[x] = qRgb(int(qRed(line[x]) * (1 - a) + c.red() * a), int(qGreen(line[x]) * (1 - a) + c.green() * a),
                                   int(qBlue(line[x]) * (1 - a) + c.blue() * a));
            }
        }
    }
    coverage = view;
    ui->labelCoverage->setPixmap(QPixmap::fromImage(coverage));
}

// Reacts to the user's edits only; cells written by code arrive here too, but with `filling` set.
void MosaicDialog::on_tablePictures_cellChanged(int, int)
{
    if (!filling)
        refreshCoverage();
}

// ---- files ----

QString MosaicDialog::chooseFile(const QString &title, const QString &filter, bool save, const QString &start)
{
    // Asks for one file, in the folder of `start` if that is given. Cancelling returns an empty
    // string, which the callers take as "do nothing".
    QFileDialog dialog(this, QString(), QString(), QString());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setWindowTitle(title);
    if (!start.isEmpty())
        dialog.setDirectory(QFileInfo(start).absolutePath());
    if (!dialog.exec() || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QStringList MosaicDialog::choosePictures()
{
    QFileDialog dialog(this, QString(), QString(), QString());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(withPictureFilters(showString["file_filter"]));
    dialog.setWindowTitle(showString["open_pictures_title"]);
    // Opens where the last row's picture lies. A cancelled dialog gives an empty list, so the
    // callers' loops add nothing.
    if (!entries.isEmpty())
        dialog.setDirectory(QFileInfo(entries.last().picture).absolutePath());
    return dialog.exec() ? dialog.selectedFiles() : QStringList();
}

void MosaicDialog::tell(const QString &text)
{
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

MosaicEntry MosaicDialog::entryWithPicture(const QString &path, const ModelSettings &geometry) const
{
    MosaicEntry e;
    e.picture = path;
    e.geometry = geometry;
    return e;
}

void MosaicDialog::on_btnAddCurrent_clicked()
{
    addEntry(entryWithPicture(currentPicture, currentGeometry));
}

// New pictures start from the last row's geometry (a satellite's frames
// share it), else from the window's.
void MosaicDialog::on_btnAddPictures_clicked()
{
    // A copy made before the loop, which itself appends to `entries`; all pictures chosen in one
    // go start from the same geometry.
    const ModelSettings start = entries.isEmpty() ? currentGeometry : entries.last().geometry;
    for (const QString &path : choosePictures())
        addEntry(entryWithPicture(path, start));
}

// A picture whose geometry a settings file of the window holds.
void MosaicDialog::on_btnAddSettings_clicked()
{
    const QString file = chooseFile(showString["open_settings_title"], showString["settings_filter"], false, jobFileName);
    if (file.isEmpty())
        return;
    ConversionSettings c;
    QString why;
    if (!settingsfile::readSettings(file, &c, nullptr, &why)) {
        tell(file + showString["job_read_error"] + why);
        return;
    }
    // The same step `readEntry` takes, done before the values reach the cells, so the table shows
    // them in that form from the start.
    settingsfile::wholeCircle(&c.map);
    for (const QString &path : choosePictures()) {
        MosaicEntry e = entryWithPicture(path, c.map);
        // Kept in `entries` alone, as no column shows it; `readEntry` carries it from there into
        // the job.
        e.settingsFile = file;
        addEntry(e);
    }
}

void MosaicDialog::on_btnRemove_clicked()
{
    const int row = ui->tablePictures->currentRow();
    // The current row is -1 when none is selected.
    if (row < 0 || row >= entries.size())
        return;
    // List and table lose the same index before anything is read again; otherwise the cells of one
    // row would be joined to the picture of another. Later rows move up and take on new colours.
    entries.removeAt(row);
    ui->tablePictures->removeRow(row);
    refreshCoverage();
}

void MosaicDialog::on_btnOutput_clicked()
{
    const QString filter = ui->comboFormat->currentIndex() == 1 ? QStringLiteral("PNG (*.png)") : QStringLiteral("JPG (*.jpg)");
    const QString path = chooseFile(showString["output_title"], filter, true, ui->lineOutput->text());
    if (!path.isEmpty())
        ui->lineOutput->setText(path);
}

void MosaicDialog::on_btnLoadJob_clicked()
{
    const QString path = chooseFile(showString["open_job_title"], showString["job_filter"], false, jobFileName);
    if (path.isEmpty())
        return;
    // Read into a local job, so a file that fails leaves the present job, its name and the table
    // untouched.
    MosaicJob loaded;
    QString why;
    if (!mosaicjob::read(path, &loaded, &why)) {
        tell(path + showString["job_read_error"] + why);
        return;
    }
    job = loaded;
    jobFileName = path;
    showJob();
}

void MosaicDialog::on_btnSaveJob_clicked()
{
    QString why;
    // Checked before the file dialog opens, so the user does not pick a name for a job that cannot
    // be written.
    if (!readJob(&why)) {
        tell(why);
        return;
    }
    const QString path = chooseFile(showString["save_job_title"], showString["job_filter"], true, jobFileName);
    if (path.isEmpty())
        return;
    if (!mosaicjob::write(path, job, &why)) {
        tell(path + showString["job_save_error"] + why);
        return;
    }
    // Set only after a successful write; the next file dialogs start in this file's folder.
    jobFileName = path;
}

// ---- making the mosaic ----

// The table read into the job, with at least one picture; false (and the
// user told why) otherwise.
bool MosaicDialog::jobReady()
{
    QString why;
    // When busy, `readJob` is not called and `why` stays empty, so a click that arrives during a
    // run is ignored without a message.
    if (busy || !readJob(&why)) {
        if (!why.isEmpty())
            tell(why);
        return false;
    }
    if (job.entries.isEmpty()) {
        tell(showString["no_pictures"]);
        return false;
    }
    return true;
}

void MosaicDialog::on_btnPreview_clicked()
{
    if (!jobReady())
        return;
    // Changing a blending widget redraws nothing by itself, so the coverage view catches up with
    // those settings here.
    refreshCoverage();
    // Set before the work starts, because `o.events` lets clicks through while it runs.
    busy = true;
    MosaicOptions o;
    o.size = QSize(kViewW, kViewH);
    o.events = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MosaicResult r = makeMosaic(job, mosaicFileLoader(job), o);
    // Override cursors stack, so each one set needs its restore, and it comes before any message
    // box so that the box shows the normal pointer.
    QApplication::restoreOverrideCursor();
    busy = false;
    if (r.map.isNull()) {
        tell(showString["mosaic_failed"] + r.problem);
        return;
    }
    // Reached only with a map, so a failed attempt leaves the earlier preview on view.
    preview = r.map;
    ui->labelPreview->setPixmap(QPixmap::fromImage(onDark(preview)));
}

void MosaicDialog::on_btnMake_clicked()
{
    if (!jobReady())
        return;
    // Without an output path the user is asked once, and the line is read directly since `readJob`
    // has already run. Cancelling that dialog ends the whole action quietly.
    if (job.output.isEmpty()) {
        on_btnOutput_clicked();
        job.output = ui->lineOutput->text().trimmed();
        if (job.output.isEmpty())
            return;
    }
    busy = true;
    // Progress a picture at a time, with a stop button the work heeds
    // between pictures.
    Status status(this);
    status.setStop(showString["btn_stop"]);
    // Matching gains needs overlaps, hence at least two pictures, and doubles the steps counted:
    // three pictures make 6 with it and 3 without.
    status.setMax(job.blend.matchGains && job.entries.size() > 1 ? 2 * job.entries.size() : job.entries.size());
    status.show();
    MosaicOptions o;
    o.events = true;
    // Returning false asks the work to stop. The reference to `status` holds because the dialog
    // outlives the call to `makeMosaic`.
    o.progress = [&status](int done, int) {
        status.setCur(done);
        return !status.stopFlag;
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MosaicResult r = makeMosaic(job, mosaicFileLoader(job), o);
    QString why;
    // A null map is not written, which leaves `why` empty; the messages below therefore test the
    // map first and the writing second.
    const bool written = !r.map.isNull() && writeMapFile(r.map, job.output, job.formatName(), job.outputQuality, &why);
    QApplication::restoreOverrideCursor();
    status.hide();
    busy = false;
    // The user asked for the stop, so no message follows.
    if (r.stopped)
        return;
    if (r.map.isNull())
        tell(showString["mosaic_failed"] + r.problem);
    else if (!written)
        tell(job.output + showString["save_error"] + why);
    else
        tell(job.output + showString["saved_file"]);
}

// Ends with `reject` even though the edits count, so the caller has to look at `job` and not at
// the result of `exec`.
void MosaicDialog::on_btnClose_clicked()
{
    QString why;
    readJob(&why); // a row that does not read keeps the job as it was
    reject();
}
