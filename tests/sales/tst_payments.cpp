// Payments: the payment number (taken when the payment is stored, from the day of the
// database's clock), the amount rules in cents with the limit re-checked where the row
// is written, the contract's completion state written with the payment, deletions, and
// the payment dialog driven as a user drives it.
#include "testsupport.h"

#include "BillNumber.h"
#include "ContractPayments.h"
#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "uContractHKEdit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <numeric>

namespace {

using testsupport::addCustomer;
using testsupport::count;

// Stores a contract dated 2024-05-01 and returns its new row ID. finStu lets a test start the
// contract as complete (1) or open (0, the default), whatever payments it then adds.
qint64 addContract(db::Database &d, const QString &billID, double total, qint64 client, int finStu = 0)
{
    d.execute("insert into TContract (BillID, RecDate, ClientID, Total, FinStu) values (?, ?, ?, ?, ?)",
              {billID, dt::fromDate(QDate(2024, 5, 1)), client, total, finStu});
    return d.lastInsertId();
}

// Stores one payment (BillType 1, dated 2024-05-02) under a contract number and returns its row
// ID. No contract row needs to exist. Callers that pass no number all share the default one, as
// paymentTable does for several rows of one contract.
qint64 addPayment(db::Database &d, const QString &mainBillID, double amount, qint64 client,
                  const QString &billID = QStringLiteral("I202401010001"))
{
    d.execute("insert into TContractHK (BillID, BillType, ClientID, MainBillID, OcrTime, HKTotal) values (?, 1, ?, ?, ?, ?)",
              {billID, client, mainBillID, dt::fromDate(QDate(2024, 5, 2)), amount});
    return d.lastInsertId();
}

// Reads the contract's FinStu as an int. This is the completion state that saving and deleting
// payments keep in step with the paid sum.
int stateOf(db::Database &d, const QString &billID)
{
    return d.scalar("select FinStu from TContract where BillID=?", {billID}).toInt();
}

// The open amount as the tracking list shows it.
double openAmount(db::Database &d, const QString &billID)
{
    // The subquery sums every payment whose MainBillID names the contract, and coalesce turns "no
    // payments" into 0 so the full total is open. Example: a total of 1000 with one 400 payment
    // gives 600.
    return d.scalar("select Total - coalesce((select sum(HKTotal) from TContractHK where MainBillID=?), 0)"
                    " from TContract where BillID=?",
                    {billID, billID})
        .toDouble();
}

// Pins the program clock at the given day and hour (10:00 unless told otherwise). Payment numbers
// take their day from this clock, and cleanup clears it again.
void setClock(int y, int m, int d, int h = 10)
{
    Clock::setFixed(QDateTime(QDate(y, m, d), QTime(h, 0)));
}

// The payment dialog opened for a new payment of contract C1, which has no payment yet.
struct NewPaymentOf {
    // Owns the program folder and its database for as long as the fixture lives.
    testsupport::ProgramFolder folder;
    // Declared after folder, so C++ destroys the dialog before the database it was opened on.
    std::unique_ptr<TfrmContractHKEdit> dialog;   // made once the contract is stored
    // Pins the clock at 2024-05-17, stores C1 with the given total for a new customer, then opens
    // the dialog for a new payment (-1). The open amount equals the total because nothing has been
    // paid yet.
    explicit NewPaymentOf(double total)
    {
        setClock(2024, 5, 17);
        addContract(folder.db(), "C1", total, addCustomer(folder.db(), QStringLiteral("华东广告")));
        dialog = std::make_unique<TfrmContractHKEdit>();
        dialog->setOpenerState(-1, "C1", openAmount(folder.db(), "C1"));
    }
};

}  // namespace

// Qt Test runs each private slot as one test, and a slot ending in _data supplies the rows its
// namesake runs once per row.
class TstPayments : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and data row. The null QDateTime undoes setClock, so a later
    // test that pins no clock does not inherit an earlier day.
    void cleanup() { Clock::setFixed(QDateTime()); }
    void amountsInCents_data();
    void amountsInCents();
    void everyAmountToTheCent();
    void halfCentsAsShown();
    void amountsBeyondTheBound_data();
    void amountsBeyondTheBound();
    void numbering();
    void numberTakenWhenStored();
    void lastNumberOfTheDayRefused();
    void paymentTable_data();
    void paymentTable();
    void typedThroughInputMethod_data();
    void typedThroughInputMethod();
    void limitRecheckedWhenWritten();
    void failedStateWriteLeavesNoPayment();
    void deletingReopensContract();
    void paymentOfVanishedContract();
    void dialogShowsStoredPayment();
    void dialogKeysAndCancel();
    void missingDatabase();
    void screenshot();
};

