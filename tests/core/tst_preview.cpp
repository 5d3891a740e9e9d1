/*
 * Tests how TfrmPreview turns a data grid into a print table, then pages it, previews it and
 * prints it. Each test fills a scratch database through Scratch and binds a TDataGrid to it with
 * columns(). ReadyData1 then copies the grid's titles, cells and footers into a PrintTable. The
 * tests check that table directly, or paint its pages through PrintTableLayout onto a
 * TextRecorder, or print it to a PDF with PrintTableTo and count the pages. Modal windows opened
 * by PreviewDBGrid, exec or paintRequested are inspected and closed from inside their event loop,
 * by onNextModal or ModalWatch. dlg::Script captures message boxes so their texts can be compared.
 */
#include "testsupport.h"

#include "DataGrid.h"
#include "Preview.h"
#include "RecordSet.h"

#include <QApplication>
#include <QDir>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>

namespace {

// A paint device that only records the texts drawn on it, in order.
class TextRecorder : public QPaintDevice {
public:
    // Filled by the engine through its reference, one entry per drawTextItem call. A string
    // painted in one call therefore counts once, which the title-count checks rely on.
    QStringList texts;

    // Returns the mutable member, so this const override can hand out an engine that still appends
    // to texts.
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    // Describes an A4 page at 96 dpi: 210 mm / 25.4 × 96 ≈ 794 px wide and 297 mm gives 1123 px
    // high. The numbers match the QRectF(0, 0, 794, 1123) areas the layouts use. Every other
    // metric reads as 1.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return 794;
        case PdmHeight:
            return 1123;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmWidthMM:
            return 210;
        case PdmHeightMM:
            return 297;
        case PdmDevicePixelRatioScaled:
            // Returning the scale itself makes the device pixel ratio work out to 1.0, because Qt
            // divides this metric by devicePixelRatioFScale().
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }

private:
    // Declares every feature so QPainter passes calls straight through rather than emulating them.
    // Only text is kept; every other primitive is dropped.
    class Engine : public QPaintEngine {
    public:
        explicit Engine(QStringList &texts) : QPaintEngine(AllFeatures), m_texts(texts) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { m_texts << item.text(); }
        void drawRects(const QRectF *, int) override {}
        void drawLines(const QLineF *, int) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        QStringList &m_texts;
    };
    // Must stay declared after texts: it binds a reference to texts on construction, and members
    // are built in declaration order.
    mutable Engine m_engine{texts};
};

using testsupport::onNextModal;

// Watches the modal windows while the code under test runs: notes the label of each
// progress box and whether the wait cursor was on meanwhile, cancels the box when told,
// and closes the preview once it shows.
class ModalWatch {
public:
    // Each distinct progress label, in the order first seen. The timer fires many times per box,
    // so the contains check keeps duplicates out.
    QStringList labels;
    bool waitCursor = false;
    bool cancel = false;
    bool previewShown = false;

    // The timer starts at once but only fires while an event loop runs, such as the nested loop of
    // exec() or of a progress box. The watch therefore observes only what happens during such a
    // call.
    ModalWatch()
    {
        m_timer.setInterval(0);   // at every turn of the event loop, the box's too
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QProgressDialog *>(w)) {
                if (!labels.contains(box->labelText())) {
                    labels << box->labelText();
                    testsupport::grabIfAsked(box, "preview-progress.png");
                }
                // Overwritten on every tick while a progress box is up, so it ends holding the
                // cursor state seen at the last tick.
                waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                if (cancel)
                    box->cancel();
            } else if (auto *preview = qobject_cast<TfrmPreview *>(w)) {
                previewShown = true;
                // Rejecting the preview ends its exec(), letting the test go on past the call.
                preview->reject();
            }
        });
        m_timer.start();
    }

private:
    // Stops with the watch. The tests scope each watch in braces so it cannot act on a later modal
    // window.
    QTimer m_timer;
};

}  // namespace

