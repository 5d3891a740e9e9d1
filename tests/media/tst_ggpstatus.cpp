// The status rules of an ad space and the latest contract of a space: the filter rule
// against every kind of booking, the row status against the clock, and the joined
// latest-contract statement against the plain per-column look-ups it replaces.
#include "testsupport.h"

#include "DateTime.h"
#include "uGGPStatus.h"
#include "uSchema.h"

#include <QRandomGenerator>

using testsupport::ProgramFolder;

namespace {

const QDate kToday(2011, 3, 18);
// Today's midnight as a day number (not through dt::, whose own statics may not
// be ready while this one is made).
const double T = double(QDate(1899, 12, 30).daysTo(kToday));
// One hour as a fraction of a day number, so 10.5 * kHour is 10:30.
const double kHour = 1.0 / 24;

// Adds a space of class '0001', enabled unless useStu is 0, and returns its ID.
qint64 addSpace(db::Database &d, const QString &code, int useStu = 1)
{
    d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode, UseStu) values('0001',?,?)"), {code, useStu});
    return d.lastInsertId();
}

// The codes of the enabled spaces that the status filter keeps, sorted.
QStringList filtered(db::Database &d, int status)
{
    // The condition's text is appended right after "where UseStu=1", so it must join that clause
    // rather than open a new one, and its params bind its placeholders in order. It takes a date
    // rather than the clock, so the lists depend on the day alone.
    const ggpstatus::SqlCondition c = ggpstatus::StatusFilterCondition(status, kToday);
    const db::Rows rows = d.query(QStringLiteral("Select GGPCode from TGGP where UseStu=1") + c.text, c.params);
    QStringList out;
    for (const auto &r : rows.rows)
        out << r[0].toString();
    out.sort();
    return out;
}

// The row status of each enabled space at the moment now, by code.
QMap<QString, int> rowStatuses(db::Database &d, double now)
{
    // WithLatestContract extends the space query with the contract columns of each space's latest
    // line. The Period form adds only PubStart and PubEnd.
    const db::Rows rows = d.query(ggpstatus::WithLatestContract(
        QStringLiteral("Select * from TGGP where UseStu=1"), ggpstatus::LatestColumns::Period));
    QMap<QString, int> out;
    // RowStatus takes the two dates as they are read, nulls included, and the moment now with its
    // time of day. It returns 0, 1 or 2 for idle, booked or publishing (StuIdle, StuBooked,
    // StuPublishing).
    for (int r = 0; r < rows.size(); ++r)
        out[rows.value(r, "GGPCode").toString()] =
            ggpstatus::RowStatus(rows.value(r, "PubStart"), rows.value(r, "PubEnd"), now);
    return out;
}

// The latest contract's columns as the original statement read them: every column
// through its own look-up of the space's latest line.
QString perColumnForm(const QString &where)
{
    // A space's latest line is its TContractDetail row with the highest ID, whatever contract or
    // period that line carries.
    const QString line = QStringLiteral("(Select MainID from TContractDetail where GGPID=TGGP.ID Order by ID desc Limit 1)");
    QString sql = QStringLiteral("Select TGGP.*");
    for (const char *col : {"PubStart", "PubEnd", "PubContent", "ClientID"})
        sql += QStringLiteral(",(Select %1 from TContract where ID=%2) as %1").arg(QLatin1String(col), line);
    // The customer name takes a second look-up through the contract's ClientID. A missing contract
    // or customer makes the scalar subquery null.
    sql += QStringLiteral(",(Select Name from TBuy where ID=(Select ClientID from TContract where ID=%1)) as ClientName")
               .arg(line);
    return sql + QStringLiteral(" from TGGP") + where;
}

