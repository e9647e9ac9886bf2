// The fast decoders and the PNG map writer against Qt, libpng and PIL on
// files made here: every PNG colour type and depth, Adam7, the chunks that
// change what a reader makes of the pixels; JPEGs of every sampling,
// progressive, grey, CMYK, RGB, arithmetic, with restart markers, EXIF
// turns and densities.
#include "imagecompare.h"
#include "jpegread.h"
#include "mapfile.h"
#include "pictureloading.h"
#include "pngbytes.h"
#include "pngfixtures.h"
#include "pngread.h"
#include "pngwrite.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <random>
#include <vector>
extern "C" {
#include <jpeglib.h>
}

namespace fx = pngfixtures;

using pngbytes::be16;
using pngbytes::be32;

namespace {

// What the program read before the fast decoders: Qt's reader, turned as
// EXIF says.
QImage qtRead(const QByteArray &bytes)
{
    // The reader gets no format name and has to tell it from the bytes. A file Qt cannot read
    // comes back as a null image, which the PNG test expects for some rows.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

// Makes the reference file the tests measure against. Without it no comparison means anything, so
// a failure ends the whole run instead of one row.
QByteArray qtWrite(const QImage &map, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(map))
        qFatal("Qt cannot write: %s", qPrintable(writer.errorString()));
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A write that takes fewer bytes than given counts as a failure too.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, which the callers' comparisons with real content
// then reject.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Smooth colours with noise and some translucency, as maps and globe
// pictures have them.
QImage picture(int w, int h, QImage::Format format, quint32 seed)
{
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Size and seed fix the picture. This draw is made for each pixel, the one for alpha
            // only where it is used, so a change to either condition below shifts the noise of all
            // later pixels.
            const int n = int(rng() % 7);
            // Pixels with x + y a multiple of 11 are fully transparent, which wins over the second
            // rule. (0, 13) fails the first and meets the second, so its alpha is random; the rest
            // are opaque.
            const int a = (x + y) % 11 == 0 ? 0 : (x * 3 + y) % 13 == 0 ? int(rng() % 256) : 255;
            // Noise can wrap a channel: 254 + 6 becomes 4, which puts a few hard edges into the
            // smooth ramps.
            img.setPixel(x, y, qRgba((x * 255 / w + n) % 256, (y * 255 / h + n) % 256, (x + y + n) % 256, a));
        }
    return img.convertToFormat(format);
}

// --- JPEG files written with libjpeg ---------------------------------------

struct JpegSpec
{
    int width = 37;
    int height = 23;
    int quality = 85;
    // The other components stay at 1 x 1, so 2 x 2 means 4:2:0, 2 x 1 means 4:2:2 and 1 x 2 means
    // 4:4:0.
    int hSample = 2, vSample = 2; // of the first component
    bool progressive = false;
    bool optimize = false;
    bool arithmetic = false;
    J_COLOR_SPACE space = JCS_YCbCr; // also JCS_GRAYSCALE, JCS_RGB, JCS_CMYK
    // A row count above 0 overrides restartBlocks in libjpeg, so set only one of the two.
    int restartRows = 0;
    int restartBlocks = 0;
    // Unit 0 makes X and Y a mere aspect ratio, 1 means dots an inch, 2 dots a centimetre.
    int densityUnit = 0, densityX = 1, densityY = 1;
    QByteArray exif; // an APP1 body
};

struct JpegError
{
    // Must stay the first member: jpegFail casts libjpeg's pointer to it back to the whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg does not allow error_exit to return, so this jumps back to the setjmp in jpegFile.
void jpegFail(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<JpegError *>(c->err)->jump, 1);
}

QByteArray jpegFile(const JpegSpec &s)
{
    const bool cmyk = s.space == JCS_CMYK, grey = s.space == JCS_GRAYSCALE;
    const int comps = cmyk ? 4 : grey ? 1 : 3;
    // The seed is fixed, so specs of equal size encode the same picture and differ only in how it
    // is written.
    const QImage src = picture(s.width, s.height, QImage::Format_RGB32, 7);
    // Rows lie end to end without padding, `comps` bytes a pixel; the scanline loop below computes
    // its row pointers from that.
    std::vector<JSAMPLE> pixels;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const QRgb p = src.pixel(x, y);
            if (grey) {
                pixels.push_back(JSAMPLE(qGray(p)));
                continue;
            }
            pixels.push_back(JSAMPLE(qRed(p)));
            pixels.push_back(JSAMPLE(qGreen(p)));
            pixels.push_back(JSAMPLE(qBlue(p)));
            // The fourth channel depends on the column only and wraps: x = 52 gives 260 - 256 = 4.
            if (cmyk)
                pixels.push_back(JSAMPLE((x * 5) % 256));
        }
    jpeg_compress_struct c;
    JpegError err;
    // The error handler has to be in place before jpeg_create_compress, which can already report
    // an error.
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // Zero on the first pass; a later libjpeg error lands here again with 1. qFatal ends the
    // program, so nothing is released on this path.
    if (setjmp(err.jump))
        qFatal("libjpeg cannot write the fixture");
    jpeg_create_compress(&c);
    // Starting from a null pointer, libjpeg allocates and grows the buffer itself. It belongs to
    // this function, which frees it at the end.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(s.width);
    c.image_height = JDIMENSION(s.height);
    c.input_components = comps;
    // The layout of `pixels`, not of the file: RGB goes in for both YCbCr and RGB files.
    // jpeg_set_defaults reads it, so it has to be set before that call.
    c.in_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    // Has to follow jpeg_set_defaults, which picks a colour space of its own, and to come before
    // the sampling factors, which it resets.
    jpeg_set_colorspace(&c, s.space);
    // TRUE keeps the quantiser steps within the 255 of baseline files. At quality 3 the scale is
    // 1666 %, so a step of 16 would be 267 and is held at 255.
    jpeg_set_quality(&c, s.quality, TRUE);
    c.comp_info[0].h_samp_factor = s.hSample;
    c.comp_info[0].v_samp_factor = s.vSample;
    c.optimize_coding = s.optimize;
    c.arith_code = s.arithmetic;
    c.restart_in_rows = s.restartRows;
    c.restart_interval = JDIMENSION(s.restartBlocks);
    c.density_unit = UINT8(s.densityUnit);
    c.X_density = UINT16(s.densityX);
    c.Y_density = UINT16(s.densityY);
    // The scan script depends on the components and colour space, so it is made once these are
    // settled.
    if (s.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
    if (!s.exif.isEmpty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(s.exif.constData()),
                          unsigned(s.exif.size()));
    while (c.next_scanline < c.image_height) {
        // next_scanline is advanced by libjpeg. With 37 RGB pixels a row, row 2 starts at byte
        // 222.
        JSAMPROW row = pixels.data() + size_t(c.next_scanline) * size_t(s.width) * comps;
        jpeg_write_scanlines(&c, &row, 1);
    }
    // `out` and `size` are final only after this call, so the bytes are copied after it and before
    // the free.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    const QByteArray bytes(reinterpret_cast<const char *>(out), int(size));
    std::free(out);
    return bytes;
}

QByteArray exifOrientation(int orientation)
{
    // One 12-byte directory entry: tag, type 3 (a 16-bit number), a count of 1, then the value in
    // the first two of its four bytes, padded with zeros.
    const QByteArray entry = be16(0x0112) + be16(3) + be32(1) + be16(quint16(orientation)) + be16(0);
    // The length is given because the text holds zero bytes. "MM" means big-endian; the offset 8
    // counts from there and leads just past itself to the directory, which has one entry and no
    // successor.
    return QByteArray("Exif\0\0MM\0\x2a", 10) + be32(8) + be16(1) + entry + be32(0);
}

// --- decoders of the written maps ------------------------------------------

// RGBA bytes as libpng's simplified reader gives them; empty on failure.
QByteArray libpngRgba(const QByteArray &file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.constData(), size_t(file.size())))
        return QByteArray();
    // PNG_IMAGE_SIZE below depends on the format, so this comes first. Asking for RGBA puts files
    // with and without alpha into the same layout.
    image.format = PNG_FORMAT_RGBA;
    QByteArray pixels(int(PNG_IMAGE_SIZE(image)), '\0');
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    png_image_free(&image);
    return ok && !(image.warning_or_error & PNG_IMAGE_ERROR) ? pixels : QByteArray();
}

