// Contract printing: the feed (padding to 24 rows in the feed only, formats, the
// company fields and never the password), the layout language (escaping, line block,
// errors), the delivered layout rendered to a document, a PDF and a page image, and the
// print command's messages.
#include "testsupport.h"

#include "ContractPrint.h"
#include "DateTime.h"
#include "RecordSet.h"
#include "uPub.h"

#include <QApplication>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QTextDocument>
#include <QTimer>

namespace {

// Checks contract printing end to end. ReadContractHeader, ReadCompanyFields and BuildFeed turn a
// stored contract and its lines into a feed of text fields. FillLayout substitutes that feed into
// an HTML layout, and RenderPdf, RenderPage and PrintContract turn the result into files, images
// or dialogs. The helpers below build one shared fixture: a parameter row, a contract whose
// customer name holds markup characters, and three print lines. kSecret is stored as the password
// hash so the tests can search every output for it.
const char *kSecret = "SECRET-HASH-5f3a9";

// Keeps only what later checks need: the id assigned on insert, passed to the header reader, and
// the bill number the feed's BillID is compared with.
struct Contract {
    qint64 id = 0;
    QString billID = QStringLiteral("C202403150007");
};

// A stored contract with three lines, a customer whose name needs escaping, and a
// parameter row with company fields and a password hash.
Contract makeContract(db::Database &d)
{
    // The parameter row is updated, not inserted, so the fixture depends on the program folder
    // already holding a TPara row; passwordNeverInFeed reads that same row back as rows[0].
    d.execute("update TPara set EntName=?, EntAddress=?, EntTele=?, ContractTitle=?, LogPass=?",
              {QStringLiteral("蓝海户外传媒"), QStringLiteral("滨江路8号"), "0571-8888", QStringLiteral("户外广告发布合同"),
               QString::fromLatin1(kSecret)});
    const qint64 saler = testsupport::addSalesperson(d, QStringLiteral("王小明"));
    const qint64 client = testsupport::addCustomer(d, QStringLiteral("华东<广告>&Co"));
    Contract c;
    // PubStart is stored as 0 so the feed must show it blank, OtherCust 100.005 checks rounding
    // half away from zero to 100.01, FinStu 0 selects a status text, and Desp carries a newline.
    d.execute("insert into TContract (BillID, TrueContractNo, RecDate, ClientID, SalerID, PubStart, PubEnd, PubContent,"
              " PreTotal, OtherCust, ZK, Total, Desp, FinStu) values (?, 'GS-77', ?, ?, ?, 0, ?, ?, 3000, 100.005, 50,"
              " 3050.01, ?, 0)",
              {c.billID, dt::fromDateTime(QDateTime(QDate(2024, 3, 15), QTime(9, 30))), client, saler,
               dt::fromDate(QDate(2024, 4, 30)), QStringLiteral("春季促销"), QStringLiteral("第一行\n第二行")});
    c.id = d.lastInsertId();
    return c;
}

// Every line has price 1000, quantity 1.5 and zero fees. Unit is a code the feed turns into a
// word, and MakeCust is an integer so feedFormats can check it still prints with two decimals.
ContractPrintLine line(const QString &code, const QString &address, double total, int unit = 1)
{
    return {{"GGPCode", code}, {"GGPName", address}, {"GGPType", QStringLiteral("大牌")}, {"Unit", unit},
            {"Price", 1000.0}, {"Qty", 1.5}, {"PubCust", 0.0}, {"MakeCust", qint64(0)}, {"Total", total}};
}

// Unit codes 1, 0 and 2 give each unit word once, in feed rows 0, 1 and 2.
QVector<ContractPrintLine> threeLines()
{
    return {line("A-001", QStringLiteral("人民路口东侧"), 1500), line("A-002", QStringLiteral("火车站广场"), 1000, 0),
            line("B-017", QStringLiteral("机场高速 K12"), 500, 2)};
}

// Reads the layout from the source tree; installLayout copies the same bytes into the test's data
// folder, where LoadLayout and PrintContract look for it.
QString deliveredLayout()
{
    return QString::fromUtf8(testsupport::readFile(QStringLiteral(SOURCE_DIR "/resources/program/DB/Contract.html")));
}

void installLayout(const testsupport::ProgramFolder &folder)
{
    testsupport::writeFile(folder.file("DB/Contract.html"),
                           testsupport::readFile(QStringLiteral(SOURCE_DIR "/resources/program/DB/Contract.html")));
}

// On failure the error is only logged and an empty string comes back, so a bad fill shows up as a
// failed comparison in the caller.
QString filled(const QString &layout, const contractprint::Feed &feed)
{
    QString html, error;
    if (!contractprint::FillLayout(layout, feed, html, error))
        qWarning() << error;
    return html;
}

}  // namespace

