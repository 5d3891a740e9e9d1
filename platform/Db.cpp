#include "Db.h"

#include "DateTime.h"
#include "Gbk.h"

#include <sqlcipher/sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace db {

namespace {

const char *kDefaultKey = "mdlq73915260";
const int kBusyTimeoutMs = 10000;

int jetCollation(void *, int lenA, const void *a, int lenB, const void *b)
{
    return compareJetUtf8(QByteArrayView(static_cast<const char *>(a), lenA),
                          QByteArrayView(static_cast<const char *>(b), lenB));
}

void nowFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    sqlite3_result_double(ctx, dt::fromDateTime(Clock::now()));
}

QString errorText(sqlite3 *handle)
{
    return handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("no database");
}

// The texts read from one column of a result, each decoded once: a list repeats a few
// types, areas and names over thousands of rows, and a shared string costs nothing to
// allocate, keep or free. A column that keeps showing new texts (codes, addresses) is
// soon read without looking up.
class ColumnTexts {
public:
    QString text(const char *utf8, int size)
    {
        if (m_seen.size() >= kMaxDistinct)
            return QString::fromUtf8(utf8, size);
        // Looked up in place. Valgrind reports Qt's hash reading a few bytes around a
        // short key: it reads 16 at once on purpose, never past the key's page.
        const auto known = m_seen.constFind(QByteArray::fromRawData(utf8, size));
        if (known != m_seen.cend())
            return *known;
        const QString decoded = QString::fromUtf8(utf8, size);
        m_seen.insert(QByteArray(utf8, size), decoded);
        return decoded;
    }

private:
    static constexpr int kMaxDistinct = 1000;
    QHash<QByteArray, QString> m_seen;
};

// The value of a column of the current row; texts through `texts` when given.
QVariant columnValue(sqlite3_stmt *stmt, int i, ColumnTexts *texts = nullptr)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        const int size = sqlite3_column_bytes(stmt, i);
        return QVariant(texts ? texts->text(utf8, size) : QString::fromUtf8(utf8, size));
    }
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                                   sqlite3_column_bytes(stmt, i)));
    default:
        return QVariant();
    }
}

}  // namespace

// ---------------------------------------------------------------- DbError

DbError::DbError(const QString &message, int code, int extendedCode)
    : std::runtime_error(message.toStdString()), m_code(code), m_extended(extendedCode)
{
}

bool DbError::isUniqueViolation() const
{
    return m_extended == SQLITE_CONSTRAINT_UNIQUE || m_extended == SQLITE_CONSTRAINT_PRIMARYKEY;
}

bool DbError::isConstraintViolation() const
{
    return m_code == SQLITE_CONSTRAINT;
}

bool DbError::isBusy() const
{
    return (m_code & 0xff) == SQLITE_BUSY || (m_code & 0xff) == SQLITE_LOCKED;
}

// ---------------------------------------------------------------- Rows

int Rows::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant Rows::value(int row, const QString &column) const
{
    const int c = columnIndex(column);
    if (c < 0 || row < 0 || row >= rows.size())
        return {};
    return rows[row][c];
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Database &db, const QString &sql) : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db.handle(), text.constData(), text.size(), &m_stmt, &tail);
    if (rc != SQLITE_OK)
        db.fail(rc, sql);
    if (!m_stmt)
        throw DbError(QStringLiteral("empty statement"), SQLITE_MISUSE);
    // Only one statement per text: a second one would silently be ignored. What follows
    // may be semicolons, blanks and comments only, which compile to no statement.
    const char *end = text.constData() + text.size();
    while (tail && tail < end) {
        sqlite3_stmt *next = nullptr;
        const char *after = nullptr;
        const int nextRc = sqlite3_prepare_v2(db.handle(), tail, int(end - tail), &next, &after);
        const bool another = nextRc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (another) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw DbError(QStringLiteral("more than one statement in: %1").arg(sql.left(500)), SQLITE_MISUSE);
        }
        if (after == tail)
            break;
        tail = after;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QDate:
            rc = sqlite3_bind_double(m_stmt, index, dt::fromDate(value.toDate()));
            break;
        case QMetaType::QDateTime:
            rc = sqlite3_bind_double(m_stmt, index, dt::fromDateTime(value.toDateTime()));
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob(m_stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        m_db.fail(rc, QStringLiteral("bind"));
}

