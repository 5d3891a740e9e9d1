#include "PdfText.h"

#include "Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QMap>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QRawFont>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace pdftext {

namespace {

// Latin text prints without shaping: a ligature's glyph (ﬁ, ﬃ) would copy out of the
// file as the ligature character, and "office" would not be found. Scripts that need
// shaping are shaped all the same.
QFont::StyleStrategy unshaped(QFont::StyleStrategy strategy)
{
    return QFont::StyleStrategy(strategy | QFont::PreferNoShaping);
}

}  // namespace

QFont WithChineseFace(const QFont &font)
{
    QFont out = font;
    out.setFamilies({QFontInfo(font).family(), QString::fromLatin1(kChineseFace)});
    out.setStyleStrategy(unshaped(font.styleStrategy()));
    return out;
}

void UseChineseFace(QTextDocument &doc)
{
    doc.setDefaultFont(WithChineseFace(doc.defaultFont()));
    struct Span {
        int from, length;
        QTextCharFormat format;
    };
    QVector<Span> spans;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            const bool ownFamily =
                format.hasProperty(QTextFormat::FontFamily) || format.hasProperty(QTextFormat::FontFamilies);
            if (!ownFamily && !format.hasProperty(QTextFormat::FontStyleStrategy))
                continue;   // in the default font
            if (ownFamily) {
                const QStringList families = WithChineseFace(format.font()).families();
                format.clearProperty(QTextFormat::FontFamily);   // it would override the list
                format.setFontFamilies(families);
            }
            format.setFontStyleStrategy(unshaped(format.fontStyleStrategy()));
            spans.append({fragment.position(), fragment.length(), format});
        }
    QTextCursor cursor(&doc);
    for (const Span &span : spans) {
        cursor.setPosition(span.from);
        cursor.setPosition(span.from + span.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(span.format);
    }
}

namespace {

// ---------------------------------------------------------------------------
// Reading the file's structure: the objects that the cross-reference table lists

class Reader {
public:
    Reader(const QByteArray &data, qsizetype at, qsizetype end) : m_data(data), m_at(at), m_end(end) {}

