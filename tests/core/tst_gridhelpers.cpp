/*
 * Checks the grid helpers against real grids, files and workbooks. Most tests share two helpers: a
 * six-column set-up with a hidden ID, and a scratch database of three rows behind an open
 * RecordSet. Column layouts go through GBK text files. Exports are read back from the .xlsx
 * archive with libzip and QXmlStreamReader. Script and Recorder record message boxes and shell
 * launches rather than showing or running them. SortAscending is global and title clicks reverse
 * it, so init sets it to false before each test.
 */
#include "testsupport.h"

#include "DataGrid.h"
#include "Gbk.h"
#include "RecordSet.h"
#include "Shell.h"
#include "uGridHelpers.h"
#include "uPub.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QXmlStreamReader>
#include <zip.h>

namespace {

// One cell of a worksheet as stored: its type ("n" number, "s"/"inlineStr" text)
// and its text (shared strings resolved).
struct Cell {
    // An absent t attribute is recorded as "n", so the tests can tell numbers from text.
    QString type;
    QString text;
};

QByteArray zipEntry(zip_t *archive, const char *name)
{
    zip_file_t *f = zip_fopen(archive, name, 0);
    // A missing entry gives an empty array, and the XML loops below then find nothing.
    if (!f)
        return {};
    QByteArray data;
    char buf[8192];
    zip_int64_t n;
    // Reads 8 KB at a time until zip_fread reports the end (0) or an error (negative).
    while ((n = zip_fread(f, buf, sizeof buf)) > 0)
        data.append(buf, int(n));
    zip_fclose(f);
    return data;
}

// Reads the first worksheet of an .xlsx back: cell reference ("B3") -> cell.
QMap<QString, Cell> readSheet(const QString &path)
{
    int err = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    // An archive that cannot be opened yields an empty map, so every cell check after it fails.
    if (!archive)
        return {};
    QStringList shared;
    QXmlStreamReader ss(zipEntry(archive, "xl/sharedStrings.xml"));
    // Shared strings are kept in order, and a cell of type s holds an index into them.
    // IncludeChildElements joins the text of every run in an entry.
    while (!ss.atEnd())
        if (ss.readNext() == QXmlStreamReader::StartElement && ss.name() == QLatin1String("si"))
            shared.append(ss.readElementText(QXmlStreamReader::IncludeChildElements));

    QMap<QString, Cell> cells;
    QXmlStreamReader xml(zipEntry(archive, "xl/worksheets/sheet1.xml"));
    QString ref;
    Cell cell;
    // A cell's attributes are taken at its start tag and its text from a v or t element inside it.
    // The cell is stored at its end tag, so one with no value is still stored, with empty text.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("c")) {
            ref = xml.attributes().value("r").toString();
            cell = Cell{xml.attributes().value("t").toString(), QString()};
            if (cell.type.isEmpty())
                cell.type = "n";
        } else if (xml.isStartElement() && (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t"))) {
            const QString text = xml.readElementText();
            // For type s, an index past the list gives empty text through value().
            cell.text = cell.type == "s" ? shared.value(text.toInt()) : text;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
            cells.insert(ref, cell);
        }
    }
    zip_close(archive);
    return cells;
}

}  // namespace

