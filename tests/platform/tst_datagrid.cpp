/*
 * Tests TDataGrid, a table view that shows a RecordSet through a list of GridColumn descriptions,
 * together with the free functions grid::formatNumber and grid::formatValue that turn stored
 * values into cell text. Each grid test builds a Scratch database with three rows, binds the
 * columns first and the record set second, then checks display text, footers, the current row and
 * the layout. The current row and the rows shown follow the record set in both directions: moving,
 * appending, deleting, closing and reopening. The last tests count layouts through layoutCount to
 * prove that rereading the same rows, and every window size, settles without laying out again.
 */
#include "testsupport.h"

#include "DataGrid.h"
#include "RecordSet.h"

#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>

class TstDataGrid : public QObject {
    Q_OBJECT
private slots:
    void numberFormats_data();
    void numberFormats();
    void dateFormats_data();
    void dateFormats();
    void titleRowsFromBars();
    void showsRecordsAsDescribed();
    void currentRowFollowsBothWays();
    void followsRecordSetChanges();
    void multiSelection();
    void titleClickSortsAndToggles();
    void draggedColumnMovesDescription();
    void drawsTitlesAndFooter();
    void listReadAgainKeepsLayout();
    void layoutSettlesAtEverySize();

private:
    // A database of its own with a small list: T(ID, Name, Unit, Money, PubStart).
    struct Scratch {
        QTemporaryDir dir;
        std::unique_ptr<db::Database> db;
        RecordSet rs;
        // Each test gets a fresh database file in its own temporary folder, so appends and deletes
        // in one test never reach another.
        Scratch() : db(db::Database::create(dir.filePath("t.dat"), "k")), rs(*db)
        {
            db->executeScript(
                "CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE JET, "
                "Unit INTEGER, Money REAL, PubStart REAL)");
            // Money sums to 100.125 + 2.675 − 3.5 = 99.3. Unit 7 has no entry in the column's
            // lookup list, and a PubStart of 0 stands for no date.
            const db::Params rows[] = {
                {"甲公司", 0, 100.125, 45000.0},
                {"乙公司", 1, 2.675, 0.0},
                {"丙公司", 7, -3.5, 45100.75},
            };
            for (const auto &r : rows)
                db->execute("INSERT INTO T (Name, Unit, Money, PubStart) VALUES (?,?,?,?)", r);
            rs.setSql("select * from T order by ID");
            rs.setUpdateTable("T");
            rs.open();
        }
    };
    static QVector<GridColumn> columns()
    {
        return {
            {"Name", "客户名称", 90, Qt::AlignLeft, true, {}, {}, GridFooter::fixed("合计")},
            {"PubStart", "发布日期|开始", 90, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
            {"PubStart", "发布日期|截止", 90, Qt::AlignCenter, true, {}, "yyyy-MM-dd", {}, false},
            {"Unit", "单位", 40, Qt::AlignCenter, true, {{0, "天"}, {1, "月"}, {2, "年"}},
             {}, GridFooter::count("0条")},
            {"Money", "金额", 80, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
            {"ID", "ID", 40, Qt::AlignLeft, false},
        };
    }
};

// Rounding goes half away from zero on the decimal value. 2.675 is just below half as a double yet
// gives 2.68, and 9.995 carries into the integer part.
void TstDataGrid::numberFormats_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("half up") << 0.125 << "0.00" << "0.13";
    QTest::newRow("binary just below half") << 2.675 << "0.00" << "2.68";
    QTest::newRow("negative half away from zero") << -2.675 << "0.00" << "-2.68";
    QTest::newRow("carry into integer") << 9.995 << "0.00" << "10.00";
    QTest::newRow("whole half") << 2.5 << "0" << "3";
    // A negative value that rounds to zero prints with no minus sign.
    QTest::newRow("negative zero") << -0.001 << "0.00" << "0.00";
    QTest::newRow("thousands") << 1234567.891 << "#,##0.00" << "1,234,567.89";
    QTest::newRow("small with thousands") << 12.0 << "#,##0.00" << "12.00";
    QTest::newRow("suffix") << 5.0 << "0条" << "5条";
    QTest::newRow("prefix and suffix") << 1234.5 << "￥#,##0.00元" << "￥1,234.50元";
    // '#' marks optional digits, so 12.0 loses its decimals entirely.
    QTest::newRow("optional decimals") << 12.3 << "0.##" << "12.3";
    QTest::newRow("optional decimals none") << 12.0 << "0.##" << "12";
    QTest::newRow("tiny") << 0.004 << "0.00" << "0.00";
    QTest::newRow("large") << 98765432109.005 << "0.00" << "98765432109.01";
    // A format with no digit placeholders prints as it stands, whatever the value.
    QTest::newRow("no digits in format") << 3.0 << "合计" << "合计";
}

void TstDataGrid::numberFormats()
{
    QFETCH(double, value);
    QFETCH(QString, format);
    QFETCH(QString, text);
    QCOMPARE(grid::formatNumber(value, format), text);
}

// Dates are numbers of days from 1899-12-30: 45000 is 2023-03-15, and 0.5 of a day is 12:00.
void TstDataGrid::dateFormats_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("blankZero");
    QTest::addColumn<QString>("text");
    QTest::newRow("date") << QVariant(45000.0) << "yyyy-MM-dd" << true << "2023-03-15";
    QTest::newRow("date and time") << QVariant(45000.5) << "yyyy-MM-dd hh:mm" << true << "2023-03-15 12:00";
    QTest::newRow("no date is blank") << QVariant(0.0) << "yyyy-MM-dd" << true << "";
    // With blankZero set, any value below 100 counts as no date, so 99 is blank as well as 0.
    QTest::newRow("below 100 is blank") << QVariant(99.0) << "yyyy-MM-dd" << true << "";
    QTest::newRow("no date shown as stored") << QVariant(0.0) << "yyyy-MM-dd" << false << "1899-12-30";
    QTest::newRow("null") << QVariant() << "yyyy-MM-dd" << false << "";
    QTest::newRow("text stays") << QVariant("abc") << "0.00" << true << "abc";
    QTest::newRow("no format, whole") << QVariant(qint64(12)) << "" << true << "12";
    // With no format a fraction prints in its short form, so 0.1 + 0.2 shows as "0.3".
    QTest::newRow("no format, fraction") << QVariant(0.1 + 0.2) << "" << true << "0.3";
}

