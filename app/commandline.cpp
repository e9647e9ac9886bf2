/*
 * Turns the raw arguments into strings, then readies a batch run before Qt's application object
 * exists: platform, message handler and standard error.
 */
#include "commandline.h"

#include "failureoutput.h"

#include <QFile>
#include <QtGlobal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

CommandLine commandLine(int argc, char *argv[])
{
    CommandLine line;
    for (int i = 0; i < argc; ++i)
        line.arguments << QFile::decodeName(argv[i]);
    // Exact match in first place only: "/BATCH" or a later "/batch" leaves it false.
    line.batch = line.arguments.size() > 1 && line.arguments.at(1) == QLatin1String("/batch");
    return line;
}

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

// Libraries that write to standard error directly (libpng's default error
// handler) are sent to /dev/null; the failure lines go to the real one.
void keepStandardErrorForFailures()
{
    // Duplicated before dup2 below replaces descriptor 2, or the real stream would be lost.
    const int real = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::FILE *out = real >= 0 ? ::fdopen(real, "w") : nullptr;
    if (!out || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
        if (null >= 0)
            ::close(null);
        return;
    }
    ::close(null);
    // Line buffering sends each failure out at its newline.
    std::setvbuf(out, nullptr, _IOLBF, 0);
    failureOutput() = out;
}

void prepareSilentBatch()
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform already set by the user is kept.
    if (!display && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropMessage);
    keepStandardErrorForFailures();
}
