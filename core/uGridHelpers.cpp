/*
 * Covers the record-list and grid chores of the windows: deleting the current row with a last
 * check, finding a row again by key, saving and restoring column layouts, clearing string grids,
 * exporting a grid to an xlsx workbook, and fitting column widths. A column layout file is one GBK
 * caption per line; GridColumnOrder turns it back into a column order. For export,
 * WriteGridWorkbook writes the file into ExportWorkbookFolder, and ExportGridToExcel hands it to
 * the shell, offering to save a copy when no program opens it. FitGridColumnsToValues widens
 * columns to their sampled texts; FitGridColumnsToWidth then narrows the widest ones until all fit
 * the space given.
 */
#include "uGridHelpers.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "Gbk.h"
#include "ProgressBox.h"
#include "RecordSet.h"
#include "Shell.h"
#include "uPub.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QFile>
#include <QLayout>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>

#include <xlsxwriter.h>

#include <memory>

namespace {
// Carries the recheck's reason out of the applyTogether callback; it is caught before db::DbError
// so the pending delete is taken back either way.
struct DeleteRefused {
    QString reason;
};
}  // namespace

// Marks the current row deleted, then applies it through RecordSet::applyTogether, running recheck
// inside that apply; a non-empty reason refuses the delete. Returns true only when the delete was
// applied, else cancels the pending changes and puts the cursor back.
bool DeleteCurrentRow(RecordSet &list, QWidget *parent, const std::function<QString()> &recheck)
{
    // Read before the delete so takeBack can return to the same position.
    const int row = list.recNo();
    auto takeBack = [&] {
        list.cancelUpdates();
        // Guards against no current row (-1) and a row number the list no longer holds after the
        // cancel.
        if (row >= 0 && row < list.recordCount())
            list.setRecNo(row);
    };
    try {
        list.deleteRow();
        RecordSet::applyTogether(list.database(), {&list}, [&](RecordSet &) {
            if (!recheck)
                return;
            if (QString reason = recheck(); !reason.isEmpty())
                throw DeleteRefused{reason};
        });
    } catch (const DeleteRefused &refused) {
        takeBack();
        dlg::warning(refused.reason, parent);
        return false;
    } catch (const db::DbError &e) {
        takeBack();
        dlg::saveFailed(QStringLiteral("可能该信息已经被使用，不能删除！"), e, parent);
        return false;
    }
    return true;
}

// Key of the row to select once the current one is gone: the next row, or the previous one for the
// last row. Call it before deleting: with 5 rows and row 4 current, row 3's key; with a single
// row, row 0 gives -1 and an invalid QVariant.
QVariant KeyAfterDelete(const RecordSet &list, const QString &keyField)
{
    const int row = list.recNo();
    if (row < 0)
        return {};
    const int next = row + 1 < list.recordCount() ? row + 1 : row - 1;
    return next >= 0 ? list.value(next, keyField) : QVariant();
}

bool SelectRowByKey(RecordSet &list, const QString &keyField, const QVariant &key)
{
    // An invalid or null key never matches, so nothing is scanned; otherwise the first row whose
    // value compares equal is selected.
    if (!key.isValid() || key.isNull())
        return false;
    for (int row = 0; row < list.recordCount(); ++row)
        if (list.value(row, keyField) == key) {
            list.setRecNo(row);
            return true;
        }
    return false;
}

void SortGridByTitle(TDataGrid *grid, int column)
{
    if (grid)
        grid->toggleSort(column, SortAscending);
}

// ---------------------------------------------------------------------------
// Column-layout files

void SaveGridColumns(TDataGrid *grid, const QString &fileName)
{
    // Writes each caption followed by CRLF, GBK-encoded; QSaveFile replaces an older file only at
    // commit, and a file that cannot be opened is silently skipped.
    if (!grid)
        return;
    QString text;
    for (const GridColumn &c : grid->columns())
        text += c.caption + QStringLiteral("\r\n");
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(gbk::encode(text));
    file.commit();
}