void TstDataGrid::dateFormats()
{
    QFETCH(QVariant, value);
    QFETCH(QString, format);
    QFETCH(bool, blankZero);
    QFETCH(QString, text);
    QCOMPARE(grid::formatValue(value, format, blankZero), text);
}

void TstDataGrid::titleRowsFromBars()
{
    // The count is the largest number of '|' pieces over all captions: 1, then 2, then 3.
    QCOMPARE(grid::titleRowCount({{"A", "客户名称"}}), 1);
    QCOMPARE(grid::titleRowCount({{"A", "客户名称"}, {"B", "发布日期|开始"}}), 2);
    QCOMPARE(grid::titleRowCount({{"A", "甲|乙|丙"}, {"B", "发布日期|开始"}}), 3);
    const GridColumn c{"B", "发布日期|开始"};
    QCOMPARE(c.titlePiece(0), "发布日期");
    QCOMPARE(c.titlePiece(1), "开始");
    QCOMPARE(c.titlePiece(2), "开始");   // the last piece fills the rows below
    const GridColumn whole{"A", "客户名称"};
    QCOMPARE(whole.titlePiece(1), "客户名称");
}

void TstDataGrid::showsRecordsAsDescribed()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    QCOMPARE(g.rowCount(), 3);
    // Only the PubStart captions hold a '|', so there are two title rows. The hidden ID column is
    // left out of visibleColumns.
    QCOMPARE(g.titleRowCount(), 2);
    QCOMPARE(g.visibleColumns(), (QVector<int>{0, 1, 2, 3, 4}));
    QVERIFY(g.isColumnHidden(5));

    QCOMPARE(g.displayText(0, 1), "2023-03-15");
    QCOMPARE(g.displayText(1, 1), "");             // no date
    QCOMPARE(g.displayText(1, 2), "1899-12-30");   // a grid that shows it as stored
    QCOMPARE(g.displayText(0, 3), "天");
    QCOMPARE(g.displayText(2, 3), "");             // a code not in the list
    QCOMPARE(g.displayText(1, 4), "2.68");
    // The model returns the formatted text, while value still gives the stored 2.675.
    QCOMPARE(g.model()->data(g.model()->index(1, 4)).toString(), "2.68");
    QCOMPARE(g.value(1, 4).toDouble(), 2.675);

    QVERIFY(g.hasFooter());
    QCOMPARE(g.footerText(0), "合计");
    // The count footer formats 3 records with "0条". The sum footer formats 99.3 as "99.30", and a
    // column without a footer reads "".
    QCOMPARE(g.footerText(3), "3条");
    QCOMPARE(g.footerText(4), "99.30");
    QCOMPARE(g.footerText(1), "");

    // A column whose field the query lacks stays empty instead of failing.
    QVector<GridColumn> cols = columns();
    cols.append(GridColumn("NoSuchField", "其他"));
    g.setColumns(cols);
    QVERIFY(!g.isBound(6));
    QCOMPARE(g.displayText(0, 6), "");
    // Only the column that names no field is unbound; the others keep their binding.
    QVERIFY(g.isBound(0));
}