class TstGridHelpers : public QObject {
    Q_OBJECT
private slots:
    void init() { SortAscending = false; }
    void layoutFiles_data();
    void layoutFiles();
    void saveWritesGbkLines();
    void findColumnByCaption();
    void sharedSortToggle();
    void exportWritesTypedCells();
    void exportOfEmptyList();
    void exportOpensWorkbook();
    void exportWithoutSpreadsheetProgram_data();
    void exportWithoutSpreadsheetProgram();
    void oldExportWorkbooksRemovedAtStart();
    void clearGridRows();
    void fitColumnsToValues();
    void fitColumnsToWidth_data();
    void fitColumnsToWidth();

private:
    // Member order matters: the folder exists before the database file inside it, and the record
    // set binds to the database. Destruction runs the other way.
    struct Scratch {
        QTemporaryDir dir;
        std::unique_ptr<db::Database> db;
        RecordSet rs;
        Scratch() : db(db::Database::create(dir.filePath("t.dat"), "k")), rs(*db)
        {
            db->executeScript("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, Code TEXT, Name TEXT "
                              "COLLATE JET, Unit INTEGER, Money REAL, PubStart REAL)");
            // Rows chosen for export. They include a code with leading zeros, a name that looks
            // like a formula, a unit code (9) with no caption, and an amount that rounds on
            // display. They also include a zero date and a NULL code.
            const db::Params rows[] = {
                {"0012", "=SUM(A1:A2)", 1, 1234.5, 45000.0},
                {"A7", "甲公司", 9, -0.125, 0.0},
                {QVariant(), "乙公司", 0, 3.0, 45001.25},
            };
            for (const auto &r : rows)
                db->execute("INSERT INTO T (Code, Name, Unit, Money, PubStart) VALUES (?,?,?,?,?)", r);
            rs.setSql("select * from T order by ID");
            rs.open();
        }
    };
    // The set-up order and widths that the layout and export tests compare against. ID is the one
    // hidden column, and a caption may contain '|'.
    static QVector<GridColumn> columns()
    {
        return {
            {"Code", "编码", 60},
            {"ID", "ID", 40, Qt::AlignLeft, false},
            {"Name", "名称", 120},
            {"Unit", "单位", 40, Qt::AlignCenter, true, {{0, "天"}, {1, "月"}, {2, "年"}}},
            {"Money", "金额", 80, Qt::AlignRight, true, {}, "0.00"},
            {"PubStart", "发布日期|开始", 90, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
        };
    }
    static QStringList captions(const TDataGrid &g)
    {
        QStringList out;
        for (const GridColumn &c : g.columns())
            out << c.caption;
        return out;
    }
};

void TstGridHelpers::layoutFiles_data()
{
    QTest::addColumn<QByteArray>("file");   // UTF-8 here, written as GBK; null: no file
    QTest::addColumn<QStringList>("order");
    const QStringList setUp{"编码", "ID", "名称", "单位", "金额", "发布日期|开始"};
    QTest::newRow("no file") << QByteArray() << setUp;
    // Five lines for six columns: the file is ignored as a whole rather than applied in part.
    QTest::newRow("line count differs")
        << QByteArray("金额\r\n编码\r\nID\r\n名称\r\n单位\r\n") << setUp;
    QTest::newRow("reordered")
        << QByteArray("发布日期|开始\r\n金额\r\n单位\r\n名称\r\nID\r\n编码\r\n")
        << QStringList{"发布日期|开始", "金额", "单位", "名称", "ID", "编码"};
    QTest::newRow("without final line end")
        << QByteArray("名称\r\n编码\r\nID\r\n单位\r\n金额\r\n发布日期|开始")
        << QStringList{"名称", "编码", "ID", "单位", "金额", "发布日期|开始"};
    // The unknown line sits at position 1, and ID, the only column no line names, fills it.
    QTest::newRow("unknown caption keeps its position")
        << QByteArray("名称\r\n别的\r\n编码\r\n单位\r\n金额\r\n发布日期|开始\r\n")
        << QStringList{"名称", "ID", "编码", "单位", "金额", "发布日期|开始"};
    // A caption renamed since the file was written: its column fills the position no
    // line could place, instead of appearing twice while another one disappears.
    QTest::newRow("renamed caption, no duplicate")
        << QByteArray("ID\r\n旧编码\r\n名称\r\n单位\r\n金额\r\n发布日期|开始\r\n")
        << QStringList{"ID", "编码", "名称", "单位", "金额", "发布日期|开始"};
    // The two unknown lines at positions 0 and 1 are filled, in set-up order, by the two unplaced
    // columns 编码 and 发布日期|开始.
    QTest::newRow("renamed caption moved away")
        << QByteArray("旧编码\r\n编码x\r\nID\r\n名称\r\n单位\r\n金额\r\n")
        << QStringList{"编码", "发布日期|开始", "ID", "名称", "单位", "金额"};
}

void TstGridHelpers::layoutFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, order);
    QTemporaryDir dir;
    const QString path = dir.filePath("GGPMain.txt");
    // A null array writes nothing, whereas an empty one would still write an empty file.
    if (!file.isNull())
        testsupport::writeFile(path, gbk::encode(QString::fromUtf8(file)));
    TDataGrid g;
    g.setColumns(columns());
    LoadGridColumns(&g, path);
    QCOMPARE(captions(g), order);
    // Every column keeps the settings the window gave it.
    const QVector<GridColumn> given = columns();   // held: `own` refers into it
    // Each column is matched by caption to its set-up entry. A reorder must therefore carry the
    // field, width, visibility and codes along, not just the caption.
    for (int i = 0; i < g.columnCount(); ++i) {
        const GridColumn &c = g.column(i);
        const GridColumn &own = given.at(FindColumnByCaption(&g, c.caption) >= 0 ? [&] {
            for (int k = 0; k < given.size(); ++k)
                if (given.at(k).caption == c.caption)
                    return k;
            return -1;
        }() : -1);
        QCOMPARE(c.field, own.field);
        QCOMPARE(c.width, own.width);
        // Only a visible column's header section is held to its width.
        if (own.visible)
            QCOMPARE(g.horizontalHeader()->sectionSize(i), own.width);
        QCOMPARE(g.isColumnHidden(i), !own.visible);
        QCOMPARE(c.codes.size(), own.codes.size());
    }
}

