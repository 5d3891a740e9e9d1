// Payment tracking: what it lists (received and open amounts, the state filter, typed
// filters taken literally), the payments of the current contract, payments added,
// changed and deleted with the contract's state following, contracts deleted with their
// payments in one transaction, the printed list and the column layout file.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Preview.h"
#include "uContractEdit.h"
#include "uContractHKEdit.h"
#include "uContractTrack.h"
#include "uGridHelpers.h"
#include "uOpeners.h"
#include "uPub.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace {

using testsupport::addCustomer;
using testsupport::addSalesperson;
using testsupport::count;

// Builds a timestamp whose time defaults to 10:00, away from the day's edges, unless a test asks
// for an edge time.
QDateTime at(int y, int m, int d, int h = 10, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Inserts one contract row. PubEnd is pubStart + 30 only when a start is given and 0 otherwise, so
// a contract without a publishing start shows an empty start cell.
void addContract(db::Database &d, const QString &billID, const QDateTime &recDate, qint64 client, qint64 saler,
                 double total, int finStu, double pubStart = 0)
{
    d.execute("insert into TContract (BillID, RecDate, ClientID, SalerID, Total, FinStu, PubStart, PubEnd)"
              " values (?, ?, ?, ?, ?, ?, ?, ?)",
              {billID, dt::fromDateTime(recDate), client, saler, total, finStu, pubStart, pubStart ? pubStart + 30 : 0});
}

// BillType is fixed at 1, which the payment grid shows as 应收回款. The default BillID is shared, so
// callers adding more than one payment pass their own IDs.
void addPayment(db::Database &d, const QString &mainBillID, double amount, const QDate &day,
                const QString &billID = QStringLiteral("I202403010001"))
{
    d.execute("insert into TContractHK (BillID, BillType, MainBillID, OcrTime, HKTotal) values (?, 1, ?, ?, ?)",
              {billID, mainBillID, dt::fromDate(day), amount});
}

// C1: 1000 with 400 received; C2: 500 received in full (finished); C3: 300, nothing
// received; C4: finished, of a customer with a quote in its name.
void fill(db::Database &d)
{
    // Li's name holds an underscore, so a salesperson filter of "_" taken literally matches only
    // his contracts, C2 and C3.
    const qint64 wang = addSalesperson(d, QStringLiteral("王小明"));
    const qint64 li = addSalesperson(d, QStringLiteral("李_四"));
    const qint64 huadong = addCustomer(d, QStringLiteral("华东广告"));
    // The quote and the percent sign in this customer's name test that typed client filters are
    // bound as text and not read as SQL syntax or wildcards.
    const qint64 obrien = addCustomer(d, QStringLiteral("O'Brien 100%"));
    // C1 at midnight on 1 March and C3 at 23:59 on 31 March sit on the edges of March; C4 at
    // midnight on 1 April sits just outside. The date filters use these three to test inclusive
    // ends.
    addContract(d, "C1", at(2024, 3, 1, 0, 0), huadong, wang, 1000, 0, dt::fromDate(QDate(2024, 3, 5)));
    addContract(d, "C2", at(2024, 3, 15), huadong, li, 500, 1);
    addContract(d, "C3", at(2024, 3, 31, 23, 59), obrien, li, 300, 0);
    addContract(d, "C4", at(2024, 4, 1, 0, 0), obrien, wang, 50, 1);
    addPayment(d, "C1", 400, QDate(2024, 3, 10), "I202403100001");
    addPayment(d, "C2", 200, QDate(2024, 3, 20), "I202403200002");
    // C2's two payments are inserted out of date order, and together they make up its full 500.
    // The payment list is expected to sort them by OcrTime.
    addPayment(d, "C2", 300, QDate(2024, 3, 16), "I202403160001");
    addPayment(d, "C4", 50, QDate(2024, 4, 2), "I202404020001");
}

// Returns the BillID texts of a record set in its current row order, so list order is part of each
// comparison.
QStringList billIDs(RecordSet &list)
{
    return testsupport::columnTexts(list, "BillID");
}

// Scans the visible rows and makes the first row with the given BillID current. Moving the current
// row is what refreshes the payment list and the group box title. Returns false when the contract
// is not listed under the current filters.
bool selectContract(TfrmContractTrack &frm, const QString &billID)
{
    for (int row = 0; row < frm.list().recordCount(); ++row)
        if (frm.list().value(row, "BillID").toString() == billID) {
            frm.list().setRecNo(row);
            return true;
        }
    return false;
}

// Saves a payment of `amount` in the payment dialog that opens next.
void payInNextDialog(const QString &amount, QString *limitShown = nullptr)
{
    // The handler is registered before the click that opens the dialog. A failing QVERIFY only
    // returns from this lambda, and failureInsideDialogEndsTheTest checks that such a failure
    // still ends the test. The dialog's limit is captured as text, before the amount is typed,
    // when the caller asks for it.
    testsupport::onNextDialog([=](QWidget *w) {
        auto *dialog = qobject_cast<TfrmContractHKEdit *>(w);
        QVERIFY(dialog);
        if (limitShown)
            *limitShown = payments::centsText(dialog->limitCents());
        dialog->EditTotal->setText(amount);
        dialog->cmdSave->click();
        QVERIFY(dialog->saved());
    });
}

}  // namespace

