// The workbook reader: .xls and .xlsx cells as texts, several sheets, damaged and
// hostile files, and the fuzz entry point over fixtures and their mutations.
#include "Workbook.h"
#include "WorkbookFuzz.h"
#include "testsupport.h"
#include "xlsfixture.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mman.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_SANITIZERS 1
#endif
#endif


namespace {

struct ReadRow {
    int row;
    QStringList cells;
};

QVector<ReadRow> readAll(wb::Workbook &book, int sheet)
{
    QVector<ReadRow> out;
    auto reader = book.readSheet(sheet);
    int row = 0;
    QStringList cells;
    while (reader->nextRow(row, cells))
        out.push_back({row, cells});
    return out;
}

QVector<fixture::Sheet> sampleSheets()
{
    return {{QStringLiteral("广告位"),
             {{QStringLiteral("广告位编码"), QStringLiteral("刊例价"), QStringLiteral("日期"), QStringLiteral("启用"),
               QStringLiteral("备注")},
              {1001.0, 12.5, QDate(2024, 3, 5), true, QStringLiteral("说\"明\"\n第二行")},
              {QStringLiteral("A-2"), QVariant(), QDateTime(QDate(2024, 3, 5), QTime(10, 30)), false,
               QStringLiteral("灯箱")},
              {},
              {QVariant(), QVariant(), QVariant(), QVariant(), QStringLiteral("只有备注")}}},
            {QStringLiteral("第二页"), {{QStringLiteral("x")}, {-3.0}}}};
}

}  // namespace

class TstWorkbook : public QObject {
    Q_OBJECT
private slots:
    void numberAndDateTexts_data();
    void numberAndDateTexts();
    void readsBothFormats_data();
    void readsBothFormats();
    void keptFixtures_data();
    void keptFixtures();
    void inlineAndSharedStringsWithPhonetics();
    void filesOfOtherPrograms_data();
    void filesOfOtherPrograms();
    void valuesTheFileDoesNotHold();
    void formulasNeverCalculated_data();
    void formulasNeverCalculated();
    void numbersThatAreNoNumbers();
    void excel95LengthsInCharacters_data();
    void excel95LengthsInCharacters();
    void excel95TextThatDoesNotConvert();
    void excel95RecordTheReaderGivesUpOn();
    void cellFarRightIsOneCell();
    void emptyRowsStreamToTheLastRow();
    void refusesDamagedAndHostileFiles_data();
    void refusesDamagedAndHostileFiles();
    void xlsInAProgramOfSeveralGigabytes();
    void fullTemporaryFolderIsNoDamage();
    void openingCancels_data();
    void openingCancels();
    void fuzzEntryOverFixturesAndMutations();

private:
    QTemporaryDir m_dir;
};

void TstWorkbook::numberAndDateTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole number") << 1001.0 << false << "1001";
    QTest::newRow("fraction") << 12.5 << false << "12.5";
    QTest::newRow("negative") << -3.0 << false << "-3";
    // The shortest text that reads back as the same double; whole numbers keep their digits.
    QTest::newRow("binary fraction noise") << 0.1 + 0.2 << false << "0.30000000000000004";
    QTest::newRow("seven significant digits") << 30.65788 << false << "30.65788";
    QTest::newRow("eleven digits") << 12345678901.0 << false << "12345678901";
    QTest::newRow("eighteen digits") << 123456789012345678.0 << false << "123456789012345680";
    QTest::newRow("beyond 64 bits") << 1e20 << false << "1e+20";
    QTest::newRow("date") << 45356.0 << true << "2024-03-05";
    QTest::newRow("date and time") << 45356.4375 << true << "2024-03-05 10:30:00";
    QTest::newRow("before the false leap day") << 59.0 << true << "1900-02-28";
    QTest::newRow("after it") << 61.0 << true << "1900-03-01";
}

void TstWorkbook::numberAndDateTexts()
{
    QFETCH(double, value);
    QFETCH(bool, date);
    QFETCH(QString, text);
    QCOMPARE(date ? wb::dateText(value) : wb::numberText(value), text);
}

