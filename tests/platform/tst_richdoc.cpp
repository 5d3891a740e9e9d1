// The document file of the attachment editor: what is saved comes back, and a damaged
// or foreign file is refused with a message, leaving the open document as it was.
#include "RichDocPrint.h"
#include "RichDocument.h"
#include "Rtf.h"
#include "testsupport.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <QtTest>
#include <zip.h>

namespace {

// A ZIP of the given members, written with libzip.
QByteArray zipOf(const QVector<QPair<QString, QByteArray>> &members)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.zip");
    int code = 0;
    zip_t *za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (const auto &m : members) {
        zip_source_t *s = zip_source_buffer(za, m.second.constData(), zip_uint64_t(m.second.size()), 0);
        zip_file_add(za, m.first.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(za);
    return testsupport::readFile(path);
}

// Content, a merged table, a picture, a page break and a background.
void fillSample(RichDocument &doc)
{
    QTextCursor c(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(18);
    bold.setForeground(QColor(200, 0, 0));
    c.insertText("标题", bold);
    QTextBlockFormat indented;
    indented.setLeftMargin(60);
    indented.setAlignment(Qt::AlignHCenter);
    indented.setLineHeight(200, QTextBlockFormat::ProportionalHeight);
    QTextCharFormat plain;
    plain.setFontPointSize(12);
    c.insertBlock(indented, plain);
    c.insertText("正文", plain);
    const QString name = doc.addPicture(testsupport::pngBytes(20, 10, qRgb(0, 128, 0)));
    QVERIFY(!name.isEmpty());
    QTextImageFormat picture;
    picture.setName(name);
    picture.setWidth(20);
    picture.setHeight(10);
    c.insertImage(picture);
    QTextTable *t = c.insertTable(3, 4);
    t->mergeCells(0, 1, 2, 2);
    t->cellAt(0, 1).firstCursorPosition().insertText("合并");
    c = QTextCursor(&doc);
    c.movePosition(QTextCursor::End);
    QTextBlockFormat broken;
    broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    c.insertBlock(broken);
    c.insertText("下一页");
    QVERIFY(doc.setBackground(testsupport::jpegBytes(30, 20, qRgb(250, 240, 200))));
}


QByteArray nestedTables(int depth)
{
    QByteArray html = "<html><body>";
    for (int i = 0; i < depth; ++i)
        html += "<table border=\"1\"><tr><td>";
    html += "x";
    for (int i = 0; i < depth; ++i)
        html += "</td></tr></table>";
    return html + "</body></html>";
}

QByteArray documentOf(const QByteArray &html)
{
    return zipOf({{"mimetype", "application/x-quilvane-richdoc"}, {"content.html", html}});
}

}  // namespace

class TstRichDoc : public QObject {
    Q_OBJECT
private slots:
    void saveAndLoadKeepEverything();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void nestedTablesAtTheBoundLoad();
    void paragraphsAroundTablesReadBackAsWritten_data();
    void paragraphsAroundTablesReadBackAsWritten();
    void backgroundIsOnPrintedPages();
    void pageCountFollowsBreaksAndLength();
};

void TstRichDoc::saveAndLoadKeepEverything()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("20240601100000.RVF");
    RichDocument doc;
    fillSample(doc);
    QString error;
    QVERIFY2(doc.save(path, &error), qPrintable(error));

    RichDocument back;
    QVERIFY2(back.load(path, &error), qPrintable(error));
    QCOMPARE(back.toPlainText(), doc.toPlainText());

    QTextCursor c(&back);
    c.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(c.charFormat().fontPointSize(), 18.0);
    QCOMPARE(c.charFormat().foreground().color(), QColor(200, 0, 0));
    const QTextBlockFormat second = back.begin().next().blockFormat();
    QCOMPARE(second.leftMargin(), 60.0);
    QVERIFY(second.alignment() & Qt::AlignHCenter);
    QCOMPARE(second.lineHeight(), 200.0);

    const QStringList names = ImageNames(back);
    QCOMPARE(names.size(), 1);
    const QImage picture = DecodePicture(rtf::pictureBytes(back, names[0]), false);
    QCOMPARE(picture.size(), QSize(20, 10));
    QCOMPARE(picture.pixel(5, 5), qRgb(0, 128, 0));

    QTextTable *t = nullptr;
    for (QTextBlock b = back.begin(); b.isValid() && !t; b = b.next())
        t = QTextCursor(b).currentTable();
    QVERIFY(t);
    QCOMPARE(t->rows(), 3);
    QCOMPARE(t->columns(), 4);
    QCOMPARE(t->cellAt(0, 1).rowSpan(), 2);
    QCOMPARE(t->cellAt(0, 1).columnSpan(), 2);
    QCOMPARE(t->cellAt(1, 2).firstCursorPosition().block().text(), QString("合并"));

    QVERIFY(back.lastBlock().blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    QCOMPARE(back.background().size(), QSize(30, 20));
    QCOMPARE(back.backgroundBytes(), doc.backgroundBytes());

    // An empty document is a document too.
    RichDocument empty;
    QVERIFY(empty.save(path, &error));
    QVERIFY(back.load(path, &error));
    QVERIFY(back.isEmpty());
    QVERIFY(back.background().isNull());
}

void TstRichDoc::damagedFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");   // part of the reason

    const QByteArray mime = "application/x-quilvane-richdoc";
    const QByteArray html = "<html><body><p>x<img src=\"p1.png\" /></p></body></html>";
    const QByteArray png = testsupport::pngBytes(4, 4, qRgb(1, 1, 1));
    RichDocument sample;
    QString error;
    const QByteArray good = sample.toArchive(&error);

    QTest::newRow("random bytes") << QByteArray("not a zip at all") << "已损坏";
    QTest::newRow("truncated") << good.left(good.size() / 2) << "已损坏";
    QTest::newRow("old component's own format") << QByteArray("-8 1 0\r\n...binary RVF...") << "已损坏";
    QTest::newRow("foreign member") << zipOf({{"mimetype", mime}, {"content.html", html}, {"pictures/p1.png", png},
                                              {"../evil.sh", "x"}})
                                    << "不明的内容：../evil.sh";
    QTest::newRow("missing picture") << zipOf({{"mimetype", mime}, {"content.html", html}}) << "缺少图片：p1.png";
    QTest::newRow("missing content") << zipOf({{"mimetype", mime}}) << "缺少正文";
    QTest::newRow("another kind of zip") << zipOf({{"mimetype", "application/zip"}, {"content.html", html}}) << "已损坏";
    QTest::newRow("picture that does not decode")
        << zipOf({{"mimetype", mime}, {"content.html", html}, {"pictures/p1.png", png.left(30)}}) << "图片无法读取";
    QTest::newRow("background that does not decode")
        << zipOf({{"mimetype", mime}, {"content.html", "<p>x</p>"}, {"background.jpg", "\xff\xd8\xff garbage"}})
        << "背景图片无法读取";
    QTest::newRow("picture from outside the file")
        << zipOf({{"mimetype", mime}, {"content.html", "<p><img src=\"/etc/passwd\" /></p>"}}) << "缺少图片：/etc/passwd";
    // Bounds on what the text may hold: the layout of nested tables doubles with every
    // level, and very large texts take minutes.
    QTest::newRow("tables nested too deep") << documentOf(nestedTables(RichDocument::kMaxTableDepth + 1)) << "表格嵌套层次过深";
    QTest::newRow("too many elements")
        << documentOf("<html><body>" + QByteArray("<p>x</p>").repeated(RichDocument::kMaxHtmlElements) + "</body></html>")
        << "内容过多";
    QTest::newRow("text too large")
        << documentOf("<html><body><p>" + QByteArray(int(RichDocument::kMaxHtmlBytes), 'x') + "</p></body></html>")
        << "内容过多";
}

void TstRichDoc::nestedTablesAtTheBoundLoad()
{
    RichDocument doc;
    QString error;
    QVERIFY2(doc.fromArchive(documentOf(nestedTables(RichDocument::kMaxTableDepth)), &error), qPrintable(error));
    QCOMPARE(doc.toPlainText().trimmed(), QString("x"));
}


void TstRichDoc::damagedFilesAreRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    RichDocument doc;
    QTextCursor(&doc).insertText("原有内容");
    QString error;
    QVERIFY(!doc.fromArchive(file, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(doc.toPlainText(), QString("原有内容"));
}

void TstRichDoc::paragraphsAroundTablesReadBackAsWritten_data()
{
    QTest::addColumn<QString>("lastCell");
    QTest::addColumn<QStringList>("after");   // the paragraphs after the table
    QTest::newRow("text after a full last cell") << "尾" << QStringList{"表后"};
    QTest::newRow("an empty paragraph, then text") << "尾" << QStringList{"", "表后"};
    QTest::newRow("text after an empty last cell") << "" << QStringList{"表后"};
    QTest::newRow("nothing after") << "尾" << QStringList{""};
}

void TstRichDoc::paragraphsAroundTablesReadBackAsWritten()
{
    QFETCH(QString, lastCell);
    QFETCH(QStringList, after);
    RichDocument doc;
    QTextCursor c(&doc);
    c.insertText("前");
    QTextTable *t = c.insertTable(2, 2);
    t->cellAt(0, 0).firstCursorPosition().insertText("首");
    t->cellAt(1, 1).firstCursorPosition().insertText(lastCell);
    c = t->lastCursorPosition();
    c.movePosition(QTextCursor::NextBlock);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    for (int i = 0; i < after.size(); ++i) {
        if (i > 0)
            c.insertBlock(centred);
        c.setBlockFormat(centred);
        c.insertText(after[i]);
    }

    QString error;
    RichDocument back;
    QVERIFY2(back.fromArchive(doc.toArchive(&error), &error), qPrintable(error));
    QCOMPARE(back.blockCount(), doc.blockCount());
    QCOMPARE(back.toPlainText(), doc.toPlainText());
    QVERIFY(back.lastBlock().blockFormat().alignment() & Qt::AlignHCenter);
}

void TstRichDoc::backgroundIsOnPrintedPages()
{
    RichDocument doc;
    QTextCursor c(&doc);
    c.insertText("第一页");
    QTextBlockFormat broken;
    broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    c.insertBlock(broken);
    c.insertText("第二页");
    // A background the size of an A4 page at 96 dpi covers the whole page, margins too.
    QVERIFY(doc.setBackground(testsupport::jpegBytes(794, 1123, qRgb(0, 0, 255))));

    RichDocPrint print;
    print.AssignSource(doc);
    QCOMPARE(print.FormatPages(), 2);
    for (int page = 0; page < 2; ++page) {
        const QImage image = print.renderPage(page, 96);
        QCOMPARE(image.size(), QSize(794, 1123));   // A4 at 96 dpi
        for (const QPoint at : {QPoint(5, 5), QPoint(788, 5), QPoint(5, 1117), QPoint(788, 1117), QPoint(400, 1000)}) {
            const QColor colour = image.pixelColor(at);
            QVERIFY2(colour.blue() > 200 && colour.red() < 60, qPrintable(QStringLiteral("%1 at %2,%3").arg(colour.name()).arg(at.x()).arg(at.y())));
        }
    }
}

void TstRichDoc::pageCountFollowsBreaksAndLength()
{
    RichDocument doc;
    QTextCursor c(&doc);
    for (int i = 0; i < 300; ++i) {
        if (i)
            c.insertBlock();
        c.insertText(QStringLiteral("第%1行").arg(i + 1));
    }
    RichDocPrint print;
    print.AssignSource(doc);
    const int pages = print.FormatPages();
    // 12 pt lines (about 19 px) on 257 mm (971 px) of text height: 50 or so a page.
    QVERIFY2(pages >= 5 && pages <= 8, qPrintable(QString::number(pages)));
    QCOMPARE(print.pagesCount(), pages);

    RichDocument broken;
    QTextCursor b(&broken);
    b.insertText("一");
    QTextBlockFormat f;
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    for (const char *text : {"二", "三", "四"}) {
        b.insertBlock(f);
        b.insertText(QString::fromUtf8(text));
    }
    print.AssignSource(broken);
    QCOMPARE(print.FormatPages(), 4);
}

QTEST_MAIN(TstRichDoc)
#include "tst_richdoc.moc"
