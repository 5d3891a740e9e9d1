#include "uGGPStatus.h"

#include "DateTime.h"

#include <QRegularExpression>
#include <stdexcept>

namespace ggpstatus {

SqlCondition StatusFilterCondition(int status, const QDate &today, const QString &view)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(view).hasMatch())
        throw std::invalid_argument("bookings view name is not an identifier");

    // Whole days: "on or after today" is on or after today's midnight, "on or before
    // today" is before tomorrow's midnight.
    const double day = dt::fromDate(today);
    const double nextDay = dt::fromDate(today.addDays(1));
    const QString from = QStringLiteral("(Select GGPID from ") + view + QStringLiteral(" where ");
    switch (status) {
    case Idle:
        // GGPID is never null in a booking; the guard keeps one stray null from hiding
        // every space (NOT IN over a set holding a null is never true).
        return {QStringLiteral(" and ID Not in ") + from + QStringLiteral("PubEnd>=? and GGPID is not null)"),
                {day}};
    case Booked:
        return {QStringLiteral(" and ID in ") + from + QStringLiteral("PubStart>=?)"), {day}};
    case Publishing:
        return {QStringLiteral(" and ID in ") + from + QStringLiteral("PubEnd>=? and PubStart<?)"), {day, nextDay}};
    default:
        return {};
    }
}

int RowStatus(double pubStart, double pubEnd, double now)
{
    if (now < pubStart)
        return StuBooked;
    if (now > pubEnd)
        return StuIdle;
    if (pubEnd <= dt::kBlankBelow)
        return StuIdle;
    return StuPublishing;
}

int RowStatus(const QVariant &pubStart, const QVariant &pubEnd, double now)
{
    const auto days = [](const QVariant &v) { return v.isNull() ? 0.0 : v.toDouble(); };
    return RowStatus(days(pubStart), days(pubEnd), now);
}

QString RowStatusText(int code)
{
    switch (code) {
    case StuIdle:
        return QStringLiteral("空闲");
    case StuBooked:
        return QStringLiteral("预定");
    case StuPublishing:
        return QStringLiteral("发布中");
    default:
        return QString();
    }
}

// The latest line of the space G: one step down the index on (GGPID, ID, MainID),
// which also holds the line's MainID.
static const char kLatestLineContract[] =
    "(Select MainID from TContractDetail where GGPID=G.ID Order by ID desc Limit 1)";

QString WithLatestContract(const QString &spaceRows, LatestColumns columns)
{
    QString sql = QStringLiteral("Select G.*,LC.PubStart as PubStart,LC.PubEnd as PubEnd");
    if (columns == LatestColumns::Full)
        sql += QStringLiteral(",LC.PubContent as PubContent,LC.ClientID as ClientID,LB.Name as ClientName");
    sql += QStringLiteral(" from (") + spaceRows + QStringLiteral(") G left join TContract LC on LC.ID=")
           + QLatin1String(kLatestLineContract);
    if (columns == LatestColumns::Full)
        sql += QStringLiteral(" left join TBuy LB on LB.ID=LC.ClientID");
    return sql;
}

qint64 LatestContractID(db::Database &database, qint64 ggpId)
{
    const QVariant id = database.scalar(
        QStringLiteral("Select MainID from TContractDetail where GGPID=? Order by ID desc Limit 1"), {ggpId});
    return id.isNull() ? 0 : id.toLongLong();
}

}  // namespace ggpstatus