void Statement::bind(const Params &params)
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    const int expected = sqlite3_bind_parameter_count(m_stmt);
    if (params.size() != expected)
        throw DbError(QStringLiteral("statement expects %1 parameters, got %2")
                          .arg(expected)
                          .arg(params.size()),
                      SQLITE_RANGE);
    for (int i = 0; i < params.size(); ++i)
        bind(i + 1, params[i]);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const int code = sqlite3_errcode(m_db.handle());
    const int ext = sqlite3_extended_errcode(m_db.handle());
    const QString msg = errorText(m_db.handle());
    sqlite3_reset(m_stmt);
    throw DbError(msg, code, ext);
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

int Statement::execute(const Params &params)
{
    bind(params);
    while (step()) {
    }
    const int changed = sqlite3_changes(m_db.handle());
    reset();
    return changed;
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

QVariant Statement::column(int i) const
{
    return columnValue(m_stmt, i);
}

QByteArrayView Statement::columnUtf8(int i) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    return text ? QByteArrayView(text, sqlite3_column_bytes(m_stmt, i)) : QByteArrayView();
}

bool Statement::columnIsNull(int i) const
{
    return sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

qint64 Statement::columnInt64(int i) const
{
    return sqlite3_column_int64(m_stmt, i);
}

// ---------------------------------------------------------------- Database

Database::Database(sqlite3 *handle, const QString &path) : m_db(handle), m_path(path)
{
}

Database::~Database()
{
    sqlite3_close_v2(m_db);
}

QString Database::configuredKey()
{
    const QString fromEnv = qEnvironmentVariable("QUILVANE_DB_PASSWORD");
    return fromEnv.isEmpty() ? QString::fromLatin1(kDefaultKey) : fromEnv;
}

// Every page read from the file is decrypted and authenticated. A page cache that can
// hold the whole file spares a list (and the status filters, which visit the contract
// lines in the order of the spaces) that work whenever it is read again; a fixed cache
// smaller than the file makes them grow faster than the data. The cache takes memory
// only for the pages actually read.
static void setPageCacheFor(sqlite3 *handle, const QString &path)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const qint64 physical = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
    const QByteArray pragma =
        "PRAGMA cache_size=-" + QByteArray::number(pageCacheKiB(QFileInfo(path).size(), physical));
    sqlite3_exec(handle, pragma.constData(), nullptr, nullptr, nullptr);
}

static sqlite3 *openHandle(const QString &path, const QString &key, int flags)
{
    sqlite3 *handle = nullptr;
    // No connection is used by two threads at once (see Database), so it goes without
    // a mutex of its own, which every value read would otherwise lock and unlock.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = errorText(handle);
        sqlite3_close_v2(handle);
        throw DbError(QStringLiteral("cannot open %1: %2").arg(path, msg), rc);
    }
    const QByteArray k = key.toUtf8();
    sqlite3_key(handle, k.constData(), k.size());
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    // A wrong key or a foreign file shows only when the first page is read.
    char *err = nullptr;
    const int check = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
    if (check != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QStringLiteral("unreadable");
        sqlite3_free(err);
        sqlite3_close_v2(handle);
        throw DbError(QStringLiteral("cannot read %1: %2").arg(path, msg), check);
    }
    setPageCacheFor(handle, path);
    return handle;
}

