#pragma once
// sferalo-map's command line: options, the files they name and the Slurm
// variables, checked before any work as the settings dialog checks them.
#include "settingsfile.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct CliOptions
{
    ConversionSettings conv;
    QStringList pictures;  // as given; "-" stands for the lines of standard input
    QStringList listFiles; // --list, in order
    QString outputFolder;  // empty: beside each picture
    QString pattern;
    int jobs = 0;    // 0: as many as the threads and the memory allow
    int threads = 0; // 0: every core
    bool fit = false; // each picture's circle found anew; the options' circle is ignored
    bool overwrite = false;
    bool quiet = false;
    QString report; // "-" for standard output
    int shard = 0;  // from 0
    int shards = 1;
    QString mosaic; // --mosaic: the job file; then `mosaicOutput` may replace its output
    QString mosaicOutput;
};

enum class Parsed { Run, Help, Version, Usage };

// Fills `options` from the arguments (program name first) and the
// environment. For Usage, `message` says what was refused and why.
Parsed parseOptions(const QStringList &arguments, const QProcessEnvironment &env, CliOptions *options,
                    QString *message);

QString helpText();