// Rows keyed by ID, every column as text with its type, for an exact comparison.
QMap<qint64, QStringList> keyed(const db::Rows &rows)
{
    QMap<qint64, QStringList> out;
    for (int r = 0; r < rows.size(); ++r) {
        QStringList cells;
        for (int c = 0; c < rows.columns.size(); ++c) {
            const QVariant v = rows.rows[r][c];
            // Each cell is written as name=type:value, so a value of another type fails the
            // comparison even when its text matches.
            cells << rows.columns[c] + QLatin1Char('=') + QString::fromLatin1(v.typeName()) + QLatin1Char(':')
                         + v.toString();
        }
        // Keying by ID makes the comparison independent of row order, which neither statement
        // fixes.
        out.insert(rows.value(r, "ID").toLongLong(), cells);
    }
    return out;
}

}  // namespace

class TestGGPStatus : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Clock::setFixed(QDateTime()); }

    void rowStatusRule_data();
    void rowStatusRule();
    void singleBooking_data();
    void singleBooking();
    void severalBookings();
    void startsTodayAtHalfPastTen();
    void disabledSpacesNeverListed();
    void latestContractMatchesPerColumnForm();
    void latestContractEdges();
    void latestLineIndexOnOlderDatabase();
};

void TestGGPStatus::rowStatusRule_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("now");
    QTest::addColumn<int>("status");
    // Every case except the last four is judged at 10:30 today.
    const double now = T + 10.5 * kHour;
    QTest::newRow("no contract") << 0.0 << 0.0 << now << 0;
    QTest::newRow("ended yesterday") << T - 10 << T - 1 << now << 0;
    // An end at today's midnight is already past at 10:30, yet at that midnight itself the period
    // is still publishing: the end is compared with the full moment, inclusively.
    QTest::newRow("end at midnight today") << T - 10 << T << now << 0;
    QTest::newRow("end at midnight, now that midnight") << T - 10 << T << T << 2;
    QTest::newRow("starts today") << T << T + 5 << now << 2;
    QTest::newRow("starts tomorrow") << T + 1 << T + 5 << now << 1;
    QTest::newRow("running") << T - 5 << T + 5 << now << 2;
    // With an empty end, a past start gives idle and a future start gives booked. An empty start
    // with an end ahead gives publishing.
    QTest::newRow("start past, end empty") << T - 5 << 0.0 << now << 0;
    QTest::newRow("start empty, end ahead") << 0.0 << T + 5 << now << 2;
    QTest::newRow("start ahead, end empty") << T + 3 << 0.0 << now << 1;
    // A day number of 100 still counts as an empty end, while 101 is a real date: with start 50
    // and now 60, the first case is idle and the second publishing.
    QTest::newRow("end 100 is empty") << 50.0 << 100.0 << 60.0 << 0;
    QTest::newRow("end 101 is a date") << 50.0 << 101.0 << 60.0 << 2;
    // The start is also compared with the full moment: a 10:30 start is booked at 10:29 and
    // publishing from 10:30.
    QTest::newRow("start at 10:30, now 10:29") << T + 10.5 * kHour << T + 5 << T + 10.49 * kHour << 1;
    QTest::newRow("start at 10:30, now 10:30") << T + 10.5 * kHour << T + 5 << T + 10.5 * kHour << 2;
}

void TestGGPStatus::rowStatusRule()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, now);
    QFETCH(int, status);
    QCOMPARE(ggpstatus::RowStatus(start, end, now), status);
    // Null, as a space without contract lines reads, counts as 0.
    if (start == 0 && end == 0)
        QCOMPARE(ggpstatus::RowStatus(QVariant(), QVariant(), now), status);
}

