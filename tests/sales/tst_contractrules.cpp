// The contract rules: the booking check over whole days, the contract number, the
// period texts, the line quantity and totals, and the plans of the two look-ups.
#include "testsupport.h"

#include "BillNumber.h"
#include "ContractRules.h"
#include "DateTime.h"

namespace {

// Tests the contract rules in ContractRules and BillNumber against a fresh database for each case.
// The cases cover which stored contracts clash with a space's booking, how the clash list reads,
// how the next contract number is made and when it is refused, the year, quarter and month texts,
// the day count of a period, the quantity per unit, line totals with their stored fee, and which
// indexes the two look-ups use. Times are the doubles dt::fromDateTime makes, and 0.0 marks a
// missing date.
double at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return dt::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute)));
}

using testsupport::addBooking;

// Runs EXPLAIN QUERY PLAN with the same parameters and joins the last column of each plan row, its
// detail text, one per line, so index names can be searched for.
QString planOf(db::Database &d, const QString &sql, const db::Params &params)
{
    QStringList details;
    const db::Rows rows = d.query(QStringLiteral("explain query plan ") + sql, params);
    for (const auto &r : rows.rows)
        details << r.last().toString();
    return details.join(QLatin1Char('\n'));
}

}  // namespace

class TstContractRules : public QObject {
    Q_OBJECT
private slots:
    void bookingCheck_data();
    void bookingCheck();
    void conflictListText();
    void bookingCheckFailureIsAnError();
    void contractNumber_data();
    void contractNumber();
    void contractNumberRefusesAfter9999AndOnFailure();
    void periodTexts_data();
    void periodTexts();
    void periodDays_data();
    void periodDays();
    void quantity_data();
    void quantity();
    void lineTotalAndStoredFee_data();
    void lineTotalAndStoredFee();
    void lookUpsUseTheIndexes();
};

// This contract runs from 10 to 20 March (its pickers carry 10:15); other contracts on
// the same space carry their own times of day.
void TstContractRules::bookingCheck_data()
{
    QTest::addColumn<double>("otherStart");
    QTest::addColumn<double>("otherEnd");
    QTest::addColumn<QString>("otherBill");
    QTest::addColumn<int>("otherSpace");
    QTest::addColumn<bool>("conflict");

    // The other number belongs to a different contract, and the own number is the checked
    // contract's.
    const QString other = QStringLiteral("C202401010001");
    const QString own = QStringLiteral("C202402020002");
    // Whole days count: a booking that ends at any time on our first day, midnight included, still
    // overlaps, as does one that starts late on our last day.
    QTest::newRow("ends on our first day") << at(2024, 3, 1, 9) << at(2024, 3, 10, 9) << other << 1 << true;
    QTest::newRow("ends at midnight of our first day") << at(2024, 3, 1) << at(2024, 3, 10) << other << 1 << true;
    QTest::newRow("starts on our last day") << at(2024, 3, 20, 23) << at(2024, 3, 31, 9) << other << 1 << true;
    QTest::newRow("wholly inside") << at(2024, 3, 12, 9) << at(2024, 3, 15, 9) << other << 1 << true;
    QTest::newRow("wholly around") << at(2024, 3, 1, 9) << at(2024, 3, 31, 9) << other << 1 << true;
    QTest::newRow("same period") << at(2024, 3, 10, 10, 15) << at(2024, 3, 20, 10, 15) << other << 1 << true;
    // A booking that ends on the day before our first day, or starts on the day after our last, is
    // free whatever the time of day.
    QTest::newRow("back to back before") << at(2024, 3, 1, 9) << at(2024, 3, 9, 23, 59) << other << 1 << false;
    QTest::newRow("back to back after") << at(2024, 3, 21) << at(2024, 3, 31, 9) << other << 1 << false;
    // The checked contract's own booking is excluded by id even though its period matches.
    QTest::newRow("own contract left out") << at(2024, 3, 10, 9) << at(2024, 3, 20, 9) << own << 1 << false;
    QTest::newRow("own contract without a number left out") << at(2024, 3, 10, 9) << at(2024, 3, 20, 9) << QString()
                                                            << 1 << false;
    // An empty but non-null number is another contract and still clashes, unlike the null case
    // above.
    QTest::newRow("other contract without a number") << at(2024, 3, 10, 9) << at(2024, 3, 20, 9) << "" << 1 << true;
    QTest::newRow("another space") << at(2024, 3, 12, 9) << at(2024, 3, 15, 9) << other << 2 << false;
    // A missing end date (0.0) never clashes. A missing start date clashes only when the end falls
    // inside our period.
    QTest::newRow("no end date") << at(2024, 3, 1, 9) << 0.0 << other << 1 << false;
    QTest::newRow("no start date, ends inside") << 0.0 << at(2024, 3, 12, 9) << other << 1 << true;
    QTest::newRow("no start date, ends before") << 0.0 << at(2024, 3, 5, 9) << other << 1 << false;
}