void TstWorkbook::readsBothFormats_data()
{
    QTest::addColumn<bool>("xls");
    QTest::newRow("xls") << true;
    QTest::newRow("xlsx") << false;
}

void TstWorkbook::readsBothFormats()
{
    QFETCH(bool, xls);
    // The name says nothing: the format is told by the content.
    const QString path = m_dir.filePath(xls ? "book.dat" : "book.xls");
    if (xls)
        fixture::writeXls(path, sampleSheets());
    else
        fixture::writeXlsx(path, sampleSheets());
    auto book = wb::Workbook::open(path);
    QCOMPARE(book->sheetNames(), (QStringList{"广告位", "第二页"}));

    const auto rows = readAll(*book, 0);
    QCOMPARE(rows.size(), 4);   // the empty row is not returned
    QCOMPARE(rows[0].cells, (QStringList{"广告位编码", "刊例价", "日期", "启用", "备注"}));
    QCOMPARE(rows[1].row, 1);
    QCOMPARE(rows[1].cells.value(0), QStringLiteral("1001"));
    QCOMPARE(rows[1].cells.value(1), QStringLiteral("12.5"));
    QCOMPARE(rows[1].cells.value(2), QStringLiteral("2024-03-05"));
    QCOMPARE(rows[1].cells.value(4), QStringLiteral("说\"明\"\n第二行"));
    QCOMPARE(rows[2].cells.value(1), QString());
    // freexl shows a date as its cell format does (the fixture's is date-only); the
    // .xlsx reader gives the time that the value holds.
    QCOMPARE(rows[2].cells.value(2), xls ? QStringLiteral("2024-03-05") : QStringLiteral("2024-03-05 10:30:00"));
    QCOMPARE(rows[3].row, 4);
    QCOMPARE(rows[3].cells, (QStringList{"", "", "", "", "只有备注"}));
    if (!xls) {   // freexl gives booleans as numbers
        QCOMPARE(rows[1].cells.value(3), QStringLiteral("TRUE"));
        QCOMPARE(rows[2].cells.value(3), QStringLiteral("FALSE"));
    }

    const auto second = readAll(*book, 1);
    QCOMPARE(second.size(), 2);
    QCOMPARE(second[1].cells, QStringList{"-3"});
    QVERIFY_THROWS_EXCEPTION(wb::WorkbookError, book->readSheet(2));
}

void TstWorkbook::keptFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xls") << "spaces.xls";
    QTest::newRow("xlsx") << "spaces.xlsx";
}

void TstWorkbook::keptFixtures()
{
    QFETCH(QString, file);
    auto book = wb::Workbook::open(QStringLiteral(SOURCE_DIR "/tests/platform/fixtures/") + file);
    QCOMPARE(book->sheetNames(), (QStringList{"广告位", "Sheet2"}));
    const auto rows = readAll(*book, 0);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1].cells, (QStringList{"1001", "1200.5", "月", "人民路\"口\"\n北侧"}));
    QCOMPARE(rows[2].cells, (QStringList{"A-2", "", "天", "2024-03-05"}));
    QCOMPARE(readAll(*book, 1).value(0).cells.value(1), QStringLiteral("-3"));
}

void TstWorkbook::inlineAndSharedStringsWithPhonetics()
{
    const QString path = m_dir.filePath("inline.xlsx");
    fixture::writeRawXlsx(
        path,
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>甲</t></is></c><c r=\"C1\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"3\"><c t=\"inlineStr\"><is><r><t>富</t></r><r><t>文本</t></r><rPh><t>ふ</t></rPh></is></c>"
        "<c t=\"str\"><f>A1</f><v>公式</v></c><c t=\"e\"><v>#N/A</v></c><c t=\"b\"><v>1</v></c></row>",
        {{"xl/sharedStrings.xml",
          "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<si><r><t>共</t></r><r><t xml:space=\"preserve\"> 享</t></r><rPh><t>x</t></rPh></si></sst>"}},
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Target=\"sharedStrings.xml\"/></Relationships>");
    auto book = wb::Workbook::open(path);
    const auto rows = readAll(*book, 0);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].cells, (QStringList{"甲", "", "共 享"}));
    QCOMPARE(rows[1].row, 2);
    QCOMPARE(rows[1].cells, (QStringList{"富文本", "公式", "", "TRUE"}));   // an error is no value
}

