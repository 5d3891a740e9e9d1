// The spreadsheet import of ad spaces: the unit and matching rules, .xls and .xlsx
// imported end to end through the window, the counting of skipped rows, and damaged
// workbooks, cancels and a missing database that leave nothing written.
#include "testsupport.h"

#include <QScopeGuard>
#include "xlsfixture.h"

#include "ExcelImport.h"
#include "Workbook.h"
#include "uExcelLoadIn.h"
#include "uGGPClassSelect.h"

#include <QComboBox>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

using namespace testsupport;

namespace {

// Caption order: 编码 类别 样式 区域 方位 线路 地址 规格 刊例价 单位 备注 纬度 经度.
QVariantList space(const QVariant &code, const QVariant &price, const QVariant &unit,
                   const QVariant &address = QStringLiteral("人民路口"))
{
    return {code, QStringLiteral("单立柱"), QStringLiteral("三面翻"), QStringLiteral("城东"), QStringLiteral("北"),
            QStringLiteral("1路"), address, QStringLiteral("6x3"), price, unit, QStringLiteral("备注"), 31.25, 121.5};
}

fixture::SheetRows mixedRows()
{
    return {fixture::mappingCaptions(),
            space(1001.0, 1200.5, QStringLiteral("月")),                                   // a number as code
            space(QStringLiteral("A-2"), QVariant(), QStringLiteral("天")),                // blank price
            space(QStringLiteral("A-3"), QStringLiteral("面议"), QStringLiteral("年")),     // not a number
            space(QStringLiteral("a-2"), 10.0, QStringLiteral("月")),                      // repeats A-2
            space(QStringLiteral("OLD-1"), 10.0, QStringLiteral("月")),                    // in the database
            space(QVariant(), 10.0, QStringLiteral("月"), QStringLiteral("无编码")),        // no code
            space(QStringLiteral("A-4"), 8.0, QStringLiteral("月份"),
                  QStringLiteral("他说\"到了\"\n第二行")),                                  // quotes, line break
            space(QStringLiteral("A-5"), 9.0, QVariant())};                                // blank unit
}

void writeBook(const QString &path, bool xls, const fixture::SheetRows &rows, bool second = false)
{
    QVector<fixture::Sheet> sheets{{QStringLiteral("广告位"), rows}};
    if (second)
        sheets << fixture::Sheet{QStringLiteral("其他"), {{QStringLiteral("编号"), QStringLiteral("名称")}, {1.0, QStringLiteral("x")}}};
    xls ? fixture::writeXls(path, sheets) : fixture::writeXlsx(path, sheets);
}

// The rows as a .xlsx written by hand: a QString is an inline string, a double a
// number in its shortest text, a QByteArray a number written exactly as given.
QByteArray rawSheet(const fixture::SheetRows &rows)
{
    QByteArray data;
    for (const QVariantList &row : rows) {
        data += "<row>";
        for (const QVariant &cell : row) {
            if (cell.typeId() == QMetaType::QString)
                data += fixture::inlineCell(cell.toString());
            else if (cell.typeId() == QMetaType::QByteArray)
                data += "<c><v>" + cell.toByteArray() + "</v></c>";
            else if (cell.isValid())
                data += "<c><v>" + QByteArray::number(cell.toDouble(), 'g', QLocale::FloatingPointShortest) + "</v></c>";
            else
                data += "<c/>";
        }
        data += "</row>";
    }
    return data;
}

// Opens the workbook in the window and imports its first sheet: the last message shown.
QString importThroughWindow(const QString &path)
{
    dlg::Script script;
    TfrmExcelLoadIn form;
    if (form.openWorkbook(path))
        form.UpdateData(QStringLiteral("0001"));
    return script.texts().value(script.texts().size() - 1);
}

}  // namespace

