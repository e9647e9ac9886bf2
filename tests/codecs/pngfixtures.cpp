/*
 * Builds a PNG in memory from a Recipe. A seeded generator fills one sample array for the whole
 * picture; each pass then picks its pixels from that array, and its rows are packed to the bit
 * depth, filtered and joined. The joined bytes are deflated and cut into IDAT chunks. The order of
 * the random draws is part of the result: image samples first, palette colours after, so moving a
 * draw changes the pixels that a seed stands for.
 */
#include "pngfixtures.h"

#include "pngbytes.h"

#include <QtEndian>
#include <random>
#include <vector>
#include <zlib.h>

namespace pngfixtures {

using pngbytes::be32;

namespace {

// Samples per pixel. Grey and palette both take the default, as a palette pixel is a single index.
int channels(int colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Samples packed as PNG packs them: high bits first, 16 bits big-endian.
std::vector<uchar> pack(const std::vector<quint32> &samples, int depth)
{
    std::vector<uchar> out;
    if (depth == 16) {
        for (quint32 s : samples) {
            out.push_back(uchar(s >> 8));
            out.push_back(uchar(s));
        }
        return out;
    }
    // Counts the bits used in the last byte. At depth 2 the samples 1, 2, 3 are shifted by 6, 4
    // and 2 and give 0x6c. A sample must fit its depth, or its high bits spill into the neighbour
    // before it.
    int bit = 0;
    for (quint32 s : samples) {
        if (bit == 0)
            out.push_back(0);
        out.back() |= uchar(s << (8 - depth - bit));
        bit = (bit + depth) % 8;
    }
    return out;
}

uchar paeth(int a, int b, int c)
{
    // The distances from a + b - c to a, b and c, with the sum cancelled out. Ties go to a, then
    // b: for 10, 20, 12 they are 8, 2 and 6, so b wins.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uchar(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row filtered with `type` against the row above (raw).
std::vector<uchar> filtered(const std::vector<uchar> &row, const std::vector<uchar> &up, int bpp, int type)
{
    std::vector<uchar> out(1 + row.size());
    out[0] = uchar(type);
    for (size_t i = 0; i < row.size(); ++i) {
        // Left neighbours lie bpp bytes back and count as 0 in the first pixel. `up` must be as
        // long as `row`.
        const int a = i >= size_t(bpp) ? row[i - bpp] : 0, b = up[i], c = i >= size_t(bpp) ? up[i - bpp] : 0;
        const int pred = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth(a, b, c);
        // The difference wraps modulo 256: 3 less a prediction of 5 is stored as 254.
        out[i + 1] = uchar(row[i] - pred);
    }
    return out;
}

// First column and row of a pass, and the steps between its pixels.
struct Pass
{
    int x0, y0, dx, dy;
};

} // namespace

QByteArray chunk(const char *type, const QByteArray &data)
{
    return pngbytes::chunk(type, data);
}

QByteArray png(const Recipe &s)
{
    std::mt19937 rng(s.seed);
    const int ch = channels(s.colourType);
    const quint32 maxSample = (1u << s.depth) - 1;
    const int paletteSize = s.colourType == 3 ? int(std::min<quint32>(maxSample + 1, 256)) : 0;
    // Smooth samples with noise, so that every filter has work to do.
    std::vector<quint32> image(size_t(s.width) * s.height * ch);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < ch; ++c) {
                // Scales 0..255 to the depth. At 1 bit only 255 gives 1, so nearly all set bits
                // come from the noise below.
                const quint32 smooth = quint32((x * 7 + y * 3 + c * 50) % 256) * maxSample / 255;
                const quint32 v = rng() % 4 ? smooth : rng() & maxSample;
                image[(size_t(y) * s.width + x) * ch + c] = s.colourType == 3 ? v % quint32(paletteSize) : v;
            }
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    out += chunk("IHDR", be32(quint32(s.width)) + be32(quint32(s.height))
                                 + QByteArray(1, char(s.depth)) + QByteArray(1, char(s.colourType))
                                 + QByteArray(2, '\0') + QByteArray(1, char(s.interlaced)));
    for (const QByteArray &c : s.chunks)
        out += c;
    if (s.colourType == 3) {
        QByteArray plte, trns;
        // The alpha wraps in a byte: entry 0 is fully transparent, entry 7 gets 259 - 256 = 3.
        for (int i = 0; i < paletteSize; ++i) {
            plte += char(rng());
            plte += char(rng());
            plte += char(rng());
            trns += char(i * 37);
        }
        out += chunk("PLTE", plte);
        if (s.transparent)
            out += chunk("tRNS", trns);
    } else if (s.transparent && (s.colourType == 0 || s.colourType == 2)) {
        QByteArray trns; // the first pixel's colour
        // tRNS takes two bytes a channel at any depth, so an 8-bit 0x40 becomes 00 40.
        for (int c = 0; c < ch; ++c)
            trns += QByteArray(1, char(image[size_t(c)] >> 8)) + QByteArray(1, char(image[size_t(c)]));
        out += chunk("tRNS", trns);
    }
    const std::vector<Pass> passes = s.interlaced
            ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
            : std::vector<Pass>{{0, 0, 1, 1}};
    // Filters work on whole bytes, so pixels smaller than a byte use a distance of 1.
    const int bpp = std::max(1, ch * s.depth / 8);
    QByteArray raw;
    int filter = 0;
    for (const Pass &p : passes) {
        // Rounds up: 37 columns from 4 in steps of 8 give 5, the last being column 36.
        const int w = (s.width - p.x0 + p.dx - 1) / p.dx;
        const int h = (s.height - p.y0 + p.dy - 1) / p.dy;
        // A pass without pixels must add nothing, not even filter bytes.
        if (w <= 0 || h <= 0)
            continue;
        // Starts afresh in each pass, whose first row is filtered against zeros.
        std::vector<uchar> up;
        for (int j = 0; j < h; ++j) {
            std::vector<quint32> samples;
            for (int i = 0; i < w; ++i)
                for (int c = 0; c < ch; ++c)
                    samples.push_back(image[(size_t(p.y0 + j * p.dy) * s.width + p.x0 + i * p.dx) * ch + c]);
            const std::vector<uchar> row = pack(samples, s.depth);
            if (up.empty())
                up.assign(row.size(), 0);
            const std::vector<uchar> f = filtered(row, up, bpp, filter++ % 5);
            raw.append(reinterpret_cast<const char *>(f.data()), int(f.size()));
            up = row;
        }
    }
    // Room for the worst case going in; compress2 sets it to the real length, to which z is then
    // cut.
    uLongf zSize = compressBound(uLong(raw.size()));
    QByteArray z(int(zSize), '\0');
    compress2(reinterpret_cast<Bytef *>(z.data()), &zSize, reinterpret_cast<const Bytef *>(raw.constData()),
              uLong(raw.size()), 6);
    z.truncate(int(zSize));
    // Several IDAT chunks, as writers split them.
    for (int at = 0; at < z.size(); at += 500)
        out += chunk("IDAT", z.mid(at, 500));
    out += chunk("IEND", QByteArray());
    return out;
}

} // namespace pngfixtures