// Each test builds its own testsupport::ProgramFolder with a fresh database, fills it and opens a
// new window, so no test depends on another's changes.
class TstContractTrack : public QObject {
    Q_OBJECT
private slots:
    void opensWithContractsInExecution();
    void filters_data();
    void filters();
    void paymentSettlesContract();
    void paymentChangedKeepsContract();
    void deletingPaymentReopensContract();
    void deleteContractWithPayments();
    void deleteContractFailureLeavesBoth();
    void emptyListRefusals();
    void printedListAndLayoutFile();
    void printedTotalsAreWhole();
    void openersAndMissingDatabase();
    void failureInsideDialogEndsTheTest();
    void screenshot();
};

// Only contracts in execution are listed at first, newest RecDate first: C3 (31 March) before C1
// (1 March).
void TstContractTrack::opensWithContractsInExecution()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContractTrack frm;
    QVERIFY(frm.ReadyData());
    QCOMPARE(frm.windowTitle(), QStringLiteral("合同回款跟踪"));
    QCOMPARE(frm.cmbFinStu->currentText(), QStringLiteral("执行中"));
    QVERIFY(!frm.chkDate->isChecked());
    QCOMPARE(billIDs(frm.list()), (QStringList{"C3", "C1"}));

    TDataGrid *grid = frm.DBGridEh2;
    const int received = grid->findColumnByField("HasRcv");
    const int open = grid->findColumnByField("NeedRcv");
    const int state = grid->findColumnByField("FinStu");
    const int start = grid->findColumnByField("PubStart");
    QCOMPARE(grid->column(received).caption, QStringLiteral("已收金额"));
    QCOMPARE(grid->column(open).caption, QStringLiteral("应收帐款"));
    // A contract without payments: nothing received, the whole total open.
    QCOMPARE(grid->displayText(0, received), QString());
    // The footers sum the listed rows: Total is 1000 + 300 = 1300, received is 400, and open is
    // 600 + 300 = 900.
    QCOMPARE(grid->displayText(0, open), QStringLiteral("300.00"));
    QCOMPARE(grid->displayText(0, start), QString());
    QCOMPARE(grid->displayText(1, received), QStringLiteral("400.00"));
    QCOMPARE(grid->displayText(1, open), QStringLiteral("600.00"));
    QCOMPARE(grid->displayText(1, state), QStringLiteral("执行中"));
    QCOMPARE(grid->displayText(1, start), QStringLiteral("2024-03-05"));
    QCOMPARE(grid->footerText(grid->findColumnByField("ClientName")), QStringLiteral("2条"));
    QCOMPARE(grid->footerText(grid->findColumnByField("Total")), QStringLiteral("1300.00"));
    QCOMPARE(grid->footerText(received), QStringLiteral("400.00"));
    QCOMPARE(grid->footerText(open), QStringLiteral("900.00"));

    // The payments follow the current contract.
    QCOMPARE(frm.GroupBox1->title(), QStringLiteral("合同 [C3 ]的回款记录！"));
    QCOMPARE(frm.paymentList().recordCount(), 0);
    // Choosing every state and querying again lists all four contracts, still newest first.
    frm.cmbFinStu->setCurrentIndex(payments::AllStates);
    frm.cmdQueryClick();
    QCOMPARE(billIDs(frm.list()), (QStringList{"C4", "C3", "C2", "C1"}));
    QVERIFY(selectContract(frm, "C2"));
    QCOMPARE(frm.GroupBox1->title(), QStringLiteral("合同 [C2 ]的回款记录！"));
    // C2 is reached through selectContract, so the payment list and title must follow the current
    // row.
    QCOMPARE(billIDs(frm.paymentList()), (QStringList{"I202403160001", "I202403200002"}));   // by date
    TDataGrid *pays = frm.DBGridEh5;
    QCOMPARE(pays->displayText(0, pays->findColumnByField("BillType")), QStringLiteral("应收回款"));
    QCOMPARE(pays->displayText(0, pays->findColumnByField("OcrTime")), QStringLiteral("2024-03-16"));
    QCOMPARE(pays->footerText(pays->findColumnByField("HKTotal")), QStringLiteral("500.00"));
    // C2's FinStu of 1 is displayed as 已完成.
    QCOMPARE(grid->displayText(frm.list().recNo(), state), QStringLiteral("已完成"));

    // A title click sorts by the column with the shared direction.
    const bool before = SortAscending;
    // SortAscending is shared and flips on each title click. Across all states the open amounts
    // are C4 0, C3 300, C2 0 and C1 600, so the first row holds 0 when ascending and 600 when
    // descending.
    emit grid->titleClicked(open);
    QCOMPARE(SortAscending, !before);
    QCOMPARE(frm.list().value(0, "NeedRcv").toDouble(), SortAscending ? 0.0 : 600.0);
}

