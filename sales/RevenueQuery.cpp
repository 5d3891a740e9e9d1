#include "RevenueQuery.h"

#include "ContractListQuery.h"

namespace revenue {

namespace {

// " and RecDate>=? and RecDate<?" with its two values, as the contract list builds it.
QString periodCondition(const Period &period, db::Params &params)
{
    contractlist::Filter f;
    f.useDate = true;
    f.start = period.start;
    f.end = period.end;
    return contractlist::conditions(f, params);
}

// The lines in the order of the ad-space groups, with the contract and total of each.
const char *const kGroupOrderIndex = "IX_TContractDetail_GGPID_GGPCode_GGPName";
// The walk through every line pays when the period holds more than this share (1/n) of
// the contracts: from about three months of a company's contracts on, sorting the
// period's lines takes longer than the walk.
constexpr qint64 kWalkShare = 20;

bool hasIndex(db::Database &database, const QString &name)
{
    return database.scalar(QStringLiteral("select count(*) from sqlite_master where type='index' and name=?"), {name})
               .toLongLong()
           > 0;
}

void reopen(RecordSet &rows, const QString &sql, const db::Params &params)
{
    rows.close();
    rows.setSql(sql, params);
    rows.open();
}

}  // namespace

void openBySaler(RecordSet &rows, const Period &period)
{
    db::Params params;
    const QString p = periodCondition(period, params);
    // The period's contracts are summed per salesperson first; each name is then read
    // once, by its identity. A row whose salesperson is not on the staff says so, with
    // its identity, so that several such rows can be told apart.
    reopen(rows,
           QStringLiteral("select Sums.SalerID as SalerID,coalesce(TEmployee.Name,case"
                          " when Sums.SalerID is null then '（无）'"
                          " when Sums.SalerID<=0 then '（无）['||cast(Sums.SalerID as integer)||']'"
                          " else '（已删除）['||cast(Sums.SalerID as integer)||']' end) as name,"
                          "Sums.TotalA as TotalA from"
                          " (select SalerID,Sum(Total) as TotalA from TContract where 1=1 ")
               + p
               + QStringLiteral(" Group by SalerID) as Sums left join TEmployee on TEmployee.ID=Sums.SalerID"
                                " Order by Sums.SalerID"),
           params);
}

Query byGGPQuery(db::Database &database, const Period &period)
{
    Query q;
    const QString p = periodCondition(period, q.params);
    const QString periodIDs = QStringLiteral(" and MainID in (Select ID from TContract where 1=1 ") + p
                              + QStringLiteral(")");

    // A long period reads a good part of the lines anyway: walking all of them in group
    // order through the index that holds what is summed beats sorting the period's lines.
    // The range of the period's contract identities rules most other lines out before
    // their contract is looked up; when the period's contracts fill that range without a
    // gap (contracts are mostly registered in date order), the range alone decides.
    const db::Rows span =
        database.query(QStringLiteral("select count(*),min(ID),max(ID) from TContract where 1=1 ") + p, q.params);
    const qint64 periodContracts = span.rows.first().value(0).toLongLong();
    // All contracts are reckoned by the span of their identities (deleted ones counted
    // too): two look-ups, where counting them would read a whole index on a cold start.
    if (periodContracts > 0 && hasIndex(database, QLatin1String(kGroupOrderIndex))
        && periodContracts * kWalkShare
               > database.scalar(QStringLiteral("select max(ID)-min(ID)+1 from TContract")).toLongLong()) {
        const qint64 first = span.rows.first().value(1).toLongLong();
        const qint64 last = span.rows.first().value(2).toLongLong();
        const bool gapless = last - first + 1 == periodContracts;
        q.sql = QStringLiteral("SELECT GGPID,GGPCode,GGPName,Sum(Total) as Total from TContractDetail INDEXED BY ")
                + QLatin1String(kGroupOrderIndex) + QStringLiteral(" where MainID>=? and MainID<=?")
                + (gapless ? QString() : periodIDs)
                + QStringLiteral(" group by GGPID,GGPCode,GGPName order by GGPID,GGPCode,GGPName");
        db::Params walkParams{first, last};
        if (!gapless)
            walkParams += q.params;
        q.params = walkParams;
        return q;
    }
    q.sql = QStringLiteral("SELECT GGPID,GGPCode,GGPName,Sum(Total) as Total from TContractDetail where 1=1") + periodIDs
            // Texts are equal under NOCASE exactly when they are under the program's own
            // collation (ASCII letters without case, other characters as they are), which
            // costs a conversion per comparison; it orders the few groups that share a space.
            + QStringLiteral(" group by GGPID,GGPCode COLLATE NOCASE,GGPName COLLATE NOCASE"
                             " order by GGPID,GGPCode,GGPName");
    return q;
}

void openByGGP(RecordSet &rows, const Period &period)
{
    const Query q = byGGPQuery(rows.database(), period);
    reopen(rows, q.sql, q.params);
}

void openByTime(RecordSet &rows, const Period &period, bool byQuarter, bool byMonth)
{
    QString groups = QStringLiteral("OcrYear");
    if (byQuarter)
        groups += QStringLiteral(",OcrQuarter");
    if (byMonth)
        groups += QStringLiteral(",OcrMonth");
    db::Params params;
    const QString p = periodCondition(period, params);
    reopen(rows,
           QStringLiteral("select ") + groups + QStringLiteral(",Sum(Total) as TotalA from TContract where 1=1 ") + p
               + QStringLiteral(" Group by ") + groups + QStringLiteral(" Order by ") + groups,
           params);
}

void openByClient(RecordSet &rows, const Period &period)
{
    // The period's contracts are read once and summed per customer; each customer then
    // comes by its identity.
    db::Params params;
    const QString p = periodCondition(period, params);
    reopen(rows,
           QStringLiteral("select TBuy.*,Sums.Total as Total From TBuy join (Select ClientID,Sum(Total) as Total"
                          " from TContract where 1=1 ")
               + p + QStringLiteral(" Group by ClientID) as Sums on Sums.ClientID=TBuy.ID"),
           params);
}

void openContracts(RecordSet &rows, const Period &period, Group group, const QVariant &key)
{
    db::Params params;
    QString condition = periodCondition(period, params);
    switch (group) {
    case Group::Saler:
        condition += QStringLiteral(" and SalerID is ?");   // "is": also the contracts without one
        break;
    case Group::GGP:
        condition += QStringLiteral(" and ID in (Select MainID from TContractDetail where GGPID=?)");
        break;
    case Group::Client:
        condition += QStringLiteral(" and ClientID=?");
        break;
    }
    params << key;
    contractlist::open(rows, condition, params);
}

}  // namespace revenue
