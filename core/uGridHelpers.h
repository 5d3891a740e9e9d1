// What the list grids share: the title-click sort with the program-wide direction,
// the column-layout files, the spreadsheet export, the last step of a delete and the
// emptying of a string grid.
//
//   connect(grid, &TDataGrid::titleClicked, this, [this](int c) { SortGridByTitle(grid, c); });
//   LoadGridColumns(grid, AppFile("DB\\GGPMain.txt"));   // after the window's column set-up
//   SaveGridColumns(grid, AppFile("DB\\GGPMain.txt"));   // when the window closes
//   ExportGridToExcel(windowTitle(), grid);
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QTableWidget;
class QWidget;
class RecordSet;
class TDataGrid;

// The shared title-click rule: flips SortAscending, marks the clicked column and
// re-orders the rows already loaded by its field (no new query).
void SortGridByTitle(TDataGrid *grid, int column);

// Writes every column's caption, in the grid's order, one a line (GBK, CR LF).
// Failures are ignored.
void SaveGridColumns(TDataGrid *grid, const QString &fileName);
// Brings the columns back into the order of a layout file. Only a file with as many
// lines as the grid has columns is applied; each line takes the column (with the
// settings the window gave it) whose caption it names; a line naming no column leaves
// that position as it is. Failures are ignored.
void LoadGridColumns(TDataGrid *grid, const QString &fileName);
// The order that a layout file's bytes give columns with these captions: for each
// position, the index of the column to show there (a permutation). Empty when the file
// is not to be applied.
QVector<int> GridColumnOrder(const QStringList &captions, const QByteArray &layoutFile);
// Index of the first column whose caption equals caption exactly; -1 when none.
int FindColumnByCaption(TDataGrid *grid, const QString &caption);

// The last step of a list's delete command, after its checks and question: deletes the
// current row and writes the list. A write that fails (another table still names the
// row) is taken back, with "可能该信息已经被使用，不能删除！"; one that met another
// program's write says that nothing was written (dlg::kDatabaseBusy). recheck, when
// given, runs inside the deleting transaction, so that what another program saved since
// the first check counts: a text it returns refuses the delete and is shown as a
// warning. Whatever is refused, the row stays current. True when the row is gone.
bool DeleteCurrentRow(RecordSet &list, QWidget *parent, const std::function<QString()> &recheck = {});
// For a list that deletes through a statement and reads its rows again: the key of the
// row to highlight once the current one is gone (the row after it, the one before it
// at the end), and the step that makes the row with a key current again (false when no
// row holds it).
QVariant KeyAfterDelete(const RecordSet &list, const QString &keyField);
bool SelectRowByKey(RecordSet &list, const QString &keyField, const QVariant &key);

// Empties every cell below the first fixedRows rows; ResetColor also gives those rows
// the window background again. Row and column counts stay.
void ClearGridRows(QTableWidget *grid, bool ResetColor, int fixedRows = 0);

// Writes the title (row 1), the visible columns' captions (row 2) and every record
// (from row 3; coded columns as their texts) into a new workbook in the temporary
// folder and opens it with the desktop's spreadsheet program.
void ExportGridToExcel(const QString &title, TDataGrid *grid);
// Where workbooks for the spreadsheet program are written; those a day old are
// removed at start-up.
QString ExportWorkbookFolder();

// Widens each shown column to its title and to the values of the rows loaded (the first
// sampleRows of them), so that an amount or a telephone number shows whole at open; a
// column of long texts stops at maxWidth pixels. Never narrows a column, and leaves a
// zero-width one alone. Call once a list's first rows are in; an empty list keeps the
// widths the window set up.
void FitGridColumnsToValues(TDataGrid *grid, int maxWidth = 320, int sampleRows = 500);
// Brings the shown columns into `available` pixels when their titles leave room: the
// widest columns are narrowed first, none below its title. Columns that are in view
// already, or that could not all be even at their titles, keep their widths.
void FitGridColumnsToWidth(TDataGrid *grid, int available);

// Widens a list window that opens narrower than its grid's shown columns, so that
// they all show, as far as the screen allows; never narrows it.
void FitWindowToGrid(QWidget *window, TDataGrid *grid);
void RemoveOldExportWorkbooks();
// The workbook part of the export, written to the given path; false with the reason.
bool WriteGridWorkbook(const QString &path, const QString &title, TDataGrid *grid, QString *error = nullptr);
