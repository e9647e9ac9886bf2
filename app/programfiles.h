#pragma once
#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

// The settings and language files live beside the program and are named after
// it: its folder, "/", its name up to the first dot, then ".ini" or "_lang.ini".
struct ProgramFiles
{
    QString settings;
    QString language;
};

inline ProgramFiles programFiles(const QString &programPath)
{
    const QFileInfo program(programPath);
    const QString stem = program.absolutePath() + "/" + program.baseName();
    return {stem + ".ini", stem + "_lang.ini"};
}

// Where the program cannot write its settings beside itself (installed to
// /usr/bin, say) they go to the user's configuration folder instead, under
// the same name.
inline QString writableSettings(const QString &settingsPath)
{
    const QFileInfo settings(settingsPath);
    const bool writable = settings.exists() ? settings.isWritable() : QFileInfo(settings.absolutePath()).isWritable();
    if (writable)
        return settingsPath;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/sferalo-convert/"
            + settings.fileName();
}

// The real program file, however it was started (through PATH, by a full
// path or through a symbolic link), so that one program has one settings file.
inline QString programPath()
{
    return QCoreApplication::applicationFilePath();
}