// load() forces the decoding, as open() reads little more than the header. A file PIL rejects
// raises an exception, and the exit code tells pilDecode.
const char *const kPilScript = "import sys\n"
                               "from PIL import Image\n"
                               "for p in sys.argv[1:]:\n"
                               "    im = Image.open(p)\n"
                               "    im.load()\n"
                               "    open(p + '.raw', 'wb').write(im.mode.encode() + b'\\n' + im.tobytes())\n";

// PIL's mode and bytes for each file, "<mode>\n<bytes>" in `path`.raw.
bool pilDecode(const QStringList &paths, QString *why)
{
    // One interpreter run serves all paths, so one bad file fails the whole call.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{"-c", kPilScript} + paths);
    // Also false when python3 cannot be started or takes over two minutes. stderr then may be
    // empty, so errorString is added to the message.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("python3 with PIL (Debian's python3-pil) failed: ")
                + QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
        return false;
    }
    return true;
}

} // namespace

// Qt Test runs each _data slot first to fill a table, then the slot of the same name once for each
// row. Both must agree on the names and types of the columns.
class CodecsTest : public QObject
{
    Q_OBJECT

private slots:
    void pngReadAsQtReads_data();
    void pngReadAsQtReads();
    void jpegReadAsQtReads_data();
    void jpegReadAsQtReads();
    void pngMapsDecodeAlikeEverywhere_data();
    void pngMapsDecodeAlikeEverywhere();
    void pngMapSizeNearQts_data();
    void pngMapSizeNearQts();
    void jpegMapsAreQtsFiles_data();
    void jpegMapsAreQtsFiles();

private:
    // Shared by the slots, which reuse fixed file names and overwrite them row by row. The
    // directory goes away with the object.
    QTemporaryDir dir;
};

