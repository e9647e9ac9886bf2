#pragma once
#include "mappipeline.h"

#include <QImage>
#include <QString>

// Writes a map as `format` ("png" or "jpg", whatever the file name says) at
// `quality`, encoded in memory first and then through safewrite::replaceFile:
// an earlier file stays as it was when anything fails. `error` says why.
bool writeMapFile(const QImage &map, const QString &path, const char *format, int quality,
                  QString *error = nullptr);

// Writes a JPEG map made a band of rows at a time (keptMapRows), through
// safewrite::replaceFile as writeMapFile does; the file is the one
// writeMapFile makes of the same map.
bool writeJpegMapRows(const MapRows &rows, QSize size, const QString &path, int quality, QString *error = nullptr);