    qsizetype at() const { return m_at; }
    bool atEnd() const { return m_at >= m_end; }
    void skipSpace()
    {
        while (m_at < m_end && isSpace(m_data[m_at]))
            ++m_at;
    }
    bool literal(QByteArrayView text)
    {
        if (m_end - m_at < text.size() || QByteArrayView(m_data).sliced(m_at, text.size()) != text)
            return false;
        m_at += text.size();
        return true;
    }
    // The text after any white space.
    bool word(QByteArrayView text)
    {
        skipSpace();
        return literal(text);
    }
    std::optional<qint64> number()
    {
        qint64 value = 0;
        const qsizetype start = m_at;
        while (m_at < m_end && m_at - start < 12 && m_data[m_at] >= '0' && m_data[m_at] <= '9')
            value = value * 10 + (m_data[m_at++] - '0');
        if (m_at == start || (m_at < m_end && m_data[m_at] >= '0' && m_data[m_at] <= '9'))
            return std::nullopt;
        return value;
    }
    void skip(qsizetype n) { m_at += n; }

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

private:
    const QByteArray &m_data;
    qsizetype m_at, m_end;
};

struct XrefEntry {
    QByteArray line;   // the table's 20 bytes for the object
    bool inUse = false;
    qint64 offset = 0;
    qint64 end = 0;    // where the next object or the table begins
};

struct PdfFile {
    QVector<XrefEntry> objects;   // by object number
    QVector<int> fileOrder;       // object numbers in use, by offset
    qint64 xrefAt = 0;
    QByteArray trailer;           // from "trailer" up to "startxref"
};

constexpr qsizetype kXrefLine = 20;

std::optional<PdfFile> readStructure(const QByteArray &data)
{
    PdfFile pdf;
    const qsizetype startxref = data.lastIndexOf("startxref");
    if (startxref < 0)
        return std::nullopt;
    Reader tail(data, startxref + 9, data.size());
    tail.skipSpace();
    const auto xrefAt = tail.number();
    if (!xrefAt || !tail.word("%%EOF") || *xrefAt <= 0 || *xrefAt >= startxref)
        return std::nullopt;
    pdf.xrefAt = *xrefAt;

    // One table of one section from object 0, as Qt writes it.
    Reader xref(data, pdf.xrefAt, startxref);
    if (!xref.literal("xref"))
        return std::nullopt;
    xref.skipSpace();
    const auto first = xref.number();
    xref.skipSpace();
    const auto count = xref.number();
    xref.skipSpace();
    if (first != 0 || !count || *count < 1 || *count > (startxref - xref.at()) / kXrefLine)
        return std::nullopt;
    for (qint64 n = 0; n < *count; ++n) {
        XrefEntry entry;
        entry.line = data.mid(xref.at(), kXrefLine);
        Reader line(entry.line, 0, kXrefLine);
        const auto offset = line.number();
        if (!offset || !line.literal(" ") || !line.number() || !line.literal(" "))
            return std::nullopt;
        if (line.literal("n"))
            entry.inUse = true;
        else if (!line.literal("f"))
            return std::nullopt;
        line.skipSpace();
        if (!line.atEnd())
            return std::nullopt;
        entry.offset = *offset;
        pdf.objects.append(entry);
        xref.skip(kXrefLine);
    }
    if (!xref.word("trailer"))
        return std::nullopt;
    pdf.trailer = data.mid(xref.at() - 7, startxref - (xref.at() - 7));
    if (pdf.trailer.contains("/Prev") || pdf.trailer.contains("/XRefStm"))
        return std::nullopt;   // written in increments: not Qt's

    for (int n = 0; n < pdf.objects.size(); ++n)
        if (pdf.objects[n].inUse)
            pdf.fileOrder.append(n);
    std::sort(pdf.fileOrder.begin(), pdf.fileOrder.end(),
              [&](int a, int b) { return pdf.objects[a].offset < pdf.objects[b].offset; });
    for (int i = 0; i < pdf.fileOrder.size(); ++i) {
        XrefEntry &entry = pdf.objects[pdf.fileOrder[i]];
        entry.end = i + 1 < pdf.fileOrder.size() ? pdf.objects[pdf.fileOrder[i + 1]].offset : pdf.xrefAt;
        Reader header(data, entry.offset, entry.end);
        if (entry.offset <= 0 || entry.end <= entry.offset ||
            !header.literal(QByteArray::number(pdf.fileOrder[i]) + " 0 obj"))
            return std::nullopt;
    }
    return pdf;
}

QByteArray objectBytes(const QByteArray &data, const XrefEntry &entry)
{
    return data.mid(entry.offset, entry.end - entry.offset);
}

// ---------------------------------------------------------------------------
// The fonts and their text maps

struct Type0Font {
    QByteArray postscriptName;
    int toUnicode = 0;
    QByteArray dict;
};

// A composite font's dictionary: its name and the number of its text map.
std::optional<Type0Font> type0Font(const QByteArray &object)
{
    const qsizetype open = object.indexOf("<<");
    const qsizetype close = object.indexOf(">>", open);
    if (open < 0 || close < 0 || object.indexOf("stream") >= 0)
        return std::nullopt;
    const QByteArray dict = object.mid(open, close - open);
    if (!dict.contains("/Subtype /Type0"))
        return std::nullopt;
    constexpr QByteArrayView kBaseFont = "/BaseFont /", kToUnicode = "/ToUnicode ";
    const qsizetype nameAt = dict.indexOf(kBaseFont) + kBaseFont.size();
    const qsizetype refAt = dict.indexOf(kToUnicode) + kToUnicode.size();
    if (nameAt < kBaseFont.size() || refAt < kToUnicode.size())
        return std::nullopt;
    Type0Font font;
    qsizetype nameEnd = nameAt;
    while (nameEnd < dict.size() && !Reader::isSpace(dict[nameEnd]) && dict[nameEnd] != '/' && dict[nameEnd] != '>')
        ++nameEnd;
    font.postscriptName = dict.mid(nameAt, nameEnd - nameAt);
    Reader ref(dict, refAt, dict.size());
    const auto number = ref.number();
    if (font.postscriptName.isEmpty() || !number || *number > INT_MAX || !ref.word("0"))
        return std::nullopt;
    font.toUnicode = int(*number);
    font.dict = dict;
    return font;
}

// The data of a text map's stream object, written with a direct length and no filter.
std::optional<QByteArray> streamData(const QByteArray &object, int number)
{
    Reader r(object, 0, object.size());
    if (!r.literal(QByteArray::number(number) + " 0 obj") || !r.word("<<") || !r.word("/Length"))
        return std::nullopt;
    r.skipSpace();
    const auto length = r.number();
    if (!length || !r.word(">>") || !r.word("stream"))
        return std::nullopt;
    r.literal("\r");
    if (!r.literal("\n") || *length > object.size() - r.at())
        return std::nullopt;
    const QByteArray data = object.mid(r.at(), *length);
    r.skip(*length);
    if (!r.word("endstream") || !r.word("endobj"))
        return std::nullopt;
    r.skipSpace();
    if (!r.atEnd())
        return std::nullopt;
    return data;
}

// A text map: its text before and after the mappings, and the mappings, code → text.
struct TextMap {
    QByteArray head, tail;
    QMap<quint16, QString> codes;
};

// The words of a map's mapping part: <hex>, [, ] and bare words.
QList<QByteArray> cmapTokens(const QByteArray &text)
{
    QList<QByteArray> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (Reader::isSpace(c)) {
            ++i;
        } else if (c == '<') {
            const qsizetype close = text.indexOf('>', i);
            if (close < 0)
                return {};
            tokens.append(text.mid(i, close + 1 - i));
            i = close + 1;
        } else if (c == '[' || c == ']') {
            tokens.append(QByteArray(1, c));
            ++i;
        } else {
            const qsizetype start = i;
            while (i < text.size() && !Reader::isSpace(text[i]) && text[i] != '<' && text[i] != '[' && text[i] != ']')
                ++i;
            tokens.append(text.mid(start, i - start));
        }
    }
    return tokens;
}