class TstContractPrint : public QObject {
    Q_OBJECT
private slots:
    void paddingInFeedOnly_data();
    void paddingInFeedOnly();
    void feedFormats();
    void passwordNeverInFeed();
    void layoutLanguage();
    void layoutErrors_data();
    void layoutErrors();
    void renderedContract();
    void printCommandMessages();
};

// Zero to 22 lines are padded to 24 feed rows, while 23 and 30 lines keep their own count, so
// padding never removes rows.
void TstContractPrint::paddingInFeedOnly_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("rows");
    QTest::newRow("none") << 0 << 24;
    QTest::newRow("5") << 5 << 24;
    QTest::newRow("22") << 22 << 24;
    QTest::newRow("23") << 23 << 23;
    QTest::newRow("30") << 30 << 30;
}

void TstContractPrint::paddingInFeedOnly()
{
    QFETCH(int, lines);
    QFETCH(int, rows);

    testsupport::ProgramFolder folder;
    // The window's lines: a record set as the editor holds it, with unsaved lines.
    RecordSet window(folder.db());
    // MainID=-1 matches no stored row, so the set opens empty and every line comes from append as
    // an unsaved change.
    window.setSql("select * from TContractDetail where MainID=-1");
    window.setUpdateTable("TContractDetail");
    window.open();
    for (int i = 0; i < lines; ++i) {
        window.append();
        window.setValue("GGPCode", QStringLiteral("G%1").arg(i));
        window.setValue("Total", 10.0 * i);
    }
    // The lines are copied out of the window, and BuildFeed gets no header and no company fields.
    const QVector<ContractPrintLine> before = contractprint::PrintLinesFrom(window);
    const contractprint::Feed feed = contractprint::BuildFeed({}, before, {});
    QCOMPARE(feed.lines.size(), rows);
    for (int i = 0; i < rows; ++i) {
        // Real lines keep their code and get a 1-based No; padding rows read empty for both
        // fields.
        QCOMPARE(feed.lines[i].value("GGPCode"), i < lines ? QStringLiteral("G%1").arg(i) : QString());
        QCOMPARE(feed.lines[i].value("No"), i < lines ? QString::number(i + 1) : QString());
    }
    // The window and the lines handed over are as they were.
    QCOMPARE(window.recordCount(), lines);
    // Building the feed must leave the source alone: the same record count, the same lines read
    // again, pending changes only if lines were appended, and nothing written to the table.
    QCOMPARE(contractprint::PrintLinesFrom(window), before);
    QVERIFY(window.hasPendingChanges() == (lines > 0));
    QCOMPARE(folder.db().scalar("select count(*) from TContractDetail").toInt(), 0);

    // The filled page has one table row per feed row.
    const QString html = filled(QStringLiteral("<table>{{#Lines}}<tr><td>{{No}}</td></tr>{{/Lines}}</table>"), feed);
    // Every feed row, padding included, repeats the Lines block once, so the row count equals the
    // number of <tr> tags.
    QCOMPARE(html.count(QStringLiteral("<tr>")), rows);
}

