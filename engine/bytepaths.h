#pragma once
// File names are bytes, and not every name is valid UTF-8 (a name from an
// old Latin-1 system, a camera's odd firmware). Qt turns such bytes into
// U+FFFD, after which the file can be neither opened nor named. With this
// codec as the locale's, every conversion Qt makes between names and
// strings (arguments, QFile, QDir, standard output) keeps the bytes: valid
// UTF-8 reads as itself, any other byte b as the lone surrogate U+DC00 + b,
// which turns back into b (as Python's "surrogateescape" does).
#include <QByteArray>
#include <QString>

// Installs the codec as the locale's; call first thing in main().
void useByteSafeFileNames();

// The conversions themselves, for tests and for code that has bytes.
QString fileNameFromBytes(const QByteArray &bytes);
QByteArray fileNameBytes(const QString &name);
