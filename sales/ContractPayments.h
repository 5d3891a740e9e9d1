// Payments received against contracts (TContractHK rows, which name their contract by
// its number, TContractHK.MainBillID = TContract.BillID): the payment number, amounts in
// cents, the writes that keep a contract's completion state (FinStu) in step with its
// payments, and the payment tracking's lists. No widgets here.
#pragma once

#include "ContractListQuery.h"
#include "RecordSet.h"

#include <QString>
#include <optional>

namespace payments {

// ---- amounts
// Amounts are compared in whole cents, so that 0.10 + 0.20 reaches 0.30 exactly.

constexpr qint64 kMaxAmountCents = 9999999999;   // 99999999.99, what the amount box holds

// The largest contract total (and receivable) kept: 999999999999.99. Up to it every cent
// survives the stored floating-point number; far beyond it cents are lost and whole cents
// no longer fit 64 bits.
constexpr qint64 kMaxTotalCents = 99999999999999;
// Whether an amount is a number within plus or minus that bound.
bool withinTotalBound(double amount);

// A typed amount: digits with at most one point and two decimals, blanks ignored
// ("600", "600.5", " 600.01 ", ".5"); full-width digits and "。" or "．" as the point
// are read as an input method types them (HalfWidthNumber). None for anything else: letters, a sign, a third
// decimal, more than eight whole digits. An empty text reads as 0.
std::optional<qint64> parseCents(const QString &text);
// A stored amount to the nearest cent (half away from zero). An amount beyond the bound
// gives kMaxTotalCents + 1 with its sign (NaN gives 0): check withinTotalBound first.
qint64 toCents(double amount);
// Cents as an amount is shown: "600.00", "-0.50".
QString centsText(qint64 cents);

// ---- payment number

// "I" + the database's date (select Now()) as yyyyMMdd + a four-digit serial of that day.
// Call it inside the transaction that stores the number. Throws BillNumberError
// (BillNumber.h) when it cannot be read or after the day's 9999th payment.
QString NextPaymentNumber(db::Database &database);

// ---- what a payment may be

// The contract a payment belongs to, as stored.
struct ContractState {
    bool found = false;
    qint64 clientID = 0;
    qint64 totalCents = 0;
    bool totalInBound = true;   // see withinTotalBound; totalCents is of no use otherwise
    qint64 paidCents = 0;   // every payment of the contract
};
// Reads the contract with that number and the sum of its payments, leaving out the
// payment exceptPaymentID (-1: none). Throws db::DbError.
ContractState contractState(db::Database &database, const QString &billID, qint64 exceptPaymentID = -1);

// The sum of the payments stored for the contract with that number, leaving out the
// payment exceptPaymentID (-1: none). Throws db::DbError.
qint64 paidCents(db::Database &database, const QString &billID, qint64 exceptPaymentID = -1);

// The most a payment may be: the contract's total less its other payments (so when a
// payment is changed, what is open plus the payment's own old amount).
qint64 limitCents(const ContractState &state);

// A contract is finished (FinStu 1) exactly when its payments reach its total.
bool reachesTotal(qint64 paidCents, qint64 totalCents);

// ---- writes

struct Payment {
    qint64 id = -1;            // -1: a new payment
    QString billID;            // empty: numbered when it is stored
    QString mainBillID;        // the contract's number
    qint64 clientID = 0;       // a new payment takes the contract's customer
    double ocrTime = 0;        // day number with the time of day
    qint64 cents = 0;
    QString desp;
};

enum class SaveResult {
    Saved,
    OverLimit,         // the amount is above what the contract leaves open; see limitCents
    ContractMissing,   // no contract has that number (any more)
    PaymentMissing,    // the payment being changed was deleted elsewhere
    TotalOutOfRange,   // the contract's total is beyond kMaxTotalCents: no limit can be worked out
};

// Writes the payment and its contract's FinStu in one transaction, re-checking the limit
// against the stored rows. A new payment gets its number and customer here. On Saved the
// payment holds its identity, number and customer; limitCents receives the limit that
// was checked. Throws db::DbError or BillNumberError; nothing is written then.
SaveResult savePayment(db::Database &database, Payment &payment, qint64 *limitCents = nullptr);

// Deletes one payment and sets its contract's FinStu from the payments left, in one
// transaction. A payment whose contract no longer exists is deleted all the same.
// False when no such payment is stored (nothing changed). Throws db::DbError.
bool deletePayment(db::Database &database, qint64 paymentID);

// Sets FinStu of the contract with that number from its stored payments (inside the
// caller's transaction). Nothing when the contract does not exist. Throws db::DbError.
void updateFinishState(db::Database &database, const QString &billID);

// ---- the payment tracking's lists

// Execution-state filter of the tracking list: 执行中, 已完成, 全部 (the list's positions).
enum StateFilter { InExecution = 0, Finished = 1, AllStates = 2 };

// Opens the tracking list: the contract list's columns with HasRcv (the sum of the
// contract's payments, null when it has none) and the computed NeedRcv (Total - HasRcv,
// to the cent), filtered as the contract list filters, then by state; newest number
// first. Throws db::DbError.
void openTrackList(RecordSet &list, const contractlist::Filter &filter, StateFilter state);

// Opens the payments of the contract with that number, by payment date; every column of
// TContractHK. Throws db::DbError.
void openPayments(RecordSet &list, const QString &billID);

// Opens one payment with the name of its customer (ClientName); empty for -1 or a
// payment that is gone. Throws db::DbError.
void openPayment(RecordSet &row, qint64 paymentID);

}  // namespace payments
