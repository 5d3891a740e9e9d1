// The status filter rule: which spaces a list keeps for the status idle, booked or
// publishing. Shared by the ad-space catalogue and the status query.
//
// A booking is a row of the bookings view (one per contract line, with its contract's
// PubStart and PubEnd). Today is compared as a day number, midnight at the start of
// the day, against the stored dates with their time of day:
//   idle        no booking of the space ends today or later
//   booked      some booking starts today or later
//   publishing  some booking starts today or earlier and ends today or later
// A booking starting today therefore counts as booked and as publishing.
#pragma once

#include "Db.h"

#include <QDate>
#include <QString>

namespace ggpstatus {

// The entries of the status filter lists, in their order.
enum StatusFilter { All = 0, Idle = 1, Booked = 2, Publishing = 3 };

// A piece of WHERE clause beginning with " and ", with its bound values.
struct SqlCondition {
    QString text;
    db::Params params;
};

// The condition on TGGP.ID for the status (empty for All or an unknown index). view is
// the name of the bookings view; it must be a plain identifier (std::invalid_argument
// otherwise), never a user's text.
SqlCondition StatusFilterCondition(int status, const QDate &today,
                                   const QString &view = QStringLiteral("V_GGPDate"));

}  // namespace ggpstatus
