#include "testsupport.h"

#include "ContractPrint.h"
#include "PdfText.h"
#include "Preview.h"
#include "RichDocPrint.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextDocument>

namespace {

// Ideographs whose glyph in the Chinese face is shared with a radical or a variant
// that comes earlier in Unicode, beside Latin letters and digits (a run of letters in
// order, which the text map holds as one range), words that fonts set with ligatures
// (fi, ffi), and characters beyond U+FFFF (a rare ideograph, an emoji).
const QString kWords[] = {QStringLiteral("日期"), QStringLiteral("页码"), QStringLiteral("户外广告"),
                          QStringLiteral("ABCDEFGHIJKL"), QStringLiteral("2026-12-13"), QStringLiteral("123.45"),
                          QStringLiteral("office"), QStringLiteral("official file"), QStringLiteral("\U0002000B字"),
                          QStringLiteral("\U0001F600")};
const QString kLine = QStringLiteral("日期 页码 户外广告 ABCDEFGHIJKL 2026-12-13 123.45 office official file "
                                     "\U0002000B字 \U0001F600");
// What those ideographs come out as when the text map is built from the font alone, and
// the ligatures.
const QString kWrongForms = QStringLiteral("\u2F47\u2EDA\u2F3E\u6236\uFB01\uFB03");

QPrinter *pdfPrinter(QPrinter &printer, const QString &path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    return &printer;
}

void printGrid(const QString &path)
{
    PrintTable table;
    table.caption = QStringLiteral("户外广告日报");
    table.setColCount(2);
    table.setColWidth(0, 300);
    table.setColWidth(1, 120);
    table.setTitleCell(0, 0, QStringLiteral("日期与页码"));
    table.setTitleCell(1, 0, QStringLiteral("金额"));
    table.dataRowCount = 1;
    table.setDataCell(0, 0, kLine);
    table.setDataCell(1, 0, QStringLiteral("123.45"));
    table.fitToText();
    QPrinter printer(QPrinter::HighResolution);
    PrintTableTo(table, pdfPrinter(printer, path));
}

void printContract(const QString &path)
{
    QVERIFY(contractprint::RenderPdf(QStringLiteral("<h2>户外广告发布合同</h2><p>%1</p>").arg(kLine), path));
}

void printDocument(const QString &path)
{
    QTextDocument source;
    source.setHtml(QStringLiteral("<p style=\"font-family:宋体\">%1</p><p>%1</p>").arg(kLine));
    RichDocPrint print;
    print.AssignSource(source);
    print.FormatPages();
    QPrinter printer(QPrinter::HighResolution);
    QVERIFY(print.print(pdfPrinter(printer, path)).printed());
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable("pdftotext"), {pdf, "-"});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every object the cross-reference table lists is where the table says, and the table
// is where the file's end says.
bool xrefPointsAtObjects(const QByteArray &pdf)
{
    static const QRegularExpression tail(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    const QRegularExpressionMatch end = tail.match(QString::fromLatin1(pdf.right(64)));
    if (!end.hasMatch())
        return false;
    const qsizetype xref = end.captured(1).toLongLong();
    static const QRegularExpression header(QStringLiteral("^xref\\s+0\\s+(\\d+)\\s+"));
    const QRegularExpressionMatch table = header.match(QString::fromLatin1(pdf.mid(xref, 32)));
    if (!table.hasMatch())
        return false;
    const int count = table.captured(1).toInt();
    const qsizetype first = xref + table.capturedLength(0);
    for (int n = 0; n < count; ++n) {
        const QByteArray line = pdf.mid(first + 20 * n, 20);
        if (line.at(17) == 'n' && !pdf.mid(line.left(10).toLongLong()).startsWith(QByteArray::number(n) + " 0 obj"))
            return false;
    }
    return count > 1;
}

// A PDF as Qt alone writes it: Chinese text in the Simplified Chinese face, with its
// text maps as the font gives them.
QByteArray qtPdf(const QString &path, const QString &text)
{
    QPrinter printer(QPrinter::HighResolution);
    {
        QPainter painter(pdfPrinter(printer, path));
        painter.setFont(pdftext::WithChineseFace(QFont()));
        painter.drawText(QPointF(200, 400), text);
    }
    return testsupport::readFile(path);
}

QStringList baseFonts(const QByteArray &pdf)
{
    QStringList names;
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont /([^\\s/>]+)"));
    for (const QRegularExpressionMatch &m : baseFont.globalMatch(QString::fromLatin1(pdf)))
        names << m.captured(1);
    return names;
}

}  // namespace

class TstPdfText : public QObject {
    Q_OBJECT
private slots:
    void printedTextReadsBack_data();
    void printedTextReadsBack();
    void rewritesOnce();
    void leavesUnexpectedFilesAlone_data();
    void leavesUnexpectedFilesAlone();
};

void TstPdfText::printedTextReadsBack_data()
{
    QTest::addColumn<int>("path");
    QTest::newRow("grid print") << 0;
    QTest::newRow("contract print") << 1;
    QTest::newRow("document print") << 2;
}

// Copying or searching a printed PDF gives the characters that were printed, in the
// Simplified Chinese face.
void TstPdfText::printedTextReadsBack()
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QFETCH(int, path);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("out.pdf");
    switch (path) {
    case 0:
        printGrid(pdf);
        break;
    case 1:
        printContract(pdf);
        break;
    default:
        printDocument(pdf);
    }
    if (QTest::currentTestFailed())
        return;