// Rows for parseCents: up to eight integer digits and two decimals, blanks anywhere ignored, a
// leading or trailing point allowed, and full-width digits and the ideographic full stop read as
// ASCII. Signs, exponents, a second point, a third decimal and other scripts' digits are refused.
void TstPayments::amountsInCents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("cents");   // -1: refused
    QTest::newRow("whole") << "600" << qint64(60000);
    QTest::newRow("one decimal") << "600.5" << qint64(60050);
    QTest::newRow("two decimals") << "0.20" << qint64(20);
    QTest::newRow("blanks") << " 1 2.3 " << qint64(1230);
    QTest::newRow("point first") << ".5" << qint64(50);
    QTest::newRow("trailing point") << "7." << qint64(700);
    // Empty text parses to 0 cents rather than a refusal; the dialog turns a zero amount away with
    // its own message (see paymentTable).
    QTest::newRow("empty") << "" << qint64(0);
    // The largest accepted amount has eight integer digits, so the next row, with nine digits and
    // no decimals, is refused.
    QTest::newRow("largest") << "99999999.99" << qint64(9999999999);
    QTest::newRow("nine digits") << "123456789" << qint64(-1);
    QTest::newRow("three decimals") << "1.005" << qint64(-1);
    QTest::newRow("negative") << "-5" << qint64(-1);
    QTest::newRow("plus") << "+5" << qint64(-1);
    QTest::newRow("text") << "abc" << qint64(-1);
    QTest::newRow("Chinese") << QStringLiteral("五百") << qint64(-1);
    QTest::newRow("two points") << "1.2.3" << qint64(-1);
    QTest::newRow("exponent") << "1e3" << qint64(-1);
    QTest::newRow("ideographic full stop") << QStringLiteral("12。5") << qint64(1250);
    QTest::newRow("full-width") << QStringLiteral("１２３．４５") << qint64(12345);
    // Arabic-Indic digits are refused, although full-width ones are accepted.
    QTest::newRow("other digits") << QStringLiteral("١٢٣") << qint64(-1);
}

// Compares the parse with the row. The constant centsText and toCents checks after it run again
// for every row.
void TstPayments::amountsInCents()
{
    QFETCH(QString, text);
    QFETCH(qint64, cents);
    const std::optional<qint64> parsed = payments::parseCents(text);
    // value_or(-2) turns a wrongly refused text into -2. That matches no expected value, so the
    // QCOMPARE fails instead of value() throwing.
    if (cents < 0)
        QVERIFY(!parsed);
    else
        QCOMPARE(parsed.value_or(-2), cents);
    // centsText always writes two decimals and keeps the sign: 5 cents is "0.05", -50 is "-0.50".
    QCOMPARE(payments::centsText(60000), QStringLiteral("600.00"));
    QCOMPARE(payments::centsText(5), QStringLiteral("0.05"));
    QCOMPARE(payments::centsText(-50), QStringLiteral("-0.50"));
    // As a double, 0.1 + 0.2 is 0.30000000000000004, yet toCents still gives 30. Sums of stored
    // amounts can therefore be compared in cents.
    QCOMPARE(payments::toCents(0.1 + 0.2), qint64(30));
}

// Walks every amount from 0.01 to 1000.00, positive and negative, through toCents.
void TstPayments::everyAmountToTheCent()
{
    // Stored amounts are binary fractions just below or above the cent (4.35 is
    // 4.34999…): each one must come back as its cent, not a cent short.
    QStringList wrong;
    // Each cent count becomes an amount by dividing by 100, which is how a stored double arrives.
    for (qint64 cents = 1; cents <= 100000; ++cents) {
        const double amount = double(cents) / 100.0;
        if (payments::toCents(amount) != cents || payments::toCents(-amount) != -cents)
            wrong << payments::centsText(cents);
    }
    // Reports how many amounts were wrong and, to keep the message short, only the first eight.
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 amounts off by a cent: %2")
                                             .arg(wrong.size()).arg(wrong.mid(0, 8).join(' '))));
    // The largest total kept to the cent converts to exactly kMaxTotalCents, and its negative to
    // the negative bound.
    QCOMPARE(payments::toCents(999999999999.99), payments::kMaxTotalCents);
    QCOMPARE(payments::toCents(-999999999999.99), -payments::kMaxTotalCents);
}

