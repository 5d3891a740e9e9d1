// The document attachment editor: its file's life cycle in the attachment store, the
// toolbar, the table commands, RTF export and import, printing, and its use from the
// ad-space editor.
#include "DateTime.h"
#include "FJStore.h"
#include "GGPRecord.h"
#include "PreviewFrm.h"
#include "RichDocPrint.h"
#include "RichDocument.h"
#include "Rtf.h"
#include "testsupport.h"
#include "uGGPEdit.h"
#include "uResFJDocEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QImageReader>
#include <QScopeGuard>
#include <QTimer>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextBlock>
#include <QTextTable>
#include <QToolButton>
#include <QtTest>

using namespace testsupport;

namespace {

// The name a new document gets under the clock fixed in init: 2024-06-01 10:00:00 plus ".RVF".
const QString kNewName = QStringLiteral("20240601100000.RVF");

QTextTable *tableOf(QTextEdit *edit)
{
    // Blocks are walked from the start and the first block inside a table decides, so only the
    // first table of the document is ever returned; nullptr when there is none.
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        if (QTextTable *t = QTextCursor(b).currentTable())
            return t;
    return nullptr;
}

void putCaretInCell(TfrmResFJDocEdit &frm, int row, int col)
{
    // Requires a table in the editor; tableOf returning nullptr here would be dereferenced.
    frm.rve->setTextCursor(tableOf(frm.rve)->cellAt(row, col).firstCursorPosition());
}

void selectCells(TfrmResFJDocEdit &frm, int row, int col, int lastRow, int lastCol)
{
    QTextTable *t = tableOf(frm.rve);
    QTextCursor c = t->cellAt(row, col).firstCursorPosition();
    // Anchoring in one cell and moving to another makes a cell selection covering the rectangle
    // between them, which is what the merge and delete commands read.
    c.setPosition(t->cellAt(lastRow, lastCol).firstCursorPosition().position(), QTextCursor::KeepAnchor);
    frm.rve->setTextCursor(c);
}

// Closes any editor that opens while it lives, so that a test of a path that must not
// show the editor fails instead of waiting in its event loop.
class EditorMustNotOpen {
public:
    // Polls every 20 ms; at each tick an editor found as the active modal widget is rejected,
    // ending its event loop, and recorded in m_opened.
    EditorMustNotOpen()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *editor = qobject_cast<TfrmResFJDocEdit *>(QApplication::activeModalWidget())) {
                m_opened = true;
                editor->reject();
            }
        });
        m_timer.start();
    }
    bool opened() const { return m_opened; }

private:
    QTimer m_timer;
    bool m_opened = false;
};

void showAndWait(QWidget &w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

// Paints the editor now: the toolkit's table code fails on merged cells only once
// the table has been laid out for the screen.
void paintNow(TfrmResFJDocEdit &frm)
{
    // repaint draws at once rather than scheduling a paint, so the table layout for the screen
    // runs before the next step.
    frm.rve->viewport()->repaint();
    QCoreApplication::processEvents();
}

QString rtfFixture(const QString &name)
{
    // SOURCE_DIR is a string literal macro, joined with the folder path at compile time.
    return QStringLiteral(SOURCE_DIR "/tests/platform/fixtures/rtf/") + name;
}

}  // namespace

class TstResFJDoc : public QObject {
    Q_OBJECT
private slots:
    // Fixing the clock here is what gives a new document the name kNewName.
    void init() { Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(10, 0, 0))); }
    void cleanup()
    {
        Clock::setFixed(QDateTime());
        // The print preview form is kept between uses, so it is released after each test.
        FreePreviewDoc();
    }

    void newDocumentIsSavedAndReopened();
    void cancelledNewDocumentLeavesNoFile();
    void emptyNameIsRefused();
    void unreadableDocumentIsNotOverwritten();
    void unreadablePictureIsLeftOutAndSaidSo();
    void missingFileOpensEmptyAndSavesAgain();
    void openingALargeDocumentShowsProgressAndCancels();
    void failedSaveIsReported();
    void toolbarFollowsTheCaretAndAppliesFormats();
    void sizeBoxAndIndentLimits();
    void tableCommands();
    void deletionsThroughMergedCellsWhenShown_data();
    void deletionsThroughMergedCellsWhenShown();
    void splitAndUnmerge();
    void pageBreakBelongsToOneParagraph();
    void oversizedPhotoIsScaledToWhatTheEditorShows_data();
    void oversizedPhotoIsScaledToWhatTheEditorShows();
    void typingBesideAPictureDecodesItOnce();
    void importKeepsTheBackgroundAndAddsNoParagraphAfterTables();
    void toolbarOpensWithTheDocumentsFontAndLabels();
    void picturesAndBackground();
    void exportAndImportRtf();
    void wideImportedTableSavesAndOpensWhole();
    void printShowsThePreview();
    void adSpaceEditorAddsAndEditsDocuments();
};

void TstResFJDoc::newDocumentIsSavedAndReopened()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    // A new document is given its file name at once but counts as cancelled until it has been
    // saved.
    QVERIFY(frm.ReadyData(-1, QString(), QString()));
    QCOMPARE(frm.fileName(), kNewName);
    QVERIFY(frm.cancelled());
    grabIfAsked(&frm, "resfjdoc-empty.png");

    frm.EditPath->setText("位置说明");
    frm.rve->setFocus();
    QTest::keyClicks(frm.rve, "abc");
    frm.rve->selectAll();
    frm.btnBold->click();
    frm.btnCenter->click();
    // InsertTableClick makes the default 10 x 6 table that the reopened document is checked for
    // below.
    frm.InsertTableClick();
    grabIfAsked(&frm, "resfjdoc-table.png");

    dlg::Script script;
    frm.cmdSaveClick();
    QVERIFY(script.shown().isEmpty());
    QVERIFY(!frm.cancelled());
    QCOMPARE(storeFiles(), QStringList{kNewName});

    TfrmResFJDocEdit again;
    // Reopening from the store shows that text, bold, centring and the table all survive a save,
    // and the toolbar buttons follow the caret's format.
    QVERIFY(again.ReadyData(7, "位置说明", kNewName));
    QCOMPARE(again.document()->begin().text(), QString("abc"));
    QCOMPARE(again.rve->currentCharFormat().fontWeight(), int(QFont::Bold));
    QVERIFY(again.btnBold->isChecked());
    QVERIFY(again.btnCenter->isChecked());
    QVERIFY(tableOf(again.rve));
    QCOMPARE(tableOf(again.rve)->rows(), 10);
    QCOMPARE(tableOf(again.rve)->columns(), 6);
}