// Sheets saved by other programs, all from one LibreOffice sheet: codes made by a formula
// (="GG"&TEXT(…)), a price =1000+200, a boolean =1=1, errors (=NA(), =1/0), a text
// formula, and texts with formatting runs (in the header too). Gnumeric keeps such texts
// in records of their own, in Excel 95 files as in Excel 97 ones, and writes Excel 95
// texts in the GBK code page.
void TstWorkbook::filesOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("Gnumeric, Excel 95") << "gnumeric_excel95.xls";
    QTest::newRow("Gnumeric, Excel 97") << "gnumeric_rich.xls";
    QTest::newRow("LibreOffice, Excel 97") << "libreoffice_formulas.xls";
}

void TstWorkbook::filesOfOtherPrograms()
{
    QFETCH(QString, file);
    auto book = wb::Workbook::open(QStringLiteral(SOURCE_DIR "/tests/media/fixtures/") + file);
    QCOMPARE(book->sheetNames(), QStringList{"广告位"});
    const auto rows = readAll(*book, 0);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0].cells, (QStringList{"广告位编码", "类别", "详细地址(位置)", "刊例价", "计价单位", "备注描述"}));
    QCOMPARE(rows[1].cells, (QStringList{"GG001", "单立柱", "人民路口北侧", "1200", "月", "TRUE"}));
    QCOMPARE(rows[2].cells, (QStringList{"K002", "灯箱", "中山东路88号", "800.5", "年", "临街"}));
    QCOMPARE(rows[3].cells, (QStringList{"", "三面翻", "解放路", "500"}));
    QCOMPARE(rows[4].cells, (QStringList{"K004", "单立柱", "滨江大道"}));
    // The errors the sheet shows are no values.
    auto sheet = book->readSheet(0);
    wb::Row row;
    while (sheet->next(row) && row.number < 3) {
    }
    QCOMPARE(row.unreadReason(0), QStringLiteral("公式的结果是错误值 #N/A"));
    QVERIFY(sheet->next(row));
    QCOMPARE(row.unreadReason(3), QStringLiteral("公式的结果是错误值 #DIV/0!"));
}

// What the file does not hold comes as an unread cell with its reason, and only that
// cell: a formula saved without its result, a number beyond the range of a double.
// Booleans of an .xls read as those of an .xlsx.
void TstWorkbook::valuesTheFileDoesNotHold()
{
    const QString xlsx = m_dir.filePath("unheld.xlsx");
    fixture::writeRawXlsx(xlsx, "<row r=\"1\"><c r=\"A1\"><f>1000+200</f></c><c r=\"B1\"><v>1e400</v></c>"
                                "<c r=\"C1\"><v>-1E+309</v></c><c r=\"D1\"><v>1e-400</v></c><c r=\"E1\"><v>5</v></c></row>"
                                "<row r=\"2\"><c r=\"C2\" t=\"str\"><f>\"\"</f><v></v></c></row>");
    auto book = wb::Workbook::open(xlsx);
    auto sheet = book->readSheet(0);
    wb::Row row;
    QVERIFY(sheet->next(row));
    QCOMPARE(row.columns, (QVector<int>{3, 4}));
    QCOMPARE(row.texts, (QStringList{"0", "5"}));   // below the smallest double: zero
    QCOMPARE(row.unread.size(), 3);
    QCOMPARE(row.unreadReason(0), QStringLiteral("公式没有保存计算结果"));
    QCOMPARE(row.unreadReason(1), QStringLiteral("数值“1e400”超出可以表示的范围"));
    QVERIFY(row.unreadReason(2).startsWith("数值“-1E+309”"));
    QVERIFY(row.unreadReason(4).isEmpty());
    QVERIFY(!sheet->next(row));   // a formula whose result is an empty text is an empty cell

    // An .xls formula whose text result (the STRING record after it) is missing.
    QFile lo(QStringLiteral(SOURCE_DIR "/tests/media/fixtures/libreoffice_formulas.xls"));
    QVERIFY(lo.open(QIODevice::ReadOnly));
    QByteArray bytes = lo.readAll();
    const QByteArray stringRecord = QByteArray::fromHex("0702080005000047473030");   // "GG001"
    QCOMPARE(bytes.count(stringRecord), 1);
    bytes.replace(bytes.indexOf(stringRecord), 2, QByteArray::fromHex("6208"));   // a record read by no one
    const QString xls = m_dir.filePath("unheld.xls");
    QFile out(xls);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    auto broken = wb::Workbook::open(xls);
    sheet = broken->readSheet(0);
    QVERIFY(sheet->next(row));
    QVERIFY(sheet->next(row));
    QCOMPARE(row.number, 1);
    QCOMPARE(row.unreadReason(0), QStringLiteral("公式没有保存计算结果"));
    QCOMPARE(row.text(3), QStringLiteral("1200"));

    // Booleans Gnumeric saved as such, beside the largest double.
    const auto rows = readAll(*wb::Workbook::open(QStringLiteral(SOURCE_DIR "/tests/media/fixtures/gnumeric_booleans.xls")), 0);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1].cells, (QStringList{"K1", "TRUE", "1e+308"}));
    QCOMPARE(rows[2].cells, (QStringList{"K2", "FALSE", "5"}));
}