// The UTF-16 text of a <hex> word, four digits a unit.
std::optional<QString> hexText(const QByteArray &token)
{
    if (token.size() < 6 || (token.size() - 2) % 4 != 0 || !token.startsWith('<') || !token.endsWith('>'))
        return std::nullopt;
    QString text;
    for (qsizetype i = 1; i + 4 < token.size(); i += 4) {
        bool ok = false;
        const uint unit = token.mid(i, 4).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        text += QChar(char16_t(unit));
    }
    return text;
}

std::optional<quint16> hexCode(const QByteArray &token)
{
    const auto text = hexText(token);
    if (!text || text->size() != 1)
        return std::nullopt;
    return text->front().unicode();
}

QByteArray hex4(quint16 unit)
{
    return QByteArray::number(unit, 16).rightJustified(4, '0').toUpper();
}

std::optional<TextMap> readTextMap(const QByteArray &stream)
{
    const QByteArray space = "begincodespacerange";
    const qsizetype spaceAt = stream.indexOf(space);
    const qsizetype spaceEnd = stream.indexOf("endcodespacerange", spaceAt);
    const qsizetype tailAt = stream.indexOf("endcmap", spaceEnd);
    if (spaceAt < 0 || spaceEnd < 0 || tailAt < 0)
        return std::nullopt;
    // Two-byte codes only, as Qt's composite fonts use.
    if (cmapTokens(stream.mid(spaceAt + space.size(), spaceEnd - spaceAt - space.size())) !=
        QList<QByteArray>{"<0000>", "<FFFF>"})
        return std::nullopt;
    TextMap map;
    const qsizetype bodyAt = spaceEnd + qsizetype(strlen("endcodespacerange"));
    map.head = stream.left(bodyAt) + '\n';
    map.tail = stream.mid(tailAt);

    const QList<QByteArray> tokens = cmapTokens(stream.mid(bodyAt, tailAt - bodyAt));
    qsizetype i = 0;
    auto next = [&]() -> QByteArray { return i < tokens.size() ? tokens[i++] : QByteArray(); };
    while (i < tokens.size()) {
        bool isCount = false;
        next().toInt(&isCount);
        const QByteArray section = next();
        if (!isCount || (section != "beginbfrange" && section != "beginbfchar"))
            return std::nullopt;
        const QByteArray sectionEnd = section == "beginbfrange" ? "endbfrange" : "endbfchar";
        for (QByteArray token = next(); token != sectionEnd; token = next()) {
            const auto from = hexCode(token);
            if (!from)
                return std::nullopt;
            if (section == "beginbfchar") {
                const auto text = hexText(next());
                if (!text)
                    return std::nullopt;
                map.codes.insert(*from, *text);
                continue;
            }
            const auto to = hexCode(next());
            if (!to || *to < *from)
                return std::nullopt;
            const QByteArray target = next();
            if (target == "[") {
                for (uint code = *from; code <= *to; ++code) {
                    const auto text = hexText(next());
                    if (!text)
                        return std::nullopt;
                    map.codes.insert(quint16(code), *text);
                }
                if (next() != "]")
                    return std::nullopt;
            } else {
                // consecutive codes map to consecutive texts: the last unit counts up
                auto text = hexText(target);
                if (!text)
                    return std::nullopt;
                for (uint code = *from; code <= *to; ++code) {
                    map.codes.insert(quint16(code), *text);
                    text->back() = QChar(char16_t(text->back().unicode() + 1));
                }
            }
        }
    }
    return map;
}

