#include "Preview.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "PdfText.h"
#include "ProgressBox.h"
#include "RecordSet.h"
#include "uPub.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <cmath>
#include <optional>

// ---------------------------------------------------------------------------
// The print table

void PrintTable::setColCount(int count)
{
    m_widths.resize(count);
    m_aligns.resize(count);
    m_titles.resize(count);
    for (QStringList &row : m_rows)
        row.resize(count);
}

void PrintTable::setColWidth(int column, int width)
{
    if (column >= 0 && column < colCount())
        m_widths[column] = std::max(0, width);
}

void PrintTable::setColAlign(int column, Align align)
{
    if (column >= 0 && column < colCount())
        m_aligns[column] = align;
}

void PrintTable::setTitleCell(int column, int row, const QString &text)
{
    if (column < 0 || column >= colCount() || row < 0)
        return;
    QStringList &cells = m_titles[column];
    if (cells.size() <= row)
        cells.resize(row + 1);
    cells[row] = text;
}

void PrintTable::setDataCell(int column, int row, const QString &text)
{
    if (column < 0 || column >= colCount() || row < 0)
        return;
    if (m_rows.size() <= row)
        m_rows.resize(row + 1, QStringList(colCount(), QString()));
    m_rows[row][column] = text;
}

QString PrintTable::titleCell(int column, int row) const
{
    return m_titles.value(column).value(row);
}

QString PrintTable::dataCell(int column, int row) const
{
    return m_rows.value(row).value(column);
}

// ---------------------------------------------------------------------------
// Page layout

namespace {

constexpr qreal kCaptionRows = 2.0;   // the caption takes two rows' height
constexpr qreal kPageNumberRows = 1.5;
constexpr qreal kCellPad = 3;         // grid pixels either side of a cell's text
// Printer fonts are not hinted as the screen's are: text runs a little wider.
constexpr qreal kPrintWidthSlack = 1.08;
const QChar kElision(0x2026);

QString pageLabel(int page, int pages)
{
    return QStringLiteral("第 %1 页，共 %2 页").arg(page + 1).arg(pages);
}

}  // namespace

void PrintTable::fitToText()
{
    // The faces the page paints in: the grid's, with the Chinese face behind it.
    const QFont plainFont = pdftext::WithChineseFace(font);
    QFont boldFont = plainFont;
    boldFont.setBold(true);
    const QFontMetricsF plain(plainFont);
    const QFontMetricsF bold(boldFont);
    auto needed = [](const QFontMetricsF &fm, const QString &text) {
        return int(std::ceil(fm.horizontalAdvance(text) * kPrintWidthSlack + 2 * kCellPad + 1));
    };
    for (int c = 0; c < colCount(); ++c) {
        if (m_widths[c] <= 0)
            continue;   // hidden
        int width = m_widths[c];
        for (int r = 0; r < m_rows.size(); ++r)   // the footer row prints bold
            width = std::max(width, needed(r < dataRowCount ? plain : bold, m_rows[r].value(c)));
        // the column's own title (the bottom piece); pieces above may span columns
        width = std::max(width, needed(bold, titleCell(c, std::max(0, headerRowCount - 1))));
        m_widths[c] = width;
    }
    rowHeight = std::max(rowHeight, int(std::ceil(std::max(plain.height(), bold.height()))) + 4);
}

