// The bookings table TGGPBooking against the view V_GGPDate it stands for: random
// writes of lines and contracts (in any order, with fractional keys that the rounding
// triggers fix, with IDs that change) keep it equal to the view; the status filters and
// the reminders' windows that read it keep the spaces of their first forms, which built
// a set of every line's space; an older database gets the table when it is opened.
#include "testsupport.h"

#include "DateTime.h"
#include "uGGPStatus.h"
#include "uHintData.h"
#include "uSchema.h"

#include <QRandomGenerator>

using testsupport::ProgramFolder;

namespace {

const QDate kToday(2011, 3, 18);
const double T = double(QDate(1899, 12, 30).daysTo(kToday));
constexpr int kSpaces = 24;

// Every row of a statement as text with its storage type, for an exact comparison.
QStringList rowTexts(db::Database &d, const QString &sql, const db::Params &params = {})
{
    QStringList out;
    for (const auto &r : d.query(sql, params).rows) {
        QStringList cells;
        for (const QVariant &v : r)
            cells << (v.isNull() ? QStringLiteral("null") : QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The table holds exactly the rows of the join that the view makes, with the same
// values and types, and the view's columns read the same from both.
void compareWithView(db::Database &d)
{
    QCOMPARE(rowTexts(d, QStringLiteral("Select ID,GGPID,MainID,PubStart,PubEnd from TGGPBooking Order by ID")),
             rowTexts(d, QStringLiteral("Select D.ID,D.GGPID,D.MainID,C.PubStart,C.PubEnd from TContractDetail D "
                                        "inner join TContract C on C.ID=D.MainID Order by D.ID")));
    QCOMPARE(rowTexts(d, QStringLiteral("Select GGPID,PubStart,PubEnd from TGGPBooking Order by 1,2,3")),
             rowTexts(d, QStringLiteral("Select GGPID,PubStart,PubEnd from V_GGPDate Order by 1,2,3")));
}

// The status filters in their first form: a set of the spaces of every booking.
ggpstatus::SqlCondition setBasedStatus(int status, const QDate &today)
{
    const double day = dt::fromDate(today);
    switch (status) {
    case ggpstatus::Idle:
        return {QStringLiteral(" and ID Not in (Select GGPID from V_GGPDate where PubEnd>=? and GGPID is not null)"),
                {day}};
    case ggpstatus::Booked:
        return {QStringLiteral(" and ID in (Select GGPID from V_GGPDate where PubStart>=?)"), {day}};
    default:
        return {QStringLiteral(" and ID in (Select GGPID from V_GGPDate where PubEnd>=? and PubStart<?)"),
                {day, dt::fromDate(today.addDays(1))}};
    }
}

// The reminders' windows as first written: through the lines and the contracts.
ggpfilter::SqlQuery lineBasedWindow(hint::Kind kind, const QDate &today, int days)
{
    const double day = dt::fromDate(today);
    const QString lines = QStringLiteral("(Select GGPID from TContractDetail where GGPID=TGGP.ID and MainID in "
                                         "(Select ID from TContract where %1))");
    switch (kind) {
    case hint::Kind::Idle:
        return {QStringLiteral(" and ID Not in ") + lines.arg(QStringLiteral("PubStart<=? and PubEnd>=?")),
                {dt::fromDate(today.addDays(1)), day}};
    case hint::Kind::Posting:
        return {QStringLiteral(" and ID in ") + lines.arg(QStringLiteral("PubStart>=? and PubStart<?")),
                {day, dt::fromDate(today.addDays(days))}};
    case hint::Kind::Expiry:
        return {QStringLiteral(" and ID in ") + lines.arg(QStringLiteral("PubEnd>=? and PubEnd<?")),
                {day, dt::fromDate(today.addDays(days))}};
    }
    return {};
}

QStringList spaceIDs(db::Database &d, const QString &condition, const db::Params &params)
{
    return rowTexts(d, QStringLiteral("Select ID from TGGP where 1=1") + condition + QStringLiteral(" Order by ID"),
                    params);
}

// Every status filter and reminder window keeps the spaces of its first form, on a day
// before the bookings' dates mostly, today, and a later day.
void compareFilters(db::Database &d)
{
    for (const QDate &day : {kToday.addDays(-3), kToday, kToday.addDays(4)}) {
        for (int status : {ggpstatus::Idle, ggpstatus::Booked, ggpstatus::Publishing}) {
            const auto now = ggpstatus::StatusFilterCondition(status, day);
            const auto first = setBasedStatus(status, day);
            QVERIFY2(spaceIDs(d, now.text, now.params) == spaceIDs(d, first.text, first.params),
                     qPrintable(QStringLiteral("status %1 on %2").arg(status).arg(day.toString(Qt::ISODate))));
        }
        for (hint::Kind kind : {hint::Kind::Idle, hint::Kind::Posting, hint::Kind::Expiry}) {
            const auto now = hint::WindowCondition(kind, day, 3);
            const auto first = lineBasedWindow(kind, day, 3);
            QVERIFY2(spaceIDs(d, now.sql, now.params) == spaceIDs(d, first.sql, first.params),
                     qPrintable(QStringLiteral("reminder %1 on %2").arg(int(kind)).arg(day.toString(Qt::ISODate))));
        }
    }
}

// Random writes of contracts and lines, as the editors, the imports, an update script
// or another program could make them.
class RandomWriter {
public:
    RandomWriter(db::Database &d, quint32 seed) : m_db(d), m_rnd(seed) {}

    void write()
    {
        try {
            writeOne();
        } catch (const db::DbError &e) {
            // A contract or line moved onto an ID that is taken fails, as for any writer,
            // and leaves nothing behind.
            if (!e.isUniqueViolation())
                throw;
        }
    }

private:
    void writeOne()
    {
        switch (m_rnd.bounded(18)) {
        case 0:
        case 1:
            insertContract(m_rnd.bounded(3) == 0 ? orphanMainID() : QVariant());
            break;
        case 2:
        case 3:
        case 4:
            m_db.execute(QStringLiteral("insert into TContractDetail (MainID, GGPID) values(?,?)"),
                         {m_rnd.bounded(4) == 0 ? QVariant(qint64(300 + m_rnd.bounded(40))) : key(contractID()),
                          key(QVariant(1 + m_rnd.bounded(kSpaces)))});
            break;
        case 5:
            m_db.execute(QStringLiteral("update TContract set PubStart=?, PubEnd=? where ID=?"),
                         {date(), date(), contractID()});
            break;
        case 6:
            // To a number that lines written before their contract may name, or a new one.
            m_db.execute(QStringLiteral("update TContract set ID=? where ID=?"),
                         {m_rnd.bounded(2) ? orphanMainID() : QVariant(qint64(500 + m_rnd.bounded(500))),
                          contractID()});
            break;
        case 7:
            m_db.execute(QStringLiteral("update TContractDetail set GGPID=? where ID=?"),
                         {key(QVariant(1 + m_rnd.bounded(kSpaces))), lineID()});
            break;
        case 8:
            m_db.execute(QStringLiteral("update TContractDetail set MainID=? where ID=?"), {key(contractID()), lineID()});
            break;
        case 9:
            m_db.execute(QStringLiteral("update TContractDetail set ID=? where ID=?"),
                         {qint64(5000 + m_rnd.bounded(5000)), lineID()});
            break;
        case 10:
            m_db.execute(QStringLiteral("delete from TContractDetail where ID=?"), {lineID()});
            break;
        case 12:
            // One date at a time, as an editor that changes only the end does.
            m_db.execute(QStringLiteral("update TContract set PubStart=? where ID=?"), {date(), contractID()});
            break;
        case 13:
            m_db.execute(QStringLiteral("update TContract set PubEnd=? where ID=?"), {date(), contractID()});
            break;
        case 14:
            // A line written over one of the same ID, now and then for a contract that
            // does not exist: no delete trigger runs.
            m_db.execute(QStringLiteral("insert or replace into TContractDetail (ID, MainID, GGPID) values(?,?,?)"),
                         {lineID(), m_rnd.bounded(3) == 0 ? orphanMainID() : contractID(),
                          qint64(1 + m_rnd.bounded(kSpaces))});
            break;
        case 15:
            m_db.execute(QStringLiteral("insert or replace into TContract (ID, BillID, PubStart, PubEnd) values(?,?,?,?)"),
                         {contractID(), QStringLiteral("R%1").arg(m_rnd.bounded(100000)), date(), date()});
            break;
        case 16:
            // The key changed through its other name.
            m_db.execute(QStringLiteral("update TContractDetail set rowid=? where ID=?"),
                         {qint64(5000 + m_rnd.bounded(5000)), lineID()});
            break;
        case 17:
            m_db.execute(QStringLiteral("update TContract set rowid=? where ID=?"),
                         {m_rnd.bounded(2) ? orphanMainID() : QVariant(qint64(500 + m_rnd.bounded(500))),
                          contractID()});
            break;
        default:
            m_db.execute(QStringLiteral("delete from TContract where ID=?"), {contractID()});
            break;
        }
    }

    // Dates around today, at midnight or with a time of day, now and then empty.
    QVariant date()
    {
        if (m_rnd.bounded(10) == 0)
            return 0.0;
        static const double times[] = {0, 0.375, 0.5, 0.999};
        return T - 8 + m_rnd.bounded(17) + times[m_rnd.bounded(4)];
    }

    // A key as written, now and then with a fraction that rounding removes, or null.
    QVariant key(const QVariant &whole)
    {
        switch (m_rnd.bounded(10)) {
        case 0:
            return QVariant();
        case 1:
            return whole.toDouble() + (m_rnd.bounded(2) ? 0.4 : -0.4);
        default:
            return whole;
        }
    }

    void insertContract(const QVariant &id)
    {
        m_db.execute(QStringLiteral("insert into TContract (ID, BillID, PubStart, PubEnd) values(?,?,?,?)"),
                     {id, QStringLiteral("C%1").arg(m_rnd.bounded(100000)), date(), date()});
    }

    QVariant anyOf(const QString &sql)
    {
        const db::Rows rows = m_db.query(sql);
        return rows.size() ? rows.rows[m_rnd.bounded(rows.size())][0] : QVariant(qint64(-1));
    }
    QVariant contractID() { return anyOf(QStringLiteral("select ID from TContract")); }
    QVariant lineID() { return anyOf(QStringLiteral("select ID from TContractDetail")); }
    // The contract number of a line whose contract does not exist (yet).
    QVariant orphanMainID()
    {
        const QVariant id = anyOf(QStringLiteral("select MainID from TContractDetail where MainID is not null and "
                                                 "MainID not in (select ID from TContract)"));
        return id.toLongLong() > 0 ? id : QVariant(qint64(300 + m_rnd.bounded(40)));
    }

    db::Database &m_db;
    QRandomGenerator m_rnd;
};

void addSpaces(db::Database &d)
{
    for (int i = 1; i <= kSpaces; ++i)
        d.execute(QStringLiteral("insert into TGGP (GGPCode, UseStu) values(?, ?)"),
                  {QStringLiteral("G%1").arg(i), i % 5 ? 1 : 0});
}

}  // namespace

class TestBookings : public QObject {
    Q_OBJECT
private slots:
    void randomWritesKeepTheView_data();
    void randomWritesKeepTheView();
    void roundedKeys();
    void olderDatabaseGetsTheTable();
    void lostTriggersComeBackAtOpen();
    void plansUseTheBookingIndexes();
};

void TestBookings::randomWritesKeepTheView_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 7u, 2011u, 318u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestBookings::randomWritesKeepTheView()
{
    QFETCH(quint32, seed);
    ProgramFolder folder;
    db::Database &d = folder.db();
    addSpaces(d);
    RandomWriter writer(d, seed);
    for (int batch = 0; batch < 20; ++batch) {
        db::Transaction transaction(d);   // the triggers run the same way; the disk is spared
        for (int i = 0; i < 20; ++i)
            writer.write();
        transaction.commit();
        compareWithView(d);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after batch %1").arg(batch)));
        compareFilters(d);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after batch %1").arg(batch)));
    }
    QVERIFY(testsupport::count(d, QStringLiteral("select count(*) from TGGPBooking")) > 0);
}

// A fractional space or contract number is stored whole by the rounding triggers; the
// booking carries the stored number, whichever trigger runs first.
void TestBookings::roundedKeys()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    addSpaces(d);
    d.execute(QStringLiteral("insert into TContract (ID, PubStart, PubEnd) values(7, ?, ?)"), {T, T + 30});
    d.execute(QStringLiteral("insert into TContractDetail (ID, MainID, GGPID) values(1, 6.6, 12.6)"));
    d.execute(QStringLiteral("insert into TContractDetail (ID, MainID, GGPID) values(2, 7, 3)"));
    d.execute(QStringLiteral("update TContractDetail set GGPID=4.4 where ID=2"));
    QCOMPARE(rowTexts(d, QStringLiteral("Select ID,GGPID,MainID from TGGPBooking Order by ID")),
             (QStringList{"qlonglong:1|qlonglong:13|qlonglong:7", "qlonglong:2|qlonglong:4|qlonglong:7"}));
    compareWithView(d);
}

// A database made before the table: opening it through the data module fills the
// table from the lines, with its triggers; the filters keep the same spaces.
void TestBookings::olderDatabaseGetsTheTable()
{
    ProgramFolder folder(false);
    {
        auto d = db::Database::open(folder.file("DB/ZYDB.dat"), db::Database::configuredKey());
        addSpaces(*d);
        db::Transaction transaction(*d);
        RandomWriter writer(*d, 99);
        for (int i = 0; i < 300; ++i)
            writer.write();
        transaction.commit();
        testsupport::dropBookings(*d);
        QCOMPARE(testsupport::count(*d, QStringLiteral("select count(*) from sqlite_master where sql like "
                                                       "'%TGGPBooking%'")),
                 qint64(0));
    }
    TDM dm;
    dm.DataModuleCreate();
    db::Database &d = dm.ADOLocal();
    QCOMPARE(d.scalar(QStringLiteral("select type from sqlite_master where name='TGGPBooking'")).toString(),
             QStringLiteral("table"));
    QCOMPARE(testsupport::count(d, QStringLiteral("select count(*) from sqlite_master where type in "
                                                  "('index','trigger') and sql like '%TGGPBooking%'")),
             qint64(3 + 6));
    compareWithView(d);
    compareFilters(d);
    schema::ensureBookings(d);   // a second time changes nothing
    RandomWriter writer(d, 100);   // and the triggers keep it
    for (int i = 0; i < 60; ++i)
        writer.write();
    compareWithView(d);
}

// A table rebuilt by a script (a copy under a new name, the old one dropped) loses its
// triggers; writes then leave the bookings behind. Opening the database again brings
// back every trigger and index and fills the bookings from the lines.
void TestBookings::lostTriggersComeBackAtOpen()
{
    ProgramFolder folder(false);
    const QString path = folder.file("DB/ZYDB.dat");
    QStringList triggers, indexes;
    const auto names = [](db::Database &d, const char *type) {
        QStringList out;
        for (const auto &r : d.query(QStringLiteral("select name from sqlite_master where type=? order by name"),
                                     {QString::fromLatin1(type)})
                                 .rows)
            out << r[0].toString();
        return out;
    };
    {
        auto d = db::Database::open(path, db::Database::configuredKey());
        triggers = names(*d, "trigger");
        indexes = names(*d, "index");
        addSpaces(*d);
        RandomWriter writer(*d, 5);
        for (int i = 0; i < 100; ++i)
            writer.write();
        d->executeScript(QStringLiteral(
            "CREATE TABLE TContract_copy AS SELECT * FROM TContract;"
            "DROP TABLE TContract;"
            "CREATE TABLE TContract (ID INTEGER PRIMARY KEY AUTOINCREMENT, BillID TEXT, TrueContractNo TEXT,"
            " RecDate REAL DEFAULT 0, ClientID INTEGER DEFAULT 0, SalerID INTEGER DEFAULT 0, PubStart REAL DEFAULT 0,"
            " PubEnd REAL DEFAULT 0, PubContent TEXT, PreTotal REAL DEFAULT 0, OtherCust REAL DEFAULT 0,"
            " ZK REAL DEFAULT 0, Total REAL DEFAULT 0, Desp TEXT, FinStu INTEGER DEFAULT 0, OcrYear TEXT,"
            " OcrQuarter TEXT, OcrMonth TEXT, PubContentFJName TEXT, CheckStu INTEGER DEFAULT 0);"
            "INSERT INTO TContract SELECT * FROM TContract_copy;"
            "DROP TABLE TContract_copy;"));
        QVERIFY(names(*d, "trigger") != triggers);
        d->execute(QStringLiteral("update TContract set PubEnd=PubEnd+3"));
        d->execute(QStringLiteral("delete from TContract where ID in (select ID from TContract limit 2)"));
        d->execute(QStringLiteral("insert into TContract (ID, PubStart, PubEnd) values(300, ?, ?)"), {T, T + 3});
        d->execute(QStringLiteral("update TContract set ClientID=2.6"));
    }
    TDM dm;
    dm.DataModuleCreate();
    db::Database &d = dm.ADOLocal();
    QCOMPARE(names(d, "trigger"), triggers);
    QCOMPARE(names(d, "index"), indexes);
    compareWithView(d);
    RandomWriter writer(d, 6);   // and they keep it
    for (int i = 0; i < 100; ++i)
        writer.write();
    compareWithView(d);
    d.execute(QStringLiteral("update TContract set ClientID=2.6"));
    QCOMPARE(testsupport::count(d, QStringLiteral("select count(*) from TContract where ClientID=3")),
             testsupport::count(d, QStringLiteral("select count(*) from TContract")));
}

// The status filters take one step down a bookings index per space, never a set of
// every booking, nor the lines and contracts.
void TestBookings::plansUseTheBookingIndexes()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    const auto plan = [&](const QString &condition, const db::Params &params) {
        QString text;
        for (const auto &r : d.query(QStringLiteral("EXPLAIN QUERY PLAN Select ID from TGGP where UseStu=1") + condition,
                                     params)
                                 .rows)
            text += r.last().toString() + QLatin1Char('\n');
        return text;
    };
    const struct {
        int status;
        const char *index;
    } statuses[] = {{ggpstatus::Idle, "IX_TGGPBooking_GGPID_PubEnd_PubStart (GGPID=? AND PubEnd>?)"},
                    {ggpstatus::Booked, "IX_TGGPBooking_GGPID_PubStart (GGPID=? AND PubStart>?)"},
                    {ggpstatus::Publishing, "IX_TGGPBooking_GGPID_PubEnd_PubStart (GGPID=? AND PubEnd>?)"}};
    for (const auto &s : statuses) {
        const auto c = ggpstatus::StatusFilterCondition(s.status, kToday);
        const QString p = plan(c.text, c.params);
        QVERIFY2(p.contains(QStringLiteral("CORRELATED")) && p.contains(QLatin1String(s.index)), qPrintable(p));
        QVERIFY2(!p.contains(QStringLiteral("TContractDetail")), qPrintable(p));
    }
    // The idle window: most spaces have a current booking, so each is looked up. The
    // posting and expiry windows of a few days: the set of the few contracts in them.
    const auto idle = hint::WindowCondition(hint::Kind::Idle, kToday, 10);
    QString p = plan(idle.sql, idle.params);
    QVERIFY2(p.contains(QStringLiteral("CORRELATED"))
                 && p.contains(QStringLiteral("IX_TGGPBooking_GGPID_PubEnd_PubStart (GGPID=? AND PubEnd>?)"))
                 && !p.contains(QStringLiteral("TContractDetail")),
             qPrintable(p));
    const struct {
        hint::Kind kind;
        const char *index;
    } kinds[] = {{hint::Kind::Posting, "IX_TContract_PubStart (PubStart>? AND PubStart<?)"},
                 {hint::Kind::Expiry, "IX_TContract_PubEnd (PubEnd>? AND PubEnd<?)"}};
    for (const auto &k : kinds) {
        const auto w = hint::WindowCondition(k.kind, kToday, 10);
        p = plan(w.sql, w.params);
        QVERIFY2(!p.contains(QStringLiteral("CORRELATED")) && p.contains(QLatin1String(k.index)), qPrintable(p));
    }
}

QTEST_MAIN(TestBookings)
#include "tst_bookings.moc"