class TstExcelLoadIn : public QObject {
    Q_OBJECT
private slots:
    void unitCodes_data();
    void unitCodes();
    void matching_data();
    void matching();
    void importsEndToEnd_data();
    void importsEndToEnd();
    void numbersAndWidthsAsTheColumnsTakeThem_data();
    void numbersAndWidthsAsTheColumnsTakeThem();
    void rowRefusedByTheDatabaseIsSkippedAlone();
    void classPickerAndMappingChecks();
    void everyRowFailingIsNoSuccess();
    void damagedWorkbooksWriteNothing();
    void cancelWritesNothing();
    void missingDatabase();
    void screenshot();
};

void TstExcelLoadIn::unitCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("天") << "天" << 0;
    QTest::newRow("月") << "月" << 1;
    QTest::newRow("年") << "年" << 2;
    QTest::newRow("longer word") << "月份" << -1;
    QTest::newRow("blank") << "" << -1;
    QTest::newRow("padded") << " 月" << -1;
}

void TstExcelLoadIn::unitCodes()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QCOMPARE(xlsimport::unitCode(text), code);
}

void TstExcelLoadIn::matching_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");   // lines 1..4, the rest stay empty
    QTest::newRow("captions") << QStringList{"区域", "广告位编码", "类别", "样式"} << QStringList{}
                              << QStringList{"广告位编码", "类别", "样式", "区域"};
    QTest::newRow("unmatched keep earlier") << QStringList{"广告位编码", "Kind"} << QStringList{"", "Kind", "", ""}
                                            << QStringList{"广告位编码", "Kind", "", ""};
    QTest::newRow("full-width brackets do not match") << QStringList{"详细地址（位置）"} << QStringList{}
                                                      << QStringList{"", "", "", ""};
}

void TstExcelLoadIn::matching()
{
    QFETCH(QStringList, columns);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QStringList mapped = before;
    xlsimport::autoMatch(columns, xlsimport::mappingLines(), mapped);
    QCOMPARE(mapped.size(), 13);
    QCOMPARE(mapped.mid(0, 4), after);
    QCOMPARE(mapped.at(6), QString());
    // Latin letters compare without case and the first of equal names wins.
    QCOMPARE(xlsimport::FindField({"Code", "PRICE", "price"}, "price"), 1);
    QCOMPARE(xlsimport::FindField({"Code"}, "名称"), -1);
    QCOMPARE(xlsimport::headerNames({"编码", "", "x"}), (QStringList{"编码", "F2", "x"}));
    QCOMPARE(xlsimport::splitMappingLine("详细地址(位置) Address CHAR N N").caption, QStringLiteral("详细地址(位置)"));
}

void TstExcelLoadIn::importsEndToEnd_data()
{
    QTest::addColumn<bool>("xls");
    QTest::newRow("xls") << true;
    QTest::newRow("xlsx") << false;
}

