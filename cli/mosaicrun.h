#pragma once
// sferalo-map --mosaic: one map of a mosaic job's pictures.
#include "options.h"

// Reads the job, blends it and writes the map; the exit code (0 written or
// there already, 1 failed, 2 the job or the options refused). What went
// wrong goes to standard error.
int runMosaic(const CliOptions &options);