void TstContractPrint::feedFormats()
{
    testsupport::ProgramFolder folder;
    const Contract c = makeContract(folder.db());
    // The clock is fixed so PrintDate is predictable. Setting it back to a null date-time right
    // after the feed is built keeps later code on the real clock.
    Clock::setFixed(QDateTime(QDate(2024, 5, 2), QTime(8, 0)));
    const QVariantMap header = contractprint::ReadContractHeader(folder.db(), int(c.id));
    const contractprint::Feed feed =
        contractprint::BuildFeed(header, threeLines(), contractprint::ReadCompanyFields(folder.db()));
    Clock::setFixed(QDateTime());

    const contractprint::Fields &h = feed.header;
    QCOMPARE(h.value("BillID"), c.billID);
    QCOMPARE(h.value("TrueContractNo"), QStringLiteral("GS-77"));
    QCOMPARE(h.value("ClientName"), QStringLiteral("华东<广告>&Co"));   // escaped only when filled
    QCOMPARE(h.value("SalerName"), QStringLiteral("王小明"));
    QCOMPARE(h.value("RecDate"), QStringLiteral("2024-03-15"));
    QCOMPARE(h.value("PubStart"), QString());   // no start date: blank
    QCOMPARE(h.value("PubEnd"), QStringLiteral("2024-04-30"));
    QCOMPARE(h.value("PreTotal"), QStringLiteral("3000.00"));
    QCOMPARE(h.value("OtherCust"), QStringLiteral("100.01"));   // half away from zero
    QCOMPARE(h.value("Total"), QStringLiteral("3050.01"));
    // FinStu 0 in the stored row maps to this status text.
    QCOMPARE(h.value("FinStuText"), QStringLiteral("执行中"));
    QCOMPARE(h.value("PrintDate"), QStringLiteral("2024-05-02"));
    QCOMPARE(h.value("EntName"), QStringLiteral("蓝海户外传媒"));
    QCOMPARE(h.value("ContractTitle"), QStringLiteral("户外广告发布合同"));

    const contractprint::Fields &l = feed.lines[0];
    // Line numbers start at 1, Qty keeps its one decimal, and the money fields Price, MakeCust and
    // Total use two decimals even when the value is an integer.
    QCOMPARE(l.value("No"), QStringLiteral("1"));
    QCOMPARE(l.value("Unit"), QStringLiteral("月"));
    QCOMPARE(feed.lines[1].value("Unit"), QStringLiteral("天"));
    QCOMPARE(feed.lines[2].value("Unit"), QStringLiteral("年"));
    QCOMPARE(l.value("Price"), QStringLiteral("1000.00"));
    QCOMPARE(l.value("Qty"), QStringLiteral("1.5"));
    QCOMPARE(l.value("MakeCust"), QStringLiteral("0.00"));
    QCOMPARE(l.value("Total"), QStringLiteral("1500.00"));
    QCOMPARE(l.value("Desp"), QString());   // absent: blank
    // Three real lines still make 24 feed rows.
    QCOMPARE(feed.lines.size(), 24);

    // A header that cannot be found reads empty.
    QVERIFY(contractprint::ReadContractHeader(folder.db(), 999).isEmpty());
}

void TstContractPrint::passwordNeverInFeed()
{
    testsupport::ProgramFolder folder;
    const Contract c = makeContract(folder.db());
    const QVariantMap company = contractprint::ReadCompanyFields(folder.db());
    // The company reader returns exactly these four keys, in map order, so LogPass is already left
    // out when the row is read.
    QCOMPARE(QStringList(company.keys()), (QStringList{"ContractTitle", "EntAddress", "EntName", "EntTele"}));
    const contractprint::Feed feed =
        contractprint::BuildFeed(contractprint::ReadContractHeader(folder.db(), int(c.id)), threeLines(), company);
    for (const QString &value : feed.header)
        QVERIFY(!value.contains(QLatin1String(kSecret)));
    QVERIFY(!feed.header.contains("LogPass"));
    // A layout that asks for it gets its own text back, not the hash.
    const QString html = filled(QStringLiteral("<p>{{LogPass}}{{logpass}}{{YXClass}}</p>"), feed);
    QVERIFY(!html.contains(QLatin1String(kSecret)));
    QCOMPARE(html, QStringLiteral("<p>{{LogPass}}{{logpass}}{{YXClass}}</p>"));
    // Handing the whole parameter row in does not leak it either.
    const db::Rows para = folder.db().query("select * from TPara");
    QVariantMap whole;
    for (int i = 0; i < para.columns.size(); ++i)
        whole.insert(para.columns[i], para.rows[0][i]);
    const contractprint::Feed leaky = contractprint::BuildFeed({}, {}, whole);
    for (const QString &value : leaky.header)
        QVERIFY(!value.contains(QLatin1String(kSecret)));
}

