// Printing into a PDF file on a full disk, on the three print paths as the user runs
// them (a list from its preview, a contract from its preview, a document from its
// preview window): "打印失败" with the reason, and no broken file under the chosen name.
// A disk with room for the file but not for its corrected copy keeps the file and says
// that its text was not corrected. The full disk is a small tmpfs, mounted as root; the
// cases are skipped otherwise.
#include "testsupport.h"

#include "ContractPrint.h"
#include "DataGrid.h"
#include "DateTime.h"
#include "Preview.h"
#include "PreviewFrm.h"
#include "RecordSet.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextCursor>

namespace {

using testsupport::SmallDisk;

enum Path { List, Contract, Document };

// Text whose glyphs the PDF writer names by radicals (日, 户) until it is corrected.
const QString kText = QStringLiteral("户外广告 日期 页码");

void toPdf(QPrinter &printer, const QString &path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
}

// How long a print is: a few pages, or so many that the disk fills before its last page.
enum Length { Short, Long };

// The list window's preview prints a list of 200 rows (4,000 when long).
void printList(db::Database &d, const QString &pdf, Length length = Short)
{
    const int rows = length == Long ? 4000 : 200;
    d.executeScript("CREATE TABLE IF NOT EXISTS T (Name TEXT, Money REAL)");
    if (d.scalar("select count(*) from T").toInt() != rows) {
        d.begin();
        d.execute("DELETE FROM T");
        for (int i = 0; i < rows; ++i)
            d.execute("INSERT INTO T VALUES (?, ?)", {QStringLiteral("%1 %2").arg(kText).arg(i), 1000.5 * i});
        d.commit();
    }
    RecordSet rs(d);
    rs.setSql("select * from T");
    rs.open();
    TDataGrid grid;
    grid.setColumns({{"Name", "名称", 200}, {"Money", "金额", 90, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")}});
    grid.setRecordSet(&rs);
    TfrmPreview preview;
    preview.ReadyData1(QStringLiteral("户外广告日报"), &grid, &rs);
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, pdf);
    emit preview.paintRequested(&printer);   // as the preview's print button does
}

// The contract editor's print command opens the preview, which prints the contract.
void printContract(testsupport::ProgramFolder &folder, const QString &pdf, Length length)
{
    testsupport::writeFile(folder.file("DB/Contract.html"),
                           testsupport::readFile(QStringLiteral(SOURCE_DIR "/resources/program/DB/Contract.html")));
    db::Database &d = folder.db();
    d.execute("insert into TContract (BillID, RecDate, Total, PubContent, FinStu) values ('C1', ?, 100, ?, 0)",
              {dt::fromDate(QDate(2024, 3, 15)), kText});
    const int id = int(d.lastInsertId());
    QVector<ContractPrintLine> lines;
    for (int i = 0; i < (length == Long ? 600 : 10); ++i)
        lines.append({{"GGPCode", QStringLiteral("A-%1").arg(i)}, {"GGPName", kText}, {"Total", 100.0}});
    bool shown = false;
    testsupport::onNextModal([&](QWidget *w) {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(w);
        shown = preview != nullptr;
        if (!preview)
            return;
        QPrinter printer(QPrinter::HighResolution);
        toPdf(printer, pdf);
        emit preview->paintRequested(&printer);
        preview->reject();
    });
    QVERIFY(PrintContract(id, lines));
    QVERIFY(shown);
}

// The document preview's 打印, with no printer installed, asks for a PDF file.
void printDocument(const QString &pdf, dlg::Script &script, Length length)
{
    TfrmPreviewDoc *frm = CreatePreviewDoc();
    RichDocument doc;
    QTextCursor c(&doc);
    for (int i = 0; i < (length == Long ? 3000 : 40); ++i)
        c.insertText(kText + QLatin1Char('\n'));
    frm->RVPrint1.AssignSource(doc);
    frm->RVPrint1.FormatPages();
    frm->attachPrint();
    script.file(pdf);
    frm->Button5Click();
}

void print(int path, Length length, testsupport::ProgramFolder &folder, const QString &pdf, dlg::Script &script)
{
    switch (path) {
    case List:
        printList(folder.db(), pdf, length);
        break;
    case Contract:
        printContract(folder, pdf, length);
        break;
    default:
        printDocument(pdf, script, length);
    }
}

// The errors and warnings shown (not the file question, nor the note that no printer
// is installed).
QStringList messages(const dlg::Script &script)
{
    QStringList texts;
    for (const auto &shown : script.shown())
        if (shown.kind == dlg::Kind::Error || shown.kind == dlg::Kind::Warning)
            texts << shown.text;
    return texts;
}

}  // namespace

class TstPrintFull : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { FreePreviewDoc(); }
    void fullDiskFailsWithoutBrokenFile_data();
    void fullDiskFailsWithoutBrokenFile();
    void noRoomToCorrectTextIsSaid();
};

void TstPrintFull::fullDiskFailsWithoutBrokenFile_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("tenths");   // room left, in tenths of the file; 0: 4 KB
    // A short print fills the disk as it ends; a long one before its last page begins.
    for (int length : {Short, Long}) {
        const int tenths = length == Long ? 1 : 0;
        const char *room = tenths ? "long, room for a tenth" : "4 KB";
        QTest::addRow("list, %s", room) << int(List) << length << tenths;
        QTest::addRow("contract, %s", room) << int(Contract) << length << tenths;
        QTest::addRow("document, %s", room) << int(Document) << length << tenths;
    }
}

