// RTF import and export: files as word processors write them, text encodings, the
// round trip of everything the document editor makes, and hostile files.
#include "Rtf.h"
#include "RtfFuzz.h"
#include "testsupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>

namespace {

// Builds the path of a fixture RTF file under the source tree, so the tests find their files
// whatever directory they run from; an empty name gives the fixture directory itself, which the
// fuzz test lists.
QString fixture(const QString &name)
{
    return QStringLiteral(SOURCE_DIR "/tests/platform/fixtures/rtf/") + name;
}

// Collects the text of every block in document order, including the blocks inside table cells, so
// expected cell texts can be looked for among paragraph texts.
QStringList blockTexts(const QTextDocument &doc)
{
    QStringList texts;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        texts << b.text();
    return texts;
}

// The character format at the first occurrence of text.
QTextCharFormat formatOf(const QTextDocument &doc, const QString &text)
{
    // find returns a cursor whose selection covers the match, or a null cursor when the text is
    // absent, in which case a default format comes back and the callers' checks fail.
    const QTextCursor found = doc.find(text);
    if (found.isNull())
        return {};
    // QTextCursor needs a non-const document, so the const is cast away; this cursor only reads
    // the format and never edits.
    QTextCursor at(const_cast<QTextDocument *>(&doc));
    // A cursor's charFormat is that of the character before its position, so one past the start of
    // the match reads the match's first character, not whatever precedes it.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

QTextBlockFormat blockOf(const QTextDocument &doc, const QString &text)
{
    const QTextCursor found = doc.find(text);
    // Returns the format of the block holding the cursor's position; a missing text gives a
    // default block format, so the caller's assertion fails instead of crashing.
    return found.isNull() ? QTextBlockFormat() : found.block().blockFormat();
}

QTextTable *firstTable(const QTextDocument &doc)
{
    // Asking a cursor at each block for its table finds the first table in document order; nullptr
    // means the document has none.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (QTextTable *t = QTextCursor(b).currentTable())
            return t;
    return nullptr;
}

QString family(const QTextCharFormat &f)
{
    // fontFamilies is a QVariant; taking value(0) of its string list gives an empty string when no
    // family is set, so a comparison fails cleanly.
    return f.fontFamilies().toStringList().value(0);
}

}  // namespace

// Slots ending in _data fill a table of rows, and Qt Test runs the slot of the same name once for
// each row, reading the columns with QFETCH.
class TstRtf : public QObject {
    Q_OBJECT
private slots:
    void readsWordProcessorFiles_data();
    void readsWordProcessorFiles();
    void wordTableKeepsItsMergedCell();
    void eastAsianRunProperties_data();
    void eastAsianRunProperties();
    void textEncodings_data();
    void textEncodings();
    void roundTripKeepsTextFormatsTablesAndPictures();
    void mergedCellsComeBackAsTheyWent();
    void wideRowsKeepEveryCell();
    void picturesAsWordWritesThem();
    void hostileFilesAreRefusedOrBounded_data();
    void hostileFilesAreRefusedOrBounded();
    void fuzzEntryOverFixturesAndMutations();
    void largeFilesShowProgressAndCanBeCancelled();
};

void TstRtf::readsWordProcessorFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts");          // blocks that must be there, in order
    QTest::addColumn<QString>("boldText");
    QTest::addColumn<QString>("underlinedText");
    QTest::addColumn<QString>("underlinedFamily");
    QTest::addColumn<int>("centredTitleSize");
    QTest::addColumn<QString>("pageBreakBefore");

    // Each row names a fixture, the blocks expected in order, a bold text, an underlined text and
    // its font family, the point size of the first centred paragraph, and the block that must
    // start a new page.
    QTest::newRow("Word, GBK escapes") << "word2003_gbk.rtf"
                                       << QStringList{"广告位说明", "Hello 中文", "名称", "价格", "合并", "第二页"}
                                       << "广告位说明" << "中文" << "黑体" << 16 << "第二页";
    QTest::newRow("LibreOffice, \\u with GBK fallbacks")
        << "libreoffice_unicode.rtf" << QStringList{"广告位说明", "Price: 价格 12.50 €", "第二页"} << "广告位说明"
        << "价格" << "宋体" << 18 << "第二页";
    // The WordPad file has no page break, so its last column is empty and the break check is
    // skipped.
    QTest::newRow("WordPad, \\uc1") << "wordpad_raw.rtf" << QStringList{"中文 bold italic under red", "合并", "Plain 中文 end"}
                                    << "bold" << "under" << "宋体" << 20 << "";
}

