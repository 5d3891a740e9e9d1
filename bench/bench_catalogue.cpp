// The ad-space catalogue (广告位信息维护) at the scale of ten times a large office:
// opening the window (class tree, first listing, filter lists, grid painted) and
// re-listing with each status filter and a text filter, each beside the plain scan of
// its statement; the memory the open list holds; and the catalogue at 10,000, 50,000
// and 200,000 spaces, to show how time and memory grow.
//
//   bench_catalogue                 the table rows
//   bench_catalogue --plans         also the query plans of the list statements
//   bench_catalogue --scale N       (internal) one size's figures on one line
//   bench_catalogue --scale N --parts   also where an opening's time goes
#include "BenchSupport.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "uGGPMain.h"
#include "uGGPMainData.h"
#include "uGGPStatus.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <cstdio>
#include <functional>

namespace {

const char *const kStatusNames[] = {"全部", "空闲", "预订", "发布中"};

ggpmain::SqlQuery listQuery(int status, const QString &address = QString())
{
    ggpmain::GGPListFilter f;
    f.status = status;
    f.address = address;
    return ggpmain::GGPListQuery(f, bench::today());
}

// By the time a user opens the catalogue the main window has drawn Chinese text: the
// fonts are loaded first, so that the timings measure the catalogue alone.
void warmFonts()
{
    QLabel warm(QStringLiteral("广告位信息维护"));
    warm.grab();
}

// Opening as the menu does: the window, its tree, the first listing and the filter
// lists, shown and painted.
void openCatalogue()
{
    TfrmGGPMain form;
    if (!form.ReadyTree())
        qFatal("the catalogue did not open");
    form.show();
    QApplication::processEvents();
}

// The heap that an open catalogue holds, in MB.
double heldByOpenCatalogue()
{
    const double before = bench::heapMB();
    TfrmGGPMain form;
    form.ReadyTree();
    form.show();
    QApplication::processEvents();
    return bench::heapMB() - before;
}

// The re-listing of a shown window with a status, as a change of the status box does.
double relist(TfrmGGPMain &form, int status, const QString &address = QString())
{
    form.cmbAddress->setEditText(address);
    form.cmbStu->setCurrentIndex(status);
    return bench::medianOf(5, [&] {
        form.TreeClick();
        QApplication::processEvents();
    });
}

struct SizeFigures {
    int spaces = 0;
    double open = 0, openFloor = 0;
    double held = 0, values = 0;
    double status = 0, statusFloor = 0;   // the slowest status re-query and its floor
};

// One size, in this process: the company of that size, its figures.
SizeFigures measureSize(int spaces)
{
    bench::Company company(bench::Scale::catalogueOnly(spaces));
    dlg::Script quiet;
    warmFonts();
    auto &d = company.db();
    SizeFigures f;
    f.spaces = spaces;
    const ggpmain::SqlQuery all = listQuery(ggpstatus::All);
    f.held = heldByOpenCatalogue();
    f.values = bench::valueBytesMB(d, all.sql, all.params);
    f.open = bench::medianOf(3, openCatalogue);
    f.openFloor = bench::medianOf(3, [&] { bench::scan(d, all.sql, all.params); });
    if (QCoreApplication::arguments().contains(QStringLiteral("--parts"))) {
        // Where an opening's time goes, piece by piece (to the error channel).
        auto piece = [](const char *what, const std::function<void()> &step) {
            std::fprintf(stderr, "%8.1f ms  %s\n", bench::medianOf(3, step), what);
        };
        piece("window created", [] { TfrmGGPMain bare; });
        piece("window created and shown", [] {
            TfrmGGPMain bare;
            bare.show();
            QApplication::processEvents();
        });
        piece("filter lists", [] { ggpmain::ReadFilterLists(); });
        piece("list into a record set", [&] {
            RecordSet rs(d);
            rs.setSql(all.sql, all.params);
            rs.open();
        });
        piece("list statement scanned", [&] { bench::scan(d, all.sql, all.params); });
    }
    TfrmGGPMain form;
    form.ReadyTree();
    form.show();
    for (int s : {ggpstatus::Idle, ggpstatus::Booked, ggpstatus::Publishing}) {
        const double ms = relist(form, s);
        if (ms > f.status) {
            const ggpmain::SqlQuery q = listQuery(s);
            f.status = ms;
            f.statusFloor = bench::medianOf(3, [&] { bench::scan(d, q.sql, q.params); });
        }
    }
    return f;
}

// Each size runs in a process of its own, so that its memory is its own.
SizeFigures sizeInChild(int spaces)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scale"), QString::number(spaces)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        qFatal("the catalogue at %d spaces failed", spaces);
    const QStringList v = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (v.size() != 7)
        qFatal("unexpected figures from the catalogue at %d spaces", spaces);
    return {v[0].toInt(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(),
            v[4].toDouble(), v[5].toDouble(), v[6].toDouble()};
}

QString thousands(int n)
{
    return QLocale(QLocale::English).toString(n);
}

void printPlans(db::Database &d)
{
    for (int s = 0; s < 4; ++s) {
        const ggpmain::SqlQuery q = listQuery(s);
        bench::printPlan(d, QString::fromUtf8(kStatusNames[s]), q.sql, q.params);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();

    const int scaleAt = args.indexOf(QStringLiteral("--scale"));
    if (scaleAt > 0 && scaleAt + 1 < args.size()) {
        const SizeFigures f = measureSize(args[scaleAt + 1].toInt());
        std::printf("%d %.3f %.3f %.3f %.3f %.3f %.3f\n", f.spaces, f.open, f.openFloor, f.held, f.values, f.status,
                    f.statusFloor);
        return 0;
    }

    bench::printHeader();
    {
        bench::Company company;
        dlg::Script quiet;
        warmFonts();
        auto &d = company.db();
        if (args.contains(QStringLiteral("--plans")))
            printPlans(d);
        const QString size = thousands(company.scale().spaces);

        const ggpmain::SqlQuery all = listQuery(ggpstatus::All);
        const double open = bench::medianOf(5, openCatalogue);
        const double openFloor = bench::medianOf(5, [&] { bench::scan(d, all.sql, all.params); });
        bench::printRow(QStringLiteral("catalogue, %1 spaces: open").arg(size), open, openFloor, 2, 100);

        TfrmGGPMain form;
        form.ReadyTree();
        form.resize(1100, 600);
        form.show();
        QApplication::processEvents();
        for (int s = 0; s < 4; ++s) {
            const double ms = relist(form, s);
            const ggpmain::SqlQuery q = listQuery(s);
            const double floor = bench::medianOf(5, [&] { bench::scan(d, q.sql, q.params); });
            bench::printRow(QStringLiteral("catalogue, %1 spaces: re-query %2 (%3 rows)")
                                .arg(size, QString::fromUtf8(kStatusNames[s]))
                                .arg(form.dsGGP().recordCount()),
                            ms, floor, 2, 100);
        }
        const QString initials = QStringLiteral("qy1");
        const double ms = relist(form, ggpstatus::Idle, initials);
        const ggpmain::SqlQuery q = listQuery(ggpstatus::Idle, initials);
        const double floor = bench::medianOf(5, [&] { bench::scan(d, q.sql, q.params); });
        bench::printRow(QStringLiteral("catalogue, %1 spaces: re-query 空闲 + address initials (%2 rows)")
                            .arg(size)
                            .arg(form.dsGGP().recordCount()),
                        ms, floor, 2, 100);
    }

    // How time and memory grow with the company.
    QVector<SizeFigures> sizes;
    for (int spaces : {10000, 50000, 200000})
        sizes << sizeInChild(spaces);
    // The targets of the sizes are the growth rows below; 50,000 spaces has its own above.
    for (const SizeFigures &f : std::as_const(sizes)) {
        const QString size = thousands(f.spaces);
        const bool office = f.spaces == 50000;
        bench::printRow(QStringLiteral("catalogue, %1 spaces: open").arg(size), f.open, f.openFloor, office ? 2 : 0,
                        office ? 100 : 0);
        bench::printRow(QStringLiteral("catalogue, %1 spaces: slowest status re-query").arg(size), f.status,
                        f.statusFloor, office ? 2 : 0, office ? 100 : 0);
        bench::printLimitRow(QStringLiteral("catalogue, %1 spaces: MB held (floor: the values' bytes)").arg(size),
                             f.held, f.values, QStringLiteral("—"), true);
    }
    // Linear growth: the figures at 200,000 spaces beside 20 times (or 4 times) those of
    // a smaller company. A quarter above linear is allowed for the longer indexes.
    const SizeFigures &small = sizes[0], &mid = sizes[1], &large = sizes[2];
    const double factor = double(large.spaces) / small.spaces;
    auto growth = [](const QString &what, double value, double linear) {
        bench::printLimitRow(what, value, linear, QStringLiteral("≤ 1.25x linear"), value <= 1.25 * linear);
    };
    growth(QStringLiteral("catalogue growth: open ms at %1 (floor: %2 × at %3)")
               .arg(thousands(large.spaces))
               .arg(factor)
               .arg(thousands(small.spaces)),
           large.open, factor * small.open);
    growth(QStringLiteral("catalogue growth: MB held at %1 (floor: %2 × at %3)")
               .arg(thousands(large.spaces))
               .arg(factor)
               .arg(thousands(small.spaces)),
           large.held, factor * small.held);
    const double midFactor = double(large.spaces) / mid.spaces;
    growth(QStringLiteral("catalogue growth: slowest status ms at %1 (floor: %2 × at %3)")
               .arg(thousands(large.spaces))
               .arg(midFactor)
               .arg(thousands(mid.spaces)),
           large.status, midFactor * mid.status);
    return bench::exitStatus();
}
