// Opening workbooks in the import window: progress and cancel while a workbook opens, a
// refused file that leaves the open workbook as it was, messages that say what happened,
// a preview of the used columns only, a sheet switch that fails, cells the reader cannot
// read, and an .xls imported through the program's own menu.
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
    void cellsNotReadAreNamed();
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

// A workbook saved by a spreadsheet program: addresses in rich text (parts bold or
// coloured), and one row whose address and price are formulas, which the .xls reader
// cannot read.
void TstExcelOpen::cellsNotReadAreNamed()
{
    ProgramFolder folder;
    addSpaceClasses(folder.db());
    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(QStringLiteral(SOURCE_DIR "/tests/media/fixtures/rich_formula.xls")));
    form.UpdateData(QStringLiteral("00010001"));
    const QString message = script.texts().last();
    QVERIFY2(message.contains("有 2 个单元格（公式或旧式带格式文字）无法读取"), qPrintable(message));
    QCOMPARE(script.shown().last().kind, dlg::Kind::Warning);
    const db::Rows rows = folder.db().query(QStringLiteral("select GGPCode, Address from TGGP order by ID"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.value(0, "Address").toString(), QStringLiteral("人民路口北侧"));
    QCOMPARE(rows.value(1, "Address").toString(), QStringLiteral("中山东路88号"));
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
