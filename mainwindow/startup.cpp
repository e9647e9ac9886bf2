#include "mainwindow.h"

#include "previewwindow.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

// Runs once, a second after construction, inside the event loop: brings the
// view in line with the saved flags and handles the command line.
void MainWindow::timeout()
{
    QStringList args = commandLine;
    qDebug() << "timeout";
    startupTimer->stop();
    if (!args.isEmpty())
        args.removeFirst();

    // From the command line, not from the window's visibility: a box at
    // start-up can hold the window back while this step runs.
    const bool batch = silentBatch();
    if (batch) {
        if (!args.isEmpty())
            args.removeFirst();
    } else {
        applyAutoSize();
        if (autoSize)
            ui->actionAuto_Size->setChecked(true);
        if (showPreviewWindow) {
            ui->actionPreview_Window->setChecked(true);
            previewWindow->show();
        }
        if (autoPreview)
            ui->actionAuto_Preview->setChecked(true);
        commandLineBatch = 0;
    }

    if (batch) {
        // Any number of files, none included: convert them, save, quit.
        for (const QString &entry : args) {
            qDebug() << entry;
            batchFileList.append(entry);
        }
        batchConvert();
        close();
        return;
    }
    if (args.size() == 1) {
        loadFileName = args.first();
        loadImage();
    } else if (args.size() < 2) {
        if (!loadFileName.isEmpty())
            loadImage();
    } else {
        for (const QString &entry : args) {
            qDebug() << entry;
            batchFileList.append(entry);
        }
        configConvert();
    }
}
