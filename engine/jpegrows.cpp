/*
 * Compresses rows of pixels into a JPEG in memory through libjpeg. Both public encoders wrap their
 * pixels in a source that yields row pointers for one band; encode() checks the size and holds the
 * libjpeg object and the output buffer, while compress() pulls bands until the last row. A libjpeg
 * error raised inside compress() jumps back to its start and comes out as false, so success and
 * failure share one clean-up in encode().
 */
#include "jpegrows.h"

#include <QColorSpace>
#include <QtGlobal>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
extern "C" {
#include <jpeglib.h>
}

namespace {

struct ErrorExit
{
    // Must stay the first member: errorExit casts libjpeg's pointer to it back to the whole
    // struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr cinfo)
{
    // libjpeg expects its error_exit not to return, hence the jump once the text is kept.
    auto *e = reinterpret_cast<ErrorExit *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

void silent(j_common_ptr, int) {}

// Inch or centimetre, whichever states the resolution more exactly; Qt's
// writer chooses the same way.
void setDensity(jpeg_compress_struct &c, QSize dpm)
{
    // 3780 dots per metre are 96.012 per inch but 37.8 per centimetre: 0.012 off a whole number
    // against 0.2, so the inch wins.
    const double inchX = dpm.width() * 2.54 / 100.0, inchY = dpm.height() * 2.54 / 100.0;
    const double cmX = dpm.width() / 100.0, cmY = dpm.height() / 100.0;
    const double diffInch = qAbs(inchX - qRound(inchX)) + qAbs(inchY - qRound(inchY));
    // Scaled by 2.54 so that both errors are in dots per inch. On a tie the centimetre is taken:
    // 5000 gives 50 per centimetre and 127 per inch, both whole.
    const double diffCm = (qAbs(cmX - qRound(cmX)) + qAbs(cmY - qRound(cmY))) * 2.54;
    const bool inch = diffInch < diffCm;
    c.density_unit = inch ? 1 : 2;
    c.X_density = UINT16(inch ? qRound(inchX) : qRound(cmX));
    c.Y_density = UINT16(inch ? qRound(inchY) : qRound(cmY));
}

// Hands out the rows from `first` on, `count` of them, in the input's
// colour space.
using RowSource = std::function<JSAMPARRAY(int first, int count)>;

// Everything between setjmp and a longjmp is plain data or set up before.
bool compress(jpeg_compress_struct &c, ErrorExit &err, int quality, QSize dpm, const RowSource &source)
{
    if (setjmp(err.jump))
        return false;
    // Needs in_color_space set already, and resets the density, so setDensity has to follow it.
    jpeg_set_defaults(&c);
    setDensity(c, dpm);
    // TRUE caps the quantisation steps at 255, which baseline JPEG requires.
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    const int h = int(c.image_height);
    // jpeg_write_scanlines advances next_scanline: 40 rows go out as bands of 16, 16 and 8.
    while (int(c.next_scanline) < h) {
        const int first = int(c.next_scanline);
        const int count = qMin(kJpegBandRows, h - first);
        jpeg_write_scanlines(&c, source(first, count), JDIMENSION(count));
    }
    jpeg_finish_compress(&c);
    return true;
}

bool encode(int width, int height, int quality, QSize dotsPerMeter, bool bgrx, const RowSource &source,
            QByteArray *out, QString *error)
{
    // JPEG's own limit on a side.
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        if (error)
            *error = QStringLiteral("a JPEG side must be 1 to %1 pixels").arg(JPEG_MAX_DIMENSION);
        return false;
    }
    jpeg_compress_struct c;
    ErrorExit err;
    c.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = errorExit;
    err.manager.emit_message = silent;
    err.message[0] = 0;
    jpeg_create_compress(&c);
    // Null and 0 make jpeg_mem_dest allocate a buffer of its own.
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &bytes, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = bgrx ? 4 : 3;
    c.in_color_space = bgrx ? JCS_EXT_BGRX : JCS_RGB;
    const bool done = compress(c, err, quality, dotsPerMeter, source);
    jpeg_destroy_compress(&c);
    // Pointer and length are final only after jpeg_finish_compress; `out` is left alone on
    // failure.
    if (done)
        *out = QByteArray(reinterpret_cast<const char *>(bytes), int(size));
    std::free(bytes);
    if (!done && error)
        *error = QString::fromLocal8Bit(err.message);
    return done;
}

} // namespace

bool encodeJpegRows(int width, int height, int quality, QSize dotsPerMeter, const JpegRowBand &band,
                    QByteArray *out, QString *error)
{
    std::vector<JSAMPLE> rgb;
    std::vector<JSAMPROW> rows;
    // For a width out of range both vectors stay empty; encode() refuses it before the source is
    // ever called.
    if (width > 0 && width <= JPEG_MAX_DIMENSION) {
        rgb.resize(size_t(width) * 3 * kJpegBandRows);
        for (int i = 0; i < kJpegBandRows; ++i)
            rows.push_back(rgb.data() + size_t(i) * size_t(width) * 3);
    }
    // One band buffer is refilled each time, so the pointers hold only until the next call.
    const auto source = [&](int first, int count) {
        band(first, count, rgb.data());
        return rows.data();
    };
    return encode(width, height, quality, dotsPerMeter, false, source, out, error);
}

bool jpegEncodableInPlace(const QImage &map)
{
    const QImage::Format f = map.format();
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN && !map.isNull()
            && (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied)
            && map.textKeys().isEmpty() && !map.colorSpace().isValid();
}

bool encodeJpegImage(const QImage &map, int quality, QByteArray *out, QString *error)
{
    // Qt's 32-bit pixels are B, G, R, X in memory: the encoder reads them
    // as they stand, a band of row pointers at a time.
    std::vector<JSAMPROW> rows(static_cast<size_t>(kJpegBandRows));
    // libjpeg's row type is not const, but the compressor only reads the rows.
    const auto source = [&](int first, int count) {
        for (int i = 0; i < count; ++i)
            rows[size_t(i)] = const_cast<JSAMPROW>(map.constScanLine(first + i));
        return rows.data();
    };
    // Qt's writer takes no quality as 75 and none above 100.
    const int q = quality < 0 ? 75 : qMin(quality, 100);
    return encode(map.width(), map.height(), q, QSize(map.dotsPerMeterX(), map.dotsPerMeterY()), true, source, out,
                  error);
}
