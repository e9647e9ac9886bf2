#include "pictureloading.h"

#include <QImageReader>
#include <QSize>

namespace {

bool withinBounds(const QSize &size)
{
    return size.width() <= maxPictureSide && size.height() <= maxPictureSide
            && qint64(size.width()) * size.height() <= maxPicturePixels;
}

bool fail(QImage &image, const char **why, const char *reason)
{
    image = QImage();
    if (why)
        *why = reason;
    return false;
}

} // namespace

// A reader that cannot tell the size before decoding gives an invalid size;
// such pictures are decoded as before.
bool loadPicture(const QString &path, QImage &image, const char **why)
{
    QImageReader reader(path);
    const QSize claimed = reader.size();
    if (claimed.isValid() && !withinBounds(claimed))
        return fail(image, why, "is too large");
    image = reader.read();
    if (image.isNull())
        return fail(image, why, "cannot be read");
    return true;
}
