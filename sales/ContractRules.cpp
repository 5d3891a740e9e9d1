/*
 * Implements the shared contract rules as free functions over plain values and the database. The
 * contract number is handed to the common bill-number generator with table TContract and prefix
 * "C". The period and amount helpers work on day numbers and doubles, and every rounding goes
 * through Round2, which reuses the amount text. The booking check reads other contracts through
 * their TContractDetail lines on the space and turns the rows into conflict records, which
 * ConflictText, CheckUse and ClashMessage format.
 */
#include "ContractRules.h"

#include "BillNumber.h"
#include "DateTime.h"
#include "uPub.h"

#include <cfenv>
#include <cmath>

namespace contract {

QString NextContractNumber(db::Database &database, const QDate &day)
{
    return NextBillNumber(database, QStringLiteral("TContract"), QStringLiteral("C"), day);
}

PeriodTexts PeriodTextsOf(const QDate &recDate)
{
    // Integer division maps months 1-3 to 1, 4-6 to 2 and so on: August gives (8 - 1) / 3 + 1 = 3,
    // shown as "03".
    const int quarter = (recDate.month() - 1) / 3 + 1;
    // The quarter is always 1..4, so the fixed leading "0" gives two digits.
    return {recDate.toString(QStringLiteral("yyyy")), QStringLiteral("0%1").arg(quarter),
            recDate.toString(QStringLiteral("MM"))};
}

int PeriodDays(double pubStart, double pubEnd)
{
    // Flooring drops the time of day: a start of 45000.75 and an end of 45002.1 give 45002 - 45000
    // + 1 = 3 days.
    const double days = std::floor(pubEnd) - std::floor(pubStart) + 1;
    // An end on a day before the start makes days zero or negative, which counts as one day.
    return days > 0 ? int(days) : 1;
}

std::optional<double> QuantityFor(int days, int unit)
{
    switch (unit) {
    case UnitDay:
        return double(days);
    case UnitMonth:
        // 45 days give 1.5; 365 days give 12.1666..., rounded to 12.17.
        return Round2(days / 30.0);
    case UnitYear:
        return Round2(days / 365.0);
    default:
        return std::nullopt;
    }
}

double Round2(double value)
{
    // The shown text is the rounding rule.
    return AmountText(value).toDouble();
}

double LineTotal(double price, double qty, double pubCust, double makeCust)
{
    // Only the sum is rounded, not each product or fee.
    return Round2(price * qty + pubCust + makeCust);
}

qint64 StoredMakeCust(double makeCust)
{
    // nearbyint rounds in the current mode; make sure it is to-nearest-even.
    const int mode = std::fegetround();
    // The caller's rounding mode is read first and restored right after, so code running later
    // keeps its own mode.
    std::fesetround(FE_TONEAREST);
    const double whole = std::nearbyint(makeCust);
    std::fesetround(mode);
    return qint64(whole);
}

double ContractTotal(double preTotal, double otherCust, double zk)
{
    // Not rounded here; callers round if they need to.
    return preTotal + otherCust - zk;
}

QVector<BookingConflict> FindBookingConflicts(db::Database &database, int ggpID, double pubStart,
                                              double pubEnd, int ownContractID)
{
    // Whole days: the other contract starts before midnight after this contract's last
    // day and ends at or after midnight at the start of its first day. The stored values
    // carry a time of day, so both bounds are day boundaries.
    const double firstDay = std::floor(pubStart);
    // An exclusive bound on the day after the last day, so a start stored late on the last day
    // still counts.
    const double dayAfterLast = std::floor(pubEnd) + 1;
    // The subquery takes every contract with any line on the space; a checked contract without a
    // positive identity binds -1 in place of its own.
    const db::Rows rows = database.query(
        QStringLiteral("select BillID, PubStart, PubEnd from TContract "
                       "where ID in (select MainID from TContractDetail where GGPID = ?1) "
                       "and PubStart < ?2 and PubEnd >= ?3 and PubEnd > 100 "
                       "and ID <> ?4 "
                       "order by PubStart, BillID"),
        {ggpID, dayAfterLast, firstDay, ownContractID > 0 ? ownContractID : -1});

    QVector<BookingConflict> conflicts;
    conflicts.reserve(rows.size());
    for (const auto &r : rows.rows)
        conflicts.append({r[0].toString(), r[1].toDouble(), r[2].toDouble()});
    return conflicts;
}

QString ConflictText(const QVector<BookingConflict> &conflicts)
{
    QString text;
    // Each conflict, the last included, ends with a line break.
    for (const BookingConflict &c : conflicts)
        text += QStringLiteral("合同：") + c.billID + QStringLiteral(" 合同期间 ") + dt::format(c.pubStart) +
                QLatin1Char('~') + dt::format(c.pubEnd) + QLatin1Char('\n');
    return text;
}

QString CheckUse(db::Database &database, int ggpID, double pubStart, double pubEnd, int ownContractID)
{
    return ConflictText(FindBookingConflicts(database, ggpID, pubStart, pubEnd, ownContractID));
}

QString ClashMessage(const QString &ggpCode, const QString &conflicts)
{
    // The conflict text goes after the line break, so each conflict appears on its own line under
    // the heading.
    return QStringLiteral("选定广告位[ ") + ggpCode +
           QStringLiteral(" ]的已签定档期与当前合同的期间有冲突，有冲突的合同号为：\n") + conflicts;
}

}  // namespace contract
