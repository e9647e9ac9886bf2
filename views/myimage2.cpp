#include "myimage2.h"

MyImage2::MyImage2(QWidget *parent)
    : MyImage(parent)
{
}

void MyImage2::mouseMoveEvent(QMouseEvent *event)
{
    if (leftPressed)
        MyImage::mouseMoveEvent(event);
}

void MyImage2::paintEvent(QPaintEvent *)
{
    paintPixmap(false);
}