void TstContractRules::bookingCheck()
{
    QFETCH(double, otherStart);
    QFETCH(double, otherEnd);
    QFETCH(QString, otherBill);
    QFETCH(int, otherSpace);
    QFETCH(bool, conflict);

    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    // The checked contract is the one booked here when it carries our number, or none at
    // all (a null number); "" is another contract that has no number.
    const qint64 booked = addBooking(d, otherBill, otherStart, otherEnd, otherSpace);
    const bool ours = otherBill.isNull() || otherBill == QLatin1String("C202402020002");
    // For our own booking its real id is passed, so it is excluded. Otherwise id + 100 is passed,
    // which matches no booking, so nothing is left out.
    const int ownID = ours ? int(booked) : int(booked) + 100;

    // The checked period is day 10 to day 20 of the month at 10:15 on space 1; only the calendar
    // days matter, as the rows above show.
    const auto found = contract::FindBookingConflicts(d, 1, at(2024, 3, 10, 10, 15), at(2024, 3, 20, 10, 15), ownID);
    QCOMPARE(found.size(), conflict ? 1 : 0);
    if (conflict)
        QCOMPARE(found.first().billID, otherBill);
    // CheckUse returns an empty text exactly when FindBookingConflicts finds nothing.
    QCOMPARE(contract::CheckUse(d, 1, at(2024, 3, 10, 10, 15), at(2024, 3, 20, 10, 15), ownID).isEmpty(), !conflict);
}

void TstContractRules::conflictListText()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    // Three bookings on space 7 are inserted out of start order; the last has no start date and
    // ends before the period.
    addBooking(d, QStringLiteral("C202403010002"), at(2024, 3, 15, 8), at(2024, 4, 30, 8), 7);
    addBooking(d, QStringLiteral("C202402010001"), at(2024, 2, 1, 8), at(2024, 3, 10, 8), 7);
    addBooking(d, QStringLiteral("C202402010009"), 0, at(2024, 3, 1, 8), 7);   // before the period

    // Each conflict on its own line, by start; no own contract leaves nothing out.
    QCOMPARE(contract::CheckUse(d, 7, at(2024, 3, 10), at(2024, 3, 20), -1),
             QStringLiteral("合同：C202402010001 合同期间 2024-02-01~2024-03-10\n"
                            "合同：C202403010002 合同期间 2024-03-15~2024-04-30\n"));
    // A start of 0 prints nothing before the tilde.
    QCOMPARE(contract::ConflictText({{QStringLiteral("C1"), 0, at(2024, 3, 1)}}),
             QStringLiteral("合同：C1 合同期间 ~2024-03-01\n"));   // no date shows blank
}

void TstContractRules::bookingCheckFailureIsAnError()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    // Dropping the view and the detail table makes the look-up fail, and CheckUse must throw
    // db::DbError instead of reporting that nothing clashes.
    d.execute(QStringLiteral("drop view V_GGPDate"));
    d.execute(QStringLiteral("drop table TContractDetail"));
    QVERIFY_THROWS_EXCEPTION(db::DbError, contract::CheckUse(d, 1, at(2024, 3, 1), at(2024, 3, 2), -1));
}

void TstContractRules::contractNumber_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("next");

    // Numbers are the prefix, the date as yyyyMMdd and a four-digit serial; with no number stored
    // for the day the serial is 0001.
    QTest::newRow("first of the day") << QStringList{} << QStringLiteral("C202403150001");
    QTest::newRow("other days ignored")
        << QStringList{QStringLiteral("C202403140123"), QStringLiteral("C202403160005")}
        << QStringLiteral("C202403150001");
    // Only the day's numbers count: the highest serial 0009 gives 0010, and another day's 0500 is
    // ignored.
    QTest::newRow("0009 then 0010")
        << QStringList{QStringLiteral("C202403150002"), QStringLiteral("C202403150009"),
                       QStringLiteral("C202403140500")}
        << QStringLiteral("C202403150010");
    // The numeric maximum, not the text maximum ("…0099" sorts after "…00123" as text).
    QTest::newRow("numeric maximum")
        << QStringList{QStringLiteral("C2024031500123"), QStringLiteral("C202403150099")}
        << QStringLiteral("C202403150124");
    // Serials that hold a non-digit, or are empty, are skipped, so the numeric maximum here is 3.
    QTest::newRow("serials that are not numbers ignored")
        << QStringList{QStringLiteral("C20240315abcd"), QStringLiteral("C20240315"), QStringLiteral("C202403150003")}
        << QStringLiteral("C202403150004");
    // A number with another prefix is not counted even on the same day.
    QTest::newRow("other prefix ignored")
        << QStringList{QStringLiteral("I202403150042")} << QStringLiteral("C202403150001");
}

