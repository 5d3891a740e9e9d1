// The tables, view, indexes and triggers of the database, and the fresh database
// that the installer delivers.
#pragma once

#include "Db.h"

#include <QString>

namespace schema {

// Creates every table, the view V_GGPDate, the indexes and the write triggers.
void createTables(db::Database &database);

// Gives a database made by an older installation the index on
// TContractDetail(GGPID, ID, MainID) that the latest-contract look-ups need. Throws
// db::DbError; nothing is then changed.
void ensureLatestLineIndex(db::Database &database);

// Creates a new database file at path with the key: the schema, the province list
// and one parameter row (reminder days 10, no login password, a first version stamp).
// Throws db::DbError when the file exists or cannot be written.
void installFreshDatabase(const QString &path, const QString &key);

}  // namespace schema
