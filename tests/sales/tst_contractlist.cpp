// The contract list: what it lists and in which order, its filters (whole-day range,
// typed text taken literally), the delete of a contract with its payments in one
// transaction, the refusals, and the editor and picker it opens.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "RecordSet.h"
#include "uContract.h"
#include "uContractEdit.h"
#include "uOperator.h"
#include "uPub.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Row IDs that fill() gets back for the people and customers it inserts; they stay 0 until fill()
// runs, and tests use them as ClientID values for extra contracts and payments.
struct Fixture {
    qint64 wang = 0, li = 0;             // salespeople
    qint64 huadong = 0, obrien = 0, pct = 0;   // customers
};

using testsupport::addCustomer;
using testsupport::addSalesperson;

// Inserts one TContract row and returns its new ID. A null trueNo is stored as SQL NULL rather
// than an empty string. PubEnd is derived from pubStart: for example, pubStart = march1 gives
// PubEnd = march1 + 30, while pubStart 0 leaves both at 0.
qint64 addContract(db::Database &d, const QString &billID, const QDateTime &recDate, qint64 client, qint64 saler,
                   double total = 0, const QString &trueNo = QString(), int finStu = 0, double pubStart = 0)
{
    d.execute("insert into TContract (BillID, RecDate, ClientID, SalerID, Total, TrueContractNo, FinStu, PubStart,"
              " PubEnd) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {billID, dt::fromDateTime(recDate), client, saler, total, trueNo.isNull() ? QVariant() : QVariant(trueNo),
               finStu, pubStart, pubStart ? pubStart + 30 : 0});
    return d.lastInsertId();
}

// The default time is 10:00, so a date-only call lands mid-day, away from the midnight borders
// that the range filters probe.
QDateTime at(int y, int m, int d, int h = 10, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Six contracts from 29 Feb 23:59 to 1 Apr 00:00, so a March range has a row just outside each
// end. The names hold _, ' and % to test that typed text is taken literally. Totals
// 100+200+300+400.5+500+600 give the 2100.50 footer. Only C202403010001 has a start date, and
// three contracts have an official number.
Fixture fill(db::Database &d)
{
    Fixture f;
    f.wang = addSalesperson(d, QStringLiteral("王小明"), QStringLiteral("王小明"));
    f.li = addSalesperson(d, QStringLiteral("李_四"), QStringLiteral("李_四"));
    f.huadong = addCustomer(d, QStringLiteral("华东广告"));
    f.obrien = addCustomer(d, QStringLiteral("O'Brien Media"));
    f.pct = addCustomer(d, QStringLiteral("百分百%传媒"));
    // Used as the PubStart of the 1 March contract, so exactly one row shows a start date.
    const double march1 = dt::fromDate(QDate(2024, 3, 1));
    addContract(d, "C202402290001", at(2024, 2, 29, 23, 59), f.huadong, f.wang, 100, "GS-1");
    addContract(d, "C202403010001", at(2024, 3, 1, 0, 0), f.obrien, f.wang, 200, "GS-2", 0, march1);
    addContract(d, "C202403150001", at(2024, 3, 15), f.huadong, f.li, 300, "GS'3");
    addContract(d, "C202403150002", at(2024, 3, 15, 16), f.pct, f.wang, 400.5);
    addContract(d, "C202403310001", at(2024, 3, 31, 23, 0), f.obrien, f.li, 500);
    addContract(d, "C202404010001", at(2024, 4, 1, 0, 0), f.huadong, f.wang, 600);
    return f;
}

// BillID of every loaded row, in the list's current order, so order and content are compared
// together.
QStringList billIDs(RecordSet &list)
{
    return testsupport::columnTexts(list, "BillID");
}

using testsupport::onNextDialog;

// Scans the loaded rows and moves the current record to the first one with this BillID, because
// edit, copy and delete act on the current record. Returns -1 and leaves the position unchanged
// when no row matches.
int selectRow(TfrmContract &frm, const QString &billID)
{
    for (int row = 0; row < frm.list().recordCount(); ++row)
        if (frm.list().value(row, "BillID").toString() == billID) {
            frm.list().setRecNo(row);
            return row;
        }
    return -1;
}

}  // namespace

