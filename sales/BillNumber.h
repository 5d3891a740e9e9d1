// Document numbers: a prefix letter, the day as yyyyMMdd and a four-digit serial within
// that day ("C202403150001"). Contracts and payments number the same way.
#pragma once

#include "Db.h"

#include <QDate>
#include <QString>
#include <stdexcept>

// No number could be made: the look-up failed (the caller must not save without a
// number), or the day already has its 9999th number (another one would repeat or outgrow
// the serial).
class BillNumberError : public std::runtime_error {
public:
    enum Reason { ReadFailed, Exhausted };
    BillNumberError(Reason reason, const QString &detail);
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

constexpr int kLastBillSerial = 9999;

// The next number of the day in table.BillID: one more than the numeric maximum of the
// day's serials (so "…00010" follows "…0009" whatever their widths), "0001" for the first.
// Serials that are not all digits are ignored. Call it inside the transaction that stores
// the number. Throws BillNumberError (ReadFailed, Exhausted after 9999).
// table is one of the program's own table names, never user text.
QString NextBillNumber(db::Database &database, const QString &table, const QString &prefix,
                       const QDate &day);