class TstPreview : public QObject {
    Q_OBJECT
private slots:
    void maxTitleRow_data();
    void maxTitleRow();
    void fillsFromGrid();
    void singleTitleRow();
    void emptyListShowsTitlesAndFooter();
    void closedDataset();
    void showsPreviewWindow();
    void pagesRepeatTitles();
    void printsPdf();
    void printedValuesAreWhole();
    void longJobsShowProgress();

private:
    // A throwaway database and an open record set over table T. db is declared before rs because
    // rs is built from *db. Row 2 gets Unit 7, which is outside the column's code list. Row 1 gets
    // PubStart 0.0. Money is 100.125 × (i + 1), giving 100.125, 200.25 and 300.375.
    struct Scratch {
        QTemporaryDir dir;
        std::unique_ptr<db::Database> db;
        RecordSet rs;
        explicit Scratch(int rows = 3) : db(db::Database::create(dir.filePath("t.dat"), "k")), rs(*db)
        {
            db->executeScript("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE JET, "
                              "Unit INTEGER, Money REAL, PubStart REAL, PubEnd REAL)");
            // One transaction around all inserts, so the 120- and 3000-row cases write in a single
            // commit.
            db->begin();
            for (int i = 0; i < rows; ++i)
                db->execute("INSERT INTO T (Name, Unit, Money, PubStart, PubEnd) VALUES (?,?,?,?,?)",
                            {QString("客户%1").arg(i + 1), i == 2 ? 7 : i, 100.125 * (i + 1),
                             i == 1 ? 0.0 : 45000.0 + i, 45030.0 + i});
            db->commit();
            // Ordering by ID keeps record numbers and row indexes in insertion order, which the
            // first-record check on each page relies on.
            rs.setSql("select * from T order by ID");
            rs.open();
        }
    };
    // Seven columns. A '|' splits a caption into upper and lower title rows. ID is marked
    // invisible, so it prints with width 0. Lost names a field the query lacks. Unit maps stored
    // codes to words, and Name, Unit and Money carry fixed, count and sum footers.
    static QVector<GridColumn> columns()
    {
        return {
            {"Name", "客户名称", 100, Qt::AlignLeft, true, {}, {}, GridFooter::fixed("合计")},
            {"PubStart", "发布日期|开始", 90, Qt::AlignCenter, true, {}, "yyyy-MM-dd", {}, false},
            {"PubEnd", "发布日期|截止", 90, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
            {"Unit", "单位", 40, Qt::AlignCenter, true, {{0, "天"}, {1, "月"}, {2, "年"}},
             {}, GridFooter::count("0条")},
            {"Money", "金额", 80, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
            {"ID", "ID", 40, Qt::AlignLeft, false},
            {"Lost", "不在查询中", 60},
        };
    }
};

// A caption with n bars takes n + 1 title rows; an empty caption still takes one.
void TstPreview::maxTitleRow_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("rows");
    QTest::newRow("plain") << "客户名称" << 1;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("one bar") << "发布日期|开始" << 2;
    QTest::newRow("two bars") << "a|b|c" << 3;
}

void TstPreview::maxTitleRow()
{
    QFETCH(QString, title);
    QFETCH(int, rows);
    QCOMPARE(TfrmPreview::GetMaxTitleRow(title), rows);
}

// dataCell and titleCell take the column first, then the row. Row 3 is the footer after the three
// records. 100.125 formats as 100.13 under "0.00". The sum 100.125 + 200.25 + 300.375 = 600.75,
// and "0条" counts the three rows as 3条.
void TstPreview::fillsFromGrid()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    TfrmPreview f;
    f.ReadyData1("合同列表", &g, &s.rs);
    const PrintTable &t = f.table();

    QCOMPARE(t.caption, "合同列表");
    QCOMPARE(t.rowHeight, g.dataRowHeight());
    QCOMPARE(t.colCount(), 7);
    // Two title rows because the PubStart and PubEnd captions each hold one bar.
    QCOMPARE(t.headerRowCount, 2);
    QCOMPARE(t.dataRowCount, 3);
    QCOMPARE(t.colWidth(0), 100);
    QCOMPARE(t.colAlign(1), PrintTable::Center);
    QCOMPARE(t.colAlign(4), PrintTable::Right);
    QCOMPARE(t.colWidth(5), 0);   // hidden, but filled
    QCOMPARE(t.dataCell(5, 0), "1");

