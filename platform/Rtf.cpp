/*
 * Reads RTF into a QTextDocument and writes a QTextDocument out as RTF. Reading runs in two
 * passes. Reader::parse walks the bytes once, keeping a stack of group states, decoding text by
 * the current font's code page, and collecting paragraphs, tables and pictures into a list of
 * blocks. emitDocument then builds the document from that list inside one edit block. Progress
 * runs 0 to 0.5 while parsing and 0.5 to 1 while building; Limits bound size, nesting, paragraphs,
 * cells and pictures. Writer walks the document's frames and prefixes font and colour tables
 * gathered while writing the body.
 */
#include "Rtf.h"

#include "Gbk.h"
#include "JpegImage.h"
#include "RichDocument.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QPixmap>
#include <QSet>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iconv.h>
#include <variant>

namespace rtf {

namespace {

constexpr double kTwipsPerPixel = 15.0;   // 1440 twips an inch, 96 pixels an inch
constexpr int kDefaultFontSize = 24;      // half-points: 12 pt
constexpr int kTextWidthTwips = 9638;     // A4 less two 20 mm margins
constexpr qsizetype kProgressBytes = 256 * 1024;   // progress is reported this often while reading
constexpr qsizetype kProgressBlocks = 500;         // and while building the document

// ---------------------------------------------------------------- code pages

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Code page 936 goes through gbk::decode and 65001 is read as UTF-8. Any other page is converted
// by iconv under the name "CP" plus its number, falling back to CP1252, and to Latin-1 if iconv
// opens neither.
QString decodeCodePage(const QByteArray &bytes, int codePage)
{
    if (bytes.isEmpty())
        return {};
    if (codePage == 936)
        return gbk::decode(bytes);
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    const QByteArray name = "CP" + QByteArray::number(codePage);
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1))
        cd = iconv_open("UTF-16LE", "CP1252");
    if (cd == iconv_t(-1))
        return QString::fromLatin1(bytes);
    QString result;
    QByteArray out(bytes.size() * 4 + 8, Qt::Uninitialized);
    char *inPtr = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    while (inLeft > 0) {
        char *outPtr = out.data();
        size_t outLeft = size_t(out.size());
        // Each call writes from the start of out; the part converted is appended before rc is
        // checked, so text converted before an error or a full buffer is kept.
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Bytes written divided by two gives the number of UTF-16 units.
        result += QString(reinterpret_cast<const QChar *>(out.constData()), (out.size() - qsizetype(outLeft)) / 2);
        if (rc == size_t(-1)) {
            // The buffer filled up: the input pointer has already advanced past what was
            // converted, so looping again continues into an emptied buffer.
            if (errno == E2BIG)
                continue;
            // An invalid or cut-off sequence: one replacement character, then go on.
            result += QChar(QChar::ReplacementCharacter);
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    return result;
}

// Maps an RTF \fcharset value to a Windows code page. Charset -1 (an unknown font, or one without
// \fcharset) and unlisted values fall back to the \ansicpg page, which is 936 unless the file sets
// another.
int codePageOfCharset(int charset, int ansiCodePage)
{
    // A font that names its character set is decoded in it; Chinese text in a file whose
    // text font is a Latin one comes under \dbch with an East Asian font (\af).
    switch (charset) {
    case 0:
        return 1252;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return ansiCodePage;
    }
}

// ---------------------------------------------------------------- reader model

// The class of text that a run holds (\loch, \hich, \dbch, \rtlch): word processors
// give East Asian (double-byte) text its own font, size, bold and italic through the
// associated properties \af, \afs, \ab and \ai written after \dbch.
enum class TextClass { Latin, EastAsian, RightToLeft };

// Character formatting of the current group. Each run takes a copy of it when its first character
// arrives.
struct CharProps {
    int font = -1;
    int size = kDefaultFontSize;   // half-points
    bool bold = false, italic = false, underline = false, strike = false;
    int color = 0;                 // index into the colour table; 0 is automatic
    TextClass textClass = TextClass::Latin;
    // The Asian fields are tri-state or optional: -1 for font, bold and italic, and 0 for size,
    // mean unset; bold and italic are otherwise 0 or 1.
    int asianFont = -1, asianSize = 0;    // unset: those of the Latin text
    int asianBold = -1, asianItalic = -1;
    // When none is set, insertRunText writes the whole run in its Latin format.
    bool hasAsianProps() const { return asianFont >= 0 || asianSize > 0 || asianBold >= 0 || asianItalic >= 0; }
};

// Characters that word processors set in the East Asian font: CJK ideographs, kana,
// Hangul, CJK punctuation and full-width forms (surrogates stand for the ideographs of
// the supplementary planes).
bool isEastAsian(QChar ch)
{
    const char16_t u = ch.unicode();
    return (u >= 0x1100 && u <= 0x11FF) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7AF)
           || (u >= 0xD800 && u <= 0xDFFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F)
           || (u >= 0xFF00 && u <= 0xFFEF);
}

// Lengths are twips. lineSpacing follows \sl: positive is an at-least height, negative an exact
// height, and with lineMultiple it is in 240ths of a single line.
struct ParaProps {
    int align = 0;   // 0 left, 1 centre, 2 right, 3 justified
    int left = 0, right = 0, first = 0, before = 0, after = 0;   // twips
    int lineSpacing = 0;
    bool lineMultiple = false;
    bool inTable = false;
    bool pageBreakBefore = false;
};

// Where the bytes and words of the current group go; Skip discards everything until the group
// closes.
enum class Dest { Text, Skip, FontTable, ColorTable, Picture };

struct State {
    CharProps c;
    ParaProps p;
    Dest dest = Dest::Text;
    int uc = 1;
};

// Holds either text or an image; an image run has empty text.
struct Run {
    QString text;
    CharProps c;
    QString image;      // picture resource name; text is then empty
    QSizeF imageSize;   // pixels
};

// end is the character formatting at the paragraph mark, which becomes the block's character
// format.
struct Para {
    ParaProps p;
    CharProps end;
    QVector<Run> runs;
};

// right is the cell's right edge in twips from \cellx; the flags come from \clmgf, \clmrg, \clvmgf
// and \clvmrg.
struct CellDef {
    int right = 0;
    bool hFirst = false, hMerged = false, vFirst = false, vMerged = false;
};

struct Row {
    QVector<CellDef> defs;
    QVector<QVector<Para>> cells;
};

struct Table {
    QVector<Row> rows;
    QVector<int> edges;   // the grid's columns: the distinct right edges of every row's cells
};

using Block = std::variant<Para, Table>;

struct Font {
    QString name;
    int charset = -1;
};

// highNibble holds the first hex digit of a byte still to complete. tooBig drops the data
// collected so far and makes finishPicture count the picture as skipped.
struct Picture {
    int kind = 0;   // 0 none, 1 PNG, 2 JPEG, -1 a format we do not read
    int goalW = 0, goalH = 0, scaleX = 100, scaleY = 100;
    QByteArray data;
    int highNibble = -1;
    bool tooBig = false;
};

// Used once per read. It keeps references to the input bytes and the target document, so both must
// outlive run().
class Reader {
public:
    Reader(const QByteArray &in, QTextDocument &doc, const Limits &limits, const Progress &progress)
        : m_in(in), m_doc(doc), m_limits(limits), m_progress(progress)
    {
    }

    ReadResult run();

private:
    // Keeps only the first message and returns false so callers can write return fail(...). parse
    // checks m_error before every character, so a fail raised in a nested call stops parsing at
    // the next one.
    bool fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }
    bool parse();
    bool controlWord();
    bool handleWord(const QByteArray &word, bool hasParam, int param);
    void symbol(char c);
    void textByte(char c);
    void unicodeChar(char16_t u);
    void appendText(const QString &text);
    void countParaChars(int added);
    void flushBytes();
    void flushRun();
    void finishPara();
    void finishCell();
    void finishRow();
    void closeTable();
    void failTooManyCells()
    {
        fail(QStringLiteral("RTF文件中表格的单元格过多（超过%1个），不能导入。").arg(m_limits.maxCells));
    }
    void commitFont();
    void finishPicture();
    int codePage() const;