// Checks toCents against the grid's own rounding at every half cent up to 1000.
void TstPayments::halfCentsAsShown()
{
    // A stored total of 2.135 (imported, or from an older release) shows as 2.14: its
    // cents, its receivable and the payment that settles it must be 2.14 too.
    QStringList wrong;
    // The counter moves in steps of 10 over a divisor of 1000, so amounts run 0.005, 0.015, …
    // 1000.005. These are exactly the half-cent midpoints, 100001 of them.
    for (qint64 tenths = 5; tenths <= 1000005; tenths += 10) {
        const double amount = double(tenths) / 1000.0;
        // The grid's "0.00" text is the reference. For 2.135 it shows 2.14, so toCents must give
        // 214, and -214 (shown "-2.14") for the negative.
        const QString shown = grid::formatNumber(amount, QStringLiteral("0.00"));
        if (payments::centsText(payments::toCents(amount)) != shown
            || payments::centsText(payments::toCents(-amount)) != QLatin1Char('-') + shown)
            wrong << QString::number(amount, 'g', 15) + QLatin1Char('/') + shown;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 half cents rounded unlike the grid: %2")
                                             .arg(wrong.size()).arg(wrong.mid(0, 8).join(' '))));
}

// Totals around the bound. refused says whether both the dialog and the data layer must turn a 100
// payment away.
void TstPayments::amountsBeyondTheBound_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<bool>("refused");
    QTest::newRow("at the bound") << 999999999999.99 << false;
    // One cent above 999999999999.99 is already refused.
    QTest::newRow("a cent past it") << 1000000000000.00 << true;
    // Near 1e14, neighbouring doubles are 0.015625 apart, so a total there cannot hold every cent.
    QTest::newRow("cents lost") << 1e14 << true;
    // 9.3e16 in cents is 9.3e18, past the largest qint64 of about 9.22e18.
    QTest::newRow("past 64 bits of cents") << 9.3e16 << true;
    QTest::newRow("far below zero") << -1e17 << true;
}

// Opens a new payment for a contract of the row's total, saves 100 through the dialog, then asks
// the data layer directly.
void TstPayments::amountsBeyondTheBound()
{
    // A total beyond what the system keeps to the cent takes no payment, with a message
    // instead of a limit worked out from a wrapped number.
    QFETCH(double, total);
    QFETCH(bool, refused);
    NewPaymentOf fixture(total);
    db::Database &d = fixture.folder.db();
    TfrmContractHKEdit &dialog = *fixture.dialog;
    // ReadyData must succeed even for an out-of-range total; the refusal comes only on saving.
    QVERIFY(dialog.ReadyData());
    dialog.EditTotal->setText("100");
    dlg::Script script;
    // A payment of 100 fits under every accepted total here, so a message or a missing row can
    // only come from the bound check.
    dialog.cmdSave->click();
    QCOMPARE(script.texts(), refused ? QStringList{QStringLiteral("合同金额超出允许范围，不能登记回款！")} : QStringList());
    QCOMPARE(count(d, "select count(*) from TContractHK"), refused ? 0 : 1);

    // The data layer refuses it too, whatever the dialog was told.
    payments::Payment payment;
    payment.mainBillID = "C1";
    payment.cents = 100;
    // For accepted totals the result may be any other SaveResult; only the out-of-range one is
    // ruled out.
    QCOMPARE(payments::savePayment(d, payment) == payments::SaveResult::TotalOutOfRange, refused);
    // withinTotalBound must agree with both refusals.
    QCOMPARE(payments::withinTotalBound(total), !refused);
}

// Numbers are "I", the clock's date as yyyyMMdd and a four-digit sequence. The next one is one
// past that day's highest payment number, whatever contract the payment belongs to.
void TstPayments::numbering()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    setClock(2024, 5, 17);
    // An empty table starts the day at 0001.
    QCOMPARE(payments::NextPaymentNumber(d), QStringLiteral("I202405170001"));
    // Other days and other documents do not count; gaps are not filled.
    addPayment(d, "C1", 1, 1, "I202405160099");
    addPayment(d, "C1", 1, 1, "I202405180005");
    addPayment(d, "C1", 1, 1, "I202405170003");
    // A contract number carrying the same date lives in TContract and is not counted.
    d.execute("insert into TContract (BillID) values ('C202405170050')");
    // The highest number of the 17th is 0003, so the next is 0004, even though 0001 and 0002 were
    // never used.
    QCOMPARE(payments::NextPaymentNumber(d), QStringLiteral("I202405170004"));
    addPayment(d, "C1", 1, 1, "I202405170009");
    // 0009 gives 0010: the sequence is counted as a number and padded to four digits.
    QCOMPARE(payments::NextPaymentNumber(d), QStringLiteral("I202405170010"));
    // Another day.
    setClock(2024, 5, 18, 0);
    // At midnight of the 18th that day already counts, and its stored 0005 gives 0006.
    QCOMPARE(payments::NextPaymentNumber(d), QStringLiteral("I202405180006"));
    setClock(2024, 5, 19, 23);
    // The 19th has no payments, so even at 23:00 it starts at 0001.
    QCOMPARE(payments::NextPaymentNumber(d), QStringLiteral("I202405190001"));
}

