#include "mainwindow.h"

#include "magnifier.h"
#include "ui_mainwindow.h"

#include <QActionGroup>
#include <QScrollArea>
#include <QTimer>
#include <cmath>

namespace {

// How long the loupe stays after the last nudge.
constexpr int nudgeShowMs = 1500;
constexpr int loupeMargin = 8;

// The zoom each View > loupe entry stands for; 0 shows none.
int zoomOf(const QAction *action)
{
    return action->data().toInt();
}

// The point of the outline nearest `p`, all in picture pixels with whole
// numbers at pixel centres.
QPointF nearestOnOutline(const ViewOverlay &o, QPointF p)
{
    if (o.classic || o.outline.isEmpty()) {
        const QPointF c = o.classic ? QPointF(o.a, o.b) : o.centre;
        const double r = o.classic ? o.r : o.radius;
        const QPointF d = p - c;
        const double len = std::hypot(d.x(), d.y());
        return len > 0.0 ? c + d * (r / len) : c + QPointF(r, 0.0);
    }
    QPointF best = o.outline.first();
    double bestDistance = INFINITY;
    for (const QPointF &q : o.outline) {
        const double dd = QPointF::dotProduct(q - p, q - p);
        if (dd < bestDistance) {
            bestDistance = dd;
            best = q;
        }
    }
    return best;
}

} // namespace

void MainWindow::setUpMagnifier()
{
    magnifier = new Magnifier(ui->label, ui->scrollArea->viewport());
    magnifier->setObjectName("magnifier");
    magnifierTimer = new QTimer(this);
    magnifierTimer->setObjectName("magnifierTimer");
    magnifierTimer->setSingleShot(true);
    magnifierTimer->setInterval(nudgeShowMs);
    connect(magnifierTimer, &QTimer::timeout, magnifier, &QWidget::hide);
    const std::pair<QAction *, int> entries[] = {{ui->actionMagnifier_Off, 0}, {ui->actionMagnifier_2, 2},
                                                 {ui->actionMagnifier_4, 4}, {ui->actionMagnifier_8, 8},
                                                 {ui->actionMagnifier_16, 16}};
    for (const auto &[action, zoom] : entries) {
        action->setData(zoom);
        connect(action, &QAction::triggered, this, [this, action = action] { setMagnifierZoom(zoomOf(action)); });
    }
    setMagnifierZoom(magnifierZoom);
}

// Zooms the menu does not list are taken as the nearest listed one above.
void MainWindow::setMagnifierZoom(int zoom)
{
    magnifierZoom = zoom <= 0 ? 0 : zoom <= 2 ? 2 : zoom <= 4 ? 4 : zoom <= 8 ? 8 : 16;
    for (QAction *action : ui->magnifierZooms->actions())
        action->setChecked(zoomOf(action) == magnifierZoom);
    if (magnifierZoom == 0)
        magnifier->hide();
}

// In a corner of the visible view that keeps clear of the point it shows.
QPoint MainWindow::magnifierCorner(QPointF focus, int side) const
{
    const QWidget *port = ui->scrollArea->viewport();
    const QPoint at = ui->label->mapTo(port, ui->label->pictureToView().map(focus).toPoint());
    const QRect corners[] = {QRect(port->width() - side - loupeMargin, loupeMargin, side, side),
                             QRect(loupeMargin, loupeMargin, side, side),
                             QRect(loupeMargin, port->height() - side - loupeMargin, side, side)};
    for (const QRect &c : corners)
        if (!c.adjusted(-2 * loupeMargin, -2 * loupeMargin, 2 * loupeMargin, 2 * loupeMargin).contains(at))
            return c.topLeft();
    return corners[0].topLeft();
}

// The part of the circle nearest the pointer, while the circle moves. Not
// shown where the view itself is already enlarged as much.
void MainWindow::showMagnifier(QPointF pointer)
{
    const ViewOverlay &o = ui->label->overlay();
    const double viewPerPicture = 1.0 / ui->label->scale();
    if (magnifierZoom == 0 || !o.shown || viewPerPicture >= magnifierZoom || srcImage.isNull()) {
        magnifier->hide();
        return;
    }
    const QPointF focus = nearestOnOutline(o, pointer - QPointF(0.5, 0.5)) + QPointF(0.5, 0.5);
    const QWidget *port = ui->scrollArea->viewport();
    const int side = qBound(96, qMin(port->width(), port->height()) / 3, 256);
    magnifier->setGeometry(QRect(magnifierCorner(focus, side), QSize(side, side)));
    magnifier->showAt(focus, magnifierZoom);
}

// After a nudge, for a moment.
void MainWindow::magnifyNudge()
{
    showMagnifier(lastPointer);
    if (magnifier->isVisible())
        magnifierTimer->start();
}

void MainWindow::hideMagnifier()
{
    magnifierTimer->stop();
    magnifier->hide();
}
