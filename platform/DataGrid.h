// The data grid of every list window: a table view over a RecordSet, shaped by a column
// description that the window writes once. The same description is read by the
// column-layout files, the spreadsheet export and the print preview.
//
//   m_grid = new TDataGrid(this);
//   GridColumn name("Name", "客户名称", 120);             // or member by member
//   name.footer = GridFooter::fixed("合计");
//   m_grid->setColumns({
//       name,
//       {"BillID",   "单据编号", 110},
//       {"PubStart", "发布日期|开始", 90, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
//       {"PubEnd",   "发布日期|截止", 90, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
//       {"Unit",     "单位", 40, Qt::AlignCenter, true, {{0, "天"}, {1, "月"}, {2, "年"}}},
//       {"Money",    "金额", 80, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
//       {"ID",       "ID", 40, Qt::AlignLeft, false},
//   });
//   m_grid->setRecordSet(&m_query);
//   m_grid->setMultiSelect(true);                            // optional
//   connect(m_grid, &TDataGrid::titleClicked, this, [this](int c) { SortGridByTitle(m_grid, c); });
//   connect(m_grid, &TDataGrid::rowActivated, this, &TfrmX::edit);   // double-click / Enter
//
// The current row follows RecordSet::recNo() both ways. Columns are addressed by their
// position in the grid's order (0-based); records by their row in the record set.
#pragma once

#include <QHeaderView>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QVariant>
#include <QVector>

#include <optional>

class RecordSet;
class GridModel;
class GridFooterBar;

// One entry of a coded column: the stored code and the text shown for it.
struct GridCode {
    QString code;
    QString text;
    GridCode(int c, const QString &t) : code(QString::number(c)), text(t) {}
    GridCode(const QString &c, const QString &t) : code(c), text(t) {}
};

// What a column shows in the footer row.
struct GridFooter {
    enum Kind { None, Text, Count, Sum };
    Kind kind = None;
    QString text;     // Text: the text itself ("合计"); Count/Sum: the display format ("0条", "0.00")

    static GridFooter fixed(const QString &text) { return make(Text, text); }
    static GridFooter count(const QString &format = QStringLiteral("0")) { return make(Count, format); }
    static GridFooter sum(const QString &format = QStringLiteral("0.00")) { return make(Sum, format); }

private:
    static GridFooter make(Kind kind, const QString &text)
    {
        GridFooter f;
        f.kind = kind;
        f.text = text;
        return f;
    }
};

struct GridColumn {
    QString field;                       // record-set field; may be empty (an unbound column)
    QString caption;                     // "|" separates title rows: "发布日期|开始"
    int width = 80;                      // pixels
    Qt::Alignment alignment = Qt::AlignLeft;
    bool visible = true;
    QVector<GridCode> codes;             // non-empty: a coded column, the code shown as its text
    // Display format: a date-time format ("yyyy-MM-dd", "yyyy-MM-dd hh:mm") for day-number
    // values, or a number format ("0.00", "#,##0.00", "0条") rounded half away from zero.
    // Empty: the value as stored.
    QString format;
    GridFooter footer;
    // Date formats show values below 100 (no date) blank; false shows them as formatted
    // (0 as 1899-12-30), as a few statistics grids do.
    bool blankZeroDate = true;

    GridColumn() = default;
    GridColumn(const QString &field, const QString &caption, int width = 80,
               Qt::Alignment alignment = Qt::AlignLeft, bool visible = true,
               const QVector<GridCode> &codes = {}, const QString &format = QString(),
               const GridFooter &footer = GridFooter(), bool blankZeroDate = true)
        : field(field), caption(caption), width(width), alignment(alignment), visible(visible),
          codes(codes), format(format), footer(footer), blankZeroDate(blankZeroDate) {}

    bool isCoded() const { return !codes.isEmpty(); }
    bool isDateFormat() const;
    // The text for a stored code; found=false (and empty text) when the code is not listed.
    QString codeText(const QVariant &value, bool *found = nullptr) const;
    // The cell text the grid shows for a stored value (code text, then format).
    QString displayText(const QVariant &value) const;
    // The title rows this caption asks for: the number of "|" plus one.
    int titleRowCount() const;
    // Title row r of H rows: the r-th piece of the caption, the last piece repeated below it.
    QString titlePiece(int row) const;
};

