/*
 * Reads .xls and .xlsx workbooks into sparse Row values, one row at a time. Workbook::open chooses
 * the reader from the file's first bytes. ZIP files go to XlsxWorkbook, which streams each XML
 * part through ZipXml, loads sheet names, date styles and shared strings up front, and lets each
 * XlsxSheet pull rows lazily from its own part. OLE files go to XlsWorkbook, which forks a child
 * that runs freexl under memory and time caps and pipes a record stream into a temporary file.
 * index() scans that file once, and each XlsSheet replays its rows from a recorded offset. Damage,
 * limits, cancellation and system failures all surface as WorkbookError with a Cause.
 */
#include "Workbook.h"
#include "WorkbookXlsCheck.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QVector>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QtEndian>

#include <freexl.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#endif
#endif

namespace wb {

WorkbookError::WorkbookError(const QString &message, Cause cause)
    : std::runtime_error(message.toStdString()), m_cause(cause)
{
}
SheetReader::~SheetReader() = default;
Workbook::~Workbook() = default;

// ---------------------------------------------------------------- rows

QString Row::text(int column) const
{
    // columns is kept sorted ascending by set() and setUnread(), and texts runs parallel to it, so
    // a binary search gives the index of both. A column without text yields an empty string.
    const auto at = std::lower_bound(columns.begin(), columns.end(), column);
    return at != columns.end() && *at == column ? texts.at(at - columns.begin()) : QString();
}

QString Row::unreadReason(int column) const
{
    // A linear scan of unread is enough here: set() leaves at most one entry per column.
    for (const UnreadCell &cell : unread)
        if (cell.column == column)
            return cell.reason;
    return QString();
}

void Row::clear()
{
    columns.clear();
    texts.clear();
    unread.clear();
}

void Row::set(int column, const QString &text)
{
    // Any earlier unread mark of the column goes first, so a column is never both read and unread.
    // Keeping this order lets setUnread() reuse set() to clear a text.
    unread.removeIf([column](const UnreadCell &cell) { return cell.column == column; });
    const auto at = std::lower_bound(columns.begin(), columns.end(), column);
    const qsizetype index = at - columns.begin();
    const bool present = at != columns.end() && *at == column;
    // An empty text removes the column instead of storing it, so columns lists only cells with
    // text. Example: with columns {0,3}, set(2,"x") finds 3 at index 1 and inserts there, giving
    // {0,2,3}; set(3,"") then removes index 2.
    if (text.isEmpty()) {
        if (present) {
            columns.remove(index);
            texts.remove(index);
        }
    } else if (present) {
        texts[index] = text;
    } else {
        columns.insert(index, column);
        texts.insert(index, text);
    }
}

void Row::setUnread(int column, const QString &reason)
{
    set(column, QString());
    // Inserted at its sorted place by column; the set() call above has already removed any
    // previous entry for the same column.
    auto at = std::lower_bound(unread.begin(), unread.end(), column,
                               [](const UnreadCell &cell, int c) { return cell.column < c; });
    unread.insert(at, {column, reason});
}

QStringList Row::dense() const
{
    QStringList cells;
    // Because columns is sorted, its last entry fixes the width. Example: columns {1,4} give five
    // cells, with empty strings at 0, 2 and 3. Unread columns do not widen the list.
    const int width = columns.isEmpty() ? 0 : columns.last() + 1;
    cells.reserve(width);
    for (int i = 0; i < width; ++i)
        cells << QString();
    for (qsizetype i = 0; i < columns.size(); ++i)
        cells[columns.at(i)] = texts.at(i);
    return cells;
}

// Adapts next() for callers that want a zero-based row number and a dense list of cell texts;
// unread reasons are dropped.
bool SheetReader::nextRow(int &rowNumber, QStringList &cells)
{
    Row row;
    if (!next(row))
        return false;
    rowNumber = row.number;
    cells = row.dense();
    return true;
}

// ---------------------------------------------------------------- cell texts

QString numberText(double value)
{
    // NaN and infinities have no text; callers that need a reason use nonFiniteReason instead.
    if (!std::isfinite(value))
        return QString();
    // Whole numbers keep every digit (long codes are numbers too); other values get the
    // shortest text that reads back as the same double, never a rounded one.
    if (value == std::floor(value) && std::fabs(value) < 9.2e18)
        return QString::number(qint64(value));
    // Example: 0.1 gives "0.1", and 1e15 takes the branch above and gives "1000000000000000"
    // rather than an exponent form.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString dateText(double serial, bool date1904)
{
    // Serials outside the range are shown as plain numbers instead of dates.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)   // beyond 9999-12-31
        return numberText(serial);
    // Rounding to whole seconds before splitting off the days means a fraction just short of
    // midnight rolls over to the next day instead of giving a fractional second. Example: 1.5
    // gives 129600 seconds, so 1 day and 43200 seconds.
    qint64 seconds = qint64(std::llround(serial * 86400.0));
    qint64 days = seconds / 86400;
    seconds %= 86400;
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // The 1900 system counts a 29 February 1900 that never was: serials before it run
    // one day later than the plain count.
    if (!date1904 && days > 0 && days < 61)
        base = QDate(1899, 12, 31);
    // Example: serial 1 in the 1900 system has days 1, below 61, so the base is 1899-12-31 and the
    // date is 1900-01-01.
    const QDate day = base.addDays(days);
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    // A serial below one day with a time part is a time of day alone. Example: 0.5 gives
    // "12:00:00".
    if (days == 0 && seconds > 0)
        return time.toString(QStringLiteral("hh:mm:ss"));
    if (seconds == 0)
        return day.toString(QStringLiteral("yyyy-MM-dd"));
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"));
}

QString cellReference(int row, int column)
{
    QString letters;
    // Bijective base 26, built from the right. Example: column 27 starts with c 28, giving 'B',
    // then c 1, giving 'A'. Row 0 then yields "AB1".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

int columnOfReference(const QString &reference)
{
    int column = 0;
    int letters = 0;
    for (QChar ch : reference) {
        // Only the leading letters count, in either case; the row digits end the loop. Example:
        // "AB12" gives 1*26+2 = 28, so column 27.
        const char16_t u = ch.toUpper().unicode();
        if (u < 'A' || u > 'Z')
            break;
        column = column * 26 + (u - 'A' + 1);
        // More than three letters lies beyond any column a workbook uses and also keeps the sum
        // from growing; the result is -1, as it is for a reference without letters.
        if (++letters > 3)
            return -1;
    }
    return letters == 0 ? -1 : column - 1;
}

namespace {

QString tooLarge(const QString &what, qint64 limit)
{
    // The limit is given in bytes and shown in whole megabytes, rounded down by the shift.
    return QStringLiteral("工作簿中的%1过大（超过 %2 MB），可能是损坏的或恶意构造的文件。")
        .arg(what)
        .arg(limit >> 20);
}

QString damaged(const QString &detail)
{
    return QStringLiteral("工作簿已损坏，无法读取：%1").arg(detail);
}

QString formulaWithoutResult()
{
    return QStringLiteral("公式没有保存计算结果");
}

// Why a number cell that holds no finite number is not read; spelled is how the file
// writes it, when it writes it as text.
QString nonFiniteReason(double value, const QString &spelled = QString())
{
    // A long spelling is cut to 40 characters so the message stays readable.
    const QString quoted = spelled.isEmpty() ? QString() : QStringLiteral("“%1”").arg(spelled.left(40));
    return std::isnan(value) ? QStringLiteral("数值%1不是一个数").arg(quoted)
                             : QStringLiteral("数值%1超出可以表示的范围").arg(quoted);
}

QString errorValueReason(const QString &error)
{
    return QStringLiteral("公式的结果是错误值 %1").arg(error);
}

QString notAWorkbook()
{
    return QStringLiteral("文件不是 Excel 工作簿（.xls 或 .xlsx）。");
}

// ---------------------------------------------------------------- .xlsx

// One XML part of the archive, inflated in chunks and fed to the stream reader as
// it asks for more: the part is never held whole.
class ZipXml {
public:
    // progress, when given, hears how far the part has been read.
    ZipXml(zip_t *archive, const QString &name, const Limits &limits, const OpenProgress *progress = nullptr)
        : m_limits(limits), m_name(name), m_progress(progress)
    {
        zip_stat_t st;
        const QByteArray encoded = name.toUtf8();
        // Parts are looked up without regard to case. A missing part, or one whose entry cannot be
        // read, counts as damage.
        const zip_int64_t index = zip_name_locate(archive, encoded.constData(), ZIP_FL_NOCASE);
        if (index < 0 || zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0)
            throw WorkbookError(damaged(QStringLiteral("缺少 %1").arg(name)));
        // The size is kept only when the archive states it. It stays 0 otherwise, and progress()
        // then reports 0.
        if (st.valid & ZIP_STAT_SIZE)
            m_size = qint64(st.size);
        m_file = zip_fopen_index(archive, zip_uint64_t(index), 0);
        if (!m_file)
            throw WorkbookError(damaged(QStringLiteral("无法解压 %1").arg(name)));
        // With namespace processing on, prefixed attributes such as r:id match by their local
        // name, which load() relies on.
        m_xml.setNamespaceProcessing(true);
    }
    ~ZipXml()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    ZipXml(const ZipXml &) = delete;
    ZipXml &operator=(const ZipXml &) = delete;

    // The next token; EndDocument at the end. Throws on damaged or oversized XML.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            // Invalid with PrematureEndOfDocumentError only means the reader needs more bytes. Any
            // other error is damage, and a premature end after the data has run out means the part
            // is cut short.
            const auto token = m_xml.readNext();
            if (token != QXmlStreamReader::Invalid) {
                // Resetting here makes maxTokenBytes bound the bytes fed since the last complete
                // token, not the whole part.
                m_sinceToken = 0;
                // The XML reader keeps every open element; nesting far beyond what a
                // workbook uses would make it hold millions.
                if (token == QXmlStreamReader::StartElement && ++m_depth > m_limits.maxDepth)
                    throw WorkbookError(damaged(QStringLiteral("%1 的元素嵌套超过 %2 层").arg(m_name).arg(m_limits.maxDepth)));
                if (token == QXmlStreamReader::EndElement)
                    --m_depth;
                return token;
            }
            if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                throw WorkbookError(damaged(QStringLiteral("%1 第 %2 行：%3")
                                                .arg(m_name)
                                                .arg(m_xml.lineNumber())
                                                .arg(m_xml.errorString())));
            if (m_eof)
                throw WorkbookError(damaged(QStringLiteral("%1 不完整").arg(m_name)));
            feed();
        }
    }

    QXmlStreamReader &xml() { return m_xml; }
    double progress() const { return m_size > 0 ? qMin(1.0, double(m_read) / double(m_size)) : 0.0; }

    // Skips to the end of the element just started.
    void skipElement()
    {
        // Starts at depth 1 for the element just started, so it returns right after its matching
        // end element, leaving the stream aligned for the caller.
        int depth = 1;
        while (depth > 0) {
            const auto t = next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
            else if (t == QXmlStreamReader::EndDocument)
                return;
        }
    }

private:
    void feed()
    {
        // Chunks of 64 KiB are inflated on demand, so memory stays bounded however large the part
        // is.
        char buffer[64 * 1024];
        const zip_int64_t n = zip_fread(m_file, buffer, sizeof buffer);
        if (n < 0)
            throw WorkbookError(damaged(QStringLiteral("%1 解压失败").arg(m_name)));
        if (n == 0) {
            m_eof = true;
            return;
        }
        m_read += n;
        m_sinceToken += n;
        // The limit applies to inflated bytes, so a small archive entry that expands hugely is
        // stopped as it grows.
        if (m_read > m_limits.maxPartBytes)
            throw WorkbookError(tooLarge(QStringLiteral("数据"), m_limits.maxPartBytes));
        // A single token (a cell text, a run of blanks) that never ends would make the
        // XML reader buffer it all.
        if (m_sinceToken > m_limits.maxTokenBytes)
            throw WorkbookError(tooLarge(QStringLiteral("单个内容"), m_limits.maxTokenBytes));
        m_xml.addData(QByteArray(buffer, int(n)));
        // Progress is reported after each chunk, and only by readers built with a progress
        // function. A false answer abandons the read by throwing a Cancelled error.
        if (m_progress && *m_progress && !(*m_progress)(progress()))
            throw WorkbookError(QStringLiteral("已取消打开工作簿。"), WorkbookError::Cause::Cancelled);
    }

    // Held by reference, so the Limits must outlive the reader. Sheets use their workbook's own
    // copy, which lives as long as the workbook.
    const Limits &m_limits;
    QString m_name;
    const OpenProgress *m_progress;
    zip_file_t *m_file = nullptr;
    QXmlStreamReader m_xml;
    qint64 m_size = 0;
    qint64 m_read = 0;
    qint64 m_sinceToken = 0;
    // Count of elements open right now, checked against maxDepth in next().
    int m_depth = 0;
    bool m_eof = false;
};

// Joins a relationship target onto the folder of the part that names it.
QString resolvePart(const QString &baseFolder, const QString &target)
{
    // A leading slash starts from the archive root. ".." drops the last piece but never goes above
    // the root, and "." is dropped. Example: folder "xl/" with target "../a.xml" gives "a.xml".
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : baseFolder + target;
    QStringList out;
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".."))
        {
            if (!out.isEmpty())
                out.removeLast();
        } else if (piece != QLatin1String(".")) {
            out << piece;
        }
    }
    return out.join(QLatin1Char('/'));
}

