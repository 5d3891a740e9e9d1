// The tables, view, indexes and triggers of the database, and the fresh database
// that the installer delivers.
#pragma once

#include "Db.h"

#include <QString>

namespace schema {

// Creates every table, the view V_GGPDate, the bookings table, the indexes and the
// write triggers.
void createTables(db::Database &database);

// Gives a database made by an older installation every index of the schema that it
// lacks, and drops the narrower ones that those replace. A unique index over values that
// already repeat is left out; a read-only database is left as it is. Throws db::DbError;
// nothing is then changed.
void ensureIndexes(db::Database &database);

// Gives a database made by an older installation the bookings table TGGPBooking (the
// rows of V_GGPDate, kept in step by triggers), filled from the contract lines, in one
// transaction. When the file cannot be written now, a temporary view of the same name
// serves this connection instead (the same rows, read through the join). Throws
// db::DbError when neither can be made.
void ensureBookings(db::Database &database);

// Creates a new database file at path with the key: the schema, the province list
// and one parameter row (reminder days 10, no login password, a first version stamp).
// Throws db::DbError when the file exists or cannot be written.
void installFreshDatabase(const QString &path, const QString &key);

}  // namespace schema
