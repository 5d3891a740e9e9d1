#include "UpdateScripts.h"

#include "Db.h"

#include <QByteArray>
#include <sqlite3.h>

namespace update {

namespace {

// PRAGMAs that only read the schema or check the file.
bool harmlessPragma(const char *name)
{
    static const char *const allowed[] = {"table_info",       "index_info",        "index_list",
                                          "index_xinfo",      "foreign_key_list",  "foreign_key_check",
                                          "integrity_check",  "quick_check"};
    if (!name)
        return false;
    // Names are compared without regard to case, so "Table_Info" passes too.
    for (const char *a : allowed)
        if (sqlite3_stricmp(name, a) == 0)
            return true;
    return false;
}

// What the statement being prepared asks for.
struct StatementWatch {
    bool schemaChange = false;   // CREATE, DROP, ALTER: they write sqlite_master themselves
    bool systemWrite = false;    // a write to a sqlite_ table
    QString refused;             // why the engine was told no
};

int authorize(void *data, int action, const char *arg1, const char *, const char *, const char *)
{
    auto *watch = static_cast<StatementWatch *>(data);
    switch (action) {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
        watch->schemaChange = true;
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // arg1 is the table written to; its "sqlite_" prefix is compared without regard to case.
        if (arg1 && sqlite3_strnicmp(arg1, "sqlite_", 7) == 0)
            watch->systemWrite = true;
        return SQLITE_OK;
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        if (harmlessPragma(arg1))
            return SQLITE_OK;
        watch->refused = QStringLiteral("不允许的PRAGMA语句：%1").arg(QString::fromUtf8(arg1));
        return SQLITE_DENY;
    default:
        // Transactions and savepoints (the updater's own), other database files, virtual tables.
        watch->refused = QStringLiteral("不允许的语句（事务控制、附加数据库或虚拟表）");
        return SQLITE_DENY;
    }
}

class AuthorizerGuard {
public:
    AuthorizerGuard(sqlite3 *handle, StatementWatch *watch) : m_handle(handle)
    {
        // The destructor clears the authorizer even when refuse throws, so statements run after
        // the batch are not judged by it.
        sqlite3_set_authorizer(m_handle, authorize, watch);
    }
    ~AuthorizerGuard() { sqlite3_set_authorizer(m_handle, nullptr, nullptr); }

private:
    sqlite3 *m_handle;
};

[[noreturn]] void refuse(sqlite3 *handle, const StatementWatch &watch, int rc, const QByteArray &statement)
{
    // The authorizer's reason wins over SQLite's own message. The statement text, trimmed and cut
    // to 300 bytes, goes in brackets after it.
    const QString why = watch.refused.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(handle)) : watch.refused;
    throw db::DbError(QStringLiteral("%1 (%2)").arg(why, QString::fromUtf8(statement.trimmed().left(300))), rc,
                      sqlite3_extended_errcode(handle));
}

}  // namespace

void runScriptBatch(db::Database &d, const QString &batch)
{
    sqlite3 *handle = d.handle();
    const QByteArray sql = batch.toUtf8();
    const char *tail = sql.constData();
    const char *const end = tail + sql.size();
    StatementWatch watch;
    AuthorizerGuard guard(handle, &watch);
    while (tail < end) {
        // Reset for each statement, since the authorizer fills it only while that statement is
        // prepared.
        watch = StatementWatch();
        sqlite3_stmt *statement = nullptr;
        const char *next = nullptr;
        const int rc = sqlite3_prepare_v2(handle, tail, int(end - tail), &statement, &next);
        // next marks where this statement ended; the text is used only in messages.
        const QByteArray text(tail, next ? int(next - tail) : int(end - tail));
        if (rc != SQLITE_OK)
            refuse(handle, watch, rc, text);
        tail = next;
        // prepare gives no statement for blanks or a comment; tail has already moved on.
        if (!statement)
            continue;   // blanks or a comment
        // A schema statement writes sqlite_master itself, so a system write is refused only when
        // no schema action came with it.
        if (watch.systemWrite && !watch.schemaChange) {
            sqlite3_finalize(statement);
            watch.refused = QStringLiteral("不允许修改数据库的系统表");
            refuse(handle, watch, SQLITE_AUTH, text);
        }
        int step;
        // Result rows are thrown away; stepping runs the statement to its end.
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE)
            refuse(handle, watch, step, text);
    }
}

QString quickCheckProblem(db::Database &d)
{
    try {
        const QString result = d.scalar(QStringLiteral("PRAGMA quick_check")).toString();
        // A clean database answers "ok"; any other first answer is returned as it is.
        return result == QLatin1String("ok") ? QString() : result;
    } catch (const db::DbError &e) {
        return e.message();
    }
}

}  // namespace update
