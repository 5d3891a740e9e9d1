// The editor's table commands, and pictures: inserted ones and the background.
#include "uResFJDocEdit.h"

#include "Dialogs.h"
#include "RichDocument.h"
#include "Rtf.h"
#include "uPub.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocumentFragment>
#include <QTextTable>

namespace {

constexpr int kMaxSplit = 50;     // pieces of one split; more would only freeze the editor
constexpr qint64 kMaxPictureFile = 64LL * 1024 * 1024;

QByteArray readSmallFile(const QString &path, qint64 limit, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    if (file.size() > limit) {
        *error = QStringLiteral("文件过大");
        return {};
    }
    return file.readAll();
}

// The cells a table command acts on: the selected cells, or the caret's cell.
struct CellRange {
    QTextTable *table = nullptr;
    int row = 0, rows = 0, col = 0, cols = 0;
};

CellRange currentCells(const QTextCursor &cursor)
{
    QTextTable *table = cursor.currentTable();
    if (!table)
        return {};
    if (cursor.hasComplexSelection()) {
        int row, rows, col, cols;
        cursor.selectedTableCells(&row, &rows, &col, &cols);
        return {table, row, rows, col, cols};
    }
    const QTextTableCell cell = table->cellAt(cursor);
    if (!cell.isValid())
        return {};
    return {table, cell.row(), cell.rowSpan(), cell.column(), cell.columnSpan()};
}

// The top-left corners of the distinct cells of a range, last first, so that changing
// one leaves the positions of those still to come valid.
QVector<QPoint> cellOrigins(const CellRange &range)
{
    QVector<QPoint> origins;
    for (int r = range.row; r < range.row + range.rows; ++r)
        for (int c = range.col; c < range.col + range.cols; ++c) {
            const QTextTableCell cell = range.table->cellAt(r, c);
            const QPoint origin(cell.column(), cell.row());
            if (!origins.contains(origin))
                origins << origin;
        }
    std::reverse(origins.begin(), origins.end());
    return origins;
}

// Splits the cell at (row, col) into n columns of its full height; columns are added
// to the table when the cell spans fewer than n, widening the other rows' cells.
void splitIntoColumns(QTextTable *t, int row, int col, int n)
{
    const QTextTableCell cell = t->cellAt(row, col);
    const int r0 = cell.row(), c0 = cell.column(), rs = cell.rowSpan(), cs = cell.columnSpan();
    if (n <= 1 && cs == 1)
        return;
    n = std::max(n, 1);
    const int extra = n - cs;
    if (extra > 0) {
        const int edge = c0 + cs;   // the new columns go here
        t->insertColumns(edge, extra);
        for (int r = 0; r < t->rows();) {
            if (r >= r0 && r < r0 + rs) {
                r = r0 + rs;
                continue;
            }
            const QTextTableCell left = t->cellAt(r, edge - 1);
            if (left.column() + left.columnSpan() == edge)
                t->mergeCells(left.row(), left.column(), left.rowSpan(), left.columnSpan() + extra);
            r = left.row() + left.rowSpan();
        }
    }
    const int total = std::max(n, cs);
    t->splitCell(r0, c0, rs, 1);
    for (int k = 1; k < n; ++k) {
        const int width = (k == n - 1) ? total - k : 1;
        t->mergeCells(r0, c0 + k, rs, width);
    }
    if (n == 1 && total > 1)
        t->mergeCells(r0, c0, rs, total);
}

// The same across rows: the cell at (row, col) becomes n rows of its full width.
void splitIntoRows(QTextTable *t, int row, int col, int n)
{
    const QTextTableCell cell = t->cellAt(row, col);
    const int r0 = cell.row(), c0 = cell.column(), rs = cell.rowSpan(), cs = cell.columnSpan();
    if (n <= 1 && rs == 1)
        return;
    n = std::max(n, 1);
    const int extra = n - rs;
    if (extra > 0) {
        const int edge = r0 + rs;
        t->insertRows(edge, extra);
        for (int c = 0; c < t->columns();) {
            if (c >= c0 && c < c0 + cs) {
                c = c0 + cs;
                continue;
            }
            const QTextTableCell above = t->cellAt(edge - 1, c);
            if (above.row() + above.rowSpan() == edge)
                t->mergeCells(above.row(), above.column(), above.rowSpan() + extra, above.columnSpan());
            c = above.column() + above.columnSpan();
        }
    }
    const int total = std::max(n, rs);
    t->splitCell(r0, c0, 1, cs);
    for (int k = 1; k < n; ++k) {
        const int height = (k == n - 1) ? total - k : 1;
        t->mergeCells(r0 + k, c0, height, cs);
    }
    if (n == 1 && total > 1)
        t->mergeCells(r0, c0, total, cs);
}

// A merged cell as its origin and size.
struct CellSpan {
    int row, col, rows, cols;
};

// The merged cells that the rows (columns) first .. first + count - 1 cross.
QVector<CellSpan> mergedCellsAcross(QTextTable *t, bool columns, int first, int count)
{
    QVector<CellSpan> found;
    const int across = columns ? t->rows() : t->columns();
    for (int line = first; line < first + count; ++line)
        for (int i = 0; i < across;) {
            const QTextTableCell cell = columns ? t->cellAt(i, line) : t->cellAt(line, i);
            const CellSpan span{cell.row(), cell.column(), cell.rowSpan(), cell.columnSpan()};
            i = columns ? span.row + span.rows : span.col + span.cols;
            const bool known = std::any_of(found.cbegin(), found.cend(), [&span](const CellSpan &s) {
                return s.row == span.row && s.col == span.col;
            });
            if ((span.rows > 1 || span.cols > 1) && !known)
                found << span;
        }
    return found;
}

// Moves the text of one cell to the start of another (an empty one).
void moveCellText(QTextTable *t, int fromRow, int fromCol, int toRow, int toCol)
{
    const QTextTableCell from = t->cellAt(fromRow, fromCol);
    QTextCursor text = from.firstCursorPosition();
    text.setPosition(from.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    if (!text.hasSelection())
        return;
    const QTextDocumentFragment fragment = text.selection();
    text.removeSelectedText();
    QTextCursor to = t->cellAt(toRow, toCol).firstCursorPosition();
    to.insertFragment(fragment);
}

// Removes count rows (columns) from first on. The toolkit's removal fails on a merged
// cell that the removed lines cross once the table has been laid out for the screen,
// so each such cell is split first and what is left of it is merged again afterwards;
// its text goes to the part that stays.
void removeTableLines(QTextTable *t, bool columns, int first, int count)
{
    const QVector<CellSpan> merged = mergedCellsAcross(t, columns, first, count);
    const int end = first + count;
    for (const CellSpan &m : merged)
        t->splitCell(m.row, m.col, 1, 1);
    for (const CellSpan &m : merged) {
        const int start = columns ? m.col : m.row, length = columns ? m.cols : m.rows;
        if (start >= first && start + length > end)   // the origin goes, a part stays
            moveCellText(t, m.row, m.col, columns ? m.row : end, columns ? end : m.col);
    }
    if (columns)
        t->removeColumns(first, count);
    else
        t->removeRows(first, count);
    for (const CellSpan &m : merged) {
        const int start = columns ? m.col : m.row, length = columns ? m.cols : m.rows;
        const int left = std::max(0, first - start) + std::max(0, start + length - end);
        if (left == 0)
            continue;
        const int newStart = std::min(start, first);
        const int rows = columns ? m.rows : left, cols = columns ? left : m.cols;
        if (rows > 1 || cols > 1)
            t->mergeCells(columns ? m.row : newStart, columns ? newStart : m.col, rows, cols);
    }
}
}  // namespace

void TfrmResFJDocEdit::InsertPictureClick()
{
    const QString path = dlg::openFile(
        QStringLiteral("插入图片"), QString(),
        QStringLiteral("图片文件 (*.bmp *.wmf *.emf *.ico *.jpg *.jpeg *.png);;所有文件 (*.*)"), this);
    if (path.isEmpty())
        return;
    QString why;
    const QByteArray bytes = readSmallFile(path, kMaxPictureFile, &why);
    const QString name = bytes.isEmpty() ? QString() : document()->addPicture(bytes, &why);
    if (name.isEmpty()) {
        dlg::error(QStringLiteral("不能读取图片文件：") + QFileInfo(path).fileName(), this, QStringLiteral("错误"));
        return;
    }
    const QImage image = DecodePicture(rtf::pictureBytes(*document(), name), false);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(image.width());
    f.setHeight(image.height());
    f.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    rve->textCursor().insertImage(f);
}

void TfrmResFJDocEdit::BackgroundClick()
{
    const QString path = dlg::openFile(QStringLiteral("选择背景文件"), AppFile(QStringLiteral("BasicBackImg")),
                                       QStringLiteral("JPEG图片文件 (*.jpg);;JPEG图片文件 (*.jpeg)"), this);
    if (path.isEmpty())
        return;
    QString why;
    const QByteArray bytes = readSmallFile(path, kMaxPictureFile, &why);
    if (bytes.isEmpty() || !document()->setBackground(bytes, &why)) {
        dlg::error(QStringLiteral("不能读取背景图片：%1\n%2").arg(QFileInfo(path).fileName(), why), this);
        return;
    }
    document()->setModified(true);
    rve->viewport()->update();
}

void TfrmResFJDocEdit::InsertTableClick()
{
    QTextTableFormat f;
    f.setBorder(2);
    // Raised outside, cells lowered: the light and dark edges are shades of the brush.
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Outset);
    f.setBorderBrush(QColor(160, 160, 160));
    f.setCellPadding(3);
    f.setCellSpacing(0);
    // The text width, in six equal columns, so that empty cells can be typed into.
    f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    f.setColumnWidthConstraints(QVector<QTextLength>(6, QTextLength(QTextLength::PercentageLength, 100.0 / 6)));
    rve->textCursor().insertTable(10, 6, f);
}

