/*
 * Exercises RecordSet, a cache of rows read by one SQL statement, against small tables that
 * Fixture creates in a temporary database. A test opens a set with setSql and setUpdateTable,
 * moves through it and edits rows in memory. It then checks both the set's view and the stored
 * rows after applyUpdates, applyTogether, refresh, sort or cancelUpdates. Another writer is
 * simulated by running SQL on the same database between a set's read and its write. The later
 * tests fill thousands of rows to drive the reading of long and joined lists. They register a
 * counting SQL function to measure how many rows a statement worked out.
 */
#include "testsupport.h"

#include "RecordSet.h"

#include <sqlcipher/sqlite3.h>

#include <QSignalSpy>
#include <QTemporaryDir>

// Small tables of our own, so the record set is tested apart from the program's schema:
// a master with an identity, its child rows, a table addressed by rowid, and text widths
// enforced by CHECK constraints to make writes fail.
class Fixture {
public:
    // dir is declared before database, so the folder exists when create uses its path. It is also
    // destroyed only after the database member, because members are destroyed in reverse order.
    Fixture()
    {
        database = db::Database::create(dir.filePath(QStringLiteral("t.dat")), QStringLiteral("k"));
        // TDetail.Name and TMain.Name reject more than five characters, so a value such as
        // "toolong" fails the write partway through a batch. TPlain declares no key, so its rows
        // can only be addressed by rowid.
        database->executeScript(QStringLiteral(
            "CREATE TABLE TMain(ID INTEGER PRIMARY KEY AUTOINCREMENT, Code TEXT COLLATE JET,"
            "  Name TEXT COLLATE JET CHECK(length(Name) <= 5), Qty INTEGER DEFAULT 0,"
            "  Price REAL DEFAULT 0, Note TEXT);"
            "CREATE TABLE TDetail(ID INTEGER PRIMARY KEY AUTOINCREMENT, MainID INTEGER DEFAULT 0,"
            "  Name TEXT CHECK(length(Name) <= 5), Qty INTEGER DEFAULT 0);"
            "CREATE TABLE TPlain(Code TEXT, Name TEXT, Amount REAL DEFAULT 0);"));
    }
    db::Database &db() { return *database; }
    // where is pasted into the SQL as text and only params are bound. The default "1" counts every
    // row.
    qint64 count(const QString &table, const QString &where = QStringLiteral("1"),
                 const db::Params &params = {})
    {
        return database->scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where), params)
            .toLongLong();
    }
    QVariant scalar(const QString &sql, const db::Params &params = {}) { return database->scalar(sql, params); }
    // Gives back lastInsertId, which is the AUTOINCREMENT ID of the row just inserted.
    qint64 addMain(const QString &code, const QVariant &name, const QVariant &qty = 0)
    {
        database->execute(QStringLiteral("INSERT INTO TMain(Code, Name, Qty) VALUES (?, ?, ?)"), {code, name, qty});
        return database->lastInsertId();
    }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> database;
};

using testsupport::columnTexts;

class TstRecordSet : public QObject {
    Q_OBJECT
private slots:
    void opensTypedValuesAndNavigates();
    void tryOpenSwallowsErrors();
    void rowidIsAddedAndHidden_data();
    void rowidIsAddedAndHidden();
    void rowidTableWritesByRowid();
    void updatesOnlyChangedColumns();
    void insertWritesOnlySetColumns();
    void computedFieldsAreReadOnly();
    void masterAndChildrenWrittenTogether();
    void failureInChildBatchRollsBackBothSets();
    void usesSavepointInCallersTransaction();
    void deletingRows();
    void updateOfVanishedRowFails();
    void writesOfRowsChangedElsewhereFail_data();
    void writesOfRowsChangedElsewhereFail();
    void checkUnchangedSeesOtherWriters_data();
    void checkUnchangedSeesOtherWriters();
    void sortOrder_data();
    void sortOrder();
    void sortIsStable();
    void refreshKeepsCurrentKey();
    void cancelRestoresRowsAsRead();
    void signalsFollowChanges();
    void longListsReadAsTheStatement_data();
    void longListsReadAsTheStatement();
    void longListSortsSumsAndWrites();
    void listsWorkingOverEveryRowReadTheirKeysFirst_data();
    void listsWorkingOverEveryRowReadTheirKeysFirst();
    void joinedRowsReadAsTheWholeStatement_data();
    void joinedRowsReadAsTheWholeStatement();
    void joinedRowsSortAndSumAsTheWholeStatement();
};

