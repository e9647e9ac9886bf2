#include "mainwindow.h"

#include "batchconvertdialog.h"
#include "batchnames.h"
#include "failureoutput.h"
#include "composedmap.h"
#include "mappipeline.h"
#include "messagebox.h"
#include "modelmap.h"
#include "pictureloading.h"
#include "status.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>

namespace {

struct FileTime
{
    QString fileName;
    QDateTime lastModified;
};

// Newest first; entries with equal times keep no particular order.
QStringList newestFirst(const QStringList &files)
{
    QList<FileTime> records;
    for (const QString &f : files)
        records.append({f, QFileInfo(f).lastModified()});
    std::sort(records.begin(), records.end(),
              [](const FileTime &a, const FileTime &b) { return a.lastModified > b.lastModified; });
    QStringList ordered;
    for (const FileTime &r : records) {
        qDebug() << r.fileName;
        ordered.append(r.fileName);
    }
    return ordered;
}

// A "/batch" run tells a script which files it could not convert, and why.
void reportFailure(const QString &path, const QString &why)
{
    std::fprintf(failureOutput(), "%s: %s\n", QFile::encodeName(path).constData(), why.toLocal8Bit().constData());
}

// A box stays readable with a thousand frames in the list.
QString shortened(const QStringList &lines, const QMap<QString, QString> &texts)
{
    const int shown = 20;
    QStringList kept = lines.mid(0, shown);
    if (lines.size() > shown)
        kept << texts.value("batch_more1") + QString::number(lines.size() - shown) + texts.value("batch_more2");
    return kept.join('\n');
}

QList<batchnames::Clash> sameOutputs(const QStringList &inputs, const QStringList &outputs)
{
    QList<batchnames::Clash> found = batchnames::clashes(inputs, outputs);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const batchnames::Clash &c) { return c.kind != batchnames::Clash::SameOutput; }),
                found.end());
    return found;
}

// Every input of a clash once, with the output it shares; the inputs of one
// output come together, as the clashes list them.
QStringList clashLines(const QStringList &inputs, const QList<batchnames::Clash> &found, const QString &arrow)
{
    QStringList lines;
    QSet<int> listed;
    for (const batchnames::Clash &c : found) {
        for (int i : {c.first, c.second}) {
            if (!listed.contains(i))
                lines << inputs.at(i) + arrow + c.output;
            listed.insert(i);
        }
    }
    return lines;
}