void TstContractPrint::layoutLanguage()
{
    contractprint::Feed feed;
    // The feed is built by hand, without BuildFeed, so its lines have no No field.
    feed.header = {{"BillID", "C1"}, {"ClientName", "A<b>&\"'"}, {"Desp", "x\ny"}, {"Total", "99.00"}};
    feed.lines = {{{"GGPCode", "G<1>"}, {"Total", "1.00"}}, {{"GGPCode", "G2"}, {"Total", "2.00"}}};
    // Names match without regard to case and with spaces trimmed. Inside Lines, a line's field
    // hides the header field of the same name, while BillID still falls back to the header. An
    // unknown name stays as written, and the lowercase lines block repeats twice but leaves {{No}}
    // untouched.
    const QString layout = QStringLiteral(
        "<h1>{{ BillID }}</h1><p title='{{ClientName}}'>{{clientname}}</p><p>{{Desp}}</p>"
        "<table>{{#Lines}}<tr><td>{{GGPCode}}</td><td>{{Total}}</td><td>{{BillID}}</td></tr>{{/Lines}}</table>"
        "<p>{{Total}} {{Unknown}}</p>{{#lines}}[{{No}}]{{/lines}}");
    // The characters & < > " ' become entities in text and attribute values alike, and the newline
    // in Desp becomes <br/>.
    QCOMPARE(filled(layout, feed),
             QStringLiteral("<h1>C1</h1><p title='A&lt;b&gt;&amp;&quot;&#39;'>A&lt;b&gt;&amp;&quot;&#39;</p>"
                            "<p>x<br/>y</p><table><tr><td>G&lt;1&gt;</td><td>1.00</td><td>C1</td></tr>"
                            "<tr><td>G2</td><td>2.00</td><td>C1</td></tr></table><p>99.00 {{Unknown}}</p>"
                            "[{{No}}][{{No}}]"));
}

void TstContractPrint::layoutErrors_data()
{
    QTest::addColumn<QString>("layout");
    // Four faults in the line block: never closed, closed without opening, opened inside itself,
    // and closed once too often.
    QTest::newRow("not closed") << "<table>{{#Lines}}<tr></tr></table>";
    QTest::newRow("closed only") << "<table><tr></tr>{{/Lines}}</table>";
    QTest::newRow("nested") << "{{#Lines}}{{#Lines}}x{{/Lines}}{{/Lines}}";
    QTest::newRow("closed twice") << "{{#Lines}}x{{/Lines}}{{/Lines}}";
}

void TstContractPrint::layoutErrors()
{
    QFETCH(QString, layout);
    QString html, error;
    QVERIFY(!contractprint::FillLayout(layout, contractprint::BuildFeed({}, {}, {}), html, error));
    // Every block fault yields false with the same error prefix, whatever the fault.
    QVERIFY(error.startsWith(QStringLiteral("合同打印格式文件有误")));
}

void TstContractPrint::renderedContract()
{
    testsupport::ProgramFolder folder;
    const Contract c = makeContract(folder.db());
    installLayout(folder);
    QString layout, error;
    // LoadLayout reads the copy installed in the data folder and must return it byte for byte as
    // delivered.
    QVERIFY2(contractprint::LoadLayout(layout, error), qPrintable(error));
    QCOMPARE(layout, deliveredLayout());
    const contractprint::Feed feed = contractprint::BuildFeed(contractprint::ReadContractHeader(folder.db(), int(c.id)),
                                                              threeLines(), contractprint::ReadCompanyFields(folder.db()));
    const QString html = filled(layout, feed);
    QVERIFY(!html.contains(QStringLiteral("{{")));   // every name of the delivered layout is known

    // QTextDocument's plain text shows the customer name unescaped again, proving the entities
    // were only for the HTML.
    QTextDocument doc;
    doc.setHtml(html);
    const QString text = doc.toPlainText();
    for (const QString &expected :
         {c.billID, QStringLiteral("华东<广告>&Co"), QStringLiteral("户外广告发布合同"), QStringLiteral("蓝海户外传媒"),
          QStringLiteral("A-001"), QStringLiteral("人民路口东侧"), QStringLiteral("A-002"), QStringLiteral("火车站广场"),
          QStringLiteral("B-017"), QStringLiteral("机场高速 K12"), QStringLiteral("1500.00"), QStringLiteral("3050.01"),
          QStringLiteral("2024-04-30")})
        QVERIFY2(text.contains(expected), qPrintable(expected));

    const QString pdf = folder.file("contract.pdf");
    QVERIFY(contractprint::RenderPdf(html, pdf));
    const QByteArray pdfBytes = testsupport::readFile(pdf);
    QVERIFY(pdfBytes.startsWith("%PDF"));
    // Page objects are counted with either line ending after the type name, so the check works
    // however the PDF writer ends its lines.
    QCOMPARE(pdfBytes.count("/Type /Page\n") + pdfBytes.count("/Type /Page\r"), 1);   // one page, as laid out below

    int pages = 0;
    // Page 0 at 96 dpi is an A4 page, 794 by 1123 pixels, and pages reports how many pages the
    // layout needs.
    const QImage page = contractprint::RenderPage(html, 0, 96, &pages);
    // The page image is saved only when QV_SHOT_DIR is set; otherwise nothing is written.
    const QString out = qEnvironmentVariable("QV_SHOT_DIR");
    if (!out.isEmpty())
        QVERIFY(page.save(out + "/contractprint.png"));
    QCOMPARE(pages, 1);
    QCOMPARE(page.size(), QSize(794, 1123));

    // Thirty lines run onto a second page.
    QVector<ContractPrintLine> many;
    // Forty lines with no header and no company fields still fill the delivered layout and must
    // need at least two pages.
    for (int i = 0; i < 40; ++i)
        many << line(QStringLiteral("L-%1").arg(i), QStringLiteral("地址%1").arg(i), 10);
    const QString longHtml = filled(layout, contractprint::BuildFeed({}, many, {}));
    contractprint::RenderPage(longHtml, 0, 96, &pages);
    QVERIFY(pages >= 2);
}