QByteArray writeTextMap(const TextMap &map)
{
    QByteArray out = map.head;
    const QList<quint16> codes = map.codes.keys();
    constexpr int kPerSection = 100;   // the most one section may hold
    for (qsizetype start = 0; start < codes.size(); start += kPerSection) {
        const qsizetype end = std::min<qsizetype>(codes.size(), start + kPerSection);
        out += QByteArray::number(end - start) + " beginbfchar\n";
        for (qsizetype i = start; i < end; ++i) {
            out += '<' + hex4(codes[i]) + "> <";
            for (const QChar unit : map.codes.value(codes[i]))
                out += hex4(unit.unicode());
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    return out + map.tail;
}

// ---------------------------------------------------------------------------
// The fonts by their PostScript names

QByteArray postscriptName(const QRawFont &font)
{
    const QByteArray table = font.fontTable("name");
    const auto u16 = [&](qsizetype at) { return qFromBigEndian<quint16>(table.constData() + at); };
    if (table.size() < 6)
        return {};
    const int count = u16(2);
    const qsizetype strings = u16(4);
    for (int i = 0; i < count && 6 + 12 * (i + 1) <= table.size(); ++i) {
        const qsizetype record = 6 + 12 * i;
        const int platform = u16(record), nameId = u16(record + 6), length = u16(record + 8);
        const qsizetype at = strings + u16(record + 10);
        if (nameId != 6 || at + length > table.size())
            continue;
        QByteArray name;
        if (platform == 0 || platform == 3) {   // UTF-16, big-endian
            for (qsizetype k = 0; k + 1 < length; k += 2)
                name += char(u16(at + k) & 0x7F);
        } else if (platform == 1) {
            name = table.mid(at, length);
        } else {
            continue;
        }
        return name.replace(' ', '_');   // as the PDF writer names it
    }
    return {};
}

QString lettersOf(const QString &name)
{
    QString letters;
    for (const QChar c : name)
        if (c.isLetterOrNumber())
            letters += c.toLower();
    return letters;
}

// The installed face with that PostScript name; invalid when there is none.
QRawFont fontNamed(const QByteArray &name)
{
    // Most families spell the start of their faces' PostScript names: those first, the
    // longest match first ("Noto Sans CJK SC" before "Noto Sans").
    const QString wanted = lettersOf(QString::fromLatin1(name));
    QStringList families = QFontDatabase::families();
    const auto matched = [&](const QString &family) {
        const QString letters = lettersOf(family);
        return wanted.startsWith(letters) ? letters.size() : 0;
    };
    std::stable_sort(families.begin(), families.end(),
                     [&](const QString &a, const QString &b) { return matched(a) > matched(b); });
    for (const QString &family : std::as_const(families))
        for (const QString &style : QFontDatabase::styles(family)) {
            QFont font;
            font.setFamily(family);
            font.setStyleName(style);
            const QRawFont raw = QRawFont::fromFont(font);
            if (raw.isValid() && postscriptName(raw) == name)
                return raw;
        }
    return {};
}

quint32 glyphOf(const QRawFont &font, char32_t c)
{
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&c, 1));
    return glyphs.isEmpty() ? 0 : glyphs.first();
}