// Id -> target of a relationships part; empty when the part is missing.
QHash<QString, QString> readRelationships(zip_t *archive, const QString &name, const Limits &limits)
{
    QHash<QString, QString> targets;
    // A missing relationships part is not damage; the caller gets an empty table and falls back to
    // defaults.
    if (zip_name_locate(archive, name.toUtf8().constData(), ZIP_FL_NOCASE) < 0)
        return targets;
    ZipXml xml(archive, name, limits);
    for (auto t = xml.next(); t != QXmlStreamReader::EndDocument; t = xml.next()) {
        if (t == QXmlStreamReader::StartElement && xml.xml().name() == QLatin1String("Relationship")) {
            const auto a = xml.xml().attributes();
            // Duplicate Ids keep the last target read.
            targets.insert(a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Target")).toString());
        }
    }
    return targets;
}

bool isDateFormatCode(const QString &code)
{
    // Quoted literals, bracketed sections and the character after a backslash, '_' or '*' are
    // skipped. Any y, m, d, h or s left outside them makes the code a date format. Example:
    // "[h]:mm" is a date through its m, "0.00" is not, and "\"d\"0" is not, because its d is
    // quoted.
    bool quoted = false;
    bool bracket = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != QLatin1Char('"');
            continue;
        }
        if (bracket) {
            bracket = c != QLatin1Char(']');
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('['))
            bracket = true;
        else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*'))
            ++i;   // the next character is literal
        else if (QStringLiteral("ymdhsYMDHS").contains(c))
            return true;
    }
    return false;
}

