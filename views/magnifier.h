#pragma once
#include <QPointF>
#include <QWidget>

class MyImage;

// A loupe over the view: the picture around one point, enlarged so that each
// picture pixel is a square of `zoom` screen pixels, with the view's circle
// drawn over it at the same scale.
class Magnifier : public QWidget
{
    Q_OBJECT

public:
    Magnifier(const MyImage *view, QWidget *parent);

    // `focus` in picture pixels, the top-left pixel spanning (0, 0) to (1, 1).
    void showAt(QPointF focus, int zoom);
    QPointF focus() const { return centre; }
    int zoom() const { return factor; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const MyImage *view;
    QPointF centre;
    int factor = 4;
};