void TstRtf::readsWordProcessorFiles()
{
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFETCH(QString, boldText);
    QFETCH(QString, underlinedText);
    QFETCH(QString, underlinedFamily);
    QFETCH(int, centredTitleSize);
    QFETCH(QString, pageBreakBefore);

    QTextDocument doc;
    const rtf::ReadResult result = rtf::readFile(fixture(file), doc);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QStringList blocks = blockTexts(doc);
    // indexOf starts one past the previous match, so the texts must appear in this order; other
    // blocks may lie between them. With blocks A, X, B, the list {A, B} passes but {B, A} fails.
    int at = 0;
    for (const QString &text : texts) {
        const int found = int(blocks.indexOf(text, at));
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("%1 not in %2").arg(text, blocks.join(" | "))));
        at = found + 1;
    }
    QCOMPARE(formatOf(doc, boldText).fontWeight(), int(QFont::Bold));
    QVERIFY(formatOf(doc, underlinedText).fontUnderline());
    // Checks that underlining stops: the last character of the last expected text must not be
    // underlined. formatOf looks at the first occurrence of that single character anywhere in the
    // document.
    QVERIFY(!formatOf(doc, texts.last().right(1)).fontUnderline());
    QCOMPARE(family(formatOf(doc, underlinedText)), underlinedFamily);

    // The centred title (or, in WordPad's file, the centred second paragraph).
    bool centred = false;
    // Only the first centred block is checked; the loop breaks after it.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.blockFormat().alignment() & Qt::AlignHCenter) {
            QTextCursor c(b);
            // At a block's start the cursor would report the block's character format; one
            // character in gives the format of the title's first character.
            c.movePosition(QTextCursor::NextCharacter);
            // qRound tolerates sizes converted from half-points, such as 15.5 pt, that are not
            // whole numbers.
            QCOMPARE(qRound(c.charFormat().fontPointSize()), centredTitleSize);
            centred = true;
            break;
        }
    QVERIFY(centred);
    // An empty name means the file has no page break to check.
    if (!pageBreakBefore.isEmpty())
        QVERIFY(blockOf(doc, pageBreakBefore).pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
}

void TstRtf::wordTableKeepsItsMergedCell()
{
    QTextDocument doc;
    QVERIFY(rtf::readFile(fixture("word2003_gbk.rtf"), doc).ok);
    QTextTable *t = firstTable(doc);
    QVERIFY(t);
    // The fixture's table is 3 rows by 2 columns, with the first column's cell spanning its last
    // two rows.
    QCOMPARE(t->rows(), 3);
    QCOMPARE(t->columns(), 2);
    QCOMPARE(t->cellAt(0, 1).firstCursorPosition().block().text(), QString("价格"));
    QCOMPARE(t->cellAt(1, 0).rowSpan(), 2);   // \clvmgf over \clvmrg
    // Asking for the covered position 2,0 returns the merged cell, whose row is its origin row 1.
    QCOMPARE(t->cellAt(2, 0).row(), 1);
    QCOMPARE(t->cellAt(2, 1).firstCursorPosition().block().text(), QString("200"));
    // The colours of the file: red title, blue "合并", and the indent of the second paragraph.
    QCOMPARE(formatOf(doc, "广告").foreground().color(), QColor(255, 0, 0));
    QCOMPARE(formatOf(doc, "合并").foreground().color(), QColor(0, 0, 255));
    // The 420 twips arrive as 28 in the block's margin unit, the value compared here.
    QCOMPARE(blockOf(doc, "Hello").leftMargin(), 28.0);   // 420 twips
    QCOMPARE(blockOf(doc, "Hello").lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    // Proportional line height 150 means 150 % spacing, which the file asks for on that paragraph.
    QCOMPARE(blockOf(doc, "Hello").lineHeight(), 150.0);
    QVERIFY(blockOf(doc, "合并").alignment() & Qt::AlignRight);
}

void TstRtf::eastAsianRunProperties_data()
{
    // Word processors give Chinese text its own font, size and bold (\dbch with \af,
    // \afs, \ab); Latin text keeps \f, \fs and \b.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("fontName");

    // The fixture is read once and shared by the three LibreOffice rows.
    const QByteArray libreOffice = testsupport::readFile(fixture("libreoffice_east_asian.rtf"));
    QTest::newRow("LibreOffice, bold 22 pt title") << libreOffice << "广告位说明" << 22.0 << true << "Noto Serif CJK SC";
    QTest::newRow("LibreOffice, 14 pt body") << libreOffice << "正文内容" << 14.0 << false << "Noto Serif CJK SC";
    QTest::newRow("LibreOffice, table cell") << libreOffice << "名称" << 12.0 << false << "DejaVu Serif";

    const QByteArray fonts = "{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}";
    // In the mixed run, \fs24 is in half-points and gives 12 pt for Latin, while the Chinese text
    // under \dbch takes \afs44, 22 pt, plus \ab and the font \af1; the rows below expect exactly
    // these values.
    const QByteArray mixed = "{\\rtf1\\ansi\\ansicpg936" + fonts + "\\f0\\fs24 Latin {\\dbch\\af1\\afs44\\ab \\'d6\\'d0\\'ce\\'c4 AB}\\par}";
    QTest::newRow("Chinese of a mixed run") << mixed << "中文" << 22.0 << true << "宋体";
    QTest::newRow("Latin of a mixed run") << mixed << "AB" << 12.0 << false << "Arial";
    QTest::newRow("Latin before it") << mixed << "Latin" << 12.0 << false << "Arial";
    // No \ab here, so nothing is bold. Each blank is checked by its own format: the one before the
    // Chinese character must be 22 pt, the one before B 12 pt, as the two rows below expect.
    const QByteArray spaced = "{\\rtf1\\ansi\\ansicpg936" + fonts + "\\f0\\fs24 {\\dbch\\af1\\afs44 \\'d6\\'d0 \\'ce\\'c4 A B}\\par}";
    QTest::newRow("blank between Chinese of a run") << spaced << " 文" << 22.0 << false << "宋体";
    QTest::newRow("blank between Latin of a run") << spaced << " B" << 12.0 << false << "Arial";
    // \fs32 gives 16 pt; under \ltrch the \b and \fs apply to the Chinese text too, while the
    // \rtlch values (\afs20, \ab0) must have no effect.
    QTest::newRow("Word: \\b and \\fs for both, \\rtlch values ignored")
        << QByteArray("{\\rtf1\\ansi\\ansicpg936" + fonts
                      + "\\rtlch\\af0\\afs20\\ab0 \\ltrch\\b\\fs32\\loch\\af0\\hich\\af0\\dbch\\af1 \\'d6\\'d0\\par}")
        << "中" << 16.0 << true << "宋体";
    QTest::newRow("\\plain ends them")
        << QByteArray("{\\rtf1\\ansi\\ansicpg936" + fonts + "\\dbch\\af1\\afs44\\ab \\'d6\\'d0\\plain \\u25991?\\par}") << "文"
        << 12.0 << false << "";
}

void TstRtf::eastAsianRunProperties()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(double, size);
    QFETCH(bool, bold);
    QFETCH(QString, fontName);
    QTextDocument doc;
    const rtf::ReadResult result = rtf::read(rtf, doc);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY2(!doc.find(text).isNull(), qPrintable(blockTexts(doc).join(" | ")));
    const QTextCharFormat f = formatOf(doc, text);
    QCOMPARE(f.fontPointSize(), size);
    // Bold is judged by weight, so any weight from DemiBold up counts as bold.
    QCOMPARE(f.fontWeight() >= QFont::DemiBold, bold);
    if (!fontName.isEmpty())
        QCOMPARE(family(f), fontName);
}

