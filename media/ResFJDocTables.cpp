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

#include <algorithm>
#include <climits>
#include <functional>
#include <tuple>

namespace {

constexpr int kMaxSplit = 50;     // pieces of one split; more would only freeze the editor
// The largest table that the table commands make: larger ones take the editor's layout
// too long. The cells of all tables of the document are bounded as well, by what a
// document may hold to be saved and opened again.
constexpr int kMaxTableRows = 500;
constexpr int kMaxTableColumns = 64;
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

// A cell as its origin and size. A cell of the table as it was knows its place in
// cellsOf() (source); whole marks a merged cell that stays merged in the toolkit while
// a command works around it.
struct CellSpan {
    int row = 0, col = 0, rows = 1, cols = 1;
    int source = -1;
    bool whole = false;

    int start(bool columns) const { return columns ? col : row; }
    int length(bool columns) const { return columns ? cols : rows; }
    void setStart(bool columns, int value) { (columns ? col : row) = value; }
    void setLength(bool columns, int value) { (columns ? cols : rows) = value; }
    bool merged() const { return rows > 1 || cols > 1; }
    bool sameCell(const CellSpan &o) const { return std::tie(row, col, rows, cols) == std::tie(o.row, o.col, o.rows, o.cols); }
    bool meets(const CellSpan &o) const
    {
        return row < o.row + o.rows && o.row < row + rows && col < o.col + o.cols && o.col < col + cols;
    }
    bool inside(const CellSpan &o) const
    {
        return row >= o.row && col >= o.col && row + rows <= o.row + o.rows && col + cols <= o.col + o.cols;
    }
};

// The cells a table command acts on: the selected cells, or the caret's cell.
struct CellRange {
    QTextTable *table = nullptr;
    CellSpan area;
};

CellRange currentCells(const QTextCursor &cursor)
{
    QTextTable *table = cursor.currentTable();
    if (!table)
        return {};
    if (cursor.hasComplexSelection()) {
        int row, rows, col, cols;
        cursor.selectedTableCells(&row, &rows, &col, &cols);
        return {table, {row, col, rows, cols}};
    }
    const QTextTableCell cell = table->cellAt(cursor);
    if (!cell.isValid())
        return {};
    return {table, {cell.row(), cell.column(), cell.rowSpan(), cell.columnSpan()}};
}

QVector<CellSpan> cellsOf(QTextTable *t)
{
    QVector<CellSpan> cells;
    for (int r = 0; r < t->rows(); ++r)
        for (int c = 0; c < t->columns(); ++c) {
            const QTextTableCell cell = t->cellAt(r, c);
            if (cell.row() == r && cell.column() == c)
                cells.append({r, c, cell.rowSpan(), cell.columnSpan(), int(cells.size())});
        }
    return cells;
}

// The cells of a table while a command changes its shape. The toolkit mishandles rows
// and columns inserted or removed through merged cells once the table has been laid out
// for the screen, and takes its own merges of filled cells back inexactly; so while a
// grid works on a table, every merged cell that the command touches is split (its text
// stays in the plain cell at its origin), lines are inserted and removed on the grid
// through plain cells only, and finish() merges those cells again as they now stand,
// with only their origin holding text. The cells are kept here, never read back from
// the toolkit half way.
//
// A plan (a grid without a table) only works out the cells, so that a command can be
// judged before it is done, and finds the cells it touches: those it grows, shrinks,
// splits, unmerges or merges, and those on a line where lines go in. The other merged
// cells stay whole in the toolkit, which only moves them (splitting and merging every
// one again takes the toolkit time quadratic in the cells). A plan stops growing once
// it is surely past the bound (overflowed()), so that no command works out a huge
// table only to be refused; each of its steps takes time linear in the cells.
class PlainGrid {
public:
    // A plan of a command on the table.
    explicit PlainGrid(QTextTable *table)
        : m_table(nullptr), m_cells(cellsOf(table)), m_rows(table->rows()), m_cols(table->columns()),
          m_touched(m_cells.size(), false)
    {
        // The lines left empty at the end are those empty now, and at most one that an
        // insertion adds; a plan longer than the bound by more cannot end within it.
        m_maxRows = std::max(kMaxTableRows, m_rows) + emptyLines(false) + 1;
        m_maxCols = std::max(kMaxTableColumns, m_cols) + emptyLines(true) + 1;
    }

