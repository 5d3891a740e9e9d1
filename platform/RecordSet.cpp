#include "RecordSet.h"

#include "DateTime.h"

#include <sqlcipher/sqlite3.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace {

const QString kRowid = QStringLiteral("rowid");

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Values kept in memory have the types the database hands back, so that a value set by
// code compares equal to the same value read from the file.
QVariant normalized(const QVariant &v)
{
    if (isNullValue(v))
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QVariant(qint64(v.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(v.toDouble());
    case QMetaType::QDate:
        return QVariant(dt::fromDate(v.toDate()));
    case QMetaType::QDateTime:
        return QVariant(dt::fromDateTime(v.toDateTime()));
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return v;
    default:
        return QVariant(v.toString());
    }
}

bool isNumber(const QVariant &v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
}

// Order of kinds as the database sorts them: null, numbers, text, bytes.
int kindRank(const QVariant &v)
{
    if (isNullValue(v))
        return 0;
    if (isNumber(v))
        return 1;
    if (v.typeId() == QMetaType::QByteArray)
        return 3;
    return 2;
}

int compareValues(const QVariant &a, const QVariant &b)
{
    const int ka = kindRank(a);
    const int kb = kindRank(b);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    switch (ka) {
    case 0:
        return 0;
    case 1:
        if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const double x = a.toDouble(), y = b.toDouble();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    case 3: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default:
        return db::compareJet(a.toString(), b.toString());
    }
}

// Same stored value: 5 and 5.0 are the same number; text is compared exactly, since a
// change of case is a change the user made.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    if (isNumber(a) && isNumber(b))
        return compareValues(a, b) == 0;
    if (a.typeId() != b.typeId())
        return false;
    return a == b;
}

QString quoted(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

db::DbError misuse(const QString &message)
{
    return db::DbError(message, SQLITE_MISUSE);
}

// A plain list of more than this many rows is read a page at a time; a shorter one at once.
constexpr int kPagedFrom = 1000;
// Rows a page (well within the engine's 999 bound values a statement).
constexpr int kPageRows = 256;
// A joined list that wants more pages than this at once reads them in one pass.
constexpr int kPagesReadApart = 8;

// "select COLUMNS from T [where ...] [order by ...]": the parts of a plain list.
struct PlainSelect {
    QString columns;     // as written: "*" or a list of expressions
    QString table;
    QString condition;   // "where ..." or empty
    QString order;       // what follows "order by", or empty
};

// A word of a statement outside brackets and quotes: where it starts and ends.
struct Word {
    int at = 0;
    int end = 0;
    QString text;   // lower case
};

// The words of a statement outside brackets and quotes; nothing when a bracket or a
// quote is left open.
std::optional<QVector<Word>> topLevelWords(const QString &sql)
{
    QVector<Word> words;
    int depth = 0;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar ch = sql[i];
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || ch == QLatin1Char('[') || ch == QLatin1Char('`')) {
            const int end = sql.indexOf(ch == QLatin1Char('[') ? QLatin1Char(']') : ch, i + 1);
            if (end < 0)
                return std::nullopt;
            i = end;
            continue;
        }
        if (ch == QLatin1Char('(')) {
            ++depth;
            continue;
        }
        if (ch == QLatin1Char(')')) {
            if (--depth < 0)
                return std::nullopt;
            continue;
        }
        const bool wordChar = ch.isLetterOrNumber() || ch == QLatin1Char('_');
        if (!wordChar || (i > 0 && (sql[i - 1].isLetterOrNumber() || sql[i - 1] == QLatin1Char('_'))))
            continue;
        int end = i;
        while (end < sql.size() && (sql[end].isLetterOrNumber() || sql[end] == QLatin1Char('_')))
            ++end;
        if (depth == 0)
            words.append({i, end, sql.mid(i, end - i).toLower()});
        i = end - 1;
    }
    if (depth != 0)
        return std::nullopt;
    return words;
}

// The statement split as above; nothing when it has another form: distinct rows,
// aggregates, joins, grouping, limits, compound selects.
std::optional<PlainSelect> plainSelect(const QString &sql)
{
    const auto words = topLevelWords(sql);
    if (!words || words->size() < 3 || words->at(0).text != QLatin1String("select")
        || !sql.left(words->at(0).at).trimmed().isEmpty())
        return std::nullopt;
    int from = -1;
    for (int w = 1; w < words->size() && from < 0; ++w)
        if (words->at(w).text == QLatin1String("from"))
            from = w;
    if (from < 0)
        return std::nullopt;
    PlainSelect p;
    p.columns = sql.mid(words->at(0).end, words->at(from).at - words->at(0).end).trimmed();
    static const QStringList aggregates{QStringLiteral("distinct"), QStringLiteral("all"),   QStringLiteral("count"),
                                        QStringLiteral("sum"),      QStringLiteral("total"), QStringLiteral("avg"),
                                        QStringLiteral("min"),      QStringLiteral("max"),   QStringLiteral("group_concat")};
    for (int w = 1; w < from; ++w)
        if (aggregates.contains(words->at(w).text))
            return std::nullopt;
    static const QRegularExpression tableName(QStringLiteral(R"re(^\s*(?:"([^"]+)"|\[([^\]]+)\]|(\w+)))re"));
    const QRegularExpressionMatch m = tableName.match(sql.mid(words->at(from).end));
    if (!m.hasMatch())
        return std::nullopt;
    for (int i = 1; i <= 3 && p.table.isEmpty(); ++i)
        p.table = m.captured(i);
    const int restAt = words->at(from).end + int(m.capturedLength());
    QString rest = sql.mid(restAt).trimmed();
    while (rest.endsWith(QLatin1Char(';')))
        rest = rest.chopped(1).trimmed();
    if (!rest.isEmpty() && !rest.startsWith(QLatin1String("where"), Qt::CaseInsensitive)
        && !rest.startsWith(QLatin1String("order"), Qt::CaseInsensitive))
        return std::nullopt;   // an alias, a join
    static const QStringList others{QStringLiteral("group"),     QStringLiteral("limit"),  QStringLiteral("union"),
                                    QStringLiteral("except"),    QStringLiteral("intersect"), QStringLiteral("having"),
                                    QStringLiteral("join"),      QStringLiteral("window")};
    int orderAt = -1, orderEnd = -1;
    for (int w = from + 1; w < words->size(); ++w) {
        const Word &word = words->at(w);
        if (word.at < restAt)
            continue;
        if (others.contains(word.text))
            return std::nullopt;
        if (word.text == QLatin1String("order") && orderAt < 0) {
            if (w + 1 >= words->size() || words->at(w + 1).text != QLatin1String("by"))
                return std::nullopt;
            orderAt = word.at;
            orderEnd = words->at(w + 1).end;
        }
    }
    QString whole = sql;   // positions stay those of sql
    while (!whole.isEmpty() && (whole.back().isSpace() || whole.back() == QLatin1Char(';')))
        whole.chop(1);
    p.condition = (orderAt < 0 ? whole.mid(restAt) : whole.mid(restAt, orderAt - restAt)).trimmed();
    if (orderAt >= 0)
        p.order = whole.mid(orderEnd).trimmed();
    while (p.order.endsWith(QLatin1Char(';')))
        p.order = p.order.chopped(1).trimmed();
    return p;
}

// Whether the statement works over every row before it hands out the first one: its
// plan sorts the rows of the outer select in a temporary tree, or builds the list of an
// uncorrelated "in (select ...)" of its condition. False when unknown.
bool worksOverEveryRowFirst(db::Database &database, const QString &sql, const db::Params &params)
{
    try {
        const db::Rows plan = database.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params);
        for (const QVector<QVariant> &step : plan.rows) {
            const QString detail = step.value(step.size() - 1).toString();
            if (step.value(0).toLongLong() == 0
                && (detail.contains(QLatin1String("USE TEMP B-TREE FOR ORDER BY"))
                    || detail.startsWith(QLatin1String("EXECUTE LIST SUBQUERY"))))
                return true;
        }
    } catch (const db::DbError &) {
    }
    return false;
}

