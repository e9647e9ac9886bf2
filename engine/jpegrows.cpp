#include "jpegrows.h"

#include <QtGlobal>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>
extern "C" {
#include <jpeglib.h>
}

namespace {

struct ErrorExit
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr cinfo)
{
    auto *e = reinterpret_cast<ErrorExit *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

void silent(j_common_ptr, int) {}

// Inch or centimetre, whichever states the resolution more exactly; Qt's
// writer chooses the same way.
void setDensity(jpeg_compress_struct &c, QSize dpm)
{
    const double inchX = dpm.width() * 2.54 / 100.0, inchY = dpm.height() * 2.54 / 100.0;
    const double cmX = dpm.width() / 100.0, cmY = dpm.height() / 100.0;
    const double diffInch = qAbs(inchX - qRound(inchX)) + qAbs(inchY - qRound(inchY));
    const double diffCm = (qAbs(cmX - qRound(cmX)) + qAbs(cmY - qRound(cmY))) * 2.54;
    const bool inch = diffInch < diffCm;
    c.density_unit = inch ? 1 : 2;
    c.X_density = UINT16(inch ? qRound(inchX) : qRound(cmX));
    c.Y_density = UINT16(inch ? qRound(inchY) : qRound(cmY));
}

struct Buffers
{
    std::vector<JSAMPLE> rgb;
    std::vector<JSAMPROW> rows;
};

// Everything between setjmp and a longjmp is plain data or set up before.
bool compress(jpeg_compress_struct &c, ErrorExit &err, int quality, QSize dpm, const JpegRowBand &band,
              Buffers &b)
{
    if (setjmp(err.jump))
        return false;
    jpeg_set_defaults(&c);
    setDensity(c, dpm);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    const int h = int(c.image_height);
    while (int(c.next_scanline) < h) {
        const int first = int(c.next_scanline);
        const int count = qMin(kJpegBandRows, h - first);
        band(first, count, b.rgb.data());
        jpeg_write_scanlines(&c, b.rows.data(), JDIMENSION(count));
    }
    jpeg_finish_compress(&c);
    return true;
}

} // namespace

bool encodeJpegRows(int width, int height, int quality, QSize dotsPerMeter, const JpegRowBand &band,
                    QByteArray *out, QString *error)
{
    // JPEG's own limit on a side.
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        if (error)
            *error = QStringLiteral("a JPEG side must be 1 to %1 pixels").arg(JPEG_MAX_DIMENSION);
        return false;
    }
    Buffers b;
    b.rgb.resize(size_t(width) * 3 * kJpegBandRows);
    for (int i = 0; i < kJpegBandRows; ++i)
        b.rows.push_back(b.rgb.data() + size_t(i) * size_t(width) * 3);
    jpeg_compress_struct c;
    ErrorExit err;
    c.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = errorExit;
    err.manager.emit_message = silent;
    err.message[0] = 0;
    jpeg_create_compress(&c);
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &bytes, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    const bool done = compress(c, err, quality, dotsPerMeter, band, b);
    jpeg_destroy_compress(&c);
    if (done)
        *out = QByteArray(reinterpret_cast<const char *>(bytes), int(size));
    std::free(bytes);
    if (!done && error)
        *error = QString::fromLocal8Bit(err.message);
    return done;
}
