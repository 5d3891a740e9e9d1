// The document print preview: zoom input, paging, and printing to a PDF file when no
// printer is installed.
#include "PreviewFrm.h"
#include "testsupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTextCursor>
#include <QtTest>

namespace {

// A document of the given number of pages, one forced page break before each.
void fill(RichDocument &doc, int pages)
{
    // The first text goes in without a break; each later block is marked PageBreak_AlwaysBefore,
    // so pages blocks give that many pages (FormatPages returns 1 and 4 below).
    QTextCursor c(&doc);
    c.insertText("第1页");
    QTextBlockFormat f;
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    for (int i = 2; i <= pages; ++i) {
        c.insertBlock(f);
        c.insertText(QStringLiteral("第%1页").arg(i));
    }
}

// Selecting all first makes the typed text replace the current entry; Return then applies it.
void typeZoom(TfrmPreviewDoc &frm, const QString &text)
{
    frm.cmb->lineEdit()->selectAll();
    QTest::keyClicks(frm.cmb->lineEdit(), text);
    QTest::keyClick(frm.cmb->lineEdit(), Qt::Key_Return);
}

}  // namespace

class TstPreviewDoc : public QObject {
    Q_OBJECT
private slots:
    // CreatePreviewDoc hands out one shared form. Freeing it after each test lets the next one
    // start with a fresh form.
    void cleanup() { FreePreviewDoc(); }
    void zoomInput_data();
    void zoomInput();
    void zoomBox();
    void pagingLabel();
    void printsToPdfWithoutPrinter();
};

// Percentages from 10 to 500 inclusive are accepted, with an optional single % and surrounding
// blanks. Fractions, a doubled %, text and empty input are refused. The two named entries, also
// trimmed, select fit modes instead of a percent.
void TstPreviewDoc::zoomInput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("percent");
    const int P = ZoomInput::Percent, X = ZoomInput::Invalid;
    QTest::newRow("150") << "150" << P << 150;
    QTest::newRow("150%") << "150%" << P << 150;
    QTest::newRow("blanks") << "  75% " << P << 75;
    QTest::newRow("10%") << "10%" << P << 10;
    QTest::newRow("500") << "500" << P << 500;
    QTest::newRow("9%") << "9%" << X << 0;
    QTest::newRow("501") << "501" << X << 0;
    QTest::newRow("abc") << "abc" << X << 0;
    QTest::newRow("empty") << "" << X << 0;
    QTest::newRow("two percent signs") << "50%%" << X << 0;
    QTest::newRow("fraction") << "75.5" << X << 0;
    QTest::newRow("page width") << "自适应页宽" << int(ZoomInput::PageWidth) << 0;
    QTest::newRow("whole page") << " 整页显示 " << int(ZoomInput::FullPage) << 0;
}

void TstPreviewDoc::zoomInput()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(int, percent);
    const ZoomInput zoom = ParseZoomInput(text);
    QCOMPARE(int(zoom.kind), kind);
    // percent is compared only for Percent; other kinds leave it unchecked.
    if (kind == ZoomInput::Percent)
        QCOMPARE(zoom.percent, percent);
}

void TstPreviewDoc::zoomBox()
{
    TfrmPreviewDoc *frm = CreatePreviewDoc();
    QCOMPARE(CreatePreviewDoc(), frm);   // one instance
    RichDocument doc;
    fill(doc, 2);
    // The source is assigned, formatted into pages, and attached to the preview, in that order,
    // before the form is shown.
    frm->RVPrint1.AssignSource(doc);
    frm->RVPrint1.FormatPages();
    frm->attachPrint();
    frm->show();
    frm->activateWindow();
    // The window must be active for the focus changes below to deliver focus-out to the combo box.
    QVERIFY(QTest::qWaitForWindowActive(frm));

    dlg::Script script;
    typeZoom(*frm, "150");
    QCOMPARE(frm->rvpp->zoomFactor(), 1.5);
    QCOMPARE(frm->cmb->currentText(), QString("150%"));
    QVERIFY(script.shown().isEmpty());

    // Each refused entry shows exactly one error and puts both the zoom and the box text back to
    // the last accepted 150%.
    for (const char *refused : {"9%", "501", "abc"}) {
        typeZoom(*frm, QString::fromLatin1(refused));
        QCOMPARE(script.shown().size(), 1);
        QCOMPARE(script.shown()[0].kind, dlg::Kind::Error);
        QCOMPARE(script.shown()[0].title, QString("比例"));
        QCOMPARE(script.shown()[0].text, QString("请输入数值 10 到 500"));
        QCOMPARE(frm->rvpp->zoomFactor(), 1.5);
        QCOMPARE(frm->cmb->currentText(), QString("150%"));
        script.clear();
    }

    frm->cmb->setCurrentIndex(frm->cmb->findText("自适应页宽"));
    frm->cmbApply();
    QCOMPARE(frm->rvpp->zoomMode(), QPrintPreviewWidget::FitToWidth);
    frm->cmb->setCurrentIndex(frm->cmb->findText("50%"));
    frm->cmbApply();
    QCOMPARE(frm->rvpp->zoomMode(), QPrintPreviewWidget::CustomZoom);
    QCOMPARE(frm->rvpp->zoomFactor(), 0.5);
    QCOMPARE(frm->cmb->currentText(), QString("50%"));

    // Leaving the box untouched applies nothing; leaving it after typing applies the text.
    frm->cmb->lineEdit()->setFocus();
    frm->Button1->setFocus();
    QVERIFY(script.shown().isEmpty());
    frm->cmb->lineEdit()->setFocus();
    frm->cmb->lineEdit()->selectAll();
    QTest::keyClicks(frm->cmb->lineEdit(), "10%");
    frm->Button1->setFocus();
    QCOMPARE(frm->rvpp->zoomFactor(), 0.1);
    frm->hide();
}