    bool emitDocument();
    void emitPara(QTextCursor &cursor, const Para &para, bool fresh);
    void emitTable(QTextCursor &cursor, const Table &table);
    bool reportProgress(double part);
    void insertRunText(QTextCursor &cursor, const Run &run) const;
    QTextCharFormat charFormat(const CharProps &c, bool eastAsian = false) const;
    static QTextBlockFormat blockFormat(const ParaProps &p);

    // A reference: read() passes its own argument, which outlives the reader.
    const QByteArray &m_in;
    QTextDocument &m_doc;
    const Limits m_limits;
    const Progress &m_progress;
    qsizetype m_pos = 0;
    qsizetype m_nextReport = 0;
    QString m_error;
    bool m_cancelled = false;
    int m_paragraphs = 0, m_cells = 0, m_paraChars = 0;
    // 64-bit because rows × columns summed over all tables can pass the int range before the limit
    // check.
    qint64 m_gridCells = 0;
    int m_skippedPictures = 0;

    QVector<State> m_stack;
    State m_st;
    // Set by \* and consumed by the very next control word, whatever it is.
    bool m_star = false;
    int m_skip = 0;   // fallback characters still to skip after \u
    int m_ansiCodePage = 936;
    int m_defaultFont = 0;

    QMap<int, Font> m_fonts;
    // -1 until a \f word inside the font table names the entry being defined.
    int m_fontBeingDefined = -1;
    QByteArray m_fontNameBytes;
    QString m_fontName;
    QVector<QColor> m_colors;
    int m_red = -1, m_green = -1, m_blue = -1;
    Picture m_picture;
    int m_pictureCount = 0;

    // Text bytes stay undecoded until something ends them, so two \'xx escapes forming one
    // double-byte character are decoded together.
    QByteArray m_bytes;   // undecoded bytes of the current run
    QString m_text;       // decoded text of the current run
    // Captured when a run's first byte or character arrives and used both to decode the run and as
    // its formatting.
    CharProps m_runProps;
    Para m_para;
    // Set by \page and turned into pageBreakBefore on the next paragraph added outside a table.
    bool m_pageBreakPending = false;

    // Nesting of the collected content: paragraph m_para goes into cell m_cell, cells into row
    // m_rowCells, rows into m_table, and paragraphs and tables into m_body.
    QVector<Block> m_body;
    Table m_table;
    QVector<Para> m_cell;
    QVector<QVector<Para>> m_rowCells;
    QVector<CellDef> m_rowDefs;
    CellDef m_def;
};

// Skips a UTF-8 byte-order mark and leading whitespace, then requires "{\rtf". The document is
// cleared before parsing, so on a later failure or cancel it may be empty or hold only the blocks
// built so far.
ReadResult Reader::run()
{
    ReadResult result;
    qsizetype start = 0;
    if (m_in.startsWith("\xEF\xBB\xBF"))
        start = 3;
    while (start < m_in.size() && (m_in[start] == ' ' || m_in[start] == '\r' || m_in[start] == '\n' || m_in[start] == '\t'))
        ++start;
    if (m_in.mid(start, 5) != "{\\rtf") {
        result.error = QStringLiteral("所选文件不是RTF格式的文件。");
        return result;
    }
    m_pos = start;
    m_doc.clear();
    if (!parse() || !emitDocument()) {
        result.error = m_error;
        result.cancelled = m_cancelled;
        return result;
    }
    result.ok = true;
    result.skippedPictures = m_skippedPictures;
    return result;
}

bool Reader::parse()
{
    const qsizetype n = m_in.size();
    bool opened = false;
    while (m_pos < n) {
        // Any fail() raised since the last character ends parsing here.
        if (!m_error.isEmpty())
            return false;   // a bound was passed
        // Progress is reported every 256 KiB of input and mapped to the first half of the range.
        if (m_pos >= m_nextReport) {
            m_nextReport = m_pos + kProgressBytes;
            if (!reportProgress(0.5 * double(m_pos) / double(n)))
                return false;
        }
        const char c = m_in[m_pos];
        if (c == '{') {
            ++m_pos;
            // The pending run is ended before the group changes, so it keeps the formatting it was
            // typed under.
            flushRun();
            // The document's own group counts, so maxDepth bounds every brace level.
            if (m_stack.size() >= m_limits.maxDepth)
                return fail(QStringLiteral("RTF文件的分组嵌套层次过深，可能已损坏。"));
            m_stack.push_back(m_st);
            m_skip = 0;
            opened = true;
            continue;
        }
        if (c == '}') {
            ++m_pos;
            flushRun();
            m_skip = 0;
            if (m_stack.isEmpty())
                return fail(QStringLiteral("RTF文件的分组标记不匹配，可能已损坏。"));
            // The closing group's destination is read before the state is restored. A font table
            // finishes the last entry even without its ';'. A picture ends only when the group
            // outside it is not a picture too, so groups nested inside \pict do not end it.
            const Dest closing = m_st.dest;
            m_st = m_stack.takeLast();
            if (closing == Dest::FontTable)
                commitFont();
            if (closing == Dest::Picture && m_st.dest != Dest::Picture)
                finishPicture();
            if (m_stack.isEmpty())
                break;   // the document's own group is closed; anything after it is ignored
            continue;
        }
        if (c == '\\') {
            if (!controlWord())
                return false;
            continue;
        }
        ++m_pos;
        // Bare line breaks in the source are not text; only an escaped one ends a paragraph.
        if (c == '\r' || c == '\n')
            continue;
        textByte(c);
    }
    // Input that ends while any group is still open is treated as truncated.
    if (!opened || !m_stack.isEmpty())
        return fail(QStringLiteral("RTF文件不完整，可能已被截断。"));
    // Content still open at the end is kept: a last paragraph without \par, a row without \row,
    // and any table not yet closed.
    flushRun();
    if (!m_para.runs.isEmpty())
        finishPara();
    if (!m_rowCells.isEmpty() || !m_cell.isEmpty())
        finishRow();
    closeTable();
    return m_error.isEmpty();
}

bool Reader::controlWord()
{
    const qsizetype n = m_in.size();
    ++m_pos;   // the backslash
    if (m_pos >= n)
        return true;
    const char c = m_in[m_pos];
    // A control symbol. \'hh becomes a raw byte that joins the run's undecoded bytes; any other
    // symbol ends the current run first.
    if (!std::isalpha(static_cast<unsigned char>(c))) {
        ++m_pos;
        if (c == '\'') {
            int value = 0;
            for (int i = 0; i < 2; ++i) {
                const int digit = m_pos < n ? hexDigit(m_in[m_pos]) : -1;
                // For "\'4g" the '4' is consumed, the escape is dropped, and 'g' is then read as
                // ordinary text.
                if (digit < 0)
                    return true;   // a broken escape is dropped
                value = value * 16 + digit;
                ++m_pos;
            }
            textByte(static_cast<char>(value));
            return true;
        }
        flushRun();
        symbol(c);
        return true;
    }
    QByteArray word;
    // A word keeps at most 32 letters; the rest of a longer one is skipped.
    while (m_pos < n && std::isalpha(static_cast<unsigned char>(m_in[m_pos])) && word.size() < 32)
        word += m_in[m_pos++];
    while (m_pos < n && std::isalpha(static_cast<unsigned char>(m_in[m_pos])))
        ++m_pos;   // over-long words are cut; no RTF word is this long
    bool negative = false, hasParam = false;
    qint64 value = 0;
    if (m_pos < n && m_in[m_pos] == '-') {
        negative = true;
        ++m_pos;
    }
    int digits = 0;
    // Digits past the tenth are read but ignored. The value is then clamped to half the int range,
    // so \fs99999999999 first keeps 9999999999 and is then cut to INT_MAX / 2.
    while (m_pos < n && std::isdigit(static_cast<unsigned char>(m_in[m_pos]))) {
        if (digits < 10)
            value = value * 10 + (m_in[m_pos] - '0');
        ++digits;
        ++m_pos;
        hasParam = true;
    }
    value = std::clamp<qint64>(negative ? -value : value, INT_MIN / 2, INT_MAX / 2);
    // One space after a control word is its delimiter, not text.
    if (m_pos < n && m_in[m_pos] == ' ')
        ++m_pos;
    // hasParam tells \b (on) apart from \b0 (off).
    return handleWord(word, hasParam, static_cast<int>(value));
}