// Runs a write in one transaction, or in a savepoint of the caller's transaction. A
// failure rolls back only what the write did; the caller's transaction stays usable
// (unless the engine itself ended it, as it does on a full disk).
void writeInTransaction(db::Database &database, const std::function<void()> &write)
{
    if (!database.inTransaction()) {
        db::Transaction transaction(database);
        write();
        transaction.commit();
        return;
    }
    static int counter = 0;
    const QString name = QStringLiteral("recordset_%1").arg(++counter);
    database.savepoint(name);
    try {
        write();
        database.release(name);
    } catch (...) {
        if (database.inTransaction()) {
            try {
                database.rollbackTo(name);
            } catch (...) {
            }
        }
        throw;
    }
}

}  // namespace

RecordChangedError::RecordChangedError(const QString &message) : db::DbError(message, SQLITE_NOTFOUND)
{
}

// What code changed in a row: its values (stored fields), the values as last read or
// written, and which fields differ from them. Shared between a row and the snapshots
// of a write; editsOf() copies it before a change.
struct RecordSet::Edits {
    QVector<QVariant> values;
    QVector<QVariant> original;         // empty for an insert
    QVector<bool> changed;              // per stored field; empty until a value is set
};

struct RecordSet::Snapshot {
    QVector<Row> rows;
    QVector<Row> deleted;
    int current = -1;
    bool eof = false;
};

// A long plain list: the identities (rowids) of its rows in the list's order, and the
// pages of rows read so far, each read when a row of it is first wanted. A page is the
// table's rows of its keys, or, for a joined list, the join of those rows.
struct RecordSet::Paging {
    QString columns;      // the select list as written; the table's columns for "*"
    QString table;        // quoted
    QString condition;    // "where ..." or empty
    QString order;        // the statement's own order; rowid when it has none
    bool withRowid = false;
    db::Params params;
    Join join;            // empty for a plain list
    QVector<qint64> keys;
    // Lower-case names of the fields that are the table's own columns, which the
    // database sorts and sums over the list's condition.
    QSet<QString> tableFields;
    QVector<int> pageColumn;   // column of the statement -> column of a page
    int keyColumn = -1;        // column of a page holding the row's rowid
    struct Page {
        RowStore rows;
        QVector<int> rowOf;    // place in the page -> row of `rows`; -1 when removed since
    };
    mutable QHash<int, Page> pages;

    // The list as pages of a plain select: null when its pages would not read as the
    // statement (of columns `columns`) does, or its keys cannot be read (a view, a
    // condition on the select's own names). Reads the keys, and every page of a short list.
    static std::shared_ptr<Paging> make(db::Database &database, const PlainSelect &plain, const QStringList &columns,
                                        bool withRowid, const db::Params &params, const Join &join)
    {
        auto paging = std::make_shared<Paging>();
        paging->table = quoted(plain.table);
        paging->columns = plain.columns == QLatin1String("*") ? paging->table + QStringLiteral(".*") : plain.columns;
        paging->condition = plain.condition;
        paging->order = plain.order.isEmpty() ? QStringLiteral("rowid") : plain.order;
        paging->withRowid = withRowid;
        paging->params = params;
        paging->join = join;
        try {
            if (!paging->matchColumns(database, columns))
                return {};
            paging->keys = paging->readKeys(database, paging->order);
            if (paging->keys.size() <= kPagedFrom)
                paging->readAll(database);
            else
                paging->readPage(database, 0);
        } catch (const db::DbError &) {
            return {};
        }
        return paging;
    }

    // The table's rows of `count` keys, with their rowids as __rowkey.
    QString rowsOfKeys(int count) const
    {
        QStringList marks;
        for (int i = 0; i < count; ++i)
            marks << QStringLiteral("?");
        return QStringLiteral("SELECT %1%2, %3.rowid AS __rowkey FROM %3 WHERE %3.rowid IN (%4)")
            .arg(columns, withRowid ? QStringLiteral(", %1.rowid AS \"rowid\"").arg(table) : QString(), table,
                 marks.join(QLatin1Char(',')));
    }
    QString pageSql(int count) const { return join ? join(rowsOfKeys(count)) : rowsOfKeys(count); }

