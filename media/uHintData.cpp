#include "uHintData.h"

#include "DateTime.h"
#include "uGGPStatus.h"

namespace hint {

namespace {

// Whether the space TGGP has a booking (a line of an existing contract, with the
// contract's dates) meeting the condition on B: one step down the bookings' index on
// (GGPID, PubEnd, PubStart) or (GGPID, PubStart) per space.
QString bookingOfSpace(const char *bookingCondition)
{
    return QStringLiteral("exists (Select 1 from TGGPBooking B where B.GGPID=TGGP.ID and %1)")
        .arg(QLatin1String(bookingCondition));
}

}  // namespace

ggpfilter::SqlQuery WindowCondition(Kind kind, const QDate &today, int days)
{
    const double day = dt::fromDate(today);
    switch (kind) {
    case Kind::Idle:
        // Most bookings have started by tomorrow: the end date is the selective one
        // ("+" keeps the start's index out of the plan).
        return {QStringLiteral(" and not ") + bookingOfSpace("B.PubEnd>=? and +B.PubStart<=?"),
                {day, dt::fromDate(today.addDays(1))}};
    case Kind::Posting:
        return {QStringLiteral(" and ") + bookingOfSpace("B.PubStart>=? and B.PubStart<?"),
                {day, dt::fromDate(today.addDays(days))}};
    case Kind::Expiry:
        return {QStringLiteral(" and ") + bookingOfSpace("B.PubEnd>=? and B.PubEnd<?"),
                {day, dt::fromDate(today.addDays(days))}};
    }
    return {};
}

ggpfilter::SqlQuery ReminderListQuery(Kind kind, const ggpfilter::TextFilters &filters, const QDate &today, int days)
{
    ggpfilter::SqlQuery q{QStringLiteral("Select ID,ClassCode,GGPCode,AreaClass,Address,MideaType,MideaStyle,"
                                         "[Size],Price,UseStu from TGGP where UseStu=1"),
                          {}};
    const ggpfilter::SqlQuery window = WindowCondition(kind, today, days);
    q.sql += window.sql;
    q.params += window.params;
    ggpfilter::AppendTextFilters(filters, ggpfilter::AddressMatch::AddressOnly, q);
    q.sql = ggpstatus::WithLatestContract(q.sql, ggpstatus::LatestColumns::Period);
    return q;
}

bool DayCounts::anyDue() const
{
    return unfinishedContracts > 0 || dueClients > 0 || idleSpaces > 0 || expiringSpaces > 0 || postingSpaces > 0;
}

DayCounts CountDayHints(db::Database &d, const QDate &today)
{
    const auto countSpaces = [&](Kind kind) {
        const ggpfilter::SqlQuery w = WindowCondition(kind, today, kDayHintDays);
        return d.scalar(QStringLiteral("Select Count(*) from TGGP where 1=1") + w.sql, w.params).toLongLong();
    };
    DayCounts c;
    c.unfinishedContracts = d.scalar(QStringLiteral("Select Count(*) from TContract where FinStu=0")).toLongLong();
    c.dueClients = d.scalar(QStringLiteral("Select Count(*) from TBuy where TrackDate<? and TrackStu=0"),
                            {dt::fromDate(today.addDays(1))})
                       .toLongLong();
    c.idleSpaces = countSpaces(Kind::Idle);
    c.expiringSpaces = countSpaces(Kind::Expiry);
    c.postingSpaces = countSpaces(Kind::Posting);
    return c;
}

}  // namespace hint