// Gives the codes of one font whose text is a character that was not printed the printed
// character with the same glyph. True when a code changed.
bool correctTextMap(TextMap &map, const QByteArray &fontName, const QSet<char32_t> &printed,
                    const QList<char32_t> &printedInOrder)
{
    auto unprinted = [&](const QString &text) {
        const QList<uint> chars = text.toUcs4();
        return chars.size() == 1 && chars.first() != 0 && !printed.contains(chars.first());
    };
    if (std::none_of(map.codes.cbegin(), map.codes.cend(), unprinted))
        return false;
    const QRawFont font = fontNamed(fontName);
    if (!font.isValid())
        return false;
    QHash<quint32, char32_t> printedByGlyph;   // the lowest printed character of each glyph
    for (const char32_t c : printedInOrder)
        if (const quint32 glyph = glyphOf(font, c))
            printedByGlyph.insert(glyph, printedByGlyph.value(glyph, c));
    bool changed = false;
    for (QString &text : map.codes) {
        if (!unprinted(text))
            continue;
        const quint32 glyph = glyphOf(font, text.toUcs4().first());
        if (glyph && printedByGlyph.contains(glyph)) {
            const char32_t c = printedByGlyph.value(glyph);
            text = QString::fromUcs4(&c, 1);
            changed = true;
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Characters beyond the Basic Multilingual Plane (emoji, rare ideographs)
//
// Qt's text map knows only glyphs that a character below U+10000 maps to: the glyph of
// 𠀋 or 😀 is left out, and the character is missing from the file's text. Such a glyph
// is told by its shape: Qt writes each glyph of its subset from the installed font's
// outline, so the subset's bounds and advance are those of the installed glyph.

// An indirect reference after a dictionary key: "/Key N 0 R" or "/Key [N 0 R]".
std::optional<int> referenceAfter(const QByteArray &dict, QByteArrayView key)
{
    const qsizetype at = dict.indexOf(key);
    if (at < 0)
        return std::nullopt;
    Reader r(dict, at + key.size(), dict.size());
    r.skipSpace();
    r.literal("[");
    r.skipSpace();
    const auto number = r.number();
    if (!number || *number <= 0 || *number > INT_MAX || !r.word("0") || !r.word("R"))
        return std::nullopt;
    return int(*number);
}

// The bytes of an object in use, kept in holder; null for a number the table lacks.
const QByteArray *objectIn(const QByteArray &data, const PdfFile &pdf, int number, QByteArray &holder)
{
    if (number <= 0 || number >= pdf.objects.size() || !pdf.objects[number].inUse)
        return nullptr;
    holder = objectBytes(data, pdf.objects[number]);
    return &holder;
}

// The data of a font file stream as Qt writes it: compressed, its size after /Length1.
std::optional<QByteArray> fontFileData(const QByteArray &object)
{
    const qsizetype streamAt = object.indexOf("stream");
    const qsizetype endAt = object.lastIndexOf("endstream");
    if (streamAt < 0 || endAt <= streamAt)
        return std::nullopt;
    const QByteArray dict = object.left(streamAt);
    if (!dict.contains("/Filter /FlateDecode"))
        return std::nullopt;
    const qsizetype sizeAt = dict.indexOf("/Length1 ");
    if (sizeAt < 0)
        return std::nullopt;
    Reader sizeReader(dict, sizeAt + 9, dict.size());
    const auto size = sizeReader.number();
    if (!size || *size <= 0 || *size > (64 << 20))
        return std::nullopt;
    qsizetype from = streamAt + 6;
    if (object.mid(from, 2) == "\r\n")
        from += 2;
    else if (object.mid(from, 1) == "\n")
        from += 1;
    qsizetype to = endAt;
    while (to > from && (object[to - 1] == '\n' || object[to - 1] == '\r'))
        --to;
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(quint32(*size), framed.data());
    framed += object.mid(from, to - from);
    const QByteArray font = qUncompress(framed);
    if (font.size() != *size)
        return std::nullopt;
    return font;
}

struct GlyphShape {
    int contours = 0;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int advance = 0;
};

// The glyphs of a TrueType font file by index, and its units per em; empty when the
// file is not one.
QVector<GlyphShape> glyphShapes(const QByteArray &ttf, int *unitsPerEm)
{
    const auto u16 = [&](qsizetype at) -> int {
        return at >= 0 && at + 2 <= ttf.size() ? qFromBigEndian<quint16>(ttf.constData() + at) : -1;
    };
    const auto s16 = [&](qsizetype at) -> int {
        return at >= 0 && at + 2 <= ttf.size() ? qFromBigEndian<qint16>(ttf.constData() + at) : 0;
    };
    const auto u32 = [&](qsizetype at) -> qint64 {
        return at >= 0 && at + 4 <= ttf.size() ? qint64(qFromBigEndian<quint32>(ttf.constData() + at)) : -1;
    };
    QHash<QByteArray, qint64> tables;
    const int count = u16(4);
    for (int i = 0; i < count && 12 + 16 * (i + 1) <= ttf.size(); ++i)
        tables.insert(ttf.mid(12 + 16 * i, 4), u32(12 + 16 * i + 8));
    for (const char *tag : {"head", "maxp", "hhea", "loca", "glyf", "hmtx"})
        if (tables.value(tag, -1) < 0 || tables.value(tag) >= ttf.size())
            return {};
    const qint64 head = tables.value("head"), loca = tables.value("loca"), glyf = tables.value("glyf"),
                 hmtx = tables.value("hmtx");
    *unitsPerEm = u16(head + 18);
    const bool longOffsets = s16(head + 50) == 1;
    const int glyphs = u16(tables.value("maxp") + 4);
    const int metrics = u16(tables.value("hhea") + 34);
    if (*unitsPerEm <= 0 || glyphs <= 0 || metrics <= 0)
        return {};
    QVector<GlyphShape> shapes(glyphs);
    for (int g = 0; g < glyphs; ++g) {
        const qint64 start = longOffsets ? u32(loca + 4 * g) : qint64(u16(loca + 2 * g)) * 2;
        const qint64 end = longOffsets ? u32(loca + 4 * (g + 1)) : qint64(u16(loca + 2 * (g + 1))) * 2;
        GlyphShape &shape = shapes[g];
        shape.advance = u16(hmtx + 4 * std::min(g, metrics - 1));
        if (start < 0 || end - start < 10)
            continue;   // no outline
        const qint64 at = glyf + start;
        shape.contours = s16(at);
        shape.xMin = s16(at + 2);
        shape.yMin = s16(at + 4);
        shape.xMax = s16(at + 6);
        shape.yMax = s16(at + 8);
    }
    return shapes;
}

// The shape of an installed glyph in the same units.
GlyphShape shapeOf(QRawFont font, quint32 glyph, int unitsPerEm)
{
    font.setPixelSize(unitsPerEm);
    const QPainterPath path = font.pathForGlyph(glyph);
    GlyphShape shape;
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).isMoveTo())
            ++shape.contours;
    const QRectF r = path.controlPointRect();   // y grows downwards
    shape.xMin = qRound(r.left());
    shape.xMax = qRound(r.right());
    shape.yMin = qRound(-r.bottom());
    shape.yMax = qRound(-r.top());
    const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{glyph});
    shape.advance = advances.isEmpty() ? 0 : qRound(advances.first().x());
    return shape;
}