    // A page has the statement's columns in its order, and __rowkey among them.
    bool matchColumns(db::Database &database, const QStringList &statementColumns)
    {
        const db::Statement page(database, pageSql(1));
        keyColumn = -1;
        pageColumn.clear();
        for (int i = 0; i < page.columnCount(); ++i) {
            if (keyColumn < 0 && page.columnName(i) == QLatin1String("__rowkey"))
                keyColumn = i;
            else if (pageColumn.size() < statementColumns.size()
                     && page.columnName(i).compare(statementColumns[pageColumn.size()], Qt::CaseInsensitive) == 0)
                pageColumn << i;
            else
                return false;
        }
        if (keyColumn < 0 || pageColumn.size() != statementColumns.size())
            return false;
        // The table's own columns among the rows' (not those a join adds).
        const db::Statement rows(database, rowsOfKeys(1));
        const db::Statement tableRow(database, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(table));
        QSet<QString> inTable;
        for (int i = 0; i < tableRow.columnCount(); ++i)
            inTable.insert(tableRow.columnName(i).toLower());
        for (int i = 0; i < rows.columnCount(); ++i)
            if (inTable.contains(rows.columnName(i).toLower()))
                tableFields.insert(rows.columnName(i).toLower());
        return true;
    }

    bool sortsInDatabase(const QString &field) const { return tableFields.contains(field.toLower()); }

    QVector<qint64> readKeys(db::Database &database, const QString &orderBy) const
    {
        db::Statement st(database,
                         QStringLiteral("SELECT %1.rowid FROM %1 %2 ORDER BY %3").arg(table, condition, orderBy));
        st.bind(params);
        QVector<qint64> read;
        while (st.step())
            read.append(st.column(0).toLongLong());
        return read;
    }

    int pageCount() const { return int((keys.size() + kPageRows - 1) / kPageRows); }
    bool allRead() const { return pages.size() == pageCount(); }

    // Reads page `number` of the keys: the rows in the keys' order, a row removed since
    // the keys were read keeping its place, empty. Throws db::DbError.
    const Page &readPage(db::Database &database, int number) const
    {
        const int first = number * kPageRows;
        const int count = std::clamp(int(keys.size()) - first, 0, kPageRows);
        db::Params ids;
        QHash<qint64, int> place;
        for (int i = 0; i < count; ++i) {
            ids << keys[first + i];
            place.insert(keys[first + i], i);
        }
        Page page;
        if (count > 0) {
            db::Statement st(database, pageSql(count));
            st.bind(ids);
            page.rows = RowStore::read(st);
        }
        page.rowOf.fill(-1, count);
        for (int r = 0; r < page.rows.rowCount(); ++r) {
            if (page.rows.type(r, keyColumn) != RowStore::Integer)
                continue;
            const int at = place.value(page.rows.integer(r, keyColumn), -1);
            if (at >= 0 && page.rowOf[at] < 0)
                page.rowOf[at] = r;
        }
        return *pages.insert(number, std::move(page));
    }

    // Every page not read yet. A joined list that lacks many reads them in one pass of the
    // whole statement, each row put in its page by its key: a page of keys looks its rows
    // up one by one, which costs more than the pass once most pages are wanted.
    void readAll(db::Database &database) const
    {
        if (join && pageCount() - pages.size() > kPagesReadApart) {
            readAllAtOnce(database);
            return;
        }
        for (int number = 0; number < pageCount(); ++number)
            if (!pages.contains(number))
                readPage(database, number);
    }

    void readAllAtOnce(db::Database &database) const
    {
        db::Statement st(database, join(QStringLiteral("SELECT %1%2, %3.rowid AS __rowkey FROM %3 %4")
                                            .arg(columns,
                                                 withRowid ? QStringLiteral(", %1.rowid AS \"rowid\"").arg(table)
                                                           : QString(),
                                                 table, condition)));
        st.bind(params);
        const RowStore all = RowStore::read(st);
        QHash<qint64, int> rowOfKey;
        rowOfKey.reserve(all.rowCount());
        for (int r = all.rowCount() - 1; r >= 0; --r)   // a key met twice: its first row
            if (all.type(r, keyColumn) == RowStore::Integer)
                rowOfKey.insert(all.integer(r, keyColumn), r);
        for (int number = 0; number < pageCount(); ++number) {
            if (pages.contains(number))
                continue;
            Page page;
            page.rows = all;   // shares the rows
            const int first = number * kPageRows;
            const int count = std::min(int(keys.size()) - first, kPageRows);
            page.rowOf.fill(-1, count);
            for (int i = 0; i < count; ++i)
                page.rowOf[i] = rowOfKey.value(keys[first + i], -1);
            pages.insert(number, std::move(page));
        }
    }

    // The page holding row `number`; null when it cannot be read (shown empty, and read
    // again when next wanted).
    const Page *page(db::Database &database, int number) const
    {
        const auto known = pages.constFind(number);
        if (known != pages.cend())
            return &*known;
        try {
            return &readPage(database, number);
        } catch (const db::DbError &) {
            return nullptr;
        }
    }

    QVariant value(db::Database &database, int index, int column) const
    {
        const Page *p = page(database, index / kPageRows);
        if (!p || column < 0 || column >= pageColumn.size())
            return {};
        return p->rows.value(p->rowOf.value(index % kPageRows, -1), pageColumn[column]);
    }
};

RecordSet::RecordSet(db::Database &database, QObject *parent) : QObject(parent), m_db(&database)
{
}

RecordSet::~RecordSet() = default;

// ---------------------------------------------------------------- query

void RecordSet::setSql(const QString &sql, const db::Params &params)
{
    m_sql = sql;
    m_params = params;
    m_join = nullptr;
}

void RecordSet::setJoinedRows(const QString &rowsSql, const db::Params &params, Join join)
{
    m_sql = rowsSql;
    m_params = params;
    m_join = std::move(join);
}

QString RecordSet::statementSql() const
{
    return m_join ? m_join(selectSql()) : selectSql();
}

void RecordSet::setUpdateTable(const QString &table, const QString &keyField)
{
    m_table = table;
    m_keyField = keyField.isEmpty() ? QStringLiteral("ID") : keyField;
}

