// Reading spreadsheet workbooks: .xls (through freexl) and .xlsx (a ZIP archive of XML
// parts, through libzip and Qt's XML stream reader) behind one interface.
//
//   auto book = wb::Workbook::open(path);            // throws wb::WorkbookError
//   auto sheet = book->readSheet(0);
//   int row; QStringList cells;
//   while (sheet->nextRow(row, cells)) ...            // rows stream; nothing holds the sheet
//
// Every cell arrives as the text a spreadsheet shows for it in the General format: a
// number 1001 as "1001", 12.5 as "12.5", a date as "yyyy-MM-dd" (with " hh:mm:ss" when
// it has a time), a boolean as "TRUE" or "FALSE", an empty cell as empty text.
// Outside files are untrusted: sizes are bounded, so a crafted archive fails with a
// WorkbookError instead of exhausting memory.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace wb {

// A file that cannot be read as a workbook, or a sheet that breaks off. The message
// is Chinese and says what is wrong with the file.
class WorkbookError : public std::runtime_error {
public:
    explicit WorkbookError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Bounds on what one workbook may make the reader hold or do.
struct Limits {
    qint64 maxPartBytes = 512LL << 20;      // uncompressed bytes of one XML part
    qint64 maxTokenBytes = 32LL << 20;      // bytes the XML reader may buffer for one token
    qint64 maxSharedTextChars = 64LL << 20; // characters of the shared-string table
    int maxColumns = 16384;                 // columns A..XFD
};

class SheetReader {
public:
    virtual ~SheetReader();
    // The next row that holds at least one non-empty cell: its 0-based row number and
    // its cells by column (trailing empty cells dropped). False after the last row.
    // Throws WorkbookError when the sheet's data is damaged.
    virtual bool nextRow(int &rowNumber, QStringList &cells) = 0;
    // How far the reading has got, from 0 to 1.
    virtual double progress() const = 0;
};

class Workbook {
public:
    virtual ~Workbook();
    // Opens the file, telling the format by its first bytes, not by its name.
    static std::unique_ptr<Workbook> open(const QString &path, const Limits &limits = Limits());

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

}  // namespace wb
