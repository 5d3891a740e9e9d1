// Times the spreadsheet import of ad spaces: a 10,000-row .xlsx and a 10,000-row .xls
// opened and imported through the import window's own code (the workbook opened and
// its preview shown, the sheet read again, the checks of every row, one transaction
// with rows written in batches and a savepoint per row where a batch is refused), each
// beside its floor: the same workbook opened, its rows read by the workbook reader and
// inserted one by one by a bare prepared statement.
// Then the reader's peak memory over a 200,000-row sheet, beside the sheet's own XML
// size, which a reader that held the sheet whole would at least need.
#include "testsupport.h"
#include "xlsfixture.h"

#include "ExcelImport.h"
#include "Workbook.h"
#include "uExcelLoadIn.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>

#include <zip.h>

namespace {

constexpr int kRows = 10000;
constexpr int kTallRows = 200000;

fixture::SheetRows makeRows(int count)
{
    fixture::SheetRows rows;
    QVariantList header;
    for (const auto &line : xlsimport::mappingLines())
        header << line.caption;
    rows << header;
    const QStringList units{"天", "月", "年"};
    for (int r = 0; r < count; ++r)
        rows << QVariantList{QStringLiteral("GG%1").arg(r, 6, 10, QChar('0')), QStringLiteral("单立柱"),
                             QStringLiteral("三面翻"), QStringLiteral("区域%1").arg(r % 30), QStringLiteral("北"),
                             QStringLiteral("%1路").arg(r % 90), QStringLiteral("第%1大街%2号").arg(r % 500).arg(r),
                             QStringLiteral("6x3"), 1000.0 + r % 700, units.at(r % 3),
                             QStringLiteral("备注文字%1").arg(r), 31.0 + (r % 1000) / 1000.0, 121.0 + (r % 997) / 1000.0};
    return rows;
}

QString cacheFile(const QString &name, const std::function<void(const QString &)> &make)
{
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-cache"));
    dir.mkpath(QStringLiteral("."));
    const QString path = dir.filePath(name);
    if (!QFile::exists(path)) {
        make(path + QStringLiteral(".part"));
        QFile::rename(path + QStringLiteral(".part"), path);
    }
    return path;
}

double ms(QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

void row(const QString &what, double value, double floor, double target, const QString &targetText)
{
    std::printf("| %s | %.1f | %.1f | %.2fx | %s | %s |\n", qPrintable(what), value, floor, value / floor,
                qPrintable(targetText), value < target ? "ok" : "MISS");
    std::fflush(stdout);
}

// The floor: read every row and insert the same 13 values plus class and state with
// one prepared statement in one transaction, rolled back afterwards.
double floorMs(db::Database &d, const QString &path)
{
    QElapsedTimer t;
    t.start();
    auto book = wb::Workbook::open(path);
    auto sheet = book->readSheet(0);
    d.begin();
    db::Statement ins(d, QStringLiteral("insert into TGGP (GGPCode,MideaType,MideaStyle,AreaClass,DPosition,DRoute,"
                                        "Address,Size,Price,Unit,Desp,WD,JD,ClassCode,UseStu) "
                                        "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    int r = 0;
    QStringList cells;
    sheet->nextRow(r, cells);
    db::Params p(15);
    while (sheet->nextRow(r, cells)) {
        for (int i = 0; i < 13; ++i)
            p[i] = cells.value(i);
        p[13] = QStringLiteral("0001");
        p[14] = 1;
        ins.execute(p);
    }
    const double elapsed = ms(t);
    d.rollback();
    return elapsed;
}

long statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return 0;
}

qint64 sheetXmlBytes(const QString &path)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    zip_stat_t st;
    qint64 size = 0;
    if (z && zip_stat(z, "xl/worksheets/sheet1.xml", 0, &st) == 0)
        size = qint64(st.size);
    if (z)
        zip_discard(z);
    return size;
}

}  // namespace

// Reads every row of the sheet and prints the growth of the peak memory in MB and the
// number of rows read.
int readPeak(const QString &path)
{
    const long before = statusKiB("VmHWM:");
    auto book = wb::Workbook::open(path);
    auto sheet = book->readSheet(0);
    int r = 0;
    int count = 0;
    QStringList cells;
    while (sheet->nextRow(r, cells))
        ++count;
    std::printf("%.1f %d\n", (statusKiB("VmHWM:") - before) / 1024.0, count);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--read-peak") == 0) {
        QCoreApplication app(argc, argv);
        return readPeak(QString::fromLocal8Bit(argv[2]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fixture::SheetRows rows = makeRows(kRows);
    const QString xlsx = cacheFile(QStringLiteral("import-10000.xlsx"), [&](const QString &p) {
        fixture::writeXlsx(p, {{QStringLiteral("广告位"), rows}});
    });
    const QString xls = cacheFile(QStringLiteral("import-10000.xls"), [&](const QString &p) {
        fixture::writeXls(p, {{QStringLiteral("广告位"), rows}});
    });
    const QString tall = cacheFile(QStringLiteral("read-200000.xlsx"), [](const QString &p) {
        fixture::writeXlsx(p, {{QStringLiteral("广告位"), makeRows(kTallRows)}}, true);
    });

    std::printf("| what | ms | floor ms | ratio | target | |\n|---|---|---|---|---|---|\n");
    for (const QString &path : {xlsx, xls}) {
        testsupport::ProgramFolder folder;
        db::Database &d = folder.db();
        d.execute(QStringLiteral("insert into TGGPClass values('0001','户外','',0)"));
        const double floor = floorMs(d, path);

        dlg::Script script;   // answers the window's messages
        TfrmExcelLoadIn form;
        // What the user waits for: the workbook opening (and its preview), then the import.
        QElapsedTimer t;
        t.start();
        if (!form.openWorkbook(path))
            return 1;
        form.UpdateData(QStringLiteral("0001"));
        const double elapsed = ms(t);
        if (testsupport::count(d, QStringLiteral("select count(*) from TGGP")) != kRows) {
            std::fprintf(stderr, "import wrote the wrong number of rows: %s\n", qPrintable(script.texts().join('\n')));
            return 1;
        }
        row(QStringLiteral("open and import %1-row %2 through the window").arg(kRows).arg(path.endsWith(".xls") ? ".xls" : ".xlsx"),
            elapsed, floor, 1000, QStringLiteral("< 1000 ms"));
    }

    // Peak memory of reading a tall sheet, measured in a process of its own so that
    // memory freed by the imports above cannot hide what the reader takes.
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read-peak"), tall});
        child.waitForFinished(600000);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        const double growthMb = figures.value(0).toDouble();
        if (child.exitCode() != 0 || figures.size() != 2 || figures.value(1).toInt() != kTallRows + 1) {
            std::fprintf(stderr, "reading the tall sheet failed: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        row(QStringLiteral("read %1-row .xlsx: peak memory growth in MB (floor: the sheet's XML in MB)").arg(kTallRows),
            growthMb, sheetXmlBytes(tall) / 1048576.0, 32, QStringLiteral("< 32 MB"));
    }
    return 0;
}
