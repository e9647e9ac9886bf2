#pragma once
// PNG maps compressed on every core: bands of rows filtered and deflated
// apart, joined into one zlib stream. The file decodes to the pixels Qt's
// writer stores for the same map (RGBA for a map with alpha, straight, as
// Qt unpremultiplies it; RGB for an opaque one) and is about its size.
#include <QByteArray>
#include <QImage>
#include <QString>

// Whether encodePng takes a map of this kind; any other goes to Qt's writer.
// Text, colour spaces and offsets are Qt's to write too.
bool pngEncodable(const QImage &map);

// The zlib level Qt's writer uses at `quality` (1 to 100): 9 at the lowest,
// 0 (stored) from 90 on.
int pngLevelForQuality(int quality);

// Encodes `map` at `level` (0 to 9) with at most `threads` workers (0: the
// engine's threads). False with `error` set when the map cannot be encoded.
bool encodePng(const QImage &map, int level, QByteArray *out, QString *error = nullptr, int threads = 0);
