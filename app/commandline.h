#pragma once
#include <QStringList>

struct CommandLine
{
    QStringList arguments; // the program's path first, as Qt would list them
    bool batch = false;    // the first argument after it is "/batch"
};

CommandLine commandLine(int argc, char *argv[]);

// A "/batch" run needs no display: without one it runs on the offscreen
// platform. Its standard error carries one line per failed file and nothing
// else, so Qt's and the libraries' own messages are dropped.
void prepareSilentBatch();