    // A grid that changes the table as a plan of the same command found it would.
    PlainGrid(QTextTable *table, const PlainGrid &plan)
        : m_table(table), m_cells(cellsOf(table)), m_rows(table->rows()), m_cols(table->columns())
    {
        for (CellSpan &cell : m_cells) {
            if (!cell.merged())
                continue;
            cell.whole = !plan.m_touched.value(cell.source, true);
            if (!cell.whole)
                m_table->splitCell(cell.row, cell.col, 1, 1);
        }
    }

    int rows() const { return m_rows; }
    int columns() const { return m_cols; }

    // Places of the grid (row, column) that follow their lines as lines go in and out, so
    // that the editor's caret can be put back on the cells it was on.
    int addMark(int row, int col)
    {
        m_marks << CellSpan{row, col};
        return int(m_marks.size()) - 1;
    }
    const CellSpan &mark(int index) const { return m_marks[index]; }

    // The plan grew past the bound; it is left as it stood then.
    bool overflowed() const { return m_overflowed; }

    // Whether the table's cells (as the toolkit now has them) are those of this grid.
    bool sameAs(QTextTable *table) const
    {
        const QVector<CellSpan> now = cellsOf(table);   // in reading order
        QVector<CellSpan> cells = m_cells;
        std::sort(cells.begin(), cells.end(),
                  [](const CellSpan &a, const CellSpan &b) { return std::tie(a.row, a.col) < std::tie(b.row, b.col); });
        return m_rows == table->rows() && m_cols == table->columns()
               && std::equal(cells.cbegin(), cells.cend(), now.cbegin(), now.cend(),
                             [](const CellSpan &a, const CellSpan &b) { return a.sameCell(b); });
    }

    // The indices of the cells that meet an area, the last in reading order first. They
    // stay the cells' indices through split() and unmerge(), which only add cells.
    QVector<int> cellsMeeting(const CellSpan &area) const
    {
        QVector<int> found;
        for (int i = 0; i < m_cells.size(); ++i)
            if (m_cells[i].meets(area))
                found << i;
        std::sort(found.begin(), found.end(), [this](int a, int b) {
            return std::tie(m_cells[a].row, m_cells[a].col) > std::tie(m_cells[b].row, m_cells[b].col);
        });
        return found;
    }

    // The smallest area holding an area and every cell that it cuts through.
    CellSpan enclosing(CellSpan area) const
    {
        for (bool grown = true; grown;) {
            grown = false;
            for (const CellSpan &cell : m_cells)
                if (cell.meets(area) && !cell.inside(area)) {
                    const int bottom = std::max(area.row + area.rows, cell.row + cell.rows);
                    const int right = std::max(area.col + area.cols, cell.col + cell.cols);
                    area.row = std::min(area.row, cell.row);
                    area.col = std::min(area.col, cell.col);
                    area.rows = bottom - area.row;
                    area.cols = right - area.col;
                    grown = true;
                }
        }
        return area;
    }

