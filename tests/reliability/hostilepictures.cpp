#include "hostilepictures.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtEndian>
#include <zlib.h>

namespace hostilepictures {

namespace {

QByteArray bigEndian(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
    return bigEndian(quint32(data.size())) + body + bigEndian(quint32(crc));
}

QByteArray png(quint32 width, quint32 height, char depth, char colourType, const QByteArray &zlibData)
{
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray(1, depth)
            + QByteArray(1, colourType) + QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlibData)
            + pngChunk("IEND", QByteArray());
}

// Deflates `chunk` zeros and ends with a full flush: a run of blocks that
// stands alone, so that it can be repeated.
QByteArray deflateZeros(z_stream &z, int chunk)
{
    QByteArray in(chunk, '\0');
    QByteArray out;
    char buffer[16384];
    z.next_in = reinterpret_cast<Bytef *>(in.data());
    z.avail_in = uInt(in.size());
    do {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        deflate(&z, Z_FULL_FLUSH);
        out.append(buffer, int(sizeof buffer - z.avail_out));
    } while (z.avail_out == 0 || z.avail_in > 0);
    return out;
}

// A zlib stream of chunk x count zeros, made without deflating them all.
QByteArray zlibZeros(int chunk, int count)
{
    z_stream z{};
    deflateInit(&z, 9);
    const QByteArray first = deflateZeros(z, chunk); // with the zlib header
    const QByteArray again = deflateZeros(z, chunk);
    deflateEnd(&z);
    QByteArray stream = first;
    for (int i = 1; i < count; ++i)
        stream += again;
    // An empty final block, then Adler-32 of n zeros: A = 1, B = n mod 65521.
    const quint64 n = quint64(chunk) * quint64(count);
    return stream + QByteArray("\x03\x00", 2) + bigEndian(quint32((n % 65521) << 16 | 1));
}

// LZW codes of 9 bits, one per pixel, with a clear code before the table
// would need wider codes: valid GIF data without any compression.
QByteArray lzwUncompressed(const QByteArray &indices)
{
    QByteArray out;
    quint32 bits = 0;
    int held = 0;
    auto put = [&](quint32 code) {
        bits |= code << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8)
            out.append(char(bits & 0xff));
    };
    for (int i = 0; i < indices.size(); ++i) {
        if (i % 250 == 0)
            put(256);
        put(quint8(indices[i]));
    }
    put(257);
    if (held > 0)
        out.append(char(bits & 0xff));
    return out;
}

QByteArray subBlocks(const QByteArray &data)
{
    QByteArray out;
    for (int i = 0; i < data.size(); i += 255) {
        const QByteArray part = data.mid(i, 255);
        out += char(part.size()) + part;
    }
    return out + '\0';
}

QByteArray littleEndian16(int v)
{
    return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff);
}

} // namespace

QImage noise(int width, int height, quint32 seed)
{
    QImage img(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, random.generate() | 0xff000000u);
    return img;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Palette entry i is the grey i; each pixel takes the grey of its green.
QByteArray gif(const QImage &image)
{
    QByteArray palette;
    for (int i = 0; i < 256; ++i)
        palette += QByteArray(3, char(i));
    QByteArray indices;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            indices += char(qGreen(image.pixel(x, y)));
    const QByteArray size = littleEndian16(image.width()) + littleEndian16(image.height());
    return "GIF89a" + size + QByteArray("\xf7\x00\x00", 3) + palette + ',' + QByteArray(4, '\0') + size + '\0'
            + '\x08' + subBlocks(lzwUncompressed(indices)) + ';';
}

QByteArray pngClaiming(quint32 width, quint32 height)
{
    const QByteArray firstRow(1 + 4 * 1024, '\0');
    return png(width, height, 8, 6, qCompress(firstRow).mid(4));
}

QByteArray zeroPng(quint32 width, quint32 height)
{
    const int rowBytes = 1 + int((width + 7) / 8);
    int rowsPerChunk = 1;
    while (rowsPerChunk < 100 && height % quint32(rowsPerChunk * 10) == 0)
        rowsPerChunk *= 10;
    return png(width, height, 1, 0, zlibZeros(rowBytes * rowsPerChunk, int(height) / rowsPerChunk));
}

} // namespace hostilepictures
