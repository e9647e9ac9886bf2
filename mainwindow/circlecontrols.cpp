#include "mainwindow.h"

#include "ui_mainwindow.h"

#include <QDebug>

void MainWindow::updateScreenParameter()
{
    qDebug() << "updateScreenParameter, " << radius << ", " << centerX << ", " << centerY;
    ui->lineRadius->setText(QString::number(radius));
    ui->lineCenterX->setText(QString::number(centerX));
    ui->lineCenterY->setText(QString::number(centerY));
    qDebug() << "SetScreenParameter, " << ui->lineRadius->text().toInt() << ", " << ui->lineCenterX->text().toInt()
             << ", " << ui->lineCenterY->text().toInt();
}

void MainWindow::on_label_mouseleftdown(int, int) {}
void MainWindow::on_label_size_changing(int, int, int, int, int, int, int, int) {}
void MainWindow::on_label_mouseleftup(int, int) {}
void MainWindow::on_label_size_changed(int, int, int) {}
void MainWindow::on_label_mouserightup() {}
void MainWindow::on_label_mouse_move(int, int) {}
void MainWindow::on_label_clicked(int, int) {}
void MainWindow::on_btnUp_clicked() {}
void MainWindow::on_btnDown_clicked() {}
void MainWindow::on_btnLeft_clicked() {}
void MainWindow::on_btnRight_clicked() {}
void MainWindow::on_btnSizeUp_clicked() {}
void MainWindow::on_btnSizeDown_clicked() {}
void MainWindow::on_btnUp_pressed() {}
void MainWindow::on_btnDown_pressed() {}
void MainWindow::on_btnLeft_pressed() {}
void MainWindow::on_btnRight_pressed() {}
void MainWindow::on_btnSizeUp_pressed() {}
void MainWindow::on_btnSizeDown_pressed() {}
void MainWindow::click_timer() {}
void MainWindow::on_lineCenterX_returnPressed() {}
void MainWindow::on_lineCenterY_returnPressed() {}
void MainWindow::on_lineRadius_returnPressed() {}
void MainWindow::on_actionParam_Reset_triggered() {}
