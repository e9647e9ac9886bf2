#pragma once
#include <QImage>
#include <QString>
#include <QStringList>

// The largest picture the program takes. Qt 5 sets no limit of its own: it
// allocates whatever size a file's header claims, so a few bytes can ask for
// gigabytes. A disk the engine can convert (its 16-bit offsets reach 32767
// pixels from the centre) fits into 65535 pixels each way, and beyond 2^29
// pixels the 32-bit copy every conversion makes would pass the 2 GiB that
// Qt 5 carries through all of its code; the same 2 GiB bound the picture as
// it is decoded, at the decoder's own depth (16-bit PNGs take 8 bytes a pixel).
constexpr int maxPictureSide = 65535;
constexpr qint64 maxPicturePixels = (qint64(1) << 31) / 4;
constexpr qint64 maxImageBytes = (qint64(1) << 31) - 1;

// Loads a picture, its format detected from its content. Only regular files
// are read (a FIFO would block for ever). One whose header claims a size
// beyond the bounds, or more memory than the machine has free, is refused
// before anything is decoded; a PNG, JPEG or GIF whose data ends early (a
// frame still being written) is refused as incomplete; an EXIF orientation
// is applied, as viewers show the picture. On failure `image` is null and
// `why` says why: "cannot be read", "is not a regular file", "is too large
// (needs N MB)", "is incomplete" or "not enough memory".
bool loadPicture(const QString &path, QImage &image, QString *why);
// The same, with the reason as a fixed text ("is too large" without the size).
bool loadPicture(const QString &path, QImage &image, const char **why = nullptr);

// Memory the system can still give without swapping; -1 when unknown.
qint64 availableMemoryBytes();

// The file names taken as pictures, whatever their case: .png, .jpg, .jpeg,
// .jpe and .gif.
bool hasPictureSuffix(const QString &path);
// The same as QDir name filters ("*.png", ...).
QStringList pictureNameFilters();
// A file dialog filter ("Pictures (*.gif *.png *.jpg)") with whatever picture
// patterns its list lacks added.
QString withPictureFilters(const QString &filter);
