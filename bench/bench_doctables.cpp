// Times the document editor's table commands on tables at the bound of what they make
// (499 rows by 40 columns, every cell filled), in the shown editor up to the next
// paint: on the whole table selected, splits that are refused (into 50, and into 2,
// which needs new rows) and 取消合并 (nothing to do on the plain table); merging, deleting and inserting beside the
// caret. The same on a table with 2,500 cells merged from 2 x 2, in a checkerboard (so
// many merged cells a command has to work around). Each beside its floor: the toolkit
// itself inserting one column into the same table, up to the next paint.
#include "testsupport.h"

#include "BenchSupport.h"
#include "Dialogs.h"
#include "RichDocument.h"
#include "RichViewEdit.h"
#include "uResFJDocEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextTable>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRows = 499;
constexpr int kColumns = 40;
constexpr int kRuns = 3;

QTextTable *tableOf(QTextDocument *doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (QTextTable *t = QTextCursor(b).currentTable())
            return t;
    return nullptr;
}

void fillTable(TfrmResFJDocEdit &frm, bool mergedBlocks)
{
    QTextCursor c(frm.document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    QTextTable *t = c.insertTable(kRows, kColumns);
    for (int r = 0; r < kRows; ++r)
        for (int col = 0; col < kColumns; ++col)
            t->cellAt(r, col).firstCursorPosition().insertText(QStringLiteral("%1-%2").arg(r).arg(col));
    if (mergedBlocks)   // every other block, so that every row and column keeps cells of its own
        for (int r = 0; r + 1 < kRows; r += 2)
            for (int col = (r / 2) % 2 * 2; col + 1 < kColumns; col += 4)
                t->mergeCells(r, col, 2, 2);
    c.endEditBlock();
    frm.document()->clearUndoRedoStacks();
}

void select(TfrmResFJDocEdit &frm, int row, int col, int lastRow, int lastCol)
{
    QTextTable *t = tableOf(frm.document());
    QTextCursor c = t->cellAt(row, col).firstCursorPosition();
    c.setPosition(t->cellAt(lastRow, lastCol).firstCursorPosition().position(), QTextCursor::KeepAnchor);
    frm.rve->setTextCursor(c);
}

void paintNow(TfrmResFJDocEdit &frm)
{
    frm.rve->viewport()->repaint();
    QCoreApplication::processEvents();
}

// The median of kRuns runs of a step up to the next paint; what a step changes is taken
// back (outside the time) before the next.
double timed(TfrmResFJDocEdit &frm, const std::function<void()> &prepare, const std::function<void()> &step)
{
    QVector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        prepare();
        paintNow(frm);
        const int undoSteps = frm.document()->availableUndoSteps();
        QElapsedTimer clock;
        clock.start();
        step();
        paintNow(frm);
        ms << clock.nsecsElapsed() / 1e6;
        while (frm.document()->availableUndoSteps() > undoSteps)
            frm.document()->undo();
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testsupport::ProgramFolder folder;
    dlg::Script script;
    TfrmResFJDocEdit frm;
    frm.ReadyData(-1, QStringLiteral("表格"), QString());
    frm.show();
    const auto all = [&frm] { select(frm, 0, 0, kRows - 1, kColumns - 1); };
    const auto caret = [&frm] { select(frm, 7, 3, 7, 3); };
    const auto split = [&frm, &script](bool columns, const char *count) {
        return [&frm, &script, columns, count] {
            script.text(QString::fromLatin1(count));
            columns ? frm.SplitCellsVertically() : frm.SplitCellsHorizontally();
        };
    };

    struct Command {
        QString what;
        std::function<void()> prepare, step;
    };
    const QVector<Command> commands{
        {QStringLiteral("水平撤分 50, refused"), all, split(false, "50")},
        {QStringLiteral("垂直撤分 50, refused"), all, split(true, "50")},
        {QStringLiteral("水平撤分 2, refused"), all, split(false, "2")},
        {QStringLiteral("取消合并 of the whole table"), all, [&frm] { frm.UnmergeCells(true, true); }},
        {QStringLiteral("合并单元格 of a 20 x 10 area"), [&frm] { select(frm, 100, 5, 119, 14); }, [&frm] { frm.MergeCells(); }},
        {QStringLiteral("删除 列"), caret, [&frm] { frm.DeleteColumns(); }},
        {QStringLiteral("删除 行"), caret, [&frm] { frm.DeleteRows(); }},
        {QStringLiteral("插入 上一行"), caret, [&frm] { frm.InsertRows(false); }},
    };
    bench::printHeader();
    for (bool mergedBlocks : {false, true}) {
        fillTable(frm, mergedBlocks);
        paintNow(frm);
        const double floorMs = timed(frm, caret, [&frm] {
            QTextCursor c(frm.document());
            c.beginEditBlock();
            tableOf(frm.document())->insertColumns(kColumns, 1);
            c.endEditBlock();
        });
        const QString table = QStringLiteral("%1 x %2 table%3").arg(kRows).arg(kColumns).arg(mergedBlocks ? QStringLiteral(" with 2 x 2 merges") : QString());
        for (const Command &command : commands)
            bench::printRow(QStringLiteral("document table commands: %1 on a %2").arg(command.what, table),
                            timed(frm, command.prepare, command.step), floorMs, 0, 1000);
    }
    return bench::exitStatus();
}