void TstExcelLoadIn::importsEndToEnd()
{
    QFETCH(bool, xls);
    ProgramFolder folder;
    db::Database &d = folder.db();
    addSpaceClasses(d);
    d.execute(QStringLiteral("insert into TGGP (GGPCode, ClassCode) values ('old-1', '0001')"));
    const QString path = folder.file(xls ? "import.xls" : "import.xlsx");
    writeBook(path, xls, mixedRows(), true);

    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(!form.Button4->isEnabled());
    QVERIFY(form.openWorkbook(path));
    QVERIFY(script.showed("请首先在广告位基本信息中建立好广告位分类，导入之前，要指定广告位所属分类！"));
    QVERIFY(form.Button4->isEnabled());
    QCOMPARE(form.cmbTables->count(), 2);
    QCOMPARE(form.DBGridEh1->rowCount(), 8);
    for (int line = 1; line <= 13; ++line)
        QCOMPARE(form.mappingCell(line, 5), form.mappingCell(line, 0));
    QCOMPARE(form.PopupMenu1->actions().size(), 13);

    form.UpdateData(QStringLiteral("00010001"));
    QVERIFY(!form.Button4->isEnabled());
    const QString message = script.texts().last();
    QVERIFY2(message.startsWith("导入数据结束，请在主界面中按 跟踪状态=初次录入 可查找到当前导入的记录！"), qPrintable(message));
    QVERIFY2(message.contains("共导入 6 行，跳过 2 行。"), qPrintable(message));
    QVERIFY(message.contains("第4行：刊例价“面议”不是数字"));
    QVERIFY(message.contains("第7行：广告位编码为空"));

    const db::Rows rows = d.query(QStringLiteral(
        "select GGPCode, Price, Unit, Address, ClassCode, UseStu, WD, JD, Desp, AreaClassPY, SalerID "
        "from TGGP where ClassCode='00010001' order by ID"));
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.value(0, "GGPCode").toString(), QStringLiteral("1001"));
    QCOMPARE(rows.value(0, "Price").toDouble(), 1200.5);
    QCOMPARE(rows.value(0, "Unit").toInt(), 1);
    QCOMPARE(rows.value(0, "UseStu").toInt(), 1);
    QCOMPARE(rows.value(0, "WD").toDouble(), 31.25);
    QCOMPARE(rows.value(0, "JD").toDouble(), 121.5);
    QCOMPARE(rows.value(0, "Desp").toString(), QStringLiteral("备注"));
    QVERIFY(rows.value(0, "AreaClassPY").isNull());   // filled later by the catalogue
    QCOMPARE(rows.value(1, "GGPCode").toString(), QStringLiteral("A-2"));
    QVERIFY(rows.value(1, "Price").isNull());
    QCOMPARE(rows.value(1, "Unit").toInt(), 0);
    // Codes are not checked for uniqueness: a code repeated in the sheet, or one that
    // the database already has (Latin letters without case), is imported as well.
    QCOMPARE(rows.value(2, "GGPCode").toString(), QStringLiteral("a-2"));
    QCOMPARE(rows.value(3, "GGPCode").toString(), QStringLiteral("OLD-1"));
    QCOMPARE(rows.value(4, "Address").toString(), QStringLiteral("他说\"到了\"\n第二行"));
    QCOMPARE(rows.value(4, "Unit").toInt(), -1);
    QCOMPARE(rows.value(5, "Unit").toInt(), -1);

    // Importing the same sheet again imports every row again.
    QVERIFY(form.openWorkbook(path));
    form.UpdateData(QStringLiteral("00010001"));
    QVERIFY2(script.texts().last().contains("共导入 6 行，跳过 2 行。"), qPrintable(script.texts().last()));
    QCOMPARE(count(d, "select count(*) from TGGP"), 13);
    QCOMPARE(count(d, "select count(*) from TGGP where GGPCode='A-2'"), 4);
}

void TstExcelLoadIn::numbersAndWidthsAsTheColumnsTakeThem_data()
{
    QTest::addColumn<bool>("xls");
    QTest::addColumn<QString>("longCode");   // what an 18-digit number cell gives
    // .xls holds the double nearest to it; .xlsx keeps the digits as the file spells them.
    QTest::newRow("xls") << true << "123456789012345680";
    QTest::newRow("xlsx") << false << "123456789012345678";
}

