#include "ContractListQuery.h"

#include "DateTime.h"
#include "ListNames.h"

namespace contractlist {

QString conditions(const Filter &filter, db::Params &params)
{
    QString sql;
    // Whole days: from the start of the first day up to the start of the day after the last.
    if (filter.useDate && filter.start.isValid() && filter.end.isValid()) {
        sql += QStringLiteral(" and RecDate>=? and RecDate<?");
        params << dt::fromDate(filter.start) << dt::fromDate(filter.end.addDays(1));
    }
    if (!filter.salerName.isEmpty()) {
        // A few salespeople share all contracts, so a part of a name often matches most of
        // them: the list then reads them in number order, checking the salesperson from the
        // number's index, rather than gathering every match's contracts and sorting them
        // all ("+" keeps the salesperson's index out of the row order; the footer's sum
        // still reads it). A customer's contracts are few: they come from its own index.
        sql += QStringLiteral(" and +SalerID in (Select ID from TEmployee where Name like ? ESCAPE '\\')");
        params << db::likeAnywhere(filter.salerName);
    }
    if (!filter.billID.isEmpty()) {
        sql += QStringLiteral(" and BillID like ? ESCAPE '\\'");
        params << db::likeAnywhere(filter.billID);
    }
    if (!filter.clientName.isEmpty()) {
        sql += QStringLiteral(" and ClientID in (Select ID from TBuy where Name like ? ESCAPE '\\')");
        params << db::likeAnywhere(filter.clientName);
    }
    if (!filter.trueContractNo.isEmpty()) {
        sql += QStringLiteral(" and TrueContractNo like ? ESCAPE '\\'");
        params << db::likeAnywhere(filter.trueContractNo);
    }
    return sql;
}

void open(RecordSet &list, const QString &condition, const db::Params &params)
{
    list.close();
    // The salespeople's and customers' names are read once for the whole list rather
    // than looked up for every row, which would double the statement's time.
    listnames::AddNameField(list, QStringLiteral("SalerName"), QStringLiteral("SalerID"),
                            QStringLiteral("select ID, Name from TEmployee"));
    listnames::AddNameField(list, QStringLiteral("ClientName"), QStringLiteral("ClientID"),
                            QStringLiteral("select ID, Name from TBuy order by ID"));
    list.setSql(QStringLiteral("select * from TContract where 1=1 ") + condition + QStringLiteral(" Order by BillID desc"),
                params);
    list.setUpdateTable(QStringLiteral("TContract"));
    list.open();
}

DeleteResult deleteContract(db::Database &database, qint64 contractID)
{
    db::Transaction transaction(database);
    const db::Rows rows =
        database.query(QStringLiteral("select BillID, FinStu from TContract where ID=?"), {contractID});
    if (rows.isEmpty())
        return DeleteResult::Missing;
    if (rows.value(0, QStringLiteral("FinStu")).toLongLong() == 1)
        return DeleteResult::Finished;
    // A contract without a number has no payments of its own: an empty number would
    // match stray payments that belong to no contract.
    const QString billID = rows.value(0, QStringLiteral("BillID")).toString();
    if (!billID.isEmpty())
        database.execute(QStringLiteral("Delete from TContractHK where MainBillID=?"), {billID});
    database.execute(QStringLiteral("Delete from TContract where ID=?"), {contractID});
    transaction.commit();
    return DeleteResult::Deleted;
}

}  // namespace contractlist