// Each row sets the state index, whether the date range applies, the range itself and the three
// text filters, followed by the BillIDs expected in list order. Where useDate is false, the dates
// are set but ignored.
void TstContractTrack::filters_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("useDate");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("saler");
    QTest::addColumn<QString>("bill");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QStringList>("expected");

    const QDate m1(2024, 3, 1), m31(2024, 3, 31);
    QTest::newRow("finished") << 1 << false << m1 << m1 << "" << "" << "" << QStringList{"C4", "C2"};
    // Both edges count: C1 at 00:00 on 1 March and C3 at 23:59 on 31 March are in, and C4 at 00:00
    // on 1 April is out.
    QTest::newRow("all of March, both ends") << 2 << true << m1 << m31 << "" << "" << ""
                                             << QStringList{"C3", "C2", "C1"};
    // With start and end on the same day, C3 at 23:59 is still found, so the end date covers its
    // whole day.
    QTest::newRow("one day") << 2 << true << m31 << m31 << "" << "" << "" << QStringList{"C3"};
    QTest::newRow("quote") << 2 << false << m1 << m1 << "" << "" << "O'Brien" << QStringList{"C4", "C3"};
    // "%" matches only the customer whose name contains a percent sign, not every customer.
    QTest::newRow("percent literally") << 2 << false << m1 << m1 << "" << "" << "%" << QStringList{"C4", "C3"};
    // Taken literally, "华%" needs a percent sign after 华, and no customer name has one.
    QTest::newRow("percent matches no other") << 2 << false << m1 << m1 << "" << "" << QStringLiteral("华%")
                                              << QStringList{};
    QTest::newRow("underscore literally") << 2 << false << m1 << m1 << "_" << "" << "" << QStringList{"C3", "C2"};
    QTest::newRow("Chinese") << 0 << false << m1 << m1 << QStringLiteral("小明") << "" << QStringLiteral("华东")
                             << QStringList{"C1"};
    // The bill filter matches a part of the BillID, and only C3 contains a 3.
    QTest::newRow("number part") << 2 << false << m1 << m1 << "" << "3" << "" << QStringList{"C3"};
}

