/*
 * Turns mouse, wheel and key input into signals and paints the picture with the circle over it.
 * Each mouse handler offers its event to pan() first and stops if that takes it. Otherwise a left
 * press records pressPos and leftPressed, which later moves and the release are measured against,
 * and circleSelected decides which signals they send. paintEvent() draws through paintPicture(),
 * from shownPicture or the cached copy of reducedBy(), and then adds the overlay. Sizes come from
 * the virtual contentSize(), so a subclass can show something other than shownPicture.
 */
#include "myimage.h"

#include "viewmapping.h"
#include "parallelrows.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRect>

MyImage::MyImage(QWidget *parent)
    : QLabel(parent)
{
}

// An empty pixmap (after a failed load) counts as none: there is nothing to
// point at.
bool MyImage::hasPixmap() const
{
    return !contentSize().isEmpty();
}

void MyImage::setPicture(const QImage &picture)
{
    shownPicture = picture;
    // The cached copy is known only by its factor, so it must go with the old picture; 0 matches
    // no factor paintPicture() asks for.
    reduced = QImage();
    reducedFactor = 0;
    updateGeometry();
    update();
}

void MyImage::setOverlay(const ViewOverlay &overlay)
{
    shownOverlay = overlay;
    update();
}

double MyImage::scale() const
{
    if (!hasScaledContents() || !hasPixmap())
        return 1.0;
    return viewmapping::viewScale(contentSize(), size());
}

int MyImage::map(int v) const
{
    return hasScaledContents() ? viewmapping::toPicture(v, scale()) : v;
}

QPoint MyImage::map(QPoint p) const
{
    return QPoint(map(p.x()), map(p.y()));
}

namespace {

QAbstractScrollArea *scrollAreaOf(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p))
            return area;
    return nullptr;
}

} // namespace

// True means the event is used up and the caller must do nothing more with it. Outside a scroll
// area nothing pans and events go on as ordinary ones.
bool MyImage::pan(QMouseEvent *event)
{
    QAbstractScrollArea *area = scrollAreaOf(this);
    if (!area)
        return false;
    const bool panPress = event->button() == Qt::MiddleButton || (spaceHeld && event->button() == Qt::LeftButton);
    if (event->type() == QEvent::MouseButtonPress && panPress) {
        panning = true;
        panButton = event->button();
        // Global, since scrolling moves this widget under the pointer and local positions would
        // shift with it.
        panFrom = event->globalPos();
        panScroll = QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
        return true;
    }
    if (!panning)
        return false;
    // The release still scrolls to its own position and counts as taken, so it reports no
    // selection.
    if (event->type() == QEvent::MouseButtonRelease && event->button() == panButton)
        panning = false;
    // Worked out from the press rather than the last move, so running into the end of a scroll bar
    // leaves no drift. Dragging 30 pixels left from value 100 gives 130.
    const QPoint to = panScroll - (event->globalPos() - panFrom);
    area->horizontalScrollBar()->setValue(to.x());
    area->verticalScrollBar()->setValue(to.y());
    return true;
}

void MyImage::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch is 120 units; a smaller delta such as 60 gives 0 and goes to the base
    // class.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0 || !hasPixmap()) {
        QLabel::wheelEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    emit zoom_at(steps, at.x(), at.y());
    event->accept();
}

void MyImage::mousePressEvent(QMouseEvent *event)
{
    if (pan(event))
        return;
    if (event->buttons() & Qt::LeftButton) {
        if (!hasPixmap())
            return;
        leftPressed = true;
        pressPos = event->pos();
        const QPoint p = map(pressPos);
        emit mouseleftdown(p.x(), p.y());
    }
    if (event->buttons() & Qt::RightButton)
        rightPressed = true;
}

void MyImage::emitSizeChanging(QPoint current)
{
    const QRect r = QRect(pressPos, current).normalized();
    const QPoint c = map(pressPos);
    const QPoint p = map(current);
    emit size_changing(c.x(), c.y(), map(r.left()), map(r.top()), map(r.right()), map(r.bottom()), p.x(), p.y());
    // Uses the same radius as emitSizeChanged(), so the band shown while dragging is the circle
    // the release reports.
    if (!circleSelected)
        emit band_changing(c.x(), c.y(), bandRadius(current));
}

// The larger side of the dragged rectangle, the square rule of a new circle.
int MyImage::bandRadius(QPoint to) const
{
    // Both corners count, so a click without movement is 1 by 1. Dragging from (10, 10) to (39,
    // 19) gives 30 by 10, which at scale 2 is radius 60.
    const QRect r = QRect(pressPos, to).normalized();
    return qMax(map(r.width()), map(r.height()));
}

void MyImage::mouseMoveEvent(QMouseEvent *event)
{
    if (pan(event))
        return;
    if (leftPressed) {
        if (hasPixmap())
            emitSizeChanging(event->pos());
        return;
    }
    if (circleSelected) {
        if (hasPixmap()) {
            const QPoint p = map(event->pos());
            emit mouse_move(p.x(), p.y());
        }
        return;
    }
    QLabel::mouseMoveEvent(event);
}