void TstExcelLoadIn::numbersAndWidthsAsTheColumnsTakeThem()
{
    QFETCH(bool, xls);
    QFETCH(QString, longCode);
    ProgramFolder folder;
    db::Database &d = folder.db();
    const double noisy = 0.1 + 0.2;   // 0.30000000000000004
    QString wide;
    for (int i = 0; i < 26; ++i)
        wide += QStringLiteral("😀");   // 52 UTF-16 units, 26 characters: within the 50 of the column
    auto row = [](const QVariant &code, const QVariant &price, const QVariant &wd, const QVariant &address) {
        QVariantList r = space(code, price, QStringLiteral("月"), address);
        r[11] = wd;
        return r;
    };
    const fixture::SheetRows rows{
        fixture::mappingCaptions(),
        row(12345678901.0, 30.65788, noisy, QStringLiteral("人民路口")),
        row(QByteArray("123456789012345678"), 1200.0, 31.25, wide),
        row(noisy, 10.0, 31.25, QStringLiteral("小数编码")),
        row(QStringLiteral("INF-1"), QStringLiteral("inf"), 31.25, QStringLiteral("x")),
        row(QStringLiteral("NAN-1"), 10.0, QStringLiteral("nan"), QStringLiteral("x")),
        row(QStringLiteral("INF-2"), QStringLiteral("-inf"), 31.25, QStringLiteral("x"))};
    const QString path = folder.file(xls ? "numbers.xls" : "numbers.xlsx");
    if (xls) {
        fixture::SheetRows binary = rows;
        binary[2][0] = 123456789012345678.0;
        fixture::writeXls(path, {{QStringLiteral("广告位"), binary}});
    } else {
        fixture::writeRawXlsx(path, rawSheet(rows));
    }

    const QString message = importThroughWindow(path);
    QVERIFY2(message.contains("共导入 3 行，跳过 3 行。"), qPrintable(message));
    // Only finite numbers are numbers.
    QVERIFY2(message.contains("第5行：刊例价“inf”不是数字"), qPrintable(message));
    QVERIFY(message.contains("第6行：纬度“nan”不是数字"));
    QVERIFY(message.contains("第7行：刊例价“-inf”不是数字"));

    const db::Rows written = d.query(QStringLiteral("select GGPCode, Price, WD, Address from TGGP order by ID"));
    QCOMPARE(written.size(), 3);
    QCOMPARE(written.value(0, "GGPCode").toString(), QStringLiteral("12345678901"));
    // Exact: a number read back as text and parsed again is the same double.
    QVERIFY2(written.value(0, "Price").toDouble() == 30.65788, qPrintable(written.value(0, "Price").toString()));
    QVERIFY2(written.value(0, "WD").toDouble() == noisy, qPrintable(written.value(0, "WD").toString()));
    QCOMPARE(written.value(1, "GGPCode").toString(), longCode);
    QCOMPARE(written.value(1, "Address").toString(), wide);
    QCOMPARE(written.value(2, "GGPCode").toString(), QStringLiteral("0.30000000000000004"));
}

void TstExcelLoadIn::rowRefusedByTheDatabaseIsSkippedAlone()
{
    ProgramFolder folder;
    db::Database &d = folder.db();
    // RAISE(FAIL) keeps what its statement did before it: only the row's savepoint
    // takes the half-written row back.
    d.execute(QStringLiteral("create trigger RefuseBad after insert on TGGP when new.GGPCode='BAD' "
                             "begin select raise(FAIL, '不接受此编码'); end"));
    // Enough rows for whole batches and a remainder; refused rows in both.
    fixture::SheetRows rows{fixture::mappingCaptions()};
    for (int i = 0; i < 150; ++i)
        rows << space(QStringLiteral("G-%1").arg(i), 1.0, QStringLiteral("月"));
    rows[2][0] = QStringLiteral("BAD");     // sheet row 3, in the first batch
    rows[4][0] = QVariant();                // sheet row 5: refused before the database
    rows[142][0] = QStringLiteral("BAD");   // sheet row 143, in the last rows
    const QString path = folder.file("refused.xlsx");
    writeBook(path, false, rows);
    const QString message = importThroughWindow(path);
    QVERIFY2(message.contains("共导入 147 行，跳过 3 行。"), qPrintable(message));
    const qsizetype first = message.indexOf("第3行：写入失败：");
    QVERIFY2(first > 0 && message.contains("不接受此编码"), qPrintable(message));
    QVERIFY2(message.indexOf("第5行：广告位编码为空") > first, qPrintable(message));   // in sheet order
    QVERIFY(message.contains("第143行：写入失败："));
    QCOMPARE(count(d, "select count(*) from TGGP where GGPCode='BAD'"), 0);
    QCOMPARE(count(d, "select count(*) from TGGP"), 147);
    QCOMPARE(count(d, "select count(distinct GGPCode) from TGGP"), 147);   // none written twice
    QVERIFY(!d.inTransaction());
}