void TfrmResFJDocEdit::InsertRows(bool below)
{
    const CellRange range = currentCells(rve->textCursor());
    if (!range.table)
        return;
    range.table->insertRows(below ? range.row + range.rows : range.row, 1);
}

void TfrmResFJDocEdit::InsertColumns(bool right)
{
    const CellRange range = currentCells(rve->textCursor());
    if (!range.table)
        return;
    range.table->insertColumns(right ? range.col + range.cols : range.col, 1);
}

void TfrmResFJDocEdit::removeEmptyLines(QTextTable *t)
{
    // A row (column) whose every position is covered by a cell that starts above (to
    // the left) holds no cell of its own.
    for (int r = t->rows() - 1; r > 0; --r) {
        bool empty = true;
        for (int c = 0; c < t->columns() && empty; ++c)
            empty = t->cellAt(r, c).row() < r;
        if (empty)
            removeTableLines(t, false, r, 1);
    }
    for (int c = t->columns() - 1; c > 0; --c) {
        bool empty = true;
        for (int r = 0; r < t->rows() && empty; ++r)
            empty = t->cellAt(r, c).column() < c;
        if (empty)
            removeTableLines(t, true, c, 1);
    }
}

// Deletes the rows (columns) that the cursor's cells cover, as one undo step; all of
// them take the table with them.
void TfrmResFJDocEdit::deleteCoveredLines(bool columns)
{
    QTextCursor cursor = rve->textCursor();
    const CellRange range = currentCells(cursor);
    if (!range.table)
        return;
    const int all = columns ? range.table->columns() : range.table->rows();
    cursor.beginEditBlock();
    if ((columns ? range.cols : range.rows) >= all) {
        if (columns)
            range.table->removeColumns(0, all);
        else
            range.table->removeRows(0, all);
    } else {
        removeTableLines(range.table, columns, columns ? range.col : range.row, columns ? range.cols : range.rows);
        removeEmptyLines(range.table);
    }
    cursor.endEditBlock();
}