void TestGGPStatus::singleBooking_data()
{
    QTest::addColumn<bool>("booked");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<QString>("lists");   // the filters that keep the space: I(dle) B(ooked) P(ublishing)
    QTest::addColumn<int>("row");
    QTest::newRow("none") << false << 0.0 << 0.0 << "I" << 0;
    QTest::newRow("ended before today") << true << T - 10 << T - 1 << "I" << 0;
    // The lists use whole days while the row status uses the moment. So a period ending at today's
    // midnight is still listed as publishing, yet its row is idle at 10:30.
    QTest::newRow("ends today at midnight") << true << T - 10 << T << "P" << 0;
    // A period starting today is listed as both booked and publishing.
    QTest::newRow("starts today") << true << T << T + 5 << "BP" << 2;
    QTest::newRow("starts after today") << true << T + 1 << T + 5 << "B" << 1;
    QTest::newRow("covers today") << true << T - 5 << T + 5 << "P" << 2;
    QTest::newRow("start past, end empty") << true << T - 5 << 0.0 << "I" << 0;
    QTest::newRow("start empty, end ahead") << true << 0.0 << T + 5 << "P" << 2;
    // A future start with no end is listed as both idle and booked.
    QTest::newRow("start ahead, end empty") << true << T + 3 << 0.0 << "IB" << 1;
    // The editor stores the time of day: whole days decide the lists.
    QTest::newRow("ends today 17:00") << true << T - 10 << T + 17 * kHour << "P" << 2;
    QTest::newRow("ended yesterday 23:00") << true << T - 10 << T - kHour << "I" << 0;
    QTest::newRow("starts tomorrow 00:30") << true << T + 1 + kHour / 2 << T + 5 << "B" << 1;
}

void TestGGPStatus::singleBooking()
{
    QFETCH(bool, booked);
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(QString, lists);
    QFETCH(int, row);
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 id = addSpace(d, QStringLiteral("S"));
    // Without a booking the space has no contract line at all, so its statuses come from nulls.
    if (booked)
        testsupport::addBooking(d, QStringLiteral("C1"), start, end, id);

    const QStringList kept{QStringLiteral("S")};
    // All keeps every enabled space, booked or not.
    QCOMPARE(filtered(d, ggpstatus::All), kept);
    QCOMPARE(filtered(d, ggpstatus::Idle), lists.contains('I') ? kept : QStringList());
    QCOMPARE(filtered(d, ggpstatus::Booked), lists.contains('B') ? kept : QStringList());
    QCOMPARE(filtered(d, ggpstatus::Publishing), lists.contains('P') ? kept : QStringList());
    // The row status is read at 10:30 today.
    QCOMPARE(rowStatuses(d, T + 10.5 * kHour).value(QStringLiteral("S")), row);
}

void TestGGPStatus::severalBookings()
{
    ProgramFolder folder;
    auto &d = folder.db();
    // The latest line decides the row, whatever the periods of older lines.
    const qint64 over = addSpace(d, QStringLiteral("over-but-booked"));
    // The order of the lines, not the order of the periods, makes C2 the latest. The Booked list
    // still holds this space because of C1's future period, so the filters look past the latest
    // line.
    testsupport::addBooking(d, QStringLiteral("C1"), T + 20, T + 30, over);   // older line, later period
    testsupport::addBooking(d, QStringLiteral("C2"), T - 30, T - 20, over);   // latest line, over
    const qint64 renewed = addSpace(d, QStringLiteral("renewed"));
    testsupport::addBooking(d, QStringLiteral("C3"), T - 30, T - 1, renewed);
    testsupport::addBooking(d, QStringLiteral("C4"), T + 2, T + 30, renewed);
    const qint64 running = addSpace(d, QStringLiteral("running-and-next"));
    testsupport::addBooking(d, QStringLiteral("C5"), T + 40, T + 50, running);
    testsupport::addBooking(d, QStringLiteral("C6"), T - 3, T + 3, running);

    // No space is idle, although over-but-booked's row shows idle.
    QCOMPARE(filtered(d, ggpstatus::Idle), QStringList());
    QCOMPARE(filtered(d, ggpstatus::Booked),
             (QStringList{"over-but-booked", "renewed", "running-and-next"}));
    QCOMPARE(filtered(d, ggpstatus::Publishing), QStringList{"running-and-next"});
    const auto rows = rowStatuses(d, T + 10.5 * kHour);
    QCOMPARE(rows.value("over-but-booked"), int(ggpstatus::StuIdle));
    QCOMPARE(rows.value("renewed"), int(ggpstatus::StuBooked));
    QCOMPARE(rows.value("running-and-next"), int(ggpstatus::StuPublishing));
}