void TstRtf::textEncodings_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // Font 0 has charset 134, font 1 charset 136 and font 2 charset 0; the rows pick one with \f
    // to choose the encoding the bytes are read in.
    const QByteArray fonts = "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}{\\f1\\fnil\\fcharset136 MingLiU;}"
                             "{\\f2\\fnil\\fcharset0 Arial;}}";
    QTest::newRow("GBK escapes") << QByteArray("{\\rtf1\\ansi\\ansicpg936" + fonts + "\\f0 \\'d6\\'d0\\'ce\\'c4\\par}") << "中文";
    QTest::newRow("raw GBK bytes") << QByteArray("{\\rtf1\\ansi\\ansicpg936" + fonts + "\\f0 " + QByteArray("\xd6\xd0\xce\xc4") + "\\par}")
                                   << "中文";
    // No \ansicpg here, so the bytes are decoded by \f0's charset, and each character's two bytes
    // are split across two groups, which the reader must join.
    QTest::newRow("GBK pair split by a group") << QByteArray("{\\rtf1\\ansi" + fonts + "\\f0 {\\'d6\\'d0}{\\'ce\\'c4}\\par}") << "中文";
    QTest::newRow("Big5 font") << QByteArray("{\\rtf1\\ansi" + fonts + "\\f1 \\'a4\\'a4\\'a4\\'e5\\par}") << "中文";
    QTest::newRow("ANSI font in a Western file") << QByteArray("{\\rtf1\\ansi\\ansicpg1252" + fonts + "\\f2 caf\\'e9\\par}") << "café";
    // Under \ansicpg936, \f2's charset 0 must still make the byte a single Western character, not
    // half of a GBK pair.
    QTest::newRow("ANSI font in a Chinese file") << QByteArray("{\\rtf1\\ansi\\ansicpg936" + fonts + "\\f2 caf\\'e9\\par}") << "café";
    QTest::newRow("GBK under \\dbch of an ANSI \\f")
        << QByteArray("{\\rtf1\\ansi\\ansicpg936" + fonts + "\\f2\\loch\\af2\\hich\\af2\\dbch\\af0 \\'d6\\'d0\\'ce\\'c4\\par}") << "中文";
    QTest::newRow("\\u, default one fallback") << QByteArray("{\\rtf1\\ansi\\u20013?\\u25991?\\par}") << "中文";
    QTest::newRow("\\uc2 with GBK fallbacks") << QByteArray("{\\rtf1\\ansi" + fonts + "\\f0\\uc2 \\u20013\\'d6\\'d0\\u25991\\'ce\\'c4\\par}")
                                              << "中文";
    QTest::newRow("\\uc0") << QByteArray("{\\rtf1\\ansi\\uc0\\u20013\\u25991\\par}") << "中文";
    QTest::newRow("negative \\u") << QByteArray("{\\rtf1\\ansi\\u-24776?\\par}") << QString(QChar(0x9F38));
    // -10179 and -8704 become 0xD83D and 0xDE00 after adding 65536, a surrogate pair that must be
    // joined into one character above the 16-bit range.
    QTest::newRow("surrogate pair") << QByteArray("{\\rtf1\\ansi\\u-10179?\\u-8704?\\par}") << QString::fromUcs4(U"\U0001F600");
    QTest::newRow("fallback skip ends at a group") << QByteArray("{\\rtf1\\ansi\\uc2{\\u20013?}X\\par}") << "中X";
    QTest::newRow("escaped braces and backslash") << QByteArray("{\\rtf1\\ansi a\\{b\\}c\\\\d\\par}") << "a{b}c\\d";
    QTest::newRow("special characters") << QByteArray("{\\rtf1\\ansi \\ldblquote x\\rdblquote\\emdash y\\~z\\par}")
                                        << QStringLiteral("“x”—y\u00A0z");
    QTest::newRow("field result kept, instruction dropped")
        << QByteArray("{\\rtf1\\ansi{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}\\par}") << "link";
    QTest::newRow("unknown starred destination dropped") << QByteArray("{\\rtf1\\ansi{\\*\\foo bar}ok\\par}") << "ok";
}