    const QString text = pdfText(pdf);
    for (const QString &word : kWords)
        QVERIFY2(text.contains(word), qPrintable(word + " in:\n" + text));
    for (const QChar wrong : kWrongForms)
        QVERIFY2(!text.contains(wrong), qPrintable(QString(wrong) + " in:\n" + text));

    const QByteArray bytes = testsupport::readFile(pdf);
    QVERIFY(xrefPointsAtObjects(bytes));
    const QStringList fonts = baseFonts(bytes);
    QVERIFY2(fonts.filter("CJKsc").size() > 0, qPrintable(fonts.join(' ')));
    QVERIFY2(fonts.filter(QRegularExpression("CJK(jp|kr|tc|hk)")).isEmpty(), qPrintable(fonts.join(' ')));
}

// The corrected file takes the place of Qt's, whole; a second pass finds nothing to do.
void TstPdfText::rewritesOnce()
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir dir;
    const QString pdf = dir.filePath("out.pdf");
    qtPdf(pdf, kLine);
    QVERIFY(pdfText(pdf).contains(QChar(0x2F47)));   // what is being corrected

    QCOMPARE(pdftext::RepairPdfText(pdf, kLine), pdftext::Repair::Rewritten);
    const QByteArray rewritten = testsupport::readFile(pdf);
    QVERIFY(xrefPointsAtObjects(rewritten));
    QVERIFY2(pdfText(pdf).contains(kLine), qPrintable(pdfText(pdf)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.pdf"});

    QCOMPARE(pdftext::RepairPdfText(pdf, kLine), pdftext::Repair::Unchanged);
    QCOMPARE(testsupport::readFile(pdf), rewritten);
}

void TstPdfText::leavesUnexpectedFilesAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTemporaryDir dir;
    const QByteArray pdf = qtPdf(dir.filePath("qt.pdf"), kLine);
    QByteArray moved = pdf;   // the table's offset of object 1 one byte off
    const qsizetype entry1 = pdf.lastIndexOf("0000000000 65535 f") + 20;
    moved.replace(entry1, 10, QByteArray::number(pdf.mid(entry1, 10).toLongLong() + 1).rightJustified(10, '0'));

    QTest::newRow("not a PDF") << QByteArray("%PDF-1.4\nnothing else\n");
    QTest::newRow("cut short") << pdf.left(pdf.size() * 3 / 5);
    QTest::newRow("no end of file") << pdf.left(pdf.lastIndexOf("%%EOF"));
    QTest::newRow("table offset off by one") << moved;
}

// A file that is not as Qt writes it stays byte for byte as it was.
void TstPdfText::leavesUnexpectedFilesAlone()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = testsupport::writeFile(dir.filePath("in.pdf"), bytes);
    QCOMPARE(pdftext::RepairPdfText(path, kLine), pdftext::Repair::NotRepaired);
    QCOMPARE(testsupport::readFile(path), bytes);
    QCOMPARE(pdftext::RepairPdfText(dir.filePath("missing.pdf"), kLine), pdftext::Repair::NotRepaired);
    QVERIFY(!QFile::exists(dir.filePath("missing.pdf")));
}

QTEST_MAIN(TstPdfText)
#include "tst_pdftext.moc"
