// Times the availability views at the scale of a large company, 50,000 spaces and
// 1,000,000 contract lines, through the windows' own code: the status query listing
// every enabled space under each status filter, each reminder listing with an empty
// filter, and the daily reminder's five counts. Each figure stands beside its floor, a
// plain scan of every row and column of the same TGGP rows on the same connection. The
// company is made once and kept in build/bench-cache/status.dat, and brought up to date
// there when the schema gains a table or an index.
//
//   bench_status [--cache FILE] [--fit-cache] [--plans] [--parts]
#include "BenchSupport.h"
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "RecordSet.h"
#include "uGGPStatus.h"
#include "uGGPStu.h"
#include "uGGPStuData.h"
#include "uHint.h"
#include "uHintData.h"
#include "uHintList.h"
#include "uGGPMainData.h"
#include "uPub.h"
#include "uSchema.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kSpaces = 50000;
constexpr int kContracts = 250000;
constexpr int kLinesPerContract = 4;
constexpr int kClients = 20000;
const QDateTime kNow(QDate(2024, 6, 15), QTime(9, 0));

void makeCompany(db::Database &d)
{
    QRandomGenerator rnd(20110318);
    const double today = dt::fromDate(kNow.date());
    db::Transaction tx(d);

    db::Statement cls(d, "insert into TGGPClass (TypeCode,TypeName,ParTypeCode,nLeveal) values(?,?,?,?)");
    QStringList leaves;
    for (int r = 1; r <= 10; ++r) {
        const QString root = QString::number(r).rightJustified(4, '0');
        cls.execute({root, QStringLiteral("分类%1").arg(r), QString(), 0});
        for (int c = 1; c <= 10; ++c) {
            const QString child = root + QString::number(c).rightJustified(4, '0');
            cls.execute({child, QStringLiteral("子类%1-%2").arg(r).arg(c), root, 1});
            leaves << child;
        }
    }
    db::Statement emp(d, "insert into TEmployee (Name, Code) values(?, ?)");
    for (int i = 1; i <= 200; ++i)
        emp.execute({QStringLiteral("业务员%1").arg(i), QStringLiteral("E%1").arg(i)});
    db::Statement buy(d, "insert into TBuy (Name,Code,ClientType,UserType,TrackDate,TrackStu,SalerID) "
                         "values(?,?,?,0,?,?,?)");
    for (int i = 1; i <= kClients; ++i)
        buy.execute({QStringLiteral("顾客%1有限公司").arg(i), QStringLiteral("GK%1").arg(i), rnd.bounded(3) ? 1 : 0,
                     today - 60 + rnd.bounded(90), rnd.bounded(3), 1 + rnd.bounded(200)});

    const QStringList types{"单立柱", "三面翻", "灯箱", "墙体", "候车亭", "LED屏", "楼顶", "道旗", "车身", "电梯"};
    const QStringList styles{"喷绘", "写真", "灯布", "LED", "三面翻", "刷墙", "贴膜", "其他"};
    const QStringList dirs{"东西向", "南北向", "东向", "西向"};
    db::Statement ggp(d,
        "insert into TGGP (ClassCode,GGPCode,MideaType,MideaStyle,AreaClass,Address,[Size],DPosition,DRoute,"
        "AreaClassPY,AddressPY,Price,Unit,UseStu,SalerID,HasBZ,XZDesp) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 1; i <= kSpaces; ++i) {
        const int area = rnd.bounded(30);
        ggp.execute({leaves[rnd.bounded(leaves.size())], QStringLiteral("GG%1").arg(i, 6, 10, QChar('0')),
                     types[rnd.bounded(types.size())], styles[rnd.bounded(styles.size())],
                     QStringLiteral("区域%1").arg(area), QStringLiteral("第%1大街%2号").arg(rnd.bounded(500)).arg(i),
                     QStringLiteral("%1×%2").arg(3 + rnd.bounded(20)).arg(2 + rnd.bounded(8)),
                     dirs[rnd.bounded(dirs.size())], QStringLiteral("线路%1").arg(rnd.bounded(200)),
                     QStringLiteral("QY%1").arg(area), QStringLiteral("D%1DJ").arg(i), double(1000 + rnd.bounded(50000)),
                     rnd.bounded(3), rnd.bounded(20) ? 1 : 0, 1 + rnd.bounded(200), rnd.bounded(2),
                     rnd.bounded(10) ? QString() : QStringLiteral("换画面")});
    }
    db::Statement con(d, "insert into TContract (BillID,RecDate,ClientID,SalerID,PubStart,PubEnd,PubContent,Total,"
                         "FinStu) values(?,?,?,?,?,?,?,?,?)");
    db::Statement line(d, "insert into TContractDetail (MainID,GGPID,GGPCode,Unit,Price,Qty,Total) "
                          "values(?,?,?,1,1000,1,1000)");
    for (int c = 1; c <= kContracts; ++c) {
        // Periods spread over six years around today, with the time of day the editor stores.
        const double start = today - 1800 + rnd.bounded(2000) + 0.4;
        const double end = start + 30 + rnd.bounded(335);
        con.execute({QStringLiteral("C%1").arg(c, 8, 10, QChar('0')), start - 5, 1 + rnd.bounded(kClients),
                     1 + rnd.bounded(200), start, end, QStringLiteral("发布内容%1").arg(c % 97), 5000.0,
                     end < today - 90 ? 1 : 0});
        const qint64 mainId = d.lastInsertId();
        for (int l = 0; l < kLinesPerContract; ++l) {
            const int g = 1 + rnd.bounded(kSpaces);
            line.execute({mainId, g, QStringLiteral("GG%1").arg(g, 6, 10, QChar('0'))});
        }
    }
    tx.commit();
}