bool RecordSet::keyIsRowid() const
{
    return m_keyField.compare(kRowid, Qt::CaseInsensitive) == 0;
}

// "select * from T ..." on the update table gets the rowid added when rows are addressed
// by it; any other form must select rowid itself.
QString RecordSet::selectSql() const
{
    if (!keyIsRowid() || m_table.isEmpty())
        return m_sql;
    static const QRegularExpression plain(
        QStringLiteral(R"re(^\s*select\s+(\*)\s+from\s+(?:"([^"]+)"|\[([^\]]+)\]|(\w+))(.*)$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression plainRest(
        QStringLiteral(R"(^(\s*;?\s*$|\s+(where|order|group|limit)\b))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = plain.match(m_sql);
    if (!m.hasMatch())
        return m_sql;
    QString table = m.captured(2);
    if (table.isEmpty())
        table = m.captured(3);
    if (table.isEmpty())
        table = m.captured(4);
    if (table.compare(m_table, Qt::CaseInsensitive) != 0 || !plainRest.match(m.captured(5)).hasMatch())
        return m_sql;
    const int star = m.capturedEnd(1);
    return m_sql.left(star) + QStringLiteral(", rowid AS \"rowid\"") + m_sql.mid(star);
}

void RecordSet::load(const QStringList &columns, int count)
{
    const int n = columns.size();
    int hidden = -1;
    if (keyIsRowid())
        for (int i = 0; i < n && hidden < 0; ++i)
            if (columns[i].compare(kRowid, Qt::CaseInsensitive) == 0)
                hidden = i;
    m_storeColumn.resize(n);
    std::iota(m_storeColumn.begin(), m_storeColumn.end(), 0);
    if (hidden >= 0) {
        m_storeColumn.remove(hidden);
        m_storeColumn.append(hidden);
    }
    m_fields.clear();
    m_fieldIndex.clear();
    for (int i = 0; i < n; ++i) {
        m_fields << columns[m_storeColumn[i]];
        const QString key = m_fields.last().toLower();
        if (!m_fieldIndex.contains(key))
            m_fieldIndex.insert(key, i);
    }
    m_visibleStored = hidden >= 0 ? n - 1 : n;

    // One small entry a row; the values stay in the block until code changes them.
    m_rows = QVector<Row>(count);
    for (int i = 0; i < count; ++i) {
        m_rows[i].stored = i;
        m_rows[i].id = m_nextId++;
    }
    m_deleted.clear();
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_eof = false;
    m_open = true;
}

void RecordSet::reload()
{
    if (m_sql.trimmed().isEmpty())
        throw misuse(QStringLiteral("record set has no query"));
    const QString sql = statementSql();
    const bool withRowid = selectSql() != m_sql;
    const auto plain = plainSelect(m_sql);
    std::shared_ptr<Paging> paging;
    QStringList columns;
    // A joined list, and a list whose statement works over every row before handing out
    // its first (a sort, the list of a sub-select), read their keys first: reading the
    // statement up to a page and then the keys would do that work twice.
    if (plain && (m_join || worksOverEveryRowFirst(*m_db, sql, m_params))) {
        const db::Statement statement(*m_db, sql);
        for (int i = 0; i < statement.columnCount(); ++i)
            columns << statement.columnName(i);
        paging = Paging::make(*m_db, *plain, columns, withRowid, m_params, m_join);
    }
    RowStore store;
    if (!paging) {
        // Any other plain list is read at once while it is short; a long one then reads its
        // keys and its rows a page at a time, as a view shows them.
        db::Statement statement(*m_db, sql);
        statement.bind(m_params);
        bool complete = true;
        store = RowStore::read(statement, plain && !m_join ? kPagedFrom : -1, &complete);
        if (!complete) {
            columns = store.columns();
            paging = Paging::make(*m_db, *plain, columns, withRowid, m_params, m_join);
            if (!paging) {   // read at once after all
                db::Statement again(*m_db, sql);
                again.bind(m_params);
                store = RowStore::read(again);
            }
        }
    }
    if (paging) {
        m_store = RowStore();
        m_paging = std::move(paging);
        load(columns, int(m_paging->keys.size()));
    } else {
        m_paging.reset();
        m_store = std::move(store);
        load(m_store.columns(), m_store.rowCount());
    }
    if (!m_sortField.isEmpty()) {
        if (storedIndex(m_sortField) < 0 && computedIndex(m_sortField) < 0)
            m_sortField.clear();
        else
            applySort();
    }
}

void RecordSet::open()
{
    reload();
    emit reloaded();
    emit currentChanged(m_current);
}

void RecordSet::openRows(RowStore rows)
{
    m_sql.clear();
    m_params.clear();
    m_join = nullptr;
    m_sortField.clear();
    m_paging.reset();
    m_store = std::move(rows);
    load(m_store.columns(), m_store.rowCount());
    emit reloaded();
    emit currentChanged(m_current);
}

bool RecordSet::tryOpen()
{
    try {
        open();
        return true;
    } catch (const db::DbError &) {
        clearRows(true);   // open, as an empty list
        return false;
    }
}

void RecordSet::close()
{
    m_sortField.clear();
    clearRows(false);
}

void RecordSet::clearRows(bool open)
{
    m_fields.clear();
    m_fieldIndex.clear();
    m_visibleStored = 0;
    m_store = RowStore();
    m_paging.reset();
    m_storeColumn.clear();
    m_rows.clear();
    m_deleted.clear();
    m_current = -1;
    m_eof = false;
    m_open = open;
    emit reloaded();
    emit currentChanged(m_current);
}

void RecordSet::refresh()
{
    const int oldRow = m_current;
    QVariant key;
    const int keyCol = storedIndex(m_keyField);
    if (keyCol >= 0 && oldRow >= 0 && m_rows[oldRow].state != RowState::Inserted)
        key = originalValue(m_rows[oldRow], keyCol);
    // A long list finds the row again by its identity, without reading every row.
    qint64 rowid = 0;
    const bool byRowid = m_paging && oldRow >= 0 && m_rows[oldRow].stored >= 0;
    if (byRowid)
        rowid = m_paging->keys[m_rows[oldRow].stored];

    reload();

    if (!m_rows.isEmpty()) {
        int found = -1;
        if (m_paging) {
            for (int i = 0; byRowid && i < m_rows.size() && found < 0; ++i)
                if (m_rows[i].stored >= 0 && m_paging->keys[m_rows[i].stored] == rowid)
                    found = i;
        } else if (!isNullValue(key)) {
            const int col = storedIndex(m_keyField);
            for (int i = 0; col >= 0 && i < m_rows.size() && found < 0; ++i)
                if (sameValue(storedValue(m_rows[i], col), key))
                    found = i;
        }
        m_current = found >= 0 ? found : std::clamp(oldRow, 0, int(m_rows.size()) - 1);
    }
    emit reloaded();
    emit currentChanged(m_current);
}

// ---------------------------------------------------------------- fields

int RecordSet::fieldCount() const
{
    return m_visibleStored + m_computed.size();
}

QString RecordSet::fieldName(int index) const
{
    if (index < 0)
        return {};
    if (index < m_visibleStored)
        return m_fields[index];
    index -= m_visibleStored;
    return index < m_computed.size() ? m_computed[index].first : QString();
}

int RecordSet::fieldIndex(const QString &name) const
{
    const int stored = storedIndex(name);
    if (stored >= 0)
        return stored < m_visibleStored ? stored : -1;
    const int computed = computedIndex(name);
    return computed >= 0 ? m_visibleStored + computed : -1;
}

int RecordSet::storedIndex(const QString &field) const
{
    return m_fieldIndex.value(field.toLower(), -1);
}

int RecordSet::computedIndex(const QString &field) const
{
    for (int i = 0; i < m_computed.size(); ++i)
        if (m_computed[i].first.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int RecordSet::hiddenIndex() const
{
    return m_visibleStored < m_fields.size() ? m_visibleStored : -1;
}

void RecordSet::addComputedField(const QString &name, Computed compute)
{
    const int existing = computedIndex(name);
    if (existing >= 0)
        m_computed[existing].second = std::move(compute);
    else
        m_computed.append({name, std::move(compute)});
    if (m_open)
        emit reloaded();
}

bool RecordSet::isComputedField(const QString &name) const
{
    return storedIndex(name) < 0 && computedIndex(name) >= 0;
}

// ---------------------------------------------------------------- rows

int RecordSet::recordCount() const
{
    return m_rows.size();
}

void RecordSet::setRecNo(int row)
{
    if (m_rows.isEmpty())
        return;
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    m_eof = false;
    if (row != m_current) {
        m_current = row;
        emit currentChanged(m_current);
    }
}

void RecordSet::first()
{
    setRecNo(0);
}

void RecordSet::last()
{
    setRecNo(m_rows.size() - 1);
}

bool RecordSet::next()
{
    if (m_current + 1 < m_rows.size()) {
        setRecNo(m_current + 1);
        return true;
    }
    m_eof = true;
    return false;
}

bool RecordSet::prior()
{
    if (m_current > 0) {
        setRecNo(m_current - 1);
        return true;
    }
    m_eof = false;
    return false;
}

bool RecordSet::eof() const
{
    return m_rows.isEmpty() || m_eof;
}

QVariant RecordSet::value(const QString &field) const
{
    return value(m_current, field);
}

QVariant RecordSet::value(int row, const QString &field) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const int stored = storedIndex(field);
    if (stored >= 0)
        return storedValue(m_rows[row], stored);
    const int computed = computedIndex(field);
    if (computed >= 0 && m_computed[computed].second)
        return normalized(m_computed[computed].second(*this, row));
    return {};
}

QVariant RecordSet::value(int row, int fieldIndex) const
{
    if (row < 0 || row >= m_rows.size() || fieldIndex < 0)
        return {};
    if (fieldIndex < m_visibleStored)
        return storedValue(m_rows[row], fieldIndex);
    const int computed = fieldIndex - m_visibleStored;
    if (computed < m_computed.size() && m_computed[computed].second)
        return normalized(m_computed[computed].second(*this, row));
    return {};
}

QString RecordSet::text(const QString &field) const
{
    const QVariant v = value(field);
    return isNullValue(v) ? QString() : v.toString();
}

double RecordSet::number(const QString &field) const
{
    const QVariant v = value(field);
    return isNullValue(v) ? 0.0 : v.toDouble();
}

qint64 RecordSet::integer(const QString &field) const
{
    const QVariant v = value(field);
    if (isNullValue(v))
        return 0;
    if (v.typeId() == QMetaType::Double)
        return qRound64(v.toDouble());   // as the Long columns store it
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 whole = v.toString().trimmed().toLongLong(&ok);
        return ok ? whole : qRound64(v.toString().trimmed().toDouble());
    }
    return v.toLongLong();
}

bool RecordSet::isNull(const QString &field) const
{
    return isNullValue(value(field));
}

RecordSet::Row &RecordSet::rowAt(int row, const char *operation)
{
    if (row < 0 || row >= m_rows.size())
        throw std::logic_error(std::string(operation) + ": no such row");
    return m_rows[row];
}

void RecordSet::setValue(const QString &field, const QVariant &value)
{
    setValue(m_current, field, value);
}

void RecordSet::setValue(int row, const QString &field, const QVariant &value)
{
    const int col = storedIndex(field);
    if (col < 0) {
        if (computedIndex(field) >= 0)
            throw std::logic_error("setValue: computed field is read-only: " + field.toStdString());
        throw std::logic_error("setValue: no field " + field.toStdString());
    }
    Row &r = rowAt(row, "setValue");
    Edits &e = editsOf(r);
    e.values[col] = normalized(value);
    if (e.changed.isEmpty())
        e.changed.resize(m_fields.size());
    if (r.state == RowState::Inserted) {
        e.changed[col] = true;
    } else {
        e.changed[col] = !sameValue(e.values[col], e.original[col]);
        const bool any = std::any_of(e.changed.cbegin(), e.changed.cend(), [](bool c) { return c; });
        r.state = any ? RowState::Updated : RowState::Unchanged;
    }
    emit rowChanged(row);
}

void RecordSet::setAllPending(const QString &field, const QVariant &value)
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].state == RowState::Inserted)
            setValue(i, field, value);
}

int RecordSet::append()
{
    Row r;
    auto edits = std::make_shared<Edits>();
    edits->values = QVector<QVariant>(m_fields.size());
    r.edits = std::move(edits);
    r.state = RowState::Inserted;
    r.id = m_nextId++;
    const int row = m_rows.size();
    m_rows.append(std::move(r));
    m_current = row;
    m_eof = false;
    emit rowsInserted(row, row);
    emit currentChanged(m_current);
    return row;
}

void RecordSet::deleteRow()
{
    deleteRow(m_current);
}

void RecordSet::deleteRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row r = m_rows.takeAt(row);
    if (r.state != RowState::Inserted)
        m_deleted.append(std::move(r));
    const int before = m_current;
    if (m_rows.isEmpty())
        m_current = -1;
    else if (m_current > row || m_current >= m_rows.size())
        m_current = m_current - 1;
    m_eof = false;
    emit rowsRemoved(row, row);
    if (m_current != before || before == row)
        emit currentChanged(m_current);
}