// The number shown on opening is taken again when the payment is stored, from the clock's day and
// not from the payment date.
void TstPayments::numberTakenWhenStored()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    setClock(2024, 5, 17);
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    addContract(d, "C202405010001", 1000, client);

    TfrmContractHKEdit dialog;
    dialog.setOpenerState(-1, "C202405010001", 1000);
    QVERIFY(dialog.ReadyData());
    // The number in the box on opening is a preview from the clock's day.
    QCOMPARE(dialog.EditBillID->text(), QStringLiteral("I202405170001"));
    QCOMPARE(dialog.EditClientName->text(), QStringLiteral("华东广告"));
    // Another workstation stores the number shown meanwhile; the payment date changes.
    addPayment(d, "C-other", 5, client, "I202405170001");
    dialog.dtOcrtime->setDate(QDate(2024, 4, 30));
    dialog.EditTotal->setText("100");
    dlg::Script script;
    // A real mouse click on the save button, so the dialog's own click handling runs.
    QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
    QVERIFY(script.texts().isEmpty());
    QVERIFY(dialog.saved());
    const db::Rows row = d.query("select BillID, BillType, ClientID, OcrYear, OcrMonth, OcrDay, HKTotal, OcrTime"
                                 " from TContractHK where MainBillID='C202405010001'");
    QCOMPARE(row.size(), 1);
    QCOMPARE(row.value(0, "BillID").toString(), QStringLiteral("I202405170002"));   // the date it was made
    QCOMPARE(row.value(0, "BillType").toInt(), 1);
    QCOMPARE(row.value(0, "ClientID").toLongLong(), client);
    // OcrYear, OcrMonth and OcrDay are text parts of the chosen payment date, with the month
    // zero-padded, while the number keeps the clock's day.
    QCOMPARE(row.value(0, "OcrYear").toString(), QStringLiteral("2024"));
    QCOMPARE(row.value(0, "OcrMonth").toString(), QStringLiteral("04"));
    QCOMPARE(row.value(0, "OcrDay").toString(), QStringLiteral("30"));
    QCOMPARE(row.value(0, "HKTotal").toDouble(), 100.0);
    // The stored time keeps 10:00, the hour the clock was pinned at, while the date follows the
    // picker.
    QCOMPARE(dt::toDateTime(row.value(0, "OcrTime").toDouble()), QDateTime(QDate(2024, 4, 30), QTime(10, 0)));
    // After saving, the dialog shows the number actually stored.
    QCOMPARE(dialog.EditBillID->text(), QStringLiteral("I202405170002"));
}

// 9999 is the last four-digit sequence. Once it is stored, asking for another number that day
// throws BillNumberError with reason Exhausted.
void TstPayments::lastNumberOfTheDayRefused()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    setClock(2024, 5, 17);
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    addContract(d, "C1", 1000, client);
    addPayment(d, "C-other", 5, client, "I202405179999");
    try {
        payments::NextPaymentNumber(d);
        // Reached only if no exception was thrown.
        QFAIL("a 10,000th number was made");
    } catch (const BillNumberError &e) {
        QCOMPARE(e.reason(), BillNumberError::Exhausted);
    }
    // The dialog opens with an empty number and cannot save.
    TfrmContractHKEdit dialog;
    dialog.setOpenerState(-1, "C1", 1000);
    // Created before ReadyData so that the message shown while opening is captured.
    dlg::Script script;
    // Opening still succeeds; the exhausted day shows one message and leaves the number box empty.
    QVERIFY(dialog.ReadyData());
    QCOMPARE(dialog.EditBillID->text(), QString());
    QCOMPARE(script.shown().size(), 1);
    dialog.EditTotal->setText("100");
    script.clear();
    // SaveData is called directly. It fails before writing anything, with a message that begins
    // with the exhausted-day text.
    QVERIFY(!dialog.SaveData());
    QCOMPARE(script.texts().size(), 1);
    QVERIFY(script.texts().first().startsWith(QStringLiteral("当天的回款单号已经用完")));
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C1'"), 0);
    // The failed save also left no row with a null or empty number.
    QCOMPARE(count(d, "select count(*) from TContractHK where BillID is null or BillID=''"), 0);
}