namespace {

quint32 bigEndian32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

// The pages that the write-ahead log beside a database holds for its committed
// transactions, read as the engine reads the log: frames of the log's current generation
// (its salts) whose checksums run on unbroken from the header, up to the last frame that
// ends a transaction. Empty when there is no log or it holds nothing valid.
QSet<quint32> pagesInLog(const QString &logPath, qint64 pageSize)
{
    QSet<quint32> committed;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return committed;
    const QByteArray header = log.read(32);
    if (header.size() < 32)
        return committed;
    const quint32 magic = bigEndian32(header.constData());
    if ((magic & 0xFFFFFFFE) != 0x377F0682 || qint64(bigEndian32(header.constData() + 8)) != pageSize)
        return committed;
    // The checksum adds the log's 32-bit words pairwise, in the byte order the magic names.
    const bool bigEndianWords = magic & 1;
    quint32 s1 = 0, s2 = 0;
    const auto sum = [&](const char *data, qsizetype bytes) {
        for (qsizetype i = 0; i + 8 <= bytes; i += 8) {
            const quint32 a = bigEndianWords ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
            const quint32 b = bigEndianWords ? qFromBigEndian<quint32>(data + i + 4)
                                             : qFromLittleEndian<quint32>(data + i + 4);
            s1 += a + s2;
            s2 += b + s1;
        }
    };
    sum(header.constData(), 24);
    if (s1 != bigEndian32(header.constData() + 24) || s2 != bigEndian32(header.constData() + 28))
        return committed;
    QSet<quint32> pending;
    QByteArray frame(24 + pageSize, Qt::Uninitialized);
    while (log.read(frame.data(), frame.size()) == frame.size()) {
        const char *f = frame.constData();
        if (memcmp(f + 8, header.constData() + 16, 8) != 0)   // a frame of an earlier generation
            break;
        sum(f, 8);
        sum(f + 24, pageSize);
        if (s1 != bigEndian32(f + 16) || s2 != bigEndian32(f + 20))
            break;
        pending.insert(bigEndian32(f));
        if (bigEndian32(f + 4) != 0) {   // the last frame of a transaction
            committed.unite(pending);
            pending.clear();
        }
    }
    return committed;
}

}  // namespace

std::unique_ptr<Database> Database::open(const QString &path, const QString &key)
{
    if (!QFileInfo(path).isFile())
        throw DbError(QStringLiteral("database file missing: %1").arg(path), SQLITE_CANTOPEN);
    // The last connection to a file in write-ahead-log mode copies the log into the file
    // when it closes, and this version of the engine cannot be told not to. A connection
    // that only reads cannot: while it holds the file open, neither can a refused one, so
    // a refused open writes nothing.
    std::unique_ptr<Database> guard;
    if (QFileInfo::exists(path + QStringLiteral("-wal")))
        guard.reset(new Database(openHandle(path, key, SQLITE_OPEN_READONLY), path));
    std::unique_ptr<Database> db(new Database(openHandle(path, key, SQLITE_OPEN_READWRITE), path));
    db->registerExtensions();
    db->checkWhole();
    return db;
}

void Database::checkWhole()
{
    // A file cut short (a copy broken off, a full disk) still opens and reads its first
    // pages; the engine of this version notices the loss only at a lost page. Its header
    // (or the log's last transaction) names the pages it should hold: those past the end
    // of the file must be in the log. Compared under a read lock, while no other
    // connection can change what the read sees.
    executeScript(QStringLiteral("BEGIN"));   // a read lock at the first read, no write lock
    const auto endRead = qScopeGuard([this] { sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr); });
    const qint64 pages = scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
    const qint64 pageSize = scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    const qint64 fileSize = QFileInfo(m_path).size();
    if (pages * pageSize <= fileSize)
        return;
    const QSet<quint32> logged = pagesInLog(m_path + QStringLiteral("-wal"), pageSize);
    for (qint64 page = fileSize / pageSize + 1; page <= pages; ++page)
        if (!logged.contains(quint32(page)))
            throw DbError(QStringLiteral("database file cut short: %1 (%2 of %3 bytes, page %4 not in the log either)")
                              .arg(m_path)
                              .arg(fileSize)
                              .arg(pages * pageSize)
                              .arg(page),
                          SQLITE_CORRUPT);
}

std::unique_ptr<Database> Database::create(const QString &path, const QString &key)
{
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("file exists: %1").arg(path), SQLITE_CANTOPEN);
    sqlite3 *handle = openHandle(path, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    std::unique_ptr<Database> db(new Database(handle, path));
    db->registerExtensions();
    return db;
}

