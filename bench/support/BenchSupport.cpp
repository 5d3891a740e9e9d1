/*
 * Builds a synthetic company database once for each scale, generator version and schema, keeps it
 * in the cache folder, and hands out fresh copies of it. `cachedCompanyFile` installs an empty
 * schema under a passing name, fills it with a seeded `Generator` and renames it into place.
 * `Company` copies that kept file into its own folder and opens it through the data module with
 * the clock fixed to the company's day. The timing, memory and raw-scan helpers measure work
 * against it. The table printers record any missed target in shared state that `exitStatus` turns
 * into the process's result.
 */
#include "BenchSupport.h"

#include "DateTime.h"
#include "uPub.h"
#include "testsupport.h"
#include "uSchema.h"

#include <sqlcipher/sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

namespace {

// Raise it whenever the generator changes what it makes: kept files of another version
// are not reused.
constexpr int kGeneratorVersion = 1;

// The day the synthetic company's dates are spread around; benchmarks set the clock to it.
const QDate kToday(2024, 6, 15);

// Set by `printRow` and `printLimitRow` whenever a row misses its target and never cleared, so one
// miss anywhere makes `exitStatus` return 2.
bool g_anyMiss = false;

// A figure of the table: one decimal, two below 10.
QString figure(double v)
{
    // For example, 3.14159 prints as "3.14" and 12.36 prints as "12.4".
    return QString::number(v, 'f', v < 10 ? 2 : 1);
}

QString cacheFolder()
{
    // The path comes from the build's `QV_BENCH_CACHE` definition; `cachedCompanyFile` creates the
    // folder if it is absent.
    return QStringLiteral(QV_BENCH_CACHE);
}

// The schema's statements, so that a kept company made before a schema change (a new
// index, a new column) is made again.
QByteArray schemaFingerprint()
{
    // Each call installs a whole fresh database in a folder that is removed on return. It hashes
    // every `sqlite_master` statement in a fixed order (type, then name), with a null statement
    // hashed as empty text.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("schema.dat"));
    schema::installFreshDatabase(file, db::Database::configuredKey());
    auto fresh = db::Database::open(file, db::Database::configuredKey());
    const db::Rows rows =
        fresh->query(QStringLiteral("select coalesce(sql, '') from sqlite_master order by type, name"));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const auto &row : rows.rows)
        hash.addData(row.value(0).toString().toUtf8());
    // The first 10 hex digits, 40 bits of the SHA-1, are enough to set schemas apart inside a file
    // name.
    return hash.result().toHex().left(10);
}

QString pad(qint64 n, int width)
{
    // `pad(7, 4)` gives "0007"; a longer number is not cut, so `pad(12345, 4)` gives "12345".
    return QString::number(n).rightJustified(width, QLatin1Char('0'));
}

// ---------------------------------------------------------------- the company

class Generator {
public:
    // The fixed seed makes one scale always give the same rows, but only while the order of `pick`
    // calls stays the same. Any change to that order changes every later row and calls for raising
    // `kGeneratorVersion`.
    Generator(db::Database &d, const Scale &s) : m_db(d), m_scale(s), m_rnd(20240615) {}

    // The order matters. `classes` fills `m_leaves` before `spaces` reads it, and `contracts`
    // fills `m_billIDs` before `payments` reads it. The indexes are dropped and re-made inside one
    // transaction, and the bookings are built only after the commit, when the indexes exist again.
    void run()
    {
        // The whole file stays in memory while it is made, and the indexes are built once
        // at the end from sorted keys rather than row by row in random order.
        m_db.execute(QStringLiteral("PRAGMA cache_size = -3000000"));
        // The bookings table is made from the lines at the end, as for an older database,
        // rather than row by row by its triggers (which need the indexes dropped below).
        testsupport::dropBookings(m_db);
        // Automatic indexes behind UNIQUE and PRIMARY KEY constraints have a null statement and
        // cannot be dropped, so the query leaves them out.
        const db::Rows indexes =
            m_db.query(QStringLiteral("select name, sql from sqlite_master where type = 'index' and sql is not null"));
        db::Transaction tx(m_db);
        for (const auto &ix : indexes.rows)
            m_db.execute(QStringLiteral("DROP INDEX \"%1\"").arg(ix.value(0).toString()));
        classes();
        employees();
        customers();
        spaces();
        contracts();
        payments();
        prospects();
        // Each index is re-made from its own stored statement, so it comes back exactly as the
        // schema declared it.
        for (const auto &ix : indexes.rows)
            m_db.execute(ix.value(1).toString());
        tx.commit();
        schema::ensureBookings(m_db);
        // Gathers statistics on the finished rows for the query planner.
        m_db.execute(QStringLiteral("ANALYZE"));
    }

private:
    // Returns a value from 0 to n-1; n must be positive.
    int pick(int n) { return int(m_rnd.bounded(n)); }

