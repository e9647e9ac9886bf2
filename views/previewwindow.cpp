/*
 * Displays a given image scaled in its label, and on closing emits hidden() before hiding itself.
 */
#include "previewwindow.h"

#include "ui_previewwindow.h"

#include <QCloseEvent>
#include <QPixmap>

PreviewWindow::PreviewWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::PreviewWindow)
{
    ui->setupUi(this);
}

PreviewWindow::~PreviewWindow()
{
    delete ui;
}

void PreviewWindow::setImage(QImage image)
{
    ui->label2->setPixmap(QPixmap::fromImage(image));
    // An explicit minimum replaces the label's own hint, which follows the pixmap's size.
    ui->label2->setMinimumSize(320, 240);
    ui->label2->setScaledContents(true);
}

void PreviewWindow::setAutoSize(bool)
{
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    emit hidden();
    hide();
    event->accept();
}