void TstRecordSet::opensTypedValuesAndNavigates()
{
    Fixture f;
    f.addMain(QStringLiteral("A"), QStringLiteral("x"), 3);
    // The second row has a null Qty and a fractional Price, which the integer and text accessors
    // are checked against further down.
    f.db().execute(QStringLiteral("INSERT INTO TMain(Code, Price, Qty) VALUES ('B', 2.5, NULL)"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain where Code >= ? order by Code"), {QStringLiteral("A")});
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();
    QCOMPARE(rs.fieldCount(), 6);
    QCOMPARE(rs.fieldName(0), QStringLiteral("ID"));
    // Field names match without regard to case: "qty" finds Qty at index 3.
    QCOMPARE(rs.fieldIndex(QStringLiteral("qty")), 3);
    QCOMPARE(rs.recordCount(), 2);
    QCOMPARE(rs.recNo(), 0);
    // Values come back typed by their stored class: INTEGER as qint64, REAL as double and TEXT as
    // QString.
    QCOMPARE(rs.value(QStringLiteral("Qty")).typeId(), int(QMetaType::LongLong));
    QCOMPARE(rs.value(QStringLiteral("Price")).typeId(), int(QMetaType::Double));
    QCOMPARE(rs.value(QStringLiteral("Name")).typeId(), int(QMetaType::QString));
    QVERIFY(rs.isNull(QStringLiteral("Note")));
    QCOMPARE(rs.text(QStringLiteral("Note")), QString());
    // Reading an unknown field gives an invalid QVariant instead of throwing. Writing one throws,
    // as computedFieldsAreReadOnly shows.
    QVERIFY(!rs.value(QStringLiteral("NoSuchField")).isValid());

    rs.next();
    QCOMPARE(rs.number(QStringLiteral("Price")), 2.5);
    QCOMPARE(rs.integer(QStringLiteral("Qty")), 0);      // null
    // integer() rounds rather than truncates: 2.5 gives 3, not 2.
    QCOMPARE(rs.integer(QStringLiteral("Price")), 3);    // rounded, as Long columns store it
    QCOMPARE(rs.text(QStringLiteral("Price")), QStringLiteral("2.5"));

    QStringList seen;
    // eof turns true only when next is called past the last row. recNo still points at that last
    // row.
    for (rs.first(); !rs.eof(); rs.next())
        seen << rs.text(QStringLiteral("Code"));
    QCOMPARE(seen, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(rs.recNo(), 1);   // stays on the last row
    QVERIFY(!rs.next());
    QVERIFY(rs.prior());
    QVERIFY(!rs.eof());

    // A reopen that matches nothing leaves no current row: recNo is -1, eof is true and value() is
    // invalid.
    rs.setSql(QStringLiteral("select * from TMain where Code = ?"), {QStringLiteral("none")});
    rs.open();
    QVERIFY(rs.isEmpty());
    QCOMPARE(rs.recNo(), -1);
    QVERIFY(rs.eof());
    QVERIFY(!rs.value(QStringLiteral("Code")).isValid());
}

void TstRecordSet::tryOpenSwallowsErrors()
{
    Fixture f;
    f.addMain(QStringLiteral("A"), QStringLiteral("x"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain"));
    rs.open();
    QCOMPARE(rs.recordCount(), 1);
    rs.setSql(QStringLiteral("select * from NoSuchTable"));
    // open throws on a bad statement and keeps the rows it had. tryOpen reports the failure as
    // false, and leaves the set open with no rows and no fields.
    QVERIFY_THROWS_EXCEPTION(db::DbError, rs.open());
    QCOMPARE(rs.recordCount(), 1);   // a failed open leaves the rows as they were
    QVERIFY(!rs.tryOpen());
    QVERIFY(rs.isOpen());
    QVERIFY(rs.isEmpty());
    QCOMPARE(rs.fieldCount(), 0);
}

// The rowid is added when the statement selects * or selects rowid itself. A list of other named
// columns gets no rowid.
void TstRecordSet::rowidIsAddedAndHidden_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("hasRowid");
    QTest::newRow("plain") << "select * from TPlain" << true;
    QTest::newRow("quoted, where") << "SELECT * FROM \"TPlain\" where Code like ? ESCAPE '\\'" << true;
    QTest::newRow("order") << "select * from tplain order by Code" << true;
    QTest::newRow("selects rowid itself") << "select rowid, Code from TPlain where Code like ? ESCAPE '\\'" << true;
    QTest::newRow("other columns") << "select Code, Name from TPlain" << false;
}

void TstRecordSet::rowidIsAddedAndHidden()
{
    QFETCH(QString, sql);
    QFETCH(bool, hasRowid);
    Fixture f;
    f.db().execute(QStringLiteral("INSERT INTO TPlain(Code, Name) VALUES ('a', 'n')"));
    RecordSet rs(f.db());
    rs.setSql(sql, sql.contains(QLatin1Char('?')) ? db::Params{QStringLiteral("%a%")} : db::Params{});
    // The second argument names the key column. Naming "rowid" makes the set read the rowid
    // without exposing it as a field.
    rs.setUpdateTable(QStringLiteral("TPlain"), QStringLiteral("rowid"));
    rs.open();
    QCOMPARE(rs.value(QStringLiteral("rowid")).isValid(), hasRowid);
    // The rowid can be read through value(), but fieldIndex and fieldName never show it, so
    // anything listing fields by index never sees it.
    QCOMPARE(rs.fieldIndex(QStringLiteral("rowid")), -1);
    for (int i = 0; i < rs.fieldCount(); ++i)
        QVERIFY(rs.fieldName(i).compare(QStringLiteral("rowid"), Qt::CaseInsensitive) != 0);
}

void TstRecordSet::rowidTableWritesByRowid()
{
    Fixture f;
    // Two rows alike in every column: only the rowid tells them apart.
    f.db().execute(QStringLiteral("INSERT INTO TPlain(Code, Name) VALUES ('a', 'same'), ('a', 'same')"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TPlain order by rowid"));
    rs.setUpdateTable(QStringLiteral("TPlain"), QStringLiteral("rowid"));
    rs.open();
    QCOMPARE(rs.fieldCount(), 3);
    // value(row, field) reads any row without moving the current one.
    const qint64 second = rs.value(1, QStringLiteral("rowid")).toLongLong();
    rs.setValue(1, QStringLiteral("Name"), QStringLiteral("other"));
    rs.applyUpdates();
    QCOMPARE(f.scalar(QStringLiteral("SELECT Name FROM TPlain WHERE rowid = ?"), {second}).toString(),
             QStringLiteral("other"));
    // Only one of the two identical rows changed, so the update was keyed on the rowid rather than
    // on the column values.
    QCOMPARE(f.count(QStringLiteral("TPlain"), QStringLiteral("Name = 'same'")), 1);

    rs.append();
    rs.setValue(QStringLiteral("Code"), QStringLiteral("new"));
    rs.applyUpdates();
    // After the insert, the new row's rowid is read back into the set.
    QCOMPARE(rs.value(QStringLiteral("rowid")),
             f.scalar(QStringLiteral("SELECT rowid FROM TPlain WHERE Code = 'new'")));
    QCOMPARE(rs.value(QStringLiteral("Amount")), QVariant(0.0));   // the default, read back

    rs.deleteRow(0);
    rs.applyUpdates();
    QCOMPARE(f.count(QStringLiteral("TPlain")), 2);
    QCOMPARE(f.count(QStringLiteral("TPlain"), QStringLiteral("rowid = ?"), {second}), 1);
}

void TstRecordSet::updatesOnlyChangedColumns()
{
    Fixture f;
    const qint64 id = f.addMain(QStringLiteral("A"), QStringLiteral("old"), 1);
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();

    // Setting a value back to the one read is no change.
    rs.setValue(QStringLiteral("Qty"), 5);
    QCOMPARE(rs.rowState(0), RecordSet::RowState::Updated);
    // 1.0 equals the 1 that was read, so the row returns to Unchanged. Values are compared, not
    // their types.
    rs.setValue(QStringLiteral("Qty"), 1.0);
    QCOMPARE(rs.rowState(0), RecordSet::RowState::Unchanged);
    QVERIFY(!rs.hasPendingChanges());

    // Another writer changes other columns behind the set's back.
    f.db().execute(QStringLiteral("UPDATE TMain SET Note = 'direct', Qty = 7 WHERE ID = ?"), {id});
    rs.setValue(QStringLiteral("Name"), QStringLiteral("new"));
    // Only Name is written. The other writer's Note and Qty survive, and their change does not
    // fail the write because neither column is being written.
    rs.applyUpdates();
    const db::Rows row = f.db().query(QStringLiteral("SELECT Name, Note, Qty FROM TMain WHERE ID = ?"), {id});
    QCOMPARE(row.value(0, QStringLiteral("Name")).toString(), QStringLiteral("new"));
    QCOMPARE(row.value(0, QStringLiteral("Note")).toString(), QStringLiteral("direct"));
    QCOMPARE(row.value(0, QStringLiteral("Qty")).toLongLong(), 7);
    QCOMPARE(rs.rowState(0), RecordSet::RowState::Unchanged);
    QVERIFY(!rs.hasPendingChanges());
    // The row is read again after the write, so the other writer's Note shows in the set.
    QCOMPARE(rs.text(QStringLiteral("Note")), QStringLiteral("direct"));   // the written row is read back
}

void TstRecordSet::insertWritesOnlySetColumns()
{
    Fixture f;
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();
    // append returns the new row's index and makes it current.
    const int row = rs.append();
    QCOMPARE(rs.recNo(), row);
    QCOMPARE(rs.rowState(row), RecordSet::RowState::Inserted);
    rs.setValue(QStringLiteral("Name"), QStringLiteral("n"));
    // Columns never set are left out of the INSERT, so the table defaults apply: Qty 0, Price 0.0
    // and a null Code. Note was set to null explicitly and is written as null.
    rs.setValue(QStringLiteral("Note"), QVariant());   // an explicit null is written as such
    rs.applyUpdates();

    QCOMPARE(f.count(QStringLiteral("TMain")), 1);
    const qint64 id = f.scalar(QStringLiteral("SELECT ID FROM TMain")).toLongLong();
    QCOMPARE(rs.value(QStringLiteral("ID")).toLongLong(), id);
    const db::Rows stored = f.db().query(QStringLiteral("SELECT Qty, Price, Code FROM TMain"));
    QCOMPARE(stored.value(0, QStringLiteral("Qty")), QVariant(qint64(0)));
    QCOMPARE(stored.value(0, QStringLiteral("Price")), QVariant(0.0));
    QVERIFY(stored.value(0, QStringLiteral("Code")).isNull());
    // The defaults appear in the set because the inserted row is read back.
    QCOMPARE(rs.value(QStringLiteral("Qty")), QVariant(qint64(0)));
    QCOMPARE(rs.rowState(row), RecordSet::RowState::Unchanged);

    // A row with nothing set still gets its identity.
    rs.append();
    rs.applyUpdates();
    // With AUTOINCREMENT the empty row gets the next ID, one above the previous insert.
    QCOMPARE(rs.value(QStringLiteral("ID")).toLongLong(), id + 1);
}

void TstRecordSet::computedFieldsAreReadOnly()
{
    Fixture f;
    f.db().execute(QStringLiteral("INSERT INTO TMain(Qty, Price) VALUES (2, 1.5)"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select ID, Qty, Price from TMain"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    // The computed value is worked out from the row when it is read. After Qty becomes 4 it gives
    // 4 × 1.5 = 6.0 without any reopen.
    rs.addComputedField(QStringLiteral("Total"), [](const RecordSet &set, int row) {
        return set.value(row, QStringLiteral("Qty")).toDouble() * set.value(row, QStringLiteral("Price")).toDouble();
    });
    rs.open();
    QCOMPARE(rs.fieldCount(), 4);
    QCOMPARE(rs.fieldName(3), QStringLiteral("Total"));
    QCOMPARE(rs.fieldIndex(QStringLiteral("total")), 3);
    QVERIFY(rs.isComputedField(QStringLiteral("Total")));
    QCOMPARE(rs.number(QStringLiteral("Total")), 3.0);
    rs.setValue(QStringLiteral("Qty"), 4);
    QCOMPARE(rs.value(0, 3).toDouble(), 6.0);
    // A computed field and an unknown field both refuse writes with std::logic_error.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rs.setValue(QStringLiteral("Total"), 1));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rs.setValue(QStringLiteral("NoSuchField"), 1));
    // Only the real column Qty is written; Total has no column to go to.
    rs.applyUpdates();
    QCOMPARE(f.scalar(QStringLiteral("SELECT Qty FROM TMain")).toLongLong(), 4);
}

void TstRecordSet::masterAndChildrenWrittenTogether()
{
    Fixture f;
    RecordSet master(f.db());
    // AUTOINCREMENT IDs start at 1, so ID = 0 opens an empty set with the right columns, ready for
    // new rows.
    master.setSql(QStringLiteral("select * from TMain where ID = ?"), {0});
    master.setUpdateTable(QStringLiteral("TMain"));
    master.open();
    RecordSet child(f.db());
    child.setSql(QStringLiteral("select * from TDetail where MainID = ?"), {0});
    child.setUpdateTable(QStringLiteral("TDetail"));
    child.open();

    master.append();
    master.setValue(QStringLiteral("Name"), QStringLiteral("m"));
    for (const char *name : {"c1", "c2"}) {
        child.append();
        child.setValue(QStringLiteral("Name"), QString::fromLatin1(name));
    }
    QStringList order;
    // The sets are written in list order inside one transaction. The callback runs before each set
    // is written, which is why the child can take the ID the master has just been given. The order
    // list shows master then child.
    RecordSet::applyTogether(f.db(), {&master, &child}, [&](RecordSet &set) {
        order << (&set == &master ? QStringLiteral("master") : QStringLiteral("child"));
        if (&set == &child)
            child.setAllPending(QStringLiteral("MainID"), master.value(QStringLiteral("ID")));
    });
    QCOMPARE(order, (QStringList{QStringLiteral("master"), QStringLiteral("child")}));
    const qint64 id = f.scalar(QStringLiteral("SELECT ID FROM TMain")).toLongLong();
    QCOMPARE(master.value(QStringLiteral("ID")).toLongLong(), id);
    QCOMPARE(f.count(QStringLiteral("TDetail"), QStringLiteral("MainID = ?"), {id}), 2);
    QCOMPARE(child.value(0, QStringLiteral("MainID")).toLongLong(), id);
    QVERIFY(!master.hasPendingChanges());
    QVERIFY(!child.hasPendingChanges());
}

void TstRecordSet::failureInChildBatchRollsBackBothSets()
{
    Fixture f;
    const qint64 oldMain = f.addMain(QStringLiteral("OLD"), QStringLiteral("old"));
    f.db().execute(QStringLiteral("INSERT INTO TDetail(MainID, Name) VALUES (?, 'gone')"), {oldMain});

    RecordSet master(f.db());
    master.setSql(QStringLiteral("select * from TMain order by ID"));
    master.setUpdateTable(QStringLiteral("TMain"));
    master.open();
    RecordSet child(f.db());
    child.setSql(QStringLiteral("select * from TDetail order by ID"));
    child.setUpdateTable(QStringLiteral("TDetail"));
    child.open();

    // The batch mixes every kind of change: an update and an insert in the master, and a delete
    // and two inserts in the child.
    master.setValue(0, QStringLiteral("Name"), QStringLiteral("upd"));   // a pending update
    const int newMaster = master.append();
    master.setValue(QStringLiteral("Name"), QStringLiteral("m"));
    child.deleteRow(0);                                                  // a pending delete
    child.append();
    child.setValue(QStringLiteral("Name"), QStringLiteral("ok"));
    const int bad = child.append();
    child.setValue(QStringLiteral("Name"), QStringLiteral("toolong"));   // fails the CHECK

    auto handOver = [&](RecordSet &set) {
        if (&set == &child)
            child.setAllPending(QStringLiteral("MainID"), master.value(newMaster, QStringLiteral("ID")));
    };
    // The bad row is the child's last insert, so the master's rows and the child's first insert
    // have already been written when it fails.
    QVERIFY_THROWS_EXCEPTION(db::DbError, RecordSet::applyTogether(f.db(), {&master, &child}, handOver));

    // Nothing written in either table.
    QVERIFY(!f.db().inTransaction());
    QCOMPARE(f.count(QStringLiteral("TMain")), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT Name FROM TMain")).toString(), QStringLiteral("old"));
    QCOMPARE(f.count(QStringLiteral("TDetail")), 1);
    // Both sets pending as before the call: no would-be identity, no handed-over MainID.
    QCOMPARE(master.rowState(0), RecordSet::RowState::Updated);
    QCOMPARE(master.rowState(newMaster), RecordSet::RowState::Inserted);
    // Any identity handed out during the failed attempt is taken back out of the set.
    QVERIFY(master.value(newMaster, QStringLiteral("ID")).isNull());
    // The deleted row stays hidden and the two inserts remain, so the child's first insert is now
    // row 0.
    QCOMPARE(child.recordCount(), 2);
    QCOMPARE(child.rowState(0), RecordSet::RowState::Inserted);
    QVERIFY(child.value(0, QStringLiteral("MainID")).isNull());
    QVERIFY(child.value(bad, QStringLiteral("ID")).isNull());

    // Fixed and retried: every change written exactly once.
    child.setValue(bad, QStringLiteral("Name"), QStringLiteral("fine"));
    // The retry works only because the failed attempt left every change pending with no
    // half-written state.
    RecordSet::applyTogether(f.db(), {&master, &child}, handOver);
    QCOMPARE(f.count(QStringLiteral("TMain")), 2);
    QCOMPARE(f.count(QStringLiteral("TMain"), QStringLiteral("Name = 'upd'")), 1);
    const qint64 id = master.value(newMaster, QStringLiteral("ID")).toLongLong();
    QCOMPARE(f.count(QStringLiteral("TMain"), QStringLiteral("ID = ? AND Name = 'm'"), {id}), 1);
    QCOMPARE(f.count(QStringLiteral("TDetail")), 2);
    QCOMPARE(f.count(QStringLiteral("TDetail"), QStringLiteral("MainID = ?"), {id}), 2);
    QCOMPARE(f.count(QStringLiteral("TDetail"), QStringLiteral("Name = 'gone'")), 0);
    QVERIFY(!master.hasPendingChanges());
    QVERIFY(!child.hasPendingChanges());
    // A second write has nothing left to do.
    RecordSet::applyTogether(f.db(), {&master, &child}, handOver);
    QCOMPARE(f.count(QStringLiteral("TDetail")), 2);
}

void TstRecordSet::usesSavepointInCallersTransaction()
{
    Fixture f;
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();

    // The caller opened a transaction, so applyUpdates works inside it. A failure undoes only the
    // set's own writes, and the caller's TPlain insert is kept.
    f.db().begin();
    f.db().execute(QStringLiteral("INSERT INTO TPlain(Code) VALUES ('caller')"));
    rs.append();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("toolong"));
    QVERIFY_THROWS_EXCEPTION(db::DbError, rs.applyUpdates());
    QVERIFY(f.db().inTransaction());                   // the caller's transaction lives on
    QCOMPARE(f.count(QStringLiteral("TPlain")), 1);    // with its own write
    QCOMPARE(f.count(QStringLiteral("TMain")), 0);
    QCOMPARE(rs.rowState(0), RecordSet::RowState::Inserted);

    rs.setValue(QStringLiteral("Name"), QStringLiteral("ok"));
    rs.applyUpdates();
    QVERIFY(f.db().inTransaction());                   // not committed behind the caller's back
    f.db().commit();
    QCOMPARE(f.count(QStringLiteral("TPlain")), 1);
    QCOMPARE(f.count(QStringLiteral("TMain")), 1);

    // Rolled back with the caller's transaction.
    f.db().begin();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("later"));
    rs.applyUpdates();
    // "later" went into the caller's transaction and is undone with it, leaving the earlier "ok".
    f.db().rollback();
    QCOMPARE(f.scalar(QStringLiteral("SELECT Name FROM TMain")).toString(), QStringLiteral("ok"));
}

void TstRecordSet::deletingRows()
{
    Fixture f;
    f.addMain(QStringLiteral("A"), QStringLiteral("a"));
    f.addMain(QStringLiteral("B"), QStringLiteral("b"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain order by Code"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();

    // A pending insert just disappears.
    rs.append();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("x"));
    // Deleting a row that was never written simply drops it. The current row moves to the last
    // remaining one, index 1, and nothing is left pending.
    rs.deleteRow();
    QCOMPARE(rs.recordCount(), 2);
    QCOMPARE(rs.recNo(), 1);
    QVERIFY(!rs.hasPendingChanges());
    rs.applyUpdates();
    QCOMPARE(f.count(QStringLiteral("TMain")), 2);

    // A stored row leaves the visible rows and is deleted by its key on write.
    rs.first();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("chg"));   // updated, then deleted
    rs.deleteRow();
    QCOMPARE(rs.recordCount(), 1);
    QCOMPARE(rs.text(QStringLiteral("Code")), QStringLiteral("B"));
    QVERIFY(rs.hasPendingChanges());
    rs.applyUpdates();
    QCOMPARE(f.count(QStringLiteral("TMain")), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT Code FROM TMain")).toString(), QStringLiteral("B"));

    // Deleting the only visible row leaves no current row, so recNo is -1.
    rs.deleteRow();
    QCOMPARE(rs.recNo(), -1);
    rs.applyUpdates();
    QCOMPARE(f.count(QStringLiteral("TMain")), 0);
}

void TstRecordSet::updateOfVanishedRowFails()
{
    Fixture f;
    const qint64 id = f.addMain(QStringLiteral("A"), QStringLiteral("a"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();
    // The row is gone before the write, so the UPDATE by key matches nothing. The set throws
    // DbError and keeps the row as Updated.
    f.db().execute(QStringLiteral("DELETE FROM TMain WHERE ID = ?"), {id});
    rs.setValue(QStringLiteral("Name"), QStringLiteral("b"));
    QVERIFY_THROWS_EXCEPTION(db::DbError, rs.applyUpdates());
    QCOMPARE(rs.rowState(0), RecordSet::RowState::Updated);
}

// Another writer changes or removes a row between the read and the write: an update of a
// column it changed, or a delete of a row it changed or removed, matches nothing and the
// whole write fails, the insert written before it included.
void TstRecordSet::writesOfRowsChangedElsewhereFail_data()
{
    QTest::addColumn<QString>("elsewhere");   // what the other writer does to row A
    QTest::addColumn<bool>("deleteA");        // the set deletes row A, else sets its Name
    QTest::newRow("update of a changed column") << "UPDATE TMain SET Name = 'oth' WHERE Code = 'A'" << false;
    QTest::newRow("update of a null made a value") << "UPDATE TMain SET Name = NULL WHERE Code = 'A'" << false;
    QTest::newRow("update of a removed row") << "DELETE FROM TMain WHERE Code = 'A'" << false;
    QTest::newRow("delete of a changed row") << "UPDATE TMain SET Note = 'x' WHERE Code = 'A'" << true;
    QTest::newRow("delete of a removed row") << "DELETE FROM TMain WHERE Code = 'A'" << true;
}

void TstRecordSet::writesOfRowsChangedElsewhereFail()
{
    QFETCH(QString, elsewhere);
    QFETCH(bool, deleteA);
    Fixture f;
    f.addMain(QStringLiteral("A"), QStringLiteral("a"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain order by Code"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();
    f.db().execute(elsewhere);
    // Counted after the other writer has run, so a row it removed is not expected back.
    const qint64 rowsBefore = f.count(QStringLiteral("TMain"));

    rs.append();
    rs.setValue(QStringLiteral("Code"), QStringLiteral("B"));
    rs.first();
    if (deleteA)
        rs.deleteRow();
    else
        rs.setValue(QStringLiteral("Name"), QStringLiteral("mine"));
    QVERIFY_THROWS_EXCEPTION(RecordChangedError, rs.applyUpdates());
    QCOMPARE(f.count(QStringLiteral("TMain")), rowsBefore);
    QCOMPARE(f.count(QStringLiteral("TMain"), QStringLiteral("Name = 'mine' OR Code = 'B'")), 0);
    // The changes stay pending, so they can be retried after a refresh.
    QVERIFY(rs.hasPendingChanges());
}

void TstRecordSet::checkUnchangedSeesOtherWriters_data()
{
    QTest::addColumn<QString>("elsewhere");
    QTest::addColumn<bool>("changed");
    QTest::newRow("nothing") << QString() << false;
    QTest::newRow("a row came in") << "INSERT INTO TDetail(MainID, Name) VALUES (1, 'new')" << true;
    QTest::newRow("a row went") << "DELETE FROM TDetail WHERE Name = 'b'" << true;
    QTest::newRow("a value changed") << "UPDATE TDetail SET Qty = 9 WHERE Name = 'b'" << true;
    QTest::newRow("another master's row") << "INSERT INTO TDetail(MainID, Name) VALUES (2, 'new')" << false;
}

void TstRecordSet::checkUnchangedSeesOtherWriters()
{
    QFETCH(QString, elsewhere);
    QFETCH(bool, changed);
    Fixture f;
    // Three detail rows for master 1 give the set a stored row to update and one to delete.
    f.db().executeScript(QStringLiteral("INSERT INTO TDetail(MainID, Name) VALUES (1, 'a'), (1, 'b'), (1, 'c');"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TDetail where MainID = ? order by ID"), {1});
    rs.setUpdateTable(QStringLiteral("TDetail"));
    rs.open();
    // This set's own pending changes are no change of the stored rows.
    rs.first();
    rs.setValue(QStringLiteral("Qty"), 5);
    rs.last();
    rs.deleteRow();
    rs.append();
    rs.setValue(QStringLiteral("MainID"), 1);
    // An empty string means no other writer.
    if (!elsewhere.isEmpty())
        f.db().execute(elsewhere);
    // Only stored rows matching the set's statement count. The insert for MainID 2 falls outside
    // the where clause, so it is no change.
    if (changed)
        QVERIFY_THROWS_EXCEPTION(RecordChangedError, rs.checkUnchanged());
    else
        rs.checkUnchanged();
}

void TstRecordSet::sortOrder_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("codes");
    // Rows: r1 张, r2 Bob, r3 null, r4 安, r5 alice, r6 bob, r7 王, r8 李 (Name);
    // Qty: 10, 2, null, -1, 2, 10, 0, 3.
    QTest::newRow("text ascending") << "Name" << true
        << QStringList{"r3", "r5", "r2", "r6", "r4", "r8", "r7", "r1"};
    // Descending puts the null last, yet the equal Bob and bob still keep their ID order, r2
    // before r6.
    QTest::newRow("text descending") << "Name" << false
        << QStringList{"r1", "r7", "r8", "r4", "r2", "r6", "r5", "r3"};
    QTest::newRow("number ascending") << "Qty" << true
        << QStringList{"r3", "r4", "r7", "r2", "r5", "r8", "r1", "r6"};
    // The lower-case field name "qty" is accepted. The tied pairs at 10 and 2 stay in ID order
    // here too.
    QTest::newRow("number descending") << "qty" << false
        << QStringList{"r1", "r6", "r8", "r2", "r5", "r7", "r4", "r3"};
}

void TstRecordSet::sortOrder()
{
    QFETCH(QString, field);
    QFETCH(bool, ascending);
    QFETCH(QStringList, codes);
    Fixture f;
    const QVector<QPair<QVariant, QVariant>> rows = {
        {QStringLiteral("张"), 10}, {QStringLiteral("Bob"), 2},   {QVariant(), QVariant()},
        {QStringLiteral("安"), -1}, {QStringLiteral("alice"), 2}, {QStringLiteral("bob"), 10},
        {QStringLiteral("王"), 0},  {QStringLiteral("李"), 3}};
    for (int i = 0; i < rows.size(); ++i)
        f.addMain(QStringLiteral("r%1").arg(i + 1), rows[i].first, rows[i].second);
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain order by ID"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();
    // After the sort the current row is still the same record, r5, and not whatever row lands at
    // index 4.
    rs.setRecNo(4);   // r5
    QSignalSpy reloaded(&rs, &RecordSet::reloaded);
    rs.sort(field, ascending);
    QCOMPARE(columnTexts(rs, QStringLiteral("Code")), codes);
    QCOMPARE(rs.text(QStringLiteral("Code")), QStringLiteral("r5"));
    QCOMPARE(reloaded.count(), 1);
    QCOMPARE(rs.sortField(), field);
    QCOMPARE(rs.sortAscending(), ascending);
}

void TstRecordSet::sortIsStable()
{
    // Enough rows that an unstable sort would show; equal keys keep the order on screen.
    Fixture f;
    // Qty runs 0 to 3 and repeats, so each value occurs 15 times. Names are null. No update table
    // is set, so the set is only read.
    for (int i = 0; i < 60; ++i)
        f.addMain(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')), QVariant(), i % 4);
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain"));
    rs.open();
    rs.sort(QStringLiteral("Code"), false);
    // The Code sort runs first. Within each Qty value, the rows must keep the descending Code
    // order it left.
    rs.sort(QStringLiteral("Qty"), true);
    for (int i = 1; i < rs.recordCount(); ++i) {
        const qint64 q0 = rs.value(i - 1, QStringLiteral("Qty")).toLongLong();
        const qint64 q1 = rs.value(i, QStringLiteral("Qty")).toLongLong();
        QVERIFY(q0 <= q1);
        if (q0 == q1)
            QVERIFY(rs.value(i - 1, QStringLiteral("Code")).toString() > rs.value(i, QStringLiteral("Code")).toString());
    }
}

void TstRecordSet::refreshKeepsCurrentKey()
{
    Fixture f;
    for (const char *code : {"b", "d", "f"})
        f.addMain(QString::fromLatin1(code), QStringLiteral("n"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();
    rs.sort(QStringLiteral("Code"), true);
    rs.setRecNo(1);   // d
    const QVariant id = rs.value(QStringLiteral("ID"));
    f.addMain(QStringLiteral("a"), QStringLiteral("n"));
    rs.setValue(QStringLiteral("Name"), QStringLiteral("x"));   // discarded by the refresh
    // The refresh rereads the rows, drops the pending Name, keeps the sort and finds the current
    // record by its ID. The new row "a" pushes d from index 1 to 2.
    rs.refresh();
    QCOMPARE(columnTexts(rs, QStringLiteral("Code")), (QStringList{"a", "b", "d", "f"}));   // still sorted
    QCOMPARE(rs.value(QStringLiteral("ID")), id);
    QCOMPARE(rs.recNo(), 2);
    QVERIFY(!rs.hasPendingChanges());

    // The current row gone: the same position.
    f.db().execute(QStringLiteral("DELETE FROM TMain WHERE ID = ?"), {id});
    // With the current record deleted, the refresh keeps index 2, which now holds f.
    rs.refresh();
    QCOMPARE(rs.recNo(), 2);
    QCOMPARE(rs.text(QStringLiteral("Code")), QStringLiteral("f"));

    // Reopened (a new filter): the user's sort stays until cleared.
    rs.setSql(QStringLiteral("select * from TMain where Code <> ?"), {QStringLiteral("b")});
    rs.open();
    QCOMPARE(columnTexts(rs, QStringLiteral("Code")), (QStringList{"a", "f"}));
    rs.sort(QStringLiteral("Code"), false);
    // The statement has no ORDER BY, so clearing the sort gives the rows as SQLite returns them: f
    // before a, since a was inserted last.
    rs.clearSort();
    QCOMPARE(rs.sortField(), QString());
    QCOMPARE(columnTexts(rs, QStringLiteral("Code")), (QStringList{"f", "a"}));   // as the query gave them
}

void TstRecordSet::cancelRestoresRowsAsRead()
{
    Fixture f;
    for (const char *code : {"a", "b", "c"})
        f.addMain(QString::fromLatin1(code), QString::fromLatin1(code));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain order by Code"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();
    rs.setValue(0, QStringLiteral("Name"), QStringLiteral("zz"));
    rs.deleteRow(1);
    rs.append();
    rs.setValue(QStringLiteral("Code"), QStringLiteral("new"));
    // One call drops the update, the delete and the insert together and restores the rows as read.
    rs.cancelUpdates();
    QVERIFY(!rs.hasPendingChanges());
    QCOMPARE(columnTexts(rs, QStringLiteral("Code")), (QStringList{"a", "b", "c"}));
    QCOMPARE(columnTexts(rs, QStringLiteral("Name")), (QStringList{"a", "b", "c"}));
    // After the cancel there is nothing to write; the stored rows are still the three originals.
    rs.applyUpdates();
    QCOMPARE(f.count(QStringLiteral("TMain")), 3);
    QCOMPARE(f.count(QStringLiteral("TMain"), QStringLiteral("Name = Code")), 3);
}

void TstRecordSet::signalsFollowChanges()
{
    Fixture f;
    f.addMain(QStringLiteral("a"), QStringLiteral("a"));
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    // The spies are attached before open, so the open's reloaded signal is counted.
    QSignalSpy reloaded(&rs, &RecordSet::reloaded);
    QSignalSpy changed(&rs, &RecordSet::rowChanged);
    QSignalSpy inserted(&rs, &RecordSet::rowsInserted);
    QSignalSpy removed(&rs, &RecordSet::rowsRemoved);
    QSignalSpy current(&rs, &RecordSet::currentChanged);
    rs.open();
    QCOMPARE(reloaded.count(), 1);

    rs.append();
    QCOMPARE(inserted.count(), 1);
    // The appended row's index, 1, is reported both by rowsInserted and by currentChanged.
    QCOMPARE(inserted.at(0).at(0).toInt(), 1);
    QCOMPARE(current.last().at(0).toInt(), 1);
    rs.setValue(QStringLiteral("Name"), QStringLiteral("b"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toInt(), 1);

    changed.clear();
    rs.applyUpdates();   // the new identity shows in row 1
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toInt(), 1);

    // Removing row 0 reports index 0, and the former row 1 becomes current at index 0.
    rs.deleteRow(0);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toInt(), 0);
    QCOMPARE(rs.recNo(), 0);

    // A failed write puts back the rows and says which ones changed.
    rs.setValue(QStringLiteral("Name"), QStringLiteral("toolong"));
    rs.append();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("ok"));
    reloaded.clear();
    changed.clear();
    // The failed write does not reload the set; both pending rows are still there.
    QVERIFY_THROWS_EXCEPTION(db::DbError, rs.applyUpdates());
    QCOMPARE(reloaded.count(), 0);
    QCOMPARE(rs.recordCount(), 2);
}

// ---- long lists: read a page at a time, sorted and summed by the database

namespace {

// TMain with `rows` rows: codes out of order, repeated names, a null now and then.
void fillLongList(Fixture &f, int rows)
{
    // All rows go in through one prepared statement in one transaction. Code is (i × 7919) % rows
    // padded to six digits: with 8000 rows, i = 1 gives C007919 and i = 2 gives C007838.
    db::Transaction tx(f.db());
    db::Statement insert(f.db(), QStringLiteral("INSERT INTO TMain(Code, Name, Qty, Price, Note) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < rows; ++i)
        insert.execute({QStringLiteral("C%1").arg((i * 7919) % rows, 6, 10, QLatin1Char('0')),
                         i % 11 ? QVariant(QStringLiteral("名%1").arg(i % 97)) : QVariant(), i % 13, i / 4.0,
                         i % 3 ? QVariant() : QVariant(QStringLiteral("n%1").arg(i))});
    tx.commit();
}

// Every value of the record set is what the statement gives, row by row.
void compareWithStatement(RecordSet &rs, db::Database &d, const QString &sql, const db::Params &params)
{
    const db::Rows expected = d.query(sql, params);
    QCOMPARE(rs.recordCount(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        for (int c = 0; c < expected.columns.size(); ++c) {
            const QVariant got = rs.value(r, expected.columns[c]);
            const QVariant &want = expected.rows[r][c];
            // Both the type and the value must match, so an integer read back as a double fails
            // even if it is numerically equal.
            if (got.typeId() != want.typeId() || got != want)
                QFAIL(qPrintable(QStringLiteral("row %1, %2: %3 instead of %4")
                                     .arg(r)
                                     .arg(expected.columns[c], got.toString(), want.toString())));
        }
}

}  // namespace

void TstRecordSet::longListsReadAsTheStatement_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    // Each row is a statement shape the set must read exactly as the statement itself would. The
    // shapes include its own order, none, a nested limit, computed columns, grouping and a rowid
    // table.
    QTest::newRow("ordered") << "select * from TMain order by Code desc" << "TMain" << "ID";
    QTest::newRow("condition and order")
        << "select * from TMain where Qty > ? and (Note is null or Note like 'n%') Order by Name, ID" << "TMain" << "ID";
    QTest::newRow("no order") << "select * from TMain where Qty <> ?" << "TMain" << "ID";
    QTest::newRow("a sub-select with its own order and limit")
        << "select * from TMain where ID in (select ID from TMain where Qty > ? order by Code limit 30000) "
           "order by Code"
        << "TMain" << "ID";
    QTest::newRow("columns of its own, a sub-select among them")
        << "select ID, Code, (select count(*) from TDetail where MainID = TMain.ID) as Lines, Name from TMain "
           "where Qty > ? order by Code"
        << "TMain" << "ID";
    QTest::newRow("grouped: read at once") << "select * from TMain where Qty > ? group by ID order by Code"
                                           << "TMain" << "ID";
    QTest::newRow("addressed by rowid") << "select * from TPlain where Amount >= ? order by Code" << "TPlain"
                                        << "rowid";
}

void TstRecordSet::longListsReadAsTheStatement()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QFETCH(QString, key);
    Fixture f;
    fillLongList(f, 8000);
    f.db().execute(QStringLiteral("INSERT INTO TPlain(Code, Name, Amount) SELECT Code, Name, Price FROM TMain"));
    // Every fifth master gets one detail, so the Lines sub-select gives both 0 and 1.
    f.db().execute(QStringLiteral("INSERT INTO TDetail(MainID) SELECT ID FROM TMain WHERE ID % 5 = 0"));
    db::Params params;
    if (sql.contains(QLatin1Char('?')))
        params << (table == QLatin1String("TPlain") ? QVariant(1.0) : QVariant(1));
    RecordSet rs(f.db());
    rs.setSql(sql, params);
    rs.setUpdateTable(table, key);
    rs.open();
    // The statement as written, with the rowid the set adds for a rowid table.
    QString plain = sql;
    // For a rowid table the set reads the rowid as an extra "rowid" column, so the expected
    // statement selects it the same way.
    if (key == QLatin1String("rowid"))
        plain.replace(QStringLiteral("select *"), QStringLiteral("select *, rowid AS \"rowid\""));
    compareWithStatement(rs, f.db(), plain, params);
    // TPlain shows its three columns because the rowid is hidden. TMain shows as many fields as
    // the statement gives columns.
    QCOMPARE(rs.fieldCount(), table == QLatin1String("TPlain") ? 3 : int(f.db().query(plain, params).columns.size()));
}

void TstRecordSet::longListSortsSumsAndWrites()
{
    Fixture f;
    fillLongList(f, 7000);
    RecordSet rs(f.db());
    rs.setSql(QStringLiteral("select * from TMain order by Code"));
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();
    QCOMPARE(rs.recordCount(), 7000);
    // sum covers all 7000 rows and must equal the database's total(Price).
    QCOMPARE(rs.sum(QStringLiteral("Price")), f.scalar(QStringLiteral("select total(Price) from TMain")).toDouble());

    // Sorted as the database sorts (the text collation, nulls first), ties in the list's
    // own order; the current row stays the same record.
    rs.setRecNo(300);
    const QVariant current = rs.value(QStringLiteral("ID"));
    // The expected statement breaks ties by Code, the list's own order, and the current record is
    // still found by its ID after the sort.
    rs.sort(QStringLiteral("Name"), false);
    QCOMPARE(rs.value(QStringLiteral("ID")), current);
    compareWithStatement(rs, f.db(), QStringLiteral("select * from TMain order by Name desc, Code"), {});
    // Two rows in three have no Note, so the ascending sort must put that long run of nulls first.
    rs.sort(QStringLiteral("Note"), true);
    compareWithStatement(rs, f.db(), QStringLiteral("select * from TMain order by Note, Code"), {});
    rs.clearSort();
    compareWithStatement(rs, f.db(), QStringLiteral("select * from TMain order by Code"), {});

    // A change is written by its key and shows in the list, the sum and a refresh.
    rs.setRecNo(6000);
    const qint64 id = rs.integer(QStringLiteral("ID"));
    const double before = rs.sum(QStringLiteral("Price"));
    rs.setValue(QStringLiteral("Price"), rs.number(QStringLiteral("Price")) + 1000);
    QCOMPARE(rs.sum(QStringLiteral("Price")), before + 1000);   // pending: added up in memory
    rs.applyUpdates();
    QCOMPARE(f.scalar(QStringLiteral("select Price from TMain where ID=?"), {id}).toDouble(),
             rs.number(QStringLiteral("Price")));
    // After the write the sum still includes the change, now as stored.
    QCOMPARE(rs.sum(QStringLiteral("Price")), before + 1000);
    // Rows before the current one are deleted, so the refresh must find the current record by its
    // ID at a new index.
    f.db().execute(QStringLiteral("DELETE FROM TMain WHERE ID < ?"), {id - 10});
    rs.refresh();
    QCOMPARE(rs.integer(QStringLiteral("ID")), id);
    compareWithStatement(rs, f.db(), QStringLiteral("select * from TMain order by Code"), {});
}

// ---- keys first, and joined rows

namespace {

// counted(x) hands back x and counts its calls: how many rows a statement worked out.
int g_calls = 0;
void addCounter(db::Database &d)
{
    // g_calls is reset on each registration, so a count starts from zero for the test that
    // registers it.
    g_calls = 0;
    sqlite3_create_function(
        d.handle(), "counted", 1, SQLITE_UTF8, nullptr,
        [](sqlite3_context *context, int, sqlite3_value **argv) {
            ++g_calls;
            // The argument is handed back unchanged, so statements using counted() give the same
            // values as without it.
            sqlite3_result_value(context, argv[0]);
        },
        nullptr, nullptr);
}

// The latest detail of each of TMain's rows, as a join over any select of them.
QString withLatestDetail(const QString &rows)
{
    // Any row select is wrapped as M and left-joined to the detail with the highest ID for that
    // master. A master with no detail gets null Last columns. counted(D.ID) runs once for each
    // joined row worked out.
    return QStringLiteral("select M.*, D.Name as LastName, D.Qty as LastQty, counted(D.ID) as LastID from (") + rows
           + QStringLiteral(") M left join TDetail D on D.ID = "
                            "(select ID from TDetail where MainID = M.ID order by ID desc limit 1)");
}

// TMain's long list, and up to two details for two rows of three (names repeating,
// some null); the rest have none.
void fillWithDetails(Fixture &f, int rows)
{
    fillLongList(f, rows);
    db::Transaction tx(f.db());
    db::Statement insert(f.db(), QStringLiteral("INSERT INTO TDetail(MainID, Name, Qty) VALUES (?, ?, ?)"));
    // Masters whose ID divides by 3 get no detail, odd IDs get two and the others one: ID 1 gets
    // 2, ID 2 gets 1, ID 3 gets none.
    for (int id = 1; id <= rows; ++id)
        for (int n = 0; id % 3 && n < 1 + id % 2; ++n)
            insert.execute({id, id % 7 ? QVariant(QStringLiteral("d%1").arg((id * 31 + n) % 50)) : QVariant(), id % 5 + n});
    tx.commit();
}

}  // namespace

void TstRecordSet::listsWorkingOverEveryRowReadTheirKeysFirst_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("calls");   // counted() once a row: the work done once
    // No index on Code: the statement sorts every row before the first.
    QTest::newRow("a sort") << "select * from TMain where counted(Qty) >= ? order by Code" << 3000;
    // The sub-select's list is made before the first row.
    QTest::newRow("the list of a sub-select")
        << "select * from TMain where ID not in (select counted(MainID) from TDetail where Qty >= ?)" << 1000;
}

void TstRecordSet::listsWorkingOverEveryRowReadTheirKeysFirst()
{
    // Their keys are read first, so that work is done once, not again after a first page.
    QFETCH(QString, sql);
    QFETCH(int, calls);
    Fixture f;
    fillLongList(f, 3000);
    // IDs that divide by 3 give 1000 detail rows, which is where the sub-select's 1000 calls come
    // from. The sort's 3000 is one call for each TMain row.
    f.db().execute(QStringLiteral("INSERT INTO TDetail(MainID, Qty) SELECT ID, 1 FROM TMain WHERE ID % 3 = 0"));
    addCounter(f.db());
    RecordSet rs(f.db());
    rs.setSql(sql, {0});
    rs.setUpdateTable(QStringLiteral("TMain"));
    rs.open();
    // The count is taken right after open and before the statement is run again for the
    // comparison.
    QCOMPARE(g_calls, calls);
    compareWithStatement(rs, f.db(), sql, {0});

    // Its rows are written as any other's: by key and the values read.
    rs.setRecNo(1500);
    const qint64 id = rs.integer(QStringLiteral("ID"));
    rs.setValue(QStringLiteral("Qty"), 99);
    f.db().execute(QStringLiteral("UPDATE TMain SET Qty = 98 WHERE ID = ?"), {id});
    // The other writer changed the very column being written, so the write fails and the change
    // stays pending.
    QVERIFY_THROWS_EXCEPTION(RecordChangedError, rs.applyUpdates());
    QVERIFY(rs.hasPendingChanges());
    // After the refresh the value read is 98, so writing 99 again now matches the stored row.
    rs.refresh();
    QCOMPARE(rs.integer(QStringLiteral("ID")), id);
    rs.setValue(QStringLiteral("Qty"), 99);
    rs.applyUpdates();
    QCOMPARE(f.scalar(QStringLiteral("select Qty from TMain where ID=?"), {id}).toLongLong(), 99);
}

void TstRecordSet::joinedRowsReadAsTheWholeStatement_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("joinedAtOpen");   // rows the join worked out by the open; -1: every row
    // Long lists work out 256 joined rows by the open. Short or grouped ones work out every row,
    // one call each.
    QTest::newRow("long, no order") << "select * from TMain where Qty <> ?" << 256;
    QTest::newRow("long, ordered, columns of its own")
        << "select ID, Code, Name, Price from TMain where Qty <> ? order by Code desc" << 256;
    QTest::newRow("short") << "select * from TMain where Qty <> ? and ID <= 700" << -1;
    QTest::newRow("not a plain list: read at once") << "select * from TMain where Qty <> ? group by ID" << -1;
}

void TstRecordSet::joinedRowsReadAsTheWholeStatement()
{
    QFETCH(QString, rows);
    QFETCH(int, joinedAtOpen);
    Fixture f;
    fillWithDetails(f, 3000);
    // Master 2 is deleted, leaving its detail without a master; the left join from M must not
    // bring that detail in.
    f.db().execute(QStringLiteral("DELETE FROM TMain WHERE ID = 2"));   // details left without their row
    addCounter(f.db());
    RecordSet rs(f.db());
    // The set gets the row select, its parameters and the function that wraps it in the join.
    rs.setJoinedRows(rows, {1}, withLatestDetail);
    rs.open();
    // The join runs only for the rows read: the first page of a long list.
    QCOMPARE(g_calls, joinedAtOpen < 0 ? rs.recordCount() : joinedAtOpen);
    QCOMPARE(rs.fieldCount(), int(f.db().query(withLatestDetail(rows), {1}).columns.size()));
    compareWithStatement(rs, f.db(), withLatestDetail(rows), {1});
}

void TstRecordSet::joinedRowsSortAndSumAsTheWholeStatement()
{
    Fixture f;
    fillWithDetails(f, 3000);
    addCounter(f.db());
    const QString rows = QStringLiteral("select * from TMain where Qty <> ?");
    const QString whole = withLatestDetail(rows);
    RecordSet rs(f.db());
    rs.setJoinedRows(rows, {1}, withLatestDetail);
    rs.open();
    // The sums match totals over the whole joined statement, including the joined column LastQty.
    for (const char *field : {"Price", "LastQty"})
        QCOMPARE(rs.sum(QString::fromLatin1(field)),
                 f.scalar(QStringLiteral("select total(%1) from (%2)").arg(QLatin1String(field), whole), {1}).toDouble());

    // By a column of the table, then by a joined one, each way; ties in the list's order.
    rs.setRecNo(1200);
    const QVariant current = rs.value(QStringLiteral("ID"));
    // Each sort is compared with the whole statement ordered the same way, with ID breaking ties.
    const struct {
        const char *field;
        bool ascending;
        const char *order;
    } sorts[] = {
        {"Name", false, "Name desc, ID"},
        {"LastName", true, "LastName, ID"},
        {"LastQty", false, "LastQty desc, ID"},
        {"Code", true, "Code, ID"},
    };
    for (const auto &s : sorts) {
        rs.sort(QString::fromLatin1(s.field), s.ascending);
        // The current record stays the same through every sort.
        QCOMPARE(rs.value(QStringLiteral("ID")), current);
        compareWithStatement(rs, f.db(), whole + QStringLiteral(" order by ") + QLatin1String(s.order), {1});
    }
    rs.clearSort();
    // With the sort cleared, the rows match the whole statement's own order.
    compareWithStatement(rs, f.db(), whole, {1});
}

QTEST_MAIN(TstRecordSet)
#include "tst_recordset.moc"