RecordSet::RowState RecordSet::rowState(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return RowState::Unchanged;
    return m_rows[row].state;
}

int RecordSet::indexOfId(quint64 id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return i;
    return -1;
}

// ---------------------------------------------------------------- writing

bool RecordSet::hasPendingChanges() const
{
    if (!m_deleted.isEmpty())
        return true;
    return std::any_of(m_rows.cbegin(), m_rows.cend(),
                       [](const Row &r) { return r.state != RowState::Unchanged; });
}

void RecordSet::cancelUpdates()
{
    const quint64 currentId = m_current >= 0 ? m_rows[m_current].id : 0;
    const int oldRow = m_current;
    QVector<Row> rows;
    rows.reserve(m_rows.size() + m_deleted.size());
    auto asRead = [](Row r) {
        if (r.edits) {   // back to the values last read or written
            auto e = std::make_shared<Edits>(*r.edits);
            e->values = e->original;
            e->changed.clear();
            r.edits = std::move(e);
        }
        r.state = RowState::Unchanged;
        return r;
    };
    for (const Row &r : std::as_const(m_rows))
        if (r.state != RowState::Inserted)
            rows.append(asRead(r));
    for (const Row &r : std::as_const(m_deleted))
        rows.append(asRead(r));
    // Back in the order read (identities follow it), then under the client sort again.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.id < b.id; });
    m_rows = rows;
    m_deleted.clear();
    if (!m_sortField.isEmpty())
        applySort();
    m_current = indexOfId(currentId);
    if (m_current < 0 && !m_rows.isEmpty())
        m_current = std::clamp(oldRow, 0, int(m_rows.size()) - 1);
    m_eof = false;
    emit reloaded();
    emit currentChanged(m_current);
}

