// A query's rows held in memory, with a current row, typed values, computed columns,
// client-side sorting, and pending inserts, updates and deletes that are written
// together in one transaction.
//
//   RecordSet rs(DM->ADOLocal());
//   rs.setSql("select * from TGGP where ClassCode like ? ESCAPE '\\'", {db::likeAnywhere(code)});
//   rs.setUpdateTable("TGGP");            // key "ID"; "rowid" for tables without identity
//   rs.open();
//   rs.setValue("Address", text);         // current row; only changed columns are written
//   rs.applyUpdates();                    // throws db::DbError; rows stay pending on failure
//
// A record and its child rows:
//   master.append(); ... child.append(); ...
//   RecordSet::applyTogether(db, {&master, &child}, [&](RecordSet &set) {
//       if (&set == &child) child.setAllPending("MainID", master.value("ID"));
//   });
#pragma once

#include "Db.h"
#include "RowStore.h"

#include <QHash>
#include <QObject>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

// A write that found a row changed or removed by someone else since it was read; nothing
// of the write is stored. The record must be read again before it can be changed.
class RecordChangedError : public db::DbError {
public:
    explicit RecordChangedError(const QString &message);
};

class RecordSet : public QObject {
    Q_OBJECT
public:
    enum class RowState { Unchanged, Inserted, Updated };
    using Computed = std::function<QVariant(const RecordSet &set, int row)>;

    explicit RecordSet(db::Database &database, QObject *parent = nullptr);
    ~RecordSet() override;

    db::Database &database() const { return *m_db; }

    // ---- query
    void setSql(const QString &sql, const db::Params &params = {});
    QString sql() const { return m_sql; }
    // A list of a table's rows shown with columns that another statement works out for
    // them: join(rows) wraps a select of the table's rows (as a sub-select) into the
    // statement that shows each of them once, with further columns and no bound values
    // of its own; the list's statement is join(rowsSql), and sql() gives rowsSql.
    //   rs.setJoinedRows("select ID, GGPCode from TGGP where UseStu=1", {},
    //                    [](const QString &rows) { return "select G.*, ... from (" + rows + ") G left join ..."; });
    // When rowsSql is a plain list ("select COLUMNS from T [where ...] [order by ...]") its
    // keys are read first and the joined statement runs only for the rows a view shows,
    // a page at a time, over those rows alone; the rows and their order are the whole
    // statement's. Any other form is read through the whole statement at once.
    using Join = std::function<QString(const QString &rows)>;
    void setJoinedRows(const QString &rowsSql, const db::Params &params, Join join);
    // Table that pending changes are written to, and its key column. With "rowid" the
    // select must return rowid (it is added automatically when the select is "select * from T").
    // The rowid column is then hidden: value("rowid") reads it, but fieldCount()/fieldName()/
    // fieldIndex() do not list it, so grids do not show it.
    // Only the query's columns that are columns of the update table are written; others
    // (joined names, expressions) may be set for display and stay in memory.
    void setUpdateTable(const QString &table, const QString &keyField = QStringLiteral("ID"));
    QString updateTable() const { return m_table; }
    QString keyField() const { return m_keyField; }
    // Both keep a client sort (sort()) while its field is still there; clearSort() drops it.
    void open();          // throws db::DbError; discards pending changes
    bool tryOpen();       // forgiving: false (and an empty, open set) on error
    // Opens the set on rows worked out by code instead of read by a statement (a summary
    // grouped in memory), in their given order; they show, sort and read as a query's.
    // There is no statement to run again: refresh() needs setSql() first.
    void openRows(RowStore rows);
    void close();
    bool isOpen() const { return m_open; }
    // Reruns the query (discarding pending changes), keeping the current row's key when it
    // is still there; otherwise the current position, clamped.
    void refresh();

    // ---- fields
    int fieldCount() const;                       // stored + computed
    QString fieldName(int index) const;
    int fieldIndex(const QString &name) const;    // case-insensitive; -1 when absent
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    // A column computed from the row on every read (e.g. a status text); read-only:
    // setValue() on it throws std::logic_error. Listed after the stored fields.
    void addComputedField(const QString &name, Computed compute);
    bool isComputedField(const QString &name) const;

    // ---- rows and the current row
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    int recNo() const { return m_current; }       // 0-based; -1 when empty
    void setRecNo(int row);
    void first();
    void last();
    // next() at the last row returns false and sets eof(), the current row staying the last,
    // so both "while (!rs.eof()) { ...; rs.next(); }" and "do ... while (rs.next())" work.
    // Any other move clears eof().
    bool next();                                  // false at the end
    bool prior();                                 // false at the first row
    bool eof() const;                             // past the last row, or empty

    // Values are null (invalid QVariant), qint64, double, QString or QByteArray.
    QVariant value(const QString &field) const;   // current row; invalid QVariant when none
    QVariant value(int row, const QString &field) const;
    QVariant value(int row, int fieldIndex) const;
    QString text(const QString &field) const;     // null -> ""
    double number(const QString &field) const;    // null -> 0
    qint64 integer(const QString &field) const;   // null -> 0
    bool isNull(const QString &field) const;