    void classes()
    {
        db::Statement cls(m_db, QStringLiteral("insert into TGGPClass (TypeCode,TypeName,ParTypeCode,nLeveal) "
                                               "values(?,?,?,?)"));
        // Makes 10 roots and 100 leaves. Root 3 gets code "0003" and its seventh child gets
        // "00030007"; only the leaves are used as space classes.
        for (int r = 1; r <= 10; ++r) {
            const QString root = pad(r, 4);
            cls.execute({root, QStringLiteral("分类%1").arg(r), QString(), 0});
            for (int c = 1; c <= 10; ++c) {
                const QString child = root + pad(c, 4);
                cls.execute({child, QStringLiteral("子类%1-%2").arg(r).arg(c), root, 1});
                m_leaves << child;
            }
        }
    }

    void employees()
    {
        db::Statement emp(m_db, QStringLiteral("insert into TEmployee (Name, Code, WorkStu) values(?, ?, 0)"));
        for (int i = 1; i <= m_scale.employees; ++i)
            emp.execute({QStringLiteral("业务员%1").arg(i), QStringLiteral("E%1").arg(i)});
    }

    // Customers get ClientType 1, a salesperson from 1 to `employees`, and a record date up to
    // 2,499 days before the company's day.
    void customers()
    {
        db::Statement buy(m_db, QStringLiteral(
            "insert into TBuy (Name,Code,ClientType,UserType,AreaClass,City,Address,LinkName,Tel,Mobile,SalerID,"
            "RecordDate) values(?,?,1,0,?,?,?,?,?,?,?,?)"));
        const double today = dt::fromDate(kToday);
        for (int i = 1; i <= m_scale.customers; ++i)
            buy.execute({QStringLiteral("%1广告传媒有限公司%2").arg(city(i)).arg(i), QStringLiteral("KH%1").arg(pad(i, 6)),
                         pick(3), city(i), QStringLiteral("%1路%2号").arg(pick(900)).arg(i),
                         QStringLiteral("联系人%1").arg(pick(5000)), QStringLiteral("0571-8%1").arg(pad(pick(9999999), 7)),
                         QStringLiteral("139%1").arg(pad(pick(99999999), 8)), 1 + pick(m_scale.employees),
                         today - pick(2500)});
    }

    QString city(int i) const
    {
        static const QStringList cities{"杭州", "宁波", "温州", "绍兴", "湖州", "嘉兴", "金华", "衢州", "舟山", "台州"};
        // Cycles through ten cities by i mod 10, so i = 13 gives the fourth one.
        return cities[i % cities.size()];
    }

