// The due follow-up rule of prospects, shared by the prospect list and the daily
// reminder: a TBuy row (customers included) whose tracking is still open (TrackStu 0)
// and whose next follow-up falls today or earlier, at any time of day.
#pragma once

#include "Db.h"

#include <QDate>
#include <QString>

// A row that the customer editor saved into a TBuy whose TrackStu and TrackDate had the
// default 0, and that nobody tracked since: that editor's fixed values (ClientType 1,
// UserType 0, SFCode " "), the tracking columns at those zeros with no reception date
// (the prospect editor always writes a reception date and a next follow-up date), and no
// tracking record. The upgrade clears their tracking columns; until a file is brought
// up to date, the due rule leaves them out. A condition on TBuy, not aliased.
inline constexpr const char *kNeverTrackedCustomer =
    "ClientType=1 AND UserType=0 AND SFCode=' ' AND TrackStu=0 AND TrackDate<100 "
    "AND coalesce(RecordDate, 0)<100 "
    "AND NOT EXISTS (SELECT 1 FROM TPreClientDetail P WHERE P.MainID=TBuy.ID)";

// " and TrackDate<? and TrackStu=0 and not (...)" with the start of tomorrow appended to
// params: never-tracked customers (above) are not due.
QString DueFollowUpCondition(const QDate &today, db::Params &params);
// How many TBuy rows are due; throws db::DbError.
qint64 CountDueFollowUps(db::Database &database, const QDate &today);
