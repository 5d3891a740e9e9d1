// Times one label rebuild of the e-map at 10,000 placed spaces, on the UI thread: the
// query with the latest contracts, the script text and the page call, beside the bare
// query of the same rows as its floor. The rebuild runs every 3 seconds, so 60 ms is
// 2% of the UI thread.
#include "testsupport.h"

#include "DateTime.h"
#include "EMapData.h"
#include "uEMap.h"
#include "uGGPStatus.h"
#include "uPub.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kPlaced = 10000;
constexpr int kBound = 500;
constexpr int kContracts = 40000;
constexpr double kTargetMs = 60;

void makeCompany(db::Database &d)
{
    QRandomGenerator rnd(16);
    const double today = dt::fromDate(Clock::today());
    db::Transaction tx(d);
    db::Statement ggp(d, "insert into TGGP (GGPCode,AreaClass,Address,WD,JD,HasBZ,UseStu,PosBandID) "
                         "values(?,?,?,?,?,?,1,?)");
    for (int i = 1; i <= kPlaced; ++i)
        ggp.execute({QStringLiteral("GG%1").arg(i, 6, 10, QChar('0')), QStringLiteral("区域%1").arg(rnd.bounded(30)),
                     QStringLiteral("第%1大街%2号").arg(rnd.bounded(500)).arg(i), 30.4 + rnd.bounded(0.5),
                     103.8 + rnd.bounded(0.6), 1, 0});
    for (int i = 1; i <= kBound; ++i)
        ggp.execute({QStringLiteral("BD%1").arg(i, 6, 10, QChar('0')), QStringLiteral("区域%1").arg(rnd.bounded(30)),
                     QStringLiteral("绑定%1号").arg(i), 0.0, 0.0, 0, 1 + rnd.bounded(kPlaced)});
    db::Statement con(d, "insert into TContract (BillID,PubStart,PubEnd) values(?,?,?)");
    db::Statement line(d, "insert into TContractDetail (MainID,GGPID) values(?,?)");
    for (int c = 1; c <= kContracts; ++c) {
        const double start = today - 900 + rnd.bounded(1000) + 0.4;
        con.execute({QStringLiteral("C%1").arg(c), start, start + 30 + rnd.bounded(300)});
        line.execute({d.lastInsertId(), 1 + rnd.bounded(kPlaced + kBound)});
    }
    tx.commit();
}

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Clock::setFixed(QDateTime(QDate(2024, 6, 15), QTime(9, 0)));

    const QString cacheDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-cache");
    QDir().mkpath(cacheDir);
    const QString cache = cacheDir + QStringLiteral("/emap.dat");

    testsupport::ProgramFolder folder(false);
    const QString dbFile = folder.file(QStringLiteral("DB/ZYDB.dat"));
    if (QFile::exists(cache)) {
        QFile::remove(dbFile);
        QFile::copy(cache, dbFile);
    } else {
        auto made = db::Database::open(dbFile, db::Database::configuredKey());
        makeCompany(*made);
        made.reset();
        QFile::copy(dbFile, cache);
    }
    dlg::Script quiet;
    TDM dm;
    dm.DataModuleCreate();
    db::Database &d = dm.ADOLocal();
    // No tile server: the bench measures our side only.
    testsupport::writeFile(folder.file(QStringLiteral("MapPara.Ini")), "[SYSPARA]\nTileUrl=\n");

    TfrmEMap form;
    form.TimerRefBZ.stop();
    form.TimerGetZoom.stop();
    form.show();
    QElapsedTimer wait;
    wait.start();
    while (!form.pageReady() && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!form.pageReady()) {
        std::fprintf(stderr, "the map page did not load\n");
        return 1;
    }
    form.TimerRefBZ.stop();

    // Lets the page draw what it was given before the next round.
    auto settle = [&form] {
        bool done = false;
        form.WebBrowser1->runScript(QStringLiteral("LabelCount()"), [&done](const QVariant &) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };

    const QString floorSql = QStringLiteral(
        "Select ID, GGPCode, AreaClass, Address, WD, JD, PosBandID from TGGP where HasBZ=1 and UseStu=1");
    QVector<double> rebuild, floor;
    int labels = 0;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer t;
        t.start();
        labels = form.ReadyGGPBZ().size();
        rebuild << ms(t);
        settle();
        t.restart();
        const db::Rows rows = d.query(floorSql);
        floor << ms(t);
        if (rows.size() != kPlaced)
            return 1;
    }
    if (QCoreApplication::arguments().contains(QStringLiteral("--parts"))) {
        emap::LabelOptions o;
        o.now = Clock::now();
        QVector<double> q, text, call, main, bound;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer t;
            t.start();
            d.query(ggpstatus::WithLatestContract(QStringLiteral("Select ID, GGPCode, AreaClass, Address, WD, JD, PosBandID from TGGP where HasBZ=1 and UseStu=1"), ggpstatus::LatestColumns::Period));
            main << ms(t);
            t.restart();
            d.query(ggpstatus::WithLatestContract(QStringLiteral("Select ID, GGPCode, AreaClass, Address, WD, JD, PosBandID from TGGP where UseStu=1 and PosBandID>0"), ggpstatus::LatestColumns::Period));
            bound << ms(t);
            t.restart();
            const QVector<emap::MapLabel> l = emap::ReadMapLabels(d, {}, o);
            q << ms(t);
            t.restart();
            const QString script = emap::ClearAllScript() + emap::AddLabelsScript(l);
            text << ms(t);
            t.restart();
            form.WebBrowser1->runScript(script);
            call << ms(t);
            settle();
        }
        std::printf("parts: main query %.1f ms, bound query %.1f ms\n", median(main), median(bound));
        std::printf("parts: query and labels %.1f ms, script text %.1f ms, page call %.1f ms\n", median(q),
                    median(text), median(call));
    }
    // The best of ten after a first warming run: the machine's other work only adds.
    rebuild.removeFirst();
    floor.removeFirst();
    const double r = *std::min_element(rebuild.begin(), rebuild.end());
    const double f = *std::min_element(floor.begin(), floor.end());
    std::printf("| what | ms | floor ms | ratio | target | |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::printf("| e-map label rebuild, %d placed spaces (%d labels) | %.1f | %.1f | %.1fx | < %.0f ms | %s |\n",
                kPlaced, labels, r, f, r / f, kTargetMs, r < kTargetMs ? "ok" : "MISS");
    return 0;
}
