/*
 * Imports ad spaces from a sheet into TGGP. Each mapping line pairs a caption with a TGGP column,
 * and autoMatch pairs captions with sheet column names. importRows turns each mapped cell into a
 * bound value, checks it, and hands the row to RowWriter, which gathers rows into multi-row
 * inserts. Rows that fail a check, or that the database refuses, are only counted, with the
 * reasons of the earliest kept in Result. A read error, a write error outside a single row, or a
 * cancel leaves nothing written.
 */
#include "ExcelImport.h"

#include "GGPRecord.h"
#include "Workbook.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace xlsimport {

const QStringList &mappingTexts()
{
    static const QStringList lines{
        QStringLiteral("广告位编码 GGPCode CHAR Y Y"), QStringLiteral("类别 MideaType CHAR N N"),
        QStringLiteral("样式 MideaStyle CHAR N N"),    QStringLiteral("区域 AreaClass CHAR N N"),
        QStringLiteral("方位 DPosition CHAR N N"),     QStringLiteral("线路 DRoute CHAR N N"),
        QStringLiteral("详细地址(位置) Address CHAR N N"), QStringLiteral("规格尺寸 Size CHAR N N"),
        QStringLiteral("刊例价 Price CHAR N N"),       QStringLiteral("计价单位 Unit INT N N"),
        QStringLiteral("备注描述 Desp CHAR N N"),      QStringLiteral("纬度 WD FLOAT N N"),
        QStringLiteral("经度 JD FLOAT N N")};
    return lines;
}

MappingLine splitMappingLine(const QString &line)
{
    QStringList words;
    QString rest = line;
    // At most four blanks are cut, so any extra words stay in the last part, and missing parts are
    // padded empty: "a b c" gives caption a, field b, type c, and empty unique and required.
    for (int i = 0; i < 4; ++i) {
        const int blank = rest.indexOf(QLatin1Char(' '));
        if (blank < 0)
            break;
        words << rest.left(blank);
        rest = rest.mid(blank + 1);
    }
    words << rest;
    while (words.size() < 5)
        words << QString();
    return {words[0], words[1], words[2], words[3], words[4]};
}

QVector<MappingLine> mappingLines()
{
    QVector<MappingLine> out;
    for (const QString &line : mappingTexts())
        out << splitMappingLine(line);
    return out;
}

const QStringList &unitTexts()
{
    static const QStringList units{QStringLiteral("天"), QStringLiteral("月"), QStringLiteral("年")};
    return units;
}

int unitCode(const QString &text)
{
    // indexOf compares whole texts, so an empty cell, a unit with blanks around it or an unknown
    // word gives -1, and importRows writes that -1 as the unit.
    return int(unitTexts().indexOf(text));
}

int FindField(const QStringList &columns, const QString &name)
{
    // Both sides go through toUpper, so "ggpcode" finds a column named "GGPCode"; when names
    // repeat, the leftmost column wins.
    const QString wanted = name.toUpper();
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).toUpper() == wanted)
            return i;
    return -1;
}

void autoMatch(const QStringList &columns, const QVector<MappingLine> &lines, QStringList &mapped)
{
    // Padding lets a caller pass an empty list; a choice already made is replaced only when the
    // caption matches a column.
    while (mapped.size() < lines.size())
        mapped << QString();
    for (int i = 0; i < lines.size(); ++i) {
        const int found = FindField(columns, lines.at(i).caption);
        if (found >= 0)
            mapped[i] = columns.at(found);
    }
}

QStringList headerNames(const QStringList &firstRow)
{
    QStringList names;
    for (int i = 0; i < firstRow.size(); ++i)
        names << (firstRow.at(i).isEmpty() ? QStringLiteral("F%1").arg(i + 1) : firstRow.at(i));
    return names;
}

QString missingColumn(const QStringList &columns, const QStringList &mapped)
{
    // Entries are checked in mapping order, so the first unmatched non-empty name is the one
    // returned; empty entries mean not imported and are passed over.
    for (const QString &name : mapped)
        if (!name.isEmpty() && FindField(columns, name) < 0)
            return name;
    return QString();
}

namespace {

// The width of a text as its column counts it: in characters, a pair of UTF-16
// surrogates being one.
qsizetype characters(const QString &text)
{
    // Starts from the UTF-16 length and subtracts one for each high-low pair: a letter followed by
    // one emoji has size 3 and counts as 2.
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate())
            --count;
    return count;
}

int widthOf(const QString &field)
{
    return field == QLatin1String("Desp") ? ggpedit::kDespWidth : ggpedit::kTextWidth;
}

bool isNumberField(const QString &field)
{
    return field == QLatin1String("Price") || field == QLatin1String("WD") || field == QLatin1String("JD");
}

struct Target {
    MappingLine line;
    int column;   // in the sheet
};

