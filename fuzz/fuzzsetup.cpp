/*
 * Mutes Qt's messages process-wide by installing a handler that does nothing.
 */
#include "fuzzsetup.h"

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

void silenceQt()
{
    qInstallMessageHandler(dropMessage);
}
