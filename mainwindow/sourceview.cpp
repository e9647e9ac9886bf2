#include "mainwindow.h"

#include "circlehandles.h"
#include "modelmap.h"
#include "previewwindow.h"
#include "viewmapping.h"
#include "ui_mainwindow.h"

#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <utility>

ViewOverlay MainWindow::overlayPen(bool dotted) const
{
    ViewOverlay o;
    o.shown = true;
    o.dotted = dotted;
    o.colour = penColor;
    o.penWidth = penSize;
    return o;
}

// The circle, its centre cross and its bounding square over the picture.
// The picture itself is never drawn on.
void MainWindow::drawSelection(int a, int b, int r, bool dotted)
{
    ViewOverlay o = overlayPen(dotted);
    o.a = a;
    o.b = b;
    o.r = r;
    ui->label->setOverlay(o);
    showFitNote(dotted && fitNoteApplies(a, b, r));
}

namespace {

// Enough corners that the outline's sides stay under a pixel from the limb.
int outlinePoints(double radius)
{
    return int(qBound(64.0, radius * 2.0, 8192.0));
}

} // namespace

// The globe's outline as the model sees it (an ellipse for an oblate globe),
// drawn where the model puts it. False, with nothing drawn, when the model
// cannot be set up.
bool MainWindow::drawModelSelection(double a, double b, double r, bool dotted)
{
    ModelSettings s = conversionSettings();
    s.centerX = a;
    s.centerY = b;
    s.radius = r;
    ModelCamera camera;
    if (!setUpModelCamera(s, &camera).isEmpty())
        return false;
    ViewOverlay o = overlayPen(dotted);
    o.classic = false;
    o.centre = QPointF(a, b);
    o.radius = r;
    o.outline = modelOutline(camera, outlinePoints(r));
    ui->label->setOverlay(o);
    showFitNote(dotted && fitNoteApplies(a, b, r));
    return true;
}

void MainWindow::updateSelect()
{
    if (srcImage.isNull())
        return;
    if (ui->label->picture().cacheKey() != srcImage.cacheKey())
        ui->label->setPicture(srcImage);
    if (circleSelected) {
        const auto &f = circleFraction;
        if (!realCircle() || !drawModelSelection(centerX + f.x, centerY + f.y, radius + f.r, true))
            drawSelection(centerX, centerY, radius, true);
        return;
    }
    ui->label->setOverlay(ViewOverlay());
    showFitNote(false);
}

// Fitted to the window (auto size), or at a zoom inside the scroll area,
// which then pans it.
void MainWindow::applyAutoSize()
{
    const bool zoomed = !autoSize && !srcImage.isNull();
    ui->scrollArea->setWidgetResizable(!zoomed);
    ui->scrollAreaWidgetContents->setMinimumSize(0, 0);
    ui->label->setScaledContents(autoSize || zoomed);
    if (autoSize) {
        ui->label->setMinimumSize(320, 240);
        return;
    }
    if (!zoomed) {
        ui->label->setMinimumSize(0, 0);
        return;
    }
    const QSize shown = (QSizeF(srcImage.size()) * viewZoom).toSize().expandedTo(QSize(1, 1));
    ui->label->setMinimumSize(shown);
    ui->label->resize(shown);
    // The scroll area pans the label's container, which holds it alone.
    ui->scrollAreaWidgetContents->setMinimumSize(shown);
    ui->scrollAreaWidgetContents->resize(shown);
}

namespace {

constexpr double kMinZoom = 1.0 / 16.0, kMaxZoom = 16.0;
const double kZoomStep = std::sqrt(2.0);

} // namespace

// Zooms by `factor` keeping the picture point under `anchor` (view
// pixels) where it is on the screen; from the fitted view it starts at
// the fitted scale.
void MainWindow::zoomBy(double factor, QPoint anchor)
{
    if (srcImage.isNull())
        return;
    if (autoSize) {
        viewZoom = 1.0 / qMax(1e-9, viewmapping::viewScale(srcImage.size(), ui->label->size()));
        setAutoSizeChecked(false);
    }
    QScrollBar *h = ui->scrollArea->horizontalScrollBar(), *v = ui->scrollArea->verticalScrollBar();
    const QPointF onScreen(anchor.x() - h->value(), anchor.y() - v->value());
    const QPointF picture = QPointF(anchor) / viewZoom;
    viewZoom = qBound(kMinZoom, viewZoom * factor, kMaxZoom);
    applyAutoSize();
    h->setValue(qRound(picture.x() * viewZoom - onScreen.x()));
    v->setValue(qRound(picture.y() * viewZoom - onScreen.y()));
}

void MainWindow::setAutoSizeChecked(bool on)
{
    autoSize = on;
    ui->actionAuto_Size->setChecked(on);
    previewWindow->setAutoSize(on);
}

QPoint MainWindow::viewCentre() const
{
    const QWidget *port = ui->scrollArea->viewport();
    return ui->label->mapFrom(port, QPoint(port->width() / 2, port->height() / 2));
}

void MainWindow::on_actionZoom_In_triggered() { zoomBy(kZoomStep, viewCentre()); }
void MainWindow::on_actionZoom_Out_triggered() { zoomBy(1.0 / kZoomStep, viewCentre()); }

void MainWindow::on_actionZoom_Fit_triggered()
{
    setAutoSizeChecked(true);
    applyAutoSize();
}

void MainWindow::on_actionZoom_Actual_triggered()
{
    setAutoSizeChecked(false);
    viewZoom = 1.0;
    applyAutoSize();
}

void MainWindow::on_label_zoom_at(int steps, int x, int y)
{
    zoomBy(std::pow(kZoomStep, steps), QPoint(x, y));
}

void MainWindow::on_actionAuto_Size_triggered(bool checked)
{
    autoSize = checked;
    previewWindow->setAutoSize(autoSize);
    applyAutoSize();
}