void Database::registerExtensions()
{
    sqlite3_create_collation(m_db, "JET", SQLITE_UTF8, nullptr, jetCollation);
    sqlite3_create_function(m_db, "Now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr, nullptr);
}

void Database::fail(int rc, const QString &context) const
{
    throw DbError(QStringLiteral("%1 (%2)").arg(errorText(m_db), context.left(500)),
                  sqlite3_errcode(m_db) ? sqlite3_errcode(m_db) : rc, sqlite3_extended_errcode(m_db));
}

int Database::execute(const QString &sql, const Params &params)
{
    Statement st(*this, sql);
    return st.execute(params);
}

void Database::executeScript(const QString &sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QStringLiteral("failed");
        sqlite3_free(err);
        throw DbError(msg, rc, sqlite3_extended_errcode(m_db));
    }
}

Rows Database::query(const QString &sql, const Params &params)
{
    Statement st(*this, sql);
    st.bind(params);
    Rows result;
    const int n = st.columnCount();
    for (int i = 0; i < n; ++i)
        result.columns << st.columnName(i);
    QVector<ColumnTexts> texts(n);
    while (st.step()) {
        QVector<QVariant> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(columnValue(st.m_stmt, i, &texts[i]));
        result.rows.append(std::move(row));
    }
    return result;
}

QVariant Database::scalar(const QString &sql, const Params &params)
{
    Statement st(*this, sql);
    st.bind(params);
    if (st.step() && st.columnCount() > 0)
        return st.column(0);
    return {};
}

qint64 Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

bool Database::isReadOnly() const
{
    return sqlite3_db_readonly(m_db, "main") == 1;
}

bool Database::tableExists(const QString &name)
{
    return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN ('table','view') "
                                 "AND lower(name)=lower(?)"),
                  {name})
               .toLongLong() > 0;
}

void Database::begin()
{
    executeScript(QStringLiteral("BEGIN IMMEDIATE"));
}

void Database::commit()
{
    executeScript(QStringLiteral("COMMIT"));
}

void Database::rollback()
{
    if (inTransaction())
        executeScript(QStringLiteral("ROLLBACK"));
}

bool Database::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