void TstResFJDoc::cancelledNewDocumentLeavesNoFile()
{
    ProgramFolder folder;
    QString name, fileName;
    // onNextDialog runs the callback on the editor once EditResFJDoc has shown it; Escape ends the
    // editor without saving.
    onNextDialog([](QWidget *w) {
        auto *frm = qobject_cast<TfrmResFJDocEdit *>(w);
        QVERIFY(frm);
        frm->EditPath->setText("草稿");
        QTest::keyClicks(frm->rve, "text");
        QTest::keyClick(frm, Qt::Key_Escape);
    });
    // The call returns false but still hands back the typed name and the proposed file name; no
    // file is written.
    QVERIFY(!EditResFJDoc(-1, name, fileName));
    QCOMPARE(name, QString("草稿"));
    QCOMPARE(fileName, kNewName);
    QVERIFY(storeFiles().isEmpty());
}

void TstResFJDoc::emptyNameIsRefused()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, QString(), QString()));
    dlg::Script script;
    frm.cmdSaveClick();
    // With no name entered, the save is refused and nothing reaches the store.
    QCOMPARE(script.texts(), QStringList{"请输入附件名称。"});
    QVERIFY(frm.cancelled());
    QVERIFY(storeFiles().isEmpty());
}

void TstResFJDoc::unreadableDocumentIsNotOverwritten()
{
    ProgramFolder folder;
    // Content in a form the document reader does not accept, under an existing attachment name.
    const QByteArray old = "-8 1 0\r\nbinary document of the old editor";
    const QString path = writeFile(fjstore::pathOf("20200101000000.RVF"), old);
    dlg::Script script;
    QString name = "旧文档", fileName = "20200101000000.RVF";
    EditorMustNotOpen guard;
    // The document is refused before the editor is made, so the guard never finds an editor to
    // close.
    QVERIFY(!EditResFJDoc(3, name, fileName));
    QVERIFY2(!guard.opened(), "the editor opened on a document it could not read");
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown()[0].kind, dlg::Kind::Warning);
    QVERIFY(script.shown()[0].text.contains("为避免覆盖原文件"));
    // The file's bytes are unchanged: the refusal writes nothing.
    QCOMPARE(readFile(path), old);
    QCOMPARE(name, QString("旧文档"));
    QCOMPARE(fileName, QString("20200101000000.RVF"));

    script.clear();
    QString outside = "../ZYDB.dat";
    // A name leading out of the store folder is reported as an error, not as the warning given for
    // unreadable content.
    QVERIFY(!EditResFJDoc(3, name, outside));
    QCOMPARE(script.shown()[0].kind, dlg::Kind::Error);
}

void TstResFJDoc::unreadablePictureIsLeftOutAndSaidSo()
{
    ProgramFolder folder;
    const QByteArray png = pngBytes(30, 20, qRgb(0, 0, 200));
    writeFile(fjstore::pathOf("20200101000000.RVF"),
              zipOf({{"mimetype", "application/x-quilvane-richdoc"},
                     {"content.html", "<html><body><p>前<img src=\"p1.png\" />中<img src=\"p2.png\" />后</p></body></html>"},
                     {"pictures/p1.png", png},
                     {"pictures/p2.png", png.left(png.size() - 20)}}));
    dlg::Script script;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(4, "图文", "20200101000000.RVF"));
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(script.shown()[0].kind, dlg::Kind::Warning);
    // The warning names the picture by its place in the document and its file name.
    QVERIFY2(script.shown()[0].text.contains("第2张图片（p2.png）"), qPrintable(script.shown()[0].text));
    // Only the readable picture ends up in the document.
    QCOMPARE(ImageNames(*frm.document()).size(), 1);

    script.clear();
    frm.cmdSaveClick();
    QVERIFY(!frm.cancelled());
    QCOMPARE(script.shown().size(), 1);
    // Saving still succeeds but says which picture was not stored.
    QVERIFY2(script.shown()[0].text.startsWith("以下图片无法读取，没有存入文件") && script.shown()[0].text.contains("p2.png"),
             qPrintable(script.shown()[0].text));

    script.clear();
    TfrmResFJDocEdit again;
    QVERIFY(again.ReadyData(4, "图文", "20200101000000.RVF"));
    QVERIFY(script.shown().isEmpty());
    // Pictures stand in the plain text as object replacement characters; with them removed, the
    // text around both pictures is intact.
    QCOMPARE(again.document()->toPlainText().remove(QChar::ObjectReplacementCharacter), QString("前中后"));
}

void TstResFJDoc::missingFileOpensEmptyAndSavesAgain()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(4, "说明", "20200101000000.RVF"));
    // Unlike the picture dialog, a missing document file opens an empty document without any
    // message.
    QVERIFY(script.shown().isEmpty());
    QVERIFY(frm.document()->isEmpty());
    frm.cmdSaveClick();
    QVERIFY(!frm.cancelled());
    QCOMPARE(storeFiles(), QStringList{"20200101000000.RVF"});   // the same name as before
}