// Each row stores a contract and its payments, then types an amount into a new payment or into one
// of the stored ones. message is the single box expected (empty when saved), and finStu is the
// contract state afterwards.
void TstPayments::paymentTable_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<QList<double>>("paid");     // stored payments of the contract
    QTest::addColumn<int>("edit");               // index into paid; -1 a new payment
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");        // empty: saved
    QTest::addColumn<int>("finStu");             // after the attempt

    // %1 is filled with the amount the typed payment may reach, in two decimals.
    const QString over = QStringLiteral("您输入的回款金额大于应收挂帐金额:%1！");
    const QString malformed = QStringLiteral("回款金额只能是不超过两位小数的正数！");
    const QString none = QStringLiteral("请输入回款仅额！");
    QTest::newRow("400 of 1000 leaves it open") << 1000.0 << QList<double>{} << -1 << "400" << "" << 0;
    // 400 + 600 = 1000 reaches the total, so the contract is written complete together with the
    // payment.
    QTest::newRow("600 after 400 finishes") << 1000.0 << QList<double>{400} << -1 << "600" << "" << 1;
    QTest::newRow("600.01 after 400 refused") << 1000.0 << QList<double>{400} << -1 << "600.01"
                                              << over.arg("600.00") << 0;
    // When editing, the limit is the open 400 plus the row's own 600. Lowering the row to 400
    // leaves 400 open and FinStu 0.
    QTest::newRow("editing 600 down to 400 leaves it open") << 1000.0 << QList<double>{600} << 0 << "400" << "" << 0;
    QTest::newRow("editing 600 to 500") << 1000.0 << QList<double>{600} << 0 << "500" << "" << 0;
    QTest::newRow("editing 600 to 1000 finishes") << 1000.0 << QList<double>{600} << 0 << "1000" << "" << 1;
    // With 600 and 300 paid, editing the 600 allows the open 100 plus its own 600, which is
    // 700.00. So 700.01 is refused.
    QTest::newRow("editing over its own limit") << 1000.0 << QList<double>{600, 300} << 0 << "700.01"
                                                << over.arg("700.00") << 0;
    // In cents, 30 − 10 = 20 is open, so 0.20 exactly finishes the contract and 0.21 is one cent
    // over.
    QTest::newRow("0.30 with 0.10 paid takes 0.20") << 0.30 << QList<double>{0.10} << -1 << "0.20" << "" << 1;
    QTest::newRow("0.30 with 0.10 paid refuses 0.21") << 0.30 << QList<double>{0.10} << -1 << "0.21"
                                                      << over.arg("0.20") << 0;
    // The contract starts complete at 1000 of 1000 and stays so. Nothing is open, so even one cent
    // is refused with 0.00.
    QTest::newRow("nothing open") << 1000.0 << QList<double>{1000} << -1 << "0.01" << over.arg("0.00") << 1;
    QTest::newRow("exactly 4.35 of 4.35") << 4.35 << QList<double>{} << -1 << "4.35" << "" << 1;
    // In cents, 29 + 115 = 144 equals the total, so the payment fits and completes the contract.
    QTest::newRow("1.15 after 0.29 of 1.44") << 1.44 << QList<double>{0.29} << -1 << "1.15" << "" << 1;
    // Zero and empty text get the "enter an amount" message, not the format message.
    QTest::newRow("zero") << 1000.0 << QList<double>{} << -1 << "0" << none << 0;
    QTest::newRow("empty") << 1000.0 << QList<double>{} << -1 << "" << none << 0;
    // Letters, a sign or a third decimal get the format message.
    QTest::newRow("text") << 1000.0 << QList<double>{} << -1 << "abc" << malformed << 0;
    QTest::newRow("negative") << 1000.0 << QList<double>{} << -1 << "-5" << malformed << 0;
    QTest::newRow("three decimals") << 1000.0 << QList<double>{} << -1 << "1.005" << malformed << 0;
}

