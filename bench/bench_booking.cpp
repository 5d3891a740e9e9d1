// The booking road at the scale of ten times a large office (50,000 spaces, 250,000
// contracts with 1,000,000 lines): the booking check of one line beside a plain run of
// its statement, and the save of a 20-line contract (number, header, lines, customer,
// one transaction) through the code the contract editor runs, beside plain inserts of
// the same rows. Prints the query plans of both to the error channel.
#include "BenchSupport.h"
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

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

const QString kCheckSql = QStringLiteral(
    "select BillID, PubStart, PubEnd from TContract "
    "where ID in (select MainID from TContractDetail where GGPID = ?1) "
    "and PubStart < ?2 and PubEnd >= ?3 and PubEnd > 100 and ID <> ?4 "
    "order by PubStart, BillID");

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
    bench::Company company;
    const double today = dt::fromDate(Clock::today());
    db::Database &d = company.db();
    const int spaces = company.scale().spaces;
    const int customers = company.scale().customers;
    QElapsedTimer t;

    bench::printPlan(d, QStringLiteral("booking check"), kCheckSql, {1, today + 31, today, -1});
    bench::printPlan(d, QStringLiteral("contract number"),
              QStringLiteral("select max(CAST(substr(BillID, ?1) AS INTEGER)) from TContract "
                             "where BillID >= ?2 and BillID < ?3 and BillID LIKE ?4 ESCAPE '\\' "
                             "and length(BillID) >= ?1 and substr(BillID, ?1) NOT GLOB '*[^0-9]*'"),
              {10, QStringLiteral("C20240615"), QStringLiteral("C20240616"), QStringLiteral("C20240615%")});

    // ---- the booking check of one line, for 500 random spaces
    QRandomGenerator rnd(7);
    QVector<double> checks, checkFloors;
    int conflicts = 0;
    for (int i = 0; i < 500; ++i) {
        const int space = 1 + rnd.bounded(spaces);
        const double start = today + rnd.bounded(60) + 0.375;
        t.restart();
        const QString text = contract::CheckUse(d, space, start, start + 30, -1);
        checks << ms(t);
        t.restart();
        bench::scan(d, kCheckSql, {space, start + 30, start, -1});
        checkFloors << ms(t);
        conflicts += text.isEmpty() ? 0 : 1;
    }
    const Stats c = statsOf(checks);
    std::fprintf(stderr, "booking check of one line: best %.3f ms, median %.3f ms, worst %.3f ms (%d of 500 booked)\n",
                 c.best, c.median, c.worst, conflicts);

    // ---- saving a new 20-line contract: number, header, lines, customer, one transaction
    QVector<double> saves, saveFloors;
    QString lastNumber;
    for (int run = 0; run < 20; ++run) {
        ContractRecord record(d);
        record.load(-1);
        for (int l = 0; l < 20; ++l) {
            ContractLine line;
            line.GGPID = 1 + (run * 20 + l) % spaces;   // twenty different spaces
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
        f.ClientID = 1 + rnd.bounded(customers);
        f.SalerID = 1 + rnd.bounded(200);
        // A month after every synthetic booking, so that the booking check lets it pass.
        f.PubStart = today + 800 + 31 * run + 0.375;
        f.PubEnd = f.PubStart + 30;
        f.PreTotal = record.receivable();
        f.Total = f.PreTotal;
        t.restart();
        record.save(f, Clock::today());
        saves << ms(t);
        lastNumber = record.storedBillID();

        // The floor: the same header and lines written plainly in one transaction.
        t.restart();
        {
            db::Transaction tx(d);
            db::Statement head(d, QStringLiteral("insert into TContract (BillID, RecDate, ClientID, SalerID, PubStart, "
                                                 "PubEnd, PreTotal, Total) values (?, ?, ?, ?, ?, ?, ?, ?)"));
            head.execute({lastNumber + QStringLiteral("F"), f.RecDate, f.ClientID, f.SalerID, f.PubStart, f.PubEnd,
                          f.PreTotal, f.Total});
            const qint64 mainID = d.lastInsertId();
            db::Statement line(d, QStringLiteral("insert into TContractDetail (MainID, GGPID, GGPCode, GGPName, Unit, "
                                                 "Price, Qty, MakeCust, Total) values (?, ?, ?, ?, 1, 3000, 1.03, 12.6, ?)"));
            for (int l = 0; l < 20; ++l)
                line.execute({mainID, l + 1, QStringLiteral("GG%1").arg(l + 1), QStringLiteral("x"), 3102.6});
            tx.commit();
        }
        saveFloors << ms(t);
    }
    const Stats s = statsOf(saves);
    std::fprintf(stderr, "save of a 20-line contract: best %.1f ms, median %.1f ms, worst %.1f ms (last number %s)\n",
                 s.best, s.median, s.worst, qPrintable(lastNumber));
    bench::printHeader();
    bench::printRow(QStringLiteral("booking check of one line (median of 500 spaces)"), c.median,
                    statsOf(checkFloors).median, 0, 5);
    bench::printRow(QStringLiteral("save of a 20-line contract (median of 20; floor: plain inserts)"), s.median,
                    statsOf(saveFloors).median, 0, 100);
    return bench::exitStatus();
}
