// Printing a contract through the contract layout DB/Contract.html, an HTML page that the
// user may edit (the program delivers a default one). The layout is filled with the
// contract's header as stored, the lines as they stand in the editor, and the company
// fields of the parameter row, then laid out on the printer's pages and shown in a
// print preview, from which it is printed.
//
// In the contract editor (打印(&P)):
//   PrintContract(contractID(), PrintLinesFrom(m_record.lines()), this);
//
// The layout language (also in the README, "Editing the contract layout"):
//   {{Name}}                 a value, HTML-escaped; line breaks in it print as line breaks
//   {{#Lines}} ... {{/Lines}} repeated once per printed line (at least 24 rows: blank rows
//                            fill a short contract); inside it the line's fields come first
//   Names are read without regard to case; a name that is not known stays as written, so
//   a misspelt one shows up on the preview. Pictures (<img src="logo.png">) are read from DB/.
#pragma once

#include "Db.h"
#include "PdfText.h"

#include <QImage>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <QVector>

class QPrinter;
class QWidget;
class RecordSet;

// One line of a contract as the editor holds it: TContractDetail columns by name (ID,
// MainID, GGPID, GGPCode, GGPName, GGPType, GGPStyle, AreaClass, Unit, Price, Qty,
// PubCust, MakeCust, Total, Desp, FTYYE); a missing or null value prints blank.
using ContractPrintLine = QVariantMap;

namespace contractprint {

inline constexpr const char *kLayoutFile = "DB/Contract.html";
inline constexpr const char *kSaveFirstMessage = "打印之前，请首先保存当前单据！";
// A contract with fewer lines than this prints kPaddedRows rows.
inline constexpr int kPadBelow = 23;
inline constexpr int kPaddedRows = 24;

// The fields a layout can name, as printed text.
using Fields = QMap<QString, QString>;

struct Feed {
    Fields header;              // the contract and the company, see HeaderFieldNames()
    QVector<Fields> lines;      // the printed rows, blank rows included
};

// The names the feed provides, in the order the README lists them.
QStringList HeaderFieldNames();    // contract fields, then PrintDate
QStringList CompanyFieldNames();   // EntName, EntAddress, EntTele, ContractTitle
QStringList LineFieldNames();      // No, then the line's columns

// The contract's row as stored (every column of TContract plus SalerName and
// ClientName); empty when there is no such contract. Throws db::DbError.
QVariantMap ReadContractHeader(db::Database &database, int contractID);
// The company fields of the parameter row, and nothing else of it. Throws db::DbError.
QVariantMap ReadCompanyFields(db::Database &database);

// Builds the feed. Lines are the window's lines (TContractDetail columns by name); the
// feed gets blank rows up to kPaddedRows when there are fewer than kPadBelow, and the
// lines themselves are not touched. Dates print "yyyy-MM-dd" (blank when below 100),
// amounts "0.00", quantities with up to two decimals, units as 天/月/年, empty values blank.
Feed BuildFeed(const QVariantMap &header, const QVector<ContractPrintLine> &lines, const QVariantMap &company);

// The window's lines as the feed takes them (every column of the set, by name).
QVector<ContractPrintLine> PrintLinesFrom(const RecordSet &lines);

// The layout file's path, and its text. False with a message text when it is missing,
// unreadable or not UTF-8.
QString LayoutPath();
bool LoadLayout(QString &layout, QString &error);
// The text of a layout file's bytes; false with a message naming path when not UTF-8.
bool DecodeLayout(const QByteArray &bytes, const QString &path, QString &layout, QString &error);

// Fills a layout with the feed. False with a message text when the layout's line block
// is not closed or is nested.
bool FillLayout(const QString &layout, const Feed &feed, QString &html, QString &error);

// Lays the filled page out on the printer's pages and prints it (or writes the PDF, which
// is then checked: PdfText.h), Chinese text in the Simplified Chinese face.
PrintOutcome PrintHtml(const QString &html, QPrinter *printer);
// The filled page as an A4 PDF file; false when it could not be written whole (no
// broken file is left).
bool RenderPdf(const QString &html, const QString &pdfPath);
// One page of the filled page laid out on A4 at the given resolution (pages count from 0);
// the page count when pageCount is given.
QImage RenderPage(const QString &html, int page = 0, int dpi = 96, int *pageCount = nullptr);

}  // namespace contractprint

// 打印(&P): for a stored contract (contractID >= 0), fills the layout from the stored
// header, the given lines and the company fields and shows the print preview, from which
// the user prints. Messages: "打印之前，请首先保存当前单据！" for a contract never
// stored; a missing, unreadable or broken layout; a contract that cannot be read; no
// printer (the preview still opens and can print to a PDF file). True when the preview
// was shown.
bool PrintContract(int contractID, const QVector<ContractPrintLine> &linesInWindow, QWidget *parent = nullptr);
