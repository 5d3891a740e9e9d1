// The shared print preview of the list grids: the grid's shape and cells are copied
// into a print table, which is laid out on pages and shown in a print preview.
//
//   PreviewDBGrid(windowTitle(), DBGridEh2);     // "无查询结果！" when the list is closed
#pragma once

#include "PdfText.h"

#include <QFont>
#include <QPrintPreviewDialog>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QPainter;
class QPrinter;
class RecordSet;
class TDataGrid;

// A table to print: the caption above it, columns with widths (grid pixels, 0 hides)
// and alignments, title rows and data rows; an extra row after the data rows holds the
// footer and prints as the table's last line.
struct PrintTable {
    enum Align { Left = 0, Center = 1, Right = 2 };

    QString caption;
    QFont font;                      // the grid's font; text is laid out in it
    int rowHeight = 16;              // grid pixels
    int headerRowCount = 1;
    int dataRowCount = 0;            // records; the footer row is not counted

    void setColCount(int count);
    int colCount() const { return m_widths.size(); }
    void setColWidth(int column, int width);
    void setColAlign(int column, Align align);
    void setTitleCell(int column, int row, const QString &text);
    void setDataCell(int column, int row, const QString &text);

    int colWidth(int column) const { return m_widths.value(column); }
    Align colAlign(int column) const { return m_aligns.value(column, Left); }
    QString titleCell(int column, int row) const;
    QString dataCell(int column, int row) const;
    bool hasFooterRow() const { return m_rows.size() > dataRowCount; }

    // Widens each shown column to its widest value and its own title, each measured in
    // the face and weight it prints in (titles and the footer bold), and the rows to the
    // font's height, so that nothing prints clipped.
    void fitToText();

private:
    QVector<int> m_widths;
    QVector<Align> m_aligns;
    QVector<QStringList> m_titles;   // [column][title row]
    QVector<QStringList> m_rows;     // [data row][column]
};

// Page layout of a print table. scale turns grid pixels into device pixels; a table
// wider than the page is shrunk to fit.
class PrintTableLayout {
public:
    PrintTableLayout(const PrintTable &table, const QRectF &page, qreal scale);
    int pageCount() const { return m_pages; }
    int rowsPerPage() const { return m_rowsPerPage; }
    void paintPage(QPainter &painter, int page) const;

private:
    const PrintTable &m_table;
    QRectF m_page;
    qreal m_scale;
    qreal m_tableWidth = 0;
    int m_rowsPerPage = 1;
    int m_pages = 1;
};

// Prints every page of the table on the printer (or into its PDF file, which is then
// checked and its text corrected: PdfText.h). Chinese text prints in the Simplified
// Chinese face. progress, when given, hears the part done before each page and stops
// the job when it returns false (Cancelled).
PrintOutcome PrintTableTo(const PrintTable &table, QPrinter *printer,
                          const std::function<bool(double)> &progress = nullptr);

class TfrmPreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    // parent: the list window, over which the first preview shows its progress.
    explicit TfrmPreview(QWidget *parent = nullptr);

    // Copies title, columns, title rows, every record and the footer of the grid.
    // The dataset ends on its last record.
    void ReadyData1(const QString &title, TDataGrid *grid, RecordSet *dataset);
    // Title lines a caption asks for: its "|" signs plus one.
    static int GetMaxTitleRow(const QString &title);

    const PrintTable &table() const { return m_table; }

    int progressDelayMs = 500;   // a long print or preview shows its progress after this

private:
    void paintTable(QPrinter *printer);

    PrintTable m_table;
};

// Previews a list grid; dataset defaults to the grid's record set. Always true.
bool PreviewDBGrid(const QString &title, TDataGrid *grid, RecordSet *dataset = nullptr);
