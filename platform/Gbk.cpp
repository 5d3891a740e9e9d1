/*
 * Converts between Qt strings and GBK bytes through iconv's CP936. Encoding reads a 65536-entry
 * table built once from per-unit conversions, so lone surrogates and unmappable units become '?'.
 * Decoding first runs iconv over the whole input and, only if that fails, walks the bytes pair by
 * pair. codeOf reads the same table.
 */
#include "Gbk.h"

#include <iconv.h>

#include <mutex>
#include <vector>

namespace {

// Sets *ok false when the converter cannot be opened or any byte fails; the output then holds what
// was converted before the failure.
QByteArray convert(const char *to, const char *from, const QByteArray &in, bool *ok)
{
    *ok = true;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) {
        *ok = false;
        return {};
    }
    QByteArray out;
    // Leaves room for four output bytes per input byte plus 16; a GBK pair becomes at most three
    // UTF-8 bytes.
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1)) {
            *ok = false;
            break;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - int(dstLeft));
    return out;
}

// GBK code of every UTF-16 unit, built once.
const std::vector<quint16> &table()
{
    static std::vector<quint16> codes;
    static std::once_flag once;
    std::call_once(once, [] {
        codes.assign(0x10000, 0);
        iconv_t cd = iconv_open("CP936", "UTF-16LE");
        for (unsigned u = 0; u < 0x10000; ++u) {
            if (u < 0x80) {
                codes[u] = quint16(u);
                continue;
            }
            // A surrogate half cannot be converted alone and stays 0, so each half of a
            // supplementary character encodes as '?'.
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            // UTF-16LE puts the low byte first: U+4E2D is sent as 0x2D, 0x4E.
            char in[2] = {char(u & 0xFF), char(u >> 8)};
            char out[8];
            char *src = in;
            size_t srcLeft = 2;
            char *dst = out;
            size_t dstLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1))
                continue;
            const size_t n = sizeof out - dstLeft;
            if (n == 1)
                codes[u] = quint8(out[0]);
            else if (n == 2)
                codes[u] = quint16((quint8(out[0]) << 8) | quint8(out[1]));
        }
        iconv_close(cd);
    });
    return codes;
}

}  // namespace

namespace gbk {

QByteArray encode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    const auto &codes = table();
    for (QChar ch : text) {
        const quint16 code = codes[ch.unicode()];
        // Zero is the unmapped marker, except for U+0000 itself, which is written as a zero byte.
        if (code == 0 && ch.unicode() != 0)
            out.append('?');
        else if (code < 0x100)
            out.append(char(code));
        else {
            out.append(char(code >> 8));
            out.append(char(code & 0xFF));
        }
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    bool ok = false;
    QByteArray utf8 = convert("UTF-8", "CP936", bytes, &ok);
    if (ok)
        return QString::fromUtf8(utf8);
    // Decode what can be decoded, byte pair by byte pair.
    QString result;
    int i = 0;
    while (i < bytes.size()) {
        const quint8 b = quint8(bytes[i]);
        if (b < 0x80) {
            result.append(QChar(b));
            ++i;
            continue;
        }
        // A lead byte at the very end has no trail, so it always becomes U+FFFD.
        const int len = (i + 1 < bytes.size()) ? 2 : 1;
        bool pairOk = false;
        QByteArray one = convert("UTF-8", "CP936", bytes.mid(i, len), &pairOk);
        if (pairOk && len == 2) {
            result.append(QString::fromUtf8(one));
            i += 2;
        } else {
            result.append(QChar(0xFFFD));
            i += 1;
        }
    }
    return result;
}

quint16 codeOf(char16_t unit)
{
    return table()[unit];
}

}  // namespace gbk