void TstResFJDoc::openingALargeDocumentShowsProgressAndCancels()
{
    ProgramFolder folder;
    // About 1.3 MB of text: read in several steps.
    RichDocument doc;
    QTextCursor c(&doc);
    // 10000 short paragraphs make a document large enough to be read in several steps.
    for (int i = 0; i < 10000; ++i) {
        if (i > 0)
            c.insertBlock();
        c.insertText(QStringLiteral("第%1段文字").arg(i));
    }
    const QString name = "20200101000000.RVF";
    QString error;
    QVERIFY2(doc.save(fjstore::pathOf(name), &error), qPrintable(error));
    const QByteArray stored = readFile(fjstore::pathOf(name));

    dlg::Script script;
    {
        TfrmResFJDocEdit frm;
        // A zero delay makes the progress box appear at once instead of after a pause.
        frm.progressDelayMs = 0;
        QString label;
        // onNextModal receives the progress box while ReadyData is still reading; cancelling it
        // makes ReadyData return false.
        onNextModal([&label](QWidget *w) {
            auto *box = qobject_cast<QProgressDialog *>(w);
            QVERIFY(box);
            label = box->labelText();
            grabIfAsked(box, "resfjdoc-opening.png");
            box->cancel();
        });
        QVERIFY(!frm.ReadyData(3, "大文档", name));
        QCOMPARE(label, QString("正在打开文档……"));
        QVERIFY(frm.document()->isEmpty());   // nothing half read
        QVERIFY2(script.shown().isEmpty(), qPrintable(script.texts().join(" | ")));   // a cancel says nothing
    }
    QCOMPARE(readFile(fjstore::pathOf(name)), stored);

    TfrmResFJDocEdit frm;
    frm.progressDelayMs = 0;
    QVERIFY(frm.ReadyData(3, "大文档", name));
    QCOMPARE(frm.document()->toPlainText(), doc.toPlainText());
    // Loading is not an edit: the document is not modified and has nothing to undo.
    QVERIFY(!frm.document()->isModified() && !frm.document()->isUndoAvailable());
}

void TstResFJDoc::failedSaveIsReported()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "说明", QString()));
    // A folder made at the path where the file should be written makes the save fail.
    QDir().mkpath(fjstore::pathOf(kNewName));   // a folder where the file should go
    dlg::Script script;
    frm.cmdSaveClick();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.shown()[0].text.startsWith("存储数据发生错误！"));
    QVERIFY(frm.cancelled());
}

void TstResFJDoc::toolbarFollowsTheCaretAndAppliesFormats()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    // The size box starts at the size of the normal text, 12.
    QCOMPARE(frm.cmbFontSize->currentText(), QString("12"));   // "Normal text"

    QTextCursor c = frm.rve->textCursor();
    c.insertText("plain ");
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    f.setFontItalic(true);
    f.setFontPointSize(20);
    c.insertText("fancy", f);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    c.insertBlock(right);
    c.insertText("right");

    // "plain " covers positions 0 to 6; a cursor takes the format of the character before it, so
    // position 3 reads plain text.
    c.setPosition(3);
    frm.rve->setTextCursor(c);
    QVERIFY(!frm.btnBold->isChecked());
    QVERIFY(frm.btnLeft->isChecked());
    // Position 9 lies after "fan" inside "fancy", so it reads the bold, italic, 20-point format.
    c.setPosition(9);
    frm.rve->setTextCursor(c);
    QVERIFY(frm.btnBold->isChecked());
    QVERIFY(frm.btnItalic->isChecked());
    QCOMPARE(frm.cmbFontSize->currentText(), QString("20"));
    c.movePosition(QTextCursor::End);
    frm.rve->setTextCursor(c);
    QVERIFY(frm.btnRight->isChecked());
    QCOMPARE(frm.GetAlignmentFromUI(), Qt::Alignment(Qt::AlignRight));

    // Underline and colour on a selection; the alignment buttons on the paragraph.
    frm.rve->selectAll();
    frm.btnUnderline->click();
    dlg::Script script;
    // The queued text is the answer the colour dialog gives FontColorClick.
    script.text("#ff0000");
    frm.FontColorClick();
    frm.btnJustify->click();
    c = frm.rve->textCursor();
    c.setPosition(2);
    QVERIFY(c.charFormat().fontUnderline());
    QCOMPARE(c.charFormat().foreground().color(), QColor(Qt::red));
    // Justify is applied to the paragraph; checking the last block shows it reached the paragraph
    // after the break.
    QVERIFY(frm.document()->lastBlock().blockFormat().alignment() & Qt::AlignJustify);

    // "格式复位" gives the selection the normal style back.
    frm.rve->selectAll();
    frm.FormatResetClick();
    c.setPosition(9);
    // The reset brings the text after "fan" back from 20 to 12 points and removes the italic and
    // the underline.
    QCOMPARE(c.charFormat().fontPointSize(), 12.0);
    QVERIFY(!c.charFormat().fontItalic());
    QVERIFY(!c.charFormat().fontUnderline());

    // Two words made bold one after the other share one format: the second adds none.
    frm.rve->clear();
    frm.rve->insertPlainText("one two");
    QTextCursor word(frm.document());
    word.setPosition(0);
    word.setPosition(3, QTextCursor::KeepAnchor);
    frm.rve->setTextCursor(word);
    frm.btnBold->click();
    // Counting the document's formats after the first bold word lets the second word show that no
    // new format is added.
    const qsizetype formats = frm.document()->allFormats().size();
    word.setPosition(4);
    // Positions 4 to 7 select "two"; moving the selection only updates the toolbar, so the bold
    // button reads unchecked.
    word.setPosition(7, QTextCursor::KeepAnchor);
    frm.rve->setTextCursor(word);   // the toolbar follows, and applies nothing
    QVERIFY(!frm.btnBold->isChecked());
    frm.btnBold->click();
    QCOMPARE(frm.document()->allFormats().size(), formats);
    word.setPosition(5);
    QCOMPARE(word.charFormat().fontWeight(), int(QFont::Bold));

    // A font chosen from the list.
    const int index = frm.cmbFont->findText(QFontDatabase::families().value(0));
    QVERIFY(index >= 0);
    frm.rve->selectAll();
    frm.cmbFont->setCurrentIndex(index);
    frm.FontNameChosen();
    QCOMPARE(word.charFormat().fontFamilies().toStringList().value(0), frm.cmbFont->itemText(index));
}

