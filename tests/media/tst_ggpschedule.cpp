// The schedule of one space: which strip columns a contract period colours, and the
// window with its strip, its contract list and its commands.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "RecordSet.h"
#include "uGGPMain.h"
#include "uGGPPQStu.h"
#include "uOpeners.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using testsupport::ProgramFolder;

namespace {

// The fixed day that every expected column and header in this file counts from; init pins the
// clock to it, and the strip puts it in column 180.
const QDate kToday(2011, 3, 18);
// Today's midnight as a day number (not through dt::, whose own statics may not
// be ready while this one is made).
const double T = double(QDate(1899, 12, 30).daysTo(kToday));
// dayColour reports green for a booked day and red for today's column, and the red wins when a
// booking covers today.
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// Adds an enabled space (UseStu 1) of class '0001' and returns its new row ID for bookings to
// point at.
qint64 addSpace(db::Database &d, const QString &code, const QString &address)
{
    d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode, Address, UseStu) values('0001',?,?,1)"),
              {code, address});
    return d.lastInsertId();
}

// The coloured columns of the window's strip as ranges "first-last", today's apart.
QStringList greenRuns(const TfrmGGPPQStu &form)
{
    // Column 180 is red, so a booking around today always comes out as two runs, one on each side
    // of it.
    QStringList runs;
    int start = -1;
    // The loop runs one step past the last column, where green is forced false, so a run that
    // reaches column 365 is still closed and written; e.g. green 181..365 gives "181-365".
    for (int c = 0; c <= ggpschedule::kColumns; ++c) {
        const bool green = c < ggpschedule::kColumns && form.dayColour(c) == kGreen;
        if (green && start < 0)
            start = c;
        if (!green && start >= 0) {
            runs << QStringLiteral("%1-%2").arg(start).arg(c - 1);
            start = -1;
        }
    }
    return runs;
}

}  // namespace

class TestGGPSchedule : public QObject {
    Q_OBJECT
private slots:
    // The clock is pinned at 16:45 rather than midnight, so the strip must not depend on the time
    // of day; stripAndList repeats the strip at 00:05.
    void init() { Clock::setFixed(QDateTime(kToday, QTime(16, 45))); }
    void cleanup()
    {
        Clock::setFixed(QDateTime());
        // viewContract and spaceWithoutContracts point this opener at lambdas that capture their
        // locals, so it is cleared before any later test can call it.
        openers::ViewContract = nullptr;
    }

    void bookedColumns_data();
    void bookedColumns();
    void stripAndList();
    void viewContract();
    void spaceWithoutContracts();
    void fromTheCatalogue();
    void missingDatabase();
};

// Columns run 0..365 with today at 180, so a day d days from today falls in column 180+d, clamped
// to the strip; e.g. T-300..T+30 gives 0..210. A period wholly outside gives nothing: ending 181
// days back would be column -1, starting 186 ahead column 366.
void TestGGPSchedule::bookedColumns_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("first");   // -1: nothing coloured
    QTest::addColumn<int>("last");
    QTest::newRow("around today") << T - 10 << T + 10 << 170 << 190;
    // Fractions of a day are dropped: T-10+0.9 still lands in column 170, and T+10+0.4 lands in
    // 190.
    QTest::newRow("with times of day") << T - 10 + 0.9 << T + 10 + 0.4 << 170 << 190;
    QTest::newRow("began 300 days ago") << T - 300 << T + 30 << 0 << 210;
    QTest::newRow("ended 181 days ago") << T - 300 << T - 181 << -1 << -1;
    QTest::newRow("ended 180 days ago") << T - 300 << T - 180 << 0 << 0;
    QTest::newRow("starts in 180 days") << T + 180 << T + 400 << 360 << 365;
    // The strip shows 185 days ahead: those days are coloured too.
    QTest::newRow("starts in 181 days") << T + 181 << T + 190 << 361 << 365;
    // 185 days ahead is column 365, the last one, so a one-day period there still colours a single
    // column.
    QTest::newRow("starts in 185 days") << T + 185 << T + 185 << 365 << 365;
    QTest::newRow("starts in 186 days") << T + 186 << T + 200 << -1 << -1;
    // A zero start counts as open and is clamped to column 0. A zero end, both dates zero, or an
    // end before the start colour nothing.
    QTest::newRow("empty period") << 0.0 << 0.0 << -1 << -1;
    QTest::newRow("empty start") << 0.0 << T + 5 << 0 << 185;
    QTest::newRow("empty end") << T - 5 << 0.0 << -1 << -1;
    QTest::newRow("end before start") << T + 5 << T + 2 << -1 << -1;
    // Two times on the same day give the single column 182.
    QTest::newRow("one day, two times") << T + 2 + 0.2 << T + 2 + 0.7 << 182 << 182;
}

