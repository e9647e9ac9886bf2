/*
 * Takes a picture from the file dialog or from a drop and makes it the window's current one. Both
 * ways store the path in loadFileName and then call loadImage(), which reads the file into
 * srcImage, settles the circle and refreshes the view. The path must be set before that call,
 * since loading, the error text and the proposed output name are all built from it.
 */
#include "mainwindow.h"

#include "messagebox.h"
#include "pictureloading.h"
#include "ui_mainwindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

bool droppableFile(const QUrl &url)
{
    // Empty for a URL that is no local file, so a web link is refused here.
    const QString path = url.toLocalFile();
    return !path.isEmpty() && hasPictureSuffix(path);
}

bool allDroppable(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        if (!droppableFile(url))
            return false;
    return true;
}

} // namespace

void MainWindow::loadImage()
{
    // The view lets go of the old picture first: one picture in memory.
    ui->label->setOverlay(ViewOverlay());
    ui->label->setPicture(QImage());
    // Cleared first, because a null image after loadPicture() is the only failure test below.
    srcImage = QImage();
    loadPicture(loadFileName, srcImage);
    ui->label->setPicture(srcImage);
    setCircleSelected(false);
    if (srcImage.isNull()) {
        showOpenError();
        return;
    }
    imageWidth = srcImage.width();
    imageHeight = srcImage.height();
    applyAutoSize();
    // A zero in one of the three counts as no circle; otherwise the previous picture's circle is
    // kept.
    if (centerX == 0 || centerY == 0 || radius == 0)
        proposeCircle();
    if (centerX > 0 && centerY > 0 && radius > 0)
        setCircleSelected(true);
    updateScreenParameter();
    updateSelect();
    proposeOutputName();
    updatePreview();
}

// A path that failed is forgotten, so the next start does not try it again.
void MainWindow::showOpenError()
{
    // Built before the path is cleared, since it quotes it.
    const QString text = loadFileName + showString["open_error"];
    loadFileName.clear();
    showMessage(this, QMessageBox::Warning, ui->btnImageRead->text(), text);
}

void MainWindow::proposeOutputName()
{
    const QFileInfo source(loadFileName);
    // baseName() ends at the first dot: sun.01.png gives "SF-sun." plus the format.
    const QString name = "SF-" + source.baseName() + "." + getFormat();
    ui->lineSaveFilename->setText(name);
    saveFileName = source.absolutePath() + "/" + name;
    ui->lineSaveFilename->setToolTip(saveFileName);
}

void MainWindow::on_btnImageRead_clicked()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(withPictureFilters(showString["file_filter"]));
    if (!loadFileName.isEmpty())
        dialog.setDirectory(QFileInfo(loadFileName).absolutePath());
    dialog.setWindowTitle(showString["open_file"]);
    if (!dialog.exec() || dialog.selectedFiles().isEmpty())
        return;
    loadFileName = dialog.selectedFiles().first();
    loadImage();
}

// Data without URLs is let through; the drop then simply ignores it.
void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls()) {
        event->accept();
        return;
    }
    const QList<QUrl> urls = data->urls();
    if (allDroppable(urls) && urls.size() <= 1)
        event->accept();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls())
        return;
    const QList<QUrl> urls = data->urls();
    if (!allDroppable(urls)) {
        event->ignore();
        return;
    }
    event->accept();
    // An empty list also passes allDroppable(), so the size is checked before first().
    if (urls.size() == 1) {
        loadFileName = urls.first().toLocalFile();
        loadImage();
    }
}
