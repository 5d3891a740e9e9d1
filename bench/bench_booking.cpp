// Times the booking road at the scale of a large company: 50,000 spaces and 1,000,000
// contract lines (200,000 contracts of 5 lines). Measures the booking check of one line
// and the save of a 20-line contract (number, header, lines, customer) through the
// code the contract editor runs, and prints the query plans of both.
//
//   bench_booking [--keep FILE]   reuse (or keep) the synthetic database
#include "testsupport.h"

#include "ContractRecord.h"
#include "ContractRules.h"
#include "DateTime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSpaces = 50000;
constexpr int kContracts = 200000;
constexpr int kLinesPerContract = 5;
constexpr int kCustomers = 5000;
constexpr int kDays = 2000;   // contracts spread over this many days before "today"

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

void makeCompany(db::Database &d, double today)
{
    QRandomGenerator rnd(20240315);
    // A large page cache for this connection only: the random space identities of the
    // lines otherwise make the index pages go to and from the cipher over and over.
    // "insert or fail": a row that breaks a constraint need not undo the statement, so
    // the engine keeps no statement journal (whose every page it would encrypt).
    d.execute(QStringLiteral("PRAGMA cache_size = -400000"));
    db::Transaction tx(d);

    db::Statement buy(d, QStringLiteral("insert or fail into TBuy (Name, ClientType, UserType) values (?, 1, 0)"));
    for (int i = 1; i <= kCustomers; ++i)
        buy.execute({QStringLiteral("客户%1").arg(i)});
    db::Statement emp(d, QStringLiteral("insert or fail into TEmployee (Name, Code) values (?, ?)"));
    for (int i = 1; i <= 200; ++i)
        emp.execute({QStringLiteral("业务员%1").arg(i), QStringLiteral("E%1").arg(i)});

    db::Statement ggp(d, QStringLiteral("insert or fail into TGGP (ClassCode, GGPCode, MideaType, MideaStyle, AreaClass, "
                                        "Address, Price, Unit, UseStu) values (?, ?, '单立柱', '喷绘', ?, ?, ?, ?, 1)"));
    for (int i = 1; i <= kSpaces; ++i)
        ggp.execute({QStringLiteral("0001%1").arg(1 + rnd.bounded(100), 4, 10, QChar('0')),
                     QStringLiteral("GG%1").arg(i, 6, 10, QChar('0')), QStringLiteral("区域%1").arg(rnd.bounded(30)),
                     QStringLiteral("第%1大街%2号").arg(rnd.bounded(500)).arg(i), double(1000 + rnd.bounded(50000)),
                     rnd.bounded(3)});

    db::Statement con(d, QStringLiteral("insert or fail into TContract (BillID, RecDate, ClientID, SalerID, PubStart, "
                                        "PubEnd, PreTotal, Total, OcrYear, OcrQuarter, OcrMonth) "
                                        "values (?, ?, ?, ?, ?, ?, 5000, 5000, ?, ?, ?)"));
    db::Statement line(d, QStringLiteral("insert or fail into TContractDetail (MainID, GGPID, GGPCode, GGPName, Unit, Price, "
                                         "Qty, Total) values (?, ?, ?, 'x', 1, 1000, 1, 1000)"));
    // About a hundred contracts a day, numbered as the editor numbers them.
    const int perDay = kContracts / kDays;
    for (int c = 0; c < kContracts; ++c) {
        const double recDate = today - kDays + c / perDay + 0.4;
        const QDate recDay = dt::toDate(recDate);
        const auto period = contract::PeriodTextsOf(recDay);
        const double start = recDate + rnd.bounded(30);
        const double end = start + 30 + rnd.bounded(335);
        con.execute({QStringLiteral("C%1%2").arg(recDay.toString(QStringLiteral("yyyyMMdd"))).arg(c % perDay + 1, 4, 10,
                                                                                                   QChar('0')),
                     recDate, 1 + rnd.bounded(kCustomers), 1 + rnd.bounded(200), start, end, period.year,
                     period.quarter, period.month});
        const qint64 mainID = d.lastInsertId();
        for (int l = 0; l < kLinesPerContract; ++l) {
            const int g = 1 + rnd.bounded(kSpaces);
            line.execute({mainID, g, QStringLiteral("GG%1").arg(g, 6, 10, QChar('0'))});
        }
    }
    tx.commit();
}

void printPlan(db::Database &d, const char *label, const QString &sql, const db::Params &params)
{
    std::printf("  plan (%s):\n", label);
    for (const auto &row : d.query(QStringLiteral("explain query plan ") + sql, params).rows)
        std::printf("    %s\n", qPrintable(row.last().toString()));
}

struct Stats {
    double best, median, worst;
};