// True when the user takes numbered names; cancelling is the default.
bool askNumberedNames(QWidget *parent, const QString &title, const QMap<QString, QString> &texts,
                      const QStringList &lines)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    box.setText(texts.value("batch_name_clash"));
    box.setInformativeText(shortened(lines, texts));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(texts.value("batch_numbered_names"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void MainWindow::configConvert()
{
    BatchConvertDialog dialog(this);
    dialog.langFileName = langFileName;
    dialog.readShowString();
    dialog.inputFileSortType = inputFileSortType;
    dialog.outputFileNameType = outputFileNameType;
    dialog.batchFileList = batchFileList;
    dialog.outputFolder = outputFolder;
    dialog.inputFolder = inputFolder;
    dialog.overwrite = overwrite;
    dialog.openFiler = openFiler;
    dialog.fitEach = batchFit;
    const bool accepted = dialog.exec();
    if (accepted)
        updateParameter();
    // The choices survive a cancel too.
    inputFileSortType = dialog.inputFileSortType;
    outputFileNameType = dialog.outputFileNameType;
    batchFileList = dialog.batchFileList;
    outputFolder = dialog.outputFolder;
    inputFolder = dialog.inputFolder;
    overwrite = dialog.overwrite;
    openFiler = dialog.openFiler;
    batchFit = dialog.fitEach;
    if (accepted)
        batchConvert();
}

void MainWindow::on_actionBatch_Convert_triggered()
{
    configConvert();
}

void MainWindow::orderBatchFiles()
{
    if (inputFileSortType == 0)
        batchFileList.sort(Qt::CaseSensitive);
    else if (inputFileSortType == 1)
        batchFileList = newestFirst(batchFileList);
}

// The maps of the listed files, named after each input or numbered.
QStringList MainWindow::batchOutputs() const
{
    const QString pattern = outputFileNameType != 0 ? QStringLiteral("map_{index}") : QStringLiteral("{base}");
    return batchnames::outputPaths(batchFileList, outputFolder, pattern, getFormat());
}

// A batch never writes over one of its own pictures: such a run converts
// nothing and says which outputs would.
bool MainWindow::batchReplacesInputs(const QStringList &outputs)
{
    QStringList lines;
    for (const batchnames::Clash &c : batchnames::clashes(batchFileList, outputs)) {
        if (c.kind != batchnames::Clash::ReplacesInput)
            continue;
        lines << batchFileList.at(c.first) + showString["batch_replaces_input"] + c.output;
        if (commandLineBatch != 0)
            reportFailure(batchFileList.at(c.first), QStringLiteral("its map would replace the picture ") + c.output);
    }
    if (lines.isEmpty())
        return false;
    if (commandLineBatch == 0) {
        showMessage(this, QMessageBox::Warning, ui->actionBatch_Convert->text(),
                    showString["batch_refused"] + "\n" + lines.join('\n'));
    }
    return true;
}

// Two inputs whose maps would get one name (frame.001.jpg and frame.002.jpg
// both give frame.png) would lose a map: a "/batch" run refuses, the window
// offers numbered names, which then stay the dialog's choice.
bool MainWindow::batchNamesClash(QStringList *outputs)
{
    const QList<batchnames::Clash> found = sameOutputs(batchFileList, *outputs);
    if (found.isEmpty())
        return false;
    if (commandLineBatch != 0) {
        for (const batchnames::Clash &c : found)
            reportFailure(batchFileList.at(c.second), QStringLiteral("its map would be written to the same file as that of ")
                                                              + batchFileList.at(c.first) + ": " + c.output);
        return true;
    }
    const QStringList lines = clashLines(batchFileList, found, showString["batch_writes_to"]);
    if (!askNumberedNames(this, ui->actionBatch_Convert->text(), showString, lines))
        return true;
    outputFileNameType = 1;
    *outputs = batchOutputs();
    return batchReplacesInputs(*outputs);
}

// A "/batch" run names every clash of both kinds at once.
bool MainWindow::batchNamesRefused(QStringList *outputs)
{
    const bool replaces = batchReplacesInputs(*outputs);
    if (replaces && commandLineBatch == 0)
        return true;
    return batchNamesClash(outputs) || replaces;
}

// Converts one listed file; false (with the reason) when no map was written.
// The window's own picture stays as it is.
// Each picture's own circle, when the batch fits them anew (a telescope's
// frames drift); the window's circle stays as it is.
bool MainWindow::takeFittedCircle(const QImage &picture, ModelSettings *settings, QString *why) const
{
    const DiskFit fit = fitDisk(picture, fitOptionsFor(*settings));
    if (!fit.found) {
        *why = QStringLiteral("the disk was not found: ") + fit.reason;
        return false;
    }
    takeFoundCircle(settings, fit.centerX, fit.centerY, fit.radius);
    return true;
}

bool MainWindow::convertBatchFile(const QString &path, const QString &output, QString *why)
{
    QImage picture;
    if (!loadPicture(path, picture, why))
        return false;
    ModelSettings settings = conversionSettings();
    if (batchFit && !takeFittedCircle(picture, &settings, why))
        return false;
    if (outputFolder.isEmpty()) {
        // Without a chosen folder every output would land in the root folder.
        *why = QStringLiteral("no output folder chosen");
        return false;
    }
    if (!overwrite && QFileInfo::exists(output)) {
        *why = QStringLiteral("output exists");
        return false;
    }
    // A map that shows nothing would be a blank file, so the file counts as failed.
    const QString problem = conversionProblem(picture.size(), settings);
    if (!problem.isEmpty()) {
        *why = QStringLiteral("cannot be converted with these settings: ") + problem;
        return false;
    }
    const QImage map = mapOf(picture, settings);
    if (map.isNull()) {
        *why = QStringLiteral("not enough memory");
        return false;
    }
    QString error;
    if (!writeMap(map, output, &error)) {
        *why = QStringLiteral("cannot be written: ") + error;
        return false;
    }
    return true;
}

// Converts the list until its end or a stop; a "/batch" run writes each
// failure at once, the window keeps them for its report ("path: reason").
// Returns how many maps were written.
int MainWindow::convertBatchFiles(Status &status, const QStringList &outputs, QStringList *failures)
{
    const int count = batchFileList.size();
    int succeeded = 0;
    int i = 0;
    for (; i < count; ++i) {
        QCoreApplication::processEvents();
        if (status.stopFlag || closeAfterBatch)
            break;
        const QString path = batchFileList.at(i);
        QString why;
        if (convertBatchFile(path, outputs.at(i), &why))
            ++succeeded;
        else if (commandLineBatch != 0)
            reportFailure(path, why);
        else
            failures->append(path + ": " + why);
        if (commandLineBatch == 0)
            status.setCur(i + 1);
    }
    for (; i < count && commandLineBatch != 0; ++i)
        reportFailure(batchFileList.at(i), QStringLiteral("not converted: the batch was stopped"));
    return succeeded;
}

void MainWindow::batchConvert()
{
    qDebug() << "batchConvert";
    const int count = batchFileList.size();
    orderBatchFiles();
    QStringList outputs = batchOutputs();
    if (!outputFolder.isEmpty() && batchNamesRefused(&outputs)) {
        batchFailures = count;
        return;
    }
    Status status(this);
    status.setMax(count);
    status.setStop(showString["batch_btn_stop"]);
    status.setWindowTitle(ui->actionBatch_Convert->text());
    if (commandLineBatch == 0)
        status.show();
    setEnabled(false);
    status.setEnabled(true);
    batchRunning = true;
    keepLookupsAtFirstSight(count > 1);
    QStringList failures;
    const int succeeded = convertBatchFiles(status, outputs, &failures);
    batchRunning = false;
    keepLookupsAtFirstSight(false);

    // The geometry kept for the frames is not needed once they are done.
    dropComposedMaps();
    dropModelMaps();
    setEnabled(true);
    batchFailures = count - succeeded;
    if (closeAfterBatch) {
        // Asked to close (a termination signal, the close box): no report to
        // wait on. A "/batch" run closes the window itself when done.
        if (commandLineBatch == 0)
            QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (commandLineBatch == 0)
        reportBatch(status, count, succeeded, failures);
}

// The counts, then the failures with their reasons.
void MainWindow::reportBatch(Status &status, int count, int succeeded, const QStringList &failures)
{
    QString text = showString["batch_success"];
    if (succeeded != count)
        text = showString["batch_fail1"] + QString::number(succeeded) + showString["batch_fail2"] +
               QString::number(failures.size()) + showString["batch_fail3"];
    status.hide();
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(ui->actionBatch_Convert->text());
    box.setText(text);
    if (!failures.isEmpty())
        box.setInformativeText(showString["batch_failures"] + "\n" + shortened(failures, showString));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (openFiler && succeeded > 0)
        QDesktopServices::openUrl(QUrl::fromLocalFile(outputFolder));
}