RecordSet::Snapshot RecordSet::snapshot() const
{
    return Snapshot{m_rows, m_deleted, m_current, m_eof};
}

void RecordSet::restore(const Snapshot &s)
{
    m_rows = s.rows;
    m_deleted = s.deleted;
    m_current = s.current;
    m_eof = s.eof;
}

void RecordSet::markWritten()
{
    for (Row &r : m_rows) {
        if (r.state == RowState::Unchanged)
            continue;
        Edits &e = editsOf(r);
        e.original = e.values;
        e.changed.clear();
        r.state = RowState::Unchanged;
    }
    m_deleted.clear();
}

// Tells a following view which rows a write (or its undoing) changed.
void RecordSet::emitDifferences(const QVector<Row> &before)
{
    if (before.size() != m_rows.size()) {
        emit reloaded();
        emit currentChanged(m_current);
        return;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &a = before[i];
        const Row &b = m_rows[i];
        if (a.id != b.id || a.state != b.state || !sameValues(a, b))
            emit rowChanged(i);
    }
}

QStringList RecordSet::tableColumns() const
{
    return m_db->query(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoted(m_table))).columns;
}

QVector<bool> RecordSet::writableFields(const QStringList &tableColumns, QVector<int> *fieldOfColumn) const
{
    const int hidden = hiddenIndex();
    QVector<bool> writable(m_fields.size(), false);
    if (fieldOfColumn)
        fieldOfColumn->fill(-1, tableColumns.size());
    for (int c = 0; c < tableColumns.size(); ++c) {
        const int f = storedIndex(tableColumns[c]);
        if (f >= 0 && f != hidden) {
            writable[f] = true;
            if (fieldOfColumn)
                (*fieldOfColumn)[c] = f;
        }
    }
    return writable;
}

void RecordSet::checkUnchanged()
{
    if (m_table.isEmpty())
        throw misuse(QStringLiteral("record set has no update table"));
    const int keyCol = storedIndex(m_keyField);
    if (keyCol < 0)
        throw misuse(QStringLiteral("key field %1 is not among the columns of the query").arg(m_keyField));
    const QVector<bool> writable = writableFields(tableColumns());

    // The rows as read, by key: those still shown and those deleted since.
    auto keyText = [](const QVariant &key) {
        return isNumber(key) ? QString::number(key.toLongLong()) : key.toString();
    };
    QHash<QString, const Row *> asRead;
    for (const Row &r : std::as_const(m_rows))
        if (r.state != RowState::Inserted)
            asRead.insert(keyText(originalValue(r, keyCol)), &r);
    for (const Row &r : std::as_const(m_deleted))
        asRead.insert(keyText(originalValue(r, keyCol)), &r);

    const db::Rows now = m_db->query(statementSql(), m_params);
    const QString why = QStringLiteral("the rows of %1 were changed since they were read").arg(m_table);
    if (now.size() != asRead.size())
        throw RecordChangedError(why);
    QVector<int> columnOfField(m_fields.size(), -1);
    for (int f = 0; f < m_fields.size(); ++f)
        columnOfField[f] = now.columnIndex(m_fields[f]);
    for (const QVector<QVariant> &values : now.rows) {
        const Row *read = asRead.value(keyText(values.value(columnOfField[keyCol])));
        if (!read)
            throw RecordChangedError(why);
        for (int f = 0; f < m_fields.size(); ++f)
            if (writable[f] && columnOfField[f] >= 0 && !sameValue(values.value(columnOfField[f]), originalValue(*read, f)))
                throw RecordChangedError(why);
    }
}

