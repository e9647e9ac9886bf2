#include "mapfile.h"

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
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(quality);
        if (!writer.write(map))
            return fail(writer.errorString());
    }
    return safewrite::replaceFile(path, bytes, error);
}