namespace grid {
// A value formatted with a display format as described at GridColumn::format.
QString formatValue(const QVariant &value, const QString &format, bool blankZeroDate = true);
// A number with a number format ("0", "0.00", "#,##0.00", "0条", "￥0.00元").
QString formatNumber(double value, const QString &format);
// The largest title-row count over the given columns (1 when none has "|").
int titleRowCount(const QVector<GridColumn> &columns);
}  // namespace grid

// Sort marker drawn in a column title.
enum class SortMarker { None, Ascending, Descending };

class TDataGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDataGrid(QWidget *parent = nullptr);
    ~TDataGrid() override;

    // ---- columns (the grid's order)
    void setColumns(const QVector<GridColumn> &columns);
    const QVector<GridColumn> &columns() const;
    int columnCount() const;
    const GridColumn &column(int index) const;
    GridColumn &column(int index);       // edit, then refreshColumns()
    void refreshColumns();               // applies edited columns (widths, visibility, titles)
    void setColumnVisible(int index, bool visible);
    int findColumnByField(const QString &field) const;     // first match, case-insensitive; -1
    QVector<int> visibleColumns() const;                   // indexes in grid order
    int titleRowCount() const;                             // rows of the multi-row title

    // ---- data
    void setRecordSet(RecordSet *records);   // may be null; the grid follows its signals
    RecordSet *recordSet() const;
    int rowCount() const;                    // records shown
    QVariant value(int row, int column) const;        // stored value; invalid when unbound
    QString displayText(int row, int column) const;   // what the cell shows
    // True when the column's field is one the record set has.
    bool isBound(int column) const;

    // ---- footer row (shown when some column has a footer)
    bool hasFooter() const;
    QString footerText(int column) const;

    // ---- rows
    int currentRow() const;                  // the record set's current row; -1 when none
    void setMultiSelect(bool multi);         // default: single row
    bool multiSelect() const;
    QVector<int> selectedRows() const;       // ascending; the current row when nothing is selected

    // ---- sorting
    void setSortMarker(int column, SortMarker marker);   // other columns keep theirs
    SortMarker sortMarker(int column) const;
    // The shared title-click rule: flips `ascending`, marks the column and sorts the
    // loaded rows by its field. When the field cannot be sorted, the error is shown and
    // the rows keep their order. Windows call SortGridByTitle (core/uGridHelpers.h),
    // which passes the program-wide flag.
    void toggleSort(int column, bool &ascending);

    int dataRowHeight() const;               // pixels of one data row
    // Room for the title, one data row, the footer and the horizontal scroll bar: a
    // window is not made so small that its grid shows no row.
    QSize minimumSizeHint() const override;
    // How often title, data area, footer and scroll bars have been laid out; reading a
    // list again with as many rows does not lay them out again.
    int layoutCount() const { return m_layouts; }

signals:
    void titleClicked(int column);
    void rowActivated(int row);              // double-click or Enter on a record
    void currentRowChanged(int row);
    void columnsMoved();                     // the user dragged a column to another place

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;

private:
    void syncCurrentFromRecords(int row);
    void applyColumnGeometry();
    void fitScrollRanges();          // scroll ranges for the viewport as it is now
    void onSectionMoved(int logical, int oldVisual, int newVisual);

    GridModel *m_model;
    GridFooterBar *m_footer;
    QVector<SortMarker> m_markers;
    bool m_syncing = false;
    bool m_inGeometry = false;
    // What the last layout of title, data area, footer and scroll bars was worked out
    // from. Laying out again moves the scroll bars, which then repaint with the frame
    // around them, so a layout is done only when one of these has changed.
    struct LayoutInputs {
        QSize size;
        QSize viewport;                // as the last layout left it; anything else moved it
        bool visible = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int rows = 0;
        int dataLength = 0;
        int titleLength = 0;
        int titleHeight = 0;
        int sideWidth = -1;            // the row title's width; -1 while it is hidden
        int rowHeight = 0;
        bool footer = false;
        bool operator==(const LayoutInputs &) const = default;
    };
    LayoutInputs layoutInputs() const;
    std::optional<LayoutInputs> m_laidOutFor;
    int m_layouts = 0;
};

// The grid's title: draws multi-row titles (shared upper pieces over adjacent columns
// span them) and the sort markers.
class TGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TGridHeader(TDataGrid *grid);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TDataGrid *m_grid;
};
