// Opening workbooks in the import window: progress and cancel while a workbook opens
// (also while the .xls reading process runs), a refused file that leaves the open
// workbook as it was, messages that say what happened, a preview of the used columns
// only, a sheet switch that fails, an empty first sheet, workbooks of other programs,
// cells without values, and an .xls imported through the program's own menu.
#include "testsupport.h"
#include "xlsfixture.h"

#include "ExcelImport.h"
#include "Shell.h"
#include "porvex_openers.h"
#include "uEMap.h"
#include "uExcelLoadIn.h"
#include "uGGPClassSelect.h"
#include "uMain.h"
#include "uPub.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTreeWidget>

#include <QDir>
#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <sys/mman.h>

using namespace testsupport;

namespace {

fixture::SheetRows spaces(int count)
{
    fixture::SheetRows rows{fixture::mappingCaptions()};
    for (int i = 0; i < count; ++i)
        rows << QVariantList{QStringLiteral("K%1").arg(i), QStringLiteral("单立柱")};
    return rows;
}

// A process this test started that is stopped and not yet waited for; 0 when none.
pid_t stoppedChildProcess()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().simplified().split(' ')) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
            if (pid.isEmpty() || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();   // pid (name) state ...
            if (line.mid(line.lastIndexOf(')') + 2, 1) == "T")
                return pid_t(pid.toInt());
        }
    }
    return 0;
}

// Picks the leaf class in the class picker that the import opens next.
void pickLeafClassNext()
{
    onNextModal([](QWidget *w) {
        const auto close = qScopeGuard([w] { if (w->isVisible()) w->close(); });
        auto *picker = qobject_cast<TfrmGGPClassSelect *>(w);
        QVERIFY(picker);
        picker->Tree->setCurrentItem(picker->Tree->topLevelItem(0)->child(0));
        picker->cmdSelectClick();
    });
}

}  // namespace

class TstExcelOpen : public QObject {
    Q_OBJECT
private slots:
    void openingShowsProgressAndCancels();
    void refusedFileChangesNothing_data();
    void refusedFileChangesNothing();
    void previewKeepsToUsedColumns();
    void failedSheetSwitchLeavesNothingToImport();
    void workbooksOfOtherPrograms_data();
    void workbooksOfOtherPrograms();
    void cellsWithoutValuesAreNamed();
    void slowXlsReaderShowsProgressAndCancels();
    void emptyFirstSheet_data();
    void emptyFirstSheet();
    void xlsThroughTheProgramMenu();
};

void TstExcelOpen::openingShowsProgressAndCancels()
{
    ProgramFolder folder;
    const QString first = folder.file("first.xlsx");
    fixture::writeXlsx(first, {{QStringLiteral("广告位"), spaces(3)}});
    const QString big = folder.file("big.xls");
    fixture::writeXls(big, {{QStringLiteral("广告位"), spaces(30000)}});

    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(first));
    script.clear();
    form.progressDelayMs = 0;
    bool shown = false;
    onNextModal([&shown](QWidget *w) {
        auto *box = qobject_cast<QProgressDialog *>(w);
        QVERIFY(box);
        QCOMPARE(box->labelText(), QStringLiteral("正在打开工作簿……"));
        shown = true;
        box->cancel();
    });
    QVERIFY(!form.openWorkbook(big));
    QVERIFY(shown);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.texts().join(" | ")));   // a cancel says nothing
    // The workbook opened before stays, ready to import.
    QCOMPARE(form.DBGridEh1->rowCount(), 3);
    QVERIFY(form.Button4->isEnabled());
}

void TstExcelOpen::refusedFileChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");   // how it starts
    QTest::newRow("OpenDocument spreadsheet")
        << "ods" << "确认选择的数据文件是正确的数据文件！\n这是 OpenDocument 电子表格（.ods）文件";
    QTest::newRow("full temporary folder") << "full" << "无法写入临时文件夹";
    QTest::newRow("damaged sheet") << "damaged" << "读取数据表发生错误！\r工作簿已损坏";
}