void TstWorkbook::formulasNeverCalculated_data()
{
    QTest::addColumn<bool>("excel95");
    QTest::newRow("Excel 97") << false;
    QTest::newRow("Excel 95, GBK") << true;
}

// Libraries that do not calculate (xlwt) keep the empty text as every formula's result:
// "not calculated". Such a cell is unread, with its reason, never a blank.
void TstWorkbook::formulasNeverCalculated()
{
    QFETCH(bool, excel95);
    const QVariant formula = QVariant::fromValue(fixture::UncalculatedFormula{});
    const QString path = m_dir.filePath(excel95 ? "xlwt95.xls" : "xlwt.xls");
    const QVector<fixture::Sheet> sheets{{QStringLiteral("广告位"),
                                          {{QStringLiteral("广告位编码"), QStringLiteral("规格尺寸"), QStringLiteral("刊例价")},
                                           {QStringLiteral("GG0001"), formula, 1200.0},
                                           {formula, QStringLiteral("3x6"), formula}}}};
    excel95 ? fixture::writeXls95(path, sheets) : fixture::writeXls(path, sheets);
    auto book = wb::Workbook::open(path);
    QCOMPARE(book->sheetNames(), QStringList{"广告位"});
    auto sheet = book->readSheet(0);
    wb::Row row;
    QVERIFY(sheet->next(row));
    QCOMPARE(row.texts, (QStringList{"广告位编码", "规格尺寸", "刊例价"}));
    QVERIFY(sheet->next(row));
    QCOMPARE(row.text(0), QStringLiteral("GG0001"));
    QCOMPARE(row.unreadReason(1), QStringLiteral("公式没有保存计算结果"));
    QCOMPARE(row.text(2), QStringLiteral("1200"));
    QVERIFY(sheet->next(row));
    QCOMPARE(row.unreadReason(0), QStringLiteral("公式没有保存计算结果"));
    QCOMPARE(row.text(1), QStringLiteral("3x6"));
    QCOMPARE(row.unreadReason(2), QStringLiteral("公式没有保存计算结果"));
    QVERIFY(!sheet->next(row));
}

// A number cell that holds no number, or an infinite one, is unread: only that cell.
void TstWorkbook::numbersThatAreNoNumbers()
{
    const QString path = m_dir.filePath("nan.xlsx");
    fixture::writeRawXlsx(path, "<row r=\"1\"><c r=\"A1\"><v>NaN</v></c><c r=\"B1\"><v>-nan</v></c>"
                                "<c r=\"C1\"><v>INF</v></c><c r=\"D1\"><v>-Infinity</v></c><c r=\"E1\"><v>5</v></c></row>");
    auto book = wb::Workbook::open(path);
    auto sheet = book->readSheet(0);
    wb::Row row;
    QVERIFY(sheet->next(row));
    QCOMPARE(row.columns, QVector<int>{4});
    QCOMPARE(row.texts, QStringList{"5"});
    QCOMPARE(row.unreadReason(0), QStringLiteral("数值“NaN”不是一个数"));
    QCOMPARE(row.unreadReason(1), QStringLiteral("数值“-nan”不是一个数"));
    QCOMPARE(row.unreadReason(2), QStringLiteral("数值“INF”超出可以表示的范围"));
    QCOMPARE(row.unreadReason(3), QStringLiteral("数值“-Infinity”超出可以表示的范围"));
}

