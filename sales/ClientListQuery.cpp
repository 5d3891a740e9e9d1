/*
 * Builds the customer list. conditions() turns a Filter into " and …" clauses with their bound
 * values in placeholder order, and open() appends that text to the fixed query for formal
 * customers.
 */
#include "ClientListQuery.h"

namespace clientlist {

QStringList listAreaNames()
{
    return {QStringLiteral("本市"), QStringLiteral("国内其他地区"), QStringLiteral("境外(含港、澳、台)")};
}

QString conditions(const Filter &filter, db::Params &params)
{
    QString sql;
    if (!filter.text.isEmpty()) {
        sql += QStringLiteral(" and (Name like ? ESCAPE '\\' or Code like ? ESCAPE '\\')");
        const QString pattern = db::likeAnywhere(filter.text);
        // One pattern per placeholder, name first, then code; an empty text adds neither the
        // clause nor any value.
        params << pattern << pattern;
    }
    if (filter.areaClass >= 0) {
        sql += QStringLiteral(" and AreaClass=?");
        params << filter.areaClass;
    }
    return sql;
}

void open(RecordSet &list, const QString &condition, const db::Params &params)
{
    list.close();
    list.setSql(QStringLiteral("select * from TBuy where ClientType=1 and UserType=0 ") + condition
                    + QStringLiteral(" Order by Code "),
                params);
    list.setUpdateTable(QStringLiteral("TBuy"));
    list.open();
}

DeleteCheck checkDelete(db::Database &database, qint64 clientID)
{
    try {
        const QVariant used =
            database.scalar(QStringLiteral("Select count(*) from TContract where ClientID=?"), {clientID});
        return used.toLongLong() > 0 ? DeleteCheck::UsedByContract : DeleteCheck::Allowed;
    } catch (const db::DbError &) {
        return DeleteCheck::CheckFailed;
    }
}

}  // namespace clientlist