void TstExcelOpen::refusedFileChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    ProgramFolder folder;
    addSpaceClasses(folder.db());
    const QString good = folder.file("good.xlsx");
    fixture::writeXlsx(good, {{QStringLiteral("广告位"), spaces(2)}});
    const QString bad = folder.file("bad");
    if (kind == "ods") {
        fixture::writeZip(bad, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                {"content.xml", "<office:document-content/>"}});
    } else if (kind == "full") {
        fixture::writeXls(bad, {{QStringLiteral("广告位"), spaces(5000)}});
    } else {
        fixture::writeRawXlsx(bad, "<row r=\"1\"><c><v>1</v></row>");
    }

    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(good));
    {
        // A temporary folder that takes 64 KB more, as a full disk does.
        const FileSizeLimit fullDisk(kind == "full" ? 64 << 10 : RLIM_INFINITY);
        QVERIFY(!form.openWorkbook(bad));
    }
    QVERIFY2(script.texts().last().startsWith(message), qPrintable(script.texts().last()));
    QCOMPARE(script.shown().last().kind, dlg::Kind::Error);

    // Nothing changed: the workbook opened before imports as it would have.
    QCOMPARE(form.cmbTables->count(), 1);
    QVERIFY(form.Button4->isEnabled());
    form.UpdateData(QStringLiteral("00010001"));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 2);
}

void TstExcelOpen::previewKeepsToUsedColumns()
{
    // Every row holds a cell in the last column, XFD: the columns between hold nothing.
    QByteArray data = "<row r=\"1\">" + fixture::inlineCell(QStringLiteral("广告位编码")) +
                      "<c r=\"XFD1\" t=\"inlineStr\"><is><t>远处</t></is></c></row>";
    for (int r = 2; r <= 80; ++r)
        data += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                "\" t=\"inlineStr\"><is><t>C" + QByteArray::number(r) + "</t></is></c><c r=\"XFD" +
                QByteArray::number(r) + "\"><v>" + QByteArray::number(r) + "</v></c></row>";
    ProgramFolder folder;
    addSpaceClasses(folder.db());
    const QString path = folder.file("wide.xlsx");
    fixture::writeRawXlsx(path, data);

    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(path));
    QCOMPARE(form.DBGridEh1->columnCount(), 2);
    QCOMPARE(form.DBGridEh1->horizontalHeaderItem(1)->text(), QStringLiteral("远处"));
    QCOMPARE(form.DBGridEh1->item(0, 1)->text(), QStringLiteral("2"));
    QCOMPARE(form.PopupMenu1->actions().size(), 2);
    form.UpdateData(QStringLiteral("00010001"));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP where GGPCode='C80'"), 1);
}

void TstExcelOpen::failedSheetSwitchLeavesNothingToImport()
{
    ProgramFolder folder;
    addSpaceClasses(folder.db());
    const QString path = folder.file("two.xlsx");
    fixture::writeXlsx(path, {{QStringLiteral("广告位"), spaces(2)}, {QStringLiteral("空表"), {}}});

    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(path));
    form.cmbTablesClick(1);
    QVERIFY2(script.texts().last().startsWith("读取数据表发生错误！\r"), qPrintable(script.texts().last()));
    QVERIFY(!form.Button4->isEnabled());
    QCOMPARE(form.DBGridEh1->rowCount(), 0);
    form.UpdateData(QStringLiteral("00010001"));   // even when called: nothing to import
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);

    // A readable sheet makes the import possible again.
    form.cmbTablesClick(0);
    QVERIFY(form.Button4->isEnabled());
    form.UpdateData(QStringLiteral("00010001"));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 2);
}