void TstContractRules::contractNumber()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, next);

    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    // Only BillID is filled; the number rule reads nothing else.
    for (const QString &b : stored)
        d.execute(QStringLiteral("insert into TContract (BillID) values (?)"), {b});
    QCOMPARE(contract::NextContractNumber(d, QDate(2024, 3, 15)), next);
}

void TstContractRules::contractNumberRefusesAfter9999AndOnFailure()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    d.execute(QStringLiteral("insert into TContract (BillID) values ('C202403159998')"));
    // Serial 9998 gives 9999. Once 9999 exists, the next would need five digits, so the call
    // throws Exhausted instead.
    QCOMPARE(contract::NextContractNumber(d, QDate(2024, 3, 15)), QStringLiteral("C202403159999"));
    d.execute(QStringLiteral("insert into TContract (BillID) values ('C202403159999')"));
    try {
        contract::NextContractNumber(d, QDate(2024, 3, 15));
        QFAIL("a tenth-thousandth number was made");
    } catch (const BillNumberError &e) {
        QCOMPARE(e.reason(), BillNumberError::Exhausted);
    }

    // A payment-style number from another table and prefix; a failing look-up is
    // reported, never read as "first of the day".
    QCOMPARE(NextBillNumber(d, QStringLiteral("TContractHK"), QStringLiteral("I"), QDate(2024, 3, 15)),
             QStringLiteral("I202403150001"));
    try {
        NextBillNumber(d, QStringLiteral("NoSuchTable"), QStringLiteral("C"), QDate(2024, 3, 15));
        QFAIL("a failed look-up gave a number");
    } catch (const BillNumberError &e) {
        QCOMPARE(e.reason(), BillNumberError::ReadFailed);
    }
}

void TstContractRules::periodTexts_data()
{
    QTest::addColumn<QDate>("recDate");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("quarter");
    QTest::addColumn<QString>("month");
    // Year is four digits, and quarter and month are two-digit texts: months 1 to 3 are quarter
    // 01, month 4 is 02, month 9 is 03 and month 12 is 04.
    QTest::newRow("January") << QDate(2024, 1, 1) << "2024" << "01" << "01";
    QTest::newRow("February") << QDate(2024, 2, 29) << "2024" << "01" << "02";
    QTest::newRow("March") << QDate(2024, 3, 31) << "2024" << "01" << "03";
    QTest::newRow("April") << QDate(2023, 4, 1) << "2023" << "02" << "04";
    QTest::newRow("September") << QDate(2023, 9, 30) << "2023" << "03" << "09";
    QTest::newRow("December") << QDate(2025, 12, 31) << "2025" << "04" << "12";
}

void TstContractRules::periodTexts()
{
    QFETCH(QDate, recDate);
    QFETCH(QString, year);
    QFETCH(QString, quarter);
    QFETCH(QString, month);
    const contract::PeriodTexts t = contract::PeriodTextsOf(recDate);
    QCOMPARE(t.year, year);
    QCOMPARE(t.quarter, quarter);
    QCOMPARE(t.month, month);
}

void TstContractRules::periodDays_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("days");
    // Days are whole calendar dates counted inclusively, so a start at 18:00 and an end at 09:00
    // still give 31. The same day, an end before the start, and a missing end all give 1.
    QTest::newRow("1 to 31 March, later time at start") << at(2024, 3, 1, 18) << at(2024, 3, 31, 9) << 31;
    QTest::newRow("same day") << at(2024, 3, 5, 9) << at(2024, 3, 5, 9) << 1;
    QTest::newRow("end before start") << at(2024, 3, 5) << at(2024, 3, 1) << 1;
    QTest::newRow("no end") << at(2024, 3, 5) << 0.0 << 1;
    QTest::newRow("a year") << at(2023, 1, 1) << at(2023, 12, 31) << 365;
}

void TstContractRules::periodDays()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, days);
    QCOMPARE(contract::PeriodDays(start, end), days);
}

