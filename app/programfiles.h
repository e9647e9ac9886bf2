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

// Where the program cannot write (installed to /usr/bin, say) its settings
// go to the user's configuration folder instead, under the same name.
inline ProgramFiles programFiles(const QString &programPath)
{
    const QFileInfo program(programPath);
    const QString stem = program.absolutePath() + "/" + program.baseName();
    ProgramFiles files{stem + ".ini", stem + "_lang.ini"};
    const QFileInfo settings(files.settings);
    const bool writable = settings.exists() ? settings.isWritable() : QFileInfo(program.absolutePath()).isWritable();
    if (!writable)
        files.settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + "/sferalo-convert/" + program.baseName() + ".ini";
    return files;
}

// The real program file, however it was started (through PATH, by a full
// path or through a symbolic link), so that one program has one settings file.
inline QString programPath()
{
    return QCoreApplication::applicationFilePath();
}