void Reader::symbol(char c)
{
    switch (c) {
    case '*':
        // Marks the next control word as an optional destination; handleWord skips it unless it is
        // shppict.
        m_star = true;
        return;
    case '\\': case '{': case '}':
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        if (m_st.dest == Dest::Text)
            appendText(QString(QLatin1Char(c)));
        else if (m_st.dest == Dest::FontTable)
            m_fontNameBytes += c;
        return;
    case '~':
        unicodeChar(0x00A0);
        return;
    case '_':
        unicodeChar(0x2011);
        return;
    // A backslash before a line break ends the paragraph like \par.
    case '\r': case '\n':
        if (m_st.dest == Dest::Text)
            finishPara();
        return;
    default:
        return;   // \- optional hyphen, \: index entries and the like
    }
}

void Reader::textByte(char c)
{
    switch (m_st.dest) {
    case Dest::Text:
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        // Each control word ends the run (handleWord calls flushRun), so a run's properties are
        // those in force at its first byte.
        if (m_bytes.isEmpty() && m_text.isEmpty())
            m_runProps = m_st.c;
        m_bytes += c;
        return;
    case Dest::FontTable:
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        // ';' ends a font entry; the bytes before it are the font's name.
        if (c == ';')
            commitFont();
        else
            m_fontNameBytes += c;
        return;
    case Dest::ColorTable:
        // An entry with none of \red, \green or \blue, such as the table's leading ";", gives an
        // invalid QColor. That is how colour index 0 stays automatic.
        if (c == ';') {
            m_colors << (m_red < 0 && m_green < 0 && m_blue < 0
                             ? QColor()
                             : QColor(std::clamp(m_red, 0, 255), std::clamp(m_green, 0, 255), std::clamp(m_blue, 0, 255)));
            m_red = m_green = m_blue = -1;
        }
        return;
    case Dest::Picture: {
        // Whitespace and other non-hex characters inside picture data are ignored. Each pair of
        // digits, high first, makes one byte.
        const int digit = hexDigit(c);
        if (digit < 0 || m_picture.tooBig)
            return;
        if (m_picture.highNibble < 0) {
            m_picture.highNibble = digit;
            return;
        }
        // Checked before appending, so the data never passes maxPictureBytes. Once tooBig is set,
        // every further digit is ignored.
        if (m_picture.data.size() >= m_limits.maxPictureBytes) {
            m_picture.tooBig = true;
            m_picture.data.clear();
            return;
        }
        m_picture.data += static_cast<char>(m_picture.highNibble * 16 + digit);
        m_picture.highNibble = -1;
        return;
    }
    case Dest::Skip:
        return;
    }
}

// In the font table, pending name bytes are decoded before the character is added, so order is
// kept. In text, the character follows the run's bytes. In other destinations it is dropped.
void Reader::unicodeChar(char16_t u)
{
    if (m_st.dest == Dest::FontTable) {
        m_fontName += decodeCodePage(m_fontNameBytes, codePage());
        m_fontNameBytes.clear();
        m_fontName += QChar(u);
    } else if (m_st.dest == Dest::Text) {
        flushBytes();
        appendText(QString(QChar(u)));
    }
}

// Starts a run with the current properties if none is open, and decodes pending bytes first so the
// new text follows them.
void Reader::appendText(const QString &text)
{
    if (m_bytes.isEmpty() && m_text.isEmpty())
        m_runProps = m_st.c;
    flushBytes();
    m_text += text;
    countParaChars(int(text.size()));
}

// Counts UTF-16 units since the last paragraph or cell end.
void Reader::countParaChars(int added)
{
    m_paraChars += added;
    if (m_paraChars > m_limits.maxParagraphChars)
        fail(QStringLiteral("RTF文件中有过长的段落（超过%1个字），不能导入。").arg(m_limits.maxParagraphChars));
}

// Without a callback, reading is never cancelled; a callback returning false cancels it.
bool Reader::reportProgress(double part)
{
    if (!m_progress || m_progress(part))
        return true;
    m_cancelled = true;
    return fail(QStringLiteral("导入已取消。"));
}

// Inside the font table, the charset of the entry being defined applies. In text, the run's font
// or the \deff default applies, or for an East Asian run its \af font when that font exists. A run
// in \f0 (\fcharset0) with \dbch\af1, where font 1 has \fcharset134, decodes as 936.
int Reader::codePage() const
{
    if (m_st.dest == Dest::FontTable) {
        const Font f = m_fonts.value(m_fontBeingDefined);
        return codePageOfCharset(f.charset, m_ansiCodePage);
    }
    int font = m_runProps.font < 0 ? m_defaultFont : m_runProps.font;
    if (m_runProps.textClass == TextClass::EastAsian && m_fonts.contains(m_runProps.asianFont))
        font = m_runProps.asianFont;
    const auto it = m_fonts.constFind(font);
    return codePageOfCharset(it == m_fonts.constEnd() ? -1 : it->charset, m_ansiCodePage);
}

// All bytes of a run are decoded with the code page of the properties captured at its start.
void Reader::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    const QString decoded = decodeCodePage(m_bytes, codePage());
    m_text += decoded;
    m_bytes.clear();
    countParaChars(int(decoded.size()));
}

// Empty runs are not stored.
void Reader::flushRun()
{
    flushBytes();
    if (m_text.isEmpty())
        return;
    Run run;
    run.text = m_text;
    run.c = m_runProps;
    m_para.runs << run;
    m_text.clear();
}

void Reader::finishPara()
{
    flushRun();
    // The paragraph length limit counts each paragraph on its own.
    m_paraChars = 0;
    // Failing here does not stop this paragraph being stored; parse stops at its next character.
    if (++m_paragraphs > m_limits.maxParagraphs)
        fail(QStringLiteral("RTF文件的段落过多（超过%1个），不能导入。").arg(m_limits.maxParagraphs));
    m_para.p = m_st.p;
    m_para.end = m_st.c;
    // \intbl paragraphs go into the current cell. Any other paragraph first closes an open table,
    // so the table precedes it in the body.
    if (m_st.p.inTable) {
        m_cell << m_para;
    } else {
        closeTable();
        if (m_pageBreakPending) {
            m_para.p.pageBreakBefore = true;
            m_pageBreakPending = false;
        }
        m_body << m_para;
    }
    m_para = Para();
}

// The cell's last paragraph is stored even when empty, so every cell has at least one paragraph.
void Reader::finishCell()
{
    flushRun();
    m_para.p = m_st.p;
    m_para.p.inTable = true;
    m_para.end = m_st.c;
    m_cell << m_para;
    m_para = Para();
    m_paraChars = 0;
    // Every cell is kept: a row wider than the editor's table commands make still reads
    // whole. The cells of the whole file are bounded, and so is the grid (closeTable).
    if (++m_cells > m_limits.maxCells)
        failTooManyCells();
    else
        m_rowCells << m_cell;
    m_cell.clear();
}

// A paragraph or cell paragraphs left without \cell become the row's last cell. m_rowDefs is
// cleared only by \trowd, so a row with no \trowd of its own reuses the previous row's
// definitions.
void Reader::finishRow()
{
    flushRun();
    if (!m_para.runs.isEmpty() || !m_cell.isEmpty())
        finishCell();
    Row row;
    row.defs = m_rowDefs;
    row.cells = m_rowCells;
    m_rowCells.clear();
    // A row with no cells adds nothing to the table.
    if (!row.cells.isEmpty())
        m_table.rows << row;
}

