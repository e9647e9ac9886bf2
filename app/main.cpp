#include "mainwindow.h"
#include "programfiles.h"
#include "quitonsignal.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    MainWindow window;

    const ProgramFiles files = programFiles(programPath());
    window.settingFileName = files.settings;
    window.langFileName = files.language;
    window.readShowString();
    closeOnTerminationSignals(&window);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.at(1) != QLatin1String("/batch"))
        window.show();
    const int status = app.exec();
    return status != 0 ? status : window.batchExitCode();
}