void TstDataGrid::currentRowFollowsBothWays()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    // Binding starts the grid on the record set's current row, 0.
    QCOMPARE(g.currentIndex().row(), 0);

    s.rs.setRecNo(2);
    QCOMPARE(g.currentIndex().row(), 2);
    QCOMPARE(g.currentRow(), 2);

    g.setCurrentIndex(g.model()->index(1, 0));
    QCOMPARE(s.rs.recNo(), 1);
    QCOMPARE(s.rs.text("Name"), "乙公司");

    // Reloading keeps the grid on the record set's row.
    s.rs.refresh();
    // The refresh is checked against recNo, so the test holds whatever row the refresh leaves.
    QCOMPARE(g.currentIndex().row(), s.rs.recNo());

    QSignalSpy activated(&g, &TDataGrid::rowActivated);
    QTest::keyClick(&g, Qt::Key_Return);
    QCOMPARE(activated.size(), 1);
    // Return emits rowActivated with the current row, which is 1 after the move above.
    QCOMPARE(activated.at(0).at(0).toInt(), 1);
}

void TstDataGrid::followsRecordSetChanges()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);

    s.rs.append();
    s.rs.setValue("Name", "丁公司");
    s.rs.setValue("Money", 0.7);
    // An appended record shows at once, and the footers follow: 99.3 + 0.7 = 100.00, and 4
    // records.
    QCOMPARE(g.rowCount(), 4);
    QCOMPARE(g.displayText(3, 0), "丁公司");
    QCOMPARE(g.footerText(4), "100.00");
    QCOMPARE(g.footerText(3), "4条");

    s.rs.setRecNo(0);
    s.rs.deleteRow();
    QCOMPARE(g.rowCount(), 3);
    // Deleting record 0 removes 甲公司, so every row moves up one.
    QCOMPARE(g.displayText(0, 0), "乙公司");

    s.rs.close();
    QCOMPARE(g.rowCount(), 0);
    // After closing, the grid shows no rows and reports no current row as -1. A null record set
    // also gives zero rows.
    QCOMPARE(g.currentRow(), -1);
    g.setRecordSet(nullptr);
    QCOMPARE(g.rowCount(), 0);
}

void TstDataGrid::multiSelection()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    // In single mode the selection is just the current row.
    QCOMPARE(g.selectedRows(), QVector<int>{0});   // single: the current row

    g.setMultiSelect(true);
    QVERIFY(g.multiSelect());
    auto *sel = g.selectionModel();
    sel->select(g.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // In multi mode the current row stays selected next to the added row 2.
    QCOMPARE(g.selectedRows(), (QVector<int>{0, 2}));
    sel->clearSelection();
    s.rs.setRecNo(1);
    // After clearing, moving the record set to row 1 makes that row the only one selected.
    QCOMPARE(g.selectedRows(), QVector<int>{1});
}

