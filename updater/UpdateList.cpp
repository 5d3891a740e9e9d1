/*
 * Parses the update list and update scripts from raw bytes. parseUpdateList bounds the size and
 * line lengths on raw bytes, checks the whole buffer as GBK text with gbkTextProblem, then turns
 * each non-empty line into a ListLine through parseLine, which uses parseEntry to check the tag.
 * selectEntries walks those lines backwards against the installed stamp to pick what is needed.
 * parseSqlScript checks a script's bytes the same way, then splitSqlBatches cuts the decoded text
 * at GO lines. Refusals come back as an error text, never as an exception.
 */
#include "UpdateList.h"

#include "Gbk.h"

#include <QSet>
#include <algorithm>
#include <cctype>

namespace update {

namespace {

// Lines as a list of lines reads them: CR LF, LF or CR end a line; a final line
// break adds no empty line.
QVector<QByteArray> splitLines(const QByteArray &bytes)
{
    QVector<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.append(bytes.mid(start, i - start));
            // A CR directly followed by LF uses up both bytes, so "a\r\nb" gives "a","b", while
            // "a\n\nb" gives "a","","b".
            if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text after the last break becomes a line; when the bytes end in a break, start equals n and
    // nothing is added, so "a\n" gives just "a".
    if (start < n)
        lines.append(bytes.mid(start));
    return lines;
}

// The same splitting as splitLines, on decoded characters, so script lines break where list lines
// would.
QStringList splitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Blanks and control characters removed from both ends, as the list reader trims.
QString trimControls(const QString &s)
{
    qsizetype b = 0, e = s.size();
    // Every code unit up to 32 counts: space, TAB, CR, LF and the other C0 controls. Other Unicode
    // spaces are kept.
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

bool isGoLine(const QString &line)
{
    // A line such as " go\t" ends a batch, while "GO;" or "GO 2" does not and stays in the batch
    // as text.
    return trimControls(line).compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0;
}

bool allDigits(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool allHex(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// One line of the list; a reason (without the line number) when it is of another form.
QString parseLine(const QByteArray &text, ListLine &line)
{
    // left(10) of a shorter line yields fewer bytes, so the size test also refuses short lines.
    line.stamp = text.left(10);
    if (line.stamp.size() != 10 || !allDigits(line.stamp))
        return QStringLiteral("的版本号不是十位数字");
    const QByteArray body = text.mid(10);
    const Entry e = parseEntry(body);
    // parseEntry finds the first "]" anywhere in the body, so the startsWith test is what puts the
    // tag at the front.
    if (e.kind == Kind::None || !body.startsWith('['))
        return QStringLiteral("不是“[CLIENT]”或“[SQL]”开头的更新条目");
    // Example: for "[CLIENT]a.exe\tsrv/a.exe\t<hex>\t1234", sizeTab is the TAB before 1234 and
    // hashTab the one before the hex. With one or two TABs in all, hashTab ends up at or before
    // firstTab, hex stays empty, and the line is refused as unhashed.
    const qsizetype firstTab = body.indexOf('\t');
    const qsizetype sizeTab = body.lastIndexOf('\t');
    const qsizetype hashTab = sizeTab > firstTab ? body.lastIndexOf('\t', sizeTab - 1) : -1;
    const QByteArray hex = hashTab > firstTab ? body.mid(hashTab + 1, sizeTab - hashTab - 1) : QByteArray();
    if (hex.size() != 64 || !allHex(hex))
        return QStringLiteral("没有文件的校验值和大小：更新包是按旧的方式签名的，请用新版签名工具重新签名");
    const QByteArray size = body.mid(sizeTab + 1);
    // At most 12 digits keeps toLongLong far from overflow before the kMaxFileBytes test.
    if (size.isEmpty() || size.size() > 12 || !allDigits(size))
        return QStringLiteral("的文件大小不是数字");
    line.size = size.toLongLong();
    if (line.size > kMaxFileBytes)
        return QStringLiteral("登记的文件过大（超过%1字节）").arg(kMaxFileBytes);
    line.sha256 = QByteArray::fromHex(hex);
    // The entry is everything before the hash TAB: tag, local name, TAB and remote name.
    line.entry = body.left(hashTab);
    return QString();
}

}  // namespace

QString gbkTextProblem(const QByteArray &bytes)
{
    // UTF-8, UTF-16LE and UTF-16BE byte-order marks are refused outright.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return QStringLiteral("文件不是GBK编码的文本（带有Unicode字节顺序标记）");
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == 0)
            return QStringLiteral("文件不是GBK编码的文本（含有空字节）");
        if (c < 0x80)
            continue;
        // A byte from 0x80 up must lead a pair (0x81 to 0xFE) followed by a trail (0x40 to 0xFE,
        // not 0x7F), which ++i below skips. A lone 0x80 or 0xFF, or a lead at the very end, is
        // refused.
        const bool lead = c >= 0x81 && c <= 0xFE;
        const bool trail = i + 1 < n && p[i + 1] >= 0x40 && p[i + 1] <= 0xFE && p[i + 1] != 0x7F;
        if (!lead || !trail)
            return QStringLiteral("文件不是GBK编码的文本");
        ++i;
    }
    // The range scan cannot tell unassigned pairs, so any pair that the decoder turns into U+FFFD
    // is refused here.
    if (gbk::decode(bytes).contains(QChar(0xFFFD)))
        return QStringLiteral("文件不是GBK编码的文本");
    return QString();
}

ParsedList parseUpdateList(const QByteArray &bytes)
{
    ParsedList result;
    // The bounds are checked on the raw bytes before any decoding.
    if (bytes.size() > kMaxListBytes) {
        result.error = QStringLiteral("更新目录文件过大（超过%1字节）").arg(kMaxListBytes);
        return result;
    }
    const QVector<QByteArray> lines = splitLines(bytes);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > kMaxLineBytes) {
            // The reported number is 1-based and counts empty lines, since splitLines kept them.
            result.error = QStringLiteral("更新目录文件第%1行过长").arg(i + 1);
            return result;
        }
    }
    const QString problem = gbkTextProblem(bytes);
    if (!problem.isEmpty()) {
        result.error = QStringLiteral("更新目录") + problem;
        return result;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        ListLine line;
        const QString problem = parseLine(lines[i], line);
        if (!problem.isEmpty()) {
            result.error = QStringLiteral("更新目录文件第%1行").arg(i + 1) + problem;
            // One bad line refuses the whole list; lines already parsed are dropped, so callers
            // never get part of a list.
            result.lines.clear();
            return result;
        }
        result.lines.append(line);
    }
    return result;
}