void TstRtf::textEncodings()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    const rtf::ReadResult result = rtf::read(rtf, doc);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Only the first block is compared; every row's text ends at its first \par.
    QCOMPARE(doc.begin().text(), text);
}

void TstRtf::roundTripKeepsTextFormatsTablesAndPictures()
{
    QTextDocument doc;
    // The default font is set so text without its own family has a known font when it is written.
    doc.setDefaultFont(QFont("宋体", 12));
    const QByteArray png = testsupport::pngBytes(8, 6, qRgb(10, 200, 30));
    const QByteArray jpg = testsupport::jpegBytes(16, 12, qRgb(200, 20, 20));
    // The pictures are registered as resources under these names; after reading back they carry
    // names the reader assigns, as checked further down.
    doc.addResource(QTextDocument::ImageResource, QUrl("a.png"), png);
    doc.addResource(QTextDocument::ImageResource, QUrl("b.jpg"), jpg);

    QTextCursor c(&doc);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    QTextCharFormat title;
    title.setFontFamilies(QStringList{"黑体"});
    title.setFontPointSize(22);
    title.setFontWeight(QFont::Bold);
    title.setForeground(QColor(0, 0, 255));
    // The title holds braces and a backslash, which the writer must escape for the text to come
    // back unchanged.
    c.insertText("广告位{说明}\\", title);

    QTextBlockFormat indented;
    indented.setAlignment(Qt::AlignJustify);
    indented.setLeftMargin(40);
    indented.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    QTextCharFormat plain;
    plain.setFontFamilies(QStringList{"宋体"});
    plain.setFontPointSize(12);
    // The new paragraph gets the justified, indented block format with 150 % line height, and the
    // plain 12 pt character format.
    c.insertBlock(indented, plain);
    c.insertText("普通", plain);
    QTextCharFormat italicUnderline = plain;
    italicUnderline.setFontItalic(true);
    italicUnderline.setFontUnderline(true);
    c.insertText("斜体下划线", italicUnderline);
    QTextImageFormat picture;
    picture.setName("a.png");
    picture.setWidth(40);
    picture.setHeight(30);
    c.insertImage(picture);
    picture.setName("b.jpg");
    picture.setWidth(16);
    picture.setHeight(12);
    c.insertImage(picture);

    QTextTableFormat tf;
    tf.setBorder(1);
    tf.setWidth(QTextLength(QTextLength::PercentageLength, 80));
    // A 3 x 3 table at 80 % width; one merge spans two columns of the first row, the other spans
    // two rows of the last column.
    QTextTable *table = c.insertTable(3, 3, tf);
    table->mergeCells(0, 0, 1, 2);   // across columns
    table->mergeCells(1, 2, 2, 1);   // across rows
    table->cellAt(0, 0).firstCursorPosition().insertText("合并格", plain);
    table->cellAt(1, 2).firstCursorPosition().insertText("竖", plain);
    QTextCursor cell = table->cellAt(2, 0).firstCursorPosition();
    cell.insertText("一", plain);
    // The cell at 2,0 gets two paragraphs, so the writer must keep paragraphs inside a cell.
    cell.insertBlock();
    cell.insertText("二", plain);

    // insertTable left the cursor in the first cell, so a fresh cursor moved to the end reaches
    // the empty block after the table.
    c = QTextCursor(&doc);
    c.movePosition(QTextCursor::End);
    QTextBlockFormat broken;
    broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    broken.setAlignment(Qt::AlignRight);
    c.setBlockFormat(broken);
    c.insertText("第二页", plain);

    const QByteArray written = rtf::write(doc);
    QVERIFY(written.startsWith("{\\rtf1"));
    QVERIFY(written.contains("\\'b9\\'e3"));   // GBK fallback of 广 for readers without \u

    QTextDocument back;
    const rtf::ReadResult result = rtf::read(written, back);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Both pictures decode, so none are skipped.
    QCOMPARE(result.skippedPictures, 0);

    QCOMPARE(back.begin().text(), QString("广告位{说明}\\"));
    const QTextCharFormat t = formatOf(back, "广告");
    QCOMPARE(family(t), QString("黑体"));
    QCOMPARE(t.fontPointSize(), 22.0);
    QCOMPARE(t.fontWeight(), int(QFont::Bold));
    QCOMPARE(t.foreground().color(), QColor(0, 0, 255));
    QVERIFY(back.begin().blockFormat().alignment() & Qt::AlignHCenter);

    const QTextBlockFormat ib = blockOf(back, "普通");
    QVERIFY(ib.alignment() & Qt::AlignJustify);
    // The 40 set on the block comes back exactly, unlike the table width, which is compared with a
    // tolerance below.
    QCOMPARE(ib.leftMargin(), 40.0);
    QCOMPARE(ib.lineHeight(), 150.0);
    QVERIFY(!formatOf(back, "普通").fontItalic());
    QVERIFY(formatOf(back, "斜体").fontItalic());
    QVERIFY(formatOf(back, "斜体").fontUnderline());

    // The pictures are gathered in document order, so the PNG must come first and the JPEG second.
    QStringList pictures;
    for (QTextBlock b = back.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
                pictures << QStringLiteral("%1x%2").arg(f.width()).arg(f.height());
                // Each picture's bytes, looked up by the name the reader gave it, must decode to
                // an image.
                const QImage image = QImage::fromData(rtf::pictureBytes(back, f.name()));
                QVERIFY(!image.isNull());
            }
    QCOMPARE(pictures, QStringList({"40x30", "16x12"}));
    // The reader numbers pictures in order and gives each the extension of its format.
    QCOMPARE(rtf::pictureBytes(back, "rtfpic1.png"), png);   // PNG and JPEG bytes travel unchanged
    QCOMPARE(rtf::pictureBytes(back, "rtfpic2.jpg"), jpg);

    QTextTable *bt = firstTable(back);
    QVERIFY(bt);
    QCOMPARE(bt->rows(), 3);
    QCOMPARE(bt->columns(), 3);
    // The percentage may come back slightly rounded after being written, so only a difference
    // under 0.5 is accepted.
    QVERIFY(qAbs(bt->format().width().rawValue() - 80) < 0.5);
    QCOMPARE(bt->cellAt(0, 0).columnSpan(), 2);
    QCOMPARE(bt->cellAt(1, 2).rowSpan(), 2);
    QCOMPARE(bt->cellAt(0, 0).firstCursorPosition().block().text(), QString("合并格"));
    QCOMPARE(bt->cellAt(1, 2).firstCursorPosition().block().text(), QString("竖"));
    const QTextTableCell two = bt->cellAt(2, 0);
    QCOMPARE(two.firstCursorPosition().block().text(), QString("一"));
    // The last cursor position of the cell lies in its second paragraph.
    QCOMPARE(two.lastCursorPosition().block().text(), QString("二"));

    const QTextBlockFormat last = blockOf(back, "第二页");
    QVERIFY(last.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    QVERIFY(last.alignment() & Qt::AlignRight);

    // Written again, the document reads the same: nothing grows or drifts.
    QTextDocument again;
    QVERIFY(rtf::read(rtf::write(back), again).ok);
    // Block texts are compared after a second write and read, so nothing added by one pass shows
    // up in the next.
    QCOMPARE(blockTexts(again), blockTexts(back));
}

namespace {

QString cellText(const QTextTableCell &cell)
{
    // Selecting from the cell's first to its last cursor position takes all its paragraphs; Qt's
    // selectedText separates them with U+2029.
    QTextCursor c = cell.firstCursorPosition();
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText();
}

// Each grid position as "row,column rowSpan x columnSpan" of the cell that covers it,
// and after the first position of a cell its text.
QStringList cellShapes(const QTextTable &t)
{
    // Covered positions repeat their merged cell's origin and spans, and only the origin adds the
    // text, so two tables match only when spans and contents agree. A 2 x 2 merge at 1,1 gives
    // four entries "1,1 2x2", the first with the text.
    QStringList shapes;
    for (int r = 0; r < t.rows(); ++r)
        for (int c = 0; c < t.columns(); ++c) {
            const QTextTableCell cell = t.cellAt(r, c);
            QString shape = QStringLiteral("%1,%2 %3x%4").arg(cell.row()).arg(cell.column()).arg(cell.rowSpan()).arg(cell.columnSpan());
            if (cell.row() == r && cell.column() == c)
                shape += QLatin1Char(' ') + cellText(cell);
            shapes << shape;
        }
    return shapes;
}

}  // namespace

// Five fixed seeds of twelve rounds each keep the test repeatable.
void TstRtf::mergedCellsComeBackAsTheyWent()
{
    // Random merges (over rows, columns or both) and splits of a filled table, with
    // fixed seeds; after each round the table goes out as RTF and must read back the
    // same, cell by cell.
    for (const quint32 seed : {1u, 7u, 46u, 2024u, 90210u}) {
        QRandomGenerator random(seed);
        QTextDocument doc;
        QTextCursor cursor(&doc);
        QTextTable *table = cursor.insertTable(7, 6);
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < table->columns(); ++c)
                table->cellAt(r, c).firstCursorPosition().insertText(QStringLiteral("%1%2").arg(QChar(u'A' + r)).arg(c));
        for (int round = 0; round < 12; ++round) {
            const int row = int(random.bounded(table->rows())), col = int(random.bounded(table->columns()));
            // About one round in four splits, the rest merge.
            if (random.bounded(4) == 0) {
                const QTextTableCell cell = table->cellAt(row, col);
                // The random position may lie inside a merged cell, so the split is made at that
                // cell's origin, back to 1 x 1.
                table->splitCell(cell.row(), cell.column(), 1, 1);
            } else {
                // Spans run from 1 to min(3, what is left), so a merge never passes the table's
                // edge: at row 5 of 7 the row span is 1 or 2.
                table->mergeCells(row, col, 1 + int(random.bounded(std::min(3, table->rows() - row))),
                                  1 + int(random.bounded(std::min(3, table->columns() - col))));
            }
            QTextDocument back;
            // The whole document is written and read again every round, so each merge or split in
            // the sequence is checked.
            const rtf::ReadResult result = rtf::read(rtf::write(doc), back);
            QVERIFY2(result.ok, qPrintable(result.error));
            const QTextTable *read = firstTable(back);
            QVERIFY(read);
            QCOMPARE(read->rows(), table->rows());
            QCOMPARE(read->columns(), table->columns());
            QCOMPARE(cellShapes(*read), cellShapes(*table));
        }
    }
}