// A period starting today at 10:30 is in the Booked and Publishing lists all day. Its row turns
// from booked to publishing only once the clock passes 10:30.
void TestGGPStatus::startsTodayAtHalfPastTen()
{
    ProgramFolder folder;
    auto &d = folder.db();
    testsupport::addBooking(d, QStringLiteral("C1"), T + 10.5 * kHour, T + 5 + 10.5 * kHour,
                            addSpace(d, QStringLiteral("S")));
    QCOMPARE(filtered(d, ggpstatus::Booked), QStringList{"S"});
    QCOMPARE(filtered(d, ggpstatus::Publishing), QStringList{"S"});
    QCOMPARE(filtered(d, ggpstatus::Idle), QStringList());
    QCOMPARE(rowStatuses(d, T + 10 * kHour).value("S"), int(ggpstatus::StuBooked));
    QCOMPARE(rowStatuses(d, T + 11 * kHour).value("S"), int(ggpstatus::StuPublishing));
}

// The condition, appended after UseStu=1, must not bring back a disabled space, whether idle or
// booked today.
void TestGGPStatus::disabledSpacesNeverListed()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, QStringLiteral("off-idle"), 0);
    testsupport::addBooking(d, QStringLiteral("C1"), T, T + 5, addSpace(d, QStringLiteral("off-busy"), 0));
    for (int status : {ggpstatus::All, ggpstatus::Idle, ggpstatus::Booked, ggpstatus::Publishing})
        QVERIFY(filtered(d, status).isEmpty());
}

