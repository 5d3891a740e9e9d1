// Times what a user waits for in the payment and revenue windows at the scale of a
// large company: 250,000 contracts, 1,000,000 contract lines and 300,000 payments.
// Opening payment tracking, each statistic over one year and the customer analysis run
// through the windows' own code; each is printed beside its floor, a plain scan of the
// rows it reads on the same connection. The statistic by ad space is also timed over
// periods of many lengths, and on its cold first open: a new process whose connection
// has read nothing yet (every page is read and decrypted once), beside the same scan in
// such a process.
//
//   bench_payments [--plans] [--parts]   the synthetic company is kept in build/bench-cache/payments-<schema>.dat
#include "testsupport.h"

#include "BenchSupport.h"

#include "ContractRules.h"
#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "RevenueQuery.h"
#include "uClientAly.h"
#include "uContractTrack.h"
#include "uPub.h"
#include "uSaleCountGGP.h"
#include "uSaleCountSaler.h"
#include "uSaleCountTime.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Each contract gets exactly this many lines, and each line's total adds to the contract's Total
// and PreTotal.
constexpr int kContracts = 250000;
constexpr int kLinesPerContract = 4;
constexpr int kPayments = 300000;
constexpr int kSpaces = 50000;
constexpr int kCustomers = 20000;
constexpr int kSalespeople = 200;
constexpr int kDays = 1825;          // five years of contracts up to "today"
constexpr int kOpenDays = 180;       // contracts of the last half year are still being paid
// Defaults for the final table: a row passes when its window time is under kTargetMs (unless its
// maxMs is 0) and it is at most kTargetRatio times its floor.
constexpr double kTargetMs = 300;
constexpr double kTargetRatio = 3;

double ms(const QElapsedTimer &t)
{
    // nsecsElapsed is in nanoseconds, so this gives fractional milliseconds.
    return t.nsecsElapsed() / 1e6;
}

