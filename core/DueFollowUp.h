// The due follow-up rule of prospects, shared by the prospect list and the daily
// reminder: a TBuy row (customers included) whose tracking is still open (TrackStu 0)
// and whose next follow-up falls today or earlier, at any time of day.
#pragma once

#include "Db.h"

#include <QDate>
#include <QString>

// " and TrackDate<? and TrackStu=0" with the start of tomorrow appended to params.
QString DueFollowUpCondition(const QDate &today, db::Params &params);
// How many TBuy rows are due; throws db::DbError.
qint64 CountDueFollowUps(db::Database &database, const QDate &today);