void TstGridHelpers::saveWritesGbkLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("GGPStu.txt");
    TDataGrid g;
    g.setColumns(columns());
    // moveSection changes the visual order only; the saved file follows what the user sees.
    g.horizontalHeader()->moveSection(4, 0);   // the user dragged 金额 to the front
    SaveGridColumns(&g, path);
    const QByteArray bytes = testsupport::readFile(path);
    // One CRLF-ended line per column, the last one and the hidden ID included, encoded as GBK.
    QCOMPARE(bytes, gbk::encode("金额\r\n编码\r\nID\r\n名称\r\n单位\r\n发布日期|开始\r\n"));

    // The next run's window, set up in its own order, comes back in the saved order.
    TDataGrid next;
    next.setColumns(columns());
    LoadGridColumns(&next, path);
    QCOMPARE(captions(next), captions(g));
    // Money, now first, keeps its own width of 80.
    QCOMPARE(next.column(0).width, 80);

    // A folder that is not there is no error.
    SaveGridColumns(&g, dir.filePath("missing/GGPStu.txt"));
    QVERIFY(!QFile::exists(dir.filePath("missing/GGPStu.txt")));
}

void TstGridHelpers::findColumnByCaption()
{
    TDataGrid g;
    g.setColumns(columns());
    QCOMPARE(FindColumnByCaption(&g, "名称"), 2);
    QCOMPARE(FindColumnByCaption(&g, "发布日期|开始"), 5);
    QCOMPARE(FindColumnByCaption(&g, "发布日期"), -1);
    QCOMPARE(FindColumnByCaption(&g, "id"), -1);   // exact, with case
}

// One direction for the whole program: every click anywhere reverses it.
void TstGridHelpers::sharedSortToggle()
{
    // Two windows on separate databases, so SortAscending is the only thing they share.
    Scratch a, b;
    TDataGrid catalogue, customers;
    catalogue.setColumns(columns());
    customers.setColumns(columns());
    catalogue.setRecordSet(&a.rs);
    customers.setRecordSet(&b.rs);
    for (TDataGrid *g : {&catalogue, &customers})
        connect(g, &TDataGrid::titleClicked, g, [g](int c) { SortGridByTitle(g, c); });

    // init left SortAscending false, so the first click makes it true and sorts ascending. The
    // smallest amount, -0.125, comes first and shows as -0.13 under the 0.00 format.
    emit catalogue.titleClicked(4);
    QVERIFY(SortAscending);
    QCOMPARE(catalogue.displayText(0, 4), "-0.13");
    QCOMPARE(catalogue.sortMarker(4), SortMarker::Ascending);
    emit catalogue.titleClicked(4);
    QVERIFY(!SortAscending);
    QCOMPARE(catalogue.displayText(0, 4), "1234.50");
    QCOMPARE(catalogue.sortMarker(4), SortMarker::Descending);

    emit catalogue.titleClicked(2);   // ascending again, on another column
    QVERIFY(SortAscending);
    emit customers.titleClicked(4);   // the next click, in another window: descending
    QVERIFY(!SortAscending);
    QCOMPARE(customers.displayText(0, 4), "1234.50");
    QCOMPARE(customers.sortMarker(4), SortMarker::Descending);
    // The click in the other window re-sorted only its own record set, so the catalogue stays
    // sorted by Name.
    QCOMPARE(a.rs.sortField(), "Name");
}

