// Workbooks written by the tests and benchmarks: .xls (a minimal BIFF8 writer in a
// compound file, as a spreadsheet program saves it) and .xlsx (through libxlsxwriter).
#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

namespace fixture {

// A cell: QString (text), double/int (number), bool, QDate/QDateTime (a date cell),
// or an invalid QVariant (empty).
using SheetRows = QVector<QVariantList>;

struct Sheet {
    QString name;
    SheetRows rows;
};

// A formula cell of an .xls as libraries that do not calculate (xlwt) write it: the
// result it keeps is the empty text that stands for "not calculated".
struct UncalculatedFormula {};

// Writes the sheets as a .xls file. Throws std::runtime_error when it cannot.
void writeXls(const QString &path, const QVector<Sheet> &sheets);
// The same as an Excel 95 workbook (BIFF5, in the stream "Book"), its texts and sheet
// names in the GBK code page (936). Texts, numbers and UncalculatedFormula cells only.
// lengthsInCharacters: as some writers do, each text's length counts its characters,
// not its bytes. extraGlobals: records (header and body) written after the code page.
void writeXls95(const QString &path, const QVector<Sheet> &sheets, bool lengthsInCharacters = false,
                const QByteArray &extraGlobals = QByteArray());
// Writes the sheets as a .xlsx file; constantMemory streams rows (large sheets).
void writeXlsx(const QString &path, const QVector<Sheet> &sheets, bool constantMemory = false);

}  // namespace fixture

Q_DECLARE_METATYPE(fixture::UncalculatedFormula)

namespace fixture {

// A .xlsx of one sheet ("数据") whose <sheetData> content is given as written, for
// shapes and damage that libxlsxwriter does not produce. extraParts are added as they are.
void writeRawXlsx(const QString &path, const QByteArray &sheetData,
                  const QVector<QPair<QString, QByteArray>> &extraParts = {},
                  const QByteArray &workbookRels = QByteArray());
// A ZIP archive of the given entries, in order, as they are.
void writeZip(const QString &path, const QVector<QPair<QString, QByteArray>> &parts);
// The captions of the import's mapping list, in order: a header row that maps every line.
QVariantList mappingCaptions();
// An inline-string cell for such a sheet.
QByteArray inlineCell(const QString &text);

}  // namespace fixture