// Each test builds its own ProgramFolder and fills it, so no database state passes from one test
// to the next.
class TstContractList : public QObject {
    Q_OBJECT
private slots:
    void opensWithEveryContractNewestFirst();
    void filters_data();
    void filters();
    void deleteTakesPaymentsAlong();
    void deleteFailureLeavesBoth();
    void finishedContractRefused();
    void copyAndEditOnEmptyList();
    void editOpensEditorForRow();
    void doubleClickInCustomerBoxOpensSalespersonPicker();
    void requeriesOnDateClickAndSalespersonPick();
    void showContractListOpensChild();
    void screenshot();
};

void TstContractList::opensWithEveryContractNewestFirst()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContract frm;
    // ReadyData loads the list with no filter applied, so all six contracts are present.
    QVERIFY(frm.ReadyData());
    QCOMPARE(frm.windowTitle(), QStringLiteral("合同登记与管理"));
    // RecDate order and BillID order agree here, so this order is also the reverse of insertion.
    QCOMPARE(billIDs(frm.list()), (QStringList{"C202404010001", "C202403310001", "C202403150002", "C202403150001",
                                               "C202403010001", "C202402290001"}));
    TDataGrid *grid = frm.DBGridEh2;
    const int bill = grid->findColumnByField("BillID");
    const int client = grid->findColumnByField("ClientName");
    const int total = grid->findColumnByField("Total");
    QCOMPARE(grid->footerText(bill), QStringLiteral("合计"));
    // The customer column's footer holds the row count, and the Total footer holds the sum with
    // two decimals.
    QCOMPARE(grid->footerText(client), QStringLiteral("6条"));
    QCOMPARE(grid->footerText(total), QStringLiteral("2100.50"));
    // Looked-up names; a contract without a start date shows it blank.
    const int start = grid->findColumnByField("PubStart");
    const int saler = grid->findColumnByField("SalerName");
    QCOMPARE(grid->displayText(0, client), QStringLiteral("华东广告"));
    QCOMPARE(grid->displayText(0, saler), QStringLiteral("王小明"));
    // Row 0 is the 1 April contract, whose PubStart is 0.
    QCOMPARE(grid->displayText(0, start), QString());
    // Row 4 is the 1 March contract, the only one given a PubStart.
    QCOMPARE(grid->displayText(4, start), QStringLiteral("2024-03-01"));
    // RecDate is stored at 00:00 but shown as the date alone.
    QCOMPARE(grid->displayText(4, grid->findColumnByField("RecDate")), QStringLiteral("2024-03-01"));
    QVERIFY(!grid->column(grid->findColumnByField("ID")).visible);
    QCOMPARE(grid->column(start).caption, QStringLiteral("发布日期|开始"));

    // A title click flips the shared direction and sorts the loaded rows.
    const bool before = SortAscending;
    emit grid->titleClicked(total);
    QCOMPARE(SortAscending, !before);
    // The expected first total follows whichever direction the flip produced: ascending puts 100
    // first, descending puts 600 first.
    QCOMPARE(frm.list().value(0, "Total").toDouble(), SortAscending ? 100.0 : 600.0);
    emit grid->titleClicked(total);
    // A second click flips the direction back and re-sorts the loaded rows, restoring the state
    // the test found.
    QCOMPARE(frm.list().value(0, "Total").toDouble(), SortAscending ? 100.0 : 600.0);
    QCOMPARE(SortAscending, before);
}

