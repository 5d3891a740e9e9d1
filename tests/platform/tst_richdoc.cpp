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

using testsupport::zipOf;

// A ZIP of the given members, written with libzip.
// Content, a merged table, a picture, a page break and a background.
void fillSample(RichDocument &doc)
{
    // The cursor starts at the document's start, so the bold title fills the first block;
    // saveAndLoadKeepEverything later reads this format back at the first character and the
    // paragraph formats in the second block.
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
    // insertBlock with both formats opens the second block, whose left margin, centring and 200
    // percent line height are what the read-back test finds at back.begin().next().
    c.insertBlock(indented, plain);
    c.insertText("正文", plain);
    // addPicture stores the encoded PNG and returns the name the document uses for it; an empty
    // name fails the test here.
    const QString name = doc.addPicture(testsupport::pngBytes(20, 10, qRgb(0, 128, 0)));
    QVERIFY(!name.isEmpty());
    QTextImageFormat picture;
    picture.setName(name);
    // The image format carries the same 20 by 10 size as the PNG's pixels.
    picture.setWidth(20);
    picture.setHeight(10);
    c.insertImage(picture);
    // mergeCells(0, 1, 2, 2) joins rows 0 to 1 and columns 1 to 2 into one cell anchored at (0,
    // 1), so any covered position such as (1, 2) later returns that same cell and its text.
    QTextTable *t = c.insertTable(3, 4);
    t->mergeCells(0, 1, 2, 2);
    t->cellAt(0, 1).firstCursorPosition().insertText("合并");
    // After insertTable the cursor sits in the table's first cell, so a new cursor moved to End is
    // needed to put the page-break paragraph after the table, as the document's last block.
    c = QTextCursor(&doc);
    c.movePosition(QTextCursor::End);
    QTextBlockFormat broken;
    broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    c.insertBlock(broken);
    c.insertText("下一页");
    // setBackground reports whether the JPEG bytes were taken; their 30 by 20 size is compared
    // after loading.
    QVERIFY(doc.setBackground(testsupport::jpegBytes(30, 20, qRgb(250, 240, 200))));
}