    // Title rows: the upper piece, then the lower; an undivided caption in both.
    QCOMPARE(t.titleCell(1, 0), "发布日期");
    QCOMPARE(t.titleCell(1, 1), "开始");
    QCOMPARE(t.titleCell(0, 0), "客户名称");
    QCOMPARE(t.titleCell(0, 1), "客户名称");

    QCOMPARE(t.dataCell(0, 0), "客户1");
    QCOMPARE(t.dataCell(1, 0), "2023-03-15");
    QCOMPARE(t.dataCell(1, 1), "1899-12-30");   // a grid that shows no date as stored
    QCOMPARE(t.dataCell(2, 1), "2023-04-15");
    QCOMPARE(t.dataCell(3, 1), "月");
    QCOMPARE(t.dataCell(3, 2), "7");            // a code not in the list: the stored value
    QCOMPARE(t.dataCell(4, 0), "100.13");
    QCOMPARE(t.dataCell(6, 0), "");             // a field the query lacks prints empty

    // The footer follows the last record.
    QVERIFY(t.hasFooterRow());
    QCOMPARE(t.dataCell(0, 3), "合计");
    QCOMPARE(t.dataCell(3, 3), "3条");
    QCOMPARE(t.dataCell(4, 3), "600.75");
    QCOMPARE(t.dataCell(1, 3), "");

    QCOMPARE(s.rs.recNo(), 2);   // the list ends on its last row
}

// Captions without bars and columns without footers give a single title row and no footer row.
void TstPreview::singleTitleRow()
{
    Scratch s;
    TDataGrid g;
    g.setColumns({{"Name", "客户名称"}, {"Money", "金额"}});
    g.setRecordSet(&s.rs);
    TfrmPreview f;
    f.ReadyData1("x", &g, &s.rs);
    QCOMPARE(f.table().headerRowCount, 1);
    QVERIFY(!f.table().hasFooterRow());
}

// With no records the footer moves to row 0 and the count footer reads 0条. The one page still
// carries caption, titles and footer.
void TstPreview::emptyListShowsTitlesAndFooter()
{
    Scratch s(0);
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    TfrmPreview f;
    f.ReadyData1("空", &g, &s.rs);
    QCOMPARE(f.table().dataRowCount, 0);
    QCOMPARE(f.table().dataCell(0, 0), "合计");
    QCOMPARE(f.table().dataCell(3, 0), "0条");

    TextRecorder page;
    QPainter p(&page);
    PrintTableLayout layout(f.table(), QRectF(0, 0, 794, 1123), 1.0);
    QCOMPARE(layout.pageCount(), 1);
    layout.paintPage(p, 0);
    p.end();
    QVERIFY(page.texts.contains("空"));
    QVERIFY(page.texts.contains("发布日期"));
    QVERIFY(page.texts.contains("合计"));
}

// With the record set closed, PreviewDBGrid still returns true but only shows the note, and leaves
// no modal window open.
void TstPreview::closedDataset()
{
    Scratch s;
    s.rs.close();
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    dlg::Script script;
    QVERIFY(PreviewDBGrid("合同列表", &g));
    QCOMPARE(script.texts(), QStringList{"无查询结果！"});
    QVERIFY(!QApplication::activeModalWidget());
}

void TstPreview::showsPreviewWindow()
{
    Scratch s;
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    dlg::Script script;   // answers the note about a missing printer, if any
    QString title;
    // Catches the preview dialog, which is modal, and closes it so PreviewDBGrid can return.
    onNextModal([&title](QWidget *w) {
        title = w->windowTitle();
        w->close();
    });
    QVERIFY(PreviewDBGrid("合同列表", &g));
    QCOMPARE(title, "打印预览窗口");
    QCOMPARE(s.rs.recNo(), 2);
}