void TstPreviewDoc::pagingLabel()
{
    TfrmPreviewDoc *frm = CreatePreviewDoc();
    RichDocument one;
    fill(one, 1);
    frm->RVPrint1.AssignSource(one);
    QCOMPARE(frm->RVPrint1.FormatPages(), 1);
    frm->attachPrint();
    // In a one-page document no navigation button moves off "1 / 1".
    for (QPushButton *b : {frm->Button1, frm->Button2, frm->Button3, frm->Button4}) {
        b->click();
        QCOMPARE(frm->Label1->text(), QString("1 / 1"));
    }

    RichDocument four;
    fill(four, 4);
    frm->RVPrint1.AssignSource(four);
    QCOMPARE(frm->RVPrint1.FormatPages(), 4);
    frm->attachPrint();
    QCOMPARE(frm->rvpp->pageCount(), 4);
    frm->Button1Click();
    QCOMPARE(frm->Label1->text(), QString("1 / 4"));
    frm->Button3->click();
    frm->Button3->click();
    QCOMPARE(frm->Label1->text(), QString("3 / 4"));
    // Button4 jumps to the last page and Button3 past it stays at 4 / 4; Button2 then steps back
    // to 3 / 4.
    frm->Button4->click();
    frm->Button3->click();
    QCOMPARE(frm->Label1->text(), QString("4 / 4"));
    frm->Button2->click();
    QCOMPARE(frm->Label1->text(), QString("3 / 4"));
}

void TstPreviewDoc::printsToPdfWithoutPrinter()
{
    // Runs only when no printer is installed, because Button5 must offer to save a PDF instead of
    // printing.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("a printer is installed here");
    QTemporaryDir dir;
    TfrmPreviewDoc *frm = CreatePreviewDoc();
    RichDocument doc;
    fill(doc, 3);
    frm->RVPrint1.AssignSource(doc);
    frm->RVPrint1.FormatPages();
    frm->attachPrint();

    dlg::Script script;
    // The save dialog is answered with a path without an extension, and the file read back is
    // doc.pdf.
    script.file(dir.filePath("doc"));
    frm->Button5->click();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown()[0].kind, dlg::Kind::SaveFile);
    const QByteArray pdf = testsupport::readFile(dir.filePath("doc.pdf"));
    QVERIFY(pdf.startsWith("%PDF"));
    // "/Type /Page" also matches "/Type /Pages", so the page-tree nodes are subtracted to leave
    // the three pages.
    QCOMPARE(pdf.count("/Type /Page") - pdf.count("/Type /Pages"), qsizetype(3));

    script.clear();
    // A path in a missing directory fails, and the error text names that path.
    script.file(dir.filePath("nosuchdir/x.pdf"));
    frm->Button5->click();
    QCOMPARE(script.shown().last().kind, dlg::Kind::Error);
    QCOMPARE(script.shown().last().text, "打印失败\n无法创建PDF文件：" + dir.filePath("nosuchdir/x.pdf"));

    script.clear();
    // With no path queued the save dialog is cancelled, so it stays the only box shown.
    frm->Button5->click();   // cancelled: nothing
    QCOMPARE(script.shown().size(), 1);
}

QTEST_MAIN(TstPreviewDoc)
#include "tst_previewdoc.moc"