namespace {

// A number as a cell shows it: digits with signs, points, separators and blanks.
bool isFigure(const QString &text)
{
    bool digit = false;
    for (const QChar c : text) {
        if (c.isDigit())
            digit = true;
        else if (!c.isSpace() && !QStringView(u"+-.,%").contains(c))
            return false;
    }
    return digit;
}

// Draws text on one line in the cell, in a smaller size of the painter's font when it is
// wider than the cell: figures and totals are never cut.
void drawWhole(QPainter &p, const QRectF &cell, Qt::Alignment align, const QString &text)
{
    const qreal wide = QFontMetricsF(p.font(), p.device()).horizontalAdvance(text);
    if (wide <= cell.width() || wide <= 0) {
        p.drawText(cell, align | Qt::TextSingleLine, text);
        return;
    }
    const QFont font = p.font();
    QFont smaller = font;
    int size = std::max(1, int(std::floor(font.pixelSize() * cell.width() / wide)));
    smaller.setPixelSize(size);
    // hinting may round a size up: step down until the text fits
    while (size > 1 && QFontMetricsF(smaller, p.device()).horizontalAdvance(text) > cell.width())
        smaller.setPixelSize(--size);
    p.setFont(smaller);
    p.drawText(cell, align | Qt::TextSingleLine, text);
    p.setFont(font);
}

Qt::Alignment alignmentOf(PrintTable::Align a)
{
    switch (a) {
    case PrintTable::Center:
        return Qt::AlignHCenter;
    case PrintTable::Right:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

}  // namespace

PrintTableLayout::PrintTableLayout(const PrintTable &table, const QRectF &page, qreal scale)
    : m_table(table), m_page(page), m_scale(scale)
{
    qreal width = 0;
    for (int c = 0; c < table.colCount(); ++c)
        width += table.colWidth(c);
    if (width * m_scale > page.width() && width > 0)
        m_scale = page.width() / width;
    m_tableWidth = width * m_scale;

    const qreal row = std::max(1, table.rowHeight) * m_scale;
    const qreal fixed = (kCaptionRows + table.headerRowCount + kPageNumberRows) * row;
    m_rowsPerPage = std::max(1, int(std::floor((page.height() - fixed) / row)));
    const int lines = table.dataRowCount + (table.hasFooterRow() ? 1 : 0);
    m_pages = std::max(1, (lines + m_rowsPerPage - 1) / m_rowsPerPage);
}

void PrintTableLayout::paintPage(QPainter &p, int page) const
{
    const PrintTable &t = m_table;
    const qreal row = std::max(1, t.rowHeight) * m_scale;
    const qreal left = m_page.left() + std::max<qreal>(0, (m_page.width() - m_tableWidth) / 2);
    const qreal pad = kCellPad * m_scale;

    // The grid's font, at the size it has on screen times the page's scale.
    QFont font = pdftext::WithChineseFace(t.font);
    font.setPixelSize(std::max(1, int(std::lround(QFontInfo(t.font).pixelSize() * m_scale))));
    QFont bold = font;
    bold.setBold(true);
    QFont captionFont = bold;
    captionFont.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * 1.5))));
    const QPen line(Qt::black, std::max<qreal>(1, m_scale * 0.75));

    p.save();
    // Caption
    qreal y = m_page.top();
    p.setFont(captionFont);
    p.setPen(Qt::black);
    p.drawText(QRectF(m_page.left(), y, m_page.width(), kCaptionRows * row), Qt::AlignCenter, t.caption);
    y += kCaptionRows * row;

    QVector<int> visible;
    QVector<qreal> xs;   // left edge of each visible column
    qreal x = left;
    for (int c = 0; c < t.colCount(); ++c)
        if (t.colWidth(c) > 0) {
            visible.append(c);
            xs.append(x);
            x += t.colWidth(c) * m_scale;
        }
    auto colWidth = [&](int k) { return t.colWidth(visible[k]) * m_scale; };

    // Title rows, repeated on every page. A piece repeated downwards is one tall cell;
    // an upper piece shared by neighbouring columns (that differ below it) spans them.
    const int H = std::max(1, t.headerRowCount);
    auto isGroupCell = [&](int c, int r) { return r + 1 < H && t.titleCell(c, r + 1) != t.titleCell(c, r); };
    auto sameUpTo = [&](int a, int b, int r) {
        for (int i = 0; i <= r; ++i)
            if (t.titleCell(a, i) != t.titleCell(b, i))
                return false;
        return true;
    };
    auto joinsLeft = [&](int k, int r) {
        return k > 0 && isGroupCell(visible[k], r) && isGroupCell(visible[k - 1], r) &&
               sameUpTo(visible[k - 1], visible[k], r);
    };
    p.setFont(bold);
    for (int k = 0; k < visible.size(); ++k) {
        const int c = visible[k];
        for (int r = 0; r < H; ++r) {
            if (r > 0 && t.titleCell(c, r) == t.titleCell(c, r - 1) && !isGroupCell(c, r - 1))
                continue;   // part of the cell above
            if (joinsLeft(k, r))
                continue;   // drawn with the group's first column
            int rows = 1;
            while (r + rows < H && t.titleCell(c, r + rows) == t.titleCell(c, r) && !isGroupCell(c, r))
                ++rows;
            qreal w = colWidth(k);
            for (int next = k + 1; next < visible.size() && joinsLeft(next, r); ++next)
                w += colWidth(next);
            const QRectF cell(xs[k], y + r * row, w, rows * row);
            p.fillRect(cell, QColor(0xEE, 0xEE, 0xEE));
            p.setPen(line);
            p.drawRect(cell);
            p.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignCenter | Qt::TextWordWrap, t.titleCell(c, r));
        }
    }
    y += H * row;

    // Data rows of this page, then the footer after the last record.
    p.setFont(font);
    const int first = page * m_rowsPerPage;
    const int lines = t.dataRowCount + (t.hasFooterRow() ? 1 : 0);
    const int last = std::min(lines, first + m_rowsPerPage);
    for (int r = first; r < last; ++r) {
        const bool footer = r >= t.dataRowCount;
        if (footer) {
            p.setFont(bold);
            p.fillRect(QRectF(left, y, m_tableWidth, row), QColor(0xF4, 0xF4, 0xF4));
        }
        for (int k = 0; k < visible.size(); ++k) {
            const int c = visible[k];
            const QRectF cell(xs[k], y, colWidth(k), row);
            p.setPen(line);
            p.drawRect(cell);
            // One text run per cell, so Chinese and Latin share a baseline. A figure or a
            // total wider than its cell prints smaller; other text ends in "…".
            const QRectF inner = cell.adjusted(pad, 0, -pad, 0);
            const Qt::Alignment align = alignmentOf(t.colAlign(c)) | Qt::AlignVCenter;
            const QString text = t.dataCell(c, r);
            if (footer || isFigure(text))
                drawWhole(p, inner, align, text);
            else
                p.drawText(inner, align | Qt::TextSingleLine,
                           p.fontMetrics().elidedText(text, Qt::ElideRight, int(inner.width())));
        }
        y += row;
    }

    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(m_page.left(), m_page.bottom() - kPageNumberRows * row, m_page.width(), kPageNumberRows * row),
               Qt::AlignCenter, pageLabel(page, m_pages));
    p.restore();
}

