// Provinces and cities of the region picker. Provinces come with the database; the
// picker adds, renames and deletes cities at once, each in its own transaction.
#pragma once

#include "Db.h"

#include <QString>

namespace custarea {

inline constexpr const char *kProvinceSql = "select * from TCustprovince order by province";
// Cities of one province (bound: its provinceID); RowKey addresses the row.
inline constexpr const char *kCitySql = "select rowid as RowKey, * from TCustcity where father=? order by city";

// "province\city", as the customer's head-office location.
QString joinArea(const QString &province, const QString &city);

// Adds a city under the province with this provinceID. Its ID is one more than the
// highest taken (1 for an empty table), read inside the writing transaction; its
// cityID is "000111". Returns the ID; throws db::DbError and writes nothing on failure.
qint64 addCity(db::Database &database, const QString &name, const QString &father);
void renameCity(db::Database &database, qint64 rowKey, const QString &name);
void deleteCity(db::Database &database, qint64 rowKey);

}  // namespace custarea
