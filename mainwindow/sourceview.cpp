#include "mainwindow.h"

#include "circlehandles.h"
#include "previewwindow.h"
#include "ui_mainwindow.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>

// Draws the picture with a circle, its centre cross and its bounding square
// into the view. The picture itself is never drawn on.
void MainWindow::drawSelection(int a, int b, int r, bool dotted)
{
    a = withinReach(a);
    b = withinReach(b);
    r = withinReach(r);
    const int arm = 2 * withinReach(penSize);
    QImage canvas = srcImage.convertToFormat(QImage::Format_ARGB32);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(QBrush(penColor), penSize, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.drawEllipse(a - r, b - r, 2 * r, 2 * r);
        painter.drawLine(a, b - arm, a, b + arm);
        painter.drawLine(a - arm, b, a + arm, b);
        if (dotted) {
            pen.setStyle(Qt::DotLine);
            painter.setPen(pen);
        }
        painter.drawRect(QRect(QPoint(a - r, b - r), QPoint(a + r, b + r)));
    }
    ui->label->setPixmap(QPixmap::fromImage(canvas));
}

void MainWindow::updateSelect()
{
    if (srcImage.isNull())
        return;
    if (circleSelected) {
        drawSelection(centerX, centerY, radius, true);
        return;
    }
    ui->label->setPixmap(QPixmap::fromImage(srcImage.convertToFormat(QImage::Format_ARGB32)));
}

void MainWindow::applyAutoSize()
{
    ui->label->setScaledContents(autoSize);
    if (autoSize)
        ui->label->setMinimumSize(320, 240);
    else
        ui->label->setMinimumSize(0, 0);
}

void MainWindow::on_actionAuto_Size_triggered(bool checked)
{
    autoSize = checked;
    previewWindow->setAutoSize(autoSize);
    applyAutoSize();
}
