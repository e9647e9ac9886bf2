#include "bytepaths.h"

#include <QTextCodec>

namespace {

constexpr ushort kEscape = 0xDC00; // U+DC80 to U+DCFF stand for the bytes 0x80 to 0xFF

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes),
// with its code point; 0 when the bytes there are no such sequence.
int sequenceAt(const uchar *p, int left, uint *code)
{
    const uchar b = p[0];
    int n = 0;
    uint c = 0, least = 0;
    if (b < 0x80)
        n = 1, c = b;
    else if (b >= 0xC2 && b <= 0xDF)
        n = 2, c = b & 0x1Fu, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, c = b & 0x0Fu, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, c = b & 0x07u, least = 0x10000;
    if (n == 0 || n > left)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0u) != 0x80u)
            return 0;
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    // Overlong forms, encoded surrogates and code points beyond Unicode
    // are no valid UTF-8.
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    *code = c;
    return n;
}

void appendUtf8(uint c, QByteArray &out)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

QString decode(const char *in, int length)
{
    const auto *p = reinterpret_cast<const uchar *>(in);
    QString out;
    out.reserve(length);
    for (int i = 0; i < length;) {
        uint c = 0;
        const int n = sequenceAt(p + i, length - i, &c);
        if (n == 0) {
            out.append(QChar(ushort(kEscape + p[i])));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(ushort(c)));
        }
        i += n;
    }
    return out;
}

QByteArray encode(const QChar *in, int length)
{
    QByteArray out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) {
        const ushort u = in[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < length && in[i + 1].isLowSurrogate()) {
            appendUtf8(QChar::surrogateToUcs4(u, in[i + 1].unicode()), out);
            ++i;
        } else if (u >= kEscape + 0x80 && u <= kEscape + 0xFF) {
            out.append(char(u - kEscape));
        } else if (QChar::isSurrogate(u)) {
            out.append('?'); // a lone surrogate has no bytes of its own
        } else {
            appendUtf8(u, out);
        }
    }
    return out;
}

class ByteSafeCodec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("x-sferalo-utf-8-bytes"); }
    int mibEnum() const override { return 3106; } // a number no other codec of Qt's takes

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *) const override { return decode(in, length); }
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *) const override
    {
        return encode(in, length);
    }
};

} // namespace

void useByteSafeFileNames()
{
    // Qt owns its codecs once made.
    static QTextCodec *codec = new ByteSafeCodec;
    QTextCodec::setCodecForLocale(codec);
}

QString fileNameFromBytes(const QByteArray &bytes)
{
    return decode(bytes.constData(), bytes.size());
}

QByteArray fileNameBytes(const QString &name)
{
    return encode(name.constData(), name.size());
}