// Paragraphs of every kind the editor makes, one after the other, so that read in parts
// each kind starts a part: formats of the paragraph and of its first characters, empty
// paragraphs with formats of their own, pictures, page breaks, tables (merged, nested,
// with text right after them), a list. Pictures are named as the document file names
// them ("p1.png"), so that a document read back from its file names them the same.
void fillRepresentative(RichDocument &doc, int repeats)
{
    // The picture is registered as a resource under the name a document read from its file uses,
    // so both documents' HTML refer to it by the same src.
    doc.addResource(QTextDocument::ImageResource, QUrl("p1.png"), testsupport::pngBytes(20, 10, qRgb(0, 128, 0)));
    QTextCursor c(&doc);
    QTextCharFormat plain, bold, font;
    plain.setFontPointSize(12);
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(20);
    bold.setForeground(QColor(200, 0, 0));
    font.setFontFamilies(QStringList{"黑体"});
    font.setFontUnderline(true);
    QTextImageFormat picture;
    picture.setName("p1.png");
    picture.setWidth(20);
    picture.setHeight(10);
    // Builds a block format from alignment, left margin and an optional page break before the
    // paragraph; each paragraph kind below starts from it.
    const auto paragraph = [](Qt::Alignment alignment, qreal indent = 0, bool pageBreak = false) {
        QTextBlockFormat f;
        f.setAlignment(alignment);
        f.setLeftMargin(indent);
        if (pageBreak)
            f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        return f;
    };
    for (int i = 0; i < repeats; ++i) {
        // Each repeat after the first starts on a new page, so N repeats hold N minus one
        // page-break paragraphs.
        if (i > 0)
            c.insertBlock(paragraph(Qt::AlignLeft, 0, true), plain);
        c.insertText(QStringLiteral("第%1节 ").arg(i), bold);
        c.insertText("正文", plain);
        c.insertBlock(paragraph(Qt::AlignHCenter, 40), bold);   // empty, bold and large
        c.insertBlock(paragraph(Qt::AlignRight), plain);
        // The picture and the text after it share the right-aligned paragraph, so a part can begin
        // with a picture.
        c.insertImage(picture);
        c.insertText("图后文字", plain);
        QTextBlockFormat spaced = paragraph(Qt::AlignJustify, 20);
        spaced.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        c.insertBlock(spaced, font);
        c.insertText("另一字体开头", font);
        c.insertText("，再是正文", plain);
        QTextTable *t = c.insertTable(3, 3);
        // The merge joins the top-left two by two cells; the inner table in row 2, column 1 gives
        // one level of nesting.
        t->mergeCells(0, 0, 2, 2);
        t->cellAt(0, 0).firstCursorPosition().insertText("合并", bold);
        QTextTable *inner = t->cellAt(2, 1).firstCursorPosition().insertTable(2, 2);
        inner->cellAt(1, 1).firstCursorPosition().insertText("内表");
        t->cellAt(2, 2).firstCursorPosition().insertText("末格");
        // lastCursorPosition is the end of the last cell; NextBlock then reaches the paragraph
        // that follows every table, so the text lands right after the table and not in a cell.
        c = t->lastCursorPosition();
        c.movePosition(QTextCursor::NextBlock);
        c.insertText("表后文字", plain);
        c.insertBlock(paragraph(Qt::AlignLeft), plain);
        c.insertText("空格表前", plain);
        // This table's cells stay empty, so an empty table followed by text is covered too.
        QTextTable *empty = c.insertTable(2, 2);
        c = empty->lastCursorPosition();
        c.movePosition(QTextCursor::NextBlock);
        c.insertText("空表之后", plain);
        c.insertBlock(paragraph(Qt::AlignLeft), plain);
        // insertList makes the current empty block the first item; the plain insertBlock after it
        // keeps the list format, so the second text is a second item.
        c.insertList(QTextListFormat::ListDisc);
        c.insertText("列表一", plain);
        c.insertBlock();
        c.insertText("列表二", plain);
        c.insertBlock(paragraph(Qt::AlignLeft), plain);
        // Replacing the whole block format drops the list membership that insertBlock carried into
        // the new paragraph.
        c.setBlockFormat(paragraph(Qt::AlignLeft));   // out of the list
        c.insertText("列表之后", plain);
    }
}

// A member of a ZIP archive.
QByteArray memberOf(const QByteArray &archive, const char *name)
{
    zip_error_t error;
    zip_error_init(&error);
    // With 0 as the last argument libzip reads the archive's bytes in place and does not free
    // them, so archive must outlive za until zip_discard.
    zip_source_t *src = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t *za = zip_open_from_source(src, ZIP_RDONLY, &error);
    // The error record is only needed for the open and is released before any return.
    zip_error_fini(&error);
    // An archive that does not open gives an empty array, the same as a missing member.
    if (!za)
        return {};
    zip_stat_t st;
    // zip_stat supplies the uncompressed size that sizes the buffer; the member is opened only
    // when stat found its name.
    zip_file_t *f = zip_stat(za, name, 0, &st) == 0 ? zip_fopen(za, name, 0) : nullptr;
    QByteArray bytes;
    if (f) {
        bytes.resize(qsizetype(st.size));
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
    }
    // zip_discard closes without writing anything, which fits an archive opened read-only.
    zip_discard(za);
    return bytes;
}

// Builds HTML with depth tables, each in the single cell of the one around it, and "x" in the
// innermost; depth 2 gives two opening table, tr and td runs, then x, then two closing runs.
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

// Wraps the HTML as a document archive holding only the mimetype and content members, with no
// pictures.
QByteArray documentOf(const QByteArray &html)
{
    return zipOf({{"mimetype", "application/x-quilvane-richdoc"}, {"content.html", html}});
}

}  // namespace