void CodecsTest::pngReadAsQtReads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fast"); // taken by the fast decoder
    const struct
    {
        // The depths PNG allows for each colour type, 15 pairs, each made with and without Adam7.
        int type;
        QList<int> depths;
    } kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto &k : kinds)
        for (int depth : k.depths)
            for (bool interlaced : {false, true}) {
                fx::Recipe s;
                s.colourType = k.type;
                s.depth = depth;
                s.interlaced = interlaced;
                // Gives each combination its own pixels: type 2 at 8 bits with Adam7 has seed 200
                // + 16 + 1 = 217.
                s.seed = quint32(k.type * 100 + depth * 2 + interlaced);
                const bool fast = depth == 8 && (k.type == 2 || k.type == 6) && !interlaced;
                QTest::addRow("type %d, %d bits%s", k.type, depth, interlaced ? ", Adam7" : "") << fx::png(s) << fast;
            }
    fx::Recipe s;
    // The 15 bytes are the 13-letter name, its closing zero and compression method 0. qCompress
    // puts a 4-byte length before the zlib stream, which PNG does not have, so mid(4) drops it.
    const QByteArray icc = fx::chunk("iCCP", QByteArray("not a profile\0\0", 15) + qCompress("xyz").mid(4));
    const struct
    {
        const char *name;
        int type;
        bool transparent;
        QList<QByteArray> chunks;
        bool fast;
    } rows[] = {
        {"RGB with tRNS", 2, true, {}, false},
        {"grey with tRNS", 0, true, {}, false},
        {"palette with tRNS", 3, true, {}, false},
        {"RGBA with gAMA", 6, false, {fx::chunk("gAMA", be32(45455))}, false},
        {"RGB with gAMA 1.0", 2, false, {fx::chunk("gAMA", be32(100000))}, false},
        {"RGB with sRGB", 2, false, {fx::chunk("sRGB", QByteArray(1, '\0'))}, false},
        {"RGB with an iCCP chunk", 2, false, {icc}, false},
        {"RGB, 2835 dots a metre", 2, false, {fx::chunk("pHYs", be32(2835) + be32(2835) + QByteArray(1, '\1'))}, true},
        {"RGBA, a density of no unit", 6, false, {fx::chunk("pHYs", be32(3) + be32(4) + QByteArray(1, '\0'))}, true},
        {"RGB with text", 2, false, {fx::chunk("tEXt", QByteArray("Title\0globe", 11))}, true},
        {"RGBA with an unknown ancillary chunk", 6, false, {fx::chunk("zzZz", "hello")}, true},
        {"RGB with a suggested palette", 2, false, {fx::chunk("PLTE", QByteArray(9, '\x7f'))}, true},
        {"RGBA with a background colour", 6, false, {fx::chunk("bKGD", QByteArray("\0\x10\0\x20\0\x30", 6))}, true},
        {"RGB with an unknown critical chunk", 2, false, {fx::chunk("ZZZZ", "hello")}, false},
        {"RGBA with a bad CRC on text", 6, false, {fx::chunk("tEXt", QByteArray("a\0b", 3)).left(11) + "\0\0\0\0"}, false},
    };
    for (const auto &r : rows) {
        // These three fields are set anew for each row; size, depth and seed keep the defaults
        // throughout.
        s.colourType = r.type;
        s.transparent = r.transparent;
        s.chunks = r.chunks;
        QTest::newRow(r.name) << fx::png(s) << r.fast;
    }
    // Drops the chunks and transparency left by the last row of the table.
    s = fx::Recipe();
    s.width = 1001; // long rows: the vector loops and their tails
    s.height = 40;
    QTest::newRow("RGB, 1001 wide") << fx::png(s) << true;
    s.colourType = 6;
    QTest::newRow("RGBA, 1001 wide") << fx::png(s) << true;
    s.width = s.height = 1;
    QTest::newRow("RGBA, one pixel") << fx::png(s) << true;
    const QByteArray whole = fx::png(fx::Recipe());
    // lastIndexOf finds the chunk's type, and its 4-byte length stands before that. So `iend` is
    // where the IEND chunk starts and the last IDAT ends.
    const int iend = whole.lastIndexOf("IEND") - 4;
    QByteArray corrupt = whole;
    // The four bytes before `iend` are the IDAT's CRC, so 8 back is still data. The flipped bit no
    // longer agrees with that CRC.
    corrupt[iend - 8] = char(corrupt[iend - 8] ^ 0x40); // inside the last IDAT's data
    QTest::newRow("damaged image data") << corrupt << false;
    QTest::newRow("Qt's own RGBA file") << qtWrite(picture(50, 30, QImage::Format_ARGB32, 3), "png", 50) << true;
    QTest::newRow("Qt's own RGB file") << qtWrite(picture(50, 30, QImage::Format_RGB32, 3), "png", 85) << true;
}