void TstResFJDoc::sizeBoxAndIndentLimits()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    frm.show();
    QTest::keyClicks(frm.rve, "abc");
    frm.rve->selectAll();

    // Letters typed into the size box, then Enter: size 10, and Enter does not save.
    frm.cmbFontSize->lineEdit()->selectAll();
    // Letters are not a size; on Enter the box shows 10 and the selected text gets size 10.
    QTest::keyClicks(frm.cmbFontSize->lineEdit(), "ab");
    dlg::Script script;
    QTest::keyClick(frm.cmbFontSize->lineEdit(), Qt::Key_Return);
    QVERIFY(frm.isVisible());
    // Enter in the size box is taken by the box: the editor stays open and is not saved.
    QVERIFY(frm.cancelled());
    QCOMPARE(frm.cmbFontSize->currentText(), QString("10"));
    QTextCursor c(frm.document());
    c.setPosition(1);
    QCOMPARE(c.charFormat().fontPointSize(), 10.0);
    frm.cmbFontSize->lineEdit()->selectAll();
    QTest::keyClicks(frm.cmbFontSize->lineEdit(), "28");
    QTest::keyClick(frm.cmbFontSize->lineEdit(), Qt::Key_Enter);
    QCOMPARE(c.charFormat().fontPointSize(), 28.0);

    for (int i = 0; i < 12; ++i)
        frm.btnIdentInc->click();
    // Each step adds 20, and the margin stops at 200, so 12 clicks (which would make 240) end at
    // 200 and one step back gives 180.
    QCOMPARE(frm.document()->begin().blockFormat().leftMargin(), 200.0);
    frm.btnIdentDec->click();
    QCOMPARE(frm.document()->begin().blockFormat().leftMargin(), 180.0);
    for (int i = 0; i < 12; ++i)
        frm.btnIdentDec->click();
    // Decreasing stops at 0 instead of going negative.
    QCOMPARE(frm.document()->begin().blockFormat().leftMargin(), 0.0);

    frm.LineSpacing(150);
    QCOMPARE(frm.document()->begin().blockFormat().lineHeight(), 150.0);
    frm.LineSpacing(100);
    // 100 per cent is stored as single line height rather than a proportional height of 100.
    QCOMPARE(frm.document()->begin().blockFormat().lineHeightType(), int(QTextBlockFormat::SingleHeight));
}

void TstResFJDoc::tableCommands()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    // Outside a table the row command does nothing and must not fail.
    frm.InsertRows(true);   // outside a table: nothing
    frm.InsertTableClick();
    QTextTable *t = tableOf(frm.rve);
    QVERIFY(t);
    QCOMPARE(t->format().cellPadding(), 3.0);
    QCOMPARE(t->format().border(), 2.0);

    putCaretInCell(frm, 2, 2);
    frm.InsertRows(false);
    frm.InsertRows(true);
    // Inserting one row above and one below the caret's row turns the 10 rows into 12.
    QCOMPARE(t->rows(), 12);
    frm.InsertColumns(true);
    QCOMPARE(t->columns(), 7);

    selectCells(frm, 0, 0, 1, 2);
    frm.MergeCells();
    // The selection from (0, 0) to (1, 2) merges into one cell spanning 2 rows and 3 columns.
    QCOMPARE(t->cellAt(0, 0).rowSpan(), 2);
    QCOMPARE(t->cellAt(0, 0).columnSpan(), 3);
    frm.rve->undo();   // one step takes the merge back
    QCOMPARE(t->cellAt(0, 0).rowSpan(), 1);

    // Merging two whole rows leaves a row without cells of its own: it goes.
    selectCells(frm, 3, 0, 4, 6);
    frm.MergeCells();
    // Rows 3 and 4 merged across all 7 columns leave row 4 with no cell of its own, so it is
    // removed: 12 rows become 11.
    QCOMPARE(t->rows(), 11);
    QCOMPARE(t->cellAt(3, 0).columnSpan(), 7);
    QCOMPARE(t->cellAt(3, 0).rowSpan(), 1);
    // The old row 5 is now row 4 with its own cells.
    QCOMPARE(t->cellAt(4, 0).row(), 4);
    selectCells(frm, 0, 1, 1, 2);
    frm.DeleteColumns();
    // The selection covers columns 1 and 2, so both go: 7 columns become 5.
    QCOMPARE(t->columns(), 5);
    putCaretInCell(frm, 0, 0);
    frm.DeleteRows();
    QCOMPARE(t->rows(), 10);

    // Every row selected: the table goes.
    selectCells(frm, 0, 0, t->rows() - 1, 0);
    frm.DeleteRows();
    QVERIFY(!tableOf(frm.rve));

    // Merging two whole columns: likewise.
    {
        QTextCursor end(frm.document());
        end.movePosition(QTextCursor::End);
        QTextTable *u = end.insertTable(3, 3);
        u->cellAt(0, 1).firstCursorPosition().insertText("上");
        u->cellAt(2, 2).firstCursorPosition().insertText("下");
        QTextCursor sel = u->cellAt(0, 1).firstCursorPosition();
        // The selection ends one character past the text of cell (2, 2), covering columns 1 and 2
        // of all three rows.
        sel.setPosition(u->cellAt(2, 2).firstCursorPosition().position() + 1, QTextCursor::KeepAnchor);
        frm.rve->setTextCursor(sel);
        frm.MergeCells();
        // Column 2 has no cell of its own after the merge and is removed; the merged cell spans
        // all 3 rows.
        QCOMPARE(u->columns(), 2);
        QCOMPARE(u->rows(), 3);
        QCOMPARE(u->cellAt(0, 1).rowSpan(), 3);
        // Cell (2, 1) reports row 0, so it is the merged cell itself.
        QCOMPARE(u->cellAt(2, 1).row(), 0);
        const QString merged = frm.document()->toPlainText();
        QVERIFY(merged.contains("上") && merged.contains("下"));
        frm.rve->undo();   // the merge and the clean-up are one step
        QCOMPARE(u->columns(), 3);
        QCOMPARE(u->cellAt(0, 1).rowSpan(), 1);
    }

}

