// Times the spreadsheet export of a large list: 50,000 records of 20 columns (text,
// whole numbers, amounts, dates and coded columns), written through the same code the
// windows call, beside a scan of the rows. Gives the peak memory before and after the
// export, so that what the export itself adds (bounded by the writer's constant-memory
// mode) shows apart from the list held in memory.
#include "BenchSupport.h"
#include "testsupport.h"

#include "DataGrid.h"
#include "RecordSet.h"
#include "uGridHelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kRows = 50000;

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;   // KiB on Linux
}

}  // namespace

int main(int argc, char **argv)
{
    // The platform must be set before QApplication is built, so the window classes run without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The database lives in the temporary directory, which is removed with its contents when dir
    // goes out of scope at the end of main.
    auto db = db::Database::create(dir.filePath("bench.dat"), "bench");

    // 20 columns: 8 text, 4 whole numbers (2 of them coded), 4 amounts, 4 dates.
    QStringList defs{"ID INTEGER PRIMARY KEY AUTOINCREMENT"};
    for (int i = 1; i <= 8; ++i)
        defs << QStringLiteral("T%1 TEXT").arg(i);
    for (int i = 1; i <= 4; ++i)
        defs << QStringLiteral("N%1 INTEGER").arg(i);
    for (int i = 1; i <= 4; ++i)
        defs << QStringLiteral("M%1 REAL").arg(i);
    // With ID, 8 text, 4 whole-number, 4 amount and 3 date columns make 20, matching the 20 grid
    // columns set up below.
    for (int i = 1; i <= 3; ++i)
        defs << QStringLiteral("D%1 REAL").arg(i);
    db->executeScript(QStringLiteral("CREATE TABLE L (%1)").arg(defs.join(", ")));

    // A fixed seed makes every run fill the table with the same values, so timings compare across
    // runs.
    QRandomGenerator rnd(4711);
    {
        // All 50,000 inserts share one transaction and are committed once.
        db::Transaction tx(*db);
        db::Statement ins(*db, "INSERT INTO L (T1,T2,T3,T4,T5,T6,T7,T8,N1,N2,N3,N4,M1,M2,M3,M4,D1,D2,D3) "
                               "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        for (int r = 0; r < kRows; ++r) {
            db::Params p;
            // T5 values keep a leading zero, such as "0123", and T6 values begin with "=", so the
            // export meets text that resembles numbers and formulas.
            p << QStringLiteral("GG%1").arg(r, 6, 10, QChar('0')) << QStringLiteral("第%1大街%2号").arg(r % 500).arg(r)
              << QStringLiteral("区域%1").arg(r % 30) << QStringLiteral("客户名称%1").arg(rnd.bounded(5000))
              << QStringLiteral("0%1").arg(rnd.bounded(1000)) << QStringLiteral("=A%1").arg(r)
              << QStringLiteral("备注文字%1").arg(r) << QStringLiteral("业务员%1").arg(r % 200);
            // N1 stays within 0..2 and N2 within 0..1, the keys of the code maps given to those
            // columns below; N4 is the row index.
            p << rnd.bounded(3) << rnd.bounded(2) << rnd.bounded(100000) << r;
            for (int i = 0; i < 4; ++i)
                p << rnd.bounded(1000000) / 100.0;
            // Dates are day numbers from 40000 to 45999; D2 adds half a day, and D3 is 0 on rows
            // whose index is a multiple of ten (0, 10, 20 …), else 41000.
            p << 40000.0 + rnd.bounded(6000) << 40000.0 + rnd.bounded(6000) + 0.5 << (r % 10 ? 41000.0 : 0.0);
            ins.execute(p);
        }
        tx.commit();
    }

    RecordSet rs(*db);
    rs.setSql("select * from L order by ID");
    rs.open();
    TDataGrid grid;
    QVector<GridColumn> cols;
    for (int i = 1; i <= 8; ++i)
        cols.append(GridColumn(QStringLiteral("T%1").arg(i), QStringLiteral("文本%1").arg(i), 90));
    // The map pairs each stored value with the text the grid shows, e.g. 1 becomes "月".
    cols.append(GridColumn("N1", "单位", 40, Qt::AlignCenter, true, {{0, "天"}, {1, "月"}, {2, "年"}}));
    cols.append(GridColumn("N2", "状态", 40, Qt::AlignCenter, true, {{0, "禁用"}, {1, "启用"}}));
    cols.append(GridColumn("N3", "数量", 60, Qt::AlignRight));
    cols.append(GridColumn("N4", "序号", 60, Qt::AlignRight));
    for (int i = 1; i <= 4; ++i)
        cols.append(GridColumn(QStringLiteral("M%1").arg(i), QStringLiteral("金额%1").arg(i), 80, Qt::AlignRight,
                               true, {}, "0.00"));
    for (int i = 1; i <= 3; ++i)
        cols.append(GridColumn(QStringLiteral("D%1").arg(i), QStringLiteral("日期|%1").arg(i), 80, Qt::AlignCenter,
                               true, {}, "yyyy-MM-dd"));
    // ID is appended last, so the grid's column order differs from the table's, where ID comes
    // first.
    cols.append(GridColumn("ID", "ID", 40, Qt::AlignLeft, true));
    grid.setColumns(cols);
    grid.setRecordSet(&rs);

    // ru_maxrss is a high-water mark that never falls, so after minus before is how far the export
    // raised the peak above the loaded list's.
    const long before = peakKiB();
    const QString path = dir.filePath("export.xlsx");
    QElapsedTimer timer;
    timer.start();
    QString error;
    const bool ok = WriteGridWorkbook(path, QStringLiteral("广告位信息"), &grid, &error);
    const qint64 ms = timer.elapsed();
    const long after = peakKiB();

    if (!ok) {
        std::printf("export failed: %s\n", qPrintable(error));
        return 1;
    }
    // The file size goes to stderr, leaving stdout to the result table.
    std::fprintf(stderr, "workbook: %.1f MB\n", QFileInfo(path).size() / 1048576.0);
    // The floor is the median of three timed scans of the same query the grid reads.
    const double floor = bench::medianOf(3, [&] { bench::scan(*db, QStringLiteral("select * from L order by ID")); });
    bench::printHeader();
    bench::printRow(QStringLiteral("spreadsheet export of %1 rows × %2 columns (floor: a scan of the rows)")
                        .arg(kRows)
                        .arg(cols.size()),
                    double(ms), floor, 0, 3000);
    // Both figures are converted from KiB to MB by dividing by 1024.
    bench::printLimitRow(QStringLiteral("spreadsheet export: MB it adds to the peak (floor: the list's peak)"),
                         (after - before) / 1024.0, before / 1024.0, QStringLiteral("—"), true);
    return bench::exitStatus();
}