void TfrmResFJDocEdit::DeleteRows()
{
    deleteCoveredLines(false);
}

void TfrmResFJDocEdit::DeleteColumns()
{
    deleteCoveredLines(true);
}

void TfrmResFJDocEdit::MergeCells()
{
    QTextCursor cursor = rve->textCursor();
    const CellRange range = currentCells(cursor);
    if (!range.table || (range.rows <= 1 && range.cols <= 1))
        return;
    cursor.beginEditBlock();
    range.table->mergeCells(range.row, range.col, range.rows, range.cols);
    removeEmptyLines(range.table);
    cursor.endEditBlock();
}

void TfrmResFJDocEdit::splitCells(bool intoColumns)
{
    QTextCursor cursor = rve->textCursor();
    const CellRange range = currentCells(cursor);
    if (!range.table)
        return;
    QString text = QStringLiteral("2");
    const bool ok = intoColumns ? dlg::input(QStringLiteral("垂直方向撤分"), QStringLiteral("列数（左右选择的单元格）:"), text, this)
                                : dlg::input(QStringLiteral("水平方向撤分"), QStringLiteral("行数（左右选择的单元格）:"), text, this);
    if (!ok)
        return;
    const int n = std::min(text.trimmed().toInt(), kMaxSplit);   // not a number: 0
    if (n <= 0)
        return;
    cursor.beginEditBlock();
    for (const QPoint &origin : cellOrigins(range)) {
        if (intoColumns)
            splitIntoColumns(range.table, origin.y(), origin.x(), n);
        else
            splitIntoRows(range.table, origin.y(), origin.x(), n);
    }
    cursor.endEditBlock();
}

void TfrmResFJDocEdit::SplitCellsVertically()
{
    splitCells(true);
}

void TfrmResFJDocEdit::SplitCellsHorizontally()
{
    splitCells(false);
}

void TfrmResFJDocEdit::UnmergeCells(bool rows, bool columns)
{
    QTextCursor cursor = rve->textCursor();
    const CellRange range = currentCells(cursor);
    if (!range.table)
        return;
    cursor.beginEditBlock();
    for (const QPoint &origin : cellOrigins(range)) {
        const QTextTableCell cell = range.table->cellAt(origin.y(), origin.x());
        range.table->splitCell(cell.row(), cell.column(), rows ? 1 : cell.rowSpan(), columns ? 1 : cell.columnSpan());
    }
    cursor.endEditBlock();
}
