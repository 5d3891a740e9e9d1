// The contract list's query and its delete rule. No widgets here.
#pragma once

#include "RecordSet.h"

#include <QDate>
#include <QString>

namespace contractlist {

// The filter bar. Texts match anywhere in their column and are taken literally (quotes,
// % and _ included); empty texts and an unused date range add no condition.
struct Filter {
    bool useDate = false;     // 登记时间: the registration date lies in [start, end + 1 day)
    QDate start;
    QDate end;
    QString salerName;        // part of the salesperson's name
    QString billID;           // part of the contract number
    QString trueContractNo;   // part of the official contract number
    QString clientName;       // part of the customer's name
};

// The date condition (when used) and one condition per non-empty text, with their
// bound values; appended to the list's statement.
QString conditions(const Filter &filter, db::Params &params);

// Opens the list: every column of TContract with SalerName and ClientName, newest
// number first. Throws db::DbError.
void open(RecordSet &list, const QString &condition = QString(), const db::Params &params = {});

enum class DeleteResult {
    Deleted,    // the contract and its payments are gone
    Finished,   // refused: the contract is finished (FinStu 1)
    Missing,    // no such contract any more; nothing was deleted
};

// Deletes the contract and its payments (TContractHK rows whose MainBillID is its
// number) in one transaction; its lines and attachments stay. The stored state is
// checked inside the transaction. Throws db::DbError; nothing is deleted then.
DeleteResult deleteContract(db::Database &database, qint64 contractID);

}  // namespace contractlist