static QString quotedName(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

void Database::savepoint(const QString &name)
{
    executeScript(QStringLiteral("SAVEPOINT ") + quotedName(name));
}

void Database::release(const QString &name)
{
    executeScript(QStringLiteral("RELEASE ") + quotedName(name));
}

void Database::rollbackTo(const QString &name)
{
    executeScript(QStringLiteral("ROLLBACK TO ") + quotedName(name));
    executeScript(QStringLiteral("RELEASE ") + quotedName(name));
}

void Database::backupTo(const QString &path)
{
    std::unique_ptr<Database> target = create(path, configuredKey());
    sqlite3_backup *backup = sqlite3_backup_init(target->m_db, "main", m_db, "main");
    if (!backup)
        target->fail(SQLITE_ERROR, QStringLiteral("backup"));
    int rc;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw DbError(QStringLiteral("backup failed: %1").arg(errorText(target->m_db)), rc);
}

bool Database::integrityOk()
{
    try {
        return scalar(QStringLiteral("PRAGMA integrity_check")).toString() == QLatin1String("ok");
    } catch (const DbError &) {
        return false;
    }
}

// ---------------------------------------------------------------- LockWait

LockWait::LockWait(Database &db, int ms) : m_db(db)
{
    sqlite3_busy_timeout(m_db.handle(), ms);
}

LockWait::~LockWait()
{
    sqlite3_busy_timeout(m_db.handle(), kBusyTimeoutMs);
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database &db) : m_db(db)
{
    m_db.begin();
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_db.rollback();
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    m_db.commit();
    m_done = true;
}

// ---------------------------------------------------------------- helpers

qint64 pageCacheKiB(qint64 fileBytes, qint64 physicalBytes)
{
    constexpr qint64 kMinKiB = 64 * 1024;
    constexpr qint64 kMaxKiB = 1024 * 1024;
    const qint64 fileKiB = std::max<qint64>(0, fileBytes) / 1024;
    qint64 kib = std::max(kMinKiB, fileKiB + fileKiB / 4);
    if (physicalBytes > 0)
        kib = std::min(kib, physicalBytes / 1024 / 4);
    return std::min(kib, kMaxKiB);
}

QString likeAnywhere(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(ch);
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

namespace {

// The collation's key of one UTF-16 unit: ASCII by its lower-case byte, other characters
// by their GBK code (whose lead byte sorts after ASCII), characters GBK lacks after all
// of GBK.
quint32 jetKey(char16_t u)
{
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? u + 32 : u;
    const quint16 code = gbk::codeOf(u);
    return code ? quint32(code) << 8 : 0x1000000u + u;
}

// The UTF-16 units of a UTF-8 text, one at a time and without a copy, so that texts
// compare as their decoded forms do. Stops with bad() on bytes that are not UTF-8.
class Utf16Units {
public:
    Utf16Units(const unsigned char *p, const unsigned char *end) : m_p(p), m_end(end) {}

    bool bad() const { return m_bad; }

    // The next unit; false at the end or on bad bytes.
    bool next(char16_t &unit)
    {
        if (m_low) {
            unit = m_low;
            m_low = 0;
            return true;
        }
        if (m_p == m_end || m_bad)
            return false;
        const unsigned lead = *m_p;
        int extra;
        char32_t cp;
        if (lead < 0x80) {
            unit = char16_t(lead);
            ++m_p;
            return true;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            m_bad = true;
            return false;
        }
        if (m_end - m_p <= extra) {
            m_bad = true;
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const unsigned c = m_p[k];
            if ((c & 0xC0) != 0x80) {
                m_bad = true;
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[extra] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) {
            m_bad = true;
            return false;
        }
        m_p += extra + 1;
        if (cp < 0x10000) {
            unit = char16_t(cp);
        } else {
            unit = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            m_low = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        return true;
    }

private:
    const unsigned char *m_p;
    const unsigned char *m_end;
    char16_t m_low = 0;   // the second unit of a character outside the basic plane
    bool m_bad = false;
};

}  // namespace

int compareJetUtf8(QByteArrayView a, QByteArrayView b)
{
    const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
    const qsizetype lenA = a.size(), lenB = b.size();
    const qsizetype n = std::min(lenA, lenB);
    // What the texts share decides nothing: equal bytes, and ASCII letters that differ
    // only in case. Most names in a list share their first characters or are equal.
    qsizetype i = 0;
    for (; i < n; ++i) {
        unsigned char ca = pa[i], cb = pb[i];
        if (ca == cb)
            continue;
        if (ca >= 0x80 || cb >= 0x80)
            break;
        if (ca >= 'A' && ca <= 'Z')
            ca += 32;
        if (cb >= 'A' && cb <= 'Z')
            cb += 32;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    const auto continues = [](const unsigned char *p, qsizetype len, qsizetype at) {
        return at < len && (p[at] & 0xC0) == 0x80;
    };
    if (i == n) {
        if (lenA == lenB)
            return 0;
        // The shorter text comes first, unless it ends in a cut character (decoded below).
        if (!continues(pa, lenA, n) && !continues(pb, lenB, n))
            return lenA < lenB ? -1 : 1;
    }
    // The first difference may lie inside a character: back to where that character starts.
    while (i > 0 && (continues(pa, lenA, i) || continues(pb, lenB, i)))
        --i;
    Utf16Units ua(pa + i, pa + lenA), ub(pb + i, pb + lenB);
    for (;;) {
        char16_t ca = 0, cb = 0;
        const bool hasA = ua.next(ca);
        const bool hasB = ub.next(cb);
        if (ua.bad() || ub.bad())
            break;
        if (!hasA || !hasB)
            return hasA == hasB ? 0 : (hasA ? 1 : -1);
        const quint32 ka = jetKey(ca), kb = jetKey(cb);
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    // Bytes that are not UTF-8 compare as their decoded form (with replacement characters).
    return compareJet(QString::fromUtf8(a.data() + i, lenA - i), QString::fromUtf8(b.data() + i, lenB - i));
}

int compareJet(const QString &a, const QString &b)
{
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const quint32 ka = jetKey(a[i].unicode());
        const quint32 kb = jetKey(b[i].unicode());
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace db