void TstWorkbook::excel95LengthsInCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("three characters") << QStringLiteral("广告位");
    QTest::newRow("two characters") << QStringLiteral("广告");
    QTest::newRow("letters") << QStringLiteral("Sheet1");
}

// Excel 95 writers that count a GBK text's length in characters: the name and the texts
// read whole, whatever their number of characters.
void TstWorkbook::excel95LengthsInCharacters()
{
    QFETCH(QString, name);
    const QString path = m_dir.filePath("chars95.xls");
    fixture::writeXls95(path, {{name, {{QStringLiteral("广告位编码"), QStringLiteral("详细地址(位置)")},
                                       {QStringLiteral("GG01"), QStringLiteral("人民路口北侧")}}}},
                        true);
    std::unique_ptr<wb::Workbook> book;
    try {
        book = wb::Workbook::open(path);
    } catch (const wb::WorkbookError &e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(book->sheetNames(), QStringList{name});
    const auto rows = readAll(*book, 0);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].cells, (QStringList{"广告位编码", "详细地址(位置)"}));
    QCOMPARE(rows[1].cells, (QStringList{"GG01", "人民路口北侧"}));
}

// A text that is no GBK: the reader says which cell it cannot read.
void TstWorkbook::excel95TextThatDoesNotConvert()
{
    const QString path = m_dir.filePath("bad95.xls");
    fixture::writeXls95(path, {{QStringLiteral("广告位"), {{QStringLiteral("编码")}, {QStringLiteral("灯箱")}}}});
    QByteArray bytes = testsupport::readFile(path);
    const QByteArray lamp = QByteArray::fromHex("B5C6CFE4");   // 灯箱
    QCOMPARE(bytes.count(lamp), 1);
    bytes.replace(lamp, QByteArray::fromHex("8120CFE4"));       // a lead byte without its trail byte
    testsupport::writeFile(path, bytes);
    try {
        wb::Workbook::open(path);
        QFAIL("opened");
    } catch (const wb::WorkbookError &e) {
        QCOMPARE(e.message(), QStringLiteral("工作簿已损坏，无法读取：单元格 A2 的文字无法按代码页 936 读取"));
    }
}

// freexl takes an Excel 95 number format's first character for its length and reads
// on into what earlier records left in its buffer; where that cuts a GBK character in
// two, it gives up on the whole workbook without a word. The reader says so.
void TstWorkbook::excel95RecordTheReaderGivesUpOn()
{
    const auto record = [](quint16 type, const QByteArray &body) {
        QByteArray r(4, '\0');
        qToLittleEndian(type, r.data());
        qToLittleEndian(quint16(body.size()), r.data() + 2);
        return r + body;
    };
    // A user name of 37 letters and 广; then the format "#0", read as 35 bytes from its start.
    const QByteArray writeAccess = QByteArray(37, 'a') + QByteArray::fromHex("B9E3") + QByteArray(20, ' ');
    const QByteArray format = QByteArray::fromHex("A400") + '\x02' + QByteArray("#0");
    const QString path = m_dir.filePath("format95.xls");
    fixture::writeXls95(path, {{QStringLiteral("广告位"), {{QStringLiteral("编码")}}}}, false,
                        record(0x005C, writeAccess) + record(0x041E, format));
    try {
        wb::Workbook::open(path);
        QFAIL("opened");
    } catch (const wb::WorkbookError &e) {
        QCOMPARE(e.message(), QStringLiteral("工作簿已损坏，无法读取：读取程序不能解读文件中的某个记录，工作表无法读取"));
    }
}

