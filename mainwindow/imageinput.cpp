#include "mainwindow.h"

#include "ui_mainwindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>

void MainWindow::loadImage() {}
void MainWindow::on_btnImageRead_clicked() {}
void MainWindow::dragEnterEvent(QDragEnterEvent *) {}
void MainWindow::dropEvent(QDropEvent *) {}