void TstContractList::filters_data()
{
    QTest::addColumn<bool>("useDate");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("saler");
    QTest::addColumn<QString>("bill");
    QTest::addColumn<QString>("trueNo");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QStringList>("expected");

    // Both ends are whole days: the range starts at m1 00:00 and runs through all of m31.
    const QDate m1(2024, 3, 1), m31(2024, 3, 31);
    // 31 March 23:00 is in, 1 April 00:00 and 29 February 23:59 are out.
    QTest::newRow("whole March") << true << m1 << m31 << "" << "" << "" << ""
                                 << QStringList{"C202403310001", "C202403150002", "C202403150001", "C202403010001"};
    // Start and end on the same day still take the 16:00 contract, so the end date covers the
    // whole day.
    QTest::newRow("one day") << true << QDate(2024, 3, 15) << QDate(2024, 3, 15) << "" << "" << "" << ""
                             << QStringList{"C202403150002", "C202403150001"};
    // With the box unchecked, a one-day range hides nothing.
    QTest::newRow("range unchecked") << false << m1 << m1 << "" << "" << "" << "" << QStringList{
        "C202404010001", "C202403310001", "C202403150002", "C202403150001", "C202403010001", "C202402290001"};
    // The bill box matches any part of BillID, not only its start.
    QTest::newRow("number part") << false << m1 << m1 << "" << "0315" << "" << ""
                                 << QStringList{"C202403150002", "C202403150001"};
    // An apostrophe in the customer box must not break the query.
    QTest::newRow("quote in customer") << false << m1 << m1 << "" << "" << "" << "O'Brien"
                                       << QStringList{"C202403310001", "C202403010001"};
    QTest::newRow("quote in official number") << false << m1 << m1 << "" << "" << "GS'" << ""
                                              << QStringList{"C202403150001"};
    // % is matched as a character. As a wildcard it would match all six contracts.
    QTest::newRow("percent taken literally") << false << m1 << m1 << "" << "" << "" << "%"
                                             << QStringList{"C202403150002"};
    // _ matches only the salesperson whose name contains it. As a one-character wildcard it would
    // also match 王小明.
    QTest::newRow("underscore taken literally") << false << m1 << m1 << "_" << "" << "" << ""
                                                << QStringList{"C202403310001", "C202403150001"};
    // Filled boxes combine with AND: only Wang's contracts for this customer remain.
    QTest::newRow("salesperson and customer") << false << m1 << m1 << QStringLiteral("王") << "" << ""
                                              << QStringLiteral("华东")
                                              << QStringList{"C202404010001", "C202402290001"};
    // The 1 March 00:00 contract is the only one that passes the range, the name part, the bill
    // part and the customer part together.
    QTest::newRow("all with dates") << true << m1 << m31 << QStringLiteral("小明") << "2024" << "" << "Media"
                                    << QStringList{"C202403010001"};
    QTest::newRow("nothing matches") << false << m1 << m1 << "" << "C2099" << "" << "" << QStringList{};
}

// Runs once per row of filters_data: it sets every filter widget, then clicks Query, so each case
// starts from a fresh, fully loaded form.
void TstContractList::filters()
{
    QFETCH(bool, useDate);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, saler);
    QFETCH(QString, bill);
    QFETCH(QString, trueNo);
    QFETCH(QString, client);
    QFETCH(QStringList, expected);

    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContract frm;
    frm.ReadyData();
    frm.chkDate->setChecked(useDate);
    frm.dtStart->setDate(start);
    frm.dtEnd->setDate(end);
    frm.EditYWYName->setText(saler);
    frm.EditBillID->setText(bill);
    frm.EditTrueContractNo->setText(trueNo);
    frm.EditClientName->setText(client);
    QTest::mouseClick(frm.cmdQuery, Qt::LeftButton);
    QCOMPARE(billIDs(frm.list()), expected);
}

void TstContractList::deleteTakesPaymentsAlong()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const Fixture f = fill(d);
    // Contract lines are keyed by this numeric ID, while payments are keyed by the bill number
    // string.
    const qint64 id = d.scalar("select ID from TContract where BillID='C202403150001'").toLongLong();
    // One contract line, to show that the delete leaves lines in place.
    d.execute("insert into TContractDetail (MainID, GGPID, GGPCode) values (?, 1, 'A-1')", {id});
    // Two payments for the contract being deleted and one for another contract, so the delete must
    // remove exactly the matching two.
    for (const char *bill : {"C202403150001", "C202403150001", "C202403310001"})
        d.execute("insert into TContractHK (BillID, MainBillID, ClientID, HKTotal) values ('H', ?, ?, 10)",
                  {QString::fromLatin1(bill), f.huadong});

    TfrmContract frm;
    frm.ReadyData();
    const int row = selectRow(frm, "C202403150001");
    QVERIFY(row >= 0);
    dlg::Script script;
    // Queues a Yes for the confirmation question that the delete asks.
    script.yes();
    frm.cmdDeleteClientClick();
    QCOMPARE(script.texts(),
             QStringList{QStringLiteral("您确认删除选定合同资料吗？\n该合同对应的回款记录也将一并删除！")});
    QCOMPARE(d.scalar("select count(*) from TContract where ID=?", {id}).toInt(), 0);
    QCOMPARE(d.scalar("select count(*) from TContractHK where MainBillID='C202403150001'").toInt(), 0);
    // The one payment left belongs to C202403310001.
    QCOMPARE(d.scalar("select count(*) from TContractHK").toInt(), 1);   // another contract's payment stays
    QCOMPARE(d.scalar("select count(*) from TContractDetail where MainID=?", {id}).toInt(), 1);   // lines stay
    QVERIFY(!billIDs(frm.list()).contains("C202403150001"));
    // The list is refreshed after the delete and holds the five remaining contracts.
    QCOMPARE(frm.list().recordCount(), 5);

    // No: nothing happens.
    selectRow(frm, "C202403310001");
    script.clear();
    // With No answered, neither table changes, although a row is selected.
    script.no();
    frm.cmdDeleteClientClick();
    QCOMPARE(d.scalar("select count(*) from TContract").toInt(), 5);
    QCOMPARE(d.scalar("select count(*) from TContractHK").toInt(), 1);
}

