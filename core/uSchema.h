// The tables, view, indexes and triggers of the database, and the fresh database
// that the installer delivers.
#pragma once

#include "Db.h"

#include <QString>

#include <functional>

namespace schema {

// Creates every table, the view V_GGPDate, the bookings table, the indexes and the
// write triggers, and stamps the version.
void createTables(db::Database &database);

// The version of the schema that this program makes, stamped in the file. A database
// made before the stamp reads as version 0.
inline constexpr int kSchemaVersion = 3;
int version(db::Database &database);
// Whether this program knows a version: 0 up to kSchemaVersion. A file stamped otherwise
// (by a later release, or damaged) is never written by this program.
bool isKnownVersion(int version);
// Why a database stamped with a version this program does not know is not written, as
// every program of the system says it: the file belongs to a later release, or its stamp
// is not one of ours. Then the stamp beside this program's, for a line of its own.
QString unknownVersionRefusal(int version);
QString versionComparison(int version);

// Told the part of the upgrade done (0..1), on the thread that runs the upgrade.
using UpgradeProgress = std::function<void(double)>;

// Brings a database up to date when it is opened, in one transaction: the steps from its
// version to kSchemaVersion one after the other, then every missing table of the
// bookings, index or trigger re-created (the bookings table refilled from the lines when
// it or one of its triggers was missing); the narrower indexes that wider ones replaced
// are dropped, and a unique index over values that already repeat is left out. Objects
// and constraints that an update script added to a rebuilt table come over with it. An
// up-to-date database is only read; so is a database of a version this program does not
// know. progress hears of the work once there is some to do. Throws db::DbError
// (SQLITE_READONLY for a read-only file that needs the upgrade); nothing is then changed.
void upgrade(db::Database &database, const UpgradeProgress &progress = {});

// What every connection to the file needs beyond it: where the file has no bookings
// table (a read-only older database), a temporary view of that name serves the
// connection instead (the same rows, read through the join); a database of a version
// this program does not know is only read through the connection. Throws db::DbError.
void prepareConnection(db::Database &database);

// upgrade(), for callers that only need the indexes.
void ensureIndexes(db::Database &database);
// upgrade() and prepareConnection(), where an upgrade that fails leaves the stand-in.
void ensureBookings(db::Database &database);

// Creates a new database file at path with the key: the schema, the province list
// and one parameter row (reminder days 10, no login password, a first version stamp).
// Throws db::DbError when the file exists or cannot be written.
void installFreshDatabase(const QString &path, const QString &key);

}  // namespace schema