int distance(const GlyphShape &a, const GlyphShape &b)
{
    if (a.contours != b.contours || a.contours <= 0)
        return INT_MAX;
    return std::abs(a.xMin - b.xMin) + std::abs(a.yMin - b.yMin) + std::abs(a.xMax - b.xMax) +
           std::abs(a.yMax - b.yMax) + std::abs(a.advance - b.advance);
}

// Gives the codes of one font that the map leaves out the printed character beyond the
// Basic Multilingual Plane whose installed glyph has their shape. True when one was added.
bool mapCharactersBeyondBmp(TextMap &map, const QByteArray &data, const PdfFile &pdf, const Type0Font &type0,
                            const QList<char32_t> &printedInOrder)
{
    QList<char32_t> beyond;
    for (const char32_t c : printedInOrder)
        if (c > 0xFFFF)
            beyond.append(c);
    if (beyond.isEmpty())
        return false;
    const QRawFont font = fontNamed(type0.postscriptName);
    if (!font.isValid())
        return false;
    QHash<quint32, char32_t> candidates;   // glyph → character
    for (const char32_t c : std::as_const(beyond))
        if (const quint32 glyph = glyphOf(font, c))
            candidates.insert(glyph, c);
    if (candidates.isEmpty())
        return false;

    QByteArray descendant, descriptor, file;
    const auto descendantRef = referenceAfter(type0.dict, "/DescendantFonts");
    const QByteArray *cidFont = descendantRef ? objectIn(data, pdf, *descendantRef, descendant) : nullptr;
    const auto descriptorRef = cidFont ? referenceAfter(*cidFont, "/FontDescriptor") : std::nullopt;
    const QByteArray *fontDescriptor = descriptorRef ? objectIn(data, pdf, *descriptorRef, descriptor) : nullptr;
    const auto fileRef = fontDescriptor ? referenceAfter(*fontDescriptor, "/FontFile2") : std::nullopt;
    const QByteArray *fontFile = fileRef ? objectIn(data, pdf, *fileRef, file) : nullptr;
    const auto ttf = fontFile ? fontFileData(*fontFile) : std::nullopt;
    int unitsPerEm = 0;
    const QVector<GlyphShape> shapes = ttf ? glyphShapes(*ttf, &unitsPerEm) : QVector<GlyphShape>();
    if (shapes.isEmpty())
        return false;

    QHash<quint32, GlyphShape> installed;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it)
        installed.insert(it.key(), shapeOf(font, it.key(), unitsPerEm));
    // A code is told by the glyph closest in shape, within a twentieth of the em.
    const int tolerance = unitsPerEm / 20;
    bool changed = false;
    for (int code = 1; code < shapes.size() && code <= 0xFFFF; ++code) {
        const QString known = map.codes.value(quint16(code));
        if (!known.isEmpty() && known != QString(QChar(0)))
            continue;
        int best = INT_MAX;
        char32_t bestChar = 0;
        for (auto it = installed.cbegin(); it != installed.cend(); ++it) {
            const int d = distance(shapes[code], it.value());
            if (d < best) {
                best = d;
                bestChar = candidates.value(it.key());
            }
        }
        if (best <= tolerance) {
            map.codes.insert(quint16(code), QString::fromUcs4(&bestChar, 1));
            changed = true;
        }
    }
    return changed;
}