    // Inserts count rows (columns) before line at. Cells that they cut through grow by
    // them; so do the cells that end at that line when widenEnding is set, so that the
    // new lines only widen the rows (columns) they cross. Elsewhere they hold new cells.
    void insertLines(bool columns, int at, int count, bool widenEnding = false)
    {
        if ((columns ? m_cols : m_rows) + count > (columns ? m_maxCols : m_maxRows))
            m_overflowed = true;
        if (m_overflowed)
            return;
        if (m_table) {
            const double shares = pageShares(m_table->format().columnWidthConstraints());
            if (columns) {
                m_table->insertColumns(at, count);
                keepPageShares(shares);
            } else {
                m_table->insertRows(at, count);
            }
        }
        QVector<bool> covered(columns ? m_rows : m_cols, false);
        for (CellSpan &cell : m_cells) {
            const int start = cell.start(columns), end = start + cell.length(columns);
            if (start <= at && at <= end)
                touch(cell);
            if (start >= at) {
                cell.setStart(columns, start + count);
            } else if (end > at || (widenEnding && end == at)) {
                cell.setLength(columns, cell.length(columns) + count);
                for (int i = cell.start(!columns); i < cell.start(!columns) + cell.length(!columns); ++i)
                    covered[i] = true;
            }
        }
        for (CellSpan &mark : m_marks)
            if (mark.start(columns) >= at)
                mark.setStart(columns, mark.start(columns) + count);
        (columns ? m_cols : m_rows) += count;
        for (int i = 0; i < covered.size(); ++i)
            for (int k = 0; k < count && !covered[i]; ++k) {
                CellSpan cell;
                cell.setStart(columns, at + k);
                cell.setStart(!columns, i);
                m_cells << cell;
            }
    }

    // Removes count rows (columns) from first on; a cell that they cross shrinks, and
    // when its origin goes its text goes to the part that stays.
    void removeLines(bool columns, int first, int count)
    {
        const int end = first + count;
        QVector<CellSpan> kept;
        for (CellSpan cell : std::as_const(m_cells)) {
            const int start = cell.start(columns), length = cell.length(columns);
            const int removed = std::max(0, std::min(start + length, end) - std::max(start, first));
            if (removed > 0 || start == end || start + length == first)
                touch(cell);
            if (removed == length)
                continue;
            if (start >= first && start < end)
                moveText(cell, columns ? cell.row : end, columns ? end : cell.col, false);
            cell.setStart(columns, start < first ? start : std::max(first, start - count));
            cell.setLength(columns, length - removed);
            kept << cell;
        }
        m_cells = kept;
        (columns ? m_cols : m_rows) -= count;
        // A place on a removed line goes to the line that takes its place, or the last.
        for (CellSpan &mark : m_marks) {
            const int line = mark.start(columns);
            const int moved = line >= end ? line - count : std::min(line, first);
            mark.setStart(columns, std::max(0, std::min(moved, (columns ? m_cols : m_rows) - 1)));
        }
        if (m_table) {
            if (columns)
                m_table->removeColumns(first, count);
            else
                m_table->removeRows(first, count);
        }
    }

    // Removes the rows (columns) in which no cell starts: cells from above (the left)
    // cover them whole. No text is in them, and no cell goes with them.
    void removeEmptyLines()
    {
        for (bool columns : {false, true}) {
            const QVector<bool> empty = emptyLineMap(columns);
            // Lines removed before each line, and the runs to remove, the last first.
            QVector<int> removedBefore(empty.size() + 1, 0);
            for (int line = 0; line < empty.size(); ++line)
                removedBefore[line + 1] = removedBefore[line] + (empty[line] ? 1 : 0);
            if (removedBefore.last() == 0)
                continue;
            for (CellSpan &cell : m_cells) {
                const int start = cell.start(columns), end = start + cell.length(columns);
                if (removedBefore[end] > removedBefore[start])
                    touch(cell);
                cell.setStart(columns, start - removedBefore[start]);
                cell.setLength(columns, end - start - (removedBefore[end] - removedBefore[start]));
            }
            // A place on a removed line stays in the cell that covers it, on its last kept line.
            for (CellSpan &mark : m_marks)
                mark.setStart(columns, mark.start(columns) - removedBefore[mark.start(columns) + 1]);
            (columns ? m_cols : m_rows) -= removedBefore.last();
            if (m_table)
                for (int end = int(empty.size()); end > 0; --end) {
                    if (!empty[end - 1])
                        continue;
                    int first = end - 1;
                    while (first > 0 && empty[first - 1])
                        --first;
                    columns ? m_table->removeColumns(first, end - first) : m_table->removeRows(first, end - first);
                    end = first + 1;
                }
        }
    }