void TstPayments::paymentTable()
{
    QFETCH(double, total);
    QFETCH(QList<double>, paid);
    QFETCH(int, edit);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(int, finStu);

    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    setClock(2024, 5, 17);
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    // The starting FinStu comes from reachesTotal on cents, so a fully paid contract starts
    // complete.
    const double paidSum = std::accumulate(paid.begin(), paid.end(), 0.0);
    addContract(d, "C1", total, client, payments::reachesTotal(payments::toCents(paidSum), payments::toCents(total)));
    // Row IDs in the order of paid, so that edit can pick one by index.
    QList<qint64> ids;
    for (double amount : paid)
        ids << addPayment(d, "C1", amount, client);

    TfrmContractHKEdit dialog;
    // A new payment passes -1 and an edit passes the stored row's ID. Either way the open amount
    // is read from the database.
    dialog.setOpenerState(edit < 0 ? -1 : ids[edit], "C1", openAmount(d, "C1"));
    QVERIFY(dialog.ReadyData());
    dialog.EditTotal->setText(typed);   // past the box's own filter: the save checks again
    dlg::Script script;
    // click() on the save button runs the same path as a user's click, and script captures any
    // message.
    dialog.cmdSave->click();
    QCOMPARE(script.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(dialog.saved(), message.isEmpty());
    QCOMPARE(stateOf(d, "C1"), finStu);
    // Only a saved new payment adds a row. A saved edit changes its row in place, and a refused
    // attempt adds nothing.
    const qint64 expectedRows = paid.size() + (message.isEmpty() && edit < 0 ? 1 : 0);
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C1'"), expectedRows);
    if (message.isEmpty()) {
        // A new payment is the row with the highest ID. Its amount must equal, in cents, what
        // parseCents reads from the typed text.
        const qint64 id = edit < 0 ? d.scalar("select max(ID) from TContractHK").toLongLong() : ids[edit];
        QCOMPARE(payments::toCents(d.scalar("select HKTotal from TContractHK where ID=?", {id}).toDouble()),
                 *payments::parseCents(typed));
    } else if (edit >= 0) {
        // A refused edit leaves the stored amount untouched.
        QCOMPARE(d.scalar("select HKTotal from TContractHK where ID=?", {ids[edit]}).toDouble(), paid[edit]);
    }
}

// Each row lists the commits in order, the text the box then shows and the cents stored on save.
// Full-width digits and the ideographic full stop become ASCII; letters and Chinese numerals are
// dropped.
void TstPayments::typedThroughInputMethod_data()
{
    // What a Chinese input method commits, one piece at a time, into the amount box.
    QTest::addColumn<QStringList>("commits");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("cents");
    QTest::newRow("ideographic full stop") << QStringList{"1", "2", QStringLiteral("。"), "5"} << "12.5" << qint64(1250);
    QTest::newRow("full-width digits") << QStringList{QStringLiteral("１"), QStringLiteral("２"), QStringLiteral("３")}
                                       << "123" << qint64(12300);
    QTest::newRow("full-width point, one commit") << QStringList{QStringLiteral("１２．３４")} << "12.34" << qint64(1234);
    QTest::newRow("letters refused") << QStringList{"4", "x", QStringLiteral("五"), "2"} << "42" << qint64(4200);
}

void TstPayments::typedThroughInputMethod()
{
    QFETCH(QStringList, commits);
    QFETCH(QString, shown);
    QFETCH(qint64, cents);
    // The contract total is 1000, so every amount here is within the limit.
    NewPaymentOf fixture(1000.0);
    db::Database &d = fixture.folder.db();
    TfrmContractHKEdit &dialog = *fixture.dialog;
    QVERIFY(dialog.ReadyData());
    for (const QString &commit : commits) {
        // Each commit is sent as its own QInputMethodEvent straight to the amount box, the way an
        // input method delivers text, with no key events.
        QInputMethodEvent event;
        event.setCommitString(commit);
        QApplication::sendEvent(dialog.EditTotal, &event);
    }
    QCOMPARE(dialog.EditTotal->text(), shown);
    dlg::Script script;
    dialog.cmdSave->click();
    QCOMPARE(script.texts(), QStringList());
    // The only payment row holds the committed amount, compared in cents.
    QCOMPARE(payments::toCents(d.scalar("select HKTotal from TContractHK").toDouble()), cents);
}

// The dialog was opened with one open amount, but the save reads the database again and sees the
// amount another workstation has changed.
void TstPayments::limitRecheckedWhenWritten()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    addContract(d, "C1", 1000, client);
    addPayment(d, "C1", 400, client);

    TfrmContractHKEdit dialog;
    dialog.setOpenerState(-1, "C1", openAmount(d, "C1"));   // 600 when the list was read
    QVERIFY(dialog.ReadyData());
    addPayment(d, "C1", 200, client);   // another workstation
    dialog.EditTotal->setText("600");
    dlg::Script script;
    // 600 fitted when the dialog was opened, but now only 1000 − 400 − 200 = 400 is open. The save
    // refuses with 400.00 and writes nothing.
    QVERIFY(!dialog.SaveData());
    QCOMPARE(script.texts(), QStringList{QStringLiteral("您输入的回款金额大于应收挂帐金额:400.00！")});
    QCOMPARE(count(d, "select count(*) from TContractHK"), 2);

    // The contract was deleted meanwhile.
    d.execute("delete from TContract");
    dialog.EditTotal->setText("100");
    script.clear();
    // With no contract row, the save is refused with its own message and the two stored payments
    // stay.
    QVERIFY(!dialog.SaveData());
    QCOMPARE(script.texts(), QStringList{QStringLiteral("回款记录对应的合同已经不存在，不能保存！")});
    QCOMPARE(count(d, "select count(*) from TContractHK"), 2);
}