namespace {

// Every text the pages of a table can show: caption, titles, cells, page labels and
// the elision of a value cut short.
QString printedText(const PrintTable &t, int pages)
{
    QString text = t.caption + kElision;
    for (int c = 0; c < t.colCount(); ++c) {
        for (int r = 0; r < t.headerRowCount; ++r)
            text += t.titleCell(c, r);
        for (int r = 0; r <= t.dataRowCount; ++r)
            text += t.dataCell(c, r);
    }
    return text + pageLabel(0, pages);
}

}  // namespace

PrintOutcome PrintTableTo(const PrintTable &table, QPrinter *printer, const std::function<bool(double)> &progress)
{
    QPainter painter;
    if (!painter.begin(printer))
        return pdftext::BeginFailed(*printer);
    const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
    const QRectF area(0, 0, page.width(), page.height());
    const PrintTableLayout layout(table, area, printer->resolution() / 96.0);
    const int from = printer->fromPage() > 0 ? printer->fromPage() - 1 : 0;
    const int to = printer->toPage() > 0 ? std::min(printer->toPage(), layout.pageCount()) - 1 : layout.pageCount() - 1;
    for (int i = from; i <= to; ++i) {
        if (progress && !progress(double(i - from) / (to - from + 1)))
            return pdftext::CancelPrint(*printer, painter);
        if (i > from && !printer->newPage()) {
            return pdftext::NewPageFailed(*printer, painter);
        }
        layout.paintPage(painter, i);
    }
    if (progress)
        progress(-1);   // the file is checked and corrected next
    painter.end();   // a PDF job ends as done even when its writes failed: the file tells
    return pdftext::FinishPdfPrint(*printer, printedText(table, layout.pageCount()));
}

// ---------------------------------------------------------------------------
// The preview window

