#pragma once
#include <QImage>
#include <QString>

// The largest picture the program takes. Qt 5 sets no limit of its own: it
// allocates whatever size a file's header claims, so a few bytes can ask for
// gigabytes. A disk the engine can convert (its 16-bit offsets reach 32767
// pixels from the centre) fits into 65535 pixels each way, and beyond 2^29
// pixels the 32-bit copy every conversion makes would pass the 2 GiB that
// Qt 5 carries through all of its code.
constexpr int maxPictureSide = 65535;
constexpr qint64 maxPicturePixels = (qint64(1) << 31) / 4;

// Loads a picture, its format detected as QImage::load detects it. One whose
// header claims a size beyond the bounds is refused before anything is
// decoded. On failure `image` is null and `why`, when given, says why:
// "cannot be read" or "is too large".
bool loadPicture(const QString &path, QImage &image, const char **why = nullptr);