    void spaces()
    {
        const QStringList types{"单立柱", "三面翻", "灯箱", "墙体", "候车亭", "LED屏", "楼顶", "道旗", "车身", "电梯"};
        const QStringList styles{"喷绘", "写真", "灯布", "LED", "三面翻", "刷墙", "贴膜", "其他"};
        const QStringList dirs{"东西向", "南北向", "东向", "西向"};
        db::Statement ggp(m_db, QStringLiteral(
            "insert into TGGP (ClassCode,GGPCode,MideaType,MideaStyle,AreaClass,Address,[Size],DPosition,DRoute,"
            "AreaClassPY,AddressPY,Price,Unit,UseStu,SalerID,HasBZ,PosBandID,SelfDField1) "
            "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        for (int i = 1; i <= m_scale.spaces; ++i) {
            const int area = pick(30);
            // UseStu is 1 for 19 draws in 20. PosBandID is 0 for 49 draws in 50 and otherwise a
            // random space number. SelfDField1 stays null three times in four.
            ggp.execute({m_leaves[pick(m_leaves.size())], QStringLiteral("GG%1").arg(pad(i, 6)),
                         types[pick(types.size())], styles[pick(styles.size())], QStringLiteral("区域%1").arg(area),
                         QStringLiteral("第%1大街%2号").arg(pick(500)).arg(i),
                         QStringLiteral("%1×%2").arg(3 + pick(20)).arg(2 + pick(8)), dirs[pick(dirs.size())],
                         QStringLiteral("线路%1").arg(pick(200)), QStringLiteral("QY%1").arg(area),
                         QStringLiteral("D%1DJ").arg(i), double(1000 + pick(50000)), pick(3), pick(20) ? 1 : 0,
                         1 + pick(m_scale.employees), pick(2), pick(50) ? 0 : 1 + pick(m_scale.spaces),
                         pick(4) ? QVariant() : QVariant(QStringLiteral("备注%1").arg(pick(100)))});
        }
    }

    void contracts()
    {
        // About six years of contracts up to today, numbered as the editor numbers them,
        // each booking a few spaces for one to twelve months.
        constexpr int kDays = 2200;
        const double today = dt::fromDate(kToday);
        // With 250,000 contracts this gives 2,200 days of 113 contracts each; the `max` keeps it
        // at least 1 for small scales.
        const int perDay = std::max(1, m_scale.contracts / kDays);
        db::Statement con(m_db, QStringLiteral(
            "insert into TContract (BillID,TrueContractNo,RecDate,ClientID,SalerID,PubStart,PubEnd,PubContent,"
            "PreTotal,Total,FinStu,OcrYear,OcrQuarter,OcrMonth) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        db::Statement line(m_db, QStringLiteral(
            "insert into TContractDetail (MainID,GGPID,GGPCode,GGPName,GGPType,GGPStyle,AreaClass,Unit,Price,Qty,"
            "Total) values(?,?,?,?,'单立柱','喷绘','区域1',1,3000,?,?)"));
        for (int c = 0; c < m_scale.contracts; ++c) {
            // Every `perDay` contracts move on by one day. Contract 0 is recorded 2,170 days
            // before the company's day with fraction .4, and contract 113 is recorded one day
            // later.
            const double recDate = today - kDays + 30 + c / perDay + 0.4;
            const QDate day = dt::toDate(recDate);
            // The period starts within 30 days after the recording day, at day fraction .375, and
            // runs 30 to 364 days.
            const double start = std::floor(recDate) + pick(30) + 0.375;
            const double end = start + 30 + pick(335);
            // The bill number is the day plus the contract's place within that day, so the third
            // contract of a day ends in "0003". This keeps bill numbers unique while `perDay`
            // holds.
            const QString billID = QStringLiteral("C%1%2").arg(day.toString(QStringLiteral("yyyyMMdd")),
                                                               pad(c % perDay + 1, 4));
            // With 4 lines and a draw of 2 the total is 3000 × 4 × 3 = 36,000. The contract counts
            // as finished when its period ended before the company's day, and a month of 8 falls
            // in quarter (8+2)/3 = 3.
            const double total = 3000.0 * m_scale.linesPerContract * (1 + pick(12));
            con.execute({billID, pick(3) ? QVariant() : QVariant(QStringLiteral("工商%1").arg(pad(c, 7))), recDate,
                         1 + pick(std::max(1, m_scale.customers)), 1 + pick(m_scale.employees), start, end,
                         QStringLiteral("%1期广告发布").arg(1 + pick(24)), total, total, end < today ? 1 : 0,
                         QString::number(day.year()), QStringLiteral("%1季度").arg((day.month() + 2) / 3),
                         QString::number(day.month())});
            const qint64 mainID = m_db.lastInsertId();
            m_billIDs << billID;
            m_contractClients << 0;
            for (int l = 0; l < m_scale.linesPerContract; ++l) {
                const int g = 1 + pick(m_scale.spaces);
                const int months = 1 + pick(12);
                line.execute({mainID, g, QStringLiteral("GG%1").arg(pad(g, 6)),
                              QStringLiteral("第%1大街%2号").arg(g % 500).arg(g), months, 3000.0 * months});
            }
        }
    }

    void payments()
    {
        if (m_scale.payments <= 0 || m_billIDs.isEmpty())
            return;
        const double today = dt::fromDate(kToday);
        db::Statement hk(m_db, QStringLiteral(
            "insert into TContractHK (BillID,BillType,ClientID,MainBillID,OcrTime,HKTotal,Desp,OcrYear,OcrMonth,OcrDay) "
            "values(?,?,?,?,?,?,?,?,?,?)"));
        for (int i = 0; i < m_scale.payments; ++i) {
            // Spreads payments over contracts in recording order. With 50,000 payments over
            // 250,000 contracts, payment i goes to contract 5i. The product is taken in 64 bits
            // because values such as 100,000 × 250,000 overflow an int.
            const int c = int(qint64(i) * m_billIDs.size() / m_scale.payments);
            // The payment date follows its contract's recording day plus up to 59 days, and is
            // never later than the company's day.
            const double when = std::min(today, today - 2200 + 30 + double(c) * 2200 / m_billIDs.size() + pick(60));
            const QDate day = dt::toDate(when);
            hk.execute({QStringLiteral("H%1").arg(pad(i + 1, 8)), pick(2), 1 + pick(std::max(1, m_scale.customers)),
                        m_billIDs[c], when + 0.6, double(1000 * (1 + pick(30))), QVariant(),
                        QString::number(day.year()), QString::number(day.month()), QString::number(day.day())});
        }
    }

    void prospects()
    {
        if (m_scale.prospects <= 0)
            return;
        const double today = dt::fromDate(kToday);
        db::Statement buy(m_db, QStringLiteral(
            "insert into TBuy (Name,Code,ClientType,UserType,AreaClass,City,Address,LinkName,Tel,YXClass,SalerID,"
            "RecordDate,TrackDate,TrackStu) values(?,?,0,0,?,?,?,?,?,?,?,?,?,?)"));
        db::Statement track(m_db, QStringLiteral(
            "insert into TPreClientDetail (MainID,TrackerName,TrackDesp,TrackDate,TrackResult,TrackResultDesp) "
            "values(?,?,?,?,?,?)"));
        for (int i = 1; i <= m_scale.prospects; ++i) {
            // Prospects get ClientType 0, set apart from customers. Each gets a next tracking date
            // up to 399 days after it was recorded.
            const double recorded = today - pick(1500);
            buy.execute({QStringLiteral("%1潜在客户%2").arg(city(i)).arg(i), QStringLiteral("YX%1").arg(pad(i, 6)),
                         pick(3), city(i), QStringLiteral("%1街%2号").arg(pick(900)).arg(i),
                         QStringLiteral("联系人%1").arg(pick(5000)), QStringLiteral("0571-8%1").arg(pad(pick(9999999), 7)),
                         pick(5), 1 + pick(m_scale.employees), recorded, recorded + pick(400), pick(2)});
            // The row id is read straight after the prospect's insert, before any tracking row can
            // change the last inserted id.
            const qint64 id = m_db.lastInsertId();
            // About half the prospects get one tracking row, which points back to the prospect
            // through MainID.
            if (pick(2))
                track.execute({id, QStringLiteral("业务员%1").arg(1 + pick(m_scale.employees)),
                               QStringLiteral("电话回访"), recorded + pick(300), pick(3), QStringLiteral("有意向")});
        }
    }

    db::Database &m_db;
    Scale m_scale;
    QRandomGenerator m_rnd;
    QStringList m_leaves;
    QStringList m_billIDs;
    QVector<int> m_contractClients;
};

}  // namespace

