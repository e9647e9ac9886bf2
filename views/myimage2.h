#pragma once
#include "myimage.h"

// The preview's image label: the source view's press and release handling,
// but no hover reports and no smoothing when it scales.
class MyImage2 : public MyImage
{
    Q_OBJECT

public:
    explicit MyImage2(QWidget *parent = nullptr);

protected:
    // The preview shows its pixmap.
    QSize contentSize() const override { return pixmap(Qt::ReturnByValue).size(); }
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
