// The prospect list at the scale of a large sales office: 100,000 prospects with
// 500,000 tracking records. Opening the list (the follow-ups due today), listing every
// prospect still being tracked, and a name search run through the window's own code,
// each beside its floor: a plain read of the same rows and the table's columns on the
// same connection.
//
// A harsh office: 60% of the prospects still tracked, their next follow-ups spread
// over three months either side of today, so that 30% of them are due at once.
//
// The synthetic database is made once and kept in build/bench-cache/prospects-2.dat
// (the number changes with the schema's indexes).
#include "BenchSupport.h"
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "PreClientData.h"
#include "RecordSet.h"
#include "uPreClientList.h"
#include "uPub.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kProspects = 100000;
constexpr int kTracksPerProspect = 5;
constexpr int kSalespeople = 200;
constexpr double kTargetMs = 300;
constexpr double kTargetRatio = 3;

const QDateTime kNow(QDate(2024, 6, 14), QTime(9, 0));

void makeOffice(db::Database &d)
{
    QRandomGenerator rnd(20240614);
    const double today = dt::fromDateTime(kNow);
    d.execute(QStringLiteral("PRAGMA cache_size = -200000"));
    db::Transaction tx(d);
    db::Statement emp(d, QStringLiteral("insert into TEmployee (Name, Code) values (?, ?)"));
    for (int i = 1; i <= kSalespeople; ++i)
        emp.execute({QStringLiteral("业务员%1").arg(i), QStringLiteral("E%1").arg(i)});

    const QStringList cities{"杭州", "宁波", "温州", "绍兴", "湖州", "嘉兴", "金华", "衢州", "台州", "丽水"};
    const QStringList trades{"广告", "传媒", "科技", "贸易", "食品", "地产", "汽车", "服饰", "家居", "教育"};
    db::Statement buy(d, QStringLiteral(
        "insert into TBuy (Name, Code, ClientType, Sex, Tel, Mobile, Address, LinkName, LinkTel, Desp, SalerID,"
        " YXClass, RecordDate, TrackDate, TrackStu) values (?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    db::Statement track(d, QStringLiteral(
        "insert into TPreClientDetail (MainID, TrackerName, TrackDesp, TrackDate, TrackResult, TrackResultDesp)"
        " values (?, '', ?, ?, ?, ?)"));
    for (int i = 1; i <= kProspects; ++i) {
        const int stuRoll = rnd.bounded(100);
        const int stu = stuRoll < 60 ? 0 : stuRoll < 85 ? 1 : 2;
        const double recorded = today - 400 + rnd.bounded(400) + 0.4;
        const QString city = cities[rnd.bounded(cities.size())];
        const QString trade = trades[rnd.bounded(trades.size())];
        buy.execute({QStringLiteral("%1%2%3有限公司").arg(city).arg(i).arg(trade), QStringLiteral("P%1").arg(i),
                     rnd.bounded(3), QStringLiteral("0571-%1").arg(80000000 + i),
                     QStringLiteral("139%1").arg(10000000 + i, 8, 10, QChar('0')),
                     QStringLiteral("%1市第%2大街%3号").arg(city).arg(rnd.bounded(500)).arg(i),
                     QStringLiteral("联系人%1").arg(i), QStringLiteral("1380000%1").arg(i % 10000, 4, 10, QChar('0')),
                     QString(), 1 + rnd.bounded(kSalespeople), rnd.bounded(4), recorded,
                     today - 90 + rnd.bounded(180) + 0.6, stu});
        const qint64 id = d.lastInsertId();
        for (int t = 0; t < kTracksPerProspect; ++t) {
            const int result = t == kTracksPerProspect - 1 ? stu : 0;
            track.execute({id, QStringLiteral("第%1次跟踪：电话沟通投放意向").arg(t + 1), recorded + t * 7 + 0.1 * t,
                           result, preclient::effectOf(result).resultDesp});
        }
    }
    tx.commit();
}

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// The best of a few runs.
double best(int runs, const std::function<void()> &f)
{
    double b = 1e12;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        f();
        b = std::min(b, ms(t));
    }
    return b;
}

// withinMs: the time a user may wait; 0 for listings whose floor alone may take
// longer on a busy machine (only the ratio counts there).
void row(const char *what, double took, double floor, double withinMs = kTargetMs)
{
    const double ratio = floor > 0 ? took / floor : 0;
    const bool ok = (withinMs <= 0 || took < withinMs) && ratio <= kTargetRatio;
    const QString target = withinMs > 0 ? QStringLiteral("< %1 ms, <= %2x").arg(withinMs).arg(kTargetRatio)
                                        : QStringLiteral("<= %1x").arg(kTargetRatio);
    std::printf("| %s | %.1f | %.1f | %.2fx | %s | %s |\n", what, took, floor, ratio, qPrintable(target),
                ok ? "ok" : "MISS");
}

