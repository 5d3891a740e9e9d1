// The two status rules of an ad space, shared by the catalogue, the status query, the
// reminders and the e-map, and the latest contract of a space that the rows show.
//
// Status filter rule: which spaces a list keeps for the status idle, booked or
// publishing. A booking is a row of TGGPBooking, the rows of the view V_GGPDate kept as
// a table (one per contract line, with its contract's PubStart and PubEnd). The contract editor stores the time of day with the
// dates, so the rule compares whole days against today:
//   idle        no booking of the space ends today or later
//   booked      some booking starts today or later
//   publishing  some booking starts on or before today and ends today or later
// A booking starting today (at any time of day) therefore counts as booked and as
// publishing; comparing the stored time against today's midnight would leave a
// booking that starts today at 10:30 out of the publishing list.
//
// Row status rule: the status that one row shows, from the dates of the space's latest
// contract and the current moment, time of day included (RowStatus below). The two
// rules differ at their edges: a list may keep a space whose row shows another status.
//
// Latest contract of a space: the contract of the space's most recently added contract
// line (the TContractDetail row with the highest ID), whatever its period. A space
// without lines, or whose latest line's contract row is gone, has none: its contract
// columns read null.
#pragma once

#include "Db.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace ggpstatus {

// The entries of the status filter lists, in their order.
enum StatusFilter { All = 0, Idle = 1, Booked = 2, Publishing = 3 };

// A piece of WHERE clause beginning with " and ", with its bound values.
struct SqlCondition {
    QString text;
    db::Params params;
};

// The condition on TGGP.ID for the status (empty for All or an unknown index); the
// statement's space table must be TGGP under its own name. bookings names the table of
// bookings (TGGPBooking, or where an older file could not be upgraded the temporary view
// of that name); it must be a plain identifier (std::invalid_argument otherwise), never
// a user's text.
SqlCondition StatusFilterCondition(int status, const QDate &today,
                                   const QString &bookings = QStringLiteral("TGGPBooking"));

// ---- row status

// The status codes that rows and map labels show (the column ActStu).
enum RowStatusCode { StuIdle = 0, StuBooked = 1, StuPublishing = 2 };

// The status of a row from its latest contract's start and end (day numbers; no
// contract or an empty date reads 0) and the current moment:
//   now before the start          booked
//   now after the end             idle
//   end empty (100 or less)       idle
//   otherwise                     publishing
// An end stored at midnight stops counting at the first moment of its end day.
int RowStatus(double pubStart, double pubEnd, double now);
// The same with values as a query returns them (null reads 0).
int RowStatus(const QVariant &pubStart, const QVariant &pubEnd, double now);
// "空闲", "预定", "发布中"; empty for any other code.
QString RowStatusText(int code);

// ---- latest contract

// Which columns of the latest contract a statement adds.
enum class LatestColumns {
    Period,   // PubStart, PubEnd
    Full,     // PubStart, PubEnd, PubContent, ClientID, ClientName (the customer's name)
};

// The statement that lists the rows of spaceRows (a select over TGGP whose columns
// include ID, with its own conditions and bound values), each followed by the latest
// contract's columns; it adds no order of its own. The latest line of each space is found through the
// index on TContractDetail(GGPID, ID, MainID) and joined to its contract, rather than
// looking the line up again for every column.
QString WithLatestContract(const QString &spaceRows, LatestColumns columns = LatestColumns::Full);

// The contract of the space's latest line: 0 when the space has no line or that line's
// contract row is gone. Throws db::DbError.
qint64 LatestContractID(db::Database &database, qint64 ggpId);

}  // namespace ggpstatus
