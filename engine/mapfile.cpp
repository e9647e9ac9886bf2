/*
 * Encodes a map completely in memory and only then hands the bytes to safewrite::replaceFile, so a
 * failed encoding never reaches the path. writeMapFile picks an encoder by format, quality and
 * pixel layout; writeJpegMapRows draws its rows from a callback instead of an image.
 */
#include "mapfile.h"

#include "jpegrows.h"
#include "pngwrite.h"
#include "safewrite.h"

#include <QBuffer>
#include <QImageWriter>

bool writeMapFile(const QImage &map, const QString &path, const char *format, int quality, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (map.isNull())
        return fail(QStringLiteral("no map to write"));
    QByteArray bytes;
    const bool png = qstricmp(format, "png") == 0;
    const bool jpeg = qstricmp(format, "jpg") == 0 || qstricmp(format, "jpeg") == 0;
    QString why;
    // A negative PNG quality, or a map that an encoder here does not take, falls through to
    // QImageWriter.
    if (png && quality >= 0 && pngEncodable(map)) {
        if (!encodePng(map, pngLevelForQuality(quality), &bytes, &why))
            return fail(why);
    } else if (jpeg && jpegEncodableInPlace(map)) {
        if (!encodeJpegImage(map, quality, &bytes, &why))
            return fail(why);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A buffer has no file name to go by, so the format is passed explicitly.
        QImageWriter writer(&buffer, format);
        writer.setQuality(quality);
        if (!writer.write(map))
            return fail(writer.errorString());
    }
    return safewrite::replaceFile(path, bytes, error);
}

bool writeJpegMapRows(const MapRows &rows, QSize size, const QString &path, int quality, QString *error)
{
    // A map made whole is a fresh image: its density is a fresh image's.
    const QImage fresh(1, 1, QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes;
    if (!encodeJpegRows(size.width(), size.height(), quality, QSize(fresh.dotsPerMeterX(), fresh.dotsPerMeterY()),
                        rows, &bytes, error))
        return false;
    return safewrite::replaceFile(path, bytes, error);
}
