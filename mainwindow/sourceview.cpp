#include "mainwindow.h"

#include "circlehandles.h"
#include "modelmap.h"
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
        if (dotted && fitNoteApplies(a, b, r))
            drawFitNote(painter, canvas.size());
    }
    ui->label->setPixmap(QPixmap::fromImage(canvas));
}

namespace {

// Enough corners that the outline's sides stay under a pixel from the limb.
int outlinePoints(double radius)
{
    return int(qBound(64.0, radius * 2.0, 8192.0));
}

} // namespace

// The globe's outline as the model sees it (an ellipse for an oblate globe),
// drawn where the model puts it: painter coordinates are the model's plus
// half a pixel. False, with nothing drawn, when the model cannot be set up.
bool MainWindow::drawModelSelection(double a, double b, double r, bool dotted)
{
    ModelSettings s = conversionSettings();
    s.centerX = a;
    s.centerY = b;
    s.radius = r;
    ModelCamera camera;
    if (!setUpModelCamera(s, &camera).isEmpty())
        return false;
    const QPolygonF outline = modelOutline(camera, outlinePoints(r));
    const double arm = 2 * withinReach(penSize);
    QImage canvas = srcImage.convertToFormat(QImage::Format_ARGB32);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.translate(0.5, 0.5);
        QPen pen(QBrush(penColor), penSize, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.drawPolygon(outline);
        painter.drawLine(QPointF(a, b - arm), QPointF(a, b + arm));
        painter.drawLine(QPointF(a - arm, b), QPointF(a + arm, b));
        if (dotted) {
            pen.setStyle(Qt::DotLine);
            painter.setPen(pen);
        }
        painter.drawRect(QRectF(a - r, b - r, 2 * r, 2 * r));
        if (dotted && fitNoteApplies(a, b, r))
            drawFitNote(painter, canvas.size());
    }
    ui->label->setPixmap(QPixmap::fromImage(canvas));
    return true;
}

void MainWindow::updateSelect()
{
    if (srcImage.isNull())
        return;
    if (circleSelected) {
        const auto &f = circleFraction;
        if (!realCircle() || !drawModelSelection(centerX + f.x, centerY + f.y, radius + f.r, true))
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