void TstRtf::wideRowsKeepEveryCell()
{
    // Rows of more cells than the editor's table commands make still read whole.
    const QByteArray rtf = testsupport::rtfTable(10, 80) + "\\pard end\\par}";
    QTextDocument doc;
    const rtf::ReadResult result = rtf::read(rtf, doc);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QTextTable *t = firstTable(doc);
    QVERIFY(t);
    QCOMPARE(t->rows(), 10);
    QCOMPARE(t->columns(), 80);
    // The last cell of the first row and a cell deep in the last row must both be present with
    // their own text.
    QCOMPARE(cellText(t->cellAt(0, 79)), QString("r0c79"));
    QCOMPARE(cellText(t->cellAt(9, 64)), QString("r9c64"));
}

void TstRtf::picturesAsWordWritesThem()
{
    // Word puts a PNG in \shppict and a metafile copy in \nonshppict for old readers.
    const QByteArray png = testsupport::pngBytes(5, 4, qRgb(1, 2, 3));
    // \picscalex200 doubles the width only; the height stays at the goal size. A second picture,
    // EMF, follows the text "after".
    const QByteArray rtf = "{\\rtf1\\ansi{\\*\\shppict{\\pict{\\*\\picprop\\shplid1025{\\sp{\\sn shapeType}{\\sv 75}}}"
                           "\\picscalex200\\picscaley100\\piccropl0\\picw132\\pich106\\picwgoal75\\pichgoal60\\pngblip"
                           "\\bliptag-1{\\*\\blipuid 0123}"
                           + png.toHex() + "}}{\\nonshppict{\\pict\\wmetafile8\\picw132\\pich106 0100090000}}"
                           "after{\\pict\\emfblip 0102}\\par}";
    QTextDocument doc;
    const rtf::ReadResult result = rtf::read(rtf, doc);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.skippedPictures, 1);   // the EMF; the WMF copy is not a second picture
    QTextCursor c(&doc);
    // The cursor moves one character so that charFormat reads the first character, which must be
    // the picture.
    c.movePosition(QTextCursor::NextCharacter);
    QVERIFY(c.charFormat().isImageFormat());
    const QTextImageFormat f = c.charFormat().toImageFormat();
    QCOMPARE(f.width(), 10.0);   // 75 twips = 5 px, scaled 200 %
    QCOMPARE(f.height(), 4.0);
    QCOMPARE(rtf::pictureBytes(doc, f.name()), png);
    // The picture occupies the block's first character, so the text is checked only at its end.
    QVERIFY(doc.begin().text().endsWith("after"));
}