void TstContractList::deleteFailureLeavesBoth()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const Fixture f = fill(d);
    d.execute("insert into TContractHK (BillID, MainBillID, ClientID, HKTotal) values ('H', 'C202403150001', ?, 10)",
              {f.huadong});
    // The contract's own delete fails after the payments' delete has run.
    d.execute("create trigger fail_contract_delete before delete on TContract"
              " begin select raise(abort, 'refused by test'); end");

    TfrmContract frm;
    frm.ReadyData();
    QVERIFY(selectRow(frm, "C202403150001") >= 0);
    dlg::Script script;
    script.yes();
    frm.cmdDeleteClientClick();
    // Two dialogs appear: the confirmation, then the error.
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(script.shown().last().kind, dlg::Kind::Error);
    QVERIFY(script.shown().last().text.startsWith(QStringLiteral("删除合同资料发生错误")));
    QCOMPARE(d.scalar("select count(*) from TContract where BillID='C202403150001'").toInt(), 1);
    // The payment is back, so the earlier delete was undone with the failed one.
    QCOMPARE(d.scalar("select count(*) from TContractHK where MainBillID='C202403150001'").toInt(), 1);
    QCOMPARE(frm.list().recordCount(), 6);
    // No transaction stays open after the failure.
    QVERIFY(!d.inTransaction());
}

void TstContractList::finishedContractRefused()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const Fixture f = fill(d);
    // A contract with FinStu 1, which the delete must refuse, along with its payment.
    addContract(d, "C202405010001", at(2024, 5, 1), f.huadong, f.wang, 50, QString(), 1);
    d.execute("insert into TContractHK (BillID, MainBillID, ClientID, HKTotal) values ('H', 'C202405010001', ?, 50)",
              {f.huadong});

    TfrmContract frm;
    frm.ReadyData();
    QVERIFY(selectRow(frm, "C202405010001") >= 0);
    dlg::Script script;
    // No answer is queued: the refusal comes without any confirmation question, as the single text
    // shows.
    frm.cmdDeleteClientClick();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("已经完成的合同不能删除！")});
    QCOMPARE(d.scalar("select count(*) from TContract where BillID='C202405010001'").toInt(), 1);
    QCOMPARE(d.scalar("select count(*) from TContractHK").toInt(), 1);

    // Finished behind the list's back: the stored state is what counts.
    QVERIFY(selectRow(frm, "C202403150001") >= 0);
    // The loaded row still shows FinStu 0, so the refusal must come from reading the stored row.
    d.execute("update TContract set FinStu=1 where BillID='C202403150001'");
    script.clear();
    script.yes();
    frm.cmdDeleteClientClick();
    // Only the last message is checked, so this holds whether or not a question came first.
    QCOMPARE(script.texts().last(), QStringLiteral("已经完成的合同不能删除！"));
    QCOMPARE(d.scalar("select count(*) from TContract where BillID='C202403150001'").toInt(), 1);
}

void TstContractList::copyAndEditOnEmptyList()
{
    testsupport::ProgramFolder folder;
    TfrmContract frm;
    frm.ReadyData();
    // Without fill() the list has no rows.
    QCOMPARE(frm.list().recordCount(), 0);
    dlg::Script script;
    // Copy with no current row gives a message instead of opening an editor.
    frm.Button3Click();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("没有选择可以复制的记录！")});
    // Edit and delete with no row do nothing (no editor, no question).
    script.clear();
    frm.cmdEditClientClick();
    frm.cmdDeleteClientClick();
    QVERIFY(script.texts().isEmpty());

    // A failing statement leaves the list empty, without a message.
    folder.db().execute("alter table TContract rename to TContractGone");
    // The failed query empties the list without showing a message.
    frm.cmdQueryClick();
    QCOMPARE(frm.list().recordCount(), 0);
    QVERIFY(script.texts().isEmpty());
}