// With ten-digit stamps this is numeric order, e.g. "0000000010" is greater than "0000000009". An
// empty installed version is smaller than every stamp, so then every entry qualifies.
bool stampGreater(const QByteArray &a, const QByteArray &b)
{
    // QByteArray compares bytes as unsigned, the shorter of two equal prefixes first.
    return a > b;
}

Selection selectEntries(const QVector<ListLine> &lines, const QByteArray &installed)
{
    Selection s;
    s.newest = installed;
    // Entry texts already chosen. Because the walk starts at the end, the last line of an entry
    // text wins: lines (7, X) then (9, X) with installed 5 select only the stamp-9 line.
    QSet<QByteArray> taken;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const ListLine &line = lines[i];
        if (stampGreater(line.stamp, installed) && !taken.contains(line.entry)) {
            taken.insert(line.entry);
            s.entries.append(line);
        }
        // Every line counts towards newest, even one at or below the installed version or a
        // repeated entry. Starting from installed keeps newest from falling below it.
        if (stampGreater(line.stamp, s.newest))
            s.newest = line.stamp;
    }
    return s;
}

Entry parseEntry(const QByteArray &entryText)
{
    Entry e;
    // The tag ends at the first "]", and the names split at the first TAB, which must come after
    // it.
    const qsizetype close = entryText.indexOf(']');
    const qsizetype tab = entryText.indexOf('\t');
    if (close < 0 || tab < 0 || tab < close)
        return e;
    const QByteArray tag = entryText.left(close + 1);   // "[CLIENT]"
    // Upper-casing makes "[client]" a Client entry too, but applied below stays false unless the
    // tag is exactly upper case.
    const QByteArray kind = tag.mid(1, tag.size() - 2).toUpper();
    if (kind == "CLIENT")
        e.kind = Kind::Client;
    else if (kind == "SQL")
        e.kind = Kind::Sql;
    else
        return e;
    e.applied = tag == "[CLIENT]" || tag == "[SQL]";
    e.localName = gbk::decode(entryText.mid(close + 1, tab - close - 1));
    e.remoteName = gbk::decode(entryText.mid(tab + 1));
    return e;
}

QStringList splitSqlBatches(const QString &script)
{
    QStringList batches;
    QString batch;
    // Batches of only blanks and controls are dropped, so repeated GO lines or a trailing GO add
    // no empty batch.
    const auto flush = [&] {
        if (!trimControls(batch).isEmpty())
            batches.append(batch);
        batch.clear();
    };
    for (const QString &line : splitTextLines(script)) {
        if (isGoLine(line)) {
            flush();
        } else {
            // Each line ends in CR LF, whatever break the script used.
            batch += line;
            batch += QLatin1String("\r\n");
        }
    }
    flush();
    return batches;
}

ParsedScript parseSqlScript(const QByteArray &bytes)
{
    ParsedScript result;
    const QString problem = gbkTextProblem(bytes);
    if (!problem.isEmpty()) {
        result.error = QStringLiteral("脚本") + problem;
        return result;
    }
    result.batches = splitSqlBatches(gbk::decode(bytes));
    return result;
}

}  // namespace update