namespace {

// Cell i ends at its \cellx, or 1440 twips after the previous edge when it has no definition. It
// always ends at least one twip after the previous edge, so defs of 2000 then 1500 give edges 2000
// and 2001.
int rightEdge(const Row &row, int i, int last)
{
    const int right = i < row.defs.size() ? row.defs[i].right : last + 1440;
    return std::max(right, last + 1);
}

}  // namespace

void Reader::closeTable()
{
    if (!m_table.rows.isEmpty()) {
        // The columns are the distinct right edges of every row's cells, so that rows
        // whose cells span several columns (or were merged with \clmgf/\clmrg) line up.
        QVector<int> &edges = m_table.edges;
        // Rows with edges 3000, 6000 and 2000, 6000 give the grid 2000, 3000, 6000: three columns.
        for (const Row &row : std::as_const(m_table.rows))
            for (int i = 0, last = 0; i < row.cells.size(); ++i)
                edges << (last = rightEdge(row, i, last));
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        // The grid, not only the cells the file names, is what the document holds and
        // what opening a saved document counts.
        m_gridCells += qint64(m_table.rows.size()) * std::max<qsizetype>(1, edges.size());
        if (m_gridCells > m_limits.maxCells)
            failTooManyCells();
        else
            m_body << m_table;
    }
    // Reset even when the table was refused, so the next \intbl row starts a new table.
    m_table = Table();
}

void Reader::commitFont()
{
    if (m_fontBeingDefined >= 0) {
        Font &f = m_fonts[m_fontBeingDefined];
        QString name = (m_fontName + decodeCodePage(m_fontNameBytes, codePage())).trimmed();
        if (!name.isEmpty())
            f.name = name;
    }
    m_fontNameBytes.clear();
    m_fontName.clear();
}

void Reader::finishPicture()
{
    Picture pic = std::move(m_picture);
    m_picture = Picture();
    // A \pict with neither a format word nor data is ignored quietly. One in another format, over
    // the size limit, or without data is counted as skipped.
    if (pic.kind == 0 && pic.data.isEmpty())
        return;
    if (pic.kind <= 0 || pic.tooBig || pic.data.isEmpty()) {
        ++m_skippedPictures;
        return;
    }
    // Check the picture before the document holds it: its format, its dimensions and
    // that it decodes, so that a hostile file cannot make the editor decode a bomb.
    QBuffer buffer(&pic.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    const QSize size = reader.size();
    const bool formatOk = (pic.kind == 1 && format == "png") || (pic.kind == 2 && format == "jpeg");
    if (!formatOk || !size.isValid() || qint64(size.width()) * size.height() > m_limits.maxPicturePixels) {
        ++m_skippedPictures;
        return;
    }
    // A PNG is decoded by Qt and a JPEG by jpeg::decode. Only if decoding works is the stored data
    // replaced by ShowablePicture's result.
    const QImage image = pic.kind == 2 ? jpeg::decode(pic.data) : QImage::fromData(pic.data, "PNG");
    if (!image.isNull())
        pic.data = ShowablePicture(pic.data);   // a large photo scaled down to what the editor shows
    if (image.isNull() || pic.data.isEmpty()) {
        ++m_skippedPictures;
        return;
    }
    // The document was cleared before reading, so these names are its only resources.
    const QString name = QStringLiteral("rtfpic%1.%2").arg(++m_pictureCount).arg(pic.kind == 2 ? "jpg" : "png");
    m_doc.addResource(QTextDocument::ImageResource, QUrl(name), pic.data);

    // The header's pixel size applies unless both goal sizes are given in twips. Scale
    // percentages, clamped to 1–1000, apply next, then a 10,000-pixel cap per side: goals 1500 ×
    // 750 with scale 50 give 100 × 50, then 50 × 25.
    QSizeF shown(size);
    if (pic.goalW > 0 && pic.goalH > 0)
        shown = QSizeF(pic.goalW / kTwipsPerPixel, pic.goalH / kTwipsPerPixel);
    shown = QSizeF(shown.width() * std::clamp(pic.scaleX, 1, 1000) / 100.0,
                   shown.height() * std::clamp(pic.scaleY, 1, 1000) / 100.0);
    shown = shown.boundedTo(QSizeF(10000, 10000));

    if (m_bytes.isEmpty() && m_text.isEmpty())
        m_runProps = m_st.c;
    // Text collected before the picture is stored as its own run, so the image follows it.
    flushRun();
    Run run;
    // The image takes the character properties of the group outside the closed \pict.
    run.c = m_st.c;
    run.image = name;
    run.imageSize = shown;
    m_para.runs << run;
}

bool Reader::handleWord(const QByteArray &w, bool hasParam, int param)
{
    const bool star = m_star;
    m_star = false;

    // \bin N takes N raw bytes: picture data inside a picture, otherwise skipped unread. It is
    // handled before the Skip check so binary bytes are never parsed as RTF even in skipped
    // groups. N beyond the remaining input fails as truncation.
    if (w == "bin") {
        if (!hasParam || param < 0 || param > m_in.size() - m_pos)
            return fail(QStringLiteral("RTF文件不完整，可能已被截断。"));
        if (m_st.dest == Dest::Picture && !m_picture.tooBig) {
            if (m_picture.data.size() + param > m_limits.maxPictureBytes) {
                m_picture.tooBig = true;
                m_picture.data.clear();
            } else {
                m_picture.data += m_in.mid(m_pos, param);
            }
        }
        m_pos += param;
        return true;
    }
    // Every other word in a skipped destination is ignored; nested groups inherit Skip through the
    // pushed state.
    if (m_st.dest == Dest::Skip)
        return true;

    // Any control word ends the current run, so a format change always starts a new run.
    flushRun();
    if (m_skip > 0 && w != "u") {
        --m_skip;
        return true;
    }

    // Destinations.
    static const QSet<QByteArray> skipped = {
        "stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
        "footerf", "nonshppict", "footnote", "listtable", "listoverridetable", "revtbl", "rsidtbl",
        "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "generator",
        "fldinst", "objdata", "filetbl", "pgdsctbl", "annotation", "atnid", "atnauthor"};
    // The \*\shppict picture is read. Its \nonshppict alternative is in the skipped list, so only
    // one copy of the picture is imported.
    if (star && w != "shppict") {
        m_st.dest = Dest::Skip;
        return true;
    }
    if (skipped.contains(w)) {
        m_st.dest = Dest::Skip;
        return true;
    }
    if (w == "fonttbl") {
        m_st.dest = Dest::FontTable;
        return true;
    }
    if (w == "colortbl") {
        m_st.dest = Dest::ColorTable;
        // A second colour table replaces the first.
        m_colors.clear();
        return true;
    }
    if (w == "pict") {
        m_st.dest = Dest::Picture;
        m_picture = Picture();
        return true;
    }

    if (m_st.dest == Dest::FontTable) {
        if (w == "f") {
            commitFont();
            m_fontBeingDefined = param;
            // Creates the entry, so a font exists even when it gets no name or charset.
            m_fonts[param];
        } else if (w == "fcharset" && m_fontBeingDefined >= 0) {
            m_fonts[m_fontBeingDefined].charset = param;
        } else if (w == "u") {
            unicodeChar(static_cast<char16_t>(param < 0 ? param + 65536 : param));
            m_skip = m_st.uc;
        }
        return true;
    }
    if (m_st.dest == Dest::ColorTable) {
        if (w == "red")
            m_red = param;
        else if (w == "green")
            m_green = param;
        else if (w == "blue")
            m_blue = param;
        return true;
    }
    if (m_st.dest == Dest::Picture) {
        if (w == "pngblip")
            m_picture.kind = 1;
        else if (w == "jpegblip")
            m_picture.kind = 2;
        else if (w == "emfblip" || w == "wmetafile" || w == "dibitmap" || w == "wbitmap" || w == "macpict"
                 || w == "pmmetafile")
            m_picture.kind = -1;
        else if (w == "picwgoal")
            m_picture.goalW = param;
        else if (w == "pichgoal")
            m_picture.goalH = param;
        else if (w == "picscalex")
            m_picture.scaleX = param;
        else if (w == "picscaley")
            m_picture.scaleY = param;
        return true;
    }

    CharProps &c = m_st.c;
    ParaProps &p = m_st.p;
    // \b and \b1 turn a property on, \b0 turns it off.
    const bool on = !hasParam || param != 0;

    // Document settings.
    if (w == "ansicpg") {
        if (param > 0)
            m_ansiCodePage = param;
    } else if (w == "deff") {
        m_defaultFont = param;
    } else if (w == "uc") {
        // Clamped to 0–10 fallback characters.
        m_st.uc = std::clamp(param, 0, 10);
    } else if (w == "u") {
        unicodeChar(static_cast<char16_t>(param < 0 ? param + 65536 : param));
        m_skip = m_st.uc;
    }
    // Character formats.
    else if (w == "plain") {
        // Resets everything, including the text class and the East Asian properties.
        c = CharProps();
    } else if (w == "loch" || w == "hich" || w == "ltrch") {
        c.textClass = TextClass::Latin;
    } else if (w == "dbch") {
        c.textClass = TextClass::EastAsian;
    } else if (w == "rtlch") {
        c.textClass = TextClass::RightToLeft;
    } else if (w == "af" || w == "afs" || w == "ab" || w == "ai") {
        // Only the East Asian ones are ours; right-to-left scripts keep their defaults.
        if (c.textClass == TextClass::EastAsian) {
            if (w == "af")
                c.asianFont = param;
            else if (w == "afs")
                c.asianSize = param > 0 ? std::min(param, 3000) : 0;
            else if (w == "ab")
                c.asianBold = on;
            else
                c.asianItalic = on;
        }
    } else if (w == "b") {
        c.bold = on;
    } else if (w == "i") {
        c.italic = on;
    } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth" || w == "ulwave") {
        c.underline = on;
    } else if (w == "ulnone") {
        c.underline = false;
    } else if (w == "strike") {
        c.strike = on;
    } else if (w == "f") {
        c.font = param;
    } else if (w == "fs") {
        // Zero or negative leaves the size unchanged; larger sizes are capped at 3000 half-points.
        if (param > 0)
            c.size = std::min(param, 3000);
    } else if (w == "cf") {
        c.color = param;
    }
    // Paragraph formats.
    else if (w == "pard") {
        // Also clears inTable, so a \pard without \intbl ends the table at the next paragraph.
        p = ParaProps();
    } else if (w == "ql") {
        p.align = 0;
    } else if (w == "qc") {
        p.align = 1;
    } else if (w == "qr") {
        p.align = 2;
    } else if (w == "qj" || w == "qd") {
        p.align = 3;
    } else if (w == "li" || w == "lin") {
        p.left = param;
    } else if (w == "ri" || w == "rin") {
        p.right = param;
    } else if (w == "fi") {
        p.first = param;
    } else if (w == "sb") {
        p.before = param;
    } else if (w == "sa") {
        p.after = param;
    } else if (w == "sl") {
        p.lineSpacing = param;
    } else if (w == "slmult") {
        p.lineMultiple = on;
    } else if (w == "pagebb") {
        p.pageBreakBefore = on;
    } else if (w == "intbl") {
        p.inTable = true;
    }
    // Breaks and special characters.
    else if (w == "par") {
        finishPara();
    } else if (w == "page") {
        // A non-empty paragraph is ended first; the break then applies to the paragraph that
        // follows.
        if (!m_para.runs.isEmpty())
            finishPara();
        m_pageBreakPending = true;
    } else if (w == "line") {
        appendText(QString(QChar(QChar::LineSeparator)));
    } else if (w == "tab") {
        appendText(QStringLiteral("\t"));
    } else if (w == "emdash") {
        appendText(QString(QChar(0x2014)));
    } else if (w == "endash") {
        appendText(QString(QChar(0x2013)));
    } else if (w == "bullet") {
        appendText(QString(QChar(0x2022)));
    } else if (w == "lquote") {
        appendText(QString(QChar(0x2018)));
    } else if (w == "rquote") {
        appendText(QString(QChar(0x2019)));
    } else if (w == "ldblquote") {
        appendText(QString(QChar(0x201C)));
    } else if (w == "rdblquote") {
        appendText(QString(QChar(0x201D)));
    } else if (w == "emspace" || w == "enspace" || w == "qmspace") {
        appendText(QStringLiteral(" "));
    }
    // Tables.
    else if (w == "trowd") {
        m_rowDefs.clear();
        m_def = CellDef();
    } else if (w == "clmgf") {
        m_def.hFirst = true;
    } else if (w == "clmrg") {
        m_def.hMerged = true;
    } else if (w == "clvmgf") {
        m_def.vFirst = true;
    } else if (w == "clvmrg") {
        m_def.vMerged = true;
    } else if (w == "cellx") {
        m_def.right = param;
        // At most maxCells + 1 cell definitions are kept per row.
        if (m_rowDefs.size() <= m_limits.maxCells)   // more could have no cell
            m_rowDefs << m_def;
        m_def = CellDef();
    } else if (w == "cell") {
        finishCell();
    } else if (w == "row") {
        finishRow();
    } else if (w == "nestcell") {
        appendText(QStringLiteral(" "));
    } else if (w == "nestrow") {
        finishPara();
    }
    return true;
}