void TstGridHelpers::exportWritesTypedCells()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.xlsx");
    QString error;
    // The error text, if any, becomes the failure message.
    QVERIFY2(WriteGridWorkbook(path, "广告位信息", &g, &error), qPrintable(error));
    const QMap<QString, Cell> cells = readSheet(path);

    // Row 1 holds the title, row 2 the captions, and records start at row 3.
    QCOMPARE(cells.value("A1").text, "广告位信息");
    // Captions of the visible columns, without a gap for the hidden ID.
    const QStringList heads{"编码", "名称", "单位", "金额", "发布日期|开始"};
    for (int k = 0; k < heads.size(); ++k)
        QCOMPARE(cells.value(QString(QChar('A' + k)) + "2").text, heads[k]);
    QVERIFY(!cells.contains("F2"));

    // Text stays text, exactly as typed; numbers and dates are numbers.
    QCOMPARE(cells.value("A3").text, "0012");
    QVERIFY(cells.value("A3").type != "n");
    QCOMPARE(cells.value("B3").text, "=SUM(A1:A2)");
    QVERIFY(cells.value("B3").type != "n");
    // Unit 1 is written as its code text rather than as the number.
    QCOMPARE(cells.value("C3").text, "月");
    QCOMPARE(cells.value("D3").type, "n");
    QCOMPARE(cells.value("D3").text.toDouble(), 1234.5);
    QCOMPARE(cells.value("E3").type, "n");
    // The date is written as its stored serial number, 45000, not as formatted text.
    QCOMPARE(cells.value("E3").text.toDouble(), 45000.0);
    QCOMPARE(cells.value("D4").text.toDouble(), -0.125);   // the value, not its display
    QVERIFY(!cells.contains("C4"));   // a code not in the list: empty cell
    QVERIFY(!cells.contains("E4"));   // no date
    QVERIFY(!cells.contains("A5"));   // no value
    QCOMPARE(cells.value("C5").text, "天");
    // A fractional day survives: 45001.25 is written in full.
    QCOMPARE(cells.value("E5").text.toDouble(), 45001.25);
    // Three records fill rows 3 to 5, and nothing follows them.
    QVERIFY(!cells.contains("A6"));
}

void TstGridHelpers::exportOfEmptyList()
{
    Scratch s;
    s.rs.setSql("select * from T where ID<0");
    s.rs.open();
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    QTemporaryDir dir;
    QVERIFY(WriteGridWorkbook(dir.filePath("e.xlsx"), "空", &g));
    const QMap<QString, Cell> cells = readSheet(dir.filePath("e.xlsx"));
    // One title cell plus five captions makes six cells.
    QCOMPARE(cells.size(), 1 + 5);
    QCOMPARE(cells.value("A1").text, "空");
}

void TstGridHelpers::exportOpensWorkbook()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    dlg::Script script;
    // Recorder keeps each launch instead of opening anything; its target is the written workbook.
    shell::Recorder launched;

    ExportGridToExcel("合同列表", &g);
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(launched.launches().size(), 1);
    const QString file = launched.launches().first().target;
    QVERIFY(file.endsWith(".xlsx"));
    // The launched file is a real workbook, read back here.
    QCOMPARE(readSheet(file).value("B3").text, "=SUM(A1:A2)");
    QCOMPARE(s.rs.recNo(), 2);   // walked to the last record
    QFile::remove(file);

    // A closed record set has nothing to export, so the message is shown and nothing is launched.
    s.rs.close();
    launched.clear();
    ExportGridToExcel("合同列表", &g);
    QCOMPARE(script.texts(), QStringList{"查询过程没有执行，没有数据库可以发送！"});
    QVERIFY(launched.launches().isEmpty());
}

void TstGridHelpers::exportWithoutSpreadsheetProgram_data()
{
    QTest::addColumn<bool>("keep");          // 是 to the offer to save
    QTest::addColumn<QString>("typedName");  // what the file dialog answers
    QTest::addColumn<QString>("savedAs");    // the file that must hold the workbook
    QTest::newRow("saved, suffix added") << true << "list" << "list.xlsx";
    QTest::newRow("saved as typed") << true << "list.xlsx" << "list.xlsx";
    QTest::newRow("file dialog cancelled") << true << "" << "";
    QTest::newRow("declined") << false << "" << "";
}