    // Splits a cell into n columns (rows) across its whole height (width): the first
    // ones one line wide, the last the rest. Lines are added when the cell has fewer than
    // n; they widen the other cells that end where it does. Its text stays in the first.
    void split(int index, bool columns, int n)
    {
        if (n <= 1 || m_overflowed)
            return;
        touch(m_cells[index]);
        const CellSpan old = m_cells[index];
        const QVector<QTextLength> widths = m_table ? m_table->format().columnWidthConstraints() : QVector<QTextLength>();
        if (old.length(columns) < n) {
            insertLines(columns, old.start(columns) + old.length(columns), n - old.length(columns), true);
            if (m_overflowed)
                return;
            if (columns)
                shareWidth(widths, old.col, old.cols, n);
        }
        CellSpan cell = m_cells[index];
        const int total = cell.length(columns), start = cell.start(columns);
        for (int k = 0; k < n; ++k) {
            CellSpan piece = cell;
            piece.setStart(columns, start + k);
            piece.setLength(columns, k == n - 1 ? total - k : 1);
            if (k == 0)
                m_cells[index] = piece;
            else
                m_cells << piece;
        }
    }

    // Undoes a cell's merge across rows, across columns or both.
    void unmerge(int index, bool rows, bool columns)
    {
        touch(m_cells[index]);
        const CellSpan cell = m_cells[index];
        const int height = rows ? 1 : cell.rows, width = columns ? 1 : cell.cols;
        m_cells[index].rows = height;
        m_cells[index].cols = width;
        for (int r = cell.row; r < cell.row + cell.rows; r += height)
            for (int c = cell.col; c < cell.col + cell.cols; c += width)
                if (r != cell.row || c != cell.col)
                    m_cells << CellSpan{r, c, height, width};
    }

    // Makes an area one cell; the text of the cells in it follows the first one's in
    // reading order, each as paragraphs of its own. Every cell that meets the area lies
    // inside it.
    void merge(const CellSpan &area)
    {
        QVector<CellSpan> inside, outside;
        for (const CellSpan &cell : std::as_const(m_cells)) {
            if (cell.meets(area))
                touch(cell);
            (cell.meets(area) ? inside : outside) << cell;
        }
        std::sort(inside.begin(), inside.end(),
                  [](const CellSpan &a, const CellSpan &b) { return std::tie(a.row, a.col) < std::tie(b.row, b.col); });
        for (const CellSpan &cell : std::as_const(inside))
            if (cell.row != area.row || cell.col != area.col)
                moveText(cell, area.row, area.col, true);
        m_cells = outside;
        m_cells << CellSpan{area.row, area.col, area.rows, area.cols};
    }

    // Merges the table's cells again as they now stand.
    void finish()
    {
        if (m_table)
            for (const CellSpan &cell : std::as_const(m_cells))
                if (cell.merged() && !cell.whole)
                    m_table->mergeCells(cell.row, cell.col, cell.rows, cell.cols);
    }

private:
    // A plan notes the cells of the table that the command touches; a grid that
    // changes the table has split them all beforehand.
    void touch(const CellSpan &cell)
    {
        if (!m_table && cell.source >= 0)
            m_touched[cell.source] = true;
        Q_ASSERT(!cell.whole);
    }

    // Which rows (columns) no cell starts in; the first never counts as such.
    QVector<bool> emptyLineMap(bool columns) const
    {
        QVector<bool> empty(columns ? m_cols : m_rows, true);
        if (!empty.isEmpty())
            empty[0] = false;
        for (const CellSpan &cell : m_cells)
            empty[cell.start(columns)] = false;
        return empty;
    }