void RecordSet::writePending()
{
    if (!hasPendingChanges())
        return;
    if (m_table.isEmpty())
        throw misuse(QStringLiteral("record set has no update table"));

    const QString table = quoted(m_table);
    const int hidden = hiddenIndex();
    QVector<int> fieldOfColumn;
    const QVector<bool> writable = writableFields(tableColumns(), &fieldOfColumn);
    const int keyCol = storedIndex(m_keyField);
    const QString where = QStringLiteral(" WHERE %1 = ?").arg(quoted(keyIsRowid() ? kRowid : m_keyField));

    std::map<QString, std::unique_ptr<db::Statement>> statements;
    auto statement = [&](const QString &sql) -> db::Statement & {
        auto &slot = statements[sql];
        if (!slot)
            slot = std::make_unique<db::Statement>(*m_db, sql);
        return *slot;
    };
    auto keyOf = [&](const QVariant &key) {
        if (keyCol < 0)
            throw misuse(QStringLiteral("key field %1 is not among the columns of the query").arg(m_keyField));
        if (isNullValue(key))
            throw misuse(QStringLiteral("a row of %1 has no %2").arg(m_table, m_keyField));
        return key;
    };
    // Reads a written row back, so memory shows defaults and what the table stored.
    auto readBack = [&](Row &r, const QString &whereSql, const QVariant &key) {
        db::Statement &st = statement(QStringLiteral("SELECT * FROM %1%2").arg(table, whereSql));
        st.bind(db::Params{key});
        if (st.step()) {
            Edits &e = editsOf(r);
            for (int c = 0; c < fieldOfColumn.size() && c < st.columnCount(); ++c)
                if (fieldOfColumn[c] >= 0)
                    e.values[fieldOfColumn[c]] = st.column(c);
        }
        st.reset();
    };

    // The row as read must still be there: its key, then "column IS value" per column.
    auto matchRead = [&](const Row &r, const QVector<bool> &columns, QString &sql, db::Params &params) {
        params << keyOf(originalValue(r, keyCol));
        sql += where;
        for (int f = 0; f < m_fields.size(); ++f) {
            if (columns.value(f) && writable[f] && f != keyCol) {
                sql += QStringLiteral(" AND %1 IS ?").arg(quoted(m_fields[f]));
                params << originalValue(r, f);
            }
        }
    };
    auto changedElsewhere = [&](const Row &r) {
        const QVariant key = keyCol >= 0 ? originalValue(r, keyCol) : QVariant();
        return RecordChangedError(QStringLiteral("the row of %1 with %2 = %3 was changed or removed since it was read")
                                      .arg(m_table, m_keyField, key.toString()));
    };

    for (const Row &r : std::as_const(m_deleted)) {
        QString sql = QStringLiteral("DELETE FROM %1").arg(table);
        db::Params params;
        matchRead(r, writable, sql, params);
        if (statement(sql).execute(params) == 0)
            throw changedElsewhere(r);
    }

    for (Row &r : m_rows) {
        if (r.state == RowState::Unchanged)
            continue;
        QStringList names;
        db::Params params;
        for (int f = 0; f < m_fields.size(); ++f) {
            if (r.edits && r.edits->changed.value(f) && writable[f]) {
                names << quoted(m_fields[f]);
                params << r.edits->values[f];
            }
        }
        if (r.state == RowState::Updated) {
            if (names.isEmpty())
                continue;   // only display columns changed
            QString sql = QStringLiteral("UPDATE %1 SET %2 = ?").arg(table, names.join(QStringLiteral(" = ?, ")));
            matchRead(r, r.edits->changed, sql, params);
            if (statement(sql).execute(params) == 0)
                throw changedElsewhere(r);
            readBack(r, where, keyOf(storedValue(r, keyCol)));
        } else {
            QString sql;
            if (names.isEmpty()) {
                sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
            } else {
                QStringList marks;
                for (int i = 0; i < names.size(); ++i)
                    marks << QStringLiteral("?");
                sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
            }
            statement(sql).execute(params);
            const qint64 rowid = m_db->lastInsertId();
            if (hidden >= 0)
                editsOf(r).values[hidden] = QVariant(rowid);
            readBack(r, QStringLiteral(" WHERE rowid = ?"), QVariant(rowid));
            if (keyCol >= 0 && isNullValue(storedValue(r, keyCol)))
                editsOf(r).values[keyCol] = QVariant(rowid);
        }
    }
}

void RecordSet::applyUpdates()
{
    if (!hasPendingChanges())
        return;
    applyTogether(*m_db, {this});
}

void RecordSet::applyTogether(db::Database &database, const QVector<RecordSet *> &sets,
                              const std::function<void(RecordSet &)> &beforeWrite)
{
    QVector<RecordSet *> live;
    for (RecordSet *set : sets)
        if (set && !live.contains(set))
            live << set;
    for (RecordSet *set : std::as_const(live))
        if (set->m_db != &database)
            throw misuse(QStringLiteral("record sets of another database cannot be written together"));

    QVector<Snapshot> before;
    for (RecordSet *set : std::as_const(live))
        before << set->snapshot();

    try {
        writeInTransaction(database, [&] {
            for (RecordSet *set : std::as_const(live)) {
                if (beforeWrite)
                    beforeWrite(*set);
                set->writePending();
            }
        });
    } catch (...) {
        for (int i = 0; i < live.size(); ++i) {
            const QVector<Row> during = live[i]->m_rows;
            live[i]->restore(before[i]);
            live[i]->emitDifferences(during);
        }
        throw;
    }
    for (int i = 0; i < live.size(); ++i) {
        live[i]->markWritten();
        live[i]->emitDifferences(before[i].rows);
    }
}

// ---------------------------------------------------------------- values of a row