// ---------------------------------------------------------------- Scale

Scale Scale::catalogueOnly(int spaces)
{
    // Any other size gets 5 contracts per space and 40% as many customers, with a floor of 100. So
    // 1,000 spaces give 400 customers and 200 spaces give 100. Such a scale has no payments or
    // prospects.
    if (spaces == office().spaces)
        return office();   // the same company serves both
    Scale s;
    s.spaces = spaces;
    s.contracts = spaces * 5;
    s.customers = std::max(100, spaces * 2 / 5);
    s.payments = 0;
    s.prospects = 0;
    return s;
}

QString Scale::key() const
{
    // Every count enters the key, so scales that differ in any count are kept in separate files.
    return QStringLiteral("s%1-c%2x%3-p%4-k%5-y%6-e%7")
        .arg(spaces)
        .arg(contracts)
        .arg(linesPerContract)
        .arg(payments)
        .arg(customers)
        .arg(prospects)
        .arg(employees);
}

QString schemaKey()
{
    return QString::fromLatin1(schemaFingerprint());
}

QString cachedCompanyFile(const Scale &scale)
{
    QDir().mkpath(cacheFolder());
    // A schema change or a raised generator version gives a new name, so an older kept file is
    // simply not found and stays in the folder.
    const QString file = QStringLiteral("%1/company-%2-v%3-%4.dat")
                             .arg(cacheFolder(), scale.key())
                             .arg(kGeneratorVersion)
                             .arg(QString::fromLatin1(schemaFingerprint()));
    // Existence alone decides reuse; the file only appears through the rename below, once it is
    // complete.
    if (QFileInfo::exists(file))
        return file;

    QElapsedTimer t;
    t.start();
    std::fprintf(stderr, "making the synthetic company %s (once; kept in %s)...\n", qPrintable(scale.key()),
                 qPrintable(cacheFolder()));
    // Made under a passing name and renamed, so that an interrupted run leaves no half company.
    const QString making = file + QStringLiteral(".making");
    QFile::remove(making);
    schema::installFreshDatabase(making, db::Database::configuredKey());
    {
        auto d = db::Database::open(making, db::Database::configuredKey());
        Generator(*d, scale).run();
    }
    if (!QFile::rename(making, file))
        qFatal("cannot keep %s", qPrintable(file));
    std::fprintf(stderr, "made in %.1f s\n", t.elapsed() / 1000.0);
    return file;
}

