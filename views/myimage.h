#pragma once
#include "viewoverlay.h"

#include <QImage>
#include <QLabel>
#include <QPoint>

// The source view: paints the picture (scaled to fit or at a zoom) with the
// circle over it, and reports presses, drags and releases in picture pixels.
// It shares the window's picture (no copy of its own) and paints only what
// is exposed: shrunk, from a reduced copy made once per scale.
class MyImage : public QLabel
{
    Q_OBJECT

public:
    explicit MyImage(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    const QImage &picture() const { return shownPicture; }
    void setOverlay(const ViewOverlay &overlay);
    const ViewOverlay &overlay() const { return shownOverlay; }
    // What the view shows at one screen pixel a picture pixel.
    QImage atActualSize() const;
    // Picture pixels per view pixel, 1 when the view does not scale.
    double scale() const;
    // Where the picture is painted, in view pixels, and how.
    QRect pixmapRect() const;
    QTransform pictureToView() const;

    // Copy of the main window's flag; the main window writes it.
    bool circleSelected = false;
    bool leftPressed = false;
    bool rightPressed = false;
    QPoint pressPos;

signals:
    void mouseleftdown(int x, int y);
    void mouseleftup(int x, int y);
    void mouserightup();
    void clicked(int x, int y);
    void size_changed(int x, int y, int r);
    void size_changing(int cx, int cy, int x1, int y1, int x2, int y2, int x, int y);
    // While a new circle is drawn: the circle the release would make.
    void band_changing(int cx, int cy, int r);
    void mouse_move(int x, int y);
    // An arrow key (the centre) or + / - (the radius) with the view focused.
    void nudge(int dx, int dy, int dr);
    // The wheel over the view: zoom by `steps` at (x, y), in view pixels.
    void zoom_at(int steps, int x, int y);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Dragging with the middle button, or the left one with Space held,
    // pans the scroll area the view is in.
    bool pan(QMouseEvent *event);

    bool hasPixmap() const;
    // The size of what the view shows.
    virtual QSize contentSize() const { return shownPicture.size(); }
    int map(int v) const;
    QPoint map(QPoint p) const;
    void paintPicture(QPainter &painter, const QRect &exposed);
    const QImage &reducedBy(int factor);
    void emitSizeChanging(QPoint current);
    void emitSizeChanged(QPoint release);
    int bandRadius(QPoint to) const;

    int keyRepeats = 0; // automatic repeats of the key held down
    bool panning = false;
    bool spaceHeld = false; // Space held: the left button pans too
    Qt::MouseButton panButton = Qt::NoButton;
    QPoint panFrom, panScroll;
    QImage shownPicture;
    ViewOverlay shownOverlay;
    QImage reduced; // the picture averaged over reducedFactor² pixels
    int reducedFactor = 0;
};