void TstContractList::editOpensEditorForRow()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContract frm;
    frm.ReadyData();
    QVERIFY(selectRow(frm, "C202403150002") >= 0);
    // The ID of the selected row, which the editor must receive.
    const int expected = int(frm.list().integer("ID"));
    // -2 differs from every row ID and from the -1 of a new contract, so a value still at -2 means
    // the editor never opened.
    int opened = -2;
    // The hook receives the next dialog that opens; reject closes it without saving.
    onNextDialog([&](QWidget *w) {
        auto *editor = qobject_cast<TfrmContractEdit *>(w);
        QVERIFY(editor);
        opened = editor->contractID();
        editor->reject();
    });
    frm.cmdEditClientClick();
    QCOMPARE(opened, expected);

    // 复制新增 opens a new contract copied from the row.
    QString copiedClient;
    onNextDialog([&](QWidget *w) {
        auto *editor = qobject_cast<TfrmContractEdit *>(w);
        QVERIFY(editor);
        opened = editor->contractID();
        copiedClient = editor->EditClientName->text();
        editor->reject();
    });
    frm.Button3Click();
    // The copy opens as a new contract (-1) while carrying over the row's customer.
    QCOMPARE(opened, -1);
    QCOMPARE(copiedClient, QStringLiteral("百分百%传媒"));
}

void TstContractList::doubleClickInCustomerBoxOpensSalespersonPicker()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContract frm;
    frm.ReadyData();
    // The form must be shown for the double click to reach the box.
    frm.show();
    bool picker = false;
    onNextDialog([&](QWidget *w) {
        picker = qobject_cast<TfrmOperator *>(w) != nullptr;
        // The picker is closed without a choice, so the salesperson box stays empty.
        w->close();
    });
    QTest::mouseDClick(frm.EditClientName, Qt::LeftButton);
    QVERIFY(picker);
    QCOMPARE(frm.EditYWYName->text(), QString());
}

void TstContractList::requeriesOnDateClickAndSalespersonPick()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContract frm;
    frm.ReadyData();
    frm.show();
    // Waits until the window is on screen, so the clicks land on visible widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    frm.dtStart->setDate(QDate(2024, 3, 15));
    frm.dtEnd->setDate(QDate(2024, 3, 15));
    // The click both checks the box and runs the query; nothing else triggers a reload here.
    QTest::mouseClick(frm.chkDate, Qt::LeftButton);   // checked: the range applies at once
    QVERIFY(frm.chkDate->isChecked());
    QCOMPARE(billIDs(frm.list()), (QStringList{"C202403150002", "C202403150001"}));
    QTest::mouseClick(frm.chkDate, Qt::LeftButton);   // unchecked: every date again
    QCOMPARE(frm.list().recordCount(), 6);

    // a salesperson typed and confirmed with Enter re-queries too
    frm.EditYWYName->setText(QStringLiteral("李_四"));
    // Enter in the salesperson box runs the query; 李_四 has these two contracts.
    QTest::keyClick(frm.EditYWYName, Qt::Key_Return);
    QCOMPARE(billIDs(frm.list()), (QStringList{"C202403310001", "C202403150001"}));
}

void TstContractList::showContractListOpensChild()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    // The form is created inside ShowContractList, so it is found among the top-level widgets.
    QVERIFY(ShowContractList());
    TfrmContract *frm = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if ((frm = qobject_cast<TfrmContract *>(w)))
            break;
    QVERIFY(frm);
    QCOMPARE(frm->list().recordCount(), 6);
    // It opens with the range unchecked, showing the last 90 days up to today.
    QVERIFY(!frm->chkDate->isChecked());
    QCOMPARE(frm->dtStart->date(), Clock::today().addDays(-90));
    QCOMPARE(frm->dtEnd->date(), Clock::today());
    frm->close();   // frees itself
    // Runs the deferred deletion now, so the form is destroyed within this test while the folder
    // still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TstContractList::screenshot()
{
    // out is the folder that the picture is written to.
    QV_SHOT_TOOL(out);
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContract frm;
    frm.ReadyData();
    // A fixed size keeps the picture the same on each run.
    frm.resize(1100, 420);
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QVERIFY(frm.grab().save(out + "/contractlist.png"));
}

// Creates the application object that the widgets need, then runs every slot of the class.
QTEST_MAIN(TstContractList)
#include "tst_contractlist.moc"