Stats statsOf(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.first(), v[v.size() / 2], v.last()};
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Clock::setFixed(QDateTime(QDate(2024, 6, 15), QTime(9, 0)));
    const double today = dt::fromDate(Clock::today());

    const QStringList args = app.arguments();
    const int keepAt = args.indexOf(QStringLiteral("--keep"));
    const QString keep = keepAt > 0 && keepAt + 1 < args.size() ? args[keepAt + 1] : QString();

    testsupport::ProgramFolder folder(false);
    const QString file = folder.file(QStringLiteral("DB/ZYDB.dat"));
    QElapsedTimer t;
    t.start();
    if (!keep.isEmpty() && QFile::exists(keep)) {
        QFile::remove(file);
        QFile::copy(keep, file);
        std::printf("synthetic company reused from %s\n", qPrintable(keep));
    } else {
        auto made = db::Database::open(file, db::Database::configuredKey());
        makeCompany(*made, today);
        made.reset();
        if (!keep.isEmpty())
            QFile::copy(file, keep);
        std::printf("synthetic company: %d spaces, %d contracts, %d contract lines (made in %.1f s)\n", kSpaces,
                    kContracts, kContracts * kLinesPerContract, ms(t) / 1000);
    }
    auto database = db::Database::open(file, db::Database::configuredKey());
    db::Database &d = *database;
    std::printf("contract lines stored: %lld\n", d.scalar(QStringLiteral("select count(*) from TContractDetail")).toLongLong());

    printPlan(d, "booking check",
              QStringLiteral("select BillID, PubStart, PubEnd from TContract "
                             "where ID in (select MainID from TContractDetail where GGPID = ?1) "
                             "and PubStart < ?2 and PubEnd >= ?3 and PubEnd > 100 and ID <> ?4 "
                             "order by PubStart, BillID"),
              {1, today + 31, today, -1});
    printPlan(d, "contract number",
              QStringLiteral("select max(CAST(substr(BillID, ?1) AS INTEGER)) from TContract "
                             "where BillID >= ?2 and BillID < ?3 and BillID LIKE ?4 ESCAPE '\\' "
                             "and length(BillID) >= ?1 and substr(BillID, ?1) NOT GLOB '*[^0-9]*'"),
              {10, QStringLiteral("C20240615"), QStringLiteral("C20240616"), QStringLiteral("C20240615%")});

    // ---- the booking check of one line, for 500 random spaces
    QRandomGenerator rnd(7);
    QVector<double> checks;
    int conflicts = 0;
    for (int i = 0; i < 500; ++i) {
        const int space = 1 + rnd.bounded(kSpaces);
        const double start = today + rnd.bounded(60) + 0.375;
        t.restart();
        const QString text = contract::CheckUse(d, space, start, start + 30, -1);
        checks << ms(t);
        conflicts += text.isEmpty() ? 0 : 1;
    }
    const Stats c = statsOf(checks);
    std::printf("booking check of one line: best %.3f ms, median %.3f ms, worst %.3f ms "
                "(%d of 500 spaces booked; target < 5 ms)\n",
                c.best, c.median, c.worst, conflicts);

    // ---- saving a new 20-line contract: number, header, lines, customer, one transaction
    QVector<double> saves;
    QString lastNumber;
    for (int run = 0; run < 20; ++run) {
        ContractRecord record(d);
        record.load(-1);
        for (int l = 0; l < 20; ++l) {
            ContractLine line;
            line.GGPID = 1 + rnd.bounded(kSpaces);
            line.GGPCode = QStringLiteral("GG%1").arg(line.GGPID, 6, 10, QChar('0'));
            line.GGPName = QStringLiteral("第1大街%1号").arg(line.GGPID);
            line.Unit = 1;
            line.Price = 3000;
            line.Qty = 1.03;
            line.MakeCust = 12.6;
            line.Total = contract::LineTotal(line.Price, line.Qty, 0, line.MakeCust);
            record.addLine(line, QStringLiteral("区域1"));
        }
        ContractFields f;
        f.RecDate = dt::fromDateTime(Clock::now());
        f.ClientID = 1 + rnd.bounded(kCustomers);
        f.SalerID = 1 + rnd.bounded(200);
        f.PubStart = today + 0.375;
        f.PubEnd = today + 30.375;
        f.PreTotal = record.receivable();
        f.Total = f.PreTotal;
        t.restart();
        record.save(f, Clock::today());
        saves << ms(t);
        lastNumber = record.storedBillID();
    }
    const Stats s = statsOf(saves);
    std::printf("save of a 20-line contract: best %.1f ms, median %.1f ms, worst %.1f ms "
                "(last number %s; target < 100 ms)\n",
                s.best, s.median, s.worst, qPrintable(lastNumber));
    return (c.median < 5 && s.median < 100) ? 0 : 2;
}