// For each display position, returns the index into captions of the column to show there, or an
// empty vector when the file does not fit. Example: captions A,B,C and lines B,X,Y give 1 for B;
// position 2 keeps its own C; position 1 gets the left-over A, so the result is 1,0,2.
QVector<int> GridColumnOrder(const QStringList &captions, const QByteArray &layoutFile)
{
    QStringList lines = gbk::decode(layoutFile).split(QRegularExpression(QStringLiteral("\r?\n")));
    // Splitting text that ends in a line break leaves one empty piece at the end.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();   // the line end of the last line
    const int n = captions.size();
    // A file written for a different number of columns is ignored whole, as is any file for a grid
    // with no columns.
    if (lines.size() != n || n == 0)
        return {};

    // Each line takes the first column with its caption that no earlier line took.
    // Positions whose line names no column keep their own column when it is still free,
    // otherwise the columns left over, in their old order: a caption renamed since the
    // file was written moves nothing and no column appears twice.
    QVector<int> source(n, -1);
    QVector<bool> used(n, false);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (!used[j] && captions[j] == lines[i]) {
                source[i] = j;
                used[j] = true;
                break;
            }
    for (int i = 0; i < n; ++i)
        if (source[i] < 0 && !used[i]) {
            source[i] = i;
            used[i] = true;
        }
    // Each pass fills one -1 position with one unused column, so there are exactly as many free
    // columns as empty positions and spare never runs past n.
    int spare = 0;
    for (int i = 0; i < n; ++i)
        if (source[i] < 0) {
            while (used[spare])
                ++spare;
            source[i] = spare;
            used[spare] = true;
        }
    return source;
}

void LoadGridColumns(TDataGrid *grid, const QString &fileName)
{
    if (!grid)
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Copied so the new order is built from the old columns while the grid is replaced.
    const QVector<GridColumn> snapshot = grid->columns();
    QStringList captions;
    for (const GridColumn &c : snapshot)
        captions.append(c.caption);
    const QVector<int> source = GridColumnOrder(captions, file.readAll());
    // A missing file was already skipped above; an unusable one leaves the grid as it was too.
    if (source.isEmpty())
        return;
    QVector<GridColumn> columns;
    columns.reserve(source.size());
    for (int i : source)
        columns.append(snapshot[i]);
    grid->setColumns(columns);
}