// ---------------------------------------------------------------- building the document

QTextCharFormat Reader::charFormat(const CharProps &c, bool eastAsian) const
{
    QTextCharFormat f;
    // East Asian text uses the \af font only when that font has a name; otherwise the run's font
    // or \deff applies.
    int font = c.font < 0 ? m_defaultFont : c.font;
    if (eastAsian && !m_fonts.value(c.asianFont).name.isEmpty())
        font = c.asianFont;
    const QString family = m_fonts.value(font).name;
    if (!family.isEmpty())
        f.setFontFamilies(QStringList{family});
    // Half-points to points: 24 gives 12 pt.
    f.setFontPointSize((eastAsian && c.asianSize > 0 ? c.asianSize : c.size) / 2.0);
    f.setFontWeight((eastAsian && c.asianBold >= 0 ? c.asianBold != 0 : c.bold) ? QFont::Bold : QFont::Normal);
    f.setFontItalic(eastAsian && c.asianItalic >= 0 ? c.asianItalic != 0 : c.italic);
    f.setFontUnderline(c.underline);
    if (c.strike)
        f.setFontStrikeOut(true);
    const QColor colour = m_colors.value(c.color);
    // Index 0 and indexes without a valid colour keep the default text colour.
    if (c.color > 0 && colour.isValid())
        f.setForeground(colour);
    return f;
}