void TestGGPSchedule::bookedColumns()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, first);
    QFETCH(int, last);
    // The result is empty when nothing is coloured; otherwise it carries the first and last
    // columns, both inclusive.
    const auto range = ggpschedule::BookedColumns(start, end, kToday);
    // A first column of -1 in the data means no range is expected.
    if (first < 0) {
        QVERIFY(!range);
        return;
    }
    QVERIFY(range);
    QCOMPARE(range->first, first);
    QCOMPARE(range->last, last);
}

void TestGGPSchedule::stripAndList()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 space = addSpace(d, QStringLiteral("DL-001"), QStringLiteral("建国路88号"));
    const qint64 other = addSpace(d, QStringLiteral("DL-002"), QStringLiteral("别处"));
    const qint64 saler = testsupport::addSalesperson(d, QStringLiteral("王小明"));
    const qint64 client = testsupport::addCustomer(d, QStringLiteral("华东广告"));
    // Four bookings: two on this space that overlap, one whose end precedes its start (listed but
    // colouring nothing), and one on another space that must neither colour the strip nor appear
    // in the list.
    const qint64 c1 = testsupport::addBooking(d, "C20110101", T - 10, T + 10, space);
    testsupport::addBooking(d, "C20110301", T + 5 + 0.4, T + 20 + 0.4, space);   // overlaps the first
    testsupport::addBooking(d, "C20110201", T + 100, T + 90, space);             // ends before it starts
    testsupport::addBooking(d, "C20110401", T - 50, T + 50, other);
    // The Total has three decimals to check that the list rounds to two ("1234.57"). RecDate T-12
    // is shown as 2011-03-06, and PubStart T-10 as 2011-03-08.
    d.execute(QStringLiteral("update TContract set SalerID=?, ClientID=?, Total=1234.565, RecDate=? where ID=?"),
              {saler, client, T - 12, c1});

    // The script collects the messages the window shows; this test expects none.
    dlg::Script script;
    TfrmGGPPQStu form{int(space)};
    QVERIFY(form.ReadyData());
    QCOMPARE(form.windowTitle(), QStringLiteral("合同排期状况表"));
    QCOMPARE(form.EditGGPCode->text(), QStringLiteral("DL-001"));
    QCOMPARE(form.EditAddress->text(), QStringLiteral("建国路88号"));
    QVERIFY(form.EditGGPCode->isReadOnly());
    // 180 days back, today and 185 days ahead make 366 columns.
    QCOMPARE(form.Grid->columnCount(), 366);
    QCOMPARE(form.Grid->horizontalHeaderItem(0)->text(), kToday.addDays(-180).toString("MM-dd"));
    QCOMPARE(form.Grid->horizontalHeaderItem(180)->text(), QStringLiteral("03-18"));
    QCOMPARE(form.Grid->horizontalHeaderItem(365)->text(), kToday.addDays(185).toString("MM-dd"));
    // The union of the two overlapping periods, today red over green.
    QCOMPARE(greenRuns(form), (QStringList{"170-179", "181-200"}));
    // C20110101 colours 170..190 and C20110301 colours 185..200; their union 170..200 is split at
    // 180, where today stays red.
    QCOMPARE(form.dayColour(180), kRed);
    // Past the last booked day a cell has no colour at all, so the QColor is invalid.
    QVERIFY(!form.dayColour(201).isValid());

    // Every contract of the space, newest number first, with names and formats.
    RecordSet &list = *form.dsContract();
    // Newest first goes by bill number: the bookings were added in the order 0101, 0301, 0201.
    QCOMPARE(testsupport::columnTexts(list, "BillID"), (QStringList{"C20110301", "C20110201", "C20110101"}));
    // Row 2 is C20110101, the only contract given a salesperson, a customer, a total and a record
    // date.
    const int last = 2;
    const auto shown = [&](const char *field) {
        return form.DBGridEh2->displayText(last, form.DBGridEh2->findColumnByField(field));
    };
    QCOMPARE(shown("SalerName"), QStringLiteral("王小明"));
    QCOMPARE(shown("ClientName"), QStringLiteral("华东广告"));
    QCOMPARE(shown("PubStart"), QStringLiteral("2011-03-08"));
    QCOMPARE(shown("RecDate"), QStringLiteral("2011-03-06"));
    QCOMPARE(shown("Total"), QStringLiteral("1234.57"));
    // The PubEnd caption carries a '|' between its two parts, to match the grid's two title rows.
    QCOMPARE(form.DBGridEh2->titleRowCount(), 2);
    QCOMPARE(form.DBGridEh2->column(form.DBGridEh2->findColumnByField("PubEnd")).caption,
             QStringLiteral("发布日期|截止"));

    // Shown: today's column is the current one and in view.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Showing the window makes today's column current and scrolls it into view. The test checks
    // this by finding the cell's centre inside the viewport.
    QCOMPARE(form.Grid->currentColumn(), 180);
    const QRect cell = form.Grid->visualItemRect(form.Grid->item(0, 180));
    QVERIFY(form.Grid->viewport()->rect().contains(cell.center()));
    testsupport::grabIfAsked(&form, QStringLiteral("ggpschedule.png"));
    QVERIFY(script.shown().isEmpty());

    // Opened at another time of day, the strip is the same.
    Clock::setFixed(QDateTime(kToday, QTime(0, 5)));
    // A window opened at five past midnight on the same day must give the same runs as one opened
    // at 16:45: whole days place the columns.
    TfrmGGPPQStu early{int(space)};
    QVERIFY(early.ReadyData());
    QCOMPARE(greenRuns(early), greenRuns(form));
}