// Builds the whole company in one transaction; every date is a day number counted back from
// `today`, so a cached copy only fits runs with the same fixed clock.
void makeCompany(db::Database &d, double today)
{
    // A fixed seed, so that each making of the company draws the same rows.
    QRandomGenerator rnd(20240615);
    // In SQLite a negative cache_size is in KiB, so this gives the build a page cache of about 400
    // MB.
    d.execute(QStringLiteral("PRAGMA cache_size = -400000"));
    db::Transaction tx(d);

    db::Statement emp(d, QStringLiteral("insert or fail into TEmployee (Name, Code) values (?, ?)"));
    for (int i = 1; i <= kSalespeople; ++i)
        emp.execute({QStringLiteral("业务员%1").arg(i), QStringLiteral("E%1").arg(i)});
    db::Statement buy(d, QStringLiteral("insert or fail into TBuy (Name, ClientType, UserType, Address, Tel) "
                                        "values (?, ?, 0, ?, ?)"));
    // ClientType is 0 for every tenth customer (10, 20, …) and 1 for the others.
    for (int i = 1; i <= kCustomers; ++i)
        buy.execute({QStringLiteral("客户%1广告有限公司").arg(i), i % 10 ? 1 : 0,
                     QStringLiteral("第%1大街%2号").arg(rnd.bounded(500)).arg(i),
                     QStringLiteral("0571-%1").arg(80000000 + i)});

    db::Statement con(d, QStringLiteral("insert or fail into TContract (BillID, RecDate, ClientID, SalerID, PubStart, "
                                        "PubEnd, PubContent, PreTotal, Total, FinStu, OcrYear, OcrQuarter, OcrMonth) "
                                        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    db::Statement line(d, QStringLiteral("insert or fail into TContractDetail (MainID, GGPID, GGPCode, GGPName, Unit, "
                                         "Price, Qty, Total) values (?, ?, ?, ?, 1, ?, 1, ?)"));
    db::Statement pay(d, QStringLiteral("insert or fail into TContractHK (BillID, BillType, ClientID, MainBillID, "
                                        "OcrTime, HKTotal, OcrYear, OcrMonth, OcrDay) values (?, 1, ?, ?, ?, ?, ?, ?, ?)"));
    // 250000 / 1825 is 136 in integer division, so perDay is 137; 1825 × 137 = 250,025 ≥ 250,000,
    // so c / perDay stays below kDays and every contract falls before today.
    const int perDay = kContracts / kDays + 1;
    int payments = 0;
    QHash<QDate, int> paymentSerial;
    for (int c = 0; c < kContracts; ++c) {
        // c / perDay is the day index; for example, c = 1000 gives day 7 (1000 / 137), so RecDate
        // is today − 1825 + 7 + 0.4.
        const double recDate = today - kDays + c / perDay + 0.4;
        const QDate recDay = dt::toDate(recDate);
        const auto period = contract::PeriodTextsOf(recDay);
        // Publication starts 0–29 whole days after recording and ends 30–364 days after the start.
        const double start = recDate + rnd.bounded(30);
        const double end = start + 30 + rnd.bounded(335);
        const int client = 1 + rnd.bounded(kCustomers);
        double total = 0;
        double lineTotals[kLinesPerContract];
        for (double &l : lineTotals) {
            // Each line is 1000–20999, so a contract's total is between 4000 and 83,996.
            l = 1000 + rnd.bounded(20000);
            total += l;
        }
        // The serial is c % perDay + 1, from 1 to 137; each day takes consecutive values of c, so
        // the BillID is unique. For example, c = 137 is day 1, serial 0001.
        const QString billID = QStringLiteral("C%1%2").arg(recDay.toString(QStringLiteral("yyyyMMdd"))).arg(
            c % perDay + 1, 4, 10, QChar('0'));
        // Older contracts are paid in full (a third of them in two payments).
        const bool paid = recDate < today - kOpenDays && payments < kPayments;
        con.execute({billID, recDate, client, 1 + rnd.bounded(kSalespeople), start, end,
                     QStringLiteral("户外广告发布"), total, total, paid ? 1 : 0, period.year, period.quarter,
                     period.month});
        // Read right after the contract insert, before the line inserts replace the last inserted
        // id; it becomes each line's MainID.
        const qint64 mainID = d.lastInsertId();
        for (double l : lineTotals) {
            // Spaces are drawn at random from 1..kSpaces, so a space can recur across contracts;
            // its code is zero-padded to six digits.
            const int g = 1 + rnd.bounded(kSpaces);
            line.execute({mainID, g, QStringLiteral("GG%1").arg(g, 6, 10, QChar('0')),
                          QStringLiteral("第%1大街%2号").arg(g % 500).arg(g), l, l});
        }
        if (paid) {
            // A contract is split in two only when c is divisible by 3 and both payments still fit
            // under kPayments; at 299,999 payments it gets a single one.
            const int parts = (c % 3 == 0 && payments + 2 <= kPayments) ? 2 : 1;
            for (int p = 0; p < parts; ++p) {
                // Payments fall 10 days after recording, and a second one 30 days after.
                const double when = recDate + 10 + p * 20;
                const QDate day = dt::toDate(when);
                // The serial counts payments per payment day, not per contract, so invoice IDs
                // from different contracts paid on the same day never collide under "insert or
                // fail".
                const int serial = ++paymentSerial[day];
                // Two parts are total / 2 and total − total / 2, so they always sum to the
                // contract total exactly.
                pay.execute({QStringLiteral("I%1%2").arg(day.toString(QStringLiteral("yyyyMMdd"))).arg(serial, 4, 10,
                                                                                                       QChar('0')),
                             client, billID, when, parts == 2 ? (p == 0 ? total / 2 : total - total / 2) : total,
                             day.toString(QStringLiteral("yyyy")), day.toString(QStringLiteral("MM")),
                             day.toString(QStringLiteral("dd"))});
                ++payments;
            }
        }
    }
    tx.commit();
}

// One row of the final table: `window` is the best time through the window's code, and `floor` the
// best time of the plain read of the same rows.
struct Row {
    QString what;
    double window = 0;
    double floor = 0;
    double maxMs = kTargetMs;   // 0: the ratio alone
};

// Best of `runs` after one warm-up run.
double best(int runs, const std::function<void()> &f)
{
    // The first call is a warm-up and is not timed, so caches are filled before the timed runs.
    f();
    // Starts high so the first timed run replaces it; with runs = 0 the result stays 1e12.
    double b = 1e12;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        b = std::min(b, ms(t));
    }
    return b;
}

template <class Form>
void yearOf(Form &form, const QDate &today)
{
    // The window's own date pickers get the last 365 days, inclusive of today.
    form.dtStart->setDate(today.addDays(-365));
    form.dtEnd->setDate(today);
}

// The lines the statistic by ad space reads for a period: its floor.
const char *const kGGPFloorSql = "select GGPID, GGPCode, GGPName, Total from TContractDetail where MainID in "
                                 "(select ID from TContract where RecDate>=? and RecDate<?)";

db::Params periodParams(const QDate &start, const QDate &end)
{
    // The upper bound is the day after `end`, because the statements compare RecDate<?. With end
    // at today, a contract recorded at today + 0.4 is still inside.
    return {dt::fromDate(start), dt::fromDate(end.addDays(1))};
}

// The child run of a cold first open: opens the program folder's database in this new
// process and times one step on it, printed alone on the last line.
int coldChild(const QString &folder, const QString &step, const QDate &today)
{
    // Taken from the parent's arguments and set before the data module is created.
    AppPath = folder;
    TDM dm;
    dm.DataModuleCreate();
    dlg::Script quiet;
    {
        QLabel warm(QStringLiteral("按广告位统计业绩"));   // the fonts are not what is timed
        warm.grab();
    }
    // Started after the data module and the warm-up label, so only the step itself is timed.
    QElapsedTimer t;
    t.start();
    if (step == QLatin1String("window")) {
        TfrmSaleCountGGP form;
        yearOf(form, today);
        form.ReadyData();
    } else {
        bench::scan(dm.ADOLocal(), QString::fromLatin1(kGGPFloorSql), periodParams(today.addDays(-365), today));
    }
    // Printed last, because the parent reads only the last line of this process's output.
    std::printf("%.3f\n", ms(t));
    return 0;
}

// Runs `step` cold in `runs` new processes; their times, lowest first.
QVector<double> coldRuns(int runs, const QString &folder, const QString &step)
{
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        // Starts this same executable with --cold, folder and step; main sees --cold and runs
        // coldChild instead of the benchmark.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cold"), folder, step});
        // A timeout of -1 waits without limit for the child to finish.
        child.waitForFinished(-1);
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        // Earlier output lines (for example, from the data module) are ignored; only the last line
        // is taken as the time.
        times.append(lines.isEmpty() ? -1 : lines.last().toDouble());
    }
    // Sorted so that first() and last() give the spread and at(runs / 2) gives the median (index 2
    // of 5).
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

int main(int argc, char **argv)
{
    // Defaults to the offscreen platform, so the windows are built without a display unless one is
    // chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A fixed clock keeps `today` equal across runs, which the cached company's relative dates and
    // the one-year periods depend on.
    Clock::setFixed(QDateTime(QDate(2024, 6, 15), QTime(9, 0)));
    const QDate today = Clock::today();
    const double todayNumber = dt::fromDate(today);
    // Index 0 is the program path, so a real flag is at an index above 0, and it needs both a
    // folder and a step after it.
    const int cold = app.arguments().indexOf(QStringLiteral("--cold"));
    if (cold > 0 && app.arguments().size() > cold + 2)
        return coldChild(app.arguments().at(cold + 1), app.arguments().at(cold + 2), today);

    const QString cacheDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-cache");
    QDir().mkpath(cacheDir);
    // Named after the schema, so that a new index or column makes the company again.
    const QString cache = cacheDir + QStringLiteral("/payments-%1.dat").arg(bench::schemaKey());

    testsupport::ProgramFolder folder(false);
    const QString file = folder.file(QStringLiteral("DB/ZYDB.dat"));
    QElapsedTimer t;
    t.start();
    if (QFile::exists(cache)) {
        // QFile::copy does not overwrite an existing file, so the live database is removed first.
        QFile::remove(file);
        QFile::copy(cache, file);
        std::printf("synthetic company reused from %s\n", qPrintable(QDir::cleanPath(cache)));
    } else {
        auto made = db::Database::open(file, db::Database::configuredKey());
        makeCompany(*made, todayNumber);
        // The database is closed before its file is copied into the cache.
        made.reset();
        QFile::copy(file, cache);
        std::printf("synthetic company made in %.0f s, kept in %s\n", ms(t) / 1000, qPrintable(QDir::cleanPath(cache)));
    }
    TDM dm;
    dm.DataModuleCreate();
    dlg::Script quiet;
    db::Database &d = dm.ADOLocal();
    std::printf("%lld contracts, %lld contract lines, %lld payments, %lld in execution\n",
                d.scalar(QStringLiteral("select count(*) from TContract")).toLongLong(),
                d.scalar(QStringLiteral("select count(*) from TContractDetail")).toLongLong(),
                d.scalar(QStringLiteral("select count(*) from TContractHK")).toLongLong(),
                d.scalar(QStringLiteral("select count(*) from TContract where FinStu=0")).toLongLong());

    // The windows draw Chinese text: load the fonts before timing.
    {
        QLabel warm(QStringLiteral("合同回款跟踪"));
        warm.grab();
    }
    // The same half-open range as periodParams(today − 365, today), used by the plain reads.
    const db::Params year{dt::fromDate(today.addDays(-365)), dt::fromDate(today.addDays(1))};
    const int runs = 5;
    QVector<Row> rows;

    // ---- payment tracking: the window as its opener makes it (contracts in execution)
    int listed = 0;
    rows.append({QStringLiteral("payment tracking open"),
                 best(runs,
                      [&] {
                          TfrmContractTrack form;
                          form.ReadyData();
                          // Read from the last timed run; it names the row with the count the
                          // window listed.
                          listed = form.DBGridEh2->rowCount();
                      }),
                 best(runs, [&] { d.query(QStringLiteral("select * from TContract where FinStu=0")); })});
    rows.last().what += QStringLiteral(" (%1 contracts)").arg(listed);

    // ---- statistics over one year: summary and the first row's contracts
    rows.append({QStringLiteral("by salesperson, one year"),
                 best(runs,
                      [&] {
                          TfrmSaleCountSaler form;
                          yearOf(form, today);
                          form.ReadyData();
                      }),
                 best(runs, [&] {
                     d.query(QStringLiteral("select SalerID, Total from TContract where RecDate>=? and RecDate<?"), year);
                 })});
    rows.append({QStringLiteral("by ad space, one year"),
                 best(runs,
                      [&] {
                          TfrmSaleCountGGP form;
                          yearOf(form, today);
                          form.ReadyData();
                      }),
                 best(runs, [&] {
                     d.query(QStringLiteral("select GGPID, GGPCode, GGPName, Total from TContractDetail where MainID in "
                                            "(select ID from TContract where RecDate>=? and RecDate<?)"),
                             year);
                 })});
    // Every period length, warm: the statement changes its plan with the period.
    {
        // maxMs keeps its default kTargetMs; window and floor start at 0 so that the first length
        // exceeds them.
        Row worst{QString(), 0, 0};
        int worstDays = 0;
        for (int days : {1, 7, 30, 60, 90, 120, 135, 140, 145, 150, 155, 160, 180, 240, 365, 730, 1825}) {
            const double window = best(runs, [&] {
                TfrmSaleCountGGP form;
                form.dtStart->setDate(today.addDays(-days));
                form.dtEnd->setDate(today);
                form.ReadyData();
            });
            std::printf("by ad space, %d days: %.0f ms\n", days, window);
            // Strictly greater, so on a tie the shorter period length is kept.
            if (window > worst.window) {
                worst.window = window;
                worstDays = days;
            }
        }
        // The floor is timed only for the slowest length, over the same half-open range.
        const db::Params period = periodParams(today.addDays(-worstDays), today);
        worst.floor = best(runs, [&] { bench::scan(d, QString::fromLatin1(kGGPFloorSql), period); });
        worst.what = QStringLiteral("by ad space, slowest period length (%1 days)").arg(worstDays);
        rows.append(worst);
    }
    // The cold first open, in new processes; the spread of the runs is printed.
    {
        // The window and the floor each run in `runs` new processes on the same program folder.
        const QVector<double> window = coldRuns(runs, folder.path(), QStringLiteral("window"));
        const QVector<double> floor = coldRuns(runs, folder.path(), QStringLiteral("floor"));
        std::printf("cold first open by ad space, %d runs each: window %.0f-%.0f ms, floor %.0f-%.0f ms\n", runs,
                    window.first(), window.last(), floor.first(), floor.last());
        // maxMs 0 means only the ratio of the two medians counts for the cold row.
        rows.append({QStringLiteral("by ad space, one year, cold first open (median of %1 processes)").arg(runs),
                     window.at(runs / 2), floor.at(runs / 2), 0});
    }
    rows.append({QStringLiteral("by period, one year"),
                 best(runs,
                      [&] {
                          TfrmSaleCountTime form;
                          yearOf(form, today);
                          form.ReadyData();
                      }),
                 best(runs, [&] {
                     d.query(QStringLiteral("select OcrYear, OcrQuarter, OcrMonth, Total from TContract "
                                            "where RecDate>=? and RecDate<?"),
                             year);
                 })});
    rows.append({QStringLiteral("customer analysis, one year"),
                 best(runs,
                      [&] {
                          TfrmClientAly form;
                          yearOf(form, today);
                          form.ReadyData();
                      }),
                 best(runs, [&] {
                     d.query(QStringLiteral("select ClientID, Total from TContract where RecDate>=? and RecDate<?"), year);
                     d.query(QStringLiteral("select * from TBuy"));
                 })});

    // The lines of the year's contracts as the statistic by ad space reads them: by the
    // range of the contracts' identities (they fill it in this company).
    const QString yearLinesSql = QStringLiteral("select GGPID,GGPCode,GGPName,Total from TContractDetail where "
                                                "MainID>=? and MainID<=?");
    // The year's contracts as an ID range; the reads below treat every ID between min and max as
    // that year's.
    const db::Rows yearSpan =
        d.query(QStringLiteral("select min(ID), max(ID) from TContract where RecDate>=? and RecDate<?"), year);
    // The first row holds min and max, the bounds of the MainID range.
    const db::Params yearRange{yearSpan.rows.first().value(0), yearSpan.rows.first().value(1)};
    if (app.arguments().contains(QStringLiteral("--parts"))) {
        // Where the ad-space statistic's time goes.
        std::printf("  the year's contracts: %.1f ms\n", best(runs, [&] {
                        bench::scan(d, QStringLiteral("select ID from TContract where RecDate>=? and RecDate<?"), year);
                    }));
        std::printf("  their lines, read: %.1f ms\n", best(runs, [&] { bench::scan(d, yearLinesSql, yearRange); }));
        std::printf("  their lines, summed by space into a record set: %.1f ms\n", best(runs, [&] {
                        RecordSet rs(d);
                        revenue::openByGGP(rs, {today.addDays(-365), today});
                    }));
        std::printf("  window creation: %.1f ms\n", best(runs, [&] { TfrmSaleCountGGP form; }));
        // The same lines grouped by the database engine, to compare with summing them into a
        // record set.
        std::printf("  the engine grouping them instead: %.1f ms\n", best(runs, [&] {
                        bench::scan(d, yearLinesSql + QStringLiteral(" group by GGPID,GGPCode,GGPName"), yearRange);
                    }));
    }

    if (app.arguments().contains(QStringLiteral("--plans"))) {
        bench::printPlan(d, QStringLiteral("tracking"),
                  QStringLiteral("select TContract.*,(Select Sum(HKTotal) from TContractHK where MainBillID=TContract.BillID)"
                                 " from TContract where FinStu=? Order by BillID desc"),
                  {0});
        bench::printPlan(d, QStringLiteral("by ad space, the lines of a range of contracts"), yearLinesSql, yearRange);
        bench::printPlan(d, QStringLiteral("by ad space, each contract's lines"),
                         QStringLiteral("select GGPID,GGPCode,GGPName,Total from TContractDetail where MainID in "
                                        "(Select ID from TContract where RecDate>=? and RecDate<?)"),
                         year);
        bench::printPlan(d, QStringLiteral("by salesperson"),
                  QStringLiteral("select Sums.SalerID,TEmployee.Name,Sums.TotalA from (select SalerID,Sum(Total) as "
                                 "TotalA from TContract where RecDate>=? and RecDate<? Group by SalerID) as Sums left "
                                 "join TEmployee on TEmployee.ID=Sums.SalerID Order by Sums.SalerID"),
                  year);
    }

    // A Markdown table, one line per Row, in the order the rows were appended.
    std::printf("\n| what | ms | floor ms | ratio | target | |\n|---|---|---|---|---|---|\n");
    bool allMet = true;
    for (const Row &r : rows) {
        // A zero floor gives a ratio of 0, which always passes the ratio test.
        const double ratio = r.floor > 0 ? r.window / r.floor : 0;
        // For example, 250 ms against a 100 ms floor is 2.5x and under 300 ms, so ok; the cold row
        // with maxMs 0 is judged by the ratio alone.
        const bool ok = (r.maxMs <= 0 || r.window < r.maxMs) && ratio <= kTargetRatio;
        allMet = allMet && ok;
        const QString target = (r.maxMs > 0 ? QStringLiteral("< %1 ms, ").arg(r.maxMs) : QString())
                               + QStringLiteral("≤ %1x").arg(kTargetRatio);
        std::printf("| %s | %.1f | %.1f | %.2fx | %s | %s |\n", qPrintable(r.what), r.window, r.floor, ratio,
                    qPrintable(target), ok ? "ok" : "MISS");
    }
    // Exits with 2 when any row misses, so a script can tell a missed target from success.
    return allMet ? 0 : 2;
}