QTextBlockFormat Reader::blockFormat(const ParaProps &p)
{
    QTextBlockFormat f;
    static const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
    // An alignment outside 0–3 is clamped into the table's range.
    f.setAlignment(aligns[std::clamp(p.align, 0, 3)]);
    // Twips to pixels at 15 twips each, after clamping to ±100,000 twips; zero values leave the
    // format's property unset.
    const auto px = [](int twips) { return std::clamp(twips, -100000, 100000) / kTwipsPerPixel; };
    if (p.left)
        f.setLeftMargin(px(p.left));
    if (p.right)
        f.setRightMargin(px(p.right));
    if (p.first)
        f.setTextIndent(px(p.first));
    if (p.before)
        f.setTopMargin(px(p.before));
    if (p.after)
        f.setBottomMargin(px(p.after));
    // \sl360\slmult1 gives 360 × 100 / 240 = 150 % proportional height. A positive \sl alone gives
    // a minimum height and a negative one a fixed height, both in pixels.
    if (p.lineSpacing > 0 && p.lineMultiple)
        f.setLineHeight(std::min(p.lineSpacing, 24000) * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
    else if (p.lineSpacing > 0)
        f.setLineHeight(px(p.lineSpacing), QTextBlockFormat::MinimumHeight);
    else if (p.lineSpacing < 0)
        f.setLineHeight(px(-p.lineSpacing), QTextBlockFormat::FixedHeight);
    if (p.pageBreakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    return f;
}

void Reader::emitPara(QTextCursor &cursor, const Para &para, bool fresh)
{
    const QTextBlockFormat bf = blockFormat(para.p);
    const QTextCharFormat endFormat = charFormat(para.end);
    // fresh means the cursor sits in an empty block (the document start, after a table, or a new
    // cell), which gets formatted instead of a new block being inserted before the text.
    if (fresh) {
        // Merged, not set: in a table cell the first block's character format also
        // carries the cell's own format (its row and column span).
        cursor.setBlockFormat(bf);
        cursor.mergeBlockCharFormat(endFormat);
    } else {
        cursor.insertBlock(bf, endFormat);
    }
    for (const Run &run : para.runs) {
        if (!run.image.isEmpty()) {
            QTextImageFormat image;
            image.merge(charFormat(run.c));
            image.setName(run.image);
            image.setWidth(run.imageSize.width());
            image.setHeight(run.imageSize.height());
            image.setVerticalAlignment(QTextCharFormat::AlignBaseline);
            cursor.insertImage(image);
        } else {
            insertRunText(cursor, run);
        }
    }
}

// A run of East Asian text (\dbch) gives its East Asian characters the East Asian
// properties and the others its Latin ones. Blanks belong to neither: they go with the
// text before them (at the start of the run, with the text after them), so that a
// blank between Chinese characters has their size.
void Reader::insertRunText(QTextCursor &cursor, const Run &run) const
{
    // A run that is not East Asian, or has no East Asian properties, gets one format throughout.
    if (run.c.textClass != TextClass::EastAsian || !run.c.hasAsianProps()) {
        cursor.insertText(run.text, charFormat(run.c));
        return;
    }
    // For "A", a space and then an ideograph, "A " is written with Latin properties and the
    // ideograph with East Asian ones.
    const auto blank = [&run](qsizetype i) { return run.text[i].isSpace(); };
    qsizetype start = 0;
    while (start < run.text.size()) {
        qsizetype first = start;   // the first character that is not a blank
        while (first < run.text.size() && blank(first))
            ++first;
        const bool eastAsian = first < run.text.size() && isEastAsian(run.text[first]);
        // end starts after first, so every pass consumes at least one character. A tail of blanks
        // alone has first at the end and is written whole with Latin properties.
        qsizetype end = std::min(first + 1, run.text.size());
        while (end < run.text.size() && (blank(end) || isEastAsian(run.text[end]) == eastAsian))
            ++end;
        cursor.insertText(run.text.mid(start, end - start), charFormat(run.c, eastAsian));
        start = end;
    }
}

void Reader::emitTable(QTextCursor &cursor, const Table &table)
{
    const QVector<int> &edges = table.edges;
    const int cols = std::max<int>(1, edges.size());
    const int rows = table.rows.size();

    struct Placed {
        int row, col, rowSpan, colSpan;
        QVector<Para> paras;
    };
    // A cell of a row as the file defines it: its columns in the grid, whether it joins
    // the cell above (\clvmrg), and its content.
    struct Span {
        int startCol, endCol;
        bool vMerged;
        const QVector<Para> *content;
    };
    QVector<Placed> placed;
    QVector<QVector<int>> owner(rows, QVector<int>(cols, -1));   // index into placed
    QVector<Span> spans;
    for (int r = 0; r < rows; ++r) {
        const Row &row = table.rows[r];
        // First the row's cells, with those merged across columns (\clmrg) joined to the
        // cell on their left: a cell merged over rows and columns is marked \clvmrg in
        // every part of its lower rows, and only the whole width matches the cell above.
        spans.clear();
        // Each cell's right edge is mapped to the first grid edge not below it, clamped between
        // the next free column and the last. With grid 2000, 3000, 6000, edges 3000 and 6000 give
        // columns 0–1 and 2–2. Cells beyond the grid's width are dropped.
        for (int i = 0, last = 0, nextCol = 0; i < row.cells.size() && nextCol < cols; ++i) {
            const CellDef def = i < row.defs.size() ? row.defs[i] : CellDef();
            last = rightEdge(row, i, last);
            const int endCol = std::clamp(int(std::lower_bound(edges.begin(), edges.end(), last) - edges.begin()),
                                          nextCol, cols - 1);
            // A \clmrg cell widens the previous span instead of adding one; a leading \clmrg has
            // nothing to join and stands alone.
            if (def.hMerged && !spans.isEmpty())
                spans.last().endCol = endCol;
            else
                spans << Span{nextCol, endCol, def.vMerged, &row.cells[i]};
            nextCol = endCol + 1;
        }
        for (const Span &span : std::as_const(spans)) {
            // A \clvmrg span joins the placed cell above only when that cell covers exactly the
            // same columns and ends at the previous row; otherwise it becomes a cell of its own.
            if (span.vMerged && r > 0 && owner[r - 1][span.startCol] >= 0) {
                const int index = owner[r - 1][span.startCol];
                Placed &above = placed[index];
                if (above.col == span.startCol && above.col + above.colSpan - 1 == span.endCol
                    && above.row + above.rowSpan == r) {
                    ++above.rowSpan;
                    for (int c = span.startCol; c <= span.endCol; ++c)
                        owner[r][c] = index;
                    continue;
                }
            }
            placed << Placed{r, span.startCol, 1, span.endCol - span.startCol + 1, *span.content};
            for (int c = span.startCol; c <= span.endCol; ++c)
                owner[r][c] = placed.size() - 1;
        }
    }

    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(Qt::black);
    format.setCellPadding(3);
    format.setCellSpacing(0);
    QVector<QTextLength> widths;
    // Column widths are percentages of the last edge: edges 2000, 3000, 6000 give 33.3 %, 16.7 %
    // and 50 %. The table's width is that edge over the text width, 6000 / 9638 ≈ 62 %, clamped to
    // 5–100 %.
    const int total = edges.isEmpty() ? 1 : edges.last();
    int previous = 0;
    for (int c = 0; c < cols; ++c) {
        const int edge = c < edges.size() ? edges[c] : previous + 1;
        widths << QTextLength(QTextLength::PercentageLength, 100.0 * (edge - previous) / std::max(total, 1));
        previous = edge;
    }
    format.setColumnWidthConstraints(widths);
    format.setWidth(QTextLength(QTextLength::PercentageLength, std::clamp(100.0 * total / kTextWidthTwips, 5.0, 100.0)));

    // Cells are merged before content is written, so cellAt at each placed cell's origin reaches
    // the whole merged cell.
    QTextTable *t = cursor.insertTable(rows, cols, format);
    for (const Placed &p : placed)
        if (p.rowSpan > 1 || p.colSpan > 1)
            t->mergeCells(p.row, p.col, p.rowSpan, p.colSpan);
    for (const Placed &p : placed) {
        QTextCursor cell = t->cellAt(p.row, p.col).firstCursorPosition();
        bool fresh = true;
        for (const Para &para : p.paras) {
            emitPara(cell, para, fresh);
            fresh = false;
        }
    }
    // NextBlock from the table's last position reaches the block after the table, where
    // emitDocument continues with fresh set.
    cursor = t->lastCursorPosition();
    cursor.movePosition(QTextCursor::NextBlock);
}

bool Reader::emitDocument()
{
    QTextCursor cursor(&m_doc);
    cursor.beginEditBlock();
    bool fresh = true;
    for (qsizetype i = 0; i < m_body.size(); ++i) {
        // Progress is reported every 500 blocks, over the second half of the range.
        if (i % kProgressBlocks == 0 && !reportProgress(0.5 + 0.5 * double(i) / double(m_body.size()))) {
            // The edit block is closed on cancel too; what was inserted so far stays in the
            // document.
            cursor.endEditBlock();
            return false;
        }
        const Block &block = m_body[i];
        if (const Para *para = std::get_if<Para>(&block)) {
            emitPara(cursor, *para, fresh);
            fresh = false;
        } else {
            emitTable(cursor, std::get<Table>(block));
            // After a table the cursor is in the empty block that follows it, so the next
            // paragraph formats that block instead of adding one.
            fresh = true;
        }
    }
    cursor.endEditBlock();
    return true;
}

// ---------------------------------------------------------------- writer

class Writer {
public:
    explicit Writer(const QTextDocument &doc) : m_doc(doc) {}
    QByteArray run();

private:
    void writeFrame(const QTextFrame *frame);
    void writeTable(const QTextTable *table);
    void writeBlock(const QTextBlock &block, bool inTable, const char *terminator);
    void writeCellBlocks(const QTextFrame *frame, QVector<QTextBlock> &blocks);
    void writeCharProps(const QTextCharFormat &f);
    void writePicture(const QTextImageFormat &f);
    void writeText(QByteArray &out, const QString &text);
    int fontIndex(const QTextCharFormat &f);
    int colourIndex(const QTextCharFormat &f);

    const QTextDocument &m_doc;
    QByteArray m_out;
    QStringList m_fonts;
    QVector<QColor> m_colours;
};

QByteArray Writer::run()
{
    QString family = m_doc.defaultFont().family();
    m_fonts << (family.isEmpty() ? QStringLiteral("宋体") : family);
    writeFrame(m_doc.rootFrame());

    QByteArray head = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc2\\deflang1033\\deflangfe2052\n{\\fonttbl";
    for (int i = 0; i < m_fonts.size(); ++i) {
        // Every font is declared with \fcharset134, which codePageOfCharset reads as 936.
        head += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset134 ";
        writeText(head, m_fonts[i]);
        head += ";}";
    }
    // The table starts with an empty entry, so colour index 0 means automatic and colourIndex
    // counts from 1.
    head += "}\n{\\colortbl;";
    for (const QColor &c : m_colours)
        head += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
                + QByteArray::number(c.blue()) + ";";
    head += "}\n\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134\n";
    return head + m_out + "}\n";
}

// Tables become RTF tables; any other frame is flattened into its blocks, each ending with \par.
void Writer::writeFrame(const QTextFrame *frame)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame *child = it.currentFrame()) {
            if (const auto *table = qobject_cast<const QTextTable *>(child))
                writeTable(table);
            else
                writeFrame(child);
        } else {
            writeBlock(it.currentBlock(), false, "\\par\n");
        }
    }
}