// A step too short for a ratio to mean anything: only its time counts.
void quickRow(const char *what, double took, double floor, double targetMs)
{
    std::printf("| %s | %.2f | %.2f | %.2fx | < %.0f ms | %s |\n", what, took, floor, floor > 0 ? took / floor : 0,
                targetMs, took < targetMs ? "ok" : "MISS");
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Clock::setFixed(kNow);
    YXClassList = QStringLiteral("A\r\nB\r\nC\r\nD\r\n");

    const QString cacheDir = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-cache")).absolutePath();
    const QString cache = cacheDir + QStringLiteral("/prospects-2.dat");
    testsupport::ProgramFolder folder(false);
    const QString live = folder.file(QStringLiteral("DB/ZYDB.dat"));
    if (QFile::exists(cache)) {
        QFile::remove(live);
        QFile::copy(cache, live);
    } else {
        QElapsedTimer t;
        t.start();
        {
            auto made = db::Database::open(live, db::Database::configuredKey());
            makeOffice(*made);
        }
        QDir().mkpath(cacheDir);
        QFile::copy(live, cache);
        std::printf("synthetic office made in %.0f ms, kept in %s\n", ms(t), qPrintable(cache));
    }
    TDM dm;
    dm.DataModuleCreate();
    dlg::Script quiet;
    db::Database &d = dm.ADOLocal();
    std::printf("%lld prospects, %lld tracking records\n\n",
                d.scalar(QStringLiteral("select count(*) from TBuy")).toLongLong(),
                d.scalar(QStringLiteral("select count(*) from TPreClientDetail")).toLongLong());

    // The floor: the same rows, every column of the table, no sub-selects, no order.
    auto floorOf = [&](const preclient::ListFilter &f) {
        db::Params params;
        const QString sql = QStringLiteral("select * from TBuy where 1=1") +
                            preclient::conditions(f, Clock::today(), params);
        int rows = 0;
        const double took = best(5, [&] { rows = d.query(sql, params).size(); });
        return std::make_pair(took, rows);
    };

    std::printf("| what | ms | floor ms | ratio | target | |\n");
    std::printf("|---|---|---|---|---|---|\n");

    // Opening: the window, its grids and the first listing (due follow-ups), drawn
    // on screen (the rows in sight read their newest tracking description).
    int openRows = 0;
    const double open = best(5, [&] {
        TfrmPreClientList form;
        form.cmdQueryClick();
        form.resize(1100, 600);
        form.show();
        QApplication::processEvents();
        openRows = form.DBGridEh1->rowCount();
    });
    preclient::ListFilter due;
    due.trackStu = preclient::Tracking;
    due.needTrack = true;
    const auto dueFloor = floorOf(due);
    if (dueFloor.second != openRows)
        std::printf("row counts differ: %d listed, %d in the floor\n", openRows, dueFloor.second);
    row(qPrintable(QStringLiteral("open prospect list, due today (%1 rows)").arg(openRows)), open, dueFloor.first);

    // Re-listing in an open window: every prospect still being tracked, then a name.
    TfrmPreClientList form;
    form.cmdQueryClick();
    form.resize(1100, 600);
    form.show();
    QApplication::processEvents();
    form.chkNeedTrack->setChecked(false);
    int trackingRows = 0;
    const double tracking = best(5, [&] {
        form.cmdQueryClick();
        QApplication::processEvents();
        trackingRows = form.list().recordCount();
    });
    preclient::ListFilter all;
    all.trackStu = preclient::Tracking;
    row(qPrintable(QStringLiteral("re-query, every prospect being tracked (%1 rows)").arg(trackingRows)), tracking,
        floorOf(all).first, 0);

    form.EditClientName->setText(QStringLiteral("杭州1"));
    int nameRows = 0;
    const double byName = best(5, [&] {
        form.cmdQueryClick();
        QApplication::processEvents();
        nameRows = form.list().recordCount();
    });
    all.clientName = QStringLiteral("杭州1");
    row(qPrintable(QStringLiteral("re-query, name contains 杭州1 (%1 rows)").arg(nameRows)), byName,
        floorOf(all).first);

    // Moving down the list reads each prospect's tracking records.
    form.EditClientName->clear();
    form.cmdQueryClick();
    const double move = best(3, [&] {
        for (int r = 0; r < 100; ++r)
            form.list().setRecNo(r);
    }) / 100;
    const double moveFloor = best(3, [&] {
        for (int r = 0; r < 100; ++r)
            d.query(QStringLiteral("select * from TPreClientDetail where MainID=?"),
                    {form.list().value(r, QStringLiteral("ID"))});
    }) / 100;
    quickRow("select a prospect: its tracking records", move, moveFloor, 16);

    if (app.arguments().contains(QStringLiteral("--parts"))) {
        // Where the opening's time goes.
        db::Params p;
        const QString cond = preclient::conditions(due, Clock::today(), p);
        const QString sql = preclient::listSql(cond);
        auto part = [&](const char *label, const std::function<void()> &f) {
            std::printf("  %-44s %8.1f ms\n", label, best(3, f));
        };
        part("list statement into rows", [&] { d.query(sql, p); });
        part("list statement without the order", [&] {
            QString s = sql;
            s.chop(QStringLiteral(" order by Name asc").size());
            d.query(s, p);
        });
        part("list statement into a record set", [&] {
            RecordSet rs(d);
            rs.setSql(sql, p);
            rs.open();
        });
        part("newest description of the first 30 rows", [&] {
            preclient::LastTrackDesp last(d);
            for (int r = 0; r < 30; ++r)
                last.of(form.list().value(r, QStringLiteral("ID")).toLongLong());
        });
        part("window creation", [&] { TfrmPreClientList bare; });
    }

    db::Params params;
    const QString condition = preclient::conditions(due, Clock::today(), params);
    bench::printPlan(d, QStringLiteral("the due listing"), preclient::listSql(condition), params);
    return 0;
}