// Workbooks saved by other programs, all from one LibreOffice sheet whose codes and
// prices are partly formulas (="GG"&TEXT(…), =1000+200), two of them errors (=NA(),
// =1/0), and whose addresses and one header are rich text: they import the values the
// sheet shows, and the rows whose mapped cells show none are skipped and named.
void TstExcelOpen::workbooksOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("Gnumeric, Excel 95, GBK") << "gnumeric_excel95.xls";
    QTest::newRow("Gnumeric, Excel 97") << "gnumeric_rich.xls";
    QTest::newRow("LibreOffice, Excel 97") << "libreoffice_formulas.xls";
}

void TstExcelOpen::workbooksOfOtherPrograms()
{
    QFETCH(QString, file);
    ProgramFolder folder;
    addSpaceClasses(folder.db());
    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY2(form.openWorkbook(QStringLiteral(SOURCE_DIR "/tests/media/fixtures/") + file),
             qPrintable(script.texts().join(" | ")));
    QCOMPARE(form.mappingCell(7, 5), QStringLiteral("详细地址(位置)"));   // a rich-text header
    form.UpdateData(QStringLiteral("00010001"));
    const QString message = script.texts().last();
    QVERIFY2(message.contains("共导入 2 行，跳过 2 行。"), qPrintable(message));
    QVERIFY2(message.contains("第4行：广告位编码（单元格 A4）无法读取：公式的结果是错误值 #N/A"), qPrintable(message));
    QVERIFY2(message.contains("第5行：刊例价（单元格 D5）无法读取：公式的结果是错误值 #DIV/0!"), qPrintable(message));
    const db::Rows rows = folder.db().query(QStringLiteral("select GGPCode, MideaType, Address, Price, Unit from TGGP order by ID"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.value(0, "GGPCode").toString(), QStringLiteral("GG001"));
    QCOMPARE(rows.value(0, "MideaType").toString(), QStringLiteral("单立柱"));
    QCOMPARE(rows.value(0, "Address").toString(), QStringLiteral("人民路口北侧"));
    QCOMPARE(rows.value(0, "Price").toDouble(), 1200.0);
    QCOMPARE(rows.value(0, "Unit").toInt(), 1);
    QCOMPARE(rows.value(1, "GGPCode").toString(), QStringLiteral("K002"));
    QCOMPARE(rows.value(1, "Address").toString(), QStringLiteral("中山东路88号"));
    QCOMPARE(rows.value(1, "Price").toDouble(), 800.5);
}

// Cells whose values the file does not hold make their rows be skipped, each named by
// its place, also when no row is left to import; a number beyond range is refused alone.
void TstExcelOpen::cellsWithoutValuesAreNamed()
{
    ProgramFolder folder;
    addSpaceClasses(folder.db());
    const QByteArray header = "<row r=\"1\">" + fixture::inlineCell(QStringLiteral("广告位编码")) +
                              fixture::inlineCell(QStringLiteral("刊例价")) + "</row>";
    // A program that writes formulas without calculating them.
    const QString uncalculated = folder.file("uncalculated.xlsx");
    fixture::writeRawXlsx(uncalculated, header + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>K1</t></is></c>"
                                                 "<c r=\"B2\"><f>1000+200</f></c></row>"
                                                 "<row r=\"3\"><c r=\"A3\"><f>\"K\"&amp;ROW()</f></c>"
                                                 "<c r=\"B3\"><v>5</v></c></row>");
    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(uncalculated));
    form.UpdateData(QStringLiteral("00010001"));
    QString message = script.texts().last();
    QVERIFY2(message.startsWith("没有导入任何数据，2 行都不能导入。"), qPrintable(message));
    QVERIFY2(message.contains("第2行：刊例价（单元格 B2）无法读取：公式没有保存计算结果"), qPrintable(message));
    QVERIFY2(message.contains("第3行：广告位编码（单元格 A3）无法读取：公式没有保存计算结果"), qPrintable(message));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);

    // The same from an .xls whose formulas were never calculated (xlwt), in an Excel 95
    // workbook whose writer counted the lengths of its texts in characters.
    const QVariant formula = QVariant::fromValue(fixture::UncalculatedFormula{});
    const QString xlwt = folder.file("xlwt.xls");
    fixture::writeXls95(xlwt, {{QStringLiteral("广告位"), {{QStringLiteral("广告位编码"), QStringLiteral("刊例价")},
                                                          {QStringLiteral("K1"), formula},
                                                          {formula, 5.0},
                                                          {QStringLiteral("K3"), 7.5}}}},
                        true);
    QVERIFY2(form.openWorkbook(xlwt), qPrintable(script.texts().join(" | ")));
    form.UpdateData(QStringLiteral("00010001"));
    message = script.texts().last();
    QVERIFY2(message.contains("共导入 1 行，跳过 2 行。"), qPrintable(message));
    QVERIFY2(message.contains("第2行：刊例价（单元格 B2）无法读取：公式没有保存计算结果"), qPrintable(message));
    QVERIFY2(message.contains("第3行：广告位编码（单元格 A3）无法读取：公式没有保存计算结果"), qPrintable(message));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP where GGPCode='K3' and Price=7.5"), 1);
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 1);

    const QString huge = folder.file("huge.xlsx");
    fixture::writeRawXlsx(huge, header + "<row r=\"2\">" + fixture::inlineCell(QStringLiteral("K1")) +
                                    "<c><v>1e400</v></c></row><row r=\"3\">" + fixture::inlineCell(QStringLiteral("K2")) +
                                    "<c><v>12.5</v></c></row>");
    QVERIFY2(form.openWorkbook(huge), qPrintable(script.texts().join(" | ")));
    form.UpdateData(QStringLiteral("00010001"));
    message = script.texts().last();
    QVERIFY2(message.contains("共导入 1 行，跳过 1 行。"), qPrintable(message));
    QVERIFY2(message.contains("第2行：刊例价（单元格 B2）无法读取：数值“1e400”超出可以表示的范围"), qPrintable(message));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP where GGPCode='K2' and Price=12.5"), 1);
}