void TstRtf::hostileFilesAreRefusedOrBounded_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("skipped");

    // Starts from a valid 1 x 1 PNG, whose header is then altered to claim a far larger size.
    QByteArray bomb = testsupport::pngBytes(1, 1, qRgb(0, 0, 0));
    // A PNG header that claims 60000 x 60000 pixels.
    bomb[16] = 0; bomb[17] = 0; bomb[18] = char(0xEA); bomb[19] = 0x60;
    bomb[20] = 0; bomb[21] = 0; bomb[22] = char(0xEA); bomb[23] = 0x60;

    QTest::newRow("not RTF") << QByteArray("PK\x03\x04 just bytes") << false << "所选文件不是RTF格式的文件。" << 0;
    QTest::newRow("empty") << QByteArray() << false << "所选文件不是RTF格式的文件。" << 0;
    QTest::newRow("plain text") << QByteArray("中文文本") << false << "所选文件不是RTF格式的文件。" << 0;
    QTest::newRow("truncated") << QByteArray("{\\rtf1\\ansi{\\b 中") << false << "RTF文件不完整，可能已被截断。" << 0;
    // 5000 opening braces nest groups past what the reader accepts, and none are closed.
    QTest::newRow("too deep") << QByteArray("{\\rtf1") + QByteArray(5000, '{') << false
                              << "RTF文件的分组嵌套层次过深，可能已损坏。" << 0;
    // \bin announces 999999 raw bytes, far more than follow, so the file counts as truncated.
    QTest::newRow("\\bin past the end") << QByteArray("{\\rtf1{\\pict\\pngblip\\bin999999 ab}}") << false
                                        << "RTF文件不完整，可能已被截断。" << 0;
    QTest::newRow("negative \\bin") << QByteArray("{\\rtf1\\bin-5 x}") << false << "RTF文件不完整，可能已被截断。" << 0;
    // 3000 hex digits make 1500 bytes, more than the 1000 the test allows, so the picture is
    // skipped while the read still succeeds.
    QTest::newRow("picture larger than allowed") << "{\\rtf1{\\pict\\pngblip " + QByteArray(3000, 'a') + "}ok\\par}" << true
                                                 << "" << 1;
    QTest::newRow("picture bomb") << "{\\rtf1{\\pict\\pngblip " + bomb.toHex() + "}ok\\par}" << true << "" << 1;
    QTest::newRow("picture that does not decode") << QByteArray("{\\rtf1{\\pict\\jpegblip ffd8ffe000104a46}ok\\par}")
                                                  << true << "" << 1;
    QTest::newRow("PNG labelled JPEG") << "{\\rtf1{\\pict\\jpegblip " + testsupport::pngBytes(2, 2, 0).toHex() + "}ok\\par}"
                                       << true << "" << 1;
    // The read must succeed; the check after it still requires the resulting table to stay within
    // the cell bound.
    QTest::newRow("hundreds of cell definitions") << "{\\rtf1\\trowd" + QByteArray("\\cellx100").repeated(500) + "\\intbl"
                                                         + QByteArray("x\\cell").repeated(500) + "\\row\\pard ok\\par}"
                                                  << true << "" << 0;
    // Without any \cellx, 301 cells in one row are one more than the bound of 300 and refuse the
    // file.
    QTest::newRow("one row past the cell bound") << "{\\rtf1\\trowd\\intbl " + QByteArray("x\\cell ").repeated(301) + "\\row}"
                                                 << false << "RTF文件中表格的单元格过多（超过300个），不能导入。" << 0;
    // Few cells, but every row's edges differ: the grid that lines them up is larger
    // than the bound.
    QByteArray staggered = "{\\rtf1";
    // Each of the 20 rows puts its first edge at a different place, 100 plus the row number, while
    // all share 5000, so the grid needs 21 columns: 20 x 21 = 420 positions, over 300, from only
    // 40 cells.
    for (int r = 0; r < 20; ++r)
        staggered += "\\trowd\\cellx" + QByteArray::number(100 + r) + "\\cellx5000\\intbl a\\cell b\\cell\\row";
    QTest::newRow("rows that do not line up") << staggered + "}" << false
                                              << "RTF文件中表格的单元格过多（超过300个），不能导入。" << 0;
    // Oversized and out-of-range numbers must not stop the read.
    QTest::newRow("huge numbers") << QByteArray("{\\rtf1\\fs99999999999999\\li-99999999999\\cf77777 x\\par}") << true << ""
                                  << 0;
    // Extra closing braces after the document must not stop the read.
    QTest::newRow("unbalanced close") << QByteArray("{\\rtf1 x}}}}") << true << "" << 0;
    // Bounds on what the editor takes in (lowered in this test, see below).
    QTest::newRow("paragraphs at the bound") << "{\\rtf1 " + QByteArray("x\\par ").repeated(200) + "}" << true << "" << 0;
    QTest::newRow("too many paragraphs") << "{\\rtf1 " + QByteArray("x\\par ").repeated(201) + "}" << false
                                         << "RTF文件的段落过多（超过200个），不能导入。" << 0;
    // 1001 copies of "word " make 5005 characters, just over the 5000 allowed.
    QTest::newRow("too long a paragraph") << "{\\rtf1 " + QByteArray("word ").repeated(1001) + "\\par}" << false
                                          << "RTF文件中有过长的段落（超过5000个字），不能导入。" << 0;
    // 151 rows of 2 cells make 302 cells, two over the bound.
    QTest::newRow("too many cells") << "{\\rtf1" + QByteArray("\\trowd\\cellx100\\cellx200\\intbl a\\cell b\\cell\\row").repeated(151) + "}"
                                    << false << "RTF文件中表格的单元格过多（超过300个），不能导入。" << 0;
}

