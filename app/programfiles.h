#pragma once
#include <QCoreApplication>
#include <QFileInfo>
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

// The program's own path as started; a bare name found through PATH says
// nothing about its folder, so the real file is asked for then.
inline QString programPath()
{
    const QString first = QCoreApplication::arguments().value(0);
    return first.contains('/') ? first : QCoreApplication::applicationFilePath();
}