void TstContractPrint::printCommandMessages()
{
    testsupport::ProgramFolder folder;
    const Contract c = makeContract(folder.db());
    // Collects the messages PrintContract shows, so each step can check their kind and text;
    // clear() resets the list between steps.
    dlg::Script script;

    // Id -1 is refused at once with a single message.
    QVERIFY(!PrintContract(-1, threeLines()));
    QCOMPARE(script.texts(), QStringList{QStringLiteral("打印之前，请首先保存当前单据！")});

    // No layout in the data folder.
    script.clear();
    // Without a layout file there is exactly one error, and it names the full path that was looked
    // for.
    QVERIFY(!PrintContract(int(c.id), threeLines()));
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown().first().kind, dlg::Kind::Error);
    QVERIFY(script.texts().first().contains(QStringLiteral("找不到合同打印格式文件")));
    QVERIFY(script.texts().first().contains(folder.file("DB/Contract.html")));

    // A layout that is not UTF-8 text, and one with a broken line block.
    script.clear();
    // These bytes are not valid UTF-8, so the message names the encoding. A lone block opener then
    // fails with the same prefix FillLayout uses.
    testsupport::writeFile(folder.file("DB/Contract.html"), QByteArray("<p>\xff\xfe\xb0</p>"));
    QVERIFY(!PrintContract(int(c.id), threeLines()));
    QVERIFY(script.texts().last().contains(QStringLiteral("UTF-8")));
    testsupport::writeFile(folder.file("DB/Contract.html"), QByteArray("{{#Lines}}"));
    QVERIFY(!PrintContract(int(c.id), threeLines()));
    QVERIFY(script.texts().last().startsWith(QStringLiteral("合同打印格式文件有误")));

    // A contract deleted meanwhile.
    installLayout(folder);
    script.clear();
    // Id +100 matches no contract, so the command stops with a single message once the layout
    // loads.
    QVERIFY(!PrintContract(int(c.id) + 100, threeLines()));
    QCOMPARE(script.texts(), QStringList{QStringLiteral("该合同已经不存在，不能打印！")});

    // A stored contract opens the preview, which lays the page out.
    script.clear();
    bool previewShown = false;
    // The zero-delay timer runs inside the preview's modal loop, finds the dialog as the active
    // modal widget and rejects it, so the test never blocks; PrintContract still returns true.
    QTimer::singleShot(0, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        previewShown = preview != nullptr;
        if (preview)
            preview->reject();
    });
    QVERIFY(PrintContract(int(c.id), threeLines()));
    QVERIFY(previewShown);
    for (const QString &text : script.texts())   // at most the no-printer note
        QCOMPARE(text, QStringLiteral("系统中没有安装打印机，只能预览或打印到PDF文件。"));
}

QTEST_MAIN(TstContractPrint)
#include "tst_contractprint.moc"