void TstContractTrack::filters()
{
    QFETCH(int, state);
    QFETCH(bool, useDate);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, saler);
    QFETCH(QString, bill);
    QFETCH(QString, client);
    QFETCH(QStringList, expected);

    testsupport::ProgramFolder folder;
    fill(folder.db());
    // The filters are set after ReadyData, so only the triggering action below runs the query with
    // them.
    TfrmContractTrack frm;
    frm.ReadyData();
    frm.dtStart->setDate(start);
    frm.dtEnd->setDate(end);
    frm.EditYWYName->setText(saler);
    frm.EditBillID->setText(bill);
    frm.EditClientName->setText(client);
    frm.cmbFinStu->setCurrentIndex(state);
    if (useDate)
        QTest::mouseClick(frm.chkDate, Qt::LeftButton);   // ticking it runs the query
    else
        QTest::keyClick(frm.EditClientName, Qt::Key_Return);
    QCOMPARE(billIDs(frm.list()), expected);
}

void TstContractTrack::paymentSettlesContract()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    fill(d);
    TfrmContractTrack frm;
    frm.ReadyData();
    QVERIFY(selectContract(frm, "C1"));
    QString limit;
    // The limit shown is what C1 still has open: 1000 - 400 = 600. After 200 more, 400 is open and
    // C1 lists two payments.
    payInNextDialog("200", &limit);
    frm.Button11Click();
    QCOMPARE(limit, QStringLiteral("600.00"));
    QCOMPARE(frm.list().text("BillID"), QStringLiteral("C1"));   // back on the contract
    QCOMPARE(frm.list().number("NeedRcv"), 400.0);
    QCOMPARE(frm.paymentList().recordCount(), 2);

    // The rest settles it: it leaves the list of contracts in execution.
    payInNextDialog("400");
    frm.Button11Click();
    QCOMPARE(d.scalar("select FinStu from TContract where BillID='C1'").toInt(), 1);
    QCOMPARE(billIDs(frm.list()), QStringList{"C3"});
    QCOMPARE(frm.list().recNo(), 0);
    QCOMPARE(frm.GroupBox1->title(), QStringLiteral("合同 [C3 ]的回款记录！"));
}

void TstContractTrack::paymentChangedKeepsContract()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    fill(d);
    TfrmContractTrack frm;
    frm.ReadyData();
    QVERIFY(selectContract(frm, "C1"));
    // The stored 400 may become anything up to what is open plus itself.
    QString limit;
    payInNextDialog("1000", &limit);
    // The limit is open plus the payment's own stored amount: 600 + 400 = 1000. Saving 1000
    // changes the existing row instead of adding one, and it settles C1.
    emit frm.DBGridEh5->rowActivated(0);   // a double-click on the payment
    QCOMPARE(limit, QStringLiteral("1000.00"));
    QCOMPARE(d.scalar("select HKTotal from TContractHK where MainBillID='C1'").toDouble(), 1000.0);
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C1'"), 1);
    QCOMPARE(d.scalar("select FinStu from TContract where BillID='C1'").toInt(), 1);
}

