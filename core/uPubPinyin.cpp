// Pinyin initials by GB2312 code ranges. The level-1 characters (B0A1 to D7F9) are
// ordered by pinyin, so a range of codes stands for one initial letter.
#include "uPub.h"

#include "Gbk.h"

namespace {

struct Range {
    quint16 first;
    quint16 last;
    char letter;
};

// Range variant, inclusive bounds; anything else gives a blank.
constexpr Range kRanges[] = {
    {0xB0A1, 0xB0C4, 'A'}, {0xB0C5, 0xB2C0, 'B'}, {0xB2C1, 0xB4ED, 'C'}, {0xB4EE, 0xB6E9, 'D'},
    {0xB6EA, 0xB7A1, 'E'}, {0xB7A2, 0xB8C0, 'F'}, {0xB8C1, 0xB9FD, 'G'}, {0xB9FE, 0xBBF6, 'H'},
    {0xBBF7, 0xBFA5, 'J'}, {0xBFA6, 0xC0AB, 'K'}, {0xC0AC, 0xC2E7, 'L'}, {0xC2E8, 0xC4C2, 'M'},
    {0xC4C3, 0xC5B5, 'N'}, {0xC5B6, 0xC5BD, 'O'}, {0xC5BE, 0xC6D9, 'P'}, {0xC6DA, 0xC8BA, 'Q'},
    {0xC8BB, 0xC8F5, 'R'}, {0xC8F6, 0xCBF9, 'S'}, {0xCBFA, 0xCDD9, 'T'}, {0xCDDA, 0xCEF3, 'W'},
    {0xCEF4, 0xD188, 'X'}, {0xD189, 0xD4D0, 'Y'}, {0xD4D1, 0xD7F9, 'Z'},
};

// Table variant: the lower bound of each letter; a code takes the letter of the last
// bound not above it. Codes below B0C5 give 'a', FFFF gives nothing.
struct Bound {
    quint16 from;
    char letter;
};
constexpr Bound kBounds[] = {
    {0x0000, 'a'}, {0xB0C5, 'b'}, {0xB2C1, 'c'}, {0xB4EE, 'd'}, {0xB6EA, 'e'}, {0xB7A2, 'f'},
    {0xB8C1, 'g'}, {0xB9FE, 'h'}, {0xBBF7, 'j'}, {0xBFA8, 'k'}, {0xC0AC, 'l'}, {0xC2E8, 'm'},
    {0xC4C3, 'n'}, {0xC5B6, 'o'}, {0xC5BE, 'p'}, {0xC6DA, 'q'}, {0xC8BB, 'r'}, {0xC8F6, 's'},
    {0xCBFA, 't'}, {0xCDDA, 'w'}, {0xCEF4, 'x'}, {0xD1B9, 'y'}, {0xD4D1, 'z'},
};

char rangeLetter(quint16 code)
{
    for (const Range &r : kRanges)
        if (code >= r.first && code <= r.last)
            return r.letter;
    return ' ';
}

char tableLetter(quint16 code)
{
    char letter = 'a';
    for (const Bound &b : kBounds) {
        if (b.from > code)
            break;
        letter = b.letter;
    }
    return letter;
}

bool isLeadByte936(quint8 byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace

char PinyinInitialGbk(const QByteArray &gbkBytes)
{
    const quint8 lead = gbkBytes.size() > 0 ? quint8(gbkBytes[0]) : 0;
    const quint8 trail = gbkBytes.size() > 1 ? quint8(gbkBytes[1]) : 0;
    return rangeLetter(quint16((lead << 8) | trail));
}

QChar PinyinInitial(const QString &text)
{
    return QLatin1Char(PinyinInitialGbk(gbk::encode(text)));
}

QByteArray GetPinyinInitialsGbk(const QByteArray &gbkBytes)
{
    QByteArray out;
    out.reserve(gbkBytes.size());
    for (qsizetype i = 0; i < gbkBytes.size(); ++i) {
        const quint8 byte = quint8(gbkBytes[i]);
        if (byte < 0x80) {
            out += char(byte);
            continue;
        }
        out += PinyinInitialGbk(gbkBytes.mid(i, 2));
        ++i;   // the second byte belongs to this character (0 when it is missing)
    }
    return out;
}

QString GetPinyinInitials(const QString &text)
{
    return QString::fromLatin1(GetPinyinInitialsGbk(gbk::encode(text)));
}

QByteArray GetPinyinCodeGbk(const QByteArray &gbkBytes)
{
    // The walk ends at the first zero byte, as over a zero-terminated buffer.
    const qsizetype end = gbkBytes.indexOf('\0') < 0 ? gbkBytes.size() : gbkBytes.indexOf('\0');
    QByteArray out;
    out.reserve(end);
    for (qsizetype i = 0; i < end; ++i) {
        const quint8 byte = quint8(gbkBytes[i]);
        if (isLeadByte936(byte) && i + 1 < end) {
            const quint16 code = quint16((byte << 8) | quint8(gbkBytes[i + 1]));
            if (code != 0xFFFF)
                out += tableLetter(code);
            ++i;
        } else {
            out += char(byte);
        }
    }
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

QString GetPinyinCode(const QString &text)
{
    return gbk::decode(GetPinyinCodeGbk(gbk::encode(text)));
}