// The .xls reader runs as a process of its own, which cannot tell how far it is: the box
// shows all the same once the delay has passed, and its 取消 ends that process.
void TstExcelOpen::slowXlsReaderShowsProgressAndCancels()
{
    ProgramFolder folder;
    const QString path = folder.file("slow.xls");
    fixture::writeXls(path, {{QStringLiteral("广告位"), spaces(3)}});

    dlg::Script script;
    TfrmExcelLoadIn form;
    QCOMPARE(form.progressDelayMs, 500);
    form.workbookLimits.maxChildSeconds = 5;   // a box that never shows fails in 5 s, not 60
    // The reading process holds still until it is ended.
    form.workbookLimits.childStarting = [] { raise(SIGSTOP); };
    QElapsedTimer clock;
    clock.start();
    pid_t reader = 0;
    qint64 shownAfter = -1;
    onNextModal([&](QWidget *w) {
        shownAfter = clock.elapsed();
        auto *box = qobject_cast<QProgressDialog *>(w);
        QVERIFY(box);
        QCOMPARE(box->labelText(), QStringLiteral("正在打开工作簿……"));
        auto *cancel = box->findChild<QPushButton *>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        reader = stoppedChildProcess();
        QVERIFY(reader > 0);
        cancel->click();
    });
    QVERIFY(!form.openWorkbook(path));
    QVERIFY2(shownAfter >= 500, qPrintable(QString::number(shownAfter)));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.texts().join(" | ")));   // a cancel says nothing
    // The process has ended and been waited for.
    QVERIFY(reader > 0);
    QCOMPARE(kill(reader, 0), -1);
    QCOMPARE(errno, ESRCH);
}

// A workbook whose first sheet is empty: every sheet is listed, the first one with data
// opens, and the empty one can still be chosen (and says why it cannot be imported).
void TstExcelOpen::emptyFirstSheet_data()
{
    QTest::addColumn<bool>("xls");
    QTest::newRow("xls") << true;
    QTest::newRow("xlsx") << false;
}