// The file with some objects replaced, and a cross-reference table for the new offsets.
QByteArray rebuild(const QByteArray &data, const PdfFile &pdf, const QHash<int, QByteArray> &replaced)
{
    QByteArray out;
    out.reserve(data.size() + 64 * replaced.size());
    const qint64 firstAt = pdf.objects[pdf.fileOrder.first()].offset;
    out += data.left(firstAt);
    QVector<qint64> offsets(pdf.objects.size(), 0);
    for (const int n : pdf.fileOrder) {
        offsets[n] = out.size();
        out += replaced.contains(n) ? replaced.value(n) : objectBytes(data, pdf.objects[n]);
    }
    const qint64 xrefAt = out.size();
    out += "xref\n0 " + QByteArray::number(pdf.objects.size()) + '\n';
    for (int n = 0; n < pdf.objects.size(); ++n) {
        QByteArray line = pdf.objects[n].line;
        if (pdf.objects[n].inUse)
            line.replace(0, 10, QByteArray::number(offsets[n]).rightJustified(10, '0'));
        out += line;
    }
    out += pdf.trailer;
    out += "startxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

}  // namespace

namespace {

Repair repairText(const QString &path, const QByteArray &data, const QString &printedText)
{
    const auto pdf = readStructure(data);
    if (!pdf || pdf->fileOrder.isEmpty())
        return Repair::NotRepaired;

    QSet<char32_t> printed;
    for (const uint c : printedText.toUcs4())
        printed.insert(c);
    QList<char32_t> printedInOrder(printed.cbegin(), printed.cend());
    std::sort(printedInOrder.begin(), printedInOrder.end());

    QHash<int, QByteArray> replaced;
    for (const int n : pdf->fileOrder) {
        const auto font = type0Font(objectBytes(data, pdf->objects[n]));
        if (!font)
            continue;
        if (font->toUnicode <= 0 || font->toUnicode >= pdf->objects.size() || !pdf->objects[font->toUnicode].inUse)
            return Repair::NotRepaired;
        const auto stream = streamData(objectBytes(data, pdf->objects[font->toUnicode]), font->toUnicode);
        auto map = stream ? readTextMap(*stream) : std::nullopt;
        if (!map)
            return Repair::NotRepaired;
        const bool corrected = correctTextMap(*map, font->postscriptName, printed, printedInOrder);
        const bool added = mapCharactersBeyondBmp(*map, data, *pdf, *font, printedInOrder);
        if (!corrected && !added)
            continue;
        const QByteArray text = writeTextMap(*map);
        replaced.insert(font->toUnicode, QByteArray::number(font->toUnicode) + " 0 obj\n<< /Length " +
                                             QByteArray::number(text.size()) + " >>\nstream\n" + text +
                                             "\nendstream\nendobj\n");
    }
    if (replaced.isEmpty())
        return Repair::Unchanged;

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return Repair::NotWritten;
    const QByteArray rebuilt = rebuild(data, *pdf, replaced);
    if (out.write(rebuilt) != rebuilt.size() || !out.commit())
        return Repair::NotWritten;
    return Repair::Rewritten;
}

// The file as Qt ends it: every object where the cross-reference table says, the table
// and the trailer after them. A file cut short by a failed write is not.
bool isWholePdf(const QByteArray &data)
{
    return data.startsWith("%PDF-") && readStructure(data).has_value();
}

// True when the disk that holds path has less than bytes left.
bool lessRoomThan(const QString &path, qint64 bytes)
{
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    return storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < bytes;
}

// Whether a write into the file failed for want of room: the room left tells a full
// disk from other failures (asked while the file still holds its room).
bool nearlyFull(const QString &path)
{
    constexpr qint64 kNearlyFull = 1 << 20;
    return lessRoomThan(path, kNearlyFull);
}

PrintOutcome failed(const QString &reason)
{
    return {PrintOutcome::Failed, reason};
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString notWrittenForRoom(const QString &path)
{
    return QStringLiteral("磁盘空间不足，PDF文件没有写完：%1").arg(shown(path));
}

QString notWrittenWhole(const QString &path)
{
    return QStringLiteral("PDF文件没有完整写入：%1").arg(shown(path));
}

}  // namespace

Repair RepairPdfText(const QString &path, const QString &printedText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Repair::NotRepaired;
    const QByteArray data = file.readAll();
    file.close();
    return repairText(path, data, printedText);
}

bool PrintsToPdfFile(const QPrinter &printer)
{
    // A preview paints the same printer through an engine of its own and writes no file.
    const QPaintEngine *engine = printer.paintEngine();
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() && engine &&
           engine->type() == QPaintEngine::Pdf;
}

PrintOutcome FinishPdfPrint(const QPrinter &printer, const QString &printedText)
{
    if (!PrintsToPdfFile(printer))
        return {};
    const QString path = printer.outputFileName();
    QFile file(path);
    if (!file.exists())
        return failed(QStringLiteral("无法创建PDF文件：%1").arg(shown(path)));
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("无法读取写好的PDF文件：%1").arg(shown(path)));
    const QByteArray data = file.readAll();
    file.close();
    if (!isWholePdf(data)) {
        // Qt's PDF writer ends the job as done when its writes failed.
        const bool full = nearlyFull(path);
        QFile::remove(path);
        return failed(full ? notWrittenForRoom(path) : notWrittenWhole(path));
    }
    if (repairText(path, data, printedText) == Repair::NotWritten) {
        // The file is whole and prints right; only copying its text out goes wrong.
        const QString why = lessRoomThan(path, data.size()) ? QStringLiteral("磁盘空间不足，") : QString();
        return {PrintOutcome::TextNotCorrected,
                QStringLiteral("PDF文件已保存，但%1没能修正文件中的文字：从中复制或搜索中文时，有些字会成为偏旁部首等别的字符。\n%2")
                    .arg(why, shown(path))};
    }
    return {};
}