void MyImage::emitSizeChanged(QPoint release)
{
    const QPoint c = map(pressPos);
    emit size_changed(c.x(), c.y(), bandRadius(release));
}

void MyImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (pan(event))
        return;
    // On a release buttons() holds what is still down, so letting go of one button leaves the
    // other's press standing.
    const bool leftUp = !(event->buttons() & Qt::LeftButton);
    const bool rightUp = !(event->buttons() & Qt::RightButton);
    if (leftPressed && leftUp) {
        if (!hasPixmap())
            return;
        if (circleSelected) {
            const QPoint p = map(event->pos());
            emit mouseleftup(p.x(), p.y());
        } else {
            emitSizeChanged(event->pos());
        }
    }
    if (rightPressed && rightUp)
        emit mouserightup();
    if (leftUp)
        leftPressed = false;
    if (rightUp)
        rightPressed = false;
}

namespace {

// A held key speeds up as the nudge buttons do: the system repeats keys
// about 25 times a second, so after a second of repeats each step is five
// pixels, after three seconds twenty.
int heldKeyFactor(int repeats)
{
    // The first press counts as 0 repeats and moves one pixel; repeat 25 moves five, or fifty with
    // Shift.
    return repeats >= 75 ? 20 : repeats >= 25 ? 5 : 1;
}

} // namespace

// Arrows move the centre by a pixel (Shift: ten), + and - change the radius.
void MyImage::keyPressEvent(QKeyEvent *event)
{
    int dx = 0, dy = 0, dr = 0;
    switch (event->key()) {
    case Qt::Key_Space:
        spaceHeld = true;
        return;
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: dr = 1; break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: dr = -1; break;
    default:
        QLabel::keyPressEvent(event);
        return;
    }
    keyRepeats = event->isAutoRepeat() ? keyRepeats + 1 : 0;
    const int step = (event->modifiers() & Qt::ShiftModifier ? 10 : 1) * heldKeyFactor(keyRepeats);
    emit nudge(dx * step, dy * step, dr * step);
}

void MyImage::keyReleaseEvent(QKeyEvent *event)
{
    // Some systems send a release before each repeat; those must not end the Space pan or restart
    // the speed-up.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        spaceHeld = false;
    if (!event->isAutoRepeat())
        keyRepeats = 0;
    QLabel::keyReleaseEvent(event);
}

QRect MyImage::pixmapRect() const
{
    if (!hasPixmap())
        return QRect();
    const QSize picture = contentSize();
    if (!hasScaledContents())
        return QRect(QPoint(0, 0), picture);
    // A 4000 by 3000 picture in a 1000 by 1000 view gives 0.25, so it fills 1000 by 750 at the top
    // left.
    const double k = viewmapping::paintScale(picture, size());
    return QRect(0, 0, int(picture.width() * k), int(picture.height() * k));
}

QTransform MyImage::pictureToView() const
{
    const QRect target = pixmapRect();
    if (target.isEmpty())
        return QTransform();
    // Taken from the truncated target rather than from paintScale(), so the circle stays on the
    // picture as paintPicture() draws it.
    return QTransform::fromScale(double(target.width()) / contentSize().width(),
                                 double(target.height()) / contentSize().height());
}

namespace {

// The largest power of two picture pixels that fits in one view pixel.
int reductionFor(double viewPerPicture)
{
    // At 0.2 view pixels a picture pixel, f goes from 1 to 2 to 4 and stops, as 2 * 4 * 0.2 is
    // over 1. The cap also keeps the 32-bit sums in reduceRows() from overflowing: 4096 * 4096 *
    // 255 is just under 2^32.
    int f = 1;
    while (f < 4096 && 2.0 * f * viewPerPicture <= 1.0)
        f *= 2;
    return f;
}

// The premultiplied colour of row y, from the picture's own row where it
// has that layout.
const quint32 *premultipliedRow(const QImage &picture, int y, QImage *scratch)
{
    // RGB32 pixels carry 0xff in the top byte, so they read as opaque premultiplied ones. Other
    // formats are converted a row at a time into scratch, and the returned pointer lasts only
    // until scratch next changes.
    const QImage::Format format = picture.format();
    if (format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32)
        return reinterpret_cast<const quint32 *>(picture.constScanLine(y));
    *scratch = picture.copy(0, y, picture.width(), 1).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return reinterpret_cast<const quint32 *>(scratch->constScanLine(0));
}

// Output rows [first, last) of the box average over factor² pixels.
void reduceRows(const QImage &picture, int factor, QImage &out, int first, int last)
{
    const int w = picture.width(), h = picture.height(), ow = out.width();
    // Four channel sums for each output pixel, filled while the source rows are read in order.
    // Sums and scratch belong to this call and only rows from first up to last are written, so
    // blocks can run side by side.
    std::vector<quint32> sums(size_t(ow) * 4);
    QImage scratch;
    for (int oy = first; oy < last; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = oy * factor, y1 = qMin(h, y0 + factor);
        for (int y = y0; y < y1; ++y) {
            const quint32 *row = premultipliedRow(picture, y, &scratch);
            for (int ox = 0, x = 0; ox < ow; ++ox) {
                quint32 a = 0, r = 0, g = 0, b = 0;
                for (const int end = qMin(w, x + factor); x < end; ++x) {
                    const quint32 p = row[x];
                    a += p >> 24;
                    r += (p >> 16) & 0xff;
                    g += (p >> 8) & 0xff;
                    b += p & 0xff;
                }
                quint32 *s = &sums[size_t(ox) * 4];
                s[0] += a;
                s[1] += r;
                s[2] += g;
                s[3] += b;
            }
        }
        quint32 *dst = reinterpret_cast<quint32 *>(out.scanLine(oy));
        for (int ox = 0; ox < ow; ++ox) {
            // Boxes at the right and bottom edges may be cut short: width 10 at factor 4 leaves
            // the third box 2 columns. Dividing by the true count keeps those edges from
            // darkening, and n / 2 rounds to nearest.
            const quint32 n = quint32((y1 - y0) * (qMin(w, (ox + 1) * factor) - ox * factor));
            const quint32 *s = &sums[size_t(ox) * 4];
            dst[ox] = ((s[0] + n / 2) / n) << 24 | ((s[1] + n / 2) / n) << 16 | ((s[2] + n / 2) / n) << 8
                      | ((s[3] + n / 2) / n);
        }
    }
}

} // namespace

