#include "bytepaths.h"
#include "commandline.h"
#include "mainwindow.h"
#include "programfiles.h"
#include "qttranslation.h"
#include "quitonsignal.h"
#include "uilanguage.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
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
    // One configuration folder however the program file is named.
    QCoreApplication::setApplicationName(QStringLiteral("sferalo-convert"));
    QGuiApplication::setDesktopFileName(QStringLiteral("sferalo-convert"));
    const ProgramFiles besideProgram = programFiles(programPath());
    const QString settingsFile = writableSettings(besideProgram.settings);
    const QString langFile = languageFile(besideProgram.language);
    setUiLanguage(startLanguage(settingsFile, QLocale::system().uiLanguages()));
    // Before any box: the buttons of Qt's own boxes and dialogs speak the
    // interface's language, and follow it when it is chosen anew.
    QTranslator qtTexts;
    installQtTranslation(qtTexts, qtTranslationLocale(langFile, uiLanguage()));
    MainWindow window;
    // Once the window has brought its resources in.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sferalo-convert.png")));
    window.commandLine = line.arguments;
    QObject::connect(&window, &MainWindow::languageChanged,
                     [&] { installQtTranslation(qtTexts, qtTranslationLocale(langFile, uiLanguage())); });

    // Before reading the settings, which may already show a box.
    closeOnTerminationSignals(&window);
    window.settingFileName = settingsFile;
    window.langFileName = langFile;
    window.readShowString();
    // Asked to stop while a box at start-up waited for an answer.
    if (terminationRequested())
        return window.batchExitCode();
    if (!line.batch)
        window.show();
    const int status = app.exec();
    return status != 0 ? status : window.batchExitCode();
}