PrintOutcome BeginFailed(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return failed(QStringLiteral("无法创建PDF文件：%1").arg(shown(printer.outputFileName())));
    return failed(QStringLiteral("打印机无法开始打印。"));
}

PrintOutcome NewPageFailed(QPrinter &printer, QPainter &painter)
{
    // The PDF writer cannot begin a page once a write of the pages before it failed. The
    // room is measured before the file begun gives it back.
    const bool pdf = PrintsToPdfFile(printer);
    const QString path = printer.outputFileName();
    const bool full = pdf && nearlyFull(path);
    CancelPrint(printer, painter);
    if (!pdf)
        return failed(QStringLiteral("打印机无法开始新的一页。"));
    return failed(full ? notWrittenForRoom(path) : notWrittenWhole(path));
}

PrintOutcome CancelPrint(QPrinter &printer, QPainter &painter)
{
    const bool pdf = PrintsToPdfFile(printer);
    const QPaintEngine *engine = printer.paintEngine();
    if (!pdf && engine && engine->type() == QPaintEngine::Pdf)
        printer.abort();   // a job on a printer (a preview's pages are only dropped)
    if (painter.isActive())
        painter.end();
    if (pdf)
        QFile::remove(printer.outputFileName());
    return {PrintOutcome::Cancelled, QString()};
}

}  // namespace pdftext

void ReportPrintOutcome(const PrintOutcome &outcome, QWidget *parent)
{
    if (outcome.status == PrintOutcome::Failed)
        dlg::errorWithReason(QStringLiteral("打印失败"), outcome.reason, parent);
    else if (outcome.status == PrintOutcome::TextNotCorrected)
        dlg::warning(outcome.reason, parent);
}