void TstExcelOpen::emptyFirstSheet()
{
    QFETCH(bool, xls);
    ProgramFolder folder;
    addSpaceClasses(folder.db());
    const QString path = folder.file(xls ? "book.xls" : "book.xlsx");
    const QVector<fixture::Sheet> sheets{{QStringLiteral("Sheet1"), {}},
                                         {QStringLiteral("空白"), {{QVariant(), QVariant()}}},
                                         {QStringLiteral("广告位"), spaces(3)}};
    xls ? fixture::writeXls(path, sheets) : fixture::writeXlsx(path, sheets);

    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY2(form.openWorkbook(path), qPrintable(script.texts().join(" | ")));
    QCOMPARE(form.cmbTables->count(), 3);
    QCOMPARE(form.cmbTables->currentIndex(), 2);
    QCOMPARE(form.cmbTables->currentText(), QStringLiteral("广告位"));
    QCOMPARE(form.DBGridEh1->rowCount(), 3);
    QCOMPARE(form.mappingCell(1, 5), QStringLiteral("广告位编码"));
    QVERIFY(form.Button4->isEnabled());

    form.cmbTablesClick(0);
    QCOMPARE(script.texts().last(), QStringLiteral("读取数据表发生错误！\r数据表是空的，没有列名称。"));
    QVERIFY(!form.Button4->isEnabled());
    form.cmbTablesClick(2);
    form.UpdateData(QStringLiteral("00010001"));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 3);

    // No sheet with data: the one message, and nothing opens.
    const QString empty = folder.file(xls ? "empty.xls" : "empty.xlsx");
    xls ? fixture::writeXls(empty, {sheets.at(0), sheets.at(1)}) : fixture::writeXlsx(empty, {sheets.at(0), sheets.at(1)});
    QVERIFY(!form.openWorkbook(empty));
    QCOMPARE(script.texts().last(), QStringLiteral("读取数据表发生错误！\r数据表是空的，没有列名称。"));
    QCOMPARE(form.cmbTables->count(), 3);   // the workbook opened before stays
}

// As a user does it: the program started as it starts (the e-map's web engine and all),
// several GB of address space reserved besides, and an .xls imported through the menu.
void TstExcelOpen::xlsThroughTheProgramMenu()
{
    const size_t reserved = size_t(8) << 30;
    void *space = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    QVERIFY(space != MAP_FAILED);
    const auto release = qScopeGuard([&] { munmap(space, reserved); });

    ProgramFolder folder;
    addSpaceClasses(folder.db());
    writeFile(AppFile("NotFirst.txt"), {});
    const QString path = folder.file("spaces.xls");
    fixture::writeXls(path, {{QStringLiteral("广告位"), spaces(20)}});
    dlg::Script script;
    shell::Recorder shellCalls;
    RegisterMainOpeners();
    const auto unregister = qScopeGuard([] {
        for (int i = 0; i < kMainCommandCount; ++i)
            RegisterOpener(MainCommand(i), nullptr);
    });
    TfrmOrvexMain main;
    CreateStartupWindows(main);
    main.showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(frmEMap && frmEMap->mapStarted(), 60000);

    script.file(path);
    bool driven = false;
    onNextModal([&](QWidget *w) {
        const auto close = qScopeGuard([w] { w->close(); });
        auto *form = qobject_cast<TfrmExcelLoadIn *>(w);
        QVERIFY(form);
        form->Button6->click();
        QVERIFY2(script.showed("请首先在广告位基本信息中建立好广告位分类，导入之前，要指定广告位所属分类！"),
                 qPrintable(script.texts().join(" | ")));
        pickLeafClassNext();
        form->Button4->click();
        driven = true;
    });
    main.commandAction(MainCommand::ExcelLoadIn)->trigger();
    QVERIFY(driven);
    QVERIFY2(script.texts().last().startsWith("导入数据结束"), qPrintable(script.texts().join(" | ")));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP where ClassCode='00010001'"), 20);
}

QTEST_MAIN(TstExcelOpen)
#include "tst_excelopen.moc"