    // Changes of the current (or given) row; pending until written. Setting a stored row's
    // value back to the one read un-marks the column. Ints/bools become qint64, floats double,
    // QDate/QDateTime day numbers. An unknown or computed field, or no such row, throws
    // std::logic_error (a programming error, not a data error).
    void setValue(const QString &field, const QVariant &value);
    void setValue(int row, const QString &field, const QVariant &value);
    // The sum of a field over every row, null and text counting 0 (a footer's sum);
    // worked out by the database for a long list without pending changes.
    double sum(const QString &field) const;
    // Sets a field on every pending insert (hands a new master identity to child rows).
    void setAllPending(const QString &field, const QVariant &value);

    int append();                 // a new pending insert, made current; returns its row
    void deleteRow();             // current row; a pending insert just disappears
    void deleteRow(int row);
    RowState rowState(int row) const;

    // ---- writing
    bool hasPendingChanges() const;
    void cancelUpdates();         // back to the rows as read
    // Writes every pending change in one transaction (a savepoint when the database is
    // already in one). New identities land in the key field. On failure the database is
    // rolled back, the rows are pending again as before, and db::DbError is thrown.
    // Written rows are read back, so they show column defaults and the stored values.
    // Updates match the row by its key and the values read for the columns they change;
    // deletes by its key and every value read. When another writer changed or removed the
    // row since, nothing matches and the whole write fails with RecordChangedError.
    void applyUpdates();
    // Several sets in one transaction, in order; beforeWrite runs before each set is
    // written (after the sets before it have received their identities).
    static void applyTogether(db::Database &database, const QVector<RecordSet *> &sets,
                              const std::function<void(RecordSet &)> &beforeWrite = {});
    // Runs the query again and throws RecordChangedError when its rows are no longer the
    // rows read: one was removed, one came in, or a value of the update table differs.
    // Call it inside the saving transaction (e.g. from beforeWrite) to refuse merging a
    // record's child rows with what another program saved meanwhile.
    void checkUnchanged();

    // ---- sorting
    // Stable; text by the collation, numbers numerically, nulls first when ascending.
    // Keeps the current row; an unknown field is ignored.
    // A long list of the form "select * from T [where ...] [order by ...]" is sorted by
    // the database while a column of T is the sort field and not every row is read.
    void sort(const QString &field, bool ascending);
    void clearSort();   // the query's own order again
    QString sortField() const { return m_sortField; }
    bool sortAscending() const { return m_sortAscending; }

signals:
    void reloaded();                    // rows replaced (open, refresh, sort, cancel)
    void rowChanged(int row);           // values of one row changed
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void currentChanged(int row);

private:
    struct Edits;
    // A row of the list: a row of the read block, or a new one. Values set by code live
    // in its edits, made on the first change; an unchanged row is the block's row alone.
    struct Row {
        int stored = -1;                    // row of m_store; -1 for an insert
        RowState state = RowState::Unchanged;
        quint64 id = 0;                     // identity: creation order, never reused
        std::shared_ptr<const Edits> edits; // shared with snapshots; copied before a change
    };
    struct Snapshot;
    struct Paging;

    void load(const QStringList &columns, int rowCount);
    void loadKeys(const QVector<qint64> &keys, const QString &order);
    void reload();
    // Drops the fields and rows and tells the views; the set is left open or closed.
    void clearRows(bool open);
    QString selectSql() const;
    QString statementSql() const;        // the whole statement: selectSql(), joined
    void writePending();                 // inside a transaction
    // Per stored field: a column of the update table (the first of equal names); with
    // fieldOfColumn, per table column the stored field holding it, or -1.
    QVector<bool> writableFields(const QStringList &tableColumns, QVector<int> *fieldOfColumn = nullptr) const;
    QStringList tableColumns() const;
    void markWritten();
    Snapshot snapshot() const;
    void restore(const Snapshot &s);
    int storedIndex(const QString &field) const;   // includes the hidden rowid
    int computedIndex(const QString &field) const;
    int hiddenIndex() const;                       // stored index of the hidden rowid, or -1
    bool keyIsRowid() const;
    Row &rowAt(int row, const char *operation);
    Edits &editsOf(Row &row);                      // the row's own edits, made or copied
    QVariant storedValue(const Row &row, int field) const;
    QVariant originalValue(const Row &row, int field) const;
    bool sameValues(const Row &a, const Row &b) const;
    int compareStored(const Row &a, const Row &b, int field) const;
    void applySort();
    void readEveryRow() const;   // every page of a long list, before a pass over its rows
    int indexOfId(quint64 id) const;
    void emitDifferences(const QVector<Row> &before);

    db::Database *m_db;
    QString m_sql;
    db::Params m_params;
    Join m_join;                         // set by setJoinedRows()
    QString m_table;
    QString m_keyField = QStringLiteral("ID");
    QStringList m_fields;                // stored columns; a hidden rowid is last
    QHash<QString, int> m_fieldIndex;    // lower-case name -> first stored index
    int m_visibleStored = 0;
    QVector<QPair<QString, Computed>> m_computed;
    RowStore m_store;                    // the rows as read, compactly
    // A long plain list keeps the identities of its rows and reads the rows a view
    // shows a page at a time (null: every row was read at open).
    std::shared_ptr<Paging> m_paging;
    QVector<int> m_storeColumn;          // stored field -> column of m_store
    QVector<Row> m_rows;
    QVector<Row> m_deleted;
    int m_current = -1;
    bool m_eof = false;
    quint64 m_nextId = 1;
    bool m_open = false;
    QString m_sortField;
    bool m_sortAscending = true;
};