// A payment is only written together with the contract state. If the state cannot be written,
// neither is the payment.
void TstPayments::failedStateWriteLeavesNoPayment()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    addContract(d, "C1", 1000, client);
    const qint64 id = addPayment(d, "C1", 400, client);
    // A SQLite trigger that aborts every update of TContract, so any save that also writes the
    // contract state fails at that write.
    d.execute("create trigger refuse_state before update on TContract begin select raise(abort, 'refused by test'); end");

    dlg::Script script;
    // A new payment and a change of a stored one: neither is written without the state.
    for (qint64 paymentID : {qint64(-1), id}) {
        TfrmContractHKEdit dialog;
        // 600 is within the limit in both cases, so the refusal comes from the trigger and not
        // from the limit check.
        dialog.setOpenerState(paymentID, "C1", 600);
        QVERIFY(dialog.ReadyData());
        dialog.EditTotal->setText("600");
        script.clear();
        QVERIFY(!dialog.SaveData());
        // Exactly one message per attempt: the storage error.
        QCOMPARE(script.shown().size(), 1);
        QVERIFY(script.texts().first().startsWith(QStringLiteral("存储数据发生错误！")));
    }
    // Still only the original row, holding 400. Neither the new payment nor the changed amount
    // survived the failed state write.
    QCOMPARE(count(d, "select count(*) from TContractHK"), 1);
    QCOMPARE(d.scalar("select HKTotal from TContractHK").toDouble(), 400.0);
    // The failed saves left no transaction open.
    QVERIFY(!d.inTransaction());
}

// Deleting a payment recomputes only its own contract's state, in the same step as the delete.
void TstPayments::deletingReopensContract()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    // Both contracts start complete, each fully paid.
    addContract(d, "C1", 1000, client, 1);
    const qint64 first = addPayment(d, "C1", 400, client);
    addPayment(d, "C1", 600, client);
    addContract(d, "C2", 500, client, 1);
    addPayment(d, "C2", 500, client);

    // Removing 400 of C1's 1000 leaves 600 paid, so C1 is written open again.
    QVERIFY(payments::deletePayment(d, first));
    QCOMPARE(stateOf(d, "C1"), 0);
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C1'"), 1);
    QCOMPARE(stateOf(d, "C2"), 1);   // other contracts keep their state
    // A second delete of the same ID returns false and changes nothing.
    QVERIFY(!payments::deletePayment(d, first));   // already gone: nothing happens

    // A failure leaves the payment and the state as they were.
    const qint64 c2 = d.scalar("select ID from TContractHK where MainBillID='C2'").toLongLong();
    // The same aborting trigger as in failedStateWriteLeavesNoPayment.
    d.execute("create trigger refuse_state before update on TContract begin select raise(abort, 'refused by test'); end");
    // Unlike the dialog paths, deletePayment lets the database error through as db::DbError. The
    // payment row and C2's state stay as they were.
    QVERIFY_THROWS_EXCEPTION(db::DbError, payments::deletePayment(d, c2));
    QCOMPARE(count(d, "select count(*) from TContractHK where MainBillID='C2'"), 1);
    QCOMPARE(stateOf(d, "C2"), 1);
}

// A payment whose contract number exists in no TContract row can still be listed, opened and
// deleted.
void TstPayments::paymentOfVanishedContract()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    const qint64 id = addPayment(d, "C-gone", 250, client, "I202401010007");

    RecordSet list(d);
    // openPayments still lists it under that number.
    payments::openPayments(list, "C-gone");
    QCOMPARE(list.recordCount(), 1);
    TfrmContractHKEdit dialog;
    // The dialog is opened with 0 open and reads number, customer and amount from the payment row
    // itself.
    dialog.setOpenerState(id, "C-gone", 0);
    QVERIFY(dialog.ReadyData());
    QCOMPARE(dialog.EditBillID->text(), QStringLiteral("I202401010007"));
    QCOMPARE(dialog.EditClientName->text(), QStringLiteral("华东广告"));   // its own customer
    QCOMPARE(dialog.EditTotal->text(), QStringLiteral("250.00"));
    // The delete succeeds even though there is no contract state to update.
    QVERIFY(payments::deletePayment(d, id));
    QCOMPARE(count(d, "select count(*) from TContractHK"), 0);
}

