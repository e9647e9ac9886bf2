/*
 * Three of these effects work on a copy in Format_RGB32, where a pixel is one 32-bit word that can
 * be edited in place; the JPEG step converts to that format on the way out. The blur runs one
 * colour channel at a time, first along rows and then along columns, through two float buffers.
 * Noise and stars overwrite the caller's picture and draw from a generator seeded per call.
 */
#include "globeeffects.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The weights reach three sigmas to each side, so sigma 1 gives half 3 and seven weights. Dividing
// by their sum makes them add up to 1, which keeps flat areas at their level. Sigma must be above
// 0; gaussianBlurred returns early otherwise.
std::vector<float> gaussianKernel(double sigma)
{
    const int half = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<float> k(2 * half + 1);
    double sum = 0.0;
    for (int i = -half; i <= half; ++i)
        sum += k[i + half] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float &v : k)
        v = float(v / sum);
    return k;
}

// One channel of one line, blurred along it with clamped ends.
void blurLine(const float *in, float *out, int n, int stride, const std::vector<float> &k)
{
    const int half = int(k.size() / 2);
    for (int i = 0; i < n; ++i) {
        float acc = 0.0f;
        // Positions past an end repeat the end pixel, so borders do not darken. in and out must
        // not overlap, because later pixels still read the unblurred neighbours.
        for (int j = -half; j <= half; ++j)
            acc += k[j + half] * in[std::clamp(i + j, 0, n - 1) * stride];
        out[i * stride] = acc;
    }
}

int clampLevel(double v) { return std::clamp(int(std::lround(v)), 0, 255); }

} // namespace

QImage gaussianBlurred(const QImage &picture, double sigma)
{
    QImage src = picture.convertToFormat(QImage::Format_RGB32);
    // The negated test also catches a NaN sigma.
    if (!(sigma > 0.0) || src.isNull())
        return src;
    const int w = src.width(), h = src.height();
    const std::vector<float> k = gaussianKernel(sigma);
    std::vector<float> a(size_t(w) * h), b(a.size());
    for (int c = 0; c < 3; ++c) {
        // Shifts 16, 8 and 0 select red, green and blue.
        const int shift = 16 - 8 * c;
        for (int y = 0; y < h; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
            for (int x = 0; x < w; ++x)
                a[size_t(y) * w + x] = float((line[x] >> shift) & 0xff);
        }
        for (int y = 0; y < h; ++y)
            blurLine(&a[size_t(y) * w], &b[size_t(y) * w], w, 1, k);
        // Columns go from b back into a, with the width as stride, so the final result is in a.
        for (int x = 0; x < w; ++x)
            blurLine(&b[x], &a[x], h, w, k);
        for (int y = 0; y < h; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(src.scanLine(y));
            // Only this channel's byte is replaced; the channels still to come are read unblurred.
            for (int x = 0; x < w; ++x)
                line[x] = (line[x] & ~(0xffu << shift)) | (uint(clampLevel(a[size_t(y) * w + x])) << shift);
        }
    }
    return src;
}

void addNoise(QImage *picture, double sigma, quint32 seed)
{
    *picture = picture->convertToFormat(QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < picture->height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(picture->scanLine(y));
        for (int x = 0; x < picture->width(); ++x) {
            const QRgb c = line[x];
            line[x] = qRgb(clampLevel(qRed(c) + noise(rng)), clampLevel(qGreen(c) + noise(rng)),
                           clampLevel(qBlue(c) + noise(rng)));
        }
    }
}

void addStars(QImage *picture, int count, quint32 seed)
{
    *picture = picture->convertToFormat(QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> px(0, picture->width() - 1), py(0, picture->height() - 1);
    std::uniform_int_distribution<int> size(1, 3), level(120, 255);
    // The cap ends the loop when black pixels are scarce: 5 stars get at most 500 tries.
    for (int placed = 0, tries = 0; placed < count && tries < 100 * count; ++tries) {
        const int x0 = px(rng), y0 = py(rng), n = size(rng), v = level(rng);
        if (picture->pixel(x0, y0) != qRgb(0, 0, 0))
            continue;
        for (int y = y0; y < std::min(picture->height(), y0 + n); ++y)
            for (int x = x0; x < std::min(picture->width(), x0 + n); ++x)
                picture->setPixel(x, y, qRgb(v, v, v));
        ++placed;
    }
}

QImage jpegRoundTrip(const QImage &picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", quality);
    QImage back;
    back.loadFromData(bytes, "JPEG");
    return back.convertToFormat(QImage::Format_RGB32);
}
