#include "commandline.h"

#include <QFile>
#include <QtGlobal>

CommandLine commandLine(int argc, char *argv[])
{
    CommandLine line;
    for (int i = 0; i < argc; ++i)
        line.arguments << QFile::decodeName(argv[i]);
    line.batch = line.arguments.size() > 1 && line.arguments.at(1) == QLatin1String("/batch");
    return line;
}

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

void prepareSilentBatch()
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!display && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropMessage);
}