// A row holds the cells used: one in column XFD is one cell, not 16,384.
void TstWorkbook::cellFarRightIsOneCell()
{
    const QString path = m_dir.filePath("wide.xlsx");
    fixture::writeRawXlsx(path, "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>头</t></is></c>"
                                "<c r=\"XFD1\"><v>7</v></c></row>"
                                "<row r=\"2\"><c r=\"XFD2\"><v>8</v></c><c r=\"B2\"><v>9</v></c></row>");
    auto book = wb::Workbook::open(path);
    auto sheet = book->readSheet(0);
    wb::Row row;
    QVERIFY(sheet->next(row));
    QCOMPARE(row.columns, (QVector<int>{0, 16383}));
    QCOMPARE(row.texts, (QStringList{"头", "7"}));
    QVERIFY(sheet->next(row));
    QCOMPARE(row.columns, (QVector<int>{1, 16383}));   // in column order, however written
    QCOMPARE(row.text(16383), QStringLiteral("8"));
    QCOMPARE(row.text(2), QString());
    QCOMPARE(wb::cellReference(row.number, 16383), QStringLiteral("XFD2"));
}

void TstWorkbook::emptyRowsStreamToTheLastRow()
{
    // A sheet that declares every one of its 1,048,576 rows, with data in the first
    // and the last only.
    QByteArray data = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>头</t></is></c></row>";
    data.reserve(40 * 1048576);
    for (int r = 2; r < 1048576; ++r)
        data += "<row r=\"" + QByteArray::number(r) + "\"/>";
    data += "<row r=\"1048576\"><c r=\"XFD1048576\"><v>7</v></c><c r=\"XFE1048576\"><v>8</v></c></row>";
    const QString path = m_dir.filePath("tall.xlsx");
    fixture::writeRawXlsx(path, data);
    data.clear();
    data.squeeze();

    auto book = wb::Workbook::open(path);
    auto reader = book->readSheet(0);
    int row = 0;
    QStringList cells;
    QVERIFY(reader->nextRow(row, cells));
    QVERIFY(reader->nextRow(row, cells));
    QCOMPARE(row, 1048575);
    QCOMPARE(cells.size(), 16384);   // the cell beyond column XFD is dropped
    QCOMPARE(cells.last(), QStringLiteral("7"));
    QVERIFY(!reader->nextRow(row, cells));
    QCOMPARE(reader->progress(), 1.0);
}

void TstWorkbook::refusesDamagedAndHostileFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("text file") << "text" << "不是 Excel 工作簿";
    QTest::newRow("OpenDocument spreadsheet") << "ods" << "OpenDocument 电子表格（.ods）";
    QTest::newRow("deep nesting") << "deep" << "嵌套超过 64 层";
    QTest::newRow("millions of empty shared strings") << "empty strings" << "共享文字超过 4194304 条";
    // .xls files whose declared lengths freexl would follow out of its buffers.
    QTest::newRow("directory name of 61680 bytes") << "crash_directory_name_61680.xls" << "目录项的名称长度无效";
    QTest::newRow("sheet of 167 million rows") << "crash_dimension.xls" << "数据表的行列数超过";
    QTest::newRow("truncated xlsx") << "truncated xlsx" << "不是完整的";
    QTest::newRow("truncated xls") << "truncated xls" << "已损坏";
    QTest::newRow("zip without workbook") << "no workbook" << "缺少";
    QTest::newRow("broken sheet XML") << "bad xml" << "已损坏";
    QTest::newRow("shared string out of range") << "bad index" << "共享文字序号";
    QTest::newRow("one endless text") << "bomb" << "单个内容过大";
    QTest::newRow("part beyond its bound") << "many rows" << "数据过大";
}