// The fast decoder takes the common kinds and gives Qt's image; through the
// loader, every kind is what Qt's reader makes of it.
void CodecsTest::pngReadAsQtReads()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, fast);
    // Null for files Qt refuses. Such rows have fast = false, and the loader is expected to fail
    // on them as well.
    const QImage qt = qtRead(file);
    QImage direct;
    QCOMPARE(decodePngFast(file, &direct), fast);
    if (fast)
        COMPARE_IMAGES(direct, qt);
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(writeFile(path, file));
    QImage loaded;
    QCOMPARE(loadPicture(path, loaded), !qt.isNull());
    // The bits past a 1-bit row's last pixel are left unset by Qt's reader.
    const bool mono = qt.format() == QImage::Format_Mono;
    COMPARE_IMAGES(mono ? loaded.convertToFormat(QImage::Format_ARGB32) : loaded,
                   mono ? qt.convertToFormat(QImage::Format_ARGB32) : qt);
    // Checked apart, since the conversion of 1-bit images above would hide a different format or
    // palette.
    QCOMPARE(loaded.format(), qt.format());
    QCOMPARE(loaded.colorTable(), qt.colorTable());
}

void CodecsTest::jpegReadAsQtReads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fast");
    // One spec is changed from row to row, so a row inherits what the rows above it set until the
    // next `s = JpegSpec()`.
    JpegSpec s;
    QTest::newRow("baseline 4:2:0, odd size") << jpegFile(s) << true;
    s.hSample = s.vSample = 1;
    QTest::newRow("baseline 4:4:4") << jpegFile(s) << true;
    s.hSample = 2;
    QTest::newRow("baseline 4:2:2") << jpegFile(s) << true;
    s.hSample = 1;
    s.vSample = 2;
    QTest::newRow("baseline 4:4:0") << jpegFile(s) << true;
    s = JpegSpec();
    s.progressive = true;
    QTest::newRow("progressive") << jpegFile(s) << true;
    s.space = JCS_GRAYSCALE;
    QTest::newRow("progressive grey") << jpegFile(s) << true;
    s = JpegSpec();
    s.space = JCS_GRAYSCALE;
    QTest::newRow("grey") << jpegFile(s) << true;
    // The first component is still 2 x 2 here, so green and blue are stored at half the size of
    // red in both directions.
    s.space = JCS_RGB;
    QTest::newRow("RGB, not YCbCr") << jpegFile(s) << true;
    s.space = JCS_CMYK;
    QTest::newRow("CMYK") << jpegFile(s) << false;
    s = JpegSpec();
    s.optimize = true;
    QTest::newRow("optimised Huffman tables") << jpegFile(s) << true;
    // Arithmetic coding uses no Huffman tables, so the option is taken back first.
    s.optimize = false;
    s.arithmetic = true;
    QTest::newRow("arithmetic coding") << jpegFile(s) << true;
    s = JpegSpec();
    s.width = 300;
    s.height = 200;
    // With MCUs of 16 x 16 pixels this is 19 x 13 MCUs and 12 markers. Marker numbers run from 0
    // to 7, so they wrap within the file.
    s.restartRows = 1;
    QTest::newRow("a restart marker every MCU row") << jpegFile(s) << true;
    // Has to return to 0, or it would override the interval of 3 MCUs. 247 MCUs then give 82
    // markers.
    s.restartRows = 0;
    s.restartBlocks = 3;
    QTest::newRow("a restart marker every 3 MCUs") << jpegFile(s) << true;
    s = JpegSpec();
    // Orientation 6 needs the picture turned, which is left to the slower path; 1 changes nothing,
    // so the fast decoder should still accept that file.
    s.exif = exifOrientation(6);
    QTest::newRow("EXIF: turn a quarter") << jpegFile(s) << false;
    s.exif = exifOrientation(1);
    QTest::newRow("EXIF: upright") << jpegFile(s) << true;
    s = JpegSpec();
    // Different values for X and Y, so a file with the two swapped is not the same.
    s.densityUnit = 1;
    s.densityX = 300;
    s.densityY = 150;
    QTest::newRow("300 x 150 dpi") << jpegFile(s) << true;
    s.densityUnit = 2;
    s.densityX = s.densityY = 118;
    QTest::newRow("118 dots a centimetre") << jpegFile(s) << true;
    s = JpegSpec();
    s.width = s.height = 1;
    QTest::newRow("one pixel") << jpegFile(s) << true;
    s = JpegSpec();
    s.quality = 100;
    QTest::newRow("quality 100") << jpegFile(s) << true;
    s.quality = 3;
    QTest::newRow("quality 3") << jpegFile(s) << true;
    QTest::newRow("Qt's own file") << qtWrite(picture(64, 48, QImage::Format_RGB32, 5), "jpg", 90) << true;
    // Byte 40 from the end lies in the coded data. ff d5 is restart marker 5, though this file
    // sets no restart interval.
    QByteArray damaged = jpegFile(JpegSpec());
    damaged[damaged.size() - 40] = char(0xff); // a marker where none can be
    damaged[damaged.size() - 39] = char(0xd5);
    QTest::newRow("a stray restart marker in the data") << damaged << false;
}

