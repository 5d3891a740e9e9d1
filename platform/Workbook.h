// Reading spreadsheet workbooks: .xls (through freexl) and .xlsx (a ZIP archive of XML
// parts, through libzip and Qt's XML stream reader) behind one interface.
//
//   auto book = wb::Workbook::open(path);            // throws wb::WorkbookError
//   auto sheet = book->readSheet(0);
//   wb::Row row;
//   while (sheet->next(row)) ...                      // rows stream; nothing holds the sheet
//
// Every cell arrives as the text a spreadsheet shows for it in the General format: a
// number 1001 as "1001", 12.5 as "12.5", a date as "yyyy-MM-dd" (with " hh:mm:ss" when
// it has a time), a boolean as "TRUE" or "FALSE", an empty cell as empty text. A formula
// arrives as the result the file keeps for it. A cell that shows no value the file holds
// (an error such as #N/A, a formula saved without its result, a number beyond range)
// arrives as unread, with the reason, so that a caller can refuse what depends on it.
// Outside files are untrusted: sizes, counts and nesting are bounded, so a crafted file
// fails with a WorkbookError instead of exhausting memory or time.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <stdexcept>

namespace wb {

// A file that cannot be read as a workbook, or a sheet that breaks off. The message
// is Chinese and says what went wrong.
class WorkbookError : public std::runtime_error {
public:
    enum class Cause {
        Damaged,       // the file's content: damaged, hostile or beyond a bound
        Unsupported,   // a file of another kind (an OpenDocument spreadsheet, a text file)
        System,        // this machine: the temporary folder, a process that cannot start
        Cancelled,     // the user cancelled the opening
    };
    explicit WorkbookError(const QString &message, Cause cause = Cause::Damaged);
    QString message() const { return QString::fromUtf8(what()); }
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

// Bounds on what one workbook may make the reader hold or do.
struct Limits {
    qint64 maxPartBytes = 512LL << 20;      // uncompressed bytes of one XML part
    qint64 maxTokenBytes = 32LL << 20;      // bytes the XML reader may buffer for one token
    qint64 maxSharedTextChars = 64LL << 20; // characters of the shared-string table
    qint64 maxSharedStrings = 4LL << 20;    // entries of the shared-string table
    int maxDepth = 64;                      // nesting of elements in one XML part
    int maxColumns = 16384;                 // columns A..XFD
    // The process that reads an .xls file: what it may add to the address space it
    // starts with (it starts with all of the program's), the cell data it may send
    // back, and how long it may take.
    qint64 maxChildMemoryBytes = 1LL << 30;
    qint64 maxChildOutputBytes = 1LL << 30;
    int maxChildSeconds = 60;
    // Runs in that process before it reads anything; tests hold it there.
    std::function<void()> childStarting;
};

// Called now and then while a workbook opens, with the part done (0..1, or -1 when
// the reader cannot tell); false cancels the opening (WorkbookError, Cause::Cancelled).
using OpenProgress = std::function<bool(double)>;

// A cell whose value cannot be read, and why (Chinese).
struct UnreadCell {
    int column;
    QString reason;
};

// One row of a sheet as it is stored: only the cells that hold something, so that a
// cell far to the right costs no more than one beside the first.
struct Row {
    int number = 0;               // 0-based
    QVector<int> columns;         // 0-based, ascending, with
    QStringList texts;            // the cell texts, none empty
    QVector<UnreadCell> unread;   // ascending by column; not among columns

    QString text(int column) const;
    // The reason why the cell cannot be read; empty when it can (or is empty).
    QString unreadReason(int column) const;
    // The texts by column, trailing empty cells dropped (unread cells empty).
    QStringList dense() const;
    void clear();
    // Sets a cell; an empty text and an unread cell clear what the column held.
    void set(int column, const QString &text);
    void setUnread(int column, const QString &reason);
};

class SheetReader {
public:
    virtual ~SheetReader();
    // The next row that holds at least one non-empty or unread cell. False after the
    // last row. Throws WorkbookError when the sheet's data is damaged.
    virtual bool next(Row &row) = 0;
    // The same, with the cells by column (trailing empty cells dropped; unread cells
    // empty): for callers that know the sheet to be narrow.
    bool nextRow(int &rowNumber, QStringList &cells);
    // How far the reading has got, from 0 to 1.
    virtual double progress() const = 0;
};

class Workbook {
public:
    virtual ~Workbook();
    // Opens the file, telling the format by its first bytes, not by its name.
    static std::unique_ptr<Workbook> open(const QString &path, const Limits &limits = Limits(),
                                          const OpenProgress &progress = {});

    virtual QStringList sheetNames() const = 0;
    // Reads one sheet from its first row. Only one reader of a workbook is used at a
    // time; opening another ends the previous one.
    virtual std::unique_ptr<SheetReader> readSheet(int index) = 0;
};

// The text of a number: whole numbers in all their digits (below 2^63), others in the
// shortest text that reads back as the same double.
QString numberText(double value);
// A date serial as "yyyy-MM-dd", or "yyyy-MM-dd hh:mm:ss" when it has a time of day.
QString dateText(double serial, bool date1904 = false);
// 0-based column of a cell reference such as "AB12"; -1 when it has no letters.
int columnOfReference(const QString &reference);
// The reference of a cell by its 0-based row and column, such as "AB12".
QString cellReference(int row, int column);

}  // namespace wb
