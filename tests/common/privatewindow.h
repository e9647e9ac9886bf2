#pragma once
// A main window on settings and language files of its own in a private
// folder. Without files given they are missing, so the built-in texts and
// defaults apply. The start-up step is stopped unless asked for: it would
// read this test program's own arguments.
#include "mainwindowprobe.h"
#include "testutil.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <optional>

struct PrivateWindow
{
    // What the folder holds when the window reads it; an unset file is
    // missing, an empty text is an empty file.
    struct Files
    {
        std::optional<QByteArray> settings = std::nullopt;
        std::optional<QByteArray> language = std::nullopt;
    };
    enum class Startup { Stopped, Running };

    QTemporaryDir dir;
    MainWindow window;
    MainWindowProbe probe{window};

    PrivateWindow() : PrivateWindow(Files()) {}
    explicit PrivateWindow(const Files &files, Startup startup = Startup::Stopped)
    {
        if (startup == Startup::Stopped)
            probe.startupTimer()->stop();
        if (files.settings)
            testutil::writeFile(settingsFile(), *files.settings);
        if (files.language)
            testutil::writeFile(languageFile(), *files.language);
        window.settingFileName = settingsFile();
        window.langFileName = languageFile();
        window.readShowString();
    }
    QString path(const QString &name) const { return dir.path() + "/" + name; }
    QString settingsFile() const { return path("settings.ini"); }
    QString languageFile() const { return path("lang.ini"); }
    template <class T> T *widget(const char *name)
    {
        T *w = window.findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
};