void TstGridHelpers::exportWithoutSpreadsheetProgram()
{
    QFETCH(bool, keep);
    QFETCH(QString, typedName);
    QFETCH(QString, savedAs);
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    QTemporaryDir target;
    dlg::Script script;
    if (keep)
        script.yes().file(typedName.isEmpty() ? QString() : target.filePath(typedName));
    else
        script.no();
    shell::Recorder launched;
    // Makes launching report that no program handles the document, which leads to the offer to
    // save.
    launched.setNoDocumentHandler(true);
    // The export folder's listing before the export, used to show that the workbook written there
    // is gone afterwards.
    const QStringList before = QDir(ExportWorkbookFolder()).entryList(QDir::Files);

    ExportGridToExcel("合同列表", &g);
    QVERIFY(launched.launches().isEmpty());
    QCOMPARE(script.texts().value(0), "系统不能连接到Excel,请确认Excel是否安装！");
    QCOMPARE(script.texts().value(1), "是否将导出的工作簿另存到指定位置？");
    // The error, then the offer, then the file dialog only when the offer was accepted.
    QCOMPARE(script.shown().size(), keep ? 3 : 2);
    if (!savedAs.isEmpty())
        QCOMPARE(readSheet(target.filePath(savedAs)).value("B3").text, "=SUM(A1:A2)");
    // Exactly the one saved file, or none when the dialog was cancelled or the offer declined.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), savedAs.isEmpty() ? 0 : 1);
    // the workbook written for opening does not stay behind
    QCOMPARE(QDir(ExportWorkbookFolder()).entryList(QDir::Files), before);
}

void TstGridHelpers::oldExportWorkbooksRemovedAtStart()
{
    // The folder may not exist yet on a fresh run.
    QDir().mkpath(ExportWorkbookFolder());
    const QString old = QDir(ExportWorkbookFolder()).filePath("old-test.xlsx");
    const QString fresh = QDir(ExportWorkbookFolder()).filePath("fresh-test.xlsx");
    for (const QString &f : {old, fresh}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    {
        QFile file(old);
        // setFileTime works on an open file, so the file is reopened to back-date it by 25 hours.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-25 * 3600), QFileDevice::FileModificationTime));
    }
    RemoveOldExportWorkbooks();
    QVERIFY(!QFile::exists(old));
    QVERIFY(QFile::exists(fresh));   // may still be open in the spreadsheet program
    QFile::remove(fresh);
}

void TstGridHelpers::clearGridRows()
{
    // Three rows by two columns, every cell red and holding its own "row,column" text.
    QTableWidget t(3, 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            auto *item = new QTableWidgetItem(QString("%1,%2").arg(r).arg(c));
            item->setBackground(Qt::red);
            t.setItem(r, c, item);
        }
    // Rows from 1 on are emptied, and false keeps their background. Row 0 is the fixed row and
    // keeps its text.
    ClearGridRows(&t, false, 1);
    QCOMPARE(t.item(0, 1)->text(), "0,1");
    QCOMPARE(t.item(1, 0)->text(), "");
    QCOMPARE(t.item(2, 1)->text(), "");
    QCOMPARE(t.item(2, 1)->background().color(), QColor(Qt::red));
    QCOMPARE(t.rowCount(), 3);
    // true also resets the cleared rows' background to no brush, while the fixed row stays red.
    ClearGridRows(&t, true, 1);
    QCOMPARE(t.item(2, 1)->background().style(), Qt::NoBrush);
    QCOMPARE(t.item(0, 0)->background().color(), QColor(Qt::red));

    // A grid with only its fixed row has nothing to clear and must come through untouched.
    QTableWidget fixedOnly(1, 2);
    fixedOnly.setItem(0, 0, new QTableWidgetItem("标题"));
    ClearGridRows(&fixedOnly, true, 1);
    QCOMPARE(fixedOnly.item(0, 0)->text(), "标题");
}

// At open, an amount or a telephone number shows whole, a title too; a column of long
// texts stops at the cap; an empty list keeps the widths the window set up.
void TstGridHelpers::fitColumnsToValues()
{
    QTemporaryDir dir;
    auto db = db::Database::create(dir.filePath("t.dat"), "k");
    db->executeScript("CREATE TABLE T (Price REAL, Tel TEXT, Address TEXT, Unit INTEGER)");
    // The address is 150 characters, a five-character text repeated 30 times, far wider than any
    // cap.
    db->execute("INSERT INTO T VALUES (150000, '0571-88888888', ?, 0)", {QString("很长的地址").repeated(30)});
    db->execute("INSERT INTO T VALUES (12.5, '110', '短', 1)");
    RecordSet rs(*db);
    rs.setSql("select * from T");
    rs.open();
    TDataGrid g;
    const QVector<GridColumn> setUp{{"Price", "价格", 50, Qt::AlignRight, true, {}, "0.00"},
                                    {"Tel", "联系电话", 60},
                                    {"Address", "详细地址", 150},
                                    {"Unit", "计价单位", 20, Qt::AlignCenter, true, {{0, "天"}, {1, "月"}}}};
    g.setColumns(setUp);
    g.setRecordSet(&rs);
    g.resize(1200, 300);
    g.show();

    // 320 is the cap: the fit may not make any column wider than this.
    FitGridColumnsToValues(&g, 320);
    // A cell's text area is the column width less one focus-frame margin plus one pixel on each
    // side. shownWhole elides to that width and checks that nothing was cut.
    const int margins = 2 * (g.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &g) + 1);
    auto shownWhole = [&](const QFontMetrics &fm, const QString &text, int column) {
        return fm.elidedText(text, Qt::ElideRight, g.columnWidth(column) - margins) == text;
    };
    // The address, column 2, is left out because it is meant to be cut at the cap.
    for (int c : {0, 1, 3}) {
        for (int r = 0; r < 2; ++r)
            QVERIFY2(shownWhole(g.fontMetrics(), g.displayText(r, c), c), qPrintable(g.displayText(r, c)));
    }
    for (int c = 0; c < 4; ++c)
        QVERIFY2(shownWhole(g.horizontalHeader()->fontMetrics(), g.column(c).caption, c), qPrintable(g.column(c).caption));
    QCOMPARE(g.column(2).width, 320);   // the long address stops at the cap

    // An empty list has nothing to fit to.
    rs.setSql("select * from T where 0");
    rs.open();
    // Widths go back to the set-up before the empty list is fitted, so an unchanged 50 and 60 mean
    // the fit did nothing.
    g.setColumns(setUp);
    FitGridColumnsToValues(&g);
    QCOMPARE(g.column(0).width, 50);
    QCOMPARE(g.column(1).width, 60);
}