void TstWorkbook::refusesDamagedAndHostileFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString path = m_dir.filePath("bad-" + kind);
    if (kind == "text") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("广告位编码,类别\n1001,灯箱\n");
    } else if (kind == "truncated xlsx" || kind == "truncated xls") {
        const QString whole = m_dir.filePath("whole-" + kind);
        QVector<fixture::Sheet> sheets = sampleSheets();
        for (int i = 0; i < 500; ++i)
            sheets[0].rows << QVariantList{QStringLiteral("编码%1").arg(i), double(i)};
        kind == "truncated xls" ? fixture::writeXls(whole, sheets) : fixture::writeXlsx(whole, sheets);
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(in.read(in.size() * 2 / 3));
    } else if (kind == "no workbook") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));   // a ZIP archive with no workbook in it
        f.write(QByteArray::fromBase64("UEsDBBQAAAAAALCOjF2DFtyMAQAAAAEAAAAKAAAAcmVhZG1lLnR4dHhQSwECFAMUAAAAAACwjoxdgxbcjAEAAAABAAAACgAAAAAAAAAAAAAAgAEAAAAAcmVhZG1lLnR4dFBLBQYAAAAAAQABADgAAAApAAAAAAA="));
    } else if (kind == "bad xml") {
        fixture::writeRawXlsx(path, "<row r=\"1\"><c><v>1</v></row>");
    } else if (kind == "bad index") {
        fixture::writeRawXlsx(path, "<row r=\"1\"><c t=\"s\"><v>5</v></c></row>");
    } else if (kind == "bomb") {
        // A cell text of 40 MB that compresses to almost nothing.
        fixture::writeRawXlsx(path, "<row r=\"1\"><c t=\"inlineStr\"><is><t>" + QByteArray(40 << 20, 'A') +
                                        "</t></is></c></row>");
    } else if (kind.startsWith("crash_")) {
        QVERIFY(QFile::copy(QStringLiteral(SOURCE_DIR "/tests/fuzz/workbook_reader/") + kind, path));
    } else if (kind == "ods") {
        fixture::writeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                 {"content.xml", "<office:document-content/>"}});
    } else if (kind == "deep") {
        // A million nested elements: 3 MB that compress to a few KB.
        QByteArray nested;
        for (int i = 0; i < 1000000; ++i)
            nested += "<a>";
        fixture::writeRawXlsx(path, "<row r=\"1\"><c><v>1</v></c></row>" + nested);
    } else if (kind == "empty strings") {
        QByteArray table = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        table += QByteArray(5 << 20, 'x').replace("x", "<si/>") + "</sst>";
        fixture::writeRawXlsx(path, "<row r=\"1\"><c t=\"s\"><v>0</v></c></row>", {{"xl/sharedStrings.xml", table}},
                              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                              "<Relationship Id=\"rId2\" Target=\"sharedStrings.xml\"/></Relationships>");
    } else if (kind == "many rows") {
        // Small rows that compress well, past a part bound lowered for the test.
        QByteArray rows;
        for (int r = 1; r <= 100000; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\"><c><v>1</v></c></row>";
        fixture::writeRawXlsx(path, rows);
    }
    wb::Limits limits;
    if (kind == "many rows")
        limits.maxPartBytes = 1 << 20;
    try {
        auto book = wb::Workbook::open(path, limits);
        for (int i = 0; i < book->sheetNames().size(); ++i)
            readAll(*book, i);
        QFAIL("the file was read");
    } catch (const wb::WorkbookError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        const bool otherKind = kind == "text" || kind == "ods";
        QCOMPARE(e.cause(), otherKind ? wb::WorkbookError::Cause::Unsupported : wb::WorkbookError::Cause::Damaged);
    }
}

// The program holds several GB of address space (the web engine's among it) before it
// reads an .xls file; the reading process starts with all of it.
void TstWorkbook::xlsInAProgramOfSeveralGigabytes()
{
    const size_t reserved = size_t(8) << 30;
    void *space = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    QVERIFY(space != MAP_FAILED);
    const auto release = qScopeGuard([&] { munmap(space, reserved); });

    const QString path = m_dir.filePath("big-process.xls");
    fixture::writeXls(path, sampleSheets());
    auto book = wb::Workbook::open(path);
    QCOMPARE(readAll(*book, 0).value(1).cells.value(0), QStringLiteral("1001"));

#ifndef UNDER_SANITIZERS   // which report an allocation beyond the bound as an error
    // What the reader adds stays bounded: a sheet whose cell table takes about 190 MB.
    const QString wide = m_dir.filePath("wide.xls");
    QVector<QVariant> far(201);
    far[200] = 1.0;
    fixture::SheetRows rows(60000);
    rows[0] = {QStringLiteral("头")};
    rows.last() = QVariantList(far.begin(), far.end());
    fixture::writeXls(wide, {{QStringLiteral("宽"), rows}});
    wb::Limits limits;
    QVERIFY(readAll(*wb::Workbook::open(wide, limits), 0).size() == 2);
    limits.maxChildMemoryBytes = 64 << 20;
    QVERIFY_THROWS_EXCEPTION(wb::WorkbookError, wb::Workbook::open(wide, limits));
#endif
}

