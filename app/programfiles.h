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

// The user's configuration folder of the program (~/.config/sferalo-convert),
// whatever the program file is called: main names the application so.
inline QString userConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

// Where the program cannot write its settings beside itself (installed to
// /usr/bin, say) they go to the user's configuration folder instead, under
// the same name. The file is replaced through a new one beside it, so the
// folder must be writable, and an existing file too.
inline QString writableSettings(const QString &settingsPath)
{
    const QFileInfo settings(settingsPath);
    const bool writable = QFileInfo(settings.absolutePath()).isWritable() && (!settings.exists() || settings.isWritable());
    if (writable)
        return settingsPath;
    return userConfigFolder() + "/" + settings.fileName();
}

// The language file beside the program, or else the one of that name in the
// user's configuration folder.
inline QString languageFile(const QString &besideProgram)
{
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    return userConfigFolder() + "/" + QFileInfo(besideProgram).fileName();
}

// The real program file, however it was started (through PATH, by a full
// path or through a symbolic link), so that one program has one settings file.
inline QString programPath()
{
    return QCoreApplication::applicationFilePath();
}