// Each private slot is a test; a slot ending in _data supplies the rows that the slot of the same
// name reads with QFETCH.
class TstRichDoc : public QObject {
    Q_OBJECT
private slots:
    void saveAndLoadKeepEverything();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void nestedTablesAtTheBoundLoad();
    void unreadablePicturesAreLeftOut_data();
    void unreadablePicturesAreLeftOut();
    void documentsThatWouldNotOpenAreNotSaved_data();
    void documentsThatWouldNotOpenAreNotSaved();
    void paragraphsAroundTablesReadBackAsWritten_data();
    void paragraphsAroundTablesReadBackAsWritten();
    void backgroundIsOnPrintedPages();
    void readInPartsAsInOneRead_data();
    void readInPartsAsInOneRead();
    void largeFileReadsInStepsAsWritten();
    void pageCountFollowsBreaksAndLength();
};

// Saves fillSample's document to a file, loads it into a second document, and checks text,
// character and paragraph formats, picture, merged table, page break and background one by one.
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
    // Moving one character on makes charFormat report the format of the first character, the bold
    // red 18 pt title.
    c.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(c.charFormat().fontPointSize(), 18.0);
    QCOMPARE(c.charFormat().foreground().color(), QColor(200, 0, 0));
    const QTextBlockFormat second = back.begin().next().blockFormat();
    QCOMPARE(second.leftMargin(), 60.0);
    QVERIFY(second.alignment() & Qt::AlignHCenter);
    QCOMPARE(second.lineHeight(), 200.0);

    // ImageNames lists the pictures the loaded document refers to; fillSample added exactly one.
    const QStringList names = ImageNames(back);
    QCOMPARE(names.size(), 1);
    // rtf::pictureBytes fetches the stored bytes by name and DecodePicture turns them into an
    // image; pixel (5, 5) lies inside the 20 by 10 green picture.
    const QImage picture = DecodePicture(rtf::pictureBytes(back, names[0]), false);
    QCOMPARE(picture.size(), QSize(20, 10));
    QCOMPARE(picture.pixel(5, 5), qRgb(0, 128, 0));

    QTextTable *t = nullptr;
    // Walks the blocks until one lies in a table; no block before the merged table is in a table,
    // so it is the one found.
    for (QTextBlock b = back.begin(); b.isValid() && !t; b = b.next())
        t = QTextCursor(b).currentTable();
    QVERIFY(t);
    QCOMPARE(t->rows(), 3);
    QCOMPARE(t->columns(), 4);
    QCOMPARE(t->cellAt(0, 1).rowSpan(), 2);
    QCOMPARE(t->cellAt(0, 1).columnSpan(), 2);
    // (1, 2) is covered by the merge, so cellAt returns the cell anchored at (0, 1) with its text.
    QCOMPARE(t->cellAt(1, 2).firstCursorPosition().block().text(), QString("合并"));

    QVERIFY(back.lastBlock().blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    QCOMPARE(back.background().size(), QSize(30, 20));
    // The background bytes must match exactly, so loading keeps them as saved rather than encoding
    // them again.
    QCOMPARE(back.backgroundBytes(), doc.backgroundBytes());

    // An empty document is a document too.
    RichDocument empty;
    // The empty document is saved over the same path, and back is reused, so load must replace its
    // content and drop the background it held.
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
    // The archive of an empty document serves as the good file; the truncated row keeps only its
    // first half.
    const QByteArray good = sample.toArchive(&error);

    QTest::newRow("random bytes") << QByteArray("not a zip at all") << "已损坏";
    QTest::newRow("truncated") << good.left(good.size() / 2) << "已损坏";
    // Plain text that is not a ZIP at all.
    QTest::newRow("old component's own format") << QByteArray("-8 1 0\r\n...binary RVF...") << "已损坏";
    // An otherwise complete archive with an extra member whose name climbs out of the folder; the
    // message names that member.
    QTest::newRow("foreign member") << zipOf({{"mimetype", mime}, {"content.html", html}, {"pictures/p1.png", png},
                                              {"../evil.sh", "x"}})
                                    << "不明的内容：../evil.sh";
    QTest::newRow("missing picture") << zipOf({{"mimetype", mime}, {"content.html", html}}) << "缺少图片：p1.png";
    QTest::newRow("missing content") << zipOf({{"mimetype", mime}}) << "缺少正文";
    QTest::newRow("another kind of zip") << zipOf({{"mimetype", "application/zip"}, {"content.html", html}}) << "已损坏";
    // An img src with an absolute path is looked up among the archive's pictures only, and, not
    // found there, is reported missing.
    QTest::newRow("picture from outside the file")
        << zipOf({{"mimetype", mime}, {"content.html", "<p><img src=\"/etc/passwd\" /></p>"}}) << "缺少图片：/etc/passwd";
    // Bounds on what the text may hold: the layout of nested tables doubles with every
    // level, and very large texts take minutes.
    QTest::newRow("tables nested too deep") << documentOf(nestedTables(RichDocument::kMaxTableDepth + 1)) << "表格嵌套层次过深";
    // kMaxHtmlElements paragraphs, with the html and body elements around them, are refused for
    // their element count.
    QTest::newRow("too many elements")
        << documentOf("<html><body>" + QByteArray("<p>x</p>").repeated(RichDocument::kMaxHtmlElements) + "</body></html>")
        << "内容过多";
    // The text alone is kMaxHtmlBytes long, so with its tags the content passes the byte bound.
    QTest::newRow("text too large")
        << documentOf("<html><body><p>" + QByteArray(int(RichDocument::kMaxHtmlBytes), 'x') + "</p></body></html>")
        << "内容过多";
}