void TstResFJDoc::deletionsThroughMergedCellsWhenShown_data()
{
    // On the inserted 10 x 6 table: merge, put "甲" in the merged cell, put the caret in a
    // cell and delete its rows or columns.
    QTest::addColumn<QRect>("merge");    // x column, y row
    QTest::addColumn<QPoint>("caret");   // x column, y row
    QTest::addColumn<bool>("columns");
    QTest::addColumn<QSize>("table");    // columns x rows afterwards
    QTest::addColumn<QSize>("kept");     // the span of the cell holding "甲"; empty when it went

    QTest::newRow("across columns, delete its columns") << QRect(0, 0, 2, 1) << QPoint(0, 0) << true << QSize(4, 10) << QSize();
    // Deleting one of the two merged columns shrinks the span to 1 x 1, and the text stays.
    QTest::newRow("across columns, delete one of them") << QRect(0, 0, 2, 1) << QPoint(1, 5) << true << QSize(5, 10) << QSize(1, 1);
    QTest::newRow("across columns, delete its row") << QRect(0, 0, 2, 1) << QPoint(0, 0) << false << QSize(6, 9) << QSize();
    QTest::newRow("across rows, delete its rows") << QRect(0, 0, 1, 2) << QPoint(0, 0) << false << QSize(6, 8) << QSize();
    QTest::newRow("across rows, delete the lower") << QRect(0, 0, 1, 2) << QPoint(3, 1) << false << QSize(6, 9) << QSize(1, 1);
    QTest::newRow("across rows, delete the upper") << QRect(0, 0, 1, 2) << QPoint(3, 0) << false << QSize(6, 9) << QSize(1, 1);
    // Rows 3 to 5 merged in column 2; deleting row 4 leaves a span of two rows.
    QTest::newRow("three rows, delete the middle") << QRect(2, 3, 1, 3) << QPoint(4, 4) << false << QSize(6, 9) << QSize(1, 2);
    QTest::newRow("across rows, delete its column") << QRect(0, 0, 1, 2) << QPoint(0, 0) << true << QSize(5, 10) << QSize();
    // Columns 1 to 3 and rows 1 to 2 merged; deleting column 2 narrows the span from 3 to 2
    // columns.
    QTest::newRow("block, delete a middle column") << QRect(1, 1, 3, 2) << QPoint(2, 7) << true << QSize(5, 10) << QSize(2, 2);
    QTest::newRow("block, delete its first column") << QRect(1, 1, 3, 2) << QPoint(1, 7) << true << QSize(5, 10) << QSize(2, 2);
}

void TstResFJDoc::deletionsThroughMergedCellsWhenShown()
{
    QFETCH(QRect, merge);
    QFETCH(QPoint, caret);
    QFETCH(bool, columns);
    QFETCH(QSize, table);
    QFETCH(QSize, kept);

    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    showAndWait(frm);
    frm.InsertTableClick();
    selectCells(frm, merge.top(), merge.left(), merge.bottom(), merge.right());
    frm.MergeCells();
    QTextTable *t = tableOf(frm.rve);
    t->cellAt(merge.top(), merge.left()).firstCursorPosition().insertText("甲");
    // Painting now lays out the merged table for the screen before the deletion.
    paintNow(frm);

    putCaretInCell(frm, caret.y(), caret.x());
    if (columns)
        frm.DeleteColumns();
    else
        frm.DeleteRows();
    paintNow(frm);

    QCOMPARE(QSize(t->columns(), t->rows()), table);
    for (int r = 0; r < t->rows(); ++r)
        for (int c = 0; c < t->columns(); ++c) {
            const QTextTableCell cell = t->cellAt(r, c);
            QVERIFY(cell.isValid());
            // After the deletion every cell is valid and no span reaches past the last row or
            // column.
            QVERIFY(cell.row() + cell.rowSpan() <= t->rows() && cell.column() + cell.columnSpan() <= t->columns());
        }
    const QTextCursor found = frm.document()->find("甲");
    // An invalid kept size means the cell holding "甲" was deleted with its rows or columns.
    QCOMPARE(!found.isNull(), kept.isValid());
    if (kept.isValid()) {
        const QTextTableCell cell = t->cellAt(found.selectionStart());
        QCOMPARE(QSize(cell.columnSpan(), cell.rowSpan()), kept);
    }

    frm.rve->undo();   // one step takes the deletion back
    paintNow(frm);
    // Undo restores the 6 x 10 table and the merged span in one step.
    QCOMPARE(QSize(t->columns(), t->rows()), QSize(6, 10));
    const QTextTableCell merged = t->cellAt(merge.top(), merge.left());
    QCOMPARE(QSize(merged.columnSpan(), merged.rowSpan()), merge.size());
}

void TstResFJDoc::pageBreakBelongsToOneParagraph()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    showAndWait(frm);
    frm.rve->setFocus();
    frm.rve->insertPlainText("一");
    frm.PageBreakClick();
    frm.rve->insertPlainText("二");
    // Return starts new paragraphs after "二"; only "二" carries the break before it.
    QTest::keyClick(frm.rve, Qt::Key_Return);
    frm.rve->insertPlainText("三");
    QTest::keyClick(frm.rve, Qt::Key_Return);
    frm.rve->insertPlainText("四");

    QStringList breaks;
    for (QTextBlock b = frm.document()->begin(); b.isValid(); b = b.next())
        if (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            breaks << b.text();
    QCOMPARE(breaks, QStringList{"二"});
    RichDocPrint print;
    print.AssignSource(*frm.document());
    // The one break gives two pages when the document is laid out for printing.
    QCOMPARE(print.FormatPages(), 2);
}

void TstResFJDoc::oversizedPhotoIsScaledToWhatTheEditorShows_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("JPEG") << "photo.jpg";
    QTest::newRow("PNG") << "photo.png";
}