void TstGridHelpers::fitColumnsToWidth_data()
{
    QTest::addColumn<int>("available");
    QTest::addColumn<QVector<int>>("widths");
    // Columns (titles "编号", "详细地址", "合同顾客", "日期") set to 80, 400, 300, 80.
    QTest::newRow("already in view") << 900 << QVector<int>{80, 400, 300, 80};
    // 100 too wide: the 400 column gives up 100 and then ties with the 300 one.
    QTest::newRow("the widest gives way first") << 760 << QVector<int>{80, 300, 300, 80};
    // 300 too wide: 400 comes down to 300, then both long columns give up 100 each to reach 200.
    // 80 + 200 + 200 + 80 is 560.
    QTest::newRow("both long ones share the rest") << 560 << QVector<int>{80, 200, 200, 80};
    // 120 cannot hold the four titles side by side, so every width stays as it was.
    QTest::newRow("titles would not fit: kept") << 120 << QVector<int>{80, 400, 300, 80};
}

// Narrowing to the room there is: the widest columns first, never below a title, and
// not at all when even the titles could not all show.
void TstGridHelpers::fitColumnsToWidth()
{
    QFETCH(int, available);
    QFETCH(QVector<int>, widths);
    TDataGrid g;
    g.setColumns({{"ID", "编号", 80}, {"Address", "详细地址", 400}, {"Client", "合同顾客", 300},
                  {"Day", "日期", 80}, {"Hidden", "隐藏", 500, Qt::AlignLeft, false}});
    FitGridColumnsToWidth(&g, available);
    QVector<int> now;
    for (int c = 0; c < 4; ++c)
        now << g.column(c).width;
    QCOMPARE(now, widths);
    QCOMPARE(g.column(4).width, 500);   // a hidden column neither counts nor changes
}

QTEST_MAIN(TstGridHelpers)
#include "tst_gridhelpers.moc"
