#pragma once
// The common PNGs (8-bit RGB and RGBA, not interlaced, no colour chunks)
// inflated in one piece by libdeflate and unfiltered with vector code:
// the same pixels, format and density Qt's reader gives, in about a third
// of its time. Everything else is left to Qt.
#include <QByteArray>
#include <QImage>

// Decodes `bytes` into `image` when the file is of the kind covered and
// reads cleanly; `image` is used when it already has the size and format
// (Format_RGB32 for RGB, Format_ARGB32 for RGBA). False, with `image`
// untouched, for any file Qt is to read: other kinds, damaged data, not
// enough memory.
bool decodePngFast(const QByteArray &bytes, QImage *image);