// Opening a stored payment fills every box from its row. A payment that cannot be read stops
// before the dialog shows.
void TstPayments::dialogShowsStoredPayment()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    addContract(d, "C1", 1000, client);
    // 123.4 is stored, so the dialog must pad it to two decimals.
    const qint64 id = addPayment(d, "C1", 123.4, client, "I202401010003");
    d.execute("update TContractHK set Desp='首付' where ID=?", {id});

    TfrmContractHKEdit dialog;
    // The open amount 876.6 leaves this payment out.
    dialog.setOpenerState(id, "C1", 876.6);
    QVERIFY(dialog.ReadyData());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("新增/修改合同回款记录"));
    QCOMPARE(dialog.EditBillID->text(), QStringLiteral("I202401010003"));
    QCOMPARE(dialog.EditTotal->text(), QStringLiteral("123.40"));
    QCOMPARE(dialog.EditDesp->text(), QStringLiteral("首付"));
    // The picker shows the date addPayment stored, 2024-05-02.
    QCOMPARE(dialog.dtOcrtime->date(), QDate(2024, 5, 2));
    // An edit's limit adds back the row's own amount: 876.6 + 123.4 = 1000.00, which is 100000
    // cents.
    QCOMPARE(dialog.limitCents(), qint64(100000));
    QVERIFY(dialog.EditBillID->isReadOnly());
    QVERIFY(dialog.EditClientName->isReadOnly());

    // A payment that cannot be read: the message, and no dialog.
    d.execute("alter table TContractHK rename to TContractHKGone");
    dlg::Script script;
    // With the table renamed, reading the payment fails. EditContractHK returns false after one
    // message starting with the read error, and no dialog is shown.
    QVERIFY(!EditContractHK(id, "C1", 0));
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.texts().first().startsWith(QStringLiteral("读取数据库发生错误")));
}

// Drives the dialog with keys only, first cancelling one and then filling and saving another.
void TstPayments::dialogKeysAndCancel()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const qint64 client = addCustomer(d, QStringLiteral("华东广告"));
    addContract(d, "C1", 1000, client);

    // Esc closes without a row.
    testsupport::onNextDialog([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    // The handler registered above presses Escape in the dialog EditContractHK opens. The call
    // returns false and no row exists.
    QVERIFY(!EditContractHK(-1, "C1", 1000));
    QCOMPARE(count(d, "select count(*) from TContractHK"), 0);

    // Typing: the box refuses a third decimal and letters; Enter moves on; Tab runs
    // amount, remark, save; Enter on the focused save button saves.
    TfrmContractHKEdit dialog;
    dialog.setOpenerState(-1, "C1", 1000);
    QVERIFY(dialog.ReadyData());
    dialog.show();
    // The window must be active before focus and key clicks reach its boxes.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.EditTotal->setFocus();
    // "12a.345": the letter is dropped and the third decimal refused, leaving 12.34.
    QTest::keyClicks(dialog.EditTotal, "12a.345");
    QCOMPARE(dialog.EditTotal->text(), QStringLiteral("12.34"));
    // Return in the amount box moves focus on without saving.
    QTest::keyClick(dialog.EditTotal, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.EditDesp);
    QVERIFY(!dialog.saved());
    dialog.EditDesp->insert(QStringLiteral("现金"));
    QTest::keyClick(dialog.EditDesp, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.cmdSave);
    // Return on the focused save button saves both the amount and the remark.
    QTest::keyClick(dialog.cmdSave, Qt::Key_Return);
    QVERIFY(dialog.saved());
    QCOMPARE(d.scalar("select HKTotal from TContractHK").toDouble(), 12.34);
    QCOMPARE(d.scalar("select Desp from TContractHK").toString(), QStringLiteral("现金"));
}

// Without a database connection, the dialog is not opened.
void TstPayments::missingDatabase()
{
    testsupport::ProgramFolder folder;
    // Closing the data module's connection leaves the opener no database.
    folder.dm->closeConnection();
    dlg::Script script;
    // EditContractHK returns false after a single message of kind Error.
    QVERIFY(!EditContractHK(-1, "C1", 1000));
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().kind, dlg::Kind::Error);
}

// Opens a new payment with pinned clock and data, so each grab shows the same number and contents.
void TstPayments::screenshot()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    setClock(2024, 5, 17);
    const qint64 client = addCustomer(d, QStringLiteral("华东广告传媒有限公司"));
    addContract(d, "C1", 1000, client);
    TfrmContractHKEdit dialog;
    dialog.setOpenerState(-1, "C1", 1000);
    QVERIFY(dialog.ReadyData());
    dialog.EditTotal->setText("600.00");
    testsupport::grabIfAsked(&dialog, "payment-dialog.png");
}

// QTEST_MAIN supplies main(), creates the QApplication the dialogs need and runs every slot. The
// moc include follows because TstPayments is declared in this .cpp.
QTEST_MAIN(TstPayments)
#include "tst_payments.moc"