void CodecsTest::jpegReadAsQtReads()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, fast);
    const QImage qt = qtRead(file);
    // Unlike the PNG rows, each file here must be readable by Qt, even the damaged one.
    QVERIFY(!qt.isNull());
    QImage direct;
    QCOMPARE(decodeJpegFast(file, &direct), fast);
    if (fast)
        COMPARE_IMAGES(direct, qt);
    const QString path = dir.filePath(QStringLiteral("picture.jpg"));
    QVERIFY(writeFile(path, file));
    QImage loaded;
    // Rows the fast decoder turns down, such as CMYK, must still load and match Qt.
    QVERIFY(loadPicture(path, loaded));
    COMPARE_IMAGES(loaded, qt);
}

void CodecsTest::pngMapsDecodeAlikeEverywhere_data()
{
    QTest::addColumn<QImage>("map");
    QTest::addColumn<int>("quality");
    // The same map goes through four qualities, so these rows differ in compression alone.
    const QImage premultiplied = picture(700, 1500, QImage::Format_ARGB32_Premultiplied, 1);
    QTest::newRow("premultiplied, many bands, 85") << premultiplied << 85;
    QTest::newRow("premultiplied, 50") << premultiplied << 50;
    QTest::newRow("premultiplied, 10") << premultiplied << 10;
    QTest::newRow("premultiplied, stored (95)") << premultiplied << 95;
    QTest::newRow("straight alpha, 3000 wide") << picture(3000, 90, QImage::Format_ARGB32, 2) << 85;
    // RGB32 has no alpha, and the test expects an RGB file for it and RGBA for the other formats.
    QTest::newRow("opaque") << picture(513, 700, QImage::Format_RGB32, 3) << 85;
    QTest::newRow("opaque, stored") << picture(513, 70, QImage::Format_RGB32, 3) << 100;
    QTest::newRow("one pixel") << picture(1, 1, QImage::Format_ARGB32_Premultiplied, 4) << 85;
    QTest::newRow("one row") << picture(4000, 1, QImage::Format_ARGB32_Premultiplied, 5) << 85;
    QTest::newRow("one column") << picture(1, 3000, QImage::Format_RGB32, 6) << 85;
    QImage flat(2048, 1024, QImage::Format_ARGB32_Premultiplied); // long matches across rows
    flat.fill(qRgba(10, 20, 30, 255));
    QTest::newRow("one colour") << flat << 85;
    QImage dense = picture(600, 400, QImage::Format_ARGB32_Premultiplied, 8);
    // The two axes differ, so writing one value for both would lose the density.
    dense.setDotsPerMeterX(2835);
    dense.setDotsPerMeterY(5000);
    QTest::newRow("a density of its own") << dense << 85;
}

