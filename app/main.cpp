#include "bytepaths.h"
#include "commandline.h"
#include "mainwindow.h"
#include "programfiles.h"
#include "qttranslation.h"
#include "quitonsignal.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // Before any argument or file name becomes a string.
    useByteSafeFileNames();
    const CommandLine line = commandLine(argc, argv);
    if (line.batch)
        prepareSilentBatch();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // Qt sees the program's name alone: every argument after it is a path
    // for the program, never one of Qt's own options (-style, -platform ...).
    static int qtArgc = 1;
    static char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    const ProgramFiles files = programFiles(programPath());
    // Before any box: the buttons of Qt's own boxes and dialogs speak the
    // interface's language.
    QTranslator qtTexts;
    installQtTranslation(qtTexts, qtTranslationLocale(files.language));
    MainWindow window;
    window.commandLine = line.arguments;

    // Before reading the settings, which may already show a box.
    closeOnTerminationSignals(&window);
    window.settingFileName = writableSettings(files.settings);
    window.langFileName = files.language;
    window.readShowString();
    // Asked to stop while a box at start-up waited for an answer.
    if (terminationRequested())
        return window.batchExitCode();
    if (!line.batch)
        window.show();
    const int status = app.exec();
    return status != 0 ? status : window.batchExitCode();
}