void TstPreview::pagesRepeatTitles()
{
    Scratch s(120);
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    TfrmPreview f;
    f.ReadyData1("合同列表", &g, &s.rs);

    const QRectF area(0, 0, 794, 1123);
    PrintTableLayout layout(f.table(), area, 1.0);
    const int perPage = layout.rowsPerPage();
    QVERIFY(perPage > 10);
    // Footer included, 121 rows are spread over pages, rounding up. With 40 rows a page, (121 +
    // 39) / 40 = 4 pages.
    QCOMPARE(layout.pageCount(), (120 + 1 + perPage - 1) / perPage);
    QVERIFY(layout.pageCount() >= 2);

    for (int page = 0; page < layout.pageCount(); ++page) {
        TextRecorder dev;
        QPainter p(&dev);
        layout.paintPage(p, page);
        p.end();
        QVERIFY(dev.texts.contains("合同列表"));
        QCOMPARE(dev.texts.count("发布日期"), 1);   // one spanning cell over 开始 and 截止
        QVERIFY(dev.texts.contains("开始"));
        QVERIFY(dev.texts.contains("截止"));
        QVERIFY(!dev.texts.contains("ID"));          // hidden
        const bool last = page == layout.pageCount() - 1;
        QCOMPARE(dev.texts.contains("合计"), last);
        // Column 4 is Money, which differs on every row, so its text at row page × perPage
        // identifies the page's first record.
        QVERIFY(dev.texts.contains(g.displayText(page * perPage, 4)));   // the page's first record
        // Joining the runs lets the check pass even if the page line is drawn as more than one
        // text item.
        QVERIFY(dev.texts.join("").contains(QString("第 %1 页，共 %2 页").arg(page + 1).arg(layout.pageCount())));
    }

    // A look at the first page when QV_SHOT_DIR is set.
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    // Only when QV_SHOT_DIR is set. This paints the second page inside a 30 px margin, then saves
    // a shot of the grid sorted on Money.
    if (!dir.isEmpty()) {
        QImage image(794, 1123, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        PrintTableLayout(f.table(), QRectF(30, 30, 734, 1063), 1.0).paintPage(p, 1);
        p.end();
        image.save(QDir(dir).filePath("preview.png"));
        g.resize(560, 240);
        g.show();
        bool ascending = false;
        g.toggleSort(4, ascending);
        g.grab().save(QDir(dir).filePath("datagrid_sorted.png"));
    }
}

void TstPreview::printsPdf()
{
    Scratch s(120);
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    TfrmPreview f;
    f.ReadyData1("合同列表", &g, &s.rs);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("list.pdf"));
    PrintTableTo(f.table(), &printer);
    const QByteArray pdf = testsupport::readFile(dir.filePath("list.pdf"));
    QVERIFY(pdf.startsWith("%PDF"));
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The expected page count comes from a layout over the printer's paint rectangle. Its scale,
    // resolution / 96, maps the 96-dpi widths to the high-resolution device.
    const PrintTableLayout layout(f.table(), QRectF(0, 0, page.width(), page.height()), printer.resolution() / 96.0);
    QVERIFY(layout.pageCount() >= 2);
    // Counts page objects where "/Type /Page" is followed by a newline, CR, space or slash, so the
    // "/Type /Pages" tree node is not counted.
    QCOMPARE(int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page ")
                 + pdf.count("/Type /Page/")),
             layout.pageCount());
}

// The text of a printed PDF, as a reader would copy it out.
static QString pdfText(const QString &pdf)
{
    QProcess p;
    // The -layout option keeps columns apart, and "-" sends the text to standard output. On a
    // timeout the result is empty, so every later contains check fails.
    p.start(QStandardPaths::findExecutable("pdftotext"), {"-layout", pdf, "-"});
    if (!p.waitForFinished(30000))
        return {};
    // NFKC: the font's glyph table may name some ideographs by their radical forms
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

void TstPreview::printedValuesAreWhole()
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir dir;
    auto db = db::Database::create(dir.filePath("t.dat"), "k");
    db->executeScript("CREATE TABLE T (Code TEXT, Name TEXT, SignDate REAL, Money REAL)");
    db->execute("INSERT INTO T VALUES ('C202611090001', '上海Shanghai广告公司', 46335.0, 123456.78)");
    RecordSet rs(*db);
    rs.setSql("select * from T");
    rs.open();
    TDataGrid g;
    // columns far narrower than their values, as a user may leave them
    g.setColumns({{"Code", "合同编号", 40}, {"Name", "客户", 30}, {"SignDate", "签订日期", 30, Qt::AlignCenter,
                   true, {}, "yyyy-MM-dd"}, {"Money", "金额", 20, Qt::AlignRight, true, {}, "0.00"}});
    g.setRecordSet(&rs);
    TfrmPreview f;
    f.ReadyData1("合同列表", &g, &rs);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("list.pdf"));
    PrintTableTo(f.table(), &printer);
    const QString text = pdfText(dir.filePath("list.pdf"));
    for (const char *whole : {"C202611090001", "上海Shanghai广告公司", "2026-11-09", "123456.78", "合同编号", "签订日期"})
        QVERIFY2(text.contains(QString::fromUtf8(whole)), qPrintable(QString::fromUtf8(whole) + " in:\n" + text));

    // A table too wide for the page is shrunk; what still does not fit ends in "…",
    // never cut mid-glyph.
    PrintTable wide = f.table();
    // Widens column 1 and fills its first row with a very long name, so the table exceeds the page
    // width.
    wide.setColWidth(1, 4000);
    wide.setDataCell(1, 0, QString("很长的客户名称").repeated(60));
    printer.setOutputFileName(dir.filePath("wide.pdf"));
    PrintTableTo(wide, &printer);
    const QString wideText = pdfText(dir.filePath("wide.pdf"));
    QVERIFY2(wideText.contains("C202611090001"), qPrintable(wideText));
    QVERIFY2(wideText.contains("..."), qPrintable(wideText));   // "…" after NFKC
}

