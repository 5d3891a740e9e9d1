/*
 * Handles money amounts as whole cents: parsing typed text, bounding and rounding stored doubles,
 * and formatting. It also numbers payments and reads a contract's stored state, meaning its
 * customer, its total and the sum of its other payments. savePayment and deletePayment run that
 * read, the limit check, the write and the FinStu update inside one transaction, so the stored
 * completion state follows the stored payments. The list openers build the tracking list, with its
 * computed NeedRcv, and the per-contract payment lists.
 */
#include "ContractPayments.h"

#include "BillNumber.h"
#include "DateTime.h"
#include "uPub.h"

#include <QRegularExpression>
#include <cmath>

namespace payments {

// Blanks anywhere are dropped after the half-width conversion, so "6 00" reads as 600. The
// eight-digit limit caps the result at kMaxAmountCents. Example: ".5" gives an empty whole part,
// so 0, and decimals "50", so 50 cents.
std::optional<qint64> parseCents(const QString &text)
{
    QString s = HalfWidthNumber(text);
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    static const QRegularExpression amount(QStringLiteral("^([0-9]{0,8})(?:\\.([0-9]{0,2}))?$"));
    const QRegularExpressionMatch m = amount.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 whole = m.captured(1).isEmpty() ? 0 : m.captured(1).toLongLong();
    // Pads on the right: "5" becomes "50" and an empty capture becomes "00", so "600." is 60000.
    const QString decimals = m.captured(2).leftJustified(2, QLatin1Char('0'));
    return whole * 100 + decimals.toLongLong();
}

// Example: 999999999999.99 times 100 rounds to 99999999999999, exactly the bound, so it is
// accepted. NaN and infinities are refused by isfinite.
bool withinTotalBound(double amount)
{
    // Compared in cents, rounded as toCents rounds, so the bound itself is inside.
    return std::isfinite(amount) && std::fabs(std::round(amount * 100.0)) <= double(kMaxTotalCents);
}

qint64 toCents(double amount)
{
    // Held just past the bound beyond it, so that no conversion overflows; the callers
    // refuse such amounts through withinTotalBound.
    if (!withinTotalBound(amount))
        return std::isnan(amount) ? 0 : (amount < 0 ? -(kMaxTotalCents + 1) : kMaxTotalCents + 1);
    // Rounded on the figure's 15 significant digits, as the grid shows it: 2.135 is
    // stored as 2.13499999…, shows as 2.14 and so is 214 cents here too; a plain
    // llround(amount * 100) would make it 213 and refuse a payment of the 2.14 shown.
    return std::llround(QString::number(amount * 100.0, 'g', 15).toDouble());
}

QString centsText(qint64 cents)
{
    // Example: -50 gives magnitude 50, so "-", "0" and "50" make "-0.50".
    const qint64 magnitude = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString NextPaymentNumber(db::Database &database)
{
    // The day of the database's clock, as the payments have always been numbered.
    QDate day;
    try {
        // The database's clock is used, so every workstation numbers by the same day.
        day = dt::toDate(database.scalar(QStringLiteral("select Now()")).toDouble());
    } catch (const db::DbError &e) {
        // Wrapped so that callers of the numbering catch a single error type.
        throw BillNumberError(BillNumberError::ReadFailed, e.message());
    }
    if (!day.isValid())
        throw BillNumberError(BillNumberError::ReadFailed, QStringLiteral("no date from Now()"));
    return NextBillNumber(database, QStringLiteral("TContractHK"), QStringLiteral("I"), day);
}

ContractState contractState(db::Database &database, const QString &billID, qint64 exceptPaymentID)
{
    ContractState state;
    // savePayment then reports ContractMissing, because found stays false.
    if (billID.isEmpty())
        return state;   // an empty number names no contract
    const db::Rows contract = database.query(
        QStringLiteral("select ClientID, Total from TContract where BillID=? order by ID limit 1"), {billID});
    if (contract.isEmpty())
        return state;
    state.found = true;
    state.clientID = contract.value(0, QStringLiteral("ClientID")).toLongLong();
    const double total = contract.value(0, QStringLiteral("Total")).toDouble();
    state.totalInBound = withinTotalBound(total);
    // Still filled when out of bound, where it is capped; totalInBound tells callers not to use it
    // then.
    state.totalCents = toCents(total);
    state.paidCents = paidCents(database, billID, exceptPaymentID);
    return state;
}

qint64 paidCents(db::Database &database, const QString &billID, qint64 exceptPaymentID)
{
    // Summed cent by cent, so that stored binary fractions cannot add up to a cent less.
    const db::Rows paid = database.query(
        QStringLiteral("select HKTotal from TContractHK where MainBillID=? and ID<>?"), {billID, exceptPaymentID});
    qint64 sum = 0;
    for (const auto &row : paid.rows)
        sum += toCents(row.at(0).toDouble());
    return sum;
}

qint64 limitCents(const ContractState &state)
{
    // Example: a total of 100000 cents with other payments of 60000 gives 40000. When a payment is
    // edited, its own old amount is excluded, so it counts toward the limit. The result is
    // negative when the others already exceed the total.
    return state.totalCents - state.paidCents;
}

bool reachesTotal(qint64 paidCents, qint64 totalCents)
{
    // Requiring a positive sum keeps a contract whose total is 0 and which has no payments from
    // counting as finished.
    return paidCents > 0 && paidCents >= totalCents;
}

SaveResult savePayment(db::Database &database, Payment &payment, qint64 *limitOut)
{
    // Every refusal below returns before the first write, so nothing has changed when one comes
    // back.
    db::Transaction transaction(database);
    const ContractState state = contractState(database, payment.mainBillID, payment.id);
    if (!state.found)
        return SaveResult::ContractMissing;
    if (!state.totalInBound)
        return SaveResult::TotalOutOfRange;
    const bool isNew = payment.id < 0;
    qint64 clientID = payment.clientID;
    QString billID = payment.billID;
    // An edited payment keeps its stored customer whatever the caller passed, and keeps its stored
    // number when the caller's is empty.
    if (!isNew) {
        const db::Rows stored = database.query(
            QStringLiteral("select ClientID, BillID from TContractHK where ID=?"), {payment.id});
        if (stored.isEmpty())
            return SaveResult::PaymentMissing;
        clientID = stored.value(0, QStringLiteral("ClientID")).toLongLong();
        if (billID.isEmpty())
            billID = stored.value(0, QStringLiteral("BillID")).toString();
    } else {
        // A new payment always takes the contract's customer and ignores payment.clientID.
        clientID = state.clientID;
    }
    const qint64 limit = limitCents(state);
    // Reported before the check, so a refused caller can show the limit.
    if (limitOut)
        *limitOut = limit;
    if (payment.cents > limit)
        return SaveResult::OverLimit;

    // The number is taken here, inside the transaction, so two workstations saving on
    // the same day cannot both take the same serial; an empty number is never stored.
    if (billID.isEmpty())
        billID = NextPaymentNumber(database);

    // The date parts are stored as texts: a four-digit year and a zero-padded month and day.
    const QDateTime when = dt::toDateTime(payment.ocrTime);
    // The order matches the column lists of both the insert and the update; the update appends the
    // ID for its where clause.
    const db::Params values{billID,
                            1,   // 应收回款: every payment recorded here
                            clientID,
                            payment.mainBillID,
                            payment.ocrTime,
                            double(payment.cents) / 100.0,
                            payment.desp.isEmpty() ? QVariant() : QVariant(payment.desp),
                            when.toString(QStringLiteral("yyyy")),
                            when.toString(QStringLiteral("MM")),
                            when.toString(QStringLiteral("dd"))};
    qint64 id = payment.id;
    if (isNew) {
        database.execute(QStringLiteral("insert into TContractHK (BillID, BillType, ClientID, MainBillID, OcrTime, "
                                        "HKTotal, Desp, OcrYear, OcrMonth, OcrDay) values (?,?,?,?,?,?,?,?,?,?)"),
                         values);
        id = database.lastInsertId();
    } else {
        db::Params withID = values;
        withID << payment.id;
        database.execute(QStringLiteral("update TContractHK set BillID=?, BillType=?, ClientID=?, MainBillID=?, "
                                        "OcrTime=?, HKTotal=?, Desp=?, OcrYear=?, OcrMonth=?, OcrDay=? where ID=?"),
                         withID);
    }
    // Example: total 100000, others 60000, this payment 40000 gives a sum of 100000, so FinStu
    // becomes 1. An edit that lowers the sum sets it back to 0. The update reaches every contract
    // carrying that number.
    const bool finished = reachesTotal(state.paidCents + payment.cents, state.totalCents);
    database.execute(QStringLiteral("update TContract set FinStu=? where BillID=?"),
                     {finished ? 1 : 0, payment.mainBillID});
    transaction.commit();

    // Copied back only after the commit, so a throw leaves the caller's Payment as it was.
    payment.id = id;
    payment.billID = billID;
    payment.clientID = clientID;
    return SaveResult::Saved;
}

void updateFinishState(db::Database &database, const QString &billID)
{
    // It opens no transaction of its own, which is why deletePayment calls it inside its
    // transaction.
    const ContractState state = contractState(database, billID);
    if (!state.found)
        return;
    database.execute(QStringLiteral("update TContract set FinStu=? where BillID=?"),
                     {reachesTotal(state.paidCents, state.totalCents) ? 1 : 0, billID});
}

bool deletePayment(db::Database &database, qint64 paymentID)
{
    db::Transaction transaction(database);
    // The contract's number is read before the row goes, so FinStu can be worked out from the
    // payments left.
    const db::Rows stored =
        database.query(QStringLiteral("select MainBillID from TContractHK where ID=?"), {paymentID});
    if (stored.isEmpty())
        return false;
    database.execute(QStringLiteral("delete from TContractHK where ID=?"), {paymentID});
    updateFinishState(database, stored.value(0, QStringLiteral("MainBillID")).toString());
    transaction.commit();
    return true;
}

void openTrackList(RecordSet &list, const contractlist::Filter &filter, StateFilter state)
{
    db::Params params;
    QString condition = contractlist::conditions(filter, params);
    // The enum values are the stored FinStu values, 0 and 1; AllStates adds no condition.
    if (state == InExecution || state == Finished) {
        condition += QStringLiteral(" and FinStu=?");
        params << int(state);
    }
    list.close();
    list.setSql(QStringLiteral("select TContract.*,(Select Name from TEmployee where ID=TContract.SalerID) as SalerName,"
                               "(Select Sum(HKTotal) from TContractHK where MainBillID=TContract.BillID) as HasRcv,"
                               "(Select Name from TBuy where ID=TContract.ClientID) as ClientName"
                               " from TContract where 1=1 ")
                    + condition + QStringLiteral(" Order by BillID desc"),
                params);
    // Added once per record set; reopening the same set keeps the field that is already there.
    if (!list.isComputedField(QStringLiteral("NeedRcv")))
        list.addComputedField(QStringLiteral("NeedRcv"), [](const RecordSet &set, int row) -> QVariant {
            const double total = set.value(row, QStringLiteral("Total")).toDouble();
            const double received = set.value(row, QStringLiteral("HasRcv")).toDouble();   // null: 0
            // Beyond the bound, cents are not reliable, so the plain difference of the doubles is
            // shown.
            if (!withinTotalBound(total) || !withinTotalBound(received))
                return total - received;   // beyond what is kept to the cent
            // Example: Total 0.3 against a database sum of 0.1 + 0.2 slightly above 0.3 gives 30 -
            // 30 cents, which shows as 0.00 rather than a tiny negative.
            return double(toCents(total) - toCents(received)) / 100.0;
        });
    list.open();
}

void openPayments(RecordSet &list, const QString &billID)
{
    list.close();
    list.setSql(QStringLiteral("Select * from TContractHK where MainBillID=? Order by OcrTime"), {billID});
    list.open();
}

void openPayment(RecordSet &row, qint64 paymentID)
{
    row.close();
    // An ID of -1 matches no row, so the set opens empty.
    row.setSql(QStringLiteral("select TContractHK.*,(Select Name from TBuy where ID=TContractHK.ClientID) as ClientName"
                              " from TContractHK where ID=?"),
               {paymentID});
    row.open();
}

}  // namespace payments
