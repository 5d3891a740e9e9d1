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
    reopen(rows,
           QStringLiteral("select TContract.SalerID,TEmployee.Name as name,Sum(Total) as TotalA from TContract"
                          " left join TEmployee on TEmployee.ID=TContract.SalerID where 1=1 ")
               // The name follows from the identity (TEmployee.ID is its key), so grouping by
               // the identity alone gives the same rows without comparing names.
               + p + QStringLiteral(" Group by TContract.SalerID Order by TContract.SalerID"),
           params);
}

void openByGGP(RecordSet &rows, const Period &period)
{
    db::Params params;
    const QString p = periodCondition(period, params);
    reopen(rows,
           QStringLiteral("SELECT GGPID,GGPCode,GGPName,Sum(Total) as Total from TContractDetail"
                          " where MainID in (Select ID from TContract where 1=1 ")
               // Texts are equal under NOCASE exactly when they are under the program's own
               // collation (ASCII letters without case, other characters as they are), which
               // costs a conversion per comparison; it orders the few groups that share a space.
               + p + QStringLiteral(") group by GGPID,GGPCode COLLATE NOCASE,GGPName COLLATE NOCASE"
                                    " order by GGPID,GGPCode,GGPName"),
           params);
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