// Flattens a cell's nested frames into a list of blocks. In a nested table only the origin of each
// merged cell is visited, so spanned content is listed once.
void Writer::writeCellBlocks(const QTextFrame *frame, QVector<QTextBlock> &blocks)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame *child = it.currentFrame()) {
            if (const auto *table = qobject_cast<const QTextTable *>(child)) {
                // A table inside a cell is written as its cells' paragraphs.
                for (int r = 0; r < table->rows(); ++r)
                    for (int c = 0; c < table->columns(); ++c) {
                        const QTextTableCell cell = table->cellAt(r, c);
                        if (cell.row() != r || cell.column() != c)
                            continue;
                        for (auto ci = cell.begin(); !ci.atEnd(); ++ci)
                            if (ci.currentFrame())
                                writeCellBlocks(ci.currentFrame(), blocks);
                            else
                                blocks << ci.currentBlock();
                    }
            } else {
                writeCellBlocks(child, blocks);
            }
        } else {
            blocks << it.currentBlock();
        }
    }
}

void Writer::writeTable(const QTextTable *table)
{
    const int rows = table->rows(), cols = table->columns();
    const QVector<QTextLength> constraints = table->format().columnWidthConstraints();
    // Column widths are relative to the table's width, itself relative to the text width.
    const QTextLength tableWidth = table->format().width();
    // A percentage width is taken of the 9638-twip text width (50 % gives 4819), a fixed width is
    // converted at 15 twips a pixel with a 300-twip minimum, and any other width uses the full
    // text width.
    const int textWidth = tableWidth.type() == QTextLength::PercentageLength
                              ? qRound(kTextWidthTwips * std::clamp(tableWidth.rawValue(), 1.0, 100.0) / 100.0)
                          : tableWidth.type() == QTextLength::FixedLength
                              ? std::max(300, qRound(tableWidth.rawValue() * kTwipsPerPixel))
                              : kTextWidthTwips;
    QVector<int> widths(cols, 0);
    int fixed = 0, open = 0;
    // Percentage columns are taken of textWidth and fixed ones converted from pixels. The
    // remaining columns share what is left, with a 300-twip minimum: textWidth 9638, one column at
    // 50 % and two open ones gives 4819, 2409 and 2409.
    for (int c = 0; c < cols; ++c) {
        const QTextLength l = constraints.value(c);
        if (l.type() == QTextLength::PercentageLength)
            widths[c] = qRound(textWidth * l.rawValue() / 100.0);
        else if (l.type() == QTextLength::FixedLength)
            widths[c] = qRound(l.rawValue() * kTwipsPerPixel);
        if (widths[c] > 0)
            fixed += widths[c];
        else
            ++open;
    }
    for (int c = 0; c < cols; ++c)
        if (widths[c] <= 0)
            widths[c] = std::max(300, (textWidth - fixed) / std::max(open, 1));

    // Each grid position gets a cell definition. A position covered from the row above is \clvmrg,
    // an origin spanning rows \clvmgf, and likewise horizontally. \cellx values are cumulative
    // right edges.
    for (int r = 0; r < rows; ++r) {
        m_out += "\\trowd\\trgaph45\\trleft0";
        int right = 0;
        for (int c = 0; c < cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r)
                m_out += "\\clvmrg";
            else if (cell.rowSpan() > 1)
                m_out += "\\clvmgf";
            if (cell.column() != c)
                m_out += "\\clmrg";
            else if (cell.columnSpan() > 1)
                m_out += "\\clmgf";
            m_out += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
            right += widths[c];
            m_out += "\\cellx" + QByteArray::number(right);
        }
        m_out += "\n";
        for (int c = 0; c < cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // Covered positions are written as empty cells, so every row has one \cell for each
            // \cellx.
            if (cell.row() != r || cell.column() != c) {
                m_out += "\\pard\\plain\\intbl\\cell\n";
                continue;
            }
            QVector<QTextBlock> blocks;
            for (auto it = cell.begin(); !it.atEnd(); ++it)
                if (it.currentFrame())
                    writeCellBlocks(it.currentFrame(), blocks);
                else
                    blocks << it.currentBlock();
            if (blocks.isEmpty()) {
                m_out += "\\pard\\plain\\intbl\\cell\n";
                continue;
            }
            // The cell's last block ends with \cell, the others with \par.
            for (int i = 0; i < blocks.size(); ++i)
                writeBlock(blocks[i], true, i + 1 == blocks.size() ? "\\cell\n" : "\\par\n");
        }
        m_out += "\\row\n";
    }
}

int Writer::fontIndex(const QTextCharFormat &f)
{
    // Only the first family counts; a format without one uses font 0.
    const QString family = f.fontFamilies().toStringList().value(0);
    if (family.isEmpty())
        return 0;
    int index = int(m_fonts.indexOf(family));
    if (index < 0) {
        m_fonts << family;
        index = m_fonts.size() - 1;
    }
    return index;
}

