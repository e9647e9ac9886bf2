#include "myimage2.h"

#include <QBrush>
#include <QPainter>
#include <QPixmap>

MyImage2::MyImage2(QWidget *parent)
    : MyImage(parent)
{
}

void MyImage2::mouseMoveEvent(QMouseEvent *event)
{
    if (leftPressed)
        MyImage::mouseMoveEvent(event);
}

namespace {

// Grey squares of 8 screen pixels: the usual sign for "transparent".
QBrush checkerBrush()
{
    constexpr int cell = 8;
    QPixmap tile(2 * cell, 2 * cell);
    tile.fill(QColor(0xcc, 0xcc, 0xcc));
    QPainter p(&tile);
    p.fillRect(0, 0, cell, cell, QColor(0x99, 0x99, 0x99));
    p.fillRect(cell, cell, cell, cell, QColor(0x99, 0x99, 0x99));
    return QBrush(tile);
}

} // namespace

// The map's transparent parts (what the camera cannot see) show a
// checkerboard rather than the window's own grey.
void MyImage2::paintEvent(QPaintEvent *)
{
    const QPixmap pm = pixmap(Qt::ReturnByValue);
    if (pm.isNull())
        return;
    QPainter painter(this);
    const QRect target = pixmapRect();
    painter.fillRect(target, checkerBrush());
    painter.drawPixmap(target, pm);
}
