/*
 * Builds the due follow-up SQL condition and counts the TBuy rows that match it.
 */
#include "DueFollowUp.h"

#include "DateTime.h"

QString DueFollowUpCondition(const QDate &today, db::Params &params)
{
    params << dt::fromDate(today.addDays(1));
    return QStringLiteral(" and TrackDate<? and TrackStu=0 and not (%1)").arg(QLatin1String(kNeverTrackedCustomer));
}

qint64 CountDueFollowUps(db::Database &database, const QDate &today)
{
    db::Params params;
    const QString condition = DueFollowUpCondition(today, params);
    // The "1=1" lets the condition, which starts with " and", be appended directly.
    return database.scalar(QStringLiteral("select count(*) from TBuy where 1=1") + condition, params).toLongLong();
}