int Writer::colourIndex(const QTextCharFormat &f)
{
    // No foreground brush means automatic colour (0); otherwise colours are matched by RGB value
    // and numbered from 1.
    if (!f.hasProperty(QTextFormat::ForegroundBrush) || f.foreground().style() == Qt::NoBrush)
        return 0;
    const QColor c = f.foreground().color().toRgb();
    for (int i = 0; i < m_colours.size(); ++i)
        if (m_colours[i].rgb() == c.rgb())
            return i + 1;
    m_colours << c;
    return int(m_colours.size());
}

void Writer::writeCharProps(const QTextCharFormat &f)
{
    m_out += "\\f" + QByteArray::number(fontIndex(f));
    // A format without a size is written as 12 pt, \fs24; DemiBold or heavier is written as bold.
    const double size = f.fontPointSize() > 0 ? f.fontPointSize() : 12;
    m_out += "\\fs" + QByteArray::number(qRound(size * 2));
    if (f.fontWeight() >= QFont::DemiBold)
        m_out += "\\b";
    if (f.fontItalic())
        m_out += "\\i";
    if (f.fontUnderline())
        m_out += "\\ul";
    if (f.fontStrikeOut())
        m_out += "\\strike";
    if (const int colour = colourIndex(f))
        m_out += "\\cf" + QByteArray::number(colour);
}

// Line feeds and line or paragraph separators all become \line, so they never split a paragraph.
// Object replacement characters (image positions) and control characters are dropped.
void Writer::writeText(QByteArray &out, const QString &text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == '\n' || u == QChar::LineSeparator || u == QChar::ParagraphSeparator) {
            out += "\\line ";
        } else if (u == 0x00A0) {
            out += "\\~";
        } else if (u == QChar::ObjectReplacementCharacter || u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // \u with two fallback bytes (\uc2): the GBK code for readers without Unicode.
            out += "\\u" + QByteArray::number(int(qint16(u)));
            const quint16 code = gbk::codeOf(u);
            if (code > 0xFF) {
                out += "\\'" + QByteArray::number(code >> 8, 16).rightJustified(2, '0');
                out += "\\'" + QByteArray::number(code & 0xFF, 16).rightJustified(2, '0');
            } else {
                out += "??";
            }
        }
    }
}

void Writer::writePicture(const QTextImageFormat &f)
{
    // Formats other than PNG and JPEG are re-encoded as PNG; the size then comes from the decoded
    // image.
    QByteArray bytes = pictureBytes(m_doc, f.name());
    if (bytes.isEmpty())
        return;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    QSize size = reader.size();
    if (format != "png" && format != "jpeg") {
        QImage image = QImage::fromData(bytes);
        if (image.isNull())
            return;
        size = image.size();
        bytes.clear();
        QBuffer png(&bytes);
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
    }
    // Nothing is written when the size cannot be found.
    if (!size.isValid())
        return;
    // The goal size is the displayed size in pixels, or the picture's own size when the format
    // sets none, converted at 15 twips a pixel.
    const double w = f.width() > 0 ? f.width() : size.width();
    const double h = f.height() > 0 ? f.height() : size.height();
    m_out += format == "jpeg" ? "{\\pict\\jpegblip" : "{\\pict\\pngblip";
    m_out += "\\picw" + QByteArray::number(size.width()) + "\\pich" + QByteArray::number(size.height());
    m_out += "\\picwgoal" + QByteArray::number(qRound(w * kTwipsPerPixel)) + "\\pichgoal"
             + QByteArray::number(qRound(h * kTwipsPerPixel)) + "\n";
    const QByteArray hex = bytes.toHex();
    // Hex in lines of 128 digits (64 bytes); the reader ignores the line breaks.
    for (qsizetype i = 0; i < hex.size(); i += 128)
        m_out += hex.mid(i, 128) + "\n";
    m_out += "}";
}

void Writer::writeBlock(const QTextBlock &block, bool inTable, const char *terminator)
{
    const QTextBlockFormat bf = block.blockFormat();
    // \pard\plain resets paragraph and character formatting, so each paragraph stands on its own.
    m_out += "\\pard\\plain";
    if (inTable)
        m_out += "\\intbl";
    const Qt::Alignment align = bf.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignJustify)
        m_out += "\\qj";
    else if (align & Qt::AlignHCenter)
        m_out += "\\qc";
    else if (align & Qt::AlignRight)
        m_out += "\\qr";
    else
        m_out += "\\ql";
    const auto twips = [](qreal px) { return QByteArray::number(qRound(px * kTwipsPerPixel)); };
    if (bf.leftMargin() != 0)
        m_out += "\\li" + twips(bf.leftMargin());
    if (bf.rightMargin() != 0)
        m_out += "\\ri" + twips(bf.rightMargin());
    if (bf.textIndent() != 0)
        m_out += "\\fi" + twips(bf.textIndent());
    if (bf.topMargin() != 0)
        m_out += "\\sb" + twips(bf.topMargin());
    if (bf.bottomMargin() != 0)
        m_out += "\\sa" + twips(bf.bottomMargin());
    switch (bf.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        // The inverse of blockFormat: 150 % proportional gives \sl360\slmult1.
        m_out += "\\sl" + QByteArray::number(qRound(bf.lineHeight() * 240 / 100)) + "\\slmult1";
        break;
    case QTextBlockFormat::FixedHeight:
        m_out += "\\sl-" + twips(bf.lineHeight()) + "\\slmult0";
        break;
    case QTextBlockFormat::MinimumHeight:
        m_out += "\\sl" + twips(bf.lineHeight()) + "\\slmult0";
        break;
    default:
        break;
    }
    if (bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        m_out += "\\pagebb";
    m_out += "\n";
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat f = fragment.charFormat();
        if (f.isImageFormat()) {
            // An image fragment holds one character per image, so each character writes the
            // picture once.
            for (int i = 0; i < fragment.length(); ++i)
                writePicture(f.toImageFormat());
            continue;
        }
        // Each fragment gets its own group, so its properties end with it.
        m_out += "{";
        writeCharProps(f);
        m_out += " ";
        writeText(m_out, fragment.text());
        m_out += "}";
    }
    // Written just before the terminator, so the paragraph mark carries the block's character
    // format; the reader stores this as the paragraph's end format.
    writeCharProps(block.charFormat());
    m_out += terminator;
}

}  // namespace

ReadResult read(const QByteArray &bytes, QTextDocument &doc, const Limits &limits, const Progress &progress)
{
    // Input over maxInput is refused before any parsing.
    if (bytes.size() > limits.maxInput) {
        ReadResult result;
        result.error = QStringLiteral("RTF文件过大，不能导入。");
        return result;
    }
    return Reader(bytes, doc, limits, progress).run();
}

ReadResult readFile(const QString &path, QTextDocument &doc, const Limits &limits, const Progress &progress)
{
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("不能打开文件：%1\n%2").arg(QFileInfo(path).fileName(), file.errorString());
        return result;
    }
    // The file's size is checked before its contents are read.
    if (file.size() > limits.maxInput) {
        result.error = QStringLiteral("RTF文件过大，不能导入。");
        return result;
    }
    return read(file.readAll(), doc, limits, progress);
}

QByteArray write(const QTextDocument &doc)
{
    return Writer(doc).run();
}

bool writeFile(const QString &path, const QTextDocument &doc, QString *error)
{
    // QSaveFile replaces the target only when commit succeeds; on failure the error string comes
    // from the same file object.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(write(doc)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QByteArray pictureBytes(const QTextDocument &doc, const QString &name)
{
    // A resource held as bytes is returned as it is; a QImage or QPixmap is encoded as PNG;
    // anything else gives empty bytes.
    const QVariant v = doc.resource(QTextDocument::ImageResource, QUrl(name));
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    QImage image;
    if (v.typeId() == QMetaType::QImage)
        image = v.value<QImage>();
    else if (v.typeId() == QMetaType::QPixmap)
        image = v.value<QPixmap>().toImage();
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace rtf
