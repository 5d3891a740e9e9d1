// Thin wrapper over the encrypted database engine's C API.
//
// Values travel as QVariant: null, qint64, double, QString, QByteArray.
// Dates are day numbers since 1899-12-30 with the time as fraction (see DateTime.h);
// they are bound as doubles, never as text.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

using Params = QVector<QVariant>;

// A failed statement. isUniqueViolation() tells a duplicate key from other failures.
class DbError : public std::runtime_error {
public:
    DbError(const QString &message, int code, int extendedCode = 0);
    int code() const { return m_code; }
    int extendedCode() const { return m_extended; }
    bool isUniqueViolation() const;
    bool isConstraintViolation() const;
    // Another connection held the database past the busy timeout; nothing was written.
    bool isBusy() const;
    QString message() const { return QString::fromUtf8(what()); }

private:
    int m_code;
    int m_extended;
};

// The rows of one query, all in memory.
struct Rows {
    QStringList columns;
    QVector<QVector<QVariant>> rows;

    int columnIndex(const QString &name) const;   // case-insensitive; -1 when absent
    bool isEmpty() const { return rows.isEmpty(); }
    int size() const { return rows.size(); }
    QVariant value(int row, const QString &column) const;
};

class Database;

// A prepared statement; reuse it for loops that write many rows.
class Statement {
public:
    Statement(Database &db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(const Params &params);
    void bind(int index, const QVariant &value);   // 1-based
    bool step();                                   // true while a row is available
    void reset();
    int execute(const Params &params = {});        // bind, run to the end, reset; rows changed
    int columnCount() const;
    QString columnName(int i) const;
    QVariant column(int i) const;
    // A column of the current row as text in the engine's own UTF-8, valid until the next
    // step or reset; empty for null. For readers that only compare or count the bytes.
    QByteArrayView columnUtf8(int i) const;
    // Without making a QVariant, for readers of many rows.
    bool columnIsNull(int i) const;
    qint64 columnInt64(int i) const;   // 0 for null
    // The engine's statement, for the platform's own readers (the record set's row store).
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    friend class Database;   // query() reads the rows through the engine's handle

    Database &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// A connection has no lock of its own: use it from one thread at a time.
class Database {
public:
    // Opens an existing file with the key. Never creates a missing file; a wrong key,
    // a foreign file or a missing file throws DbError.
    static std::unique_ptr<Database> open(const QString &path, const QString &key);
    // Creates a new, empty encrypted file (the install tool and tests only).
    static std::unique_ptr<Database> create(const QString &path, const QString &key);
    ~Database();

    // The key from QUILVANE_DB_PASSWORD, else the delivered default.
    static QString configuredKey();

    int execute(const QString &sql, const Params &params = {});   // rows changed
    void executeScript(const QString &sql);                         // several statements, no params
    Rows query(const QString &sql, const Params &params = {});
    QVariant scalar(const QString &sql, const Params &params = {}); // null when no row
    qint64 lastInsertId() const;
    bool tableExists(const QString &name);
    // The file could only be opened for reading (write-protected file or folder).
    bool isReadOnly() const;

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    void savepoint(const QString &name);
    void release(const QString &name);
    void rollbackTo(const QString &name);   // rolls back to and releases the savepoint

    // Consistent copy of the live database into a new file (same key).
    void backupTo(const QString &path);
    bool integrityOk();

    QString path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }
    [[noreturn]] void fail(int rc, const QString &context) const;

private:
    Database(sqlite3 *handle, const QString &path);
    void registerExtensions();
    // Throws DbError when the file lacks pages that neither it nor its log holds.
    void checkWhole();

    sqlite3 *m_db;
    QString m_path;
};

// The page cache for a database file of fileBytes on a machine with physicalBytes of
// memory, in KiB: the whole file and a quarter more, at least 64 MB, at most a quarter
// of the memory and 1 GB.
qint64 pageCacheKiB(qint64 fileBytes, qint64 physicalBytes);

// While it lives, the connection waits at most ms for another program's lock (0: not
// at all) instead of its usual wait: for work on the UI thread that can fail and be
// tried again.
class LockWait {
public:
    LockWait(Database &db, int ms);
    ~LockWait();
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

private:
    Database &m_db;
};

// Runs a block in a transaction; rolls back unless commit() was called.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

// Binds the text of a LIKE filter: matches anywhere, with %, _ and \ taken literally.
// Use with "... LIKE ? ESCAPE '\'".
QString likeAnywhere(const QString &text);

// The text collation: ASCII letters without case, other text by its GBK bytes.
int compareJet(const QString &a, const QString &b);
// The same order on texts in UTF-8, as the engine holds them.
int compareJetUtf8(QByteArrayView a, QByteArrayView b);

}  // namespace db