RecordSet::Edits &RecordSet::editsOf(Row &row)
{
    if (!row.edits) {
        auto e = std::make_shared<Edits>();
        e->values.reserve(m_fields.size());
        for (int f = 0; f < m_fields.size(); ++f)
            e->values.append(storedValue(row, f));
        e->original = e->values;
        row.edits = std::move(e);
    } else if (row.edits.use_count() > 1) {
        row.edits = std::make_shared<Edits>(*row.edits);   // a snapshot keeps the old one
    }
    return const_cast<Edits &>(*row.edits);
}

QVariant RecordSet::storedValue(const Row &row, int field) const
{
    if (row.edits)
        return row.edits->values.value(field);
    const int column = m_storeColumn.value(field, -1);
    if (m_paging)
        return m_paging->value(*m_db, row.stored, column);
    return m_store.value(row.stored, column);
}

QVariant RecordSet::originalValue(const Row &row, int field) const
{
    if (row.edits)
        return row.edits->original.value(field);
    return storedValue(row, field);
}

bool RecordSet::sameValues(const Row &a, const Row &b) const
{
    if (a.edits == b.edits && a.stored == b.stored)
        return true;
    for (int f = 0; f < m_fields.size(); ++f) {
        const QVariant x = storedValue(a, f), y = storedValue(b, f);
        if (x.typeId() != y.typeId() || x != y)
            return false;
    }
    return true;
}

int RecordSet::compareStored(const Row &a, const Row &b, int field) const
{
    if (!a.edits && !b.edits)
        return m_store.compare(a.stored, b.stored, m_storeColumn[field]);
    return compareValues(storedValue(a, field), storedValue(b, field));
}

double RecordSet::sum(const QString &field) const
{
    const int stored = storedIndex(field);
    if (m_paging && stored >= 0 && stored < m_visibleStored && m_paging->sortsInDatabase(m_fields[stored])
        && !hasPendingChanges()) {
        try {
            return m_db
                ->scalar(QStringLiteral("SELECT total(%1) FROM %2 %3")
                             .arg(quoted(m_fields[stored]), m_paging->table, m_paging->condition),
                         m_paging->params)
                .toDouble();
        } catch (const db::DbError &) {
            // added up below, row by row
        }
    }
    readEveryRow();
    double total = 0;
    for (int row = 0; row < m_rows.size(); ++row)
        total += value(row, field).toDouble();
    return total;
}

void RecordSet::readEveryRow() const
{
    if (!m_paging)
        return;
    try {
        m_paging->readAll(*m_db);
    } catch (const db::DbError &) {
        // each page is tried again as its rows are wanted
    }
}

// ---------------------------------------------------------------- sorting

void RecordSet::applySort()
{
    const int stored = storedIndex(m_sortField);
    const int computed = stored < 0 ? computedIndex(m_sortField) : -1;
    if (stored < 0 && computed < 0)
        return;
    const bool ascending = m_sortAscending;
    if (stored >= 0 && m_paging && !m_paging->allRead() && m_paging->sortsInDatabase(m_fields[stored])
        && !hasPendingChanges()) {
        // A long list as read is put in order by the database by a column of its table;
        // the rows keep their places in the pages read so far. Ties keep the statement's
        // own order.
        const QString orderBy = QStringLiteral("%1 %2, %3")
                                    .arg(quoted(m_fields[stored]),
                                         ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"), m_paging->order);
        const QVector<qint64> keys = m_paging->readKeys(*m_db, orderBy);
        QHash<qint64, int> rowOfKey;
        rowOfKey.reserve(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].stored >= 0)
                rowOfKey.insert(m_paging->keys[m_rows[i].stored], i);
        QVector<Row> sorted;
        sorted.reserve(m_rows.size());
        QVector<bool> placed(m_rows.size(), false);
        for (const qint64 key : keys) {
            const auto found = rowOfKey.constFind(key);
            if (found != rowOfKey.cend() && !placed[*found]) {
                placed[*found] = true;
                sorted.append(m_rows[*found]);
            }
        }
        // Rows removed by another program since the list was read stay, after the others.
        for (int i = 0; i < m_rows.size(); ++i)
            if (!placed[i])
                sorted.append(m_rows[i]);
        m_rows = sorted;
        return;
    }
    if (stored >= 0 && !m_paging) {
        // Straight on the stored values: texts compare in their stored form.
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row &a, const Row &b) {
            const int c = compareStored(a, b, stored);
            return ascending ? c < 0 : c > 0;
        });
        return;
    }
    // Each row's value worked out once: a computed field, or any field of a list read a
    // page at a time (every page is read). A paged list's ties keep the order read, as
    // the database's sort keeps the statement's order.
    readEveryRow();
    QVector<QVariant> keys(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        keys[i] = value(i, m_sortField);
    QVector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (m_paging)
        std::sort(order.begin(), order.end(), [&](int a, int b) { return m_rows[a].id < m_rows[b].id; });
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compareValues(keys[a], keys[b]);
        return ascending ? c < 0 : c > 0;
    });
    QVector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (int i : std::as_const(order))
        sorted.append(m_rows[i]);
    m_rows = sorted;
}

void RecordSet::sort(const QString &field, bool ascending)
{
    if (storedIndex(field) < 0 && computedIndex(field) < 0)
        return;
    const quint64 currentId = m_current >= 0 ? m_rows[m_current].id : 0;
    const QString oldField = m_sortField;
    const bool oldAscending = m_sortAscending;
    m_sortField = field;
    m_sortAscending = ascending;
    try {
        applySort();
    } catch (...) {
        m_sortField = oldField;
        m_sortAscending = oldAscending;
        throw;
    }
    if (m_current >= 0)
        m_current = indexOfId(currentId);
    emit reloaded();
    emit currentChanged(m_current);
}

void RecordSet::clearSort()
{
    if (m_sortField.isEmpty())
        return;
    const quint64 currentId = m_current >= 0 ? m_rows[m_current].id : 0;
    m_sortField.clear();
    m_sortAscending = true;
    // Rows read come back in the query's order; appended rows stay after them.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row &a, const Row &b) { return a.id < b.id; });
    if (m_current >= 0)
        m_current = indexOfId(currentId);
    emit reloaded();
    emit currentChanged(m_current);
}