void TstRichDoc::unreadablePicturesAreLeftOut_data()
{
    QTest::addColumn<QByteArray>("bad");
    // When true, the bad bytes become the background and both pictures are good.
    QTest::addColumn<bool>("asBackground");
    QTest::addColumn<QString>("leftOut");

    const QByteArray png = testsupport::pngBytes(4, 4, qRgb(1, 1, 1));
    // A PNG whose header claims another size, with the header's checksum made right.
    const auto claiming = [&png](quint32 w, quint32 h) {
        QByteArray header = png;
        const auto put = [&header](int at, quint32 value) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = char(value >> (24 - 8 * i));
        };
        put(16, w);
        put(20, h);
        quint32 crc = 0xffffffff;   // CRC-32 of the chunk's type and data
        for (int i = 12; i < 29; ++i) {
            crc ^= quint8(header[i]);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
        }
        // The CRC is stored complemented, as the standard requires.
        put(29, ~crc);
        return header;
    };
    // Dropping the last 20 bytes removes the 12-byte end chunk and the end of the image data.
    QTest::newRow("truncated PNG") << png.left(png.size() - 20) << false << "第2张图片（p2.png）";
    QTest::newRow("30000 x 30000") << claiming(30000, 30000) << false << "第2张图片（p2.png）";
    QTest::newRow("1,000,000 x 40") << claiming(1000000, 40) << false << "第2张图片（p2.png）";
    // The first 200 bytes of a 40 by 40 JPEG, too few to decode.
    QTest::newRow("truncated background") << testsupport::jpegBytes(40, 40, qRgb(9, 9, 9)).left(200) << true << "背景图片";
}