// First column with exactly this caption, or -1 when none matches or there is no grid.
int FindColumnByCaption(TDataGrid *grid, const QString &caption)
{
    if (!grid)
        return -1;
    for (int i = 0; i < grid->columnCount(); ++i)
        if (grid->column(i).caption == caption)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------
// String grids

void ClearGridRows(QTableWidget *grid, bool ResetColor, int fixedRows)
{
    if (!grid)
        return;
    // Rows above fixedRows (a negative count counts as 0) are kept; below, cells lose only their
    // text and, with ResetColor, their background, and cells without an item are skipped.
    for (int r = std::max(0, fixedRows); r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            if (QTableWidgetItem *item = grid->item(r, c)) {
                item->setText(QString());
                if (ResetColor)
                    item->setBackground(QBrush());
            }
}

// ---------------------------------------------------------------------------
// Spreadsheet export

namespace {

constexpr int kMaxCellText = 32767;   // the spreadsheet's limit for one cell

// Lets the unique_ptr close the workbook when a failure returns early; the success path releases
// it and closes it itself to read the result.
struct WorkbookCloser {
    void operator()(lxw_workbook *wb) const
    {
        if (wb)
            workbook_close(wb);
    }
};

// A display format in the spreadsheet's own spelling, or empty when it has none that
// means the same (formats with text around the number).
QByteArray spreadsheetFormat(const GridColumn &column)
{
    if (column.format.isEmpty())
        return {};
    // Date formats are rewritten token by token: MM to mm, HH to hh, AP to AM/PM.
    if (column.isDateFormat()) {
        QString f = column.format;
        f.replace(QLatin1String("MM"), QLatin1String("mm"));
        f.replace(QLatin1String("HH"), QLatin1String("hh"));
        f.replace(QLatin1String("AP"), QLatin1String("AM/PM"));
        return f.toUtf8();
    }
    static const QRegularExpression plainNumber(QStringLiteral("^[0#,.]+$"));
    // Only formats made of 0 # , . pass, such as #,##0.00; one with words around the number gives
    // empty, and the number is written unformatted.
    return plainNumber.match(column.format).hasMatch() ? column.format.toUtf8() : QByteArray();
}

QByteArray cellText(const QString &text)
{
    // Cut to the limit in UTF-16 units before the UTF-8 conversion.
    return text.left(kMaxCellText).toUtf8();
}

// Only these types are written as numbers; text made of digits stays text.
bool isNumberValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString safeFileTitle(const QString &title)
{
    QString t = title;
    // Each run of path-forbidden characters or whitespace becomes one underscore; the result is
    // cut to 60 characters, and an empty title becomes export.
    t.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\s]+")), QStringLiteral("_"));
    t = t.left(60);
    return t.isEmpty() ? QStringLiteral("export") : t;
}

}  // namespace

// Writes the title in the first cell, the visible captions in the second row and the records from
// the third row on. On failure it stores the reason in error when one is given and returns false.
bool WriteGridWorkbook(const QString &path, const QString &title, TDataGrid *grid, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    RecordSet *rs = grid ? grid->recordSet() : nullptr;
    if (!rs || !rs->isOpen())
        return fail(QStringLiteral("查询过程没有执行，没有数据库可以发送！"));

    const QByteArray fileName = QFile::encodeName(path);
    const QByteArray tmpDir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    // In libxlsxwriter's constant-memory mode rows go to temporary files as they are written, so
    // they must be written top to bottom, as the loops below do. tmpDir is declared before book,
    // so the path is still alive when the closer runs.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tmpDir.constData());
    std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new_opt(fileName.constData(), &options));
    if (!book)
        return fail(QStringLiteral("不能创建文件 %1").arg(QDir::toNativeSeparators(path)));
    lxw_worksheet *sheet = workbook_add_worksheet(book.get(), nullptr);
    if (!sheet)
        return fail(QStringLiteral("不能创建工作表"));

    const QVector<int> columns = grid->visibleColumns();
    QVector<lxw_format *> formats(columns.size(), nullptr);
    for (int k = 0; k < columns.size(); ++k) {
        const GridColumn &c = grid->column(columns[k]);
        const QByteArray f = spreadsheetFormat(c);
        if (!f.isEmpty()) {
            formats[k] = workbook_add_format(book.get());
            format_set_num_format(formats[k], f.constData());
        }
        // Pixel width turned into character units at 7 pixels each, at least 4: a 140-pixel column
        // becomes 20.
        worksheet_set_column(sheet, lxw_col_t(k), lxw_col_t(k), std::max(4.0, c.width / 7.0), nullptr);
    }

    lxw_error rc = worksheet_write_string(sheet, 0, 0, cellText(title).constData(), nullptr);
    // Every loop stops at the first write error, and rc carries it to the check after the rows.
    for (int k = 0; k < columns.size() && rc == LXW_NO_ERROR; ++k)
        rc = worksheet_write_string(sheet, 1, lxw_col_t(k), cellText(grid->column(columns[k]).caption).constData(),
                                    nullptr);

    const int rows = rs->recordCount();
    for (int r = 0; r < rows && rc == LXW_NO_ERROR; ++r) {
        const lxw_row_t row = lxw_row_t(r + 2);
        for (int k = 0; k < columns.size() && rc == LXW_NO_ERROR; ++k) {
            const int col = columns[k];
            const GridColumn &c = grid->column(col);
            const QVariant v = grid->value(r, col);   // invalid for a field the query lacks
            if (!v.isValid() || v.isNull())
                continue;
            // A coded value is written as its text only when the code is known; an unknown code
            // leaves the cell blank.
            if (c.isCoded()) {
                bool found = false;
                const QString text = c.codeText(v, &found);
                if (found)
                    rc = worksheet_write_string(sheet, row, lxw_col_t(k), cellText(text).constData(), nullptr);
            } else if (isNumberValue(v)) {
                const double number = v.toDouble();
                // A blank date in a column set to show it blank is skipped rather than written as
                // a zero date.
                if (c.isDateFormat() && c.blankZeroDate && dt::isBlank(number))
                    continue;
                rc = worksheet_write_number(sheet, row, lxw_col_t(k), number, formats[k]);
            } else {
                rc = worksheet_write_string(sheet, row, lxw_col_t(k), cellText(v.toString()).constData(), nullptr);
            }
        }
    }
    if (rc != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(rc)));
    // Released so the closer does not close the book a second time; this close is what writes the
    // file.
    const lxw_error closed = workbook_close(book.release());
    if (closed != LXW_NO_ERROR)
        return fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(closed))));
    return true;
}

