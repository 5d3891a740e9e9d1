/*
 * Wraps the two demonstration tables. The open functions point a RecordSet at NeedGLClient, or at
 * one customer's NeedGLClientGGP rows, and name the table its changes go back to by rowid; the
 * other functions write straight through the database. Removing a customer deletes its space rows
 * first.
 */
#include "ClientGGPData.h"

namespace clientggp {

void openCustomers(RecordSet &customers)
{
    customers.close();
    customers.setSql(QStringLiteral("select rowid, * from NeedGLClient order by ClientName"));
    // Changes to the set go to NeedGLClient and find their row by the rowid the query selects.
    customers.setUpdateTable(QStringLiteral("NeedGLClient"), QStringLiteral("rowid"));
    customers.open();
}

void openSpaces(RecordSet &spaces, qint64 clientID)
{
    spaces.close();
    // The left join keeps a chosen space whose GGPID has no TGGP row, with its TGGP columns null;
    // Size is renamed ASize.
    spaces.setSql(QStringLiteral("select NeedGLClientGGP.rowid as rowid, NeedGLClientGGP.*,"
                                 " TGGP.GGPCode as GGPCode, TGGP.MideaType as MideaType,"
                                 " TGGP.MideaStyle as MideaStyle, TGGP.AreaClass as AreaClass,"
                                 " TGGP.Address as Address, TGGP.[Size] as ASize"
                                 " from NeedGLClientGGP left join TGGP on TGGP.ID=NeedGLClientGGP.GGPID"
                                 " where NeedGLClientGGP.ClientID=? order by NeedGLClientGGP.GGPID asc"),
                  {clientID});
    spaces.setUpdateTable(QStringLiteral("NeedGLClientGGP"), QStringLiteral("rowid"));
    spaces.open();
}

AddResult addCustomer(db::Database &database, qint64 clientID, const QString &clientName)
{
    db::Transaction transaction(database);
    const qint64 existing =
        database.scalar(QStringLiteral("select count(*) from NeedGLClient where ClientID=?"), {clientID}).toLongLong();
    // Returning here leaves before commit, so nothing is written for a customer already listed.
    if (existing > 0)
        return AddResult::AlreadyThere;
    database.execute(QStringLiteral("insert into NeedGLClient (ClientID, ClientName) values (?, ?)"),
                     {clientID, clientName});
    transaction.commit();
    return AddResult::Added;
}

void removeCustomer(db::Database &database, qint64 clientID)
{
    db::Transaction transaction(database);
    // Both deletes commit together; when either throws, commit is not reached.
    database.execute(QStringLiteral("delete from NeedGLClientGGP where ClientID=?"), {clientID});
    database.execute(QStringLiteral("delete from NeedGLClient where ClientID=?"), {clientID});
    transaction.commit();
}

void addSpace(db::Database &database, qint64 clientID, qint64 ggpID)
{
    // No transaction and no duplicate test here: each call adds a row.
    database.execute(QStringLiteral("insert into NeedGLClientGGP (ClientID, GGPID) values (?, ?)"),
                     {clientID, ggpID});
}

void removeSpace(db::Database &database, qint64 rowid)
{
    database.execute(QStringLiteral("delete from NeedGLClientGGP where rowid=?"), {rowid});
}

}  // namespace clientggp