// What Qt's writer stored, Qt, libpng and PIL find in the new file too.
void CodecsTest::pngMapsDecodeAlikeEverywhere()
{
    QFETCH(QImage, map);
    QFETCH(int, quality);
    // Shows that the map is of a kind the new writer says it takes before the file is judged.
    QVERIFY(pngEncodable(map));
    const QString ours = dir.filePath(QStringLiteral("ours.png")), theirs = dir.filePath(QStringLiteral("qt.png"));
    QString error;
    QVERIFY2(writeMapFile(map, ours, "png", quality, &error), qPrintable(error));
    const QByteArray mine = readFile(ours), qts = qtWrite(map, "png", quality);
    QVERIFY(writeFile(theirs, qts));
    // Decoded pictures are compared, not file bytes: the two writers may compress differently.
    COMPARE_IMAGES(QImage::fromData(mine, "png"), QImage::fromData(qts, "png"));
    const QByteArray libpng = libpngRgba(mine);
    // libpngRgba returns nothing on failure, and two failures would compare equal without this
    // check.
    QVERIFY(!libpng.isEmpty());
    QVERIFY(libpng == libpngRgba(qts));
    // Leaves a .raw file beside each PNG, read back below.
    QVERIFY2(pilDecode({ours, theirs}, &error), qPrintable(error));
    const QByteArray pil = readFile(ours + ".raw");
    // The first line is PIL's mode, so this checks the colour type. It also fails on a missing
    // .raw file, which reads as empty.
    QVERIFY(pil.startsWith(map.format() == QImage::Format_RGB32 ? "RGB\n" : "RGBA\n"));
    QVERIFY(pil == readFile(theirs + ".raw"));
}

