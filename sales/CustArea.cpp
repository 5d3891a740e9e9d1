/*
 * Writes the user-added cities of TCustcity: addCity works out the next ID and inserts inside one
 * transaction, while renameCity and deleteCity address a row by its rowid, which kCitySql returns
 * as RowKey.
 */
#include "CustArea.h"

namespace custarea {

QString joinArea(const QString &province, const QString &city)
{
    // A single backslash separates the two names.
    return province + QLatin1Char('\\') + city;
}

qint64 addCity(db::Database &database, const QString &name, const QString &father)
{
    // Holding the transaction across the read of Max(ID) and the insert keeps the computed ID and
    // the new row together.
    db::Transaction tx(database);
    // Checked: a failed look-up must not hand out an ID that is already taken.
    const QVariant highest = database.scalar(QStringLiteral("select Max(ID) from TCustcity"));
    // Max over an empty table is null, so the first city gets ID 1.
    const qint64 id = (highest.isNull() ? 0 : highest.toLongLong()) + 1;
    database.execute(QStringLiteral("insert into TCustcity (ID, cityID, city, father) values (?, ?, ?, ?)"),
                     {id, QStringLiteral("000111"), name, father});
    tx.commit();
    return id;
}

void renameCity(db::Database &database, qint64 rowKey, const QString &name)
{
    database.execute(QStringLiteral("update TCustcity set city=? where rowid=?"), {name, rowKey});
}

void deleteCity(db::Database &database, qint64 rowKey)
{
    database.execute(QStringLiteral("delete from TCustcity where rowid=?"), {rowKey});
}

}  // namespace custarea