void TstContractRules::quantity_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("derived");
    QTest::addColumn<double>("qty");
    // Unit 0 is days, 1 is months of 30 days and 2 is years of 365, rounded to two places: 31/30
    // gives 1.03, 31/365 gives 0.08 and 45/30 gives 1.50. Unit 3 gives no value at all.
    QTest::newRow("31 days by day") << 31 << 0 << true << 31.0;
    QTest::newRow("31 days by month") << 31 << 1 << true << 1.03;
    QTest::newRow("31 days by year") << 31 << 2 << true << 0.08;
    QTest::newRow("30 days by month") << 30 << 1 << true << 1.00;
    QTest::newRow("365 days by year") << 365 << 2 << true << 1.00;
    QTest::newRow("1 day (end before start) by day") << 1 << 0 << true << 1.0;
    QTest::newRow("45 days by month, half up") << 45 << 1 << true << 1.50;
    QTest::newRow("unknown unit") << 31 << 3 << false << 0.0;
}

void TstContractRules::quantity()
{
    QFETCH(int, days);
    QFETCH(int, unit);
    QFETCH(bool, derived);
    QFETCH(double, qty);
    const auto q = contract::QuantityFor(days, unit);
    QCOMPARE(q.has_value(), derived);
    if (derived)
        QCOMPARE(*q, qty);
}

void TstContractRules::lineTotalAndStoredFee_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("pubCust");
    QTest::addColumn<double>("makeCust");
    QTest::addColumn<double>("total");
    QTest::addColumn<qint64>("storedFee");
    // The total is price times quantity plus both fees, for example 100*3+20+12.5 = 332.5. The
    // stored fee is rounded to an integer with halves going to the even neighbour: 12.5 becomes
    // 12, 13.5 becomes 14 and 12.6 becomes 13.
    QTest::newRow("fee 12.50") << 100.0 << 3.0 << 20.0 << 12.5 << 332.5 << qint64(12);
    QTest::newRow("fee 13.50") << 100.0 << 1.0 << 0.0 << 13.5 << 113.5 << qint64(14);
    QTest::newRow("fee 12.60") << 100.0 << 1.0 << 0.0 << 12.6 << 112.6 << qint64(13);
    QTest::newRow("fee 12.40") << 0.0 << 1.0 << 0.0 << 12.4 << 12.4 << qint64(12);
    QTest::newRow("quantity 1.03") << 1000.0 << 1.03 << 0.0 << 0.0 << 1030.0 << qint64(0);
    // The total itself rounds halves away from zero: 0.125 becomes 0.13.
    QTest::newRow("rounded half away") << 0.125 << 1.0 << 0.0 << 0.0 << 0.13 << qint64(0);
}

void TstContractRules::lineTotalAndStoredFee()
{
    QFETCH(double, price);
    QFETCH(double, qty);
    QFETCH(double, pubCust);
    QFETCH(double, makeCust);
    QFETCH(double, total);
    QFETCH(qint64, storedFee);
    QCOMPARE(contract::LineTotal(price, qty, pubCust, makeCust), total);
    QCOMPARE(contract::StoredMakeCust(makeCust), storedFee);
}

void TstContractRules::lookUpsUseTheIndexes()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    // The clash query must reach the detail rows through IX_TContractDetail_GGPID_ID and the
    // contracts by primary key; otherwise every booking check scans whole tables.
    const QString check = planOf(
        d,
        QStringLiteral("select BillID, PubStart, PubEnd from TContract "
                       "where ID in (select MainID from TContractDetail where GGPID = ?1) "
                       "and PubStart < ?2 and PubEnd >= ?3 and PubEnd > 100 and ID <> ?4 "
                       "order by PubStart, BillID"),
        {1, 2.0, 1.0, -1});
    QVERIFY2(check.contains(QStringLiteral("IX_TContractDetail_GGPID_ID")), qPrintable(check));
    QVERIFY2(check.contains(QStringLiteral("INTEGER PRIMARY KEY")), qPrintable(check));

    // The number query bounds BillID by the day's text range and LIKE prefix, so
    // IX_TContract_BillID can be used. It then keeps only all-digit serials from position 10 on
    // (one prefix letter plus eight date digits) and takes their numeric maximum.
    const QString number = planOf(
        d,
        QStringLiteral("select max(CAST(substr(BillID, ?1) AS INTEGER)) from TContract "
                       "where BillID >= ?2 and BillID < ?3 and BillID LIKE ?4 ESCAPE '\\' "
                       "and length(BillID) >= ?1 and substr(BillID, ?1) NOT GLOB '*[^0-9]*'"),
        {10, QStringLiteral("C20240315"), QStringLiteral("C20240316"), QStringLiteral("C20240315%")});
    QVERIFY2(number.contains(QStringLiteral("IX_TContract_BillID")), qPrintable(number));
}

QTEST_MAIN(TstContractRules)
#include "tst_contractrules.moc"