void TstResFJDoc::oversizedPhotoIsScaledToWhatTheEditorShows()
{
    QFETCH(QString, name);
    ProgramFolder folder;
    // The toolkit refuses to read pictures whose pixels would take more than its
    // allocation limit; a small limit stands in for a 36-megapixel photo.
    const int limit = QImageReader::allocationLimit();
    // The limit is in megabytes; 1 MB holds 262,144 pixels of 4 bytes, and the 1000 x 800 photo
    // needs 800,000.
    QImageReader::setAllocationLimit(1);   // 1 MB: 262,144 pixels of 4 bytes
    // The guard puts the old limit back when the test ends, also on a failure.
    const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
    const QByteArray bytes = name.endsWith(".png") ? pngBytes(1000, 800, qRgb(220, 0, 0)) : jpegBytes(1000, 800, qRgb(220, 0, 0));
    const QString photo = writeFile(folder.file(name), bytes);

    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "照片", QString()));
    dlg::Script script;
    script.file(photo);
    frm.InsertPictureClick();
    // Only the file dialog is shown: the photo is scaled down, not reported as unreadable.
    QVERIFY2(script.shown().size() == 1, qPrintable(script.texts().join(" | ")));   // only the file dialog
    const QStringList names = ImageNames(*frm.document());
    QCOMPARE(names.size(), 1);
    const QImage stored = QImage::fromData(rtf::pictureBytes(*frm.document(), names[0]));
    QVERIFY(!stored.isNull());   // as the editor's own picture loader reads it
    // The stored picture decodes within the limit and keeps the 1000 / 800 = 1.25 proportions to
    // within 0.02.
    QVERIFY(qint64(stored.width()) * stored.height() * 4 <= 1024 * 1024);
    QVERIFY(qAbs(stored.width() / double(stored.height()) - 1.25) < 0.02);

    showAndWait(frm);
    const QColor shown = frm.rve->viewport()->grab().toImage().pixelColor(60, 60);
    // The pixel at (60, 60) must show the red picture.
    QVERIFY2(shown.red() > 180 && shown.green() < 60, qPrintable(shown.name()));

    frm.cmdSaveClick();
    QVERIFY(!frm.cancelled());
    TfrmResFJDocEdit again;
    QVERIFY(again.ReadyData(1, "照片", kNewName));
    const QStringList reopened = ImageNames(*again.document());
    QCOMPARE(reopened.size(), 1);
    QVERIFY(!QImage::fromData(rtf::pictureBytes(*again.document(), reopened[0])).isNull());
}

void TstResFJDoc::typingBesideAPictureDecodesItOnce()
{
    ProgramFolder folder;
    const QByteArray bytes = jpegBytes(300, 200, qRgb(0, 160, 0));
    const QString photo = writeFile(folder.file("green.jpg"), bytes);
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "照片", QString()));
    frm.resize(700, 500);
    showAndWait(frm);
    frm.rve->setFocus();
    dlg::Script script;
    script.file(photo);
    frm.InsertPictureClick();
    QCOMPARE(ImageNames(*frm.document()).size(), 1);
    QTest::keyClicks(frm.rve, "typing beside it");
    // Each backspace is followed by an immediate paint, so each edit beside the picture has been
    // drawn.
    for (int k = 0; k < 5; ++k) {
        QTest::keyClick(frm.rve, Qt::Key_Backspace);
        paintNow(frm);
    }
    const QColor shown = frm.rve->viewport()->grab().toImage().pixelColor(40, 40);
    QVERIFY2(shown.green() > 120 && shown.red() < 60, qPrintable(shown.name()));
    // Typing and repainting do not decode the picture again: the count stays at one.
    QCOMPARE(frm.rve->pictureDecodes(), 1);

    // Shown at half its size, it is decoded once more, into a smaller copy.
    QTextCursor at(frm.document());
    at.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    QTextImageFormat half = at.charFormat().toImageFormat();
    half.setWidth(150);
    half.setHeight(100);
    at.setCharFormat(half);
    paintNow(frm);
    // Two paints show that the half-size copy is decoded once and then reused.
    paintNow(frm);
    QCOMPARE(frm.rve->pictureDecodes(), 2);
    grabIfAsked(&frm, "resfjdoc-picture-half.png");

    // What is saved is the picture's own bytes, not the copy on the screen.
    frm.cmdSaveClick();
    QVERIFY(!frm.cancelled());
    TfrmResFJDocEdit again;
    QVERIFY(again.ReadyData(1, "照片", kNewName));
    // The saved picture is byte for byte the original JPEG, not the smaller copy made for the
    // screen.
    QCOMPARE(rtf::pictureBytes(*again.document(), ImageNames(*again.document()).value(0)), bytes);
}

void TstResFJDoc::importKeepsTheBackgroundAndAddsNoParagraphAfterTables()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    // A background set before the import must survive it.
    QVERIFY(frm.document()->setBackground(jpegBytes(40, 40, qRgb(255, 255, 0))));
    frm.rve->insertPlainText("将被替换");

    dlg::Script script;
    script.file(rtfFixture("libreoffice_east_asian.rtf"));
    frm.ImportClick();
    QVERIFY2(script.shown().size() == 1, qPrintable(script.texts().join(" | ")));
    QCOMPARE(frm.document()->background().size(), QSize(40, 40));
    QVERIFY(!frm.document()->toPlainText().contains("将被替换"));

    QTextTable *t = tableOf(frm.rve);
    QVERIFY(t);
    QTextCursor after = t->lastCursorPosition();
    after.movePosition(QTextCursor::NextBlock);
    // The block right after the imported table is the file's own "表后", with no empty paragraph
    // between.
    QCOMPARE(after.block().text(), QString("表后"));
    QTextCursor title(frm.document());
    title.movePosition(QTextCursor::NextCharacter);
    // The character at position 0 is the title, 22 points and bold.
    QCOMPARE(title.charFormat().fontPointSize(), 22.0);
    QCOMPARE(title.charFormat().fontWeight(), int(QFont::Bold));

    // Saved and opened again, nothing is added either.
    frm.cmdSaveClick();
    QVERIFY(!frm.cancelled());
    TfrmResFJDocEdit again;
    QVERIFY(again.ReadyData(1, "x", kNewName));
    QCOMPARE(again.document()->background().size(), QSize(40, 40));
    after = tableOf(again.rve)->lastCursorPosition();
    after.movePosition(QTextCursor::NextBlock);
    QCOMPARE(after.block().text(), QString("表后"));
    // After saving and reopening, the block count is the same, so no paragraph was added.
    QCOMPARE(again.document()->blockCount(), frm.document()->blockCount());
}