void TstRtf::hostileFilesAreRefusedOrBounded()
{
    QFETCH(QByteArray, rtf);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(int, skipped);
    // The bounds are lowered so small inputs can reach them quickly.
    rtf::Limits limits;
    limits.maxPictureBytes = 1000;
    limits.maxParagraphs = 200;
    limits.maxParagraphChars = 5000;
    limits.maxCells = 300;
    QTextDocument doc;
    const rtf::ReadResult result = rtf::read(rtf, doc, limits);
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.error, error);
    QCOMPARE(result.skippedPictures, skipped);
    if (ok) {
        // Setting a page size and asking for the page count makes the document lay itself out, so
        // an accepted file must also be displayable.
        doc.setPageSize(QSizeF(600, 800));
        QVERIFY(doc.pageCount() >= 1);
        // Whatever table was read must fit the cell bound.
        if (const QTextTable *t = firstTable(doc))
            QVERIFY(t->rows() * t->columns() <= limits.maxCells);
    }
}

void TstRtf::fuzzEntryOverFixturesAndMutations()
{
    QVector<QByteArray> seeds;
    for (const QString &name : QDir(fixture(QString())).entryList({"*.rtf"}, QDir::Files))
        seeds << testsupport::readFile(fixture(name));
    // Every .rtf in the fixture directory becomes a seed, and exactly four are expected, so adding
    // or removing a fixture changes this count.
    QCOMPARE(seeds.size(), 4);
    QTextDocument doc;
    QVERIFY(rtf::readFile(fixture("word2003_gbk.rtf"), doc).ok);
    // The writer's own output of a read fixture is added as a fifth seed.
    seeds << rtf::write(doc);

    // A fixed seed makes every mutation repeatable.
    QRandomGenerator random(20240601);
    for (const QByteArray &seed : seeds) {
        // Each seed is first fed unchanged, then in 60 mutated copies of 1 to 8 edits each.
        fuzzRtfReader(reinterpret_cast<const uint8_t *>(seed.constData()), size_t(seed.size()));
        for (int round = 0; round < 60; ++round) {
            QByteArray bytes = seed;
            const int edits = 1 + int(random.bounded(8));
            // Editing stops once the bytes are empty, since an empty array has no position to
            // pick.
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const int at = int(random.bounded(int(bytes.size())));
                switch (random.bounded(4)) {
                case 0: bytes[at] = char(random.bounded(256)); break;
                case 1: bytes.truncate(at); break;
                case 2: bytes.insert(at, "{\\*\\x{\\bin3 ab{}\\u-1\\'f"[random.bounded(20)]); break;
                // Removes up to 39 bytes starting at the chosen position.
                default: bytes.remove(at, int(random.bounded(40))); break;
                }
            }
            fuzzRtfReader(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        }
    }
}

