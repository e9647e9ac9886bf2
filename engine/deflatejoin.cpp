#include "deflatejoin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Bits from the lowest of the first byte on, as deflate packs them; past
// the end it reads zeros and remembers that it did.
class BitReader
{
public:
    BitReader(const uint8_t *data, size_t size) : data(data), size(size) {}

    uint32_t peek(int n)
    {
        refill();
        return look(n);
    }
    // Without a refill: after fill(), 56 bits may be read so.
    uint32_t look(int n) const { return uint32_t(buffer & ((uint64_t(1) << n) - 1)); }
    void fill() { refill(); }
    void skip(int n)
    {
        buffer >>= n;
        held -= n;
        consumed += size_t(n);
    }
    uint32_t take(int n)
    {
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    void toByte() { skip(int((8 - consumed % 8) % 8)); }
    size_t position() const { return consumed; }
    bool overrun() const { return consumed > size * 8; }
    // Skips whole bytes; only on a byte boundary.
    void skipBytes(size_t n)
    {
        const size_t at = consumed / 8 + n;
        consumed = at * 8;
        next = std::min(at, size);
        buffer = 0;
        held = 0;
    }

private:
    void refill()
    {
        if (held > 56)
            return;
        if (next + 8 <= size) {
            // Whole bytes up to 56 bits or more held, read as one word.
            uint64_t word;
            std::memcpy(&word, data + next, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            buffer |= word << held;
            next += size_t(63 - held) >> 3;
            held |= 56;
            return;
        }
        while (held <= 56) {
            buffer |= uint64_t(next < size ? data[next] : 0) << held;
            ++next;
            held += 8;
        }
    }
    const uint8_t *data;
    size_t size;
    size_t next = 0;
    size_t consumed = 0;
    uint64_t buffer = 0;
    int held = 0;
};

// A canonical Huffman code as one table indexed by the next `bits` bits:
// symbol << 4 | code length.
struct Code
{
    std::vector<uint16_t> table;
    int bits = 0;

    bool build(const uint8_t *lengths, int count)
    {
        std::array<int, 16> perLength{};
        for (int i = 0; i < count; ++i)
            ++perLength[lengths[i]];
        perLength[0] = 0;
        bits = 0;
        for (int l = 1; l < 16; ++l)
            if (perLength[l])
                bits = l;
        if (bits == 0) // no symbol at all: only an empty distance code may do
            bits = 1;
        std::array<uint32_t, 16> next{};
        uint32_t code = 0;
        for (int l = 1; l < 16; ++l) {
            code = (code + uint32_t(perLength[l - 1])) << 1;
            next[l] = code;
        }
        table.assign(size_t(1) << bits, 0);
        for (int s = 0; s < count; ++s) {
            const int l = lengths[s];
            if (!l)
                continue;
            const uint32_t c = next[l]++;
            if (c >= (1u << l))
                return false; // over-subscribed
            uint32_t reversed = 0;
            for (int i = 0; i < l; ++i)
                reversed |= ((c >> i) & 1) << (l - 1 - i);
            for (uint32_t fill = reversed; fill < table.size(); fill += 1u << l)
                table[fill] = uint16_t(s << 4 | l);
        }
        return true;
    }

    // -1 for a bit pattern no code has. `filled`: the reader holds enough.
    int decode(BitReader &in, bool filled = false) const
    {
        const uint16_t e = table[filled ? in.look(bits) : in.peek(bits)];
        if (!(e & 15))
            return -1;
        in.skip(e & 15);
        return e >> 4;
    }
};

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};

int lengthExtra(int symbol)
{
    return symbol < 265 || symbol == 285 ? 0 : (symbol - 261) / 4;
}

int distanceExtra(int symbol)
{
    return symbol < 4 ? 0 : symbol / 2 - 1;
}

bool fixedCodes(Code *lit, Code *dist)
{
    uint8_t l[288];
    std::fill(l, l + 144, 8);
    std::fill(l + 144, l + 256, 9);
    std::fill(l + 256, l + 280, 7);
    std::fill(l + 280, l + 288, 8);
    uint8_t d[32];
    std::fill(d, d + 32, 5);
    return lit->build(l, 288) && dist->build(d, 32);
}

bool dynamicCodes(BitReader &in, Code *lit, Code *dist)
{
    static constexpr int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int nlit = int(in.take(5)) + 257, ndist = int(in.take(5)) + 1, nclen = int(in.take(4)) + 4;
    uint8_t clen[19] = {};
    for (int i = 0; i < nclen; ++i)
        clen[order[i]] = uint8_t(in.take(3));
    Code lengthCode;
    if (!lengthCode.build(clen, 19))
        return false;
    uint8_t lengths[320] = {};
    for (int i = 0; i < nlit + ndist;) {
        const int s = lengthCode.decode(in);
        if (s < 0)
            return false;
        if (s < 16) {
            lengths[i++] = uint8_t(s);
            continue;
        }
        if (s == 16 && i == 0)
            return false;
        const uint8_t value = s == 16 ? lengths[i - 1] : 0;
        const int repeat = s == 16 ? 3 + int(in.take(2)) : s == 17 ? 3 + int(in.take(3)) : 11 + int(in.take(7));
        if (i + repeat > nlit + ndist)
            return false;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
    return lit->build(lengths, nlit) && dist->build(lengths + nlit, ndist);
}

// Reads the symbols of a Huffman block up to its end code.
bool skipSymbols(BitReader &in, const Code &lit, const Code &dist)
{
    // One refill a symbol: a length code, its extra bits, a distance code
    // and its extra bits take 48 bits at most.
    for (;;) {
        in.fill();
        const int s = lit.decode(in, true);
        if (s < 0 || s > 285 || in.overrun())
            return false;
        if (s < 256)
            continue;
        if (s == 256)
            return true;
        in.skip(lengthExtra(s));
        const int d = dist.decode(in, true);
        if (d < 0 || d > 29)
            return false;
        in.skip(distanceExtra(d));
    }
}

} // namespace

bool finalDeflateBlock(const uint8_t *data, size_t size, size_t *headerBit, size_t *endBit)
{
    BitReader in(data, size);
    Code lit, dist;
    for (;;) {
        const size_t header = in.position();
        const bool last = in.take(1);
        const uint32_t type = in.take(2);
        if (type == 0) {
            in.toByte();
            const uint32_t len = in.take(16), nlen = in.take(16);
            if ((len ^ 0xffff) != nlen)
                return false;
            in.skipBytes(len);
        } else if (type == 3 || !(type == 1 ? fixedCodes(&lit, &dist) : dynamicCodes(in, &lit, &dist))
                   || !skipSymbols(in, lit, dist)) {
            return false;
        }
        if (in.overrun())
            return false;
        if (last) {
            *headerBit = header;
            *endBit = in.position();
            return true;
        }
    }
}

bool leaveDeflateOpen(uint8_t *data, size_t *size)
{
    size_t header = 0, end = 0;
    if (!finalDeflateBlock(data, *size, &header, &end))
        return false;
    data[header / 8] &= uint8_t(~(1u << (header % 8)));
    // An empty stored block: its three header bits (not final, type 0) are
    // zeros after the last code, then zeros to the byte, then LEN and NLEN.
    const size_t afterHeader = end + 3;
    const size_t bytes = (afterHeader + 7) / 8;
    if (end % 8)
        data[end / 8] &= uint8_t((1u << (end % 8)) - 1);
    for (size_t i = (end + 7) / 8; i < bytes; ++i)
        data[i] = 0;
    const uint8_t lengths[4] = {0x00, 0x00, 0xff, 0xff};
    std::copy(lengths, lengths + 4, data + bytes);
    *size = bytes + 4;
    return true;
}

uint32_t adler32Combine(uint32_t first, uint32_t second, uint64_t secondLength)
{
    constexpr uint32_t base = 65521;
    const uint32_t rem = uint32_t(secondLength % base);
    uint32_t sum1 = first & 0xffff;
    uint32_t sum2 = uint32_t((uint64_t(rem) * sum1) % base);
    sum1 += (second & 0xffff) + base - 1;
    sum2 += ((first >> 16) & 0xffff) + ((second >> 16) & 0xffff) + base - rem;
    if (sum1 >= base)
        sum1 -= base;
    if (sum1 >= base)
        sum1 -= base;
    if (sum2 >= (base << 1))
        sum2 -= (base << 1);
    if (sum2 >= base)
        sum2 -= base;
    return sum1 | (sum2 << 16);
}