void TstRichDoc::unreadablePicturesAreLeftOut()
{
    // One picture that cannot be read leaves the rest of the document to open.
    QFETCH(QByteArray, bad);
    QFETCH(bool, asBackground);
    QFETCH(QString, leftOut);
    const QByteArray good = testsupport::pngBytes(4, 4, qRgb(200, 0, 0));
    // p2 carries the bad bytes unless they go to the background, in which case both pictures are
    // good.
    QVector<QPair<QString, QByteArray>> members{
        {"mimetype", "application/x-quilvane-richdoc"},
        {"content.html", "<html><body><p>前<img src=\"p1.png\" />中<img src=\"p2.png\" />后</p></body></html>"},
        {"pictures/p1.png", good},
        {"pictures/p2.png", asBackground ? good : bad}};
    if (asBackground)
        members.append({"background.jpg", bad});
    RichDocument doc;
    QString error;
    // The archive opens although one picture cannot be read; leftOutPictures names the one
    // dropped.
    QVERIFY2(doc.fromArchive(zipOf(members), &error), qPrintable(error));
    QCOMPARE(doc.leftOutPictures().size(), 1);
    QVERIFY2(doc.leftOutPictures()[0].startsWith(leftOut), qPrintable(doc.leftOutPictures()[0]));
    // Each picture is one object replacement character; with those removed only the text around
    // the pictures remains, whether a picture was kept or not.
    QCOMPARE(doc.toPlainText().remove(QChar::ObjectReplacementCharacter), QString("前中后"));
    // A bad p2 is dropped from the text, leaving one picture; a bad background leaves both
    // pictures in place.
    QCOMPARE(ImageNames(doc).size(), asBackground ? 2 : 1);
    QVERIFY(doc.background().isNull());
    QVERIFY(doc.backgroundBytes().isEmpty());
    // Opening leaves no undo step behind, even though a picture was dropped.
    QVERIFY(!doc.isUndoAvailable());

    // Saved, it opens again whole, with nothing left out.
    RichDocument again;
    // toArchive writes only what was kept, so a second read reports nothing left out.
    QVERIFY(again.fromArchive(doc.toArchive(&error), &error));
    QVERIFY(again.leftOutPictures().isEmpty());
    QCOMPARE(ImageNames(again).size(), asBackground ? 2 : 1);
}

void TstRichDoc::nestedTablesAtTheBoundLoad()
{
    RichDocument doc;
    QString error;
    QVERIFY2(doc.fromArchive(documentOf(nestedTables(RichDocument::kMaxTableDepth)), &error), qPrintable(error));
    // At exactly kMaxTableDepth the file opens and the innermost x reads back; trimmed removes the
    // line breaks the table blocks add.
    QCOMPARE(doc.toPlainText().trimmed(), QString("x"));
}


void TstRichDoc::documentsThatWouldNotOpenAreNotSaved_data()
{
    QTest::addColumn<int>("cells");      // of one table, of one column
    QTest::addColumn<int>("formatRuns"); // of text, alternately of two sizes, 40,000 to a paragraph
    QTest::addColumn<QString>("message");

    // An empty message means the save must succeed and the file must open again.
    QTest::newRow("at the cell bound") << RichDocument::maxTableCells() << 0 << QString();
    QTest::newRow("a cell too many") << RichDocument::maxTableCells() + 1 << 0
                                     << "文档中表格的单元格过多（超过20000个），保存后不能再打开，没有保存。";
    // 160000 runs make 4 paragraphs of 40000 spans, enough to pass the 300000 elements the message
    // names.
    QTest::newRow("too many elements")
        << 0 << 160000 << "文档内容过多，超过本系统能够打开的范围：超过300000个元素。保存后不能再打开，没有保存。";
}