void TstExcelLoadIn::classPickerAndMappingChecks()
{
    ProgramFolder folder;
    addSpaceClasses(folder.db());
    const QString path = folder.file("pick.xlsx");
    writeBook(path, false, mixedRows(), true);
    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(path));

    // Another sheet keeps the mappings, which that sheet cannot serve.
    form.cmbTablesClick(1);
    QCOMPARE(form.sheetColumns(), (QStringList{"编号", "名称"}));
    QCOMPARE(form.PopupMenu1->actions().first()->text(), QStringLiteral("编号"));
    form.Button4Click();
    QVERIFY(script.texts().last().contains("当前数据表中没有对应的列[广告位编码]"));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);

    // No code column: the import does not start. A line is mapped through the menu.
    form.cmbTablesClick(0);
    form.Grid->item(0, 5)->setText(QString());
    form.Button4Click();
    QVERIFY(script.showed("广告位编码 是系统关键信息，用来标志广告位的唯一性，必须指定对应的字段！"));
    form.Grid->setCurrentCell(0, 0);
    form.PopupMenu1->actions().first()->trigger();
    QCOMPARE(form.mappingCell(1, 5), QStringLiteral("广告位编码"));

    // The class comes from the class picker; leaving it writes nothing.
    onNextModal([](QWidget *w) { w->close(); });
    form.Button4Click();
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);
    onNextModal([](QWidget *w) {
        // A failed check must not leave the dialog open.
        const auto close = qScopeGuard([w] { if (w->isVisible()) w->close(); });
        auto *picker = qobject_cast<TfrmGGPClassSelect *>(w);
        QVERIFY(picker);
        QTreeWidgetItem *leaf = picker->Tree->topLevelItem(0)->child(0);
        picker->Tree->setCurrentItem(leaf);
        picker->cmdSelectClick();
    });
    form.Button4Click();
    QCOMPARE(count(folder.db(), "select count(*) from TGGP where ClassCode='00010001'"), 6);
}

void TstExcelLoadIn::everyRowFailingIsNoSuccess()
{
    ProgramFolder folder;
    const QString path = folder.file("bad.xlsx");
    writeBook(path, false,
              {fixture::mappingCaptions(), space(QVariant(), 1.0, QStringLiteral("月")),
               space(QStringLiteral("L-1"), 1.0, QStringLiteral("月"), QString(60, QChar(u'长')))});
    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(path));
    form.UpdateData(QStringLiteral("0001"));
    const QString message = script.texts().last();
    QVERIFY2(message.startsWith("没有导入任何数据，2 行都不能导入。"), qPrintable(message));
    QVERIFY(message.contains("第3行：详细地址(位置)超过50个字"));
    QCOMPARE(script.shown().last().kind, dlg::Kind::Warning);
    QVERIFY(form.Button4->isEnabled());

    // A sheet with a header only.
    writeBook(path, false, {fixture::mappingCaptions()});
    QVERIFY(form.openWorkbook(path));
    form.UpdateData(QStringLiteral("0001"));
    QCOMPARE(script.texts().last(), QStringLiteral("数据表中没有可导入的数据行！"));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);
}

void TstExcelLoadIn::damagedWorkbooksWriteNothing()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmExcelLoadIn form;

    // Not a workbook at all.
    const QString text = writeFile(folder.file("not.xls"), "编码,地址\r\n1,2\r\n");
    QVERIFY(!form.openWorkbook(text));
    QVERIFY(script.texts().last().startsWith("确认选择的数据文件是正确的数据文件！\n"));
    QVERIFY(!form.Button4->isEnabled());

    // A sheet that breaks off after the rows the window shows: found by the import,
    // which then writes none of the rows before the damage.
    QByteArray data = "<row>";
    for (const QVariant &c : fixture::mappingCaptions())
        data += fixture::inlineCell(c.toString());
    data += "</row>";
    for (int i = 0; i < 700; ++i)
        data += "<row>" + fixture::inlineCell(QStringLiteral("S%1").arg(i)) + "</row>";
    data += "<row><c t=\"s\"><v>99</v></c></row>";
    const QString broken = folder.file("broken.xlsx");
    fixture::writeRawXlsx(broken, data);
    QVERIFY(form.openWorkbook(broken));
    QCOMPARE(form.DBGridEh1->rowCount(), TfrmExcelLoadIn::kPreviewRows);
    form.UpdateData(QStringLiteral("0001"));
    QVERIFY2(script.texts().last().startsWith("读取数据表发生错误！\r"), qPrintable(script.texts().last()));
    QVERIFY(script.texts().last().endsWith("没有写入任何数据。"));
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);
    QVERIFY(form.Button4->isEnabled());
}