void TestGGPStatus::latestContractMatchesPerColumnForm()
{
    ProgramFolder folder;
    auto &d = folder.db();
    // A fixed seed keeps the random data the same on every run.
    QRandomGenerator rnd(20110318);
    db::Transaction tx(d);
    QVector<qint64> clients, spaces, contracts;
    // Each customer name contains a single quote, which must come back unchanged through both
    // statements.
    for (int i = 0; i < 20; ++i)
        clients << testsupport::addCustomer(d, QStringLiteral("顾客'%1").arg(i));
    // About one space in ten is disabled. The last 20 spaces are never given a line below.
    for (int i = 0; i < 300; ++i)
        spaces << addSpace(d, QStringLiteral("G%1").arg(i), rnd.bounded(10) == 0 ? 0 : 1);
    for (int i = 0; i < 400; ++i) {
        // About one start in six and one end in six are 0, the empty value. Other starts fall
        // within 200 days of today plus a whole hour, and ends fall 0 to 89 days after the start.
        const double start = rnd.bounded(6) == 0 ? 0.0 : T - 200 + rnd.bounded(400) + rnd.bounded(24) * kHour;
        const double end = rnd.bounded(6) == 0 ? 0.0 : start + rnd.bounded(90);
        // About one contract in eight gets ClientID 0 instead of a customer's ID.
        d.execute(QStringLiteral("insert into TContract (BillID, PubStart, PubEnd, PubContent, ClientID) "
                                 "values (?,?,?,?,?)"),
                  {QStringLiteral("C%1").arg(i), start, end, QStringLiteral("内容%1").arg(i),
                   rnd.bounded(8) == 0 ? QVariant(0) : QVariant(clients[rnd.bounded(clients.size())])});
        contracts << d.lastInsertId();
    }
    // Lines in random order, so that a space's latest line often belongs to an older
    // contract; a few spaces get none.
    for (int i = 0; i < 1500; ++i)
        d.execute(QStringLiteral("insert into TContractDetail (MainID, GGPID) values (?,?)"),
                  {contracts[rnd.bounded(contracts.size())], spaces[rnd.bounded(spaces.size() - 20)]});
    // Contracts and customers removed behind the lines' backs, and a line without a contract.
    d.execute(QStringLiteral("delete from TContract where ID % 17 = 0"));
    d.execute(QStringLiteral("delete from TBuy where ID % 5 = 0"));
    // This null-MainID line is now spaces[3]'s latest, so that space's contract columns must come
    // back empty.
    d.execute(QStringLiteral("insert into TContractDetail (MainID, GGPID) values (NULL, ?)"), {spaces[3]});
    tx.commit();

    // The joined form is checked with each kind of tail after "from TGGP": a where on UseStu,
    // nothing at all, and a like pattern.
    for (const QString &where : {QStringLiteral(" where UseStu=1"), QString(),
                                 QStringLiteral(" where GGPCode like 'G1%'")}) {
        const db::Rows slow = d.query(perColumnForm(where));
        const db::Rows fast = d.query(ggpstatus::WithLatestContract(QStringLiteral("Select * from TGGP") + where));
        // The column names must match in the same order, then the rows must match cell by cell.
        QCOMPARE(fast.columns, slow.columns);
        QCOMPARE(fast.size(), slow.size());
        QCOMPARE(keyed(fast), keyed(slow));
    }
    // The fixture reaches the cases that matter.
    QVERIFY(testsupport::count(d, QStringLiteral("select count(*) from TGGP where ID not in "
                                                 "(select GGPID from TContractDetail)")) > 0);
    const db::Rows rows = d.query(ggpstatus::WithLatestContract(QStringLiteral("Select * from TGGP")));
    // orphaned counts rows whose latest line leads to no contract: no line, a deleted contract or
    // a null MainID. A zero start is a value, not null, so it does not count here. noClient counts
    // rows that have a contract but no customer name.
    int orphaned = 0, noClient = 0, named = 0;
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.value(r, "PubStart").isNull())
            ++orphaned;
        else if (rows.value(r, "ClientName").isNull())
            ++noClient;
        else
            ++named;
    }
    // These thresholds make sure the random data really reaches each case.
    QVERIFY(orphaned > 20 && noClient > 0 && named > 100);

    // The period-only form gives the same dates.
    const db::Rows period = d.query(ggpstatus::WithLatestContract(QStringLiteral("Select * from TGGP"),
                                                                  ggpstatus::LatestColumns::Period));
    QCOMPARE(period.size(), rows.size());
    // The Period form leaves out the customer name but must give the same dates.
    QVERIFY(!period.columns.contains(QStringLiteral("ClientName")));
    // Rows are compared by position, so both forms must come back in the same order.
    for (int r = 0; r < rows.size(); ++r)
        QCOMPARE(period.value(r, "PubEnd"), rows.value(r, "PubEnd"));
}