// Saving writes nothing that opening would refuse, and then leaves the stored file as
// it was; a document at the bound is saved and opens again.
void TstRichDoc::documentsThatWouldNotOpenAreNotSaved()
{
    QFETCH(int, cells);
    QFETCH(int, formatRuns);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.RVF");
    // The file exists before the save, so a refused save can be shown to leave it unchanged.
    testsupport::writeFile(path, "stored before");
    RichDocument doc;
    QTextCursor c(&doc);
    if (cells > 0)
        c.insertTable(cells, 1);
    if (formatRuns > 0) {
        const QString runs = "<span style=\"font-size:10pt\">x</span><span style=\"font-size:14pt\">y</span>";
        // Each paragraph holds 20000 pairs, 40000 spans; formatRuns / 40000 paragraphs gives 4 for
        // 160000. setHtml replaces whatever the table step inserted.
        doc.setHtml(("<p>" + runs.repeated(20000) + "</p>").repeated(formatRuns / 40000));
    }
    QString error;
    if (message.isEmpty()) {
        QVERIFY2(doc.save(path, &error), qPrintable(error));
        // A document saved at the bound must load into a fresh document.
        QVERIFY2(RichDocument().load(path, &error), qPrintable(error));
        return;
    }
    QVERIFY(!doc.save(path, &error));
    QCOMPARE(error, message);
    QCOMPARE(testsupport::readFile(path), QByteArray("stored before"));
}

void TstRichDoc::damagedFilesAreRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    RichDocument doc;
    // The document has content before the failed read; it must still be there after the refusal.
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
    // An empty last cell followed by text.
    QTest::newRow("text after an empty last cell") << "" << QStringList{"表后"};
    // A single empty paragraph after the table, the one the toolkit always keeps there.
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
    // After the table the cursor reaches the paragraph that follows it; the first entry of after
    // goes there and each later one into a new centred block.
    c.movePosition(QTextCursor::NextBlock);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    for (int i = 0; i < after.size(); ++i) {
        if (i > 0)
            c.insertBlock(centred);
        // The first paragraph already exists with its own format, so it is centred here rather
        // than by insertBlock.
        c.setBlockFormat(centred);
        c.insertText(after[i]);
    }

    QString error;
    RichDocument back;
    QVERIFY2(back.fromArchive(doc.toArchive(&error), &error), qPrintable(error));
    // Equal block counts show that no paragraph, empty ones included, is added or lost around the
    // table.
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
    // AssignSource hands the document to the printer; FormatPages lays it out and returns the page
    // count, two because of the page break.
    print.AssignSource(doc);
    QCOMPARE(print.FormatPages(), 2);
    for (int page = 0; page < 2; ++page) {
        // At 96 dpi an A4 page is 210 mm by 297 mm, which gives 794 by 1123 pixels.
        const QImage image = print.renderPage(page, 96);
        QCOMPARE(image.size(), QSize(794, 1123));   // A4 at 96 dpi
        // Points 5 pixels in from each corner lie in the margins, and (400, 1000) lies below the
        // text; every one must show the blue background.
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
    // 300 short paragraphs, each one line tall, with no page breaks.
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
    // pagesCount reports the count the last FormatPages produced.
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
    // The same printer is reused; assigning a new source and formatting again lays out the new
    // document, where three page breaks give four pages.
    print.AssignSource(broken);
    QCOMPARE(print.FormatPages(), 4);
}

void TstRichDoc::readInPartsAsInOneRead_data()
{
    QTest::addColumn<QString>("html");
    // The number of characters per part; 1 makes every possible break end a part.
    QTest::addColumn<qsizetype>("partChars");
    QTest::addColumn<int>("parts");   // at least

    RichDocument doc;
    fillRepresentative(doc, 3);
    const QString html = doc.toHtml();
    // With one character per part each paragraph boundary ends a part; three repeats of
    // fillRepresentative give at least 12.
    QTest::newRow("every paragraph a part") << html << qsizetype(1) << 12;
    QTest::newRow("a few parts") << html << qsizetype(2500) << 3;
    // A part as long as the whole text allows only one part.
    QTest::newRow("one part") << html << qsizetype(html.size()) << 1;
    // What the toolkit did not write is read whole, and so is a text whose every part
    // would repeat a long head.
    QTest::newRow("foreign HTML") << QString("<html><body><p>一</p><p>二</p><p>三</p></body></html>") << qsizetype(1) << 1;
    QString longHead = html;
    // A 5000-character title lengthens the head that each part would repeat.
    longHead.replace("</head>", "<title>" + QString(5000, 'x') + "</title></head>");
    QTest::newRow("long head") << longHead << qsizetype(1) << 1;
}