double ms(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// The best of a few runs after one warm-up run.
double best(const std::function<void()> &run, int runs = 5)
{
    run();
    double b = 1e9;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        t.start();
        run();
        b = std::min(b, ms(t));
    }
    return b;
}

// A plain scan of every row and column of the same TGGP rows (a record set would read
// only the keys of a list this long).
double scanFloor(db::Database &d, const QString &columns)
{
    return best([&] { bench::scan(d, QStringLiteral("Select %1 from TGGP where UseStu=1").arg(columns)); });
}

struct Row {
    QString what;
    double value;
    double floor;
    double limitMs;
    double limitRatio;   // 0: no ratio target
};

void printRow(const Row &r)
{
    const double ratio = r.floor > 0 ? r.value / r.floor : 0;
    const bool ok = r.value < r.limitMs && (r.limitRatio <= 0 || ratio <= r.limitRatio);
    const QString target = r.limitRatio > 0 ? QStringLiteral("< %1 ms, ≤ %2x").arg(r.limitMs).arg(r.limitRatio)
                                            : QStringLiteral("< %1 ms").arg(r.limitMs);
    std::printf("| %s | %.1f | %.1f | %.2fx | %s | %s |\n", qPrintable(r.what), r.value, r.floor, ratio,
                qPrintable(target), ok ? "ok" : "MISS");
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Clock::setFixed(kNow);
    SHHintDays = 10;   // as the main window sets them before the parameters are read
    DQHintDays = 10;

    const QStringList args = app.arguments();
    const int cacheAt = args.indexOf(QStringLiteral("--cache"));
    const QString cache = cacheAt > 0 && cacheAt + 1 < args.size()
                              ? args[cacheAt + 1]
                              : QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-cache/status.dat");

    testsupport::ProgramFolder folder(false);
    const QString dbFile = folder.file(QStringLiteral("DB/ZYDB.dat"));
    QElapsedTimer t;
    t.start();
    if (QFile::exists(cache)) {
        {
            // A company kept before the latest schema changes is brought up to date once,
            // in the kept file, as the data module does on open.
            auto kept = db::Database::open(cache, db::Database::configuredKey());
            schema::ensureIndexes(*kept);
            schema::ensureBookings(*kept);
        }
        QFile::remove(dbFile);
        if (!QFile::copy(cache, dbFile)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(cache));
            return 1;
        }
    } else {
        auto made = db::Database::open(dbFile, db::Database::configuredKey());
        makeCompany(*made);
        made.reset();
        QDir().mkpath(QFileInfo(cache).absolutePath());
        QFile::copy(dbFile, cache);
        std::fprintf(stderr, "made %d spaces, %d contract lines in %.0f ms, kept in %s\n", kSpaces,
                     kContracts * kLinesPerContract, ms(t), qPrintable(QFileInfo(cache).absoluteFilePath()));
    }
    TDM dm;
    dm.DataModuleCreate();
    dlg::Script quiet;
    db::Database &d = dm.ADOLocal();
    if (args.contains(QStringLiteral("--fit-cache"))) {
        // A page cache as large as the file, as the data module is to size it.
        const qint64 kib = QFileInfo(dbFile).size() / 1024 + 1024;
        d.execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kib));
    }
    std::printf("database %lld MB, page cache %s (negative: KiB), load average %s\n",
                QFileInfo(dbFile).size() >> 20, qPrintable(d.scalar(QStringLiteral("PRAGMA cache_size")).toString()),
                qPrintable(loadAverage()));
    {
        QLabel warm(QStringLiteral("广告牌状态"));   // fonts loaded before the first window is timed
        warm.grab();
    }

    if (args.contains(QStringLiteral("--plans"))) {
        for (int s = 0; s < 4; ++s) {
            ggpstu::StuFilter f;
            f.status = s;
            const ggpfilter::SqlQuery status = ggpstu::StatusListQuery(f, kNow.date());
            bench::printPlan(d, QStringLiteral("status %1").arg(s), status.sql, status.params);
        }
        for (hint::Kind k : {hint::Kind::Idle, hint::Kind::Posting, hint::Kind::Expiry}) {
            const ggpfilter::SqlQuery reminder = hint::ReminderListQuery(k, {}, kNow.date(), 10);
            bench::printPlan(d, QStringLiteral("reminder %1").arg(int(k)), reminder.sql, reminder.params);
        }
    }

    std::printf("| what | ms | floor ms | ratio | target | |\n");
    std::printf("|---|---|---|---|---|---|\n");

    // The status query, opened on the root with 含下级 and each status chosen: the
    // window, its filter lists, the class tree and the list.
    const double stuFloor = scanFloor(d, QString::fromLatin1(ggpstu::kListColumns));
    const char *names[] = {"全部", "空闲", "预定", "发布中"};
    for (int s = 0; s < 4; ++s) {
        int rows = 0;
        // Each window is freed after its timing: closing one is not part of the wait.
        double v = 1e9;
        QElapsedTimer t;
        for (int run = 0; run < 6; ++run) {
            t.start();
            auto form = std::make_unique<TfrmGGPStu>();
            form->cmbStu->setCurrentIndex(s);
            form->ReadyTree();
            rows = form->dsGGP()->recordCount();
            const double elapsed = ms(t);
            if (run > 0)
                v = std::min(v, elapsed);
        }
        printRow({QStringLiteral("status query: open with %1 (%2 rows)").arg(QString::fromUtf8(names[s])).arg(rows), v,
                  stuFloor, 300, 2.5});
    }
    if (args.contains(QStringLiteral("--parts"))) {
        TfrmGGPStu form;
        form.ReadyTree();
        for (int s = 0; s < 4; ++s) {
            form.cmbStu->setCurrentIndex(s);
            std::printf("  re-query %s: %.1f ms\n", names[s], best([&] { form.cmdQueryClick(); }));
            ggpstu::StuFilter f;
            f.status = s;
            const ggpfilter::SqlQuery q = ggpstu::StatusListQuery(f, kNow.date());
            std::printf("    statement into rows: %.1f ms\n", best([&] { d.query(q.sql, q.params); }));
            std::printf("    statement counted: %.1f ms\n",
                        best([&] { d.query(QStringLiteral("select count(*) from (") + q.sql + QStringLiteral(")"), q.params); }));
        }
        form.cmbStu->setCurrentIndex(0);
        form.cmdQueryClick();
        for (const char *field : {"ActStu", "ClientName", "GGPCode"}) {
            // The first sort of a fresh list: a column of the contract reads every row's.
            TfrmGGPStu fresh;
            fresh.ReadyTree();
            QElapsedTimer first;
            first.start();
            fresh.TitleClick(fresh.DBGridEh2->findColumnByField(QString::fromLatin1(field)));
            std::printf("  first sort by %s: %.1f ms\n", field, ms(first));
        }
        std::printf("  sort by 状态 (%d rows): %.1f ms\n", form.dsGGP()->recordCount(), best([&] {
            form.TitleClick(form.DBGridEh2->findColumnByField(QStringLiteral("ActStu")));
        }));
        std::printf("  filter lists: %.1f ms\n", best([&] { ggpmain::ReadFilterLists(); }));
        std::printf("  window creation: %.1f ms\n", best([&] { TfrmGGPStu bare; }));
        std::printf("  floor into rows: %.1f ms\n", best([&] {
            d.query(QStringLiteral("Select %1 from TGGP where UseStu=1").arg(QString::fromLatin1(ggpstu::kListColumns)));
        }));
    }

    // The reminders, listed as their openers list them.
    const double hintFloor =
        scanFloor(d, QStringLiteral("ID,ClassCode,GGPCode,AreaClass,Address,MideaType,MideaStyle,[Size],Price,UseStu"));
    const auto reminder = [&](const QString &what, hint::Kind kind) {
        TfrmHintList form(kind);
        int rows = 0;
        const double v = best([&] {
            form.ReadyData();
            rows = form.dsQuery()->recordCount();
        });
        printRow({QStringLiteral("%1 (%2 rows)").arg(what).arg(rows), v, hintFloor, 200, 0});
    };
    reminder(QStringLiteral("idle alarm"), hint::Kind::Idle);
    reminder(QStringLiteral("posting reminder, %1 days").arg(SHHintDays), hint::Kind::Posting);
    reminder(QStringLiteral("expiry reminder, %1 days").arg(DQHintDays), hint::Kind::Expiry);

    // The daily reminder's counts, as the window makes them.
    const double countFloor = best([&] { d.query(QStringLiteral("Select Count(*) from TGGP where UseStu>=0")); });
    hint::DayCounts counts;
    const double five = best([&] {
        TfrmHint h;
        h.ReadyData();
        counts = h.counts();
    });
    if (args.contains(QStringLiteral("--parts"))) {
        const auto part = [&](const char *what, const QString &sql, const db::Params &params) {
            std::printf("  count %s: %.1f ms\n", what, best([&] { d.scalar(sql, params); }));
        };
        part("unfinished contracts", QStringLiteral("Select Count(*) from TContract where FinStu=0"), {});
        part("due customers", QStringLiteral("Select Count(*) from TBuy where TrackDate<? and TrackStu=0"),
             {dt::fromDate(kNow.date().addDays(1))});
        const char *kinds[] = {"idle spaces", "posting spaces", "expiring spaces"};
        for (hint::Kind k : {hint::Kind::Idle, hint::Kind::Posting, hint::Kind::Expiry}) {
            const ggpfilter::SqlQuery w = hint::WindowCondition(k, kNow.date(), hint::kDayHintDays);
            part(kinds[int(k)], QStringLiteral("Select Count(*) from TGGP where 1=1") + w.sql, w.params);
        }
    }
    printRow({QStringLiteral("daily reminder: five counts (%1, %2, %3, %4, %5)")
                  .arg(counts.unfinishedContracts)
                  .arg(counts.dueClients)
                  .arg(counts.idleSpaces)
                  .arg(counts.expiringSpaces)
                  .arg(counts.postingSpaces),
              five, countFloor, 100, 0});
    return 0;
}