void TstDataGrid::titleClickSortsAndToggles()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    QSignalSpy clicked(&g, &TDataGrid::titleClicked);
    // The header click emits titleClicked with the column only; the sort comes from the separate
    // toggleSort call.
    g.horizontalHeader()->sectionClicked(4);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), 4);

    bool ascending = false;
    // toggleSort reports the new direction through its second argument. The first sort on Money is
    // ascending, so -3.50 comes first.
    g.toggleSort(4, ascending);
    QVERIFY(ascending);
    QCOMPARE(g.sortMarker(4), SortMarker::Ascending);
    QCOMPARE(g.displayText(0, 4), "-3.50");
    g.toggleSort(0, ascending);
    QVERIFY(!ascending);
    QCOMPARE(g.sortMarker(0), SortMarker::Descending);
    // Sorting another column turns that column descending and leaves the Money marker in place.
    QCOMPARE(g.sortMarker(4), SortMarker::Ascending);   // other markers stay
    QCOMPARE(g.displayText(0, 0), "乙公司");          // GBK order 丙 甲 乙, reversed

    // A column whose field the set lacks: the message, the rows keep their order.
    QVector<GridColumn> cols = columns();
    cols.append(GridColumn("NoSuchField", "其他"));
    g.setColumns(cols);
    dlg::Script script;
    // The unbound column shows one message. The flag comes back true, but the rows stay in their
    // earlier order.
    g.toggleSort(6, ascending);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(ascending);
    QCOMPARE(g.displayText(0, 0), "乙公司");
}

void TstDataGrid::draggedColumnMovesDescription()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    QSignalSpy moved(&g, &TDataGrid::columnsMoved);
    // Moving section 4 to 0 makes the grid reorder its own column list, so the logical and visual
    // indexes agree again.
    g.horizontalHeader()->moveSection(4, 0);   // as a drag of 金额 to the front does
    QCOMPARE(moved.size(), 1);
    QCOMPARE(g.column(0).caption, "金额");
    QCOMPARE(g.column(1).caption, "客户名称");
    QCOMPARE(g.horizontalHeader()->visualIndex(0), 0);   // header order = column order
    QCOMPARE(g.displayText(1, 0), "2.68");
    QCOMPARE(g.horizontalHeader()->sectionSize(0), 80);
    // Columns 0 to 3 shift to 1 to 4, and ID remains at 5 and hidden. The width of 80 moved with
    // Money.
    QVERIFY(g.isColumnHidden(5));
}

void TstDataGrid::drawsTitlesAndFooter()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    g.resize(520, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // Two title rows and a footer strip below the rows.
    QVERIFY(g.horizontalHeader()->height() >= 2 * g.fontMetrics().height());
    const QRect vp = g.viewport()->geometry();
    // The viewport ends at least one data row above the grid's bottom, which leaves room for the
    // footer strip.
    QVERIFY(vp.bottom() + g.dataRowHeight() <= g.height());
    const QImage shot = g.grab().toImage();
    QVERIFY(!shot.isNull());
    // The picture is saved only when QV_SHOT_DIR is set.
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (!dir.isEmpty())
        shot.save(QDir(dir).filePath("datagrid.png"));

    // With more rows than fit, the last one scrolls fully into view above the footer.
    for (int i = 0; i < 40; ++i) {
        s.rs.append();
        s.rs.setValue("Name", QString("公司%1").arg(i));
    }
    // 40 appended rows make 43 records, so the scroll bar appears. QTRY waits for the layout to
    // show it.
    QTRY_VERIFY(g.verticalScrollBar()->isVisible());
    g.verticalScrollBar()->setValue(g.verticalScrollBar()->maximum());
    const QRect lastRow = g.visualRect(g.model()->index(g.rowCount() - 1, 0));
    QVERIFY(lastRow.bottom() < g.viewport()->height());
    // At the maximum, the last row's bottom lies inside the viewport and within one row of its
    // end, so it is not cut off by the footer.
    QVERIFY(lastRow.bottom() >= g.viewport()->height() - g.dataRowHeight());
    QCOMPARE(g.footerText(3), "43条");
}

