/*
 * Puts a handler in front of Qt's current one and gathers messages in a list. List and previous
 * handler are file-level state, so only one MessageLog may be alive at a time.
 */
#include "messagelog.h"

#include <QMutex>

namespace testutil {

namespace {
QMutex logMutex;
QStringList *logLines = nullptr;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    {
        // Released before the previous handler runs: one that logs a message itself would
        // otherwise deadlock here.
        QMutexLocker lock(&logMutex);
        if (logLines)
            logLines->append(msg);
    }
    if (previousHandler && type != QtDebugMsg)
        previousHandler(type, ctx, msg);
}
} // namespace

MessageLog::MessageLog()
{
    // Held across the install, so another thread's message waits until both list and
    // previousHandler are set.
    QMutexLocker lock(&logMutex);
    logLines = new QStringList;
    previousHandler = qInstallMessageHandler(recordMessage);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(previousHandler);
    // A thread still inside recordMessage() either appends before this lock or finds null after
    // it.
    QMutexLocker lock(&logMutex);
    delete logLines;
    logLines = nullptr;
}

QStringList MessageLog::lines() const
{
    QMutexLocker lock(&logMutex);
    return logLines ? *logLines : QStringList();
}

bool MessageLog::contains(const QString &part) const
{
    for (const QString &l : lines())
        if (l.contains(part))
            return true;
    return false;
}

void MessageLog::clear()
{
    QMutexLocker lock(&logMutex);
    if (logLines)
        logLines->clear();
}

} // namespace testutil
