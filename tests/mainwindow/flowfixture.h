#pragma once
// A main window on its own settings and language files (missing, so the
// built-in texts apply), with helpers to make pictures and drive its widgets.
#include "myimage.h"
#include "privatewindow.h"
#include "testutil.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

struct Flow : PrivateWindow
{
    Flow()
    {
        // Small maps keep the conversions quick.
        probe.outputSizeX() = 256;
        probe.outputSizeY() = 128;
    }
    MyImage *view() { return widget<MyImage>("label"); }
    QLineEdit *line(const char *name) { return widget<QLineEdit>(name); }
    QPushButton *button(const char *name) { return widget<QPushButton>(name); }
    QAction *action(const char *name) { return widget<QAction>(name); }
    // Buttons that open a file dialog are clicked without the mouse: after a
    // mouse click the dialog's name field has keyboard focus, and the dialog
    // answering helper's choice then does not reach it.
    void clickForDialog(const char *name) { button(name)->click(); }

    // Sets a checkable View-menu entry the way a click on it does.
    void setChecked(const char *name, bool on)
    {
        QAction *a = action(name);
        a->setChecked(!on);
        a->trigger();
    }
    // An unscaled view shows picture pixels at view pixels.
    void unscaled() { setChecked("actionAuto_Size", false); }

    QString path(const QString &name) const { return dir.path() + "/" + name; }

    // A flat picture in a colour that no overlay pen uses.
    static QImage picture(int width, int height, QColor colour = QColor(0, 64, 128))
    {
        QImage img(width, height, QImage::Format_RGB32);
        img.fill(colour);
        return img;
    }
    // A disk picture, so that conversions give maps that depend on the circle.
    static QImage diskPicture(int width, int height)
    {
        QImage img = picture(width, height);
        QPainter p(&img);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 160, 60));
        p.drawEllipse(QPoint(width / 2, height / 2), height * 2 / 5, height * 2 / 5);
        p.setBrush(Qt::white);
        p.drawEllipse(QPoint(width / 2 - height / 6, height / 2 - height / 8), height / 10, height / 10);
        return img;
    }
    QString savePicture(const QString &name, const QImage &img, const char *format = nullptr)
    {
        const QString p = path(name);
        if (!img.save(p, format))
            qFatal("cannot write %s", qPrintable(p));
        return p;
    }

    // Opens a picture the way every input path does: through loadFileName.
    void load(const QString &file)
    {
        probe.loadFileName() = file;
        probe.loadImage();
    }
    // Loads a picture with this circle already set, which selects it.
    void loadWithCircle(const QImage &img, int cx, int cy, int r)
    {
        probe.centerX() = cx;
        probe.centerY() = cy;
        probe.radius() = r;
        load(savePicture("picture.png", img));
    }

    void type(const char *name, const QString &text, bool pressReturn)
    {
        QLineEdit *l = line(name);
        l->selectAll();
        QTest::keyClicks(l, text);
        if (pressReturn)
            QTest::keyClick(l, Qt::Key_Return);
    }

    // Presses, drags and releases the left button on the view.
    void press(QPoint p) { QTest::mousePress(view(), Qt::LeftButton, Qt::NoModifier, p); }
    void release(QPoint p) { QTest::mouseRelease(view(), Qt::LeftButton, Qt::NoModifier, p); }
    void rightClick(QPoint p) { QTest::mouseClick(view(), Qt::RightButton, Qt::NoModifier, p); }
    void move(QPoint p, Qt::MouseButtons held) { sendMove(view(), p, held); }
    void drag(QPoint from, QPoint to)
    {
        press(from);
        move((from + to) / 2, Qt::LeftButton);
        move(to, Qt::LeftButton);
        release(to);
    }
    static void sendMove(QWidget *w, QPoint p, Qt::MouseButtons held)
    {
        QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    // What the view shows, in the overlay's own format.
    QImage shown() { return view()->atActualSize(); }
};

// A catch-all answer queued after the expected ones: tells whether the
// program showed one box more than the test answered for. When it did not,
// a box of our own takes the answer, so that it does not leak into later tests.
class StrayBox
{
public:
    StrayBox() { testutil::answerNextBox(&seen); }
    bool shown()
    {
        if (seen.shown)
            return true;
        QMessageBox own;
        own.setText(QStringLiteral("nothing else was shown"));
        own.setStandardButtons(QMessageBox::Ok);
        own.exec();
        return false;
    }
    testutil::BoxSeen seen;
};
