#pragma once
// Converts a run's jobs, several frames at once, with a report line per
// picture and a progress line on a terminal.
#include "joblist.h"
#include "settingsfile.h"

#include <QString>

struct RunSettings
{
    ConversionSettings conv;
    int jobs = 1;    // frames at once
    int threads = 1; // the engine's threads, each frame's included
    bool fit = false;      // each picture's circle from fitDisk, in place of conv's
    bool overwrite = false;
    bool progress = false; // a progress line on standard error
    QString report;        // a path, "-" for standard output, empty for none
};

struct RunCounts
{
    int converted = 0;
    int skipped = 0;
    int failed = 0;
    int stopped = 0; // not started: a stop signal came first
};

// SIGINT and SIGTERM from now on let the frames in flight finish and start
// no others; a second one ends the process at once.
void catchStopSignals();
// The stop signal that came, or 0.
int stopSignal();

// Frames at once that `threads` and the free memory allow, from the size of
// the first picture (a frame holds the picture, its file, the map and the
// map's file; with `ownLookups`, as with fitted circles, its lookup too).
int defaultJobs(int threads, const QString &firstPicture, const ModelSettings &settings, bool ownLookups = false);

// Runs the jobs; the exit code: 0 when every map was written or was there
// already, 1 when any failed or the run was stopped. One line per failed
// picture goes to standard error. A report that cannot be opened fails
// the run before any work.
int runJobs(const QList<Job> &jobs, const RunSettings &settings, RunCounts *counts = nullptr);