void TstRichDoc::readInPartsAsInOneRead()
{
    QFETCH(QString, html);
    QFETCH(qsizetype, partChars);
    QFETCH(int, parts);
    RichDocument once;
    once.setHtml(html);
    RichDocument inParts;
    QVector<double> told;
    // ReadHtmlInParts calls the callback after each part with the fraction read so far; returning
    // true lets it go on.
    QVERIFY(ReadHtmlInParts(inParts, html, partChars, [&told](double part) {
        told << part;
        return true;
    }));
    // Comparing the HTML of both documents checks formats and structure, not only the text.
    QCOMPARE(inParts.toHtml(), once.toHtml());
    QCOMPARE(inParts.blockCount(), once.blockCount());
    QVERIFY2(told.size() >= parts, qPrintable(QString::number(told.size())));
    QVERIFY(std::is_sorted(told.cbegin(), told.cend()) && told.last() <= 1.0);
    // For rows read whole the callback is called exactly once.
    if (parts == 1)
        QCOMPARE(told.size(), 1);
}

void TstRichDoc::largeFileReadsInStepsAsWritten()
{
    // Beyond 1 MB of HTML: read in several parts. The document as one read of its HTML
    // gives it, which is what reading its file must give.
    RichDocument made;
    // 400 repeats give more than 1 MB of HTML, which the content member's size confirms below.
    fillRepresentative(made, 400);
    RichDocument doc;
    // doc is the result of one read of made's HTML, so it is what reading the file must reproduce.
    doc.setHtml(made.toHtml());
    // setHtml does not carry resources, so the picture is added again under the name the HTML
    // uses.
    doc.addResource(QTextDocument::ImageResource, QUrl("p1.png"), testsupport::pngBytes(20, 10, qRgb(0, 128, 0)));
    QVERIFY(doc.setBackground(testsupport::jpegBytes(30, 20, qRgb(250, 240, 200))));
    QString error;
    const QByteArray file = doc.toArchive(&error);
    // memberOf reads content.html back out of the archive to check its size.
    QVERIFY2(memberOf(file, "content.html").size() > 1000000, qPrintable(error));

    RichDocument read;
    QVector<double> told;
    // readArchive returns a status and calls the callback after each step with the fraction read.
    QCOMPARE(read.readArchive(file, &error, [&told](double part) {
        told << part;
        return true;
    }), RichDocument::LoadStatus::Loaded);
    QVERIFY2(told.size() >= 4, qPrintable(QString::number(told.size())));
    QCOMPARE(read.toHtml(), doc.toHtml());
    QCOMPARE(read.toPlainText(), doc.toPlainText());
    QCOMPARE(read.backgroundBytes(), doc.backgroundBytes());
    QCOMPARE(DecodePicture(rtf::pictureBytes(read, "p1.png"), false).size(), QSize(20, 10));
    // A freshly read document is unmodified and has nothing to undo.
    QVERIFY(!read.isModified() && !read.isUndoAvailable());

    // Cancelled after the second step: nothing more is read.
    RichDocument cancelled;
    int steps = 0;
    // The callback returns true on the first step, as 1 < 2, and false on the second; reading
    // stops there, so steps ends at 2 and the status is Cancelled.
    QCOMPARE(cancelled.readArchive(file, &error, [&steps](double) { return ++steps < 2; }),
             RichDocument::LoadStatus::Cancelled);
    QCOMPARE(steps, 2);
}

// QTEST_MAIN creates the application and runs each slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstRichDoc)
#include "tst_richdoc.moc"