void TstWorkbook::fullTemporaryFolderIsNoDamage()
{
    const QString path = m_dir.filePath("rows.xls");
    QVector<fixture::Sheet> sheets = sampleSheets();
    for (int i = 0; i < 5000; ++i)
        sheets[0].rows << QVariantList{QStringLiteral("编码%1").arg(i), double(i), QStringLiteral("人民路")};
    fixture::writeXls(path, sheets);

    const testsupport::FileSizeLimit fullDisk(64 << 10);
    try {
        wb::Workbook::open(path);
        QFAIL("the file was read");
    } catch (const wb::WorkbookError &e) {
        QVERIFY2(e.message().startsWith("无法写入临时文件夹"), qPrintable(e.message()));
        QCOMPARE(e.cause(), wb::WorkbookError::Cause::System);
    }
}

void TstWorkbook::openingCancels_data()
{
    QTest::addColumn<bool>("xls");
    QTest::newRow("xls") << true;
    QTest::newRow("xlsx") << false;
}

void TstWorkbook::openingCancels()
{
    QFETCH(bool, xls);
    const QString path = m_dir.filePath(xls ? "cancel.xls" : "cancel.xlsx");
    QVector<fixture::Sheet> sheets = sampleSheets();
    for (int i = 0; i < 20000; ++i)
        sheets[0].rows << QVariantList{QStringLiteral("不同的文字%1").arg(i)};
    xls ? fixture::writeXls(path, sheets) : fixture::writeXlsx(path, sheets);
    int calls = 0;
    try {
        wb::Workbook::open(path, wb::Limits(), [&calls](double part) {
            [&] { QVERIFY(part <= 1); }();
            ++calls;
            return false;
        });
        QFAIL("the opening went on");
    } catch (const wb::WorkbookError &e) {
        QCOMPARE(e.cause(), wb::WorkbookError::Cause::Cancelled);
    }
    QCOMPARE(calls, 1);
}

void TstWorkbook::fuzzEntryOverFixturesAndMutations()
{
    QVector<QByteArray> seeds;
    for (bool xls : {true, false}) {
        const QString path = m_dir.filePath(xls ? "seed.xls" : "seed.xlsx");
        xls ? fixture::writeXls(path, sampleSheets()) : fixture::writeXlsx(path, sampleSheets());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        seeds << f.readAll();
    }
    QStringList files;
    const QDir fixtures(QStringLiteral(SOURCE_DIR "/tests/platform/fixtures"));
    for (const QString &name : fixtures.entryList({"*.xls", "*.xlsx"}, QDir::Files))
        files << fixtures.filePath(name);
    // Excel 95 texts in a code page, formula results, rich texts of their own records.
    files << QStringLiteral(SOURCE_DIR "/tests/media/fixtures/gnumeric_excel95.xls")
          << QStringLiteral(SOURCE_DIR "/tests/media/fixtures/gnumeric_rich.xls");
    for (const QString &file : files) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        seeds << f.readAll();
    }
    QRandomGenerator random(19);
    for (const QByteArray &seed : seeds) {
        fuzzWorkbookReader(reinterpret_cast<const uint8_t *>(seed.constData()), size_t(seed.size()));
        for (int round = 0; round < 150; ++round) {
            QByteArray bytes = seed;
            const int flips = 1 + random.bounded(8);
            for (int i = 0; i < flips; ++i)
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
            if (round % 5 == 0)
                bytes.truncate(random.bounded(bytes.size()));
            fuzzWorkbookReader(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        }
    }
}

QTEST_GUILESS_MAIN(TstWorkbook)
#include "tst_workbook.moc"