TfrmPreview::TfrmPreview(QWidget *parent) : QPrintPreviewDialog(parent)
{
    setWindowTitle(QStringLiteral("打印预览窗口"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        resize(area.width() * 4 / 5, area.height() * 4 / 5);
        move(area.center() - rect().center());
    }
    connect(this, &QPrintPreviewDialog::paintRequested, this, &TfrmPreview::paintTable);
}

void TfrmPreview::paintTable(QPrinter *printer)
{
    WaitCursor wait;
    // A long job shows its progress, with 取消, over this window or, for the first
    // preview, over the list. Not while the preview shown lays its pages out again: the
    // events the box lets through would paint the pages being replaced. A printer and a
    // PDF file are painted by Qt's PDF engine, a preview by an engine of its own.
    const bool printing = printer->paintEngine() && printer->paintEngine()->type() == QPaintEngine::Pdf;
    QWidget *over = isVisible() ? this : parentWidget();
    std::optional<ProgressBox> progress;
    if (over && (printing || !isVisible()))
        progress.emplace(over, printing ? QStringLiteral("正在打印……") : QStringLiteral("正在准备打印预览……"),
                         progressDelayMs);
    const PrintOutcome outcome = PrintTableTo(m_table, printer, progress ? progress->callback() : nullptr);
    progress.reset();
    if (outcome.status == PrintOutcome::Cancelled && !isVisible()) {
        // 取消 while the first preview was laid out: no preview of part of the list
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    ReportPrintOutcome(outcome, this);
}

int TfrmPreview::GetMaxTitleRow(const QString &title)
{
    return CountSubStr(QStringLiteral("|"), title) + 1;
}

void TfrmPreview::ReadyData1(const QString &title, TDataGrid *grid, RecordSet *dataset)
{
    m_table = PrintTable();
    const int rowHeight = grid->dataRowHeight();
    m_table.rowHeight = rowHeight > 0 ? rowHeight : 16;
    m_table.caption = title;
    m_table.font = grid->font();
    const int columns = grid->columnCount();
    m_table.setColCount(columns);
    m_table.headerRowCount = 1;
    m_table.dataRowCount = dataset->recordCount();

    int titleRows = 1;
    for (int c = 0; c < columns; ++c) {
        const GridColumn &col = grid->column(c);
        m_table.setColWidth(c, col.width);
        titleRows = std::max(titleRows, GetMaxTitleRow(col.caption));
        const Qt::Alignment h = col.alignment & Qt::AlignHorizontal_Mask;
        m_table.setColAlign(c, h & Qt::AlignHCenter ? PrintTable::Center
                               : h & Qt::AlignRight ? PrintTable::Right
                                                    : PrintTable::Left);
        if (!col.visible)
            m_table.setColWidth(c, 0);
    }
    m_table.headerRowCount = titleRows;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < titleRows; ++r)
            m_table.setTitleCell(c, r, grid->column(c).titlePiece(r));

    // A column bound to a field the query does not return prints empty.
    std::vector<int> fields(size_t(std::max(0, columns)), -1);
    for (int c = 0; c < columns; ++c)
        if (!grid->column(c).field.isEmpty())
            fields[c] = dataset->fieldIndex(grid->column(c).field);
    const int records = dataset->recordCount();
    for (int r = 0; r < records; ++r)
        for (int c = 0; c < columns; ++c) {
            if (fields[c] < 0)
                continue;
            const GridColumn &col = grid->column(c);
            const QVariant value = dataset->value(r, fields[c]);
            QString text = grid::formatValue(value, col.format, col.blankZeroDate);
            if (col.isCoded()) {
                bool found = false;
                const QString coded = col.codeText(value, &found);
                if (found)
                    text = coded;
            }
            m_table.setDataCell(c, r, text);
        }
    if (records > 0)
        dataset->last();

    if (grid->hasFooter())
        for (int c = 0; c < columns; ++c)
            m_table.setDataCell(c, records, grid->footerText(c));
    m_table.fitToText();
}

bool PreviewDBGrid(const QString &title, TDataGrid *grid, RecordSet *dataset)
{
    if (!dataset && grid)
        dataset = grid->recordSet();
    if (!grid || !dataset || !dataset->isOpen()) {
        dlg::information(QStringLiteral("无查询结果！"), grid);
        return true;
    }
    if (QPrinterInfo::availablePrinters().isEmpty())
        dlg::information(QStringLiteral("系统中没有安装打印机，只能预览或打印到PDF文件。"), grid);
    TfrmPreview preview(grid->window());
    {
        WaitCursor wait;
        preview.ReadyData1(title, grid, dataset);
    }
    preview.exec();
    return true;
}