namespace {

// A cell's margins and grid line.
int cellPadding(const TDataGrid *grid)
{
    // Twice the style's focus-frame margin plus 10 pixels.
    return 2 * grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 10;
}

// The width that shows a column's title whole, each of its lines, with room for the
// sort marker.
int titleWidth(const TDataGrid *grid, const GridColumn &column)
{
    const QFontMetrics titles = grid->horizontalHeader()->fontMetrics();
    // The font height is added as room for the sort marker.
    const int padding = cellPadding(grid) + titles.height();
    int width = 0;
    // A caption with | shows as several lines; the widest line decides.
    for (const QString &piece : column.caption.split(QLatin1Char('|')))
        width = std::max(width, titles.horizontalAdvance(piece) + padding);
    return width;
}

// Columns that show something: not hidden, and not set to no width.
bool showsColumn(const GridColumn &column)
{
    return column.visible && column.width > 0;
}

}  // namespace

// Samples only the first sampleRows rows. Example: width 60, title 80, widest value 300, maxWidth
// 200 gives max(60, max(80, 200)) = 200.
void FitGridColumnsToValues(TDataGrid *grid, int maxWidth, int sampleRows)
{
    if (!grid || grid->rowCount() == 0)
        return;   // nothing to fit to: the widths the window set up stay
    const QFontMetrics cells = grid->fontMetrics();
    const int padding = cellPadding(grid);
    const int rows = std::min(grid->rowCount(), sampleRows);
    for (int c = 0; c < grid->columnCount(); ++c) {
        GridColumn &column = grid->column(c);
        // A column set to no width is meant to show nothing (an untitled custom column).
        if (!showsColumn(column))
            continue;
        int values = 0;
        for (int r = 0; r < rows; ++r)
            values = std::max(values, cells.horizontalAdvance(grid->displayText(r, c)) + padding);
        // Only ever wider: a width the user chose (custom columns) already shows its values.
        column.width = std::max(column.width, std::max(titleWidth(grid, column), std::min(values, maxWidth)));
    }
    grid->refreshColumns();
}

void FitGridColumnsToWidth(TDataGrid *grid, int available)
{
    if (!grid || available <= 0)
        return;
    QVector<int> shown, floors;
    int total = 0, least = 0, widest = 0;
    for (int c = 0; c < grid->columnCount(); ++c) {
        const GridColumn &column = grid->column(c);
        if (!showsColumn(column))
            continue;
        shown << c;
        // The floor never widens a column: one already narrower than its title keeps its own
        // width.
        floors << std::min(column.width, titleWidth(grid, column));
        total += column.width;
        least += floors.last();
        widest = std::max(widest, column.width);
    }
    // Already in view, or not even the titles would be: the user scrolls either way, so
    // the values stay whole.
    if (total <= available || least > available)
        return;
    // The widest columns give way first: every column is cut to at most `cap` (never
    // below its title), with the largest cap that brings them all into view.
    auto widthAt = [&](int cap) {
        int sum = 0;
        for (int k = 0; k < shown.size(); ++k)
            sum += std::max(floors[k], std::min(grid->column(shown[k]).width, cap));
        return sum;
    };
    // widthAt(0) is least, which fits, and widthAt(widest) is total, which does not, so the search
    // starts valid. Example: widths 300, 100, 50 with floors 80, 60, 40 and 300 available end at
    // cap 150, giving 150, 100, 50.
    int low = 0, high = widest;   // widthAt(low) <= available < widthAt(high)
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        (widthAt(mid) <= available ? low : high) = mid;
    }
    // Cutting at the largest fitting cap gives the sum widthAt(low), which is at most available.
    for (int k = 0; k < shown.size(); ++k) {
        GridColumn &column = grid->column(shown[k]);
        column.width = std::max(floors[k], std::min(column.width, low));
    }
    grid->refreshColumns();
}