// ---------------------------------------------------------------- Company

Company::Company(const Scale &scale) : m_scale(scale)
{
    // The clock is fixed before the data module opens, so every query sees the same day the
    // generator spread its dates around.
    Clock::setFixed(QDateTime(kToday, QTime(9, 0)));
    const QString kept = cachedCompanyFile(scale);
    QDir root(m_dir.path());
    for (const char *sub : {"DB/FJImage", "Help", "Bak"})
        root.mkpath(QString::fromLatin1(sub));
    // Each Company works on its own copy, so writes made through the data module never reach the
    // kept file.
    if (!QFile::copy(kept, databaseFile()))
        qFatal("cannot copy %s", qPrintable(kept));
    // AppPath is pointed at the folder holding the copy before the data module is created and
    // opened.
    AppPath = folder();
    m_dm = std::make_unique<TDM>();
    m_dm->DataModuleCreate();
    if (!m_dm->connected())
        qFatal("cannot open the synthetic company");
}

Company::~Company() = default;

QString Company::folder() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString Company::databaseFile() const
{
    return folder() + QStringLiteral("DB/ZYDB.dat");
}

// ---------------------------------------------------------------- timing and memory

double medianOf(int runs, const std::function<void()> &step)
{
    // One untimed warm-up run comes first. `runs` must be at least 1, or the median reads an empty
    // vector.
    step();
    std::vector<double> times;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        step();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // Five runs give the third smallest time; an even count takes the upper middle, so four runs
    // give index 2.
    return times[times.size() / 2];
}

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field counts resident pages, so 25,600 pages of 4,096 bytes come to 100 MB.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // This is the peak since the process started, so it never falls when memory is freed.
    return usage.ru_maxrss / 1024.0;   // KiB on Linux
}

double heapMB()
{
    const struct mallinfo2 m = mallinfo2();
    // Counts bytes in use in ordinary allocations plus the separately mapped large blocks. This is
    // glibc's accounting.
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Estimates the size of a result's values without keeping them. Text counts its UTF-8 bytes, a
// blob its length, any other non-null value 8 bytes, and a null nothing. So ("广告", 3.5, null)
// counts 6 + 8 + 0 = 14 bytes.
double valueBytesMB(db::Database &database, const QString &sql, const db::Params &params)
{
    db::Statement st(database, sql);
    st.bind(params);
    double bytes = 0;
    const int n = st.columnCount();
    while (st.step()) {
        for (int i = 0; i < n; ++i) {
            const QVariant v = st.column(i);
            if (v.typeId() == QMetaType::QString)
                bytes += v.toString().toUtf8().size();
            else if (v.typeId() == QMetaType::QByteArray)
                bytes += v.toByteArray().size();
            else if (!v.isNull())
                bytes += 8;
        }
    }
    return bytes / (1024.0 * 1024.0);
}

QDate today()
{
    return kToday;
}

void printPlan(db::Database &database, const QString &label, const QString &sql, const db::Params &params)
{
    std::printf("plan (%s):\n", qPrintable(label));
    // The last column of each plan row is the plan's detail text.
    for (const auto &row : database.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params).rows)
        std::printf("    %s\n", qPrintable(row.last().toString()));
}

