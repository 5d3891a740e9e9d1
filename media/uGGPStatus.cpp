#include "uGGPStatus.h"

#include "DateTime.h"

#include <QRegularExpression>
#include <stdexcept>

namespace ggpstatus {

SqlCondition StatusFilterCondition(int status, const QDate &today, const QString &bookings)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(bookings).hasMatch())
        throw std::invalid_argument("bookings table name is not an identifier");

    // Whole days: "on or after today" is on or after today's midnight, "on or before
    // today" is before tomorrow's midnight.
    const double day = dt::fromDate(today);
    const double nextDay = dt::fromDate(today.addDays(1));
    // Each space is looked up in the bookings by its ID: one step down the index on
    // (GGPID, PubEnd, PubStart) or (GGPID, PubStart), rather than a set made of every line.
    const QString booking = QStringLiteral("exists (Select 1 from ") + bookings
                            + QStringLiteral(" B where B.GGPID=TGGP.ID and ");
    switch (status) {
    case Idle:
        return {QStringLiteral(" and not ") + booking + QStringLiteral("B.PubEnd>=?)"), {day}};
    case Booked:
        return {QStringLiteral(" and ") + booking + QStringLiteral("B.PubStart>=?)"), {day}};
    case Publishing:
        // The end is the selective date (most bookings have started by today); "+" keeps
        // the start's index out of the plan.
        return {QStringLiteral(" and ") + booking + QStringLiteral("B.PubEnd>=? and +B.PubStart<?)"),
                {day, nextDay}};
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
    // A line whose contract row is gone has no contract to open, as the list shows.
    const QVariant id = database.scalar(
        QStringLiteral("Select ID from TContract where ID="
                       "(Select MainID from TContractDetail where GGPID=? Order by ID desc Limit 1)"),
        {ggpId});
    return id.isNull() ? 0 : id.toLongLong();
}

}  // namespace ggpstatus