void TstContractTrack::deletingPaymentReopensContract()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    fill(d);
    TfrmContractTrack frm;
    // The state is chosen before ReadyData, so the first query already lists the finished C2.
    frm.cmbFinStu->setCurrentIndex(payments::AllStates);
    frm.ReadyData();
    QVERIFY(selectContract(frm, "C2"));
    // Payments are listed by date, so row 1 is the 200 paid on 20 March.
    frm.paymentList().setRecNo(1);
    dlg::Script script;
    // Answering No to the confirmation leaves both payments in place.
    script.no();
    frm.cmdDelHKClick();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("您确认删除选定合同回款记录吗？")});
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C2'"), 2);

    script.clear();
    script.yes();
    frm.cmdDelHKClick();
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C2'"), 1);
    QCOMPARE(d.scalar("select HKTotal from TContractHK where MainBillID='C2'").toDouble(), 300.0);
    // Only 300 of C2's 500 remains received, so the contract returns to FinStu 0 in the database
    // and in the listed row.
    QCOMPARE(d.scalar("select FinStu from TContract where BillID='C2'").toInt(), 0);
    QCOMPARE(frm.list().text("BillID"), QStringLiteral("C2"));
    QCOMPARE(frm.list().integer("FinStu"), qint64(0));
    QCOMPARE(frm.paymentList().recordCount(), 1);

    // A failure is reported and changes nothing.
    d.execute("create trigger refuse_delete before delete on TContractHK begin select raise(abort, 'refused by test'); end");
    script.clear();
    script.yes();
    frm.cmdDelHKClick();
    QCOMPARE(script.texts().size(), 2);
    QVERIFY(script.texts().last().startsWith(QStringLiteral("删除回款记录失败！")));
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C2'"), 1);
}

void TstContractTrack::deleteContractWithPayments()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    fill(d);
    // A contract line is added for C1 so the test can show that deleting the contract leaves its
    // lines in TContractDetail.
    d.execute("insert into TContractDetail (MainID, GGPID, GGPCode) select ID, 1, 'A-1' from TContract where BillID='C1'");
    TfrmContractTrack frm;
    frm.cmbFinStu->setCurrentIndex(payments::AllStates);
    frm.ReadyData();

    // A finished contract is refused.
    QVERIFY(selectContract(frm, "C2"));
    dlg::Script script;
    // C2 is finished, so deleting it is refused with a message and no confirmation is asked.
    frm.Button8Click();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("已经完成的合同不能删除！")});
    QCOMPARE(count(d, "select count(*) from TContract where BillID='C2'"), 1);

    QVERIFY(selectContract(frm, "C1"));
    script.clear();
    script.yes();
    frm.Button8Click();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("您确认删除选定合同资料吗？\n该合同对应的回款记录也将一并删除！")});
    QCOMPARE(count(d, "select count(*) from TContract where BillID='C1'"), 0);
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C1'"), 0);
    // Only C1's payment goes; the three payments of the other contracts remain.
    QCOMPARE(count(d, "select count(*) from TContractHK"), 3);
    QCOMPARE(count(d, "select count(*) from TContractDetail"), 1);   // lines stay
    QCOMPARE(billIDs(frm.list()), (QStringList{"C4", "C3", "C2"}));
    // After the deletion, the title names whichever contract is current, not a fixed BillID.
    QCOMPARE(frm.GroupBox1->title(), QStringLiteral("合同 [%1 ]的回款记录！").arg(frm.list().text("BillID")));
}

void TstContractTrack::deleteContractFailureLeavesBoth()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    fill(d);
    // The trigger makes the contract delete fail after confirmation. C1's payment must also
    // remain, and no transaction may be left open.
    d.execute("create trigger refuse_contract_delete before delete on TContract"
              " begin select raise(abort, 'refused by test'); end");
    TfrmContractTrack frm;
    frm.ReadyData();
    QVERIFY(selectContract(frm, "C1"));
    dlg::Script script;
    script.yes();
    frm.Button8Click();
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(script.shown().last().kind, dlg::Kind::Error);
    QCOMPARE(count(d, "select count(*) from TContract where BillID='C1'"), 1);
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C1'"), 1);
    QVERIFY(!d.inTransaction());
}

void TstContractTrack::emptyListRefusals()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContractTrack frm;
    frm.ReadyData();
    // No payments are listed until a contract is selected.
    QCOMPARE(frm.paymentList().recordCount(), 0);
    QVERIFY(selectContract(frm, "C1"));
    QCOMPARE(frm.paymentList().recordCount(), 1);
    // Nothing listed: the payments of the last contract go too.
    frm.EditBillID->setText("C999");
    frm.cmdQueryClick();
    QCOMPARE(frm.list().recordCount(), 0);
    QCOMPARE(frm.paymentList().recordCount(), 0);
    dlg::Script script;
    // Adding a payment with no contract listed is refused with a message. The other actions below
    // do nothing and stay silent.
    frm.Button11Click();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("请首先选择回款的合同")});
    script.clear();
    frm.Button12Click();
    frm.cmdDelHKClick();
    frm.Button7Click();
    frm.Button8Click();
    QVERIFY(script.texts().isEmpty());

    // A failing statement leaves the list empty without a message.
    folder.db().execute("alter table TContractHK rename to TContractHKGone");
    frm.EditBillID->clear();
    frm.cmdQueryClick();
    QCOMPARE(frm.list().recordCount(), 0);
    QVERIFY(script.texts().isEmpty());
}