    int emptyLines(bool columns) const
    {
        const QVector<bool> empty = emptyLineMap(columns);
        return int(std::count(empty.cbegin(), empty.cend(), true));
    }

    // The sum of the columns' widths when all are shares of the page, else 0.
    static double pageShares(const QVector<QTextLength> &widths)
    {
        double sum = 0;
        for (const QTextLength &w : widths) {
            if (w.type() != QTextLength::PercentageLength)
                return 0;
            sum += w.rawValue();
        }
        return sum;
    }

    // The toolkit gives an inserted column the width of the one before it, which makes a
    // table of page shares wider than the page; the shares are scaled back to their sum.
    void keepPageShares(double before)
    {
        QTextTableFormat f = m_table->format();
        QVector<QTextLength> widths = f.columnWidthConstraints();
        const double now = pageShares(widths);
        if (before <= 0 || now <= 0)
            return;
        for (QTextLength &w : widths)
            w = QTextLength(QTextLength::PercentageLength, w.rawValue() * before / now);
        f.setColumnWidthConstraints(widths);
        m_table->setFormat(f);
    }

    // A cell split into more columns than it had: the new columns share the width that
    // its columns had (widths as they were before), the others keep theirs.
    void shareWidth(const QVector<QTextLength> &widths, int first, int count, int pieces)
    {
        if (!m_table || widths.size() != m_cols - (pieces - count) || first + count > widths.size())
            return;
        const QTextLength::Type type = widths[first].type();
        double sum = 0;
        for (int c = first; c < first + count; ++c) {
            if (widths[c].type() != type)
                return;
            sum += widths[c].rawValue();
        }
        QVector<QTextLength> shared = widths.mid(0, first);
        for (int k = 0; k < pieces; ++k)
            shared << (type == QTextLength::VariableLength ? QTextLength() : QTextLength(type, sum / pieces));
        shared << widths.mid(first + count);
        QTextTableFormat f = m_table->format();
        f.setColumnWidthConstraints(shared);
        m_table->setFormat(f);
    }

