// Times what a user waits for in the ad-space catalogue at the scale of a large
// company: 50,000 spaces and 500,000 contract lines. Opening the window (list query,
// filter lists, grid model) and re-listing with each status filter run through the
// window's own code. Prints the figures and the query plans.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "RecordSet.h"
#include "uGGPMain.h"
#include "uGGPMainData.h"
#include "uGGPStatus.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <cstdio>
#include <functional>

namespace {

constexpr int kSpaces = 50000;
constexpr int kContracts = 100000;
constexpr int kLinesPerContract = 5;

void makeCompany(db::Database &d)
{
    QRandomGenerator rnd(20110318);
    const double today = dt::fromDate(Clock::today());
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

    const QStringList types{"单立柱", "三面翻", "灯箱", "墙体", "候车亭", "LED屏", "楼顶", "道旗", "车身", "电梯"};
    const QStringList styles{"喷绘", "写真", "灯布", "LED", "三面翻", "刷墙", "贴膜", "其他"};
    const QStringList dirs{"东西向", "南北向", "东向", "西向"};
    db::Statement ggp(d,
        "insert into TGGP (ClassCode,GGPCode,MideaType,MideaStyle,AreaClass,Address,[Size],DPosition,DRoute,"
        "AreaClassPY,AddressPY,Price,Unit,UseStu,SalerID,HasBZ,PosBandID,SelfDField1) "
        "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 1; i <= kSpaces; ++i) {
        const int area = rnd.bounded(30);
        ggp.execute({leaves[rnd.bounded(leaves.size())], QStringLiteral("GG%1").arg(i, 6, 10, QChar('0')),
                     types[rnd.bounded(types.size())], styles[rnd.bounded(styles.size())],
                     QStringLiteral("区域%1").arg(area), QStringLiteral("第%1大街%2号").arg(rnd.bounded(500)).arg(i),
                     QStringLiteral("%1×%2").arg(3 + rnd.bounded(20)).arg(2 + rnd.bounded(8)),
                     dirs[rnd.bounded(dirs.size())], QStringLiteral("线路%1").arg(rnd.bounded(200)),
                     QStringLiteral("QY%1").arg(area), QStringLiteral("D%1DJ").arg(i),
                     double(1000 + rnd.bounded(50000)), rnd.bounded(3), rnd.bounded(20) ? 1 : 0,
                     1 + rnd.bounded(200), rnd.bounded(2), rnd.bounded(50) ? 0 : 1 + rnd.bounded(kSpaces),
                     QString()});
    }
    db::Statement con(d, "insert into TContract (BillID,RecDate,ClientID,SalerID,PubStart,PubEnd,Total) "
                         "values(?,?,?,?,?,?,?)");
    db::Statement line(d, "insert into TContractDetail (MainID,GGPID,GGPCode,Unit,Price,Qty,Total) "
                          "values(?,?,?,1,1000,1,1000)");
    for (int c = 1; c <= kContracts; ++c) {
        // Periods spread over six years around today, with the time of day the editor stores.
        const double start = today - 1800 + rnd.bounded(2000) + 0.4;
        const double end = start + 30 + rnd.bounded(335);
        con.execute({QStringLiteral("C%1").arg(c), start - 5, 1 + rnd.bounded(5000), 1 + rnd.bounded(200), start,
                     end, 5000.0});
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

void printPlan(db::Database &d, const QString &label, const ggpmain::SqlQuery &q)
{
    std::printf("  plan (%s):\n", qPrintable(label));
    const db::Rows plan = d.query(QStringLiteral("EXPLAIN QUERY PLAN ") + q.sql, q.params);
    for (const auto &row : plan.rows)
        std::printf("    %s\n", qPrintable(row.last().toString()));
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Clock::setFixed(QDateTime(QDate(2024, 6, 15), QTime(9, 0)));

    // --keep FILE: reuse the company made by an earlier run (or keep this one there).
    // --parts: also time the pieces of an opening one by one.
    const QStringList args = app.arguments();
    const int keepAt = args.indexOf(QStringLiteral("--keep"));
    const QString keep = keepAt > 0 && keepAt + 1 < args.size() ? args[keepAt + 1] : QString();

    testsupport::ProgramFolder folder(false);
    QElapsedTimer t;
    t.start();
    if (!keep.isEmpty() && QFile::exists(keep)) {
        QFile::remove(folder.file(QStringLiteral("DB/ZYDB.dat")));
        QFile::copy(keep, folder.file(QStringLiteral("DB/ZYDB.dat")));
        std::printf("synthetic catalogue reused from %s\n", qPrintable(keep));
    } else {
        auto made = db::Database::open(folder.file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
        makeCompany(*made);
        made.reset();
        if (!keep.isEmpty())
            QFile::copy(folder.file(QStringLiteral("DB/ZYDB.dat")), keep);
        std::printf("synthetic catalogue: %d spaces, %d contracts, %d contract lines (made in %.0f ms)\n", kSpaces,
                    kContracts, kContracts * kLinesPerContract, ms(t));
    }
    TDM dm;
    dm.DataModuleCreate();
    dlg::Script quiet;
    auto &d = dm.ADOLocal();
    std::printf("database: %s pages of %s bytes, page cache %s\n", qPrintable(d.scalar("PRAGMA page_count").toString()),
                qPrintable(d.scalar("PRAGMA page_size").toString()),
                qPrintable(d.scalar("PRAGMA cache_size").toString()));

    const char *names[] = {"全部", "空闲", "预订", "发布中"};
    for (int s = 0; s < 4; ++s) {
        ggpmain::GGPListFilter f;
        f.status = s;
        printPlan(d, QString::fromUtf8(names[s]), ggpmain::GGPListQuery(f, Clock::today()));
    }

    // By the time a user opens the catalogue the main window has drawn Chinese text:
    // load the fonts first so that the first opening measures the catalogue alone.
    {
        QLabel warm(QStringLiteral("广告位信息维护"));
        warm.grab();
    }

    // Opening: the window's creation, custom columns, layout file, class tree, first
    // listing (every space) and filter lists. The first run reads every page from the
    // file; later runs find them in the page cache.
    double bestOpen = 1e9;
    for (int run = 0; run < 4; ++run) {
        t.restart();
        TfrmGGPMain form;
        if (!form.ReadyTree())
            return 1;
        form.DBGridEh2->rowCount();
        const double open = ms(t);
        if (run > 0)
            bestOpen = std::min(bestOpen, open);
        std::printf("open catalogue%s: %.1f ms (%d rows, %d areas in the filter list)\n",
                    run == 0 ? " (first, pages read from the file)" : "", open, form.dsGGP().recordCount(),
                    form.cmbAddress->count());
    }

    // Re-listing as the window does on a filter change, shown on screen.
    TfrmGGPMain form;
    form.ReadyTree();
    form.resize(1100, 600);
    form.show();
    QApplication::processEvents();
    double worstStatus = 0;
    for (int s = 0; s < 4; ++s) {
        double best = 1e9;
        int rows = 0;
        for (int run = 0; run < 3; ++run) {
            form.cmbStu->setCurrentIndex(s);
            t.restart();
            form.TreeClick();
            QApplication::processEvents();
            best = std::min(best, ms(t));
            rows = form.dsGGP().recordCount();
        }
        if (s != ggpstatus::All)
            worstStatus = std::max(worstStatus, best);
        std::printf("re-query status %s: %.1f ms (%d rows)\n", names[s], best, rows);
    }
    form.cmbStu->setCurrentIndex(ggpstatus::Idle);
    form.cmbAddress->setEditText(QStringLiteral("qy1"));
    t.restart();
    form.TreeClick();
    std::printf("re-query idle + address initials: %.1f ms (%d rows)\n", ms(t), form.dsGGP().recordCount());
    form.reject();

    if (args.contains(QStringLiteral("--parts"))) {
        // Where an opening's time goes: the best of five runs of each piece.
        auto best = [&](const char *label, const std::function<void()> &f) {
            double b = 1e9;
            for (int i = 0; i < 5; ++i) {
                t.restart();
                f();
                b = std::min(b, ms(t));
            }
            std::printf("  %-34s %7.1f ms\n", label, b);
        };
        ggpmain::GGPListFilter f;
        const ggpmain::SqlQuery q = ggpmain::GGPListQuery(f, Clock::today());
        best("list query into rows", [&] { d.query(q.sql, q.params); });
        best("list query into a record set", [&] {
            RecordSet rs(d);
            rs.setSql(q.sql, q.params);
            rs.open();
        });
        best("every column of TGGP into rows", [&] { d.query("select * from TGGP"); });
        best("TGGP scan without reading rows", [&] { d.query("select count(*) from TGGP where GGPCode like '%x%'"); });
        best("idle sub-select alone", [&] {
            d.query("select count(*) from (Select GGPID from V_GGPDate where PubEnd>=?)",
                    {dt::fromDate(Clock::today())});
        });
        best("six filter lists", [&] { ggpmain::ReadFilterLists(); });
        best("one filter list, plain DISTINCT", [&] { d.query("Select Distinct AreaClass from TGGP Order by AreaClass"); });
        best("window creation", [&] { TfrmGGPMain bare; });
    }

    std::printf("targets: open < 300 ms: %s (best %.1f ms); re-query with a status < 150 ms: %s (slowest %.1f ms)\n",
                bestOpen < 300 ? "met" : "MISSED", bestOpen, worstStatus < 150 ? "met" : "MISSED", worstStatus);
    return 0;
}