void TstExcelLoadIn::cancelWritesNothing()
{
    ProgramFolder folder;
    {
        // Through the window: the progress box's 取消 rolls the import back.
        fixture::SheetRows many{fixture::mappingCaptions()};
        for (int i = 0; i < 2000; ++i)
            many << space(QStringLiteral("P%1").arg(i), 1.0, QStringLiteral("天"));
        const QString path = folder.file("many.xlsx");
        writeBook(path, false, many);
        dlg::Script script;
        TfrmExcelLoadIn form;
        QVERIFY(form.openWorkbook(path));
        form.progressDelayMs = 0;
        bool shown = false;
        onNextModal([&shown](QWidget *w) {
            auto *box = qobject_cast<QProgressDialog *>(w);
            QVERIFY(box);
            QCOMPARE(box->labelText(), QStringLiteral("正在导入数据……"));
            shown = true;
            box->cancel();
        });
        form.UpdateData(QStringLiteral("0001"));
        QVERIFY(shown);
        QCOMPARE(script.texts().last(), QStringLiteral("导入已取消，没有写入任何数据。"));
        QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);
        QVERIFY(form.Button4->isEnabled());
    }
    fixture::SheetRows rows{fixture::mappingCaptions()};
    for (int i = 0; i < 1000; ++i)
        rows << space(QStringLiteral("C%1").arg(i), 1.0, QStringLiteral("天"));
    const QString path = folder.file("big.xls");
    writeBook(path, true, rows);
    auto book = wb::Workbook::open(path);
    auto sheet = book->readSheet(0);
    QStringList mapped;
    QStringList columns;
    for (const QVariant &c : fixture::mappingCaptions())
        columns << c.toString();
    xlsimport::autoMatch(columns, xlsimport::mappingLines(), mapped);
    int calls = 0;
    const auto result = xlsimport::importRows(folder.db(), *sheet, columns, mapped, "0001", [&calls](double part) {
        [&] { QVERIFY(part > 0 && part < 1); }();
        return ++calls < 3;
    });
    QCOMPARE(result.outcome, xlsimport::Result::Cancelled);
    QCOMPARE(result.written, 0);
    QCOMPARE(count(folder.db(), "select count(*) from TGGP"), 0);
    QVERIFY(!folder.db().inTransaction());
}

void TstExcelLoadIn::missingDatabase()
{
    ProgramFolder folder(false);
    QFile::remove(folder.file("DB/ZYDB.dat"));
    dlg::Script script;
    TDM dm;
    dm.DataModuleCreate();
    const QString path = folder.file("x.xlsx");
    writeBook(path, false, mixedRows());
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(path));
    form.UpdateData(QStringLiteral("0001"));
    QVERIFY2(script.texts().last().startsWith("存储数据发生错误！"), qPrintable(script.texts().last()));
}

void TstExcelLoadIn::screenshot()
{
    ProgramFolder folder;
    const QString path = folder.file("shot.xlsx");
    writeBook(path, false, mixedRows(), true);
    dlg::Script script;
    TfrmExcelLoadIn form;
    QVERIFY(form.openWorkbook(path));
    grabIfAsked(&form, QStringLiteral("excelloadin.png"));
    // What a user sees: Chinese captions only, every button within the window.
    for (QPushButton *b : form.findChildren<QPushButton *>())
        QVERIFY2(!b->text().contains(QRegularExpression("^[A-Za-z ]+$")), qPrintable(b->text()));
    QVERIFY(form.Grid->isColumnHidden(3) && form.Grid->isColumnHidden(4));
    QCOMPARE(form.Grid->horizontalHeaderItem(5)->text(), QStringLiteral("对应Excel列"));
}

QTEST_MAIN(TstExcelLoadIn)
#include "tst_excelloadin.moc"
