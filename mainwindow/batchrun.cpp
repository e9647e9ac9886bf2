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
#include <QPixmap>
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

// Converts one listed file; false (with the reason) when no map was written.
bool MainWindow::convertBatchFile(const QString &path, const QString &output, QString *why)
{
    if (!loadPicture(path, srcImage, why))
        return false;
    imageWidth = srcImage.width();
    imageHeight = srcImage.height();
    const ModelSettings settings = conversionSettings();
    const OutputRatios ratios = outputRatios(srcImage.size(), mapSettings());
    outputRatioX = ratios.x;
    outputRatioY = ratios.y;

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
    const QString problem = conversionProblem(srcImage.size(), settings);
    if (!problem.isEmpty()) {
        *why = QStringLiteral("cannot be converted with these settings: ") + problem;
        return false;
    }
    const QImage map = realCircle() ? makeModelMap(srcImage, settings, platformMapFormat()) : makeMap(srcImage, mapSettings());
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

void MainWindow::batchConvert()
{
    Status status(this);
    qDebug() << "batchConvert";
    const int count = batchFileList.size();
    status.setMax(count);
    status.setStop(showString["batch_btn_stop"]);
    orderBatchFiles();
    const QStringList outputs = batchOutputs();
    if (!outputFolder.isEmpty() && batchReplacesInputs(outputs)) {
        batchFailures = count;
        return;
    }
    if (commandLineBatch == 0) {
        status.show();
        ui->label->setPixmap(QPixmap());
    }
    setEnabled(false);
    status.setEnabled(true);
    batchRunning = true;
    keepLookupsAtFirstSight(count > 1);

    int succeeded = 0;
    int failed = 0;
    int i = 1;
    for (; i <= count; ++i) {
        QCoreApplication::processEvents();
        if (status.stopFlag || closeAfterBatch)
            break;
        const QString path = batchFileList.at(i - 1);
        QString why;
        const bool converted = convertBatchFile(path, outputs.at(i - 1), &why);
        converted ? ++succeeded : ++failed;
        if (!converted && commandLineBatch != 0)
            reportFailure(path, why);
        if (commandLineBatch == 0 && !srcImage.isNull())
            status.setCur(i);
    }
    for (; i <= count && commandLineBatch != 0; ++i)
        reportFailure(batchFileList.at(i - 1), QStringLiteral("not converted: the batch was stopped"));
    batchRunning = false;
    keepLookupsAtFirstSight(false);

    srcImage = QImage();
    // The geometry kept for the frames is not needed once they are done.
    dropComposedMaps();
    dropModelMaps();
    ui->label->setPixmap(QPixmap());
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
        reportBatch(status, count, succeeded, failed);
}

void MainWindow::reportBatch(Status &status, int count, int succeeded, int failed)
{
    QString text = showString["batch_success"];
    if (succeeded != count)
        text = showString["batch_fail1"] + QString::number(succeeded) + showString["batch_fail2"] +
               QString::number(failed) + showString["batch_fail3"];
    status.hide();
    showMessage(this, QMessageBox::Information, ui->actionBatch_Convert->text(), text);
    if (openFiler && succeeded > 0)
        QDesktopServices::openUrl(QUrl::fromLocalFile(outputFolder));
}