void TstResFJDoc::toolbarOpensWithTheDocumentsFontAndLabels()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    // The normal style's font is shown even when it is not installed.
    QCOMPARE(frm.cmbFont->currentText(), QString("宋体"));   // the normal style's font, installed or not
    QCOMPARE(frm.SpeedButton6->text(), QString("插入分页符号"));
    QCOMPARE(frm.SpeedButton6->toolTip(), QString("插入分页符号"));
}

void TstResFJDoc::splitAndUnmerge()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    QTextCursor c = frm.rve->textCursor();
    QTextTable *t = c.insertTable(2, 2);
    t->cellAt(0, 0).firstCursorPosition().insertText("A");
    putCaretInCell(frm, 0, 0);

    dlg::Script script;
    script.text("3");
    frm.SplitCellsVertically();
    QCOMPARE(script.shown()[0].title, QString("垂直方向撤分"));
    QCOMPARE(script.shown()[0].text, QString("列数（左右选择的单元格）:"));
    // One cell split into three columns adds two: 2 columns become 4.
    QCOMPARE(t->columns(), 4);   // one cell became three columns
    QCOMPARE(t->cellAt(0, 0).columnSpan(), 1);
    QCOMPARE(t->cellAt(0, 2).columnSpan(), 1);
    QCOMPARE(t->cellAt(1, 0).columnSpan(), 3);   // the cell below still spans the same width
    QCOMPARE(t->cellAt(0, 0).firstCursorPosition().block().text(), QString("A"));

    putCaretInCell(frm, 1, 3);
    script.text("2");
    frm.SplitCellsHorizontally();
    QCOMPARE(t->rows(), 3);
    QCOMPARE(t->cellAt(1, 3).rowSpan(), 1);
    // Splitting cell (1, 3) into two rows adds one row, so the cell to its left now spans 2 rows.
    QCOMPARE(t->cellAt(1, 0).rowSpan(), 2);

    // Text that is not a number leaves the table as it was.
    script.text("abc");   // not a number: nothing
    frm.SplitCellsHorizontally();
    QCOMPARE(t->rows(), 3);

    putCaretInCell(frm, 1, 0);
    // The first call undoes only the row span and keeps the 3-column span; the second also undoes
    // the column span.
    frm.UnmergeCells(true, false);
    QCOMPARE(t->cellAt(1, 0).rowSpan(), 1);
    QCOMPARE(t->cellAt(1, 0).columnSpan(), 3);
    frm.UnmergeCells(true, true);
    QCOMPARE(t->cellAt(1, 0).columnSpan(), 1);
}

void TstResFJDoc::picturesAndBackground()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "图文", QString()));
    const QString png = writeFile(folder.file("p.png"), pngBytes(30, 20, qRgb(0, 0, 200)));
    const QString bad = writeFile(folder.file("bad.jpg"), "not a picture");
    QImage back(40, 40, QImage::Format_RGB32);
    back.fill(qRgb(255, 255, 0));
    QDir().mkpath(folder.file("BasicBackImg"));
    QVERIFY(back.save(folder.file("BasicBackImg/yellow.jpg")));

    dlg::Script script;
    // The four queued files are taken in order by the four clicks below: a bad picture, a good
    // one, a bad background and a good one.
    script.file(bad).file(png).file(bad).file(folder.file("BasicBackImg/yellow.jpg"));
    frm.InsertPictureClick();
    QCOMPARE(script.shown().last().kind, dlg::Kind::Error);
    QCOMPARE(script.shown().last().title, QString("错误"));
    QCOMPARE(script.shown().last().text, QString("不能读取图片文件：bad.jpg"));
    // A failed insert reports the file name and leaves the document empty.
    QVERIFY(frm.document()->isEmpty());
    frm.InsertPictureClick();
    QCOMPARE(ImageNames(*frm.document()).size(), 1);
    frm.BackgroundClick();   // not a picture: reported, nothing changes
    QCOMPARE(script.shown().last().kind, dlg::Kind::Error);
    QVERIFY(frm.document()->background().isNull());
    frm.BackgroundClick();
    QCOMPARE(frm.document()->background().size(), QSize(40, 40));

    frm.show();
    const QImage shown = frm.rve->viewport()->grab().toImage();
    // (38, 38) lies below the 30 x 20 picture but inside the 40 x 40 background, so it must be
    // yellow.
    const QColor corner = shown.pixelColor(38, 38);   // below the picture, inside the background
    QVERIFY2(corner.red() > 200 && corner.green() > 200 && corner.blue() < 80, qPrintable(corner.name()));
    grabIfAsked(&frm, "resfjdoc-picture.png");

    frm.cmdSaveClick();
    QVERIFY(!frm.cancelled());
    TfrmResFJDocEdit again;
    QVERIFY(again.ReadyData(1, "图文", kNewName));
    QCOMPARE(again.document()->background().size(), QSize(40, 40));
    QCOMPARE(ImageNames(*again.document()).size(), 1);
}