// Both the view button and activating a list row hand the contract's ID to openers::ViewContract,
// so the one contract is recorded twice.
void TestGGPSchedule::viewContract()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 space = addSpace(d, "S", "A");
    const qint64 c = testsupport::addBooking(d, "C1", T, T + 3, space);
    QList<int> viewed;
    openers::ViewContract = [&](int id) { viewed << id; return false; };
    dlg::Script script;
    TfrmGGPPQStu form{int(space)};
    QVERIFY(form.ReadyData());
    QVERIFY(form.cmdView->isEnabled());
    form.cmdView->click();
    emit form.DBGridEh2->rowActivated(0);
    QCOMPARE(viewed, (QList<int>{int(c), int(c)}));

    // With no opener registered when the window is built, the view button starts disabled, even
    // before ReadyData.
    openers::ViewContract = nullptr;
    TfrmGGPPQStu without{int(space)};
    QVERIFY(!without.cmdView->isEnabled());
}

// A space without contracts still gets a strip with today red and an empty list. Its view button
// does nothing and shows no message.
void TestGGPSchedule::spaceWithoutContracts()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 space = addSpace(d, "S", "A");
    QList<int> viewed;
    openers::ViewContract = [&](int id) { viewed << id; return false; };
    dlg::Script script;
    TfrmGGPPQStu form{int(space)};
    QVERIFY(form.ReadyData());
    QVERIFY(greenRuns(form).isEmpty());
    QCOMPARE(form.dayColour(180), kRed);
    QVERIFY(form.dsContract()->isEmpty());
    form.cmdView->click();
    QVERIFY(viewed.isEmpty());
    QVERIFY(script.shown().isEmpty());
    // Esc closes it.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
}

void TestGGPSchedule::fromTheCatalogue()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "A", "甲");
    addSpace(d, "B", "乙");
    dlg::Script script;
    TfrmGGPMain catalogue;
    QVERIFY(catalogue.ReadyTree());
    // Record 1 is used rather than 0, so the schedule has to follow the selected row. The expected
    // code is read from the dataset, not assumed from the insert order.
    catalogue.dsGGP().setRecNo(1);
    const QString expected = catalogue.dsGGP().text(QStringLiteral("GGPCode"));
    QString shown;
    // The schedule opens modally; the callback reads its code and closes it, so the click returns.
    testsupport::onNextModal([&](QWidget *w) {
        if (auto *schedule = qobject_cast<TfrmGGPPQStu *>(w))
            shown = schedule->EditGGPCode->text();
        w->close();
    });
    QVERIFY(catalogue.Button5->isEnabled());
    catalogue.Button5->click();
    QCOMPARE(shown, expected);
}

void TestGGPSchedule::missingDatabase()
{
    // The folder is set up without a connected data module, which the next line checks.
    ProgramFolder folder(false);
    dlg::Script script;
    QVERIFY(!DM || !DM->connected());
    bool opened = false;
    testsupport::onNextModal([&](QWidget *w) {
        opened = true;
        w->close();
    });
    // Only the read error may be shown. The wait gives any queued opening time to run, so a window
    // that appeared late would still set opened.
    ShowGGPSchedule(1);
    QCOMPARE(script.texts(), QStringList{"读取数据库发生错误！"});
    QTest::qWait(50);
    QVERIFY(!opened);
}

QTEST_MAIN(TestGGPSchedule)
#include "tst_ggpschedule.moc"