bool isBuiltinDateFormat(int id)
{
    // Format ids in these ranges count as dates even when the styles part lists no numFmt for
    // them.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

class XlsxWorkbook;

class XlsxSheet : public SheetReader {
public:
    XlsxSheet(zip_t *archive, const QString &part, const XlsxWorkbook &book);
    bool next(Row &row) override;
    double progress() const override { return m_done ? 1.0 : m_xml.progress(); }

private:
    // The text of a cell; unreadWhy says why there is none to be had.
    QString cellText(const QString &type, int style, const QString &value, QString &unreadWhy) const;

    const XlsxWorkbook &m_book;
    ZipXml m_xml;
    // Set once sheetData opens, so rows outside it are not taken as data.
    bool m_inData = false;
    bool m_done = false;
    // The zero-based number of the last row read; a row without a usable r attribute takes the
    // number after it.
    int m_lastRow = -1;
};

class XlsxWorkbook : public Workbook {
public:
    XlsxWorkbook(const QString &path, const Limits &limits, const OpenProgress &progress) : m_limits(limits)
    {
        int error = 0;
        // ZIP_CHECKCONS has libzip check the archive's consistency on open. Every failure to open
        // is reported as an incomplete file.
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!m_zip)
            throw WorkbookError(damaged(QStringLiteral("不是完整的 .xlsx 文件")));
        // The destructor does not run when the constructor throws, so the archive is discarded
        // here before the error is passed on.
        try {
            refuseOpenDocument();
            load(progress);
        } catch (...) {
            zip_discard(m_zip);
            throw;
        }
    }
    ~XlsxWorkbook() override { zip_discard(m_zip); }

    QStringList sheetNames() const override { return m_names; }
    std::unique_ptr<SheetReader> readSheet(int index) override
    {
        if (index < 0 || index >= m_parts.size())
            throw WorkbookError(QStringLiteral("工作簿中没有第 %1 个数据表。").arg(index + 1));
        // Each sheet reader opens its own stream on m_zip and keeps a reference to this workbook,
        // so the workbook must outlive the readers it returns.
        return std::make_unique<XlsxSheet>(m_zip, m_parts.at(index), *this);
    }

    const Limits &limits() const { return m_limits; }
    bool date1904() const { return m_date1904; }
    // A style index outside the table, including a negative one, is not a date.
    bool isDateStyle(int style) const { return style >= 0 && style < m_dateStyles.size() && m_dateStyles.at(style); }
    // A shared string; an index outside the table is damage.
    const QString &sharedString(const QString &indexText) const
    {
        bool ok = false;
        // The index text is trimmed before parsing. The returned reference points into m_shared,
        // which is no longer changed once loading ends.
        const int index = indexText.trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= m_shared.size())
            throw WorkbookError(damaged(QStringLiteral("共享文字序号 %1 无效").arg(indexText)));
        return m_shared.at(index);
    }