int scan(db::Database &database, const QString &sql, const db::Params &params)
{
    // Straight on the engine: each value is read in its stored type (texts as the bytes
    // the engine holds), which is all any list must do at the least.
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(database.handle(), text.constData(), text.size(), &st, nullptr) != SQLITE_OK)
        database.fail(SQLITE_ERROR, sql);
    // Engine positions start at 1. Doubles, ints and long longs keep their type, a null binds
    // null, and every other type is bound as its UTF-8 text.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params[i];
        if (v.isNull())
            sqlite3_bind_null(st, i + 1);
        else if (v.typeId() == QMetaType::Double)
            sqlite3_bind_double(st, i + 1, v.toDouble());
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        else {
            const QByteArray bytes = v.toString().toUtf8();
            // `SQLITE_TRANSIENT` makes the engine copy the bytes, which is needed because `bytes`
            // is destroyed at the end of this branch.
            sqlite3_bind_text(st, i + 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        }
    }
    const int n = sqlite3_column_count(st);
    int rows = 0;
    // Writing into a volatile keeps the compiler from dropping the reads of each value.
    volatile qint64 sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                sink = sink + sqlite3_column_int64(st, i);
                break;
            case SQLITE_FLOAT:
                sink = sink + qint64(sqlite3_column_double(st, i));
                break;
            case SQLITE_TEXT:
                // Asking for the text pointer as well as its length makes the engine produce the
                // text itself, not only its size.
                sink = sink + sqlite3_column_bytes(st, i) + (sqlite3_column_text(st, i) != nullptr);
                break;
            case SQLITE_BLOB:
                sink = sink + sqlite3_column_bytes(st, i) + (sqlite3_column_blob(st, i) != nullptr);
                break;
            default:
                break;
            }
        }
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

// ---------------------------------------------------------------- the table

void printHeader()
{
    std::printf("| what | ms | floor ms | ratio | target | |\n");
    // The colons right-align the three numeric columns in Markdown.
    std::printf("|---|---:|---:|---:|---|---|\n");
    std::fflush(stdout);
}

bool printRow(const QString &what, double ms, double floorMs, double maxRatio, double maxMs)
{
    // The ratio is 0 when the floor is 0, and a target of 0 or less is not checked. For example,
    // 250 ms on a 100 ms floor against ≤ 2.5x and < 300 ms is ok, while 260 ms gives 2.60x and a
    // MISS. With no target at all, the row shows "—" and is ok.
    const double ratio = floorMs > 0 ? ms / floorMs : 0;
    QStringList targets;
    bool ok = true;
    if (maxRatio > 0) {
        targets << QStringLiteral("≤ %1x").arg(maxRatio, 0, 'f', 1);
        ok = ok && ratio <= maxRatio;
    }
    if (maxMs > 0) {
        targets << QStringLiteral("< %1 ms").arg(maxMs);
        ok = ok && ms < maxMs;
    }
    std::printf("| %s | %s | %s | %.2fx | %s | %s |\n", qPrintable(what), qPrintable(figure(ms)),
                qPrintable(figure(floorMs)), ratio,
                qPrintable(targets.isEmpty() ? QStringLiteral("—") : targets.join(QStringLiteral(", "))),
                ok ? "ok" : "MISS");
    std::fflush(stdout);
    g_anyMiss = g_anyMiss || !ok;
    return ok;
}

bool printLimitRow(const QString &what, double value, double floorValue, const QString &target, bool ok)
{
    // Here the caller decides ok and supplies the target text; only the ratio is worked out.
    const double ratio = floorValue > 0 ? value / floorValue : 0;
    std::printf("| %s | %s | %s | %.2fx | %s | %s |\n", qPrintable(what), qPrintable(figure(value)),
                qPrintable(figure(floorValue)), ratio,
                qPrintable(target), ok ? "ok" : "MISS");
    std::fflush(stdout);
    g_anyMiss = g_anyMiss || !ok;
    return ok;
}

int exitStatus()
{
    // Returns 2 if any printed row missed since the start, otherwise 0.
    return g_anyMiss ? 2 : 0;
}

}  // namespace bench