void TestGGPStatus::latestContractEdges()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 client = testsupport::addCustomer(d, QStringLiteral("甲公司"));
    const qint64 space = addSpace(d, QStringLiteral("S"));
    const qint64 older = testsupport::addBooking(d, QStringLiteral("C1"), T + 20, T + 30, space);
    d.execute(QStringLiteral("update TContract set ClientID=?, PubContent='旧' where ID=?"), {client, older});
    const qint64 newer = testsupport::addBooking(d, QStringLiteral("C2"), T - 30, T - 20, addSpace(d, "other"));
    // The older contract gets a line for the space after the newer one: it is the latest.
    d.execute(QStringLiteral("insert into TContractDetail (MainID, GGPID) values (?, ?)"), {newer, space});
    d.execute(QStringLiteral("insert into TContractDetail (MainID, GGPID) values (?, ?)"), {older, space});

    const auto read = [&] {
        return d.query(ggpstatus::WithLatestContract(QStringLiteral("Select * from TGGP where GGPCode='S'")));
    };
    db::Rows rows = read();
    QCOMPARE(rows.size(), 1);
    // All the contract columns come from C1, the contract of the space's last line, and not from
    // C2.
    QCOMPARE(rows.value(0, "PubStart").toDouble(), T + 20);
    QCOMPARE(rows.value(0, "ClientName").toString(), QStringLiteral("甲公司"));
    QCOMPARE(rows.value(0, "PubContent").toString(), QStringLiteral("旧"));
    // LatestContractID gives that contract's ID, and 0 for a space without lines.
    QCOMPARE(ggpstatus::LatestContractID(d, space), older);
    QCOMPARE(ggpstatus::LatestContractID(d, addSpace(d, "free")), qint64(0));

    // Its contract row gone: empty contract columns, still one row, no error.
    d.execute(QStringLiteral("delete from TContract where ID=?"), {older});
    rows = read();
    QCOMPARE(rows.size(), 1);
    for (const char *col : {"PubStart", "PubEnd", "PubContent", "ClientID", "ClientName"})
        QVERIFY2(rows.value(0, col).isNull(), col);
    // With every contract column null, the row status is idle.
    QCOMPARE(ggpstatus::RowStatus(rows.value(0, "PubStart"), rows.value(0, "PubEnd"), T), int(ggpstatus::StuIdle));
    // A line whose contract is gone counts as no contract, so the ID is 0.
    QCOMPARE(ggpstatus::LatestContractID(d, space), qint64(0));
}

void TestGGPStatus::latestLineIndexOnOlderDatabase()
{
    // The database file is opened directly in an inner scope, so this handle is gone before the
    // data module opens the same file.
    ProgramFolder folder(false);
    {
        // An installation from before: the narrower index only.
        auto d = db::Database::open(folder.file("DB/ZYDB.dat"), db::Database::configuredKey());
        d->execute(QStringLiteral("DROP INDEX IX_TContractDetail_GGPID_ID_MainID"));
        d->execute(QStringLiteral("CREATE INDEX IX_TContractDetail_GGPID_ID ON TContractDetail (GGPID, ID)"));
    }
    TDM dm;
    dm.DataModuleCreate();   // opening brings the index
    db::Database &d = dm.ADOLocal();
    const auto indexes = [&] {
        QStringList names;
        for (const auto &r : d.query(QStringLiteral("PRAGMA index_list(TContractDetail)")).rows)
            names << r[1].toString();
        names.sort();
        return names;
    };
    // There are exactly three indexes: the narrower one is gone, and the covering one stands in
    // its place.
    QCOMPARE(indexes(), (QStringList{"IX_TContractDetail_GGPID_GGPCode_GGPName", "IX_TContractDetail_GGPID_ID_MainID",
                                     "IX_TContractDetail_MainID_GGPID"}));
    schema::ensureIndexes(d);   // a second time changes nothing
    QCOMPARE(indexes().size(), 3);

    // The latest line comes from the index alone, and the contract by its key.
    QString plan;
    // The last column of each plan row holds that step's detail text. Joined by newlines, the rows
    // make one string to search and to print on failure.
    for (const auto &r : d.query(QStringLiteral("EXPLAIN QUERY PLAN ")
                                 + ggpstatus::WithLatestContract(QStringLiteral("Select * from TGGP")))
                             .rows)
        plan += r.last().toString() + QLatin1Char('\n');
    // The latest-line look-up must read the covering index alone, and the contract (aliased LC)
    // must be fetched by its integer primary key.
    QVERIFY2(plan.contains(QStringLiteral("COVERING INDEX IX_TContractDetail_GGPID_ID_MainID")), qPrintable(plan));
    QVERIFY2(plan.contains(QStringLiteral("SEARCH TABLE TContract AS LC USING INTEGER PRIMARY KEY")), qPrintable(plan));
}

QTEST_MAIN(TestGGPStatus)
#include "tst_ggpstatus.moc"
