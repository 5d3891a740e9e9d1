// Running the vendor's update scripts inside the updater's transaction, under rules that
// allow schema and data changes only: no transaction control, no other database files,
// no PRAGMA beyond a few that only read, no writes to the engine's own sqlite_ tables
// (other than those that a schema statement makes itself).
#pragma once

#include <QString>

namespace db {
class Database;
}

namespace update {

// Runs one batch statement by statement; throws db::DbError at the first statement that
// fails or is not allowed.
void runScriptBatch(db::Database &d, const QString &batch);

// The database as the open transaction sees it passes a quick check: empty when it
// does, else the check's first finding.
QString quickCheckProblem(db::Database &d);

}  // namespace update