void CodecsTest::pngMapSizeNearQts_data()
{
    QTest::addColumn<int>("quality");
    for (int q : {85, 60, 20, 95})
        QTest::addRow("quality %d", q) << q;
}

// A map-like picture (smooth, noisy, a transparent far side) costs at most
// 5 % more than Qt's file at every quality.
void CodecsTest::pngMapSizeNearQts()
{
    QFETCH(int, quality);
    // Starts with undefined pixels; the loop below writes each of them.
    QImage map(2048, 1024, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(9);
    for (int y = 0; y < map.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(map.scanLine(y));
        for (int x = 0; x < map.width(); ++x) {
            const int n = int(rng() % 5);
            // Columns 1501 to 2047 are zero, fully transparent; the others are opaque. Both are
            // valid premultiplied values as they stand. Red stays within 28..232, while green can
            // wrap: 255 + 4 becomes 3.
            line[x] = x > 1500 ? 0 : qRgb(int(128 + 100 * std::sin(x * 0.01)) + n, (y / 4 + n) % 256, 90 + n);
        }
    }
    QByteArray ours;
    // Encodes straight to memory and checks size only; that the pixels are right is the business
    // of pngMapsDecodeAlikeEverywhere.
    QVERIFY(encodePng(map, pngLevelForQuality(quality), &ours));
    const QByteArray qts = qtWrite(map, "png", quality);
    // Against a Qt file of 1,000,000 bytes, ours may have 1,050,000.
    QVERIFY2(ours.size() <= qts.size() * 1.05, qPrintable(QStringLiteral("%1 vs Qt's %2").arg(ours.size()).arg(qts.size())));
}

void CodecsTest::jpegMapsAreQtsFiles_data()
{
    QTest::addColumn<QImage>("map");
    QTest::addColumn<int>("quality");
    const QImage premultiplied = picture(333, 77, QImage::Format_ARGB32_Premultiplied, 1);
    QTest::newRow("premultiplied, 85") << premultiplied << 85;
    QTest::newRow("premultiplied, 1") << premultiplied << 1;
    QTest::newRow("premultiplied, 100") << premultiplied << 100;
    // A quality of -1 goes to both writers as it is, so ours has to settle on the same default as
    // Qt.
    QTest::newRow("no quality (Qt's 75)") << premultiplied << -1;
    QTest::newRow("straight alpha") << picture(64, 300, QImage::Format_ARGB32, 2) << 85;
    // 17 x 35 is one column and three rows past a multiple of 16, so the blocks at the edges need
    // filling up, and the filling must match Qt's.
    QTest::newRow("opaque") << picture(17, 35, QImage::Format_RGB32, 3) << 60;
    QImage dense = premultiplied.copy();
    // 10000 dots a metre is exactly 100 a centimetre, so no rounding enters the density.
    dense.setDotsPerMeterX(10000);
    dense.setDotsPerMeterY(10000);
    QTest::newRow("100 dots a centimetre") << dense << 85;
}

// Read from the map's own rows, the file is still Qt's to the byte.
void CodecsTest::jpegMapsAreQtsFiles()
{
    QFETCH(QImage, map);
    QFETCH(int, quality);
    const QString path = dir.filePath(QStringLiteral("map.jpg"));
    QString error;
    QVERIFY2(writeMapFile(map, path, "jpg", quality, &error), qPrintable(error));
    // Stricter than the PNG test: headers, density and coded data must all agree. An unreadable
    // file gives empty bytes and fails here.
    QCOMPARE(readFile(path), qtWrite(map, "jpg", quality));
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(CodecsTest)
#include "test_codecs.moc"
