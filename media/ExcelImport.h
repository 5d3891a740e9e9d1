// The import of ad spaces from a workbook sheet, without widgets: the fixed field-
// mapping list, the automatic matching of sheet columns, the price-unit codes, and
// the import itself, which writes one new TGGP row per sheet row in one transaction.
#pragma once

#include "Db.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace wb {
class SheetReader;
}

namespace xlsimport {

// One line of the mapping list: caption, TGGP column, type, unique flag, required flag.
struct MappingLine {
    QString caption;
    QString field;
    QString type;
    QString unique;
    QString required;
};

// The 13 lines, "广告位编码 GGPCode CHAR Y Y" to "经度 JD FLOAT N N".
const QStringList &mappingTexts();
// A line cut at its blanks: the first four words, then the rest of the line.
MappingLine splitMappingLine(const QString &line);
QVector<MappingLine> mappingLines();

// The price units, in code order: "天", "月", "年".
const QStringList &unitTexts();
// The unit code of a cell text: its position among the units (whole text, exact), -1 otherwise.
int unitCode(const QString &text);

// The position of the first column whose name equals name, Latin letters without case; -1.
int FindField(const QStringList &columns, const QString &name);
// Fills mapped[i] with the sheet's spelling of the column named like caption i; rows
// without a match keep what they held.
void autoMatch(const QStringList &columns, const QVector<MappingLine> &lines, QStringList &mapped);

// The sheet's column names: the texts of its first row; an empty one is "F" + its number.
QStringList headerNames(const QStringList &firstRow);

struct Skipped {
    int sheetRow;      // 1-based, as the spreadsheet program numbers it
    QString reason;
};

struct Result {
    enum Outcome { Done, Cancelled, ReadFailed, WriteFailed };
    Outcome outcome = Done;
    int written = 0;
    int skipped = 0;
    QVector<Skipped> firstReasons;   // the first few skipped rows
    QString error;                   // ReadFailed / WriteFailed: the reason
};

inline constexpr int kReasonsKept = 5;

// Called now and then with the part read (0..1); false cancels the import.
using Progress = std::function<bool(double)>;

// Imports the rows after the header row. mapped holds, per mapping line, the name of
// the sheet column mapped to it (empty: not imported); columns are the sheet's column
// names. Codes are not tested for uniqueness. Each row is written under a savepoint:
// a row that cannot be written (no code, a mapped cell whose value the file does not
// hold, a text too long for its column, a price or position that is not a finite
// number, a write the database refuses) is skipped and counted. A damaged
// sheet, a failed write of the whole, or a cancel rolls everything back.
Result importRows(db::Database &database, wb::SheetReader &sheet, const QStringList &columns,
                  const QStringList &mapped, const QString &classCode, const Progress &progress = {});

// A mapped column that the sheet does not have; empty when every mapping is found.
QString missingColumn(const QStringList &columns, const QStringList &mapped);

}  // namespace xlsimport
