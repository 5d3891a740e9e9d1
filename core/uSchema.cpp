#include "uSchema.h"

namespace schema {

void createTables(db::Database &database)
{
    database.executeScript(QStringLiteral("CREATE TABLE TPara (EntName TEXT)"));
}

void installFreshDatabase(const QString &path, const QString &key)
{
    auto database = db::Database::create(path, key);
    createTables(*database);
}

}  // namespace schema