void TstContractTrack::printedListAndLayoutFile()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContractTrack frm;
    frm.ReadyData();

    TfrmPreview preview;
    // The preview takes the grid's columns and the form's record set and builds a table from them.
    preview.ReadyData1(frm.windowTitle(), frm.DBGridEh2, &frm.list());
    const PrintTable &table = preview.table();
    QCOMPARE(table.caption, QStringLiteral("合同回款跟踪"));
    QCOMPARE(table.dataRowCount, 2);
    // The caption 发布日期|开始 is split into two header levels, so the table has two header rows.
    QCOMPARE(table.headerRowCount, 2);   // 发布日期|开始
    int openColumn = -1;
    for (int c = 0; c < table.colCount(); ++c)
        if (table.titleCell(c, 0) == QStringLiteral("应收帐款"))
            openColumn = c;
    QVERIFY(openColumn >= 0);
    // Data rows are indexed from 0: row 0 is C3, row 1 is C1 with 600 open, and row 2 is the
    // footer with 900.
    QCOMPARE(table.dataCell(openColumn, 1), QStringLiteral("600.00"));
    QCOMPARE(table.dataCell(openColumn, 2), QStringLiteral("900.00"));   // the footer row
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = folder.file("track.pdf");
    printer.setOutputFileName(pdf);
    PrintTableTo(table, &printer);
    QVERIFY(testsupport::readFile(pdf).startsWith("%PDF"));
    // The PDF is copied out only when the environment names a folder for it.
    if (!qEnvironmentVariableIsEmpty("QV_SCREENSHOT_DIR"))
        QFile::copy(pdf, qEnvironmentVariable("QV_SCREENSHOT_DIR") + "/contracttrack.pdf");

    // The column order the user leaves is the order of the next window.
    const int received = frm.DBGridEh2->findColumnByField("HasRcv");
    // Moving the header section changes the visual order. Closing the form writes the layout file,
    // and the next window reads it back.
    frm.DBGridEh2->horizontalHeader()->moveSection(received, 1);
    QCOMPARE(FindColumnByCaption(frm.DBGridEh2, QStringLiteral("已收金额")), 1);
    frm.close();
    QVERIFY(QFile::exists(AppFile("DB\\ContractTrack.txt")));
    TfrmContractTrack again;
    QCOMPARE(FindColumnByCaption(again.DBGridEh2, QStringLiteral("已收金额")), 1);
}

// Money on paper is never cut: the footer's totals, printed in bold, read back whole.
void TstContractTrack::printedTotalsAreWhole()
{
    // The text of the PDF is read with pdftotext, so the test is skipped where that program is
    // missing.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    const qint64 saler = addSalesperson(d, QStringLiteral("王小明"));
    // Twenty contracts of 954756.85 each, with 504554.65 received on each, make long totals:
    // 19095137.00 in all, 10091093.00 received and 9004044.00 open.
    for (int i = 0; i < 20; ++i) {
        const QString bill = QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'));
        addContract(d, bill, at(2024, 3, 1 + i), client, saler, 954756.85, 0);
        // Each payment gets its own BillID, built from the index padded to five digits.
        addPayment(d, bill, 504554.65, QDate(2024, 3, 2 + i), QStringLiteral("I2024030%1").arg(i, 5, 10, QLatin1Char('0')));
    }
    TfrmContractTrack frm;
    QVERIFY(frm.ReadyData());
    QCOMPARE(frm.list().recordCount(), 20);
    TfrmPreview preview;
    preview.ReadyData1(frm.windowTitle(), frm.DBGridEh2, &frm.list());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = folder.file("totals.pdf");
    printer.setOutputFileName(pdf);
    PrintTableTo(preview.table(), &printer);
    if (!qEnvironmentVariableIsEmpty("QV_SHOT_DIR"))
        QFile::copy(pdf, qEnvironmentVariable("QV_SHOT_DIR") + "/contracttrack-totals.pdf");
    const QString text = testsupport::pdfText(pdf);
    for (const char *total : {"19095137.00", "10091093.00", "9004044.00", "20条"})
        QVERIFY2(text.contains(QString::fromUtf8(total)), qPrintable(QString::fromUtf8(total) + " in:\n" + text));
    // A horizontal ellipsis in the text would mean a printed cell was cut.
    QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));   // nothing elided
}