    // Moves the text of a cell (from its origin's plain cell) to the start of an empty
    // plain cell, or after the text of a filled one.
    void moveText(const CellSpan &from, int toRow, int toCol, bool append)
    {
        if (!m_table)
            return;
        const QTextTableCell source = m_table->cellAt(from.row, from.col);
        QTextCursor text = source.firstCursorPosition();
        text.setPosition(source.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        if (!text.hasSelection())
            return;
        const QTextDocumentFragment fragment = text.selection();
        text.removeSelectedText();
        const QTextTableCell target = m_table->cellAt(toRow, toCol);
        QTextCursor to = append ? target.lastCursorPosition() : target.firstCursorPosition();
        if (append && target.firstCursorPosition() != target.lastCursorPosition())
            to.insertBlock();
        to.insertFragment(fragment);
    }

    QTextTable *m_table;
    QVector<CellSpan> m_cells;
    int m_rows, m_cols;
    int m_maxRows = INT_MAX, m_maxCols = INT_MAX;   // for a plan
    bool m_overflowed = false;
    QVector<bool> m_touched;   // of a plan: by source
    QVector<CellSpan> m_marks;
};

QString tooLarge()
{
    return QStringLiteral("表格不能超过%1行、%2列，不能这样修改。").arg(kMaxTableRows).arg(kMaxTableColumns);
}

// Why a command that leaves a table rows x columns large is refused, or empty text. A
// table larger than the bound (from an import or an older file) can still be cut
// down: only a command that leaves it larger than it was, and beyond the bound, is
// refused.
QString growthRefused(QTextTable *table, int rows, int columns)
{
    if (rows <= table->rows() && columns <= table->columns())
        return {};
    if (rows > kMaxTableRows || columns > kMaxTableColumns)
        return tooLarge();
    const qint64 cells = RichDocument::tableCells(*table->document()) - qint64(table->rows()) * table->columns()
                         + qint64(rows) * columns;
    if (cells > RichDocument::maxTableCells())
        return QStringLiteral("文档中表格的单元格不能超过%1个，不能这样修改。").arg(RichDocument::maxTableCells());
    return {};
}

// Puts the editor's cursor back on the cells that it was on before a table command, now
// at the places of the grid where the command moved them. The toolkit moves the cursor
// with the text it changes, which can take an end of it into another cell: into a column
// inserted beside an empty cell, or out of the cells that a merge takes in, so that the
// merged cell's selection would become one of whole rows. An end that the toolkit kept in
// its cell stays where it is in the cell's text; one that went astray goes to the start of
// its cell. A selection whose ends meet in one cell (a merge's) becomes the caret there.
void placeCursor(QTextEdit *edit, QTextTable *table, bool anchorInTable, const CellSpan &anchorAt,
                 const CellSpan &positionAt)
{
    const auto cellOf = [table](const CellSpan &place) {
        return table->cellAt(std::min(place.row, table->rows() - 1), std::min(place.col, table->columns() - 1));
    };
    const QTextTableCell anchorCell = cellOf(anchorAt), positionCell = cellOf(positionAt);
    if (!anchorCell.isValid() || !positionCell.isValid())
        return;
    QTextCursor cursor = edit->textCursor();
    const bool anchorKept = !anchorInTable || table->cellAt(cursor.anchor()) == anchorCell;
    const bool positionKept = table->cellAt(cursor.position()) == positionCell;
    if (anchorKept && positionKept)
        return;
    if (anchorInTable && anchorCell == positionCell) {
        cursor.setPosition(positionCell.firstPosition());
    } else {
        const int anchor = anchorKept ? cursor.anchor() : anchorCell.firstPosition();
        cursor.setPosition(anchor);
        cursor.setPosition(positionKept ? cursor.position() : positionCell.firstPosition(), QTextCursor::KeepAnchor);
    }
    edit->setTextCursor(cursor);
}

// Changes a table's shape through a plain grid, as one undo step. The change is worked
// out first; one that would make the table larger than the bound is refused with a
// message. Rows and columns left without cells of their own go. The editor's cursor
// stays on the cells it was on (placeCursor).
bool changeTable(QTextEdit *edit, QTextTable *table, const std::function<void(PlainGrid &)> &change,
                 QWidget *parent)
{
    PlainGrid plan(table);
    change(plan);
    if (!plan.overflowed()) {
        plan.removeEmptyLines();
        if (plan.sameAs(table))
            return true;   // nothing to do
    }
    const QString refused = plan.overflowed() ? tooLarge() : growthRefused(table, plan.rows(), plan.columns());
    if (!refused.isEmpty()) {
        dlg::warning(refused, parent);
        return false;
    }
    const QTextCursor was = edit->textCursor();
    const QTextTableCell anchorCell = table->cellAt(was.anchor()), positionCell = table->cellAt(was.position());
    QTextCursor cursor(table->document());
    cursor.beginEditBlock();
    PlainGrid grid(table, plan);
    const int anchorMark = anchorCell.isValid() ? grid.addMark(anchorCell.row(), anchorCell.column()) : -1;
    const int positionMark = positionCell.isValid() ? grid.addMark(positionCell.row(), positionCell.column()) : -1;
    change(grid);
    grid.removeEmptyLines();
    grid.finish();
    cursor.endEditBlock();
    if (positionMark >= 0)
        placeCursor(edit, table, anchorMark >= 0, grid.mark(anchorMark >= 0 ? anchorMark : positionMark),
                    grid.mark(positionMark));
    return true;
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
    QTextCursor cursor = rve->textCursor();
    cursor.insertTable(10, 6, f);
    rve->setTextCursor(cursor);   // in the first cell
}

void TfrmResFJDocEdit::InsertRows(bool below)
{
    const CellRange range = currentCells(rve->textCursor());
    if (!range.table)
        return;
    const int at = below ? range.area.row + range.area.rows : range.area.row;
    changeTable(rve, range.table, [at](PlainGrid &grid) { grid.insertLines(false, at, 1); }, this);
}

void TfrmResFJDocEdit::InsertColumns(bool right)
{
    const CellRange range = currentCells(rve->textCursor());
    if (!range.table)
        return;
    const int at = right ? range.area.col + range.area.cols : range.area.col;
    changeTable(rve, range.table, [at](PlainGrid &grid) { grid.insertLines(true, at, 1); }, this);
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
    const int first = range.area.start(columns), count = range.area.length(columns);
    if (count < all) {
        changeTable(rve, range.table, [=](PlainGrid &grid) { grid.removeLines(columns, first, count); }, this);
        return;
    }
    // The whole table goes at once, which the toolkit does without looking at its cells.
    cursor.beginEditBlock();
    if (columns)
        range.table->removeColumns(0, all);
    else
        range.table->removeRows(0, all);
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

// Merges the selected cells, together with every merged cell that the selection cuts
// through.
void TfrmResFJDocEdit::MergeCells()
{
    const CellRange range = currentCells(rve->textCursor());
    if (!range.table)
        return;
    const CellSpan area = PlainGrid(range.table).enclosing(range.area);
    if (range.table->cellAt(area.row, area.col).rowSpan() == area.rows
        && range.table->cellAt(area.row, area.col).columnSpan() == area.cols)
        return;   // one cell already
    changeTable(rve, range.table, [area](PlainGrid &grid) { grid.merge(area); }, this);
}

void TfrmResFJDocEdit::splitCells(bool intoColumns)
{
    const CellRange range = currentCells(rve->textCursor());
    if (!range.table)
        return;
    QString text = QStringLiteral("2");
    const bool ok = intoColumns ? dlg::input(QStringLiteral("垂直方向撤分"), QStringLiteral("列数（左右选择的单元格）:"), text, this)
                                : dlg::input(QStringLiteral("水平方向撤分"), QStringLiteral("行数（左右选择的单元格）:"), text, this);
    if (!ok)
        return;
    const int n = std::min(text.trimmed().toInt(), kMaxSplit);   // not a number: 0
    if (n <= 1)
        return;
    const CellSpan area = range.area;
    changeTable(rve, range.table, [=](PlainGrid &grid) {
        for (int index : grid.cellsMeeting(area))
            grid.split(index, intoColumns, n);
    }, this);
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
    const CellRange range = currentCells(rve->textCursor());
    if (!range.table)
        return;
    const CellSpan area = range.area;
    changeTable(rve, range.table, [=](PlainGrid &grid) {
        for (int index : grid.cellsMeeting(area))
            grid.unmerge(index, rows, columns);
    }, this);
}

bool TfrmResFJDocEdit::tabInTable(bool back)
{
    const QTextCursor cursor = rve->textCursor();
    QTextTable *table = cursor.currentTable();
    if (!table)
        return false;
    const QTextTableCell here = table->cellAt(cursor.position());
    const int columns = table->columns(), step = back ? -1 : 1;
    for (int i = here.row() * columns + here.column() + step; i >= 0 && i < table->rows() * columns; i += step) {
        const QTextTableCell cell = table->cellAt(i / columns, i % columns);
        if (cell.row() * columns + cell.column() == i) {   // a cell starts here
            rve->setTextCursor(cell.firstCursorPosition());
            return true;
        }
    }
    if (back)
        return true;   // in the first cell
    const int rows = table->rows();
    if (changeTable(rve, table, [rows](PlainGrid &grid) { grid.insertLines(false, rows, 1); }, this) && table->rows() > rows)
        rve->setTextCursor(table->cellAt(rows, 0).firstCursorPosition());
    return true;
}