void TstResFJDoc::exportAndImportRtf()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    QTextCursor c = frm.rve->textCursor();
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    red.setFontWeight(QFont::Bold);
    c.insertText("导出的中文", red);

    dlg::Script script;
    script.file(folder.file("out"));
    frm.cmdOutWordClick();
    // Only the save dialog is shown; ".Doc" is added to the chosen name.
    QVERIFY(script.texts().size() == 1 && script.shown()[0].kind == dlg::Kind::SaveFile);
    const QByteArray doc = readFile(folder.file("out.Doc"));
    QVERIFY(doc.startsWith("{\\rtf1"));   // RTF under a ".Doc" name

    script.clear();
    script.file(folder.file("nosuchdir/x.rtf"));
    frm.SaveAsClick();
    QCOMPARE(script.shown().last().kind, dlg::Kind::Error);
    QVERIFY(script.shown().last().text.startsWith("导出文件发生错误！"));

    // A broken file: reported, the document stays.
    script.clear();
    // Half of the exported file cuts it short, and the error names the truncation.
    writeFile(folder.file("broken.rtf"), doc.left(doc.size() / 2));
    script.file(folder.file("broken.rtf"));
    frm.ImportClick();
    QCOMPARE(script.shown().last().kind, dlg::Kind::Error);
    QVERIFY(script.shown().last().text.contains("截断"));
    // A failed import leaves the current document unchanged.
    QCOMPARE(frm.document()->toPlainText(), QString("导出的中文"));

    TfrmResFJDocEdit other;
    QVERIFY(other.ReadyData(-1, "y", QString()));
    other.rve->insertPlainText("将被替换");
    script.clear();
    script.file(folder.file("out.Doc"));
    // A good import replaces the text that was there and keeps the colour and weight.
    other.ImportClick();
    QVERIFY(script.shown().size() == 1);
    QCOMPARE(other.document()->toPlainText(), QString("导出的中文"));
    QTextCursor at(other.document());
    at.setPosition(2);
    QCOMPARE(at.charFormat().foreground().color(), QColor(Qt::red));
    QCOMPARE(at.charFormat().fontWeight(), int(QFont::Bold));
}

void TstResFJDoc::wideImportedTableSavesAndOpensWhole()
{
    // Wider than the table commands make: imported whole, saved, and opened again whole.
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "宽表", QString()));
    dlg::Script script;
    // rtfTable builds the table and the added brace closes the document: 10 rows of 80 columns.
    script.file(writeFile(folder.file("wide.rtf"), rtfTable(10, 80) + "}"));
    frm.ImportClick();
    QVERIFY2(script.shown().size() == 1, qPrintable(script.texts().join(" | ")));
    frm.cmdSaveClick();
    QVERIFY(!frm.cancelled());

    TfrmResFJDocEdit again;
    QVERIFY(again.ReadyData(1, "宽表", kNewName));
    QTextTable *t = tableOf(again.rve);
    QVERIFY(t);
    QCOMPARE(t->rows(), 10);
    QCOMPARE(t->columns(), 80);
    // The last column's text shows that no column was lost on saving and reopening.
    QCOMPARE(t->cellAt(0, 79).firstCursorPosition().block().text(), QString("r0c79"));
}

void TstResFJDoc::printShowsThePreview()
{
    ProgramFolder folder;
    TfrmResFJDocEdit frm;
    QVERIFY(frm.ReadyData(-1, "x", QString()));
    QTextCursor c = frm.rve->textCursor();
    c.insertText("一");
    frm.rve->setTextCursor(c);
    frm.PageBreakClick();
    frm.rve->insertPlainText("二");
    QString label;
    onNextDialog([&label](QWidget *w) {
        auto *preview = qobject_cast<TfrmPreviewDoc *>(w);
        QVERIFY(preview);
        QCOMPARE(preview->windowTitle(), QString("文档打印预览"));
        label = preview->Label1->text();
        // Button4 moves to the last page and Button6 closes the preview.
        preview->Button4->click();
        QCOMPARE(preview->Label1->text(), QString("2 / 2"));
        grabIfAsked(preview, "previewdoc.png");
        preview->Button6->click();
    });
    frm.cmdPrintClick();
    QCOMPARE(label, QString("1 / 2"));
    // The preview form is hidden rather than destroyed.
    QVERIFY(frmPreviewDoc && !frmPreviewDoc->isVisible());   // hidden again, kept for the next use
}

void TstResFJDoc::adSpaceEditorAddsAndEditsDocuments()
{
    ProgramFolder folder;
    db::Database &db = folder.db();
    TfrmGGPEdit frm;
    // A new ad space whose document button is enabled.
    QVERIFY(frm.ReadyData(QStringLiteral("0001"), -1, 0));
    QVERIFY(frm.Button2->isEnabled());

    onNextDialog([](QWidget *w) {
        auto *doc = qobject_cast<TfrmResFJDocEdit *>(w);
        QVERIFY(doc);
        doc->EditPath->setText("现场说明");
        QTest::keyClicks(doc->rve, "first");
        doc->cmdSave->click();
    });
    frm.cmdAppendDocClick();
    // Adding a document saves it into the store under the name of the fixed clock.
    QCOMPARE(storeFiles(), QStringList{kNewName});

    onNextDialog([](QWidget *w) {
        auto *doc = qobject_cast<TfrmResFJDocEdit *>(w);
        QVERIFY(doc);
        QCOMPARE(doc->EditPath->text(), QString("现场说明"));
        QCOMPARE(doc->document()->toPlainText(), QString("first"));
        doc->EditPath->setText("现场说明二");
        doc->cmdSave->click();
    });
    // Editing opens the same document with its name and text, and the new name is handed back.
    frm.cmdEditClick();

    frm.EditGGPCode->setText("T1");
    frm.cmbAddress->setText("南路");
    frm.EditPrice->setText("5");
    QVERIFY(frm.SaveData());
    const db::Rows fj = db.query("select FJType, FJName, FileName from TGGPFJ");
    QCOMPARE(fj.size(), 1);
    QCOMPARE(fj.value(0, "FJType").toInt(), 1);
    QCOMPARE(fj.value(0, "FJName").toString(), QString("现场说明二"));
    // Saving the ad space writes one attachment row, of type 1, with the new name and the stored
    // file name.
    QCOMPARE(fj.value(0, "FileName").toString(), kNewName);
}

QTEST_MAIN(TstResFJDoc)
#include "tst_resfjdoc.moc"