// Keeps the reasons of the first rows skipped, in sheet order: rows refused by the
// database are known only when their batch is written, after later rows were checked.
void noteSkipped(Result &result, int sheetRow, const QString &reason)
{
    ++result.skipped;
    // upper_bound keeps the list sorted by sheet row and places a repeated row after the earlier
    // ones. Rows 3, 5, 7, 9 and 11 kept, then a refused row 4 reported at flush, leaves rows 3, 4,
    // 5, 7 and 9, and row 11 is dropped.
    auto at = std::upper_bound(result.firstReasons.begin(), result.firstReasons.end(), sheetRow,
                               [](int r, const Skipped &s) { return r < s.sheetRow; });
    result.firstReasons.insert(at, {sheetRow, reason});
    if (result.firstReasons.size() > kReasonsKept)
        result.firstReasons.removeLast();
}

// Writes the checked rows into TGGP. Every insert there carries a statement journal
// (the table has triggers) whose pages are encrypted one by one, so rows go in
// batches of one multi-row insert each. A batch that the database refuses is taken
// back whole and written again one row at a time, each under its own savepoint, so
// that only the rows refused are skipped and nothing of them stays.
class RowWriter {
public:
    // The batch is as many whole rows as fit under the bind limit: 15 fields (all 13 lines plus
    // ClassCode and UseStu) give 999 / 15 = 66 rows. The max keeps the count at least 1.
    RowWriter(db::Database &database, const QStringList &fields, Result &result)
        : m_database(database), m_fields(fields), m_result(result),
          m_batchRows(std::max<int>(1, kMaxBoundValues / int(fields.size())))
    {
    }

    void add(int sheetRow, const db::Params &values)
    {
        m_sheetRows << sheetRow;
        m_values += values;
        if (m_sheetRows.size() == m_batchRows)
            flush();
    }

    void flush()
    {
        if (m_sheetRows.isEmpty())
            return;
        // Only a full batch uses the multi-row statement, whose tuple count is fixed when it is
        // built. The partial last batch from the final flush goes row by row.
        if (m_sheetRows.size() == m_batchRows) {
            m_database.savepoint(QStringLiteral("xlsbatch"));
            try {
                statement(m_batch, m_batchRows).execute(m_values);
                m_database.release(QStringLiteral("xlsbatch"));
                m_result.written += m_batchRows;
                clear();
                return;
            } catch (const db::DbError &) {
                // Going back to the savepoint undoes whatever part of the batch went in; then
                // every row of the batch is tried alone.
                m_database.rollbackTo(QStringLiteral("xlsbatch"));
            }
        }
        db::Statement &single = statement(m_single, 1);
        const int width = int(m_fields.size());
        for (int i = 0; i < m_sheetRows.size(); ++i) {
            m_database.savepoint(QStringLiteral("xlsrow"));
            try {
                // mid cuts this row's values out of the flat list: with 15 fields, the third row
                // (i = 2) is values 30 to 44.
                single.execute(m_values.mid(i * width, width));
                m_database.release(QStringLiteral("xlsrow"));
                ++m_result.written;
            } catch (const db::DbError &e) {
                m_database.rollbackTo(QStringLiteral("xlsrow"));
                // A refused row leaves nothing behind and is reported with the database's message;
                // the loop goes on with the next row.
                noteSkipped(m_result, m_sheetRows.at(i), QStringLiteral("写入失败：%1").arg(e.message()));
            }
        }
        clear();
    }

private:
    // The engine binds at most 999 values in one statement.
    static constexpr int kMaxBoundValues = 999;

    db::Statement &statement(std::unique_ptr<db::Statement> &slot, int rows)
    {
        // Each slot is built once, so rows counts only on the first call; m_batch is always asked
        // for m_batchRows rows and m_single for 1.
        if (!slot) {
            // The column names come from the fixed mapping list, never from the sheet.
            const QString marks = QStringLiteral("(") + QStringLiteral("?,").repeated(m_fields.size()).chopped(1) +
                                  QStringLiteral(")");
            QStringList tuples;
            for (int i = 0; i < rows; ++i)
                tuples << marks;
            slot = std::make_unique<db::Statement>(
                m_database, QStringLiteral("insert into TGGP (%1) values %2")
                                .arg(m_fields.join(QLatin1Char(',')), tuples.join(QLatin1Char(','))));
        }
        return *slot;
    }

    void clear()
    {
        m_sheetRows.clear();
        m_values.clear();
    }

    db::Database &m_database;
    const QStringList m_fields;
    Result &m_result;
    const int m_batchRows;
    std::unique_ptr<db::Statement> m_batch;
    std::unique_ptr<db::Statement> m_single;
    QVector<int> m_sheetRows;   // 1-based, waiting for their batch
    db::Params m_values;        // their values, row after row
};

}  // namespace