void TstPrintFull::fullDiskFailsWithoutBrokenFile()
{
    QFETCH(int, path);
    QFETCH(int, length);
    QFETCH(int, tenths);
    if (path == Document && !QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("a printer is installed here: the document prints on it");
    SmallDisk disk(2);
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here");
    testsupport::ProgramFolder folder;
    dlg::Script script;

    // With room, the file is written whole.
    const QString roomy = folder.file("roomy.pdf");
    print(path, Length(length), folder, roomy, script);
    QVERIFY2(messages(script).filter(QStringLiteral("打印失败")).isEmpty(), qPrintable(messages(script).join('|')));
    QVERIFY(testsupport::pdfText(roomy).contains(kText));

    // On a full disk: the failure and its reason, and nothing under the name.
    script.clear();
    disk.fill(tenths ? QFileInfo(roomy).size() * tenths / 10 : 4096);
    const QString pdf = disk.path() + QStringLiteral("打印.pdf");
    print(path, Length(length), folder, pdf, script);
    const QStringList shown = messages(script);
    QVERIFY2(shown.size() == 1, qPrintable(shown.join('|')));
    QCOMPARE(shown[0], QStringLiteral("打印失败\n磁盘空间不足，PDF文件没有写完：") + pdf);
    QCOMPARE(script.shown().last().kind, dlg::Kind::Error);
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(disk.files(), QStringList());
}

// Room for the file as printed, not for its corrected copy: the file stays, whole, and
// the user hears that copying its text may give wrong characters.
void TstPrintFull::noRoomToCorrectTextIsSaid()
{
    SmallDisk disk(2);
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here");
    testsupport::ProgramFolder folder;
    dlg::Script script;
    const QString roomy = folder.file("roomy.pdf");
    printList(folder.db(), roomy);
    const qint64 size = QFileInfo(roomy).size();
    QVERIFY(size > 0);
    QVERIFY(messages(script).isEmpty());

    disk.fill(size + size / 2);
    const QString pdf = disk.path() + QStringLiteral("list.pdf");
    printList(folder.db(), pdf);
    const QStringList shown = messages(script);
    QVERIFY2(shown.size() == 1, qPrintable(shown.join('|')));
    QCOMPARE(script.shown().last().kind, dlg::Kind::Warning);
    QVERIFY2(shown[0].startsWith(QStringLiteral("PDF文件已保存，但磁盘空间不足，没能修正文件中的文字")), qPrintable(shown[0]));
    QVERIFY(shown[0].endsWith(pdf));
    QCOMPARE(disk.files(), QStringList{QStringLiteral("list.pdf")});
    QVERIFY(testsupport::pdfText(pdf).contains(QChar(0x2F47)));   // whole, its 日 read as the radical ⽇

    // With room again, the same print is corrected and says nothing.
    script.clear();
    disk.unfill();
    printList(folder.db(), pdf);
    QVERIFY(messages(script).isEmpty());
    QVERIFY(testsupport::pdfText(pdf).contains(kText));
}

QTEST_MAIN(TstPrintFull)
#include "tst_printfull.moc"