private:
    // OpenDocument files are ZIP archives too; they start with their kind as plain text.
    void refuseOpenDocument()
    {
        // The entry name is matched with its case as written. Without such an entry, or when it
        // cannot be opened, the archive is read as a workbook.
        const zip_int64_t index = zip_name_locate(m_zip, "mimetype", 0);
        if (index < 0)
            return;
        zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file)
            return;
        // Reads at most 99 bytes into a zeroed buffer; only the leading kind text is compared.
        char buffer[100] = {};
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer - 1);
        zip_fclose(file);
        const QByteArray kind(buffer, n > 0 ? int(n) : 0);
        // OpenDocument spreadsheets get a message on saving as .xlsx; other OpenDocument kinds are
        // simply not workbooks.
        if (kind.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
            throw WorkbookError(QStringLiteral("这是 OpenDocument 电子表格（.ods）文件，程序只能读取 Excel 工作簿"
                                               "（.xls 或 .xlsx）。请在电子表格程序中把它另存为 .xlsx 文件后再导入。"),
                                WorkbookError::Cause::Unsupported);
        if (kind.startsWith("application/vnd.oasis.opendocument"))
            throw WorkbookError(notAWorkbook(), WorkbookError::Cause::Unsupported);
    }

    void load(const OpenProgress &progress)
    {
        // The package's relationships name the workbook part.
        QString workbookPart = QStringLiteral("xl/workbook.xml");
        const auto root = readRelationships(m_zip, QStringLiteral("_rels/.rels"), m_limits);
        // If several targets end in workbook.xml, the last one in hash order wins. Resolving
        // against an empty folder makes a relative target start at the archive root.
        for (auto it = root.begin(); it != root.end(); ++it)
            if (it.value().endsWith(QLatin1String("workbook.xml"), Qt::CaseInsensitive))
                workbookPart = resolvePart(QString(), it.value());
        // Example: "xl/workbook.xml" gives the folder "xl/" and the relationships part
        // "xl/_rels/workbook.xml.rels". Without a slash, slash is -1: the folder is empty and
        // mid(0) keeps the whole name.
        const int slash = workbookPart.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash >= 0 ? workbookPart.left(slash + 1) : QString();
        const auto rels = readRelationships(
            m_zip, folder + QStringLiteral("_rels/") + workbookPart.mid(slash + 1) + QStringLiteral(".rels"), m_limits);

        QString stylesPart;
        QString sharedPart;
        // Styles and shared strings are found by the suffix of their relationship target, whatever
        // the relationship's type.
        for (auto it = rels.begin(); it != rels.end(); ++it) {
            if (it.value().endsWith(QLatin1String("styles.xml"), Qt::CaseInsensitive))
                stylesPart = resolvePart(folder, it.value());
            else if (it.value().endsWith(QLatin1String("sharedStrings.xml"), Qt::CaseInsensitive))
                sharedPart = resolvePart(folder, it.value());
        }

        ZipXml xml(m_zip, workbookPart, m_limits);
        for (auto t = xml.next(); t != QXmlStreamReader::EndDocument; t = xml.next()) {
            if (t != QXmlStreamReader::StartElement)
                continue;
            const auto a = xml.xml().attributes();
            if (xml.xml().name() == QLatin1String("workbookPr")) {
                const auto v = a.value(QLatin1String("date1904"));
                m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (xml.xml().name() == QLatin1String("sheet")) {
                // The relationship id is found by local name among all attributes, since it
                // carries a namespace prefix.
                QString id;
                for (const auto &attr : a)
                    if (attr.name() == QLatin1String("id"))
                        id = attr.value().toString();
                const QString target = rels.value(id);
                // Chart sheets hold no cells; only worksheets are offered.
                if (target.isEmpty() || target.contains(QLatin1String("chartsheet"), Qt::CaseInsensitive))
                    continue;
                // Names and parts are appended together, so a sheet index means the same in both
                // lists.
                m_names << a.value(QLatin1String("name")).toString();
                m_parts << resolvePart(folder, target);
            }
        }
        if (m_names.isEmpty())
            throw WorkbookError(damaged(QStringLiteral("工作簿中没有数据表")));
        // Styles and shared strings are read after the sheet list, so a workbook without sheets is
        // refused before the costlier parts are read.
        if (!stylesPart.isEmpty())
            loadStyles(stylesPart);
        if (!sharedPart.isEmpty())
            loadSharedStrings(sharedPart, progress);
    }

    void loadStyles(const QString &part)
    {
        // A styles part named by a relationship but absent from the archive is treated as having
        // no date styles.
        if (zip_name_locate(m_zip, part.toUtf8().constData(), ZIP_FL_NOCASE) < 0)
            return;
        QSet<int> dateFormats;
        ZipXml xml(m_zip, part, m_limits);
        bool inCellXfs = false;
        // dateFormats is filled as the part is read, so a custom date format counts only when its
        // numFmt comes before the cellXfs that use it.
        for (auto t = xml.next(); t != QXmlStreamReader::EndDocument; t = xml.next()) {
            const auto name = xml.xml().name();
            if (t == QXmlStreamReader::StartElement) {
                const auto a = xml.xml().attributes();
                if (name == QLatin1String("numFmt")) {
                    if (isDateFormatCode(a.value(QLatin1String("formatCode")).toString()))
                        dateFormats.insert(a.value(QLatin1String("numFmtId")).toInt());
                } else if (name == QLatin1String("cellXfs")) {
                    inCellXfs = true;
                } else if (name == QLatin1String("xf") && inCellXfs) {
                    const int id = a.value(QLatin1String("numFmtId")).toInt();
                    m_dateStyles << (isBuiltinDateFormat(id) || dateFormats.contains(id));
                    // The table is capped at 65536 entries so a crafted part cannot grow it
                    // without bound.
                    if (m_dateStyles.size() > 65536)
                        throw WorkbookError(tooLarge(QStringLiteral("格式表"), m_limits.maxPartBytes));
                }
            } else if (t == QXmlStreamReader::EndElement && name == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
    }

    void loadSharedStrings(const QString &part, const OpenProgress &progress)
    {
        // The progress function is passed by address, which is valid here because the reader ends
        // with this call.
        ZipXml xml(m_zip, part, m_limits, &progress);
        qint64 chars = 0;
        QString current;
        bool inText = false;
        // Counts open rPh elements, so t elements nested in a phonetic run are not added to the
        // entry's text.
        int phoneticDepth = 0;
        for (auto t = xml.next(); t != QXmlStreamReader::EndDocument; t = xml.next()) {
            const auto name = xml.xml().name();
            if (t == QXmlStreamReader::StartElement) {
                // An entry's text is the concatenation of all its t runs, so rich text with
                // several runs becomes one string.
                if (name == QLatin1String("si"))
                    current.clear();
                else if (name == QLatin1String("rPh"))
                    ++phoneticDepth;   // the reading aid above East Asian text is not cell text
                else if (name == QLatin1String("t"))
                    inText = phoneticDepth == 0;
            } else if (t == QXmlStreamReader::Characters) {
                if (inText) {
                    current += xml.xml().text();
                    // Characters are counted in UTF-16 units over all entries. The message doubles
                    // the limit to give it in bytes.
                    chars += xml.xml().text().size();
                    if (chars > m_limits.maxSharedTextChars)
                        throw WorkbookError(tooLarge(QStringLiteral("文字"), m_limits.maxSharedTextChars * 2));
                }
            } else if (t == QXmlStreamReader::EndElement) {
                if (name == QLatin1String("t"))
                    inText = false;
                else if (name == QLatin1String("rPh"))
                    --phoneticDepth;
                else if (name == QLatin1String("si")) {
                    // Each entry costs memory of its own, even an empty one.
                    if (m_shared.size() >= m_limits.maxSharedStrings)
                        throw WorkbookError(damaged(QStringLiteral("共享文字超过 %1 条").arg(m_limits.maxSharedStrings)));
                    m_shared << current;
                }
            }
        }
    }

    Limits m_limits;
    zip_t *m_zip = nullptr;
    QStringList m_names;
    QStringList m_parts;
    QVector<QString> m_shared;
    QVector<bool> m_dateStyles;
    bool m_date1904 = false;
};

XlsxSheet::XlsxSheet(zip_t *archive, const QString &part, const XlsxWorkbook &book)
    : m_book(book), m_xml(archive, part, book.limits())
{
}

QString XlsxSheet::cellText(const QString &type, int style, const QString &value, QString &unreadWhy) const
{
    // A shared string index that is not valid throws as damage, which ends reading of the whole
    // sheet.
    if (type == QLatin1String("s"))
        return m_book.sharedString(value);
    if (type == QLatin1String("e")) {   // the sheet shows an error such as #DIV/0!, not a value
        unreadWhy = errorValueReason(value.trimmed());
        return QString();
    }
    if (type == QLatin1String("inlineStr") || type == QLatin1String("str"))
        return value;
    if (type == QLatin1String("b"))
        return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (type == QLatin1String("d")) {   // an ISO 8601 date written as text
        // A text that does not parse as an ISO 8601 date is kept as written. A time of midnight
        // gives the date alone.
        const QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODate);
        if (!when.isValid())
            return value;
        return when.time() == QTime(0, 0) ? when.date().toString(QStringLiteral("yyyy-MM-dd"))
                                          : when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    // A cell without a value gives an empty text, which set() turns into no entry at all.
    if (value.isEmpty())
        return value;
    const QString digits = value.trimmed();
    bool ok = false;
    double number = digits.toDouble(&ok);
    if (!ok) {
        // A number written beyond what a double holds, or spelled as no number or an
        // infinite one, is this cell's fault alone.
        const QByteArray latin = digits.toLatin1();
        char *end = nullptr;
        errno = 0;
        const double parsed = std::strtod(latin.constData(), &end);
        const bool whole = !latin.isEmpty() && end == latin.constData() + latin.size() && digits.isSimpleText();
        if (!whole || (errno != ERANGE && std::isfinite(parsed)))
            throw WorkbookError(damaged(QStringLiteral("数值单元格内容“%1”无效").arg(value.left(40))));
        number = parsed;   // when finite: too small to tell from zero
    }
    if (!std::isfinite(number)) {
        unreadWhy = nonFiniteReason(number, digits);
        return QString();
    }
    // Numbers in a date style are shown as dates, using the workbook's 1900 or 1904 system.
    if (m_book.isDateStyle(style))
        return dateText(number, m_book.date1904());
    // An integer written out in full keeps digits that a double cannot hold.
    const qsizetype first = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    bool integer = digits.size() - first > 15 && digits.at(first) != QLatin1Char('0');
    for (qsizetype i = first; integer && i < digits.size(); ++i)
        integer = digits.at(i) >= QLatin1Char('0') && digits.at(i) <= QLatin1Char('9');
    return integer ? digits : numberText(number);
}

bool XlsxSheet::next(Row &row)
{
    // Each call resumes the stream where the previous call stopped and returns at most one row.
    // Rows with neither a text nor an unread cell are passed over.
    const int maxColumns = m_book.limits().maxColumns;
    while (!m_done) {
        const auto t = m_xml.next();
        if (t == QXmlStreamReader::EndDocument) {
            m_done = true;
            break;
        }
        if (t == QXmlStreamReader::EndElement && m_xml.xml().name() == QLatin1String("sheetData")) {
            m_done = true;   // what follows the cells (merges, print settings) is not read
            break;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (m_xml.xml().name() == QLatin1String("sheetData")) {
            m_inData = true;
            continue;
        }
        // Only row elements inside sheetData are read; everything else before them is skipped one
        // token at a time.
        if (!m_inData || m_xml.xml().name() != QLatin1String("row"))
            continue;

        bool ok = false;
        // The r attribute counts from 1. Example: r="5" gives row 4, and a following row without r
        // then gets row 5.
        const int r = m_xml.xml().attributes().value(QLatin1String("r")).toInt(&ok);
        const int rowNumber = ok && r > 0 ? r - 1 : m_lastRow + 1;
        m_lastRow = rowNumber;
        row.clear();
        row.number = rowNumber;
        int nextColumn = 0;
        // Cells of the row until its end.
        for (;;) {
            const auto ct = m_xml.next();
            if (ct == QXmlStreamReader::EndDocument)
                throw WorkbookError(damaged(QStringLiteral("数据表不完整")));
            if (ct == QXmlStreamReader::EndElement && m_xml.xml().name() == QLatin1String("row"))
                break;
            if (ct != QXmlStreamReader::StartElement)
                continue;
            // Other children of a row are skipped whole, so their contents cannot be taken for
            // cells.
            if (m_xml.xml().name() != QLatin1String("c")) {
                m_xml.skipElement();
                continue;
            }
            const auto a = m_xml.xml().attributes();
            const QString ref = a.value(QLatin1String("r")).toString();
            // Cells without r follow the previous cell. A reference without letters gives -1, so
            // nextColumn restarts at 0 and the cell itself is dropped below.
            const int column = ref.isEmpty() ? nextColumn : columnOfReference(ref);
            nextColumn = column + 1;
            const QString type = a.value(QLatin1String("t")).toString();
            // A cell without an s attribute uses style 0.
            const int style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : 0;
            // The value: <v> text, or the <t> texts of an inline string (not its phonetic runs).
            QString value;
            // The cell is always read to its end, even when it is dropped afterwards, so the
            // stream stays aligned on the next cell.
            int depth = 1;
            bool collect = false;
            bool formula = false;
            bool hasValue = false;
            int phonetic = 0;
            while (depth > 0) {
                const auto vt = m_xml.next();
                if (vt == QXmlStreamReader::EndDocument)
                    throw WorkbookError(damaged(QStringLiteral("数据表不完整")));
                const auto name = m_xml.xml().name();
                if (vt == QXmlStreamReader::StartElement) {
                    ++depth;
                    if (name == QLatin1String("rPh"))
                        ++phonetic;
                    formula = formula || name == QLatin1String("f");
                    hasValue = hasValue || name == QLatin1String("v") || name == QLatin1String("is");
                    // Text is taken only directly inside v or t and outside phonetic runs. Every
                    // end element stops the collecting, so text after a nested element is ignored.
                    collect = phonetic == 0 && (name == QLatin1String("v") || name == QLatin1String("t"));
                } else if (vt == QXmlStreamReader::EndElement) {
                    --depth;
                    if (name == QLatin1String("rPh"))
                        --phonetic;
                    collect = false;
                } else if (vt == QXmlStreamReader::Characters && collect) {
                    value += m_xml.xml().text();
                }
            }
            // Columns outside 0 to maxColumns - 1 are dropped once the whole cell has been
            // consumed.
            if (column < 0 || column >= maxColumns)
                continue;
            if (formula && !hasValue) {   // saved by a program that does not calculate
                row.setUnread(column, formulaWithoutResult());
                continue;
            }
            QString unreadWhy;
            // cellText may throw for a broken shared string index or a malformed number; that ends
            // reading the whole sheet, not just the cell.
            const QString text = cellText(type, style, value, unreadWhy);
            if (!unreadWhy.isEmpty())
                row.setUnread(column, unreadWhy);
            else
                row.set(column, text);
        }
        if (!row.columns.isEmpty() || !row.unread.isEmpty())
            return true;
    }
    // m_done stays set, so every later call returns false at once.
    return false;
}

// ---------------------------------------------------------------- .xls


// freexl is not hardened against crafted files (some crash it), so the .xls file is
// parsed in a child process, which sends the sheets' cells back through a pipe into a
// temporary file. A child that crashes, runs too long, sends too much or asks for too
// much memory makes the workbook unreadable; the program goes on. The child starts with
// the program's whole address space (several GB with the web engine's), so its memory
// is bounded by what it adds to that.
//
// The child's records, integers little-endian:
//   'N' u32 count, count x (u32 length, UTF-8 name)   sheet names
//   'S' u32 rows                                       a sheet starts
//   'F' i32 code                                       the sheet cannot be read
//   'R' u32 row, u32 cells, cells x (u16 column, kind)  a row; kind: 't' u32 length + UTF-8,
//                                                       'd' 8-byte double, 'b' 8-byte double
//                                                       0 or 1, 'e' 8-byte double error code,
//                                                       'u' (a formula without its result)
//   'X'                                                 the sheet ends
//   'E' i32 code                                        the file cannot be read
//   'P' u32 length, UTF-8 text                          the file is refused before freexl reads it
//   'Z'                                                 all sent

#if defined(__SANITIZE_ADDRESS__)
#define QV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_SANITIZED 1
#endif
#endif

// Under the sanitizers, a report or a crash in the child is an error of the program
// that a crafted file reached, not a damaged file: the child ends with this status and
// the parent ends as the report would have ended it in-process, so that the test run
// and the fuzzer see it.
constexpr int kChildSanitizerReport = 86;
// The child's 'E' code when it cannot write freexl's patched copy of the file.
constexpr quint32 kNoTemporaryCopy = 0x7FFF0001;

// The address space this process holds now, in bytes; 0 when unknown.
qint64 addressSpaceInUse()
{
    // The first field of statm is the process's total size in pages, which is scaled by the page
    // size. An unreadable file gives 0, which means no cap is set.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray pages = statm.readLine().split(' ').value(0);
    return pages.toLongLong() * sysconf(_SC_PAGESIZE);
}

// Buffers the child's records in 64 KiB and writes them to the pipe. The child leaves through
// _exit, which skips destructors, so each exit path calls flush() itself.
class ChildWriter {
public:
    explicit ChildWriter(int fd) : m_fd(fd) {}
    ~ChildWriter() { flush(); }
    void bytes(const void *data, size_t size)
    {
        const char *p = static_cast<const char *>(data);
        while (size > 0) {
            if (m_used == sizeof m_buffer)
                flush();
            const size_t n = qMin(size, sizeof m_buffer - m_used);
            memcpy(m_buffer + m_used, p, n);
            m_used += n;
            p += n;
            size -= n;
        }
    }
    void u8(char c) { bytes(&c, 1); }
    void u16(quint16 v) { v = qToLittleEndian(v); bytes(&v, 2); }
    void u32(quint32 v) { v = qToLittleEndian(v); bytes(&v, 4); }
    // The double's bits go out as two little-endian halves, low half first, the order
    // RecordReader::f64 reads them back in.
    void f64(double v)
    {
        quint64 bits;
        memcpy(&bits, &v, 8);
        u32(quint32(bits));
        u32(quint32(bits >> 32));
    }
    void text(const char *t)
    {
        // A null text is sent as length 0, which the parent reads as an empty string.
        const size_t n = t ? strlen(t) : 0;
        u32(quint32(n));
        bytes(t, n);
    }
    void flush()
    {
        size_t done = 0;
        while (done < m_used) {
            // Partial writes and EINTR are retried. Any other failure ends the child with status
            // 3, which the parent reports as a damaged file.
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                _exit(3);
            }
            done += size_t(n);
        }
        m_used = 0;
    }

private:
    int m_fd;
    char m_buffer[64 * 1024];
    size_t m_used = 0;
};

// A copy of the file with the checks' patches, for freexl to read: a file of the
// temporary folder that is removed at once (a crash of freexl leaves nothing behind),
// read through its descriptor's path; -1 when it cannot be made. Runs in the child.
int patchedCopy(const char *path, const std::vector<xls::Patch> &patches)
{
    // TMPDIR is used when set and not empty, otherwise /tmp.
    const char *folder = getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/qv-xls-XXXXXX";
    const int to = mkstemp(name.data());
    if (to < 0)
        return -1;
    // Unlinked right after creation, so the copy lives only as long as its descriptor and vanishes
    // even if freexl crashes.
    unlink(name.c_str());
    const int from = ::open(path, O_RDONLY | O_CLOEXEC);
    bool ok = from >= 0;
    char buffer[64 * 1024];
    ssize_t n = 0;
    while (ok && (n = ::read(from, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        // A short write counts as failure, so a partly copied file is never handed to freexl.
        ok = n > 0 && ::write(to, buffer, size_t(n)) == n;
    }
    for (const xls::Patch &p : patches)
        ok = ok && pwrite(to, &p.value, 1, off_t(p.offset)) == 1;
    if (from >= 0)
        ::close(from);
    if (!ok) {
        ::close(to);
        return -1;
    }
    // The descriptor stays open: freexl reads the copy through its /proc/self/fd path.
    return to;
}

// Runs in the child: only freexl and plain writes, no Qt.
[[noreturn]] void parseXlsInChild(const char *path, int fd, qint64 addressSpaceCap, int seconds)
{
#ifdef QV_SANITIZED
    // A sanitizer report ends the child with kChildSanitizerReport, so the parent can tell it
    // apart from a plain crash.
    __sanitizer_set_death_callback([] { _exit(kChildSanitizerReport); });
#else
    // A crash here ends only this process, quietly: handlers inherited from the
    // program (or a test runner) must not run.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        signal(sig, SIG_DFL);
#endif
    prctl(PR_SET_PDEATHSIG, SIGKILL);   // the program's end ends the reading
    rlimit memory{};
    // The address-space limit is only ever lowered, never raised; a cap of 0, meaning the size is
    // unknown, leaves it as it is.
    if (addressSpaceCap > 0 && getrlimit(RLIMIT_AS, &memory) == 0 &&
        (memory.rlim_cur == RLIM_INFINITY || memory.rlim_cur > rlim_t(addressSpaceCap))) {
        memory.rlim_cur = rlim_t(addressSpaceCap);
        setrlimit(RLIMIT_AS, &memory);
    }
    // SIGALRM ends the child after the given seconds; the parent also gives up on its own clock.
    alarm(unsigned(seconds));
    ChildWriter out(fd);
    // The check runs before freexl touches the file. A problem it finds is sent as the file's
    // refusal text.
    const xls::CheckResult check = xls::checkXls(path);
    if (!check.problem.empty()) {
        out.u8('P');
        out.text(check.problem.c_str());
        out.u8('Z');
        out.flush();
        _exit(0);
    }
    const void *handle = nullptr;
    int rc = 0;
    if (check.patches.empty()) {
        rc = freexl_open(path, &handle);
    } else {
        const int copy = patchedCopy(path, check.patches);
        if (copy < 0) {
            out.u8('E');
            out.u32(kNoTemporaryCopy);
            out.u8('Z');
            out.flush();
            _exit(0);
        }
        rc = freexl_open(("/proc/self/fd/" + std::to_string(copy)).c_str(), &handle);
    }
    // A successful open without a handle is turned into a refusal, so the later calls never get a
    // null handle.
    if (rc == FREEXL_OK && !handle) {
        // freexl gave up on a record midway and says nothing more.
        out.u8('P');
        out.text("读取程序不能解读文件中的某个记录，工作表无法读取");
        out.u8('Z');
        out.flush();
        _exit(0);
    }
    unsigned info = 0;
    // A password-protected file is reported as code 1, which freexlError turns into its own
    // message.
    if (rc == FREEXL_OK && freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info != FREEXL_BIFF_PLAIN)
        rc = 1;   // protected by a password
    if (rc != FREEXL_OK) {
        out.u8('E');
        out.u32(quint32(rc));
        out.u8('Z');
        out.flush();
        _exit(0);
    }
    unsigned count = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    // Sheet indexes are passed to freexl as unsigned short, hence the cap on the count.
    count = qMin(count, 65535u);
    out.u8('N');
    out.u32(count);
    for (unsigned i = 0; i < count; ++i) {
        const char *name = nullptr;
        // A name that cannot be read is sent as an empty text, so the names still line up with the
        // sheets.
        out.text(freexl_get_worksheet_name(handle, (unsigned short)i, &name) == FREEXL_OK ? name : nullptr);
    }
    for (unsigned i = 0; i < count; ++i) {
        unsigned rows = 0;
        unsigned short columns = 0;
        rc = freexl_select_active_worksheet(handle, (unsigned short)i);
        if (rc == FREEXL_OK)
            rc = freexl_worksheet_dimensions(handle, &rows, &columns);
        // No 'S' precedes this 'F', so index() lists the sheet as unreadable from the start while
        // the remaining sheets are still read.
        if (rc != FREEXL_OK) {
            out.u8('F');
            out.u32(quint32(rc));
            continue;
        }
        // The cells the check read itself, by row; the last of one place counts.
        static const std::vector<xls::Cell> none;
        const std::vector<xls::Cell> &own = i < check.cells.size() ? check.cells[i] : none;
        std::vector<const xls::Cell *> ownByRow;
        ownByRow.reserve(own.size());
        for (const xls::Cell &c : own)
            ownByRow.push_back(&c);
        // stable_sort keeps the file order within a row. A later cell at the same place then
        // overwrites an earlier one in mine.
        std::stable_sort(ownByRow.begin(), ownByRow.end(),
                         [](const xls::Cell *a, const xls::Cell *b) { return a->row < b->row; });
        // The row count is stretched to cover rows that only the check read, beyond freexl's
        // dimensions.
        const unsigned lastRow = ownByRow.empty() ? 0 : ownByRow.back()->row + 1;
        out.u8('S');
        out.u32(std::max(rows, lastRow));
        size_t nextOwn = 0;
        const unsigned short width = qMin<unsigned short>(columns, 256);
        for (unsigned r = 0; r < std::max(rows, lastRow) && rc == FREEXL_OK; ++r) {
            // Up to 256 columns: index by column, the check's cells over freexl's.
            const xls::Cell *mine[256] = {};
            FreeXL_CellValue cells[256];
            bool theirs[256] = {};
            // ownByRow is sorted by row, so one forward cursor hands each cell to its row exactly
            // once. Cells at column 256 or beyond are dropped.
            for (; nextOwn < ownByRow.size() && ownByRow[nextOwn]->row == r; ++nextOwn)
                if (ownByRow[nextOwn]->column < 256)
                    mine[ownByRow[nextOwn]->column] = ownByRow[nextOwn];
            // freexl is asked only for rows inside its own dimensions; rows beyond them carry the
            // check's cells alone.
            for (unsigned short c = 0; r < rows && c < width; ++c) {
                rc = freexl_get_cell_value(handle, r, c, &cells[c]);
                if (rc != FREEXL_OK)
                    break;
                theirs[c] = cells[c].type != FREEXL_CELL_NULL;
            }
            // A failing cell ends the sheet with 'F' after the rows already sent, and without 'X'.
            // XlsSheet returns those rows and then throws.
            if (rc != FREEXL_OK) {
                out.u8('F');
                out.u32(quint32(rc));
                break;
            }
            quint32 used = 0;
            for (int c = 0; c < 256; ++c)
                used += mine[c] || theirs[c];
            // Rows without any cell are not sent at all.
            if (used == 0)
                continue;
            out.u8('R');
            out.u32(r);
            out.u32(used);
            for (int c = 0; c < 256; ++c) {
                // A cell the check read replaces freexl's value at the same column. Text cells
                // carry their text, NoResult carries nothing, and all other kinds carry a double.
                if (const xls::Cell *cell = mine[c]) {
                    out.u16(quint16(c));
                    out.u8(char(cell->kind));
                    if (cell->kind == xls::Cell::Text)
                        out.text(cell->text.c_str());
                    else if (cell->kind != xls::Cell::NoResult)
                        out.f64(cell->number);
                    continue;
                }
                if (!theirs[c])
                    continue;
                const FreeXL_CellValue &cell = cells[c];
                out.u16(quint16(c));
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    out.u8('d');
                    out.f64(double(cell.value.int_value));
                    break;
                case FREEXL_CELL_DOUBLE:
                    out.u8('d');
                    out.f64(cell.value.double_value);
                    break;
                // Every other cell type is sent as its text_value.
                default:
                    out.u8('t');
                    out.text(cell.value.text_value);
                    break;
                }
            }
        }
        // 'X' is written only when every row of the sheet was read.
        if (rc == FREEXL_OK)
            out.u8('X');
    }
    out.u8('Z');
    out.flush();
    freexl_close(handle);
    _exit(0);
}

// The text a spreadsheet shows for an error code of an .xls cell.
QString xlsErrorName(int code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    // Unknown codes show as '#' and the decimal code; for example 5 gives "#5".
    default: return QStringLiteral("#%1").arg(code);
    }
}

QString freexlError(int code)
{
    switch (code) {
    case 1:
        // Code 1 is not freexl's: the child uses it for a password-protected file.
        return QStringLiteral("工作簿设有密码保护，无法读取");
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("文件结构严重损坏");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("文件中没有工作簿");
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
        return QStringLiteral("文字表损坏");
    default:
        return QStringLiteral("文件结构无效（%1）").arg(code);
    }
}

// Reads the child's records back from the temporary file.
class RecordReader {
public:
    explicit RecordReader(QFile &file) : m_file(file) {}
    bool at(qint64 offset) { return m_file.seek(offset); }
    qint64 pos() const { return m_file.pos(); }
    // Any short read means the record stream broke off, and throws as damage.
    char u8()
    {
        char c = 0;
        if (!m_file.getChar(&c))
            throw WorkbookError(damaged(QStringLiteral("读取中断")));
        return c;
    }
    quint16 u16()
    {
        // Assembled byte by byte in little-endian order, so the host's byte order does not matter.
        const quint8 low = quint8(u8());
        return quint16(low | (quint8(u8()) << 8));
    }
    quint32 u32()
    {
        quint32 v = u16();
        return v | (quint32(u16()) << 16);
    }
    QString text()
    {
        const quint32 n = u32();
        // The length comes from the stream, and the text must be complete, or it throws.
        const QByteArray bytes = m_file.read(n);
        if (bytes.size() != qint64(n))
            throw WorkbookError(damaged(QStringLiteral("读取中断")));
        return QString::fromUtf8(bytes);
    }
    double f64()
    {
        const quint64 bits = u32() | (quint64(u32()) << 32);
        double number;
        memcpy(&number, &bits, 8);
        return number;
    }
    // One row's cells, after its 'R'.
    void row(Row &row)
    {
        row.clear();
        row.number = int(u32());
        const quint32 count = u32();
        for (quint32 k = 0; k < count; ++k) {
            const int column = u16();
            // 'd' values that are not finite become unread cells, 'b' becomes TRUE or FALSE, and
            // 'e' carries an error code as a double. Any other kind byte, 't' among them, is read
            // as a length-prefixed text.
            switch (u8()) {
            case 'd': {
                const double number = f64();
                if (std::isfinite(number))
                    row.set(column, numberText(number));
                else
                    row.setUnread(column, nonFiniteReason(number));
                break;
            }
            case 'b':
                row.set(column, f64() != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                break;
            case 'e':
                row.setUnread(column, errorValueReason(xlsErrorName(int(f64()))));
                break;
            case 'u':
                row.setUnread(column, formulaWithoutResult());
                break;
            default:
                row.set(column, text());
                break;
            }
        }
    }

private:
    QFile &m_file;
};

class XlsSheet : public SheetReader {
public:
    XlsSheet(QFile &file, qint64 offset, quint32 rows) : m_file(file), m_offset(offset), m_rows(rows) {}

    // The workbook's sheets share one QFile, so each call seeks to its own saved offset first;
    // this lets several readers be used in turn.
    bool next(Row &row) override
    {
        if (m_done)
            return false;
        RecordReader in(m_file);
        if (!in.at(m_offset))
            throw WorkbookError(damaged(QStringLiteral("读取中断")));
        const char kind = in.u8();
        if (kind == 'R') {
            in.row(row);
            m_offset = in.pos();
            m_last = quint32(row.number);
            return true;
        }
        // Any record other than 'R' ends the sheet. 'F' throws after the rows already returned,
        // and 'X' simply returns false.
        m_done = true;
        if (kind == 'F')
            throw WorkbookError(damaged(freexlError(int(in.u32()))));
        return false;   // 'X'
    }
    // Example: after row 49 of 100 rows, progress is 0.5.
    double progress() const override { return m_done || m_rows == 0 ? 1.0 : double(m_last + 1) / m_rows; }

private:
    QFile &m_file;
    qint64 m_offset;
    quint32 m_rows;
    quint32 m_last = 0;
    bool m_done = false;
};

class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(const QString &path, const Limits &limits, const OpenProgress &progress)
    {
        // The temporary file is opened before the child starts, so a full or unwritable temporary
        // folder is reported as a system problem, not as a damaged file.
        if (!m_cells.open())
            throw temporaryFolderError(m_cells.errorString());
        runChild(path, limits, progress);
        index();
    }

    QStringList sheetNames() const override { return m_names; }
    std::unique_ptr<SheetReader> readSheet(int index) override
    {
        if (index < 0 || index >= m_names.size())
            throw WorkbookError(QStringLiteral("工作簿中没有第 %1 个数据表。").arg(index + 1));
        const Sheet &s = m_sheets.at(index);
        if (s.error)
            throw WorkbookError(damaged(freexlError(s.error)));
        return std::make_unique<XlsSheet>(m_cells, s.offset, s.rows);
    }

private:
    struct Sheet {
        // Zero for a sheet that failed at once; its error is then set.
        qint64 offset = 0;   // of its first row record
        quint32 rows = 0;
        // Nonzero makes readSheet throw at once with freexlError's message.
        int error = 0;
    };

    static WorkbookError temporaryFolderError(const QString &reason)
    {
        return WorkbookError(QStringLiteral("无法写入临时文件夹（%1），磁盘空间可能已满。请腾出空间后再试。\n%2")
                                 .arg(QDir::toNativeSeparators(QDir::tempPath()), reason),
                             WorkbookError::Cause::System);
    }

    void runChild(const QString &path, const Limits &limits, const OpenProgress &progress)
    {
        // The path bytes and the memory cap are worked out before the fork, so the child needs no
        // Qt.
        const QByteArray file = QFile::encodeName(path);
        const qint64 inUse = addressSpaceInUse();
        // The child's cap is the address space in use now plus the allowance, since the child
        // starts with a copy of the whole program's. Zero means no cap.
        const qint64 addressSpaceCap = inUse > 0 ? inUse + limits.maxChildMemoryBytes : 0;
        int fds[2];
        // O_CLOEXEC keeps both ends from leaking into programs started later.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw WorkbookError(QStringLiteral("无法读取 .xls 文件：不能建立管道。"), WorkbookError::Cause::System);
        const pid_t child = fork();
        if (child < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw WorkbookError(QStringLiteral("无法读取 .xls 文件：不能启动读取进程。"), WorkbookError::Cause::System);
        }
        // The child closes the read end, runs limits.childStarting when it is set, and never
        // returns from parseXlsInChild.
        if (child == 0) {
            ::close(fds[0]);
            if (limits.childStarting)
                limits.childStarting();
            parseXlsInChild(file.constData(), fds[1], addressSpaceCap, limits.maxChildSeconds);
        }
        ::close(fds[1]);

        enum class Stop { No, TooMuch, TooLong, Cancelled, WriteFailed } stop = Stop::No;
        QElapsedTimer clock;
        clock.start();
        // Starting 1000 ms back makes the first progress check pass at once.
        qint64 lastReport = -1000;   // the first report comes at once
        char buffer[64 * 1024];
        qint64 total = 0;
        while (stop == Stop::No) {
            pollfd ready{fds[0], POLLIN, 0};
            // Waking every 100 ms lets the time limit and the progress function be checked even
            // while the child sends nothing.
            const int polled = ::poll(&ready, 1, 100);
            if (clock.elapsed() > qint64(limits.maxChildSeconds) * 1000) {
                stop = Stop::TooLong;
            } else if (progress && clock.elapsed() - lastReport >= 100) {
                lastReport = clock.elapsed();
                // -1 is passed because the share done is not known; false cancels the read.
                if (!progress(-1))
                    stop = Stop::Cancelled;
            }
            // Timeouts, interrupted polls and stops loop back; the loop condition then ends the
            // loop once a stop is set.
            if (stop != Stop::No || polled == 0 || (polled < 0 && errno == EINTR))
                continue;
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 means the child closed its end, by finishing or by dying. Its exit
            // status is checked below.
            if (n <= 0)
                break;   // all sent, or the child has ended
            total += n;
            // The whole stream is counted against maxChildOutputBytes before it is written to the
            // temporary file.
            if (total > limits.maxChildOutputBytes)
                stop = Stop::TooMuch;
            else if (m_cells.write(buffer, n) != n)
                stop = Stop::WriteFailed;
        }
        // On any stop the child is killed and then reaped below, so no child is left in any case.
        if (stop != Stop::No)
            kill(child, SIGKILL);
        ::close(fds[0]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Only a child that ended by itself is checked for a sanitizer report; one the parent
        // killed is not.
        endOnSanitizerReport(stop == Stop::No ? status : 0);
        if (stop == Stop::No && !m_cells.flush())
            stop = Stop::WriteFailed;
        switch (stop) {
        case Stop::Cancelled:
            throw WorkbookError(QStringLiteral("已取消打开工作簿。"), WorkbookError::Cause::Cancelled);
        case Stop::WriteFailed:
            throw temporaryFolderError(m_cells.errorString());
        case Stop::TooMuch:
            throw WorkbookError(tooLarge(QStringLiteral("数据"), limits.maxChildOutputBytes));
        case Stop::TooLong:
            throw WorkbookError(damaged(QStringLiteral("读取超过 %1 秒仍未结束").arg(limits.maxChildSeconds)));
        case Stop::No:
            break;
        }
        // A nonzero exit or any signal, such as the alarm, the memory cap or a crash, counts as a
        // badly damaged file.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw WorkbookError(damaged(QStringLiteral("文件结构严重损坏")));
    }

    static void endOnSanitizerReport(int status)
    {
#ifdef QV_SANITIZED
        const bool reported = WIFEXITED(status) && WEXITSTATUS(status) == kChildSanitizerReport;
        // SIGKILL comes from the parent and SIGALRM from the time limit, so neither counts as a
        // crash here.
        const bool crashed = WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL && WTERMSIG(status) != SIGALRM;
        if (reported || crashed) {
            fprintf(stderr, "The .xls reading process %s; ending as the sanitizers would.\n",
                    reported ? "reported a sanitizer error" : "crashed");
            abort();
        }
#else
        (void)status;
#endif
    }

    // Finds where each sheet's rows begin.
    void index()
    {
        RecordReader in(m_cells);
        // Scans the whole stream once, recording where each sheet's rows start and skipping over
        // the rows themselves.
        in.at(0);
        bool inSheet = false;
        for (;;) {
            const char kind = in.u8();
            if (kind == 'Z')
                break;
            if (kind == 'E') {
                const quint32 code = in.u32();
                // kNoTemporaryCopy means the child could not write the patched copy, which is a
                // temporary-folder problem rather than damage.
                if (code == kNoTemporaryCopy)
                    throw temporaryFolderError(QStringLiteral("不能写入工作簿的副本"));
                throw WorkbookError(damaged(freexlError(int(code))));
            }
            if (kind == 'P')
                throw WorkbookError(damaged(in.text()));
            if (kind == 'N') {
                const quint32 count = in.u32();
                for (quint32 i = 0; i < count; ++i)
                    m_names << in.text();
            } else if (kind == 'S') {
                Sheet sheet;
                sheet.rows = in.u32();
                // The offset is taken right after the row count, where the sheet's first 'R' or
                // closing record starts.
                sheet.offset = in.pos();
                m_sheets << sheet;
                inSheet = true;
            } else if (kind == 'F') {
                const int code = int(in.u32());
                // A sheet broken off midway was listed already; its reader meets this
                // record after its last good row. One that failed at once gets it here.
                if (!inSheet) {
                    Sheet sheet;
                    sheet.error = code;
                    m_sheets << sheet;
                }
                inSheet = false;
            } else if (kind == 'R') {
                // Rows are decoded only to move past them; XlsSheet reads them again later.
                Row row;
                in.row(row);
            } else if (kind == 'X') {
                inSheet = false;
            } else {
                // An unknown kind byte means the stream cannot be parsed any further.
                throw WorkbookError(damaged(QStringLiteral("读取中断")));
            }
        }
        // Every sheet must have got exactly one 'S' or a first 'F'; otherwise names and sheets
        // would not line up.
        if (m_names.isEmpty() || m_sheets.size() != m_names.size())
            throw WorkbookError(damaged(QStringLiteral("工作簿中没有数据表")));
    }

    // Holds the child's whole record stream. XlsSheet readers keep a reference to it, so the
    // workbook must outlive them.
    QTemporaryFile m_cells;
    QStringList m_names;
    QVector<Sheet> m_sheets;
};

}  // namespace

std::unique_ptr<Workbook> Workbook::open(const QString &path, const Limits &limits, const OpenProgress &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(QStringLiteral("无法打开文件：%1").arg(file.errorString()), WorkbookError::Cause::System);
    // Only the first eight bytes decide the format; a shorter or empty file matches neither and is
    // refused as not a workbook.
    const QByteArray head = file.read(8);
    file.close();
    static const QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // A file starting with the eight bytes of ole goes to the .xls reader, and one starting with
    // the ZIP signature goes to the .xlsx reader.
    if (head == ole)
        return std::make_unique<XlsWorkbook>(path, limits, progress);
    if (head.startsWith("PK\x03\x04"))
        return std::make_unique<XlsxWorkbook>(path, limits, progress);
    throw WorkbookError(notAWorkbook(), WorkbookError::Cause::Unsupported);
}

}  // namespace wb