void TstRtf::largeFilesShowProgressAndCanBeCancelled()
{
    QByteArray big = "{\\rtf1\\ansi ";
    for (int i = 0; i < 20000; ++i)
        big += "\\u20013? paragraph " + QByteArray::number(i) + "\\par\n";
    big += "}";

    QVector<double> seen;
    QTextDocument doc;
    // The callback gets the fraction read so far; returning true lets the read go on.
    rtf::ReadResult result = rtf::read(big, doc, rtf::Limits(), [&seen](double part) {
        seen << part;
        return true;
    });
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(doc.blockCount(), 20000);
    // At least ten reports, never decreasing, and all within 0 to 1.
    QVERIFY(seen.size() >= 10);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QVERIFY(seen.first() >= 0 && seen.last() <= 1);

    int calls = 0;
    QTextDocument cancelled;
    // The callback returns true on calls 1 and 2 and false on call 3, so the read must stop there,
    // report a cancel, and make no further calls.
    result = rtf::read(big, cancelled, rtf::Limits(), [&calls](double) { return ++calls < 3; });
    QVERIFY(!result.ok);
    QVERIFY(result.cancelled);
    QCOMPARE(calls, 3);
}

// The moc include is needed because the Q_OBJECT test class is declared in this source file.
QTEST_MAIN(TstRtf)
#include "tst_rtf.moc"