void TstDataGrid::listReadAgainKeepsLayout()
{
    Scratch s;
    for (int i = 0; i < 20; ++i)
        s.db->execute("INSERT INTO T (Name, Unit, Money, PubStart) VALUES (?,0,0,0)", {QString("公司%1").arg(i)});
    s.rs.refresh();
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    g.resize(300, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QCoreApplication::processEvents();
    QVERIFY(g.verticalScrollBar()->isVisible());
    QVERIFY(g.horizontalScrollBar()->isVisible());
    const int range = g.verticalScrollBar()->maximum();
    const QRect viewport = g.viewport()->geometry();

    // Read again as a window's query button does (close, then open) with as many rows:
    // the layout stands, so the scroll bars and the frame are not redrawn.
    const int layouts = g.layoutCount();
    for (int i = 0; i < 3; ++i) {
        s.rs.close();
        s.rs.open();
        QCoreApplication::processEvents();
    }
    QCOMPARE(g.layoutCount(), layouts);
    QCOMPARE(g.verticalScrollBar()->maximum(), range);
    QCOMPARE(g.viewport()->geometry(), viewport);
    QCOMPARE(g.currentRow(), 0);

    // One row more is laid out again: the range grows by a row.
    s.db->execute("INSERT INTO T (Name, Unit, Money, PubStart) VALUES ('新公司',0,0,0)");
    s.rs.close();
    s.rs.open();
    QCoreApplication::processEvents();
    QVERIFY(g.layoutCount() > layouts);
    // One more row adds exactly one data row's height to the vertical range.
    QCOMPARE(g.verticalScrollBar()->maximum(), range + g.dataRowHeight());
    // So is a wider column.
    const int wider = g.layoutCount();
    const int hRange = g.horizontalScrollBar()->maximum();
    g.column(0).width += 30;
    g.refreshColumns();
    QCoreApplication::processEvents();
    QVERIFY(g.layoutCount() > wider);
    // Widening a column by 30 and calling refreshColumns adds 30 to the horizontal range.
    QCOMPARE(g.horizontalScrollBar()->maximum(), hRange + 30);
}

namespace {
// A grid that stops laying out after a budget of calls, so that a layout that keeps
// triggering itself ends the test with a failure instead of hanging it.
class BudgetGrid : public TDataGrid {
public:
    int budget = 0;
    bool overrun = false;

protected:
    // When the budget is spent, the call only records overrun and skips the base layout.
    void updateGeometries() override
    {
        if (budget <= 0) {
            overrun = true;
            return;
        }
        --budget;
        TDataGrid::updateGeometries();
    }
};
} // namespace

void TstDataGrid::layoutSettlesAtEverySize()
{
    // A footer and two title rows: at some sizes the footer's strip decides whether a
    // scroll bar is needed. Every size must settle after a few layouts and stay put.
    Scratch s;
    // 23 rows under two title rows and a footer, so scrolling is needed at most heights.
    for (int i = 0; i < 20; ++i)
        s.db->execute("INSERT INTO T (Name, Unit, Money, PubStart) VALUES (?,0,0,0)", {QString("公司%1").arg(i)});
    s.rs.refresh();
    BudgetGrid g;
    g.budget = 1000;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    g.resize(300, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QCoreApplication::processEvents();
    QStringList looping;
    // Widths run from 150 to 480 in steps of 6, and heights from 60 to 600 in steps of 9. The last
    // size is 480×600.
    for (int w = 150; w <= 480; w += 6) {
        for (int h = 60; h <= 600; h += 9) {
            g.overrun = false;
            // Each size gets a fresh budget of 100 layouts.
            g.budget = 100;
            const int before = g.layoutCount();
            g.resize(w, h);
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
            const int settled = g.layoutCount();
            QCoreApplication::processEvents();
            // A size counts as looping if it spent its budget, took more than four layouts, or
            // laid out again on one more event pass.
            if (g.overrun || settled - before > 4 || g.layoutCount() != settled)
                looping << QString("%1x%2").arg(w).arg(h);
        }
    }
    // The message lists at most the first ten failing sizes.
    QVERIFY2(looping.isEmpty(), qPrintable(QString("%1 sizes keep laying out: %2")
                                               .arg(looping.size()).arg(looping.mid(0, 10).join(' '))));
    // Settled means consistent: the scroll range leaves the last row in view above the footer.
    const QRect vp = g.viewport()->geometry();
    // At the final size the range must be exactly the rows' total height minus the viewport
    // height, clamped at 0. The bar shows only when that range is above 0.
    QCOMPARE(g.verticalScrollBar()->maximum(), std::max(0, g.verticalHeader()->length() - vp.height()));
    QCOMPARE(g.verticalScrollBar()->isVisible(), g.verticalScrollBar()->maximum() > 0);
}

QTEST_MAIN(TstDataGrid)
#include "tst_datagrid.moc"