void TstContractTrack::openersAndMissingDatabase()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    // The daily reminder's opener.
    QVERIFY(openers::ShowContractTrack);
    openers::ShowContractTrack();
    TfrmContractTrack *frm = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if ((frm = qobject_cast<TfrmContractTrack *>(w)))
            break;
    QVERIFY(frm);
    QCOMPARE(frm->list().recordCount(), 2);
    // The opened window filters from 90 days before today and lists the two contracts in
    // execution.
    QCOMPARE(frm->dtStart->date(), Clock::today().addDays(-90));
    // Enter on the focused 退出(&X) closes it; it frees itself.
    QVERIFY(QTest::qWaitForWindowActive(frm));
    frm->Button1->setFocus();
    QPointer<TfrmContractTrack> closing(frm);
    QTest::keyClick(frm->Button1, Qt::Key_Return);
    // Flushing deferred deletes lets the QPointer show that the closed window deleted itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!closing);

    // With the connection closed, opening the window fails, returns false and shows one error.
    folder.dm->closeConnection();
    dlg::Script script;
    QVERIFY(!ShowContractTrack());
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().kind, dlg::Kind::Error);
}

void TstContractTrack::failureInsideDialogEndsTheTest()
{
    // A check that fails while a test answers the payment dialog must close the dialog,
    // so that the test fails instead of waiting in the dialog until it is killed. The
    // failing answer runs in a child run of this program.
    if (qEnvironmentVariableIsSet("QV_FAIL_INSIDE_DIALOG")) {
        testsupport::ProgramFolder folder;
        fill(folder.db());
        dlg::Script script;   // the refusal of the amount 0
        TfrmContractTrack frm;
        frm.ReadyData();
        QVERIFY(selectContract(frm, "C1"));
        payInNextDialog("0");   // refused: its check that the payment was saved fails
        frm.Button11Click();
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_FAIL_INSIDE_DIALOG"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The same executable runs only this test function, with the variable set so the branch above
    // is taken.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("failureInsideDialogEndsTheTest")});
    // The child gets 30 seconds. If it is still running after that, it is killed, and the test
    // reports that the dialog stayed open.
    const bool finished = child.waitForFinished(30000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(finished, "the failing answer left the dialog open");
    // The child must end by failing this test, with exit code 1 and QtTest's FAIL line in its
    // merged output.
    QCOMPARE(child.exitCode(), 1);
    QVERIFY2(output.contains(QStringLiteral("FAIL!  : TstContractTrack::failureInsideDialogEndsTheTest()")),
             qPrintable(output));
}

void TstContractTrack::screenshot()
{
    testsupport::ProgramFolder folder;
    fill(folder.db());
    TfrmContractTrack frm;
    frm.cmbFinStu->setCurrentIndex(payments::AllStates);
    frm.ReadyData();
    // The result of selectContract is not checked here, since the test only takes a picture of the
    // window.
    selectContract(frm, "C2");
    frm.resize(1200, 600);
    // A picture is saved only when the test run asks for one.
    testsupport::grabIfAsked(&frm, "contracttrack.png");
}

QTEST_MAIN(TstContractTrack)
#include "tst_contracttrack.moc"