// Keeps one copy, rebuilt when the factor changes. If the image cannot be allocated, the result is
// null and the stored factor is 0, so the next call tries again; the caller has to check for null.
const QImage &MyImage::reducedBy(int factor)
{
    if (reducedFactor == factor)
        return reduced;
    const int ow = (shownPicture.width() + factor - 1) / factor;
    const int oh = (shownPicture.height() + factor - 1) / factor;
    reduced = QImage(ow, oh, QImage::Format_ARGB32_Premultiplied);
    reducedFactor = reduced.isNull() ? 0 : factor;
    if (reduced.isNull())
        return reduced;
    const QImage &picture = shownPicture;
    forRowBlocks(oh, 8, false, engineThreads(), [&](qint64 first, qint64 last, int) {
        reduceRows(picture, factor, reduced, int(first), int(last));
    });
    return reduced;
}

// Only the exposed part, from whole picture pixels: enlarged, each picture
// pixel shows as a square to fit the circle against; shrunk, smoothed from
// the reduced copy nearest above the view's scale.
void MyImage::paintPicture(QPainter &painter, const QRect &exposed)
{
    const QRect target = pixmapRect();
    const QRect area = exposed & target;
    if (area.isEmpty())
        return;
    const double kx = double(target.width()) / shownPicture.width();
    const double ky = double(target.height()) / shownPicture.height();
    // Widened outward to whole picture pixels, so squares keep their place whichever part is
    // exposed. At kx 4, exposed columns 5 to 9 give x0 1 and x1 3, painted from 4 to 12. right()
    // is the last column itself, hence the + 1.
    const int x0 = qMax(0, int(std::floor(area.left() / kx)));
    const int y0 = qMax(0, int(std::floor(area.top() / ky)));
    const int x1 = qMin(shownPicture.width(), int(std::ceil((area.right() + 1) / kx)));
    const int y1 = qMin(shownPicture.height(), int(std::ceil((area.bottom() + 1) / ky)));
    const QRectF dst(x0 * kx, y0 * ky, (x1 - x0) * kx, (y1 - y0) * ky);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, kx < 1.0);
    const int f = reductionFor(kx);
    const QImage &source = f > 1 ? reducedBy(f) : shownPicture;
    if (source.isNull())
        return;
    const double g = f > 1 ? 1.0 / f : 1.0;
    painter.drawImage(dst, source, QRectF(x0 * g, y0 * g, (x1 - x0) * g, (y1 - y0) * g));
}

QImage MyImage::atActualSize() const
{
    if (!hasPixmap())
        return QImage();
    // Drawing here leaves shownPicture alone: even where the conversion shares its data, QPainter
    // detaches the canvas first.
    QImage canvas = shownPicture.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&canvas);
    paintOverlay(painter, shownOverlay, QTransform(), canvas.rect());
    return canvas;
}

void MyImage::paintEvent(QPaintEvent *event)
{
    if (!hasPixmap())
        return;
    // A zoomed view is far larger than the scroll area shows of it. Hidden
    // (rendered for a grab), it shows what was asked for.
    const QRegion visible = visibleRegion();
    const QRect exposed = visible.isEmpty() ? event->rect() : event->rect() & visible.boundingRect();
    QPainter painter(this);
    paintPicture(painter, exposed);
    painter.setClipRect(exposed);
    paintOverlay(painter, shownOverlay, pictureToView(), exposed);
}