void FitWindowToGrid(QWidget *window, TDataGrid *grid)
{
    if (!window || !grid)
        return;
    // Sums the visible columns' widths; the window is only ever widened, never narrowed.
    int columns = 0;
    for (int c = 0; c < grid->columnCount(); ++c)
        if (grid->column(c).visible)
            columns += grid->column(c).width;
    // Activated first so the viewport width read next matches the current layout.
    if (window->layout())
        window->layout()->activate();
    const int around = window->width() - grid->viewport()->width();   // frames, panels beside the grid
    // Leaves room for a vertical scroll bar, plus 4 pixels.
    int wanted = columns + around + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    // Capped at 95% of the screen's available width: 1920 gives 1824.
    if (const QScreen *screen = window->screen())
        wanted = std::min(wanted, screen->availableGeometry().width() * 19 / 20);
    if (wanted > window->width())
        window->resize(wanted, window->height());
}

QString ExportWorkbookFolder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Quilvane-Excel"));
}

void RemoveOldExportWorkbooks()
{
    // Workbooks handed to the spreadsheet program may still be open there today;
    // a day later they are leftovers.
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-1);
    const QFileInfoList files = QDir(ExportWorkbookFolder()).entryInfoList({QStringLiteral("*.xlsx")}, QDir::Files);
    for (const QFileInfo &f : files)
        if (f.lastModified() < cutoff)
            QFile::remove(f.absoluteFilePath());
}

// No program opens the workbook: offer to keep it where the user chooses.
static void offerToSaveWorkbook(const QString &written, const QString &title, QWidget *parent)
{
    dlg::error(QStringLiteral("系统不能连接到Excel,请确认Excel是否安装！"), parent);
    if (dlg::confirm(QStringLiteral("是否将导出的工作簿另存到指定位置？"), parent)) {
        QString target = dlg::saveFile(QStringLiteral("另存工作簿"),
                                       QDir::home().filePath(safeFileTitle(title) + QStringLiteral(".xlsx")),
                                       QStringLiteral("Excel 工作簿 (*.xlsx)"), parent);
        if (!target.isEmpty()) {
            if (!target.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
                target += QStringLiteral(".xlsx");
            // The file dialog asked before an existing file is replaced.
            const QString staged = target + QStringLiteral(".part");
            QFile::remove(staged);
            const bool saved = QFile::copy(written, staged)
                && (!QFile::exists(target) || QFile::remove(target)) && QFile::rename(staged, target);
            if (!saved) {
                QFile::remove(staged);
                dlg::error(QStringLiteral("工作簿不能保存到：%1").arg(QDir::toNativeSeparators(target)), parent);
            }
        }
    }
    // The temporary workbook is removed whether it was saved elsewhere or not.
    QFile::remove(written);
}

void ExportGridToExcel(const QString &title, TDataGrid *grid)
{
    RecordSet *rs = grid ? grid->recordSet() : nullptr;
    if (!rs || !rs->isOpen()) {
        dlg::information(QStringLiteral("查询过程没有执行，没有数据库可以发送！"), grid);
        return;
    }
    QDir().mkpath(ExportWorkbookFolder());
    const QString stem = QDir(ExportWorkbookFolder())
                             .filePath(safeFileTitle(title) + QLatin1Char('_') +
                                       Clock::now().toString(QStringLiteral("yyyyMMddhhmmss")));
    QString path = stem + QStringLiteral(".xlsx");
    // A name already taken in the same second gets _2, _3 and so on.
    for (int n = 2; QFile::exists(path); ++n)
        path = stem + QStringLiteral("_%1.xlsx").arg(n);

    QString error;
    const bool written = [&] {
        WaitCursor waiting;
        return WriteGridWorkbook(path, title, grid, &error);
    }();
    if (!written) {
        // Removes whatever part of the workbook was written before the failure.
        QFile::remove(path);
        dlg::errorWithReason(QStringLiteral("导出Excel工作簿发生错误！"), error, grid);
        return;
    }
    if (!rs->isEmpty())
        rs->last();   // the records were walked to the end, as the list shows afterwards
    // When the shell has no program for the workbook, the user is offered to keep it instead.
    if (!shell::openDocument(path))
        offerToSaveWorkbook(path, title, grid);
}