Result importRows(db::Database &database, wb::SheetReader &sheet, const QStringList &columns,
                  const QStringList &mapped, const QString &classCode, const Progress &progress)
{
    Result result;
    const QVector<MappingLine> lines = mappingLines();
    QVector<Target> targets;
    int codeTarget = -1;
    // Only lines with a mapped column become targets, in mapping order. That order fixes the order
    // of the field names and of the values, and codeTarget remembers which target holds GGPCode.
    for (int i = 0; i < lines.size() && i < mapped.size(); ++i) {
        if (mapped.at(i).isEmpty())
            continue;
        if (lines.at(i).field == QLatin1String("GGPCode"))
            codeTarget = int(targets.size());
        targets.push_back({lines.at(i), FindField(columns, mapped.at(i))});
    }

    QStringList fieldNames;
    for (const Target &t : targets)
        fieldNames << t.line.field;
    // ClassCode and UseStu follow the targets, so their values sit at targets.size() and
    // targets.size() + 1.
    fieldNames << QStringLiteral("ClassCode") << QStringLiteral("UseStu");
    try {
        db::Transaction transaction(database);
        RowWriter writer(database, fieldNames, result);

        wb::Row row;
        bool header = true;
        int sinceProgress = 0;
        // One value list serves every row; each accepted row overwrites every slot before it goes
        // to the writer.
        db::Params values(fieldNames.size());
        while (sheet.next(row)) {
            if (header) {   // the column names
                header = false;
                continue;
            }
            // The callback gets the reader's own progress once every 200 data rows, so a cancel is
            // noticed within 200 rows.
            if (progress && ++sinceProgress >= 200) {
                sinceProgress = 0;
                if (!progress(sheet.progress())) {
                    result.outcome = Result::Cancelled;
                    result.written = 0;
                    return result;   // the transaction rolls back
                }
            }

            QString problem;
            // The loop stops at a row's first problem, so only that one reason is noted.
            for (int i = 0; i < targets.size() && problem.isEmpty(); ++i) {
                const Target &t = targets.at(i);
                // A value the sheet shows but the file does not hold is never written as
                // an empty one.
                const QString unread = row.unreadReason(t.column);
                if (!unread.isEmpty()) {
                    problem = QStringLiteral("%1（单元格 %2）无法读取：%3")
                                  .arg(t.line.caption, wb::cellReference(row.number, t.column), unread);
                    break;
                }
                const QString text = row.text(t.column);
                const QString &field = t.line.field;
                // The code must be non-blank and fit its column. It is stored untrimmed, and
                // unlike other texts it is never turned into null.
                if (i == codeTarget) {
                    // Codes are not unique: a code the database or an earlier row has is written too.
                    if (text.trimmed().isEmpty())
                        problem = QStringLiteral("广告位编码为空");
                    else if (characters(text) > widthOf(field))
                        problem = QStringLiteral("%1超过%2个字").arg(t.line.caption).arg(widthOf(field));
                    values[i] = text;
                } else if (field == QLatin1String("Unit")) {
                    values[i] = qint64(unitCode(text));
                } else if (isNumberField(field)) {
                    if (text.trimmed().isEmpty()) {
                        // An empty price or position is written as null, not as zero.
                        values[i] = QVariant();
                    } else {
                        // "inf" and "nan" parse, but only finite numbers are numbers.
                        bool ok = false;
                        // Blanks around the number are dropped before parsing; the message quotes
                        // at most the first 20 characters of the cell.
                        const double number = text.trimmed().toDouble(&ok);
                        if (!ok || !std::isfinite(number))
                            problem = QStringLiteral("%1“%2”不是数字").arg(t.line.caption, text.left(20));
                        values[i] = number;
                    }
                } else if (characters(text) > widthOf(field)) {
                    problem = QStringLiteral("%1超过%2个字").arg(t.line.caption).arg(widthOf(field));
                } else {
                    // An empty text becomes null, while a text made only of blanks is stored as it
                    // is.
                    values[i] = text.isEmpty() ? QVariant() : QVariant(text);
                }
            }
            // Without a mapped code column, every data row is skipped with this reason, replacing
            // any other problem found in it.
            if (codeTarget < 0)
                problem = QStringLiteral("没有指定广告位编码列");
            if (!problem.isEmpty()) {
                noteSkipped(result, row.number + 1, problem);
                continue;
            }
            values[targets.size()] = classCode;
            values[targets.size() + 1] = qint64(1);
            writer.add(row.number + 1, values);
        }
        // The last, partial batch is written row by row before the final progress call, which can
        // still cancel everything.
        writer.flush();
        if (progress && !progress(1.0)) {
            result.outcome = Result::Cancelled;
            result.written = 0;
            return result;
        }
        transaction.commit();
    } catch (const wb::WorkbookError &e) {
        result.outcome = Result::ReadFailed;
        result.error = e.message();
    } catch (const db::DbError &e) {
        result.outcome = Result::WriteFailed;
        result.error = e.message();
    }
    // Read and write failures arrive here after the transaction has been left uncommitted, so
    // written is reset just as for a cancel.
    if (result.outcome != Result::Done)
        result.written = 0;   // rolled back
    return result;
}

}  // namespace xlsimport
