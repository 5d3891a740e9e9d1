#include "uHintData.h"

#include "DateTime.h"
#include "DueFollowUp.h"
#include "uGGPStatus.h"

namespace hint {

namespace {

// Whether the space TGGP has a booking (a line of an existing contract, with the
// contract's dates) meeting the condition on B: one step down the bookings' index on
// (GGPID, PubEnd, PubStart) per space. Suits a condition that most spaces meet, where
// a set of the matching bookings would hold a large part of all of them.
QString bookingOfSpace(const char *bookingCondition)
{
    return QStringLiteral("exists (Select 1 from TGGPBooking B where B.GGPID=TGGP.ID and %1)")
        .arg(QLatin1String(bookingCondition));
}

// The spaces of the lines of the contracts meeting the condition on TContract C, made
// once per statement through the contracts' index on the date. Suits a window of a few
// days, which few contracts meet; a line without a space cannot hide every space from
// a Not in.
QString spacesOfContracts(const char *contractCondition)
{
    return QStringLiteral("(Select D.GGPID from TContractDetail D inner join TContract C on C.ID=D.MainID "
                          "where %1 and D.GGPID is not null)")
        .arg(QLatin1String(contractCondition));
}

}  // namespace

ggpfilter::SqlQuery WindowCondition(Kind kind, const QDate &today, int days)
{
    const double day = dt::fromDate(today);
    switch (kind) {
    case Kind::Idle:
        // Most bookings have started by tomorrow: the end date is the selective one
        // ("+" keeps the start out of the index search).
        return {QStringLiteral(" and not ") + bookingOfSpace("B.PubEnd>=? and +B.PubStart<=?"),
                {day, dt::fromDate(today.addDays(1))}};
    case Kind::Posting:
        return {QStringLiteral(" and ID in ") + spacesOfContracts("C.PubStart>=? and C.PubStart<?"),
                {day, dt::fromDate(today.addDays(days))}};
    case Kind::Expiry:
        return {QStringLiteral(" and ID in ") + spacesOfContracts("C.PubEnd>=? and C.PubEnd<?"),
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
    c.dueClients = CountDueFollowUps(d, today);
    c.idleSpaces = countSpaces(Kind::Idle);
    c.expiringSpaces = countSpaces(Kind::Expiry);
    c.postingSpaces = countSpaces(Kind::Posting);
    return c;
}

}  // namespace hint
