// The date windows of the idle, posting and expiry reminders, their list statement and
// the daily reminder's five counts. Knows nothing of widgets.
//
// The reminders compare the contracts' dates as stored, time of day included, with the
// midnight at the start of a day: a contract starting tomorrow at 09:00 does not count
// as covering tomorrow, one starting tomorrow at midnight does.
#pragma once

#include "GGPFilters.h"

#include <QDate>

namespace db {
class Database;
}

namespace hint {

enum class Kind {
    Idle,      // no contract covers today or tomorrow: period starts by tomorrow's midnight
               // and ends at or after today's midnight
    Posting,   // a contract starts in [today, today + days)
    Expiry,    // a contract ends in [today, today + days)
};

// The condition on TGGP.ID (beginning with " and ") of the kind's window; days is not
// used by Idle.
ggpfilter::SqlQuery WindowCondition(Kind kind, const QDate &today, int days);

// The enabled spaces inside the window that pass the filters, with the latest contract's
// PubStart and PubEnd; no ORDER BY.
ggpfilter::SqlQuery ReminderListQuery(Kind kind, const ggpfilter::TextFilters &filters, const QDate &today,
                                      int days);

// The daily reminder's counts.
struct DayCounts {
    qint64 unfinishedContracts = 0;   // contracts still being carried out (FinStu 0)
    qint64 dueClients = 0;            // customers and prospects due for follow-up
    qint64 idleSpaces = 0;            // all spaces, enabled or not, by the idle window
    qint64 expiringSpaces = 0;        // by the expiry window of kDayHintDays
    qint64 postingSpaces = 0;         // by the posting window of kDayHintDays

    bool anyDue() const;
};

// The daily reminder looks a fixed number of days ahead, whatever the reminders'
// parameters say.
inline constexpr int kDayHintDays = 10;

// Throws db::DbError when any count fails.
DayCounts CountDayHints(db::Database &database, const QDate &today);

}  // namespace hint