// A long job shows its progress, with 取消, under the wait cursor: the first preview over
// the list window, a print over the preview. 取消 stops a print and leaves no file.
void TstPreview::longJobsShowProgress()
{
    // 3000 rows give enough pages for the page-count check to be meaningful (more than 20).
    Scratch s(3000);
    TDataGrid g;
    g.setColumns(columns());
    g.setRecordSet(&s.rs);
    QWidget list;
    list.setWindowTitle("合同列表");
    TfrmPreview preview(&list);
    // A zero delay makes the progress box appear at once, so the watch sees it however fast the
    // job runs.
    preview.progressDelayMs = 0;
    preview.ReadyData1("合同列表", &g, &s.rs);
    dlg::Script script;
    {
        ModalWatch watch;
        // exec() first prepares the preview under the progress box. The watch records the label
        // and cursor, then rejects the preview when it appears.
        preview.exec();
        QCOMPARE(watch.labels, QStringList{"正在准备打印预览……"});
        QVERIFY(watch.waitCursor);
        QVERIFY(watch.previewShown);
    }
    QVERIFY(!QApplication::overrideCursor());
    {
        TfrmPreview cancelled(&list);
        cancelled.progressDelayMs = 0;
        cancelled.ReadyData1("合同列表", &g, &s.rs);
        ModalWatch watch;
        watch.cancel = true;
        // Cancelling during preparation makes exec() return Rejected without ever showing the
        // preview.
        QCOMPARE(cancelled.exec(), int(QDialog::Rejected));
        QVERIFY(!watch.previewShown);   // no preview of part of the list
    }

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("list.pdf"));
    {
        ModalWatch watch;
        watch.cancel = true;
        // Emitting paintRequested drives the print path directly. The watch cancels the print as
        // soon as its box shows.
        emit preview.paintRequested(&printer);   // as the preview's print button does
        QCOMPARE(watch.labels, QStringList{"正在打印……"});
        QVERIFY(watch.waitCursor);
    }
    QVERIFY(!QFile::exists(dir.filePath("list.pdf")));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.texts().join('|')));   // a cancel says nothing
    QVERIFY(!QApplication::overrideCursor());

    // Not cancelled, every page prints.
    {
        ModalWatch watch;
        emit preview.paintRequested(&printer);
        QCOMPARE(watch.labels, QStringList{"正在打印……"});
    }
    // The expected page count uses the same paint rectangle and scale as the PDF check above.
    const PrintTableLayout layout(preview.table(), printer.pageLayout().paintRectPixels(printer.resolution()),
                                  printer.resolution() / 96.0);
    const QByteArray pdf = testsupport::readFile(dir.filePath("list.pdf"));
    QVERIFY(layout.pageCount() > 20);
    QCOMPARE(int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page ")
                 + pdf.count("/Type /Page/")),
             layout.pageCount());
    QVERIFY(script.shown().isEmpty());
}

QTEST_MAIN(TstPreview)
#include "tst_preview.moc"
