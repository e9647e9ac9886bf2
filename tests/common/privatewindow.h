#pragma once
// A main window on settings and language files of its own in a private
// folder (missing, so the built-in texts and defaults apply). The start-up
// step is stopped: it would read this test program's own arguments.
#include "mainwindowprobe.h"

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

struct PrivateWindow
{
    QTemporaryDir dir;
    MainWindow window;
    MainWindowProbe probe{window};

    PrivateWindow()
    {
        probe.startupTimer()->stop();
        window.settingFileName = path("settings.ini");
        window.langFileName = path("lang.ini");
        window.readShowString();
    }
    QString path(const QString &name) const { return dir.path() + "/" + name; }
    template <class T> T *widget(const char *name)
    {
        T *w = window.findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
};
