// The contract rules that the contract editor, its line dialog and the benchmarks share:
// the contract number, the booking check, the period texts, line quantities and totals.
// No widgets here.
#pragma once

#include "Db.h"

#include <QDate>
#include <QString>
#include <QVector>
#include <optional>

namespace contract {

// Price unit of a space and of a contract line.
enum PriceUnit { UnitDay = 0, UnitMonth = 1, UnitYear = 2 };

// ---- contract number

// "C" + yyyyMMdd + four-digit serial, taken from the stored numbers of that day. Call it
// inside the transaction that stores the contract. Throws BillNumberError (BillNumber.h)
// when the look-up fails or after the day's 9999th contract.
QString NextContractNumber(db::Database &database, const QDate &day);

// ---- period texts (OcrYear, OcrQuarter, OcrMonth of the registration date)

struct PeriodTexts {
    QString year;      // "yyyy"
    QString quarter;   // "01" .. "04"
    QString month;     // "01" .. "12"
};
PeriodTexts PeriodTextsOf(const QDate &recDate);

// ---- lines

// Whole days of a period as the line dialog counts them: the end's day minus the start's
// day plus one (time of day ignored); 1 when that is not above 0.
int PeriodDays(double pubStart, double pubEnd);

// The quantity a new line gets for the period's days: the days for 天, days / 30 for 月,
// days / 365 for 年, to two decimals. None for an unknown unit.
std::optional<double> QuantityFor(int days, int unit);

// Rounded to two decimals, half away from zero (as amounts are shown).
double Round2(double value);

// price × quantity + publishing fee + production fee (the fee as typed), to two decimals.
double LineTotal(double price, double qty, double pubCust, double makeCust);

// The production fee as a line stores it: the nearest whole number, a half to the even
// neighbour (12.5 -> 12, 13.5 -> 14, 12.6 -> 13).
qint64 StoredMakeCust(double makeCust);

// ---- header totals

// Total = receivable + other costs - discount.
double ContractTotal(double preTotal, double otherCust, double zk);

// ---- booking check

struct BookingConflict {
    QString billID;
    double pubStart = 0;
    double pubEnd = 0;
};

// The other contracts with a line on the space whose period meets the period from
// pubStart's day to pubEnd's day (whole days: a stored start on or before the last day
// and a stored end on or after the first day). A contract without an end date (a stored
// end of 100 or less) never meets; one without a start meets every day up to its end.
// ownContractID (when above 0) is the checked contract's own identity, which is left out
// (by identity: two contracts without a number are still two contracts). Ordered by start.
// Throws db::DbError when the statement fails: the caller must not read that as "free".
QVector<BookingConflict> FindBookingConflicts(db::Database &database, int ggpID, double pubStart,
                                              double pubEnd, int ownContractID);

// The conflicts as the editor lists them, one line each:
// "合同：" + number + " 合同期间 " + start + "~" + end; empty when there is none.
QString ConflictText(const QVector<BookingConflict> &conflicts);

// FindBookingConflicts as text: empty when the space is free for the period.
// Throws db::DbError when the statement fails.
QString CheckUse(db::Database &database, int ggpID, double pubStart, double pubEnd, int ownContractID);

// The refusal of a space that another contract books in the period, with the conflict list.
QString ClashMessage(const QString &ggpCode, const QString &conflicts);

}  // namespace contract
