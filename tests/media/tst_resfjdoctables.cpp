// The document editor's table commands in the shown editor: sequences that once crashed
// or froze the toolkit, exact undo and redo of every command, refusals, and seeded
// random runs of every command. Each case runs in a child process of this program, so
// that a crash or an endless loop fails its own case instead of ending the whole run.
#include "Dialogs.h"
#include "FJStore.h"
#include "RichDocument.h"
#include "testsupport.h"
#include "uResFJDocEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextDocumentFragment>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

using namespace testsupport;

namespace {

const char kChildVariable[] = "QV_TABLES_IN_CHILD";

QTextTable *tableOf(QTextEdit *edit)
{
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        if (QTextTable *t = QTextCursor(b).currentTable())
            return t;
    return nullptr;
}

QString cellText(const QTextTableCell &cell)
{
    QTextCursor c = cell.firstCursorPosition();
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selection().toPlainText();
}

// Every table of a frame (nested ones too) as one line per cell, "row,col rowsxcols:text".
void describeFrame(QTextFrame *frame, QStringList &out)
{
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *t = qobject_cast<QTextTable *>(child)) {
            out << QStringLiteral("table %1x%2").arg(t->rows()).arg(t->columns());
            for (int r = 0; r < t->rows(); ++r)
                for (int c = 0; c < t->columns(); ++c) {
                    const QTextTableCell cell = t->cellAt(r, c);
                    if (cell.row() == r && cell.column() == c)
                        out << QStringLiteral("%1,%2 %3x%4:%5")
                                   .arg(r).arg(c).arg(cell.rowSpan()).arg(cell.columnSpan()).arg(cellText(cell));
                }
        }
        describeFrame(child, out);
    }
}

// What a user sees of the document: its text and the shape and text of every cell.
QString snapshot(QTextDocument *doc)
{
    QStringList out{doc->toPlainText()};
    describeFrame(doc->rootFrame(), out);
    return out.join(QLatin1Char('\n'));
}

// A table's cells row by row ("/" between rows): each cell that starts in the row as its
// text (paragraphs joined by "+", "_" when empty), with its span when it is merged.
QString layoutOf(QTextTable *t)
{
    QStringList rows;
    for (int r = 0; r < t->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columns(); ++c) {
            const QTextTableCell cell = t->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;
            QString text = cellText(cell).replace(QLatin1Char('\n'), QLatin1Char('+'));
            if (text.isEmpty())
                text = QStringLiteral("_");
            if (cell.rowSpan() > 1 || cell.columnSpan() > 1)
                text += QStringLiteral("[%1x%2]").arg(cell.rowSpan()).arg(cell.columnSpan());
            cells << text;
        }
        rows << cells.join(QLatin1Char(' '));
    }
    return rows.join(QStringLiteral(" / "));
}

// Every position of every table lies in a valid cell that lies inside the table.
QString checkTables(QTextFrame *frame)
{
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *t = qobject_cast<QTextTable *>(child)) {
            for (int r = 0; r < t->rows(); ++r)
                for (int c = 0; c < t->columns(); ++c) {
                    const QTextTableCell cell = t->cellAt(r, c);
                    if (!cell.isValid() || cell.row() > r || cell.column() > c || cell.row() + cell.rowSpan() <= r
                        || cell.column() + cell.columnSpan() <= c || cell.row() + cell.rowSpan() > t->rows()
                        || cell.column() + cell.columnSpan() > t->columns())
                        return QStringLiteral("bad cell at %1,%2").arg(r).arg(c);
                }
        }
        const QString why = checkTables(child);
        if (!why.isEmpty())
            return why;
    }
    return {};
}

// The tables as the document's layout has them now, as "x,y widthxheight" each.
QStringList tablePlaces(QTextDocument *doc)
{
    QStringList places;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (QTextTable *t = QTextCursor(b).currentTable(); t && t->firstPosition() == b.position()) {
            const QRectF r = doc->documentLayout()->frameBoundingRect(t);
            places << QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
    return places;
}

// Whether the layout that the editor keeps up to date places every table where a fresh
// layout of the same document does.
QString checkLayout(QTextDocument *doc)
{
    const std::unique_ptr<QTextDocument> fresh(doc->clone());
    fresh->setTextWidth(doc->textWidth());
    const QStringList kept = tablePlaces(doc), laidOut = tablePlaces(fresh.get());
    return kept == laidOut ? QString()
                           : QStringLiteral("tables laid out at %1 instead of %2").arg(kept.join(QLatin1String("; ")),
                                                                                     laidOut.join(QLatin1String("; ")));
}

// Drives the shown editor with steps such as "select 2 2 3 2", "merge", "splitv 2",
// "undo" (cells as zero-based row and column; cells past the table's end stand for its
// last row or column); "at 1 2" checks the caret's cell, "acts 1 2 2 1" the cells (row,
// column, rows, columns) that the next command acts on, as the editor shows them selected; "fill" writes each cell's name ("A0", "B3": row letter, column)
// into it, "bigtable 600 3" adds a filled table of that size at the end, as an import or
// an older file may bring. After every table command it checks the tables, then undoes
// the command and redoes it, each of which must give back exactly the document before and
// after, and puts the caret back where the command left it. A command must not be refused
// (with a warning) unless its step starts with "!", and then it must be, changing nothing.
class Driver {
public:
    Driver()
    {
        QVERIFY(m_frm.ReadyData(-1, QStringLiteral("表格"), QString()));
        m_frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_frm));
    }

    TfrmResFJDocEdit &form() { return m_frm; }
    dlg::Script &script() { return m_script; }
    QTextTable *table() { return tableOf(m_frm.rve); }
    // The warning of the last command that was refused, else empty text.
    const QString &refusal() const { return m_refusal; }
    // Random runs may well reach the bounds: there a refusal is no fault.
    void allowRefusals() { m_refusalsFail = false; }

    // Runs steps separated by ';', failing the test at the first that breaks something.
    void runAll(const QString &steps)
    {
        for (const QString &step : steps.split(QLatin1Char(';'))) {
            QString why;
            QVERIFY2(run(step.trimmed(), &why), qPrintable(step + QStringLiteral(": ") + why));
        }
    }

    // Fails the test (with the reason in *why) when the step breaks something.
    bool run(const QString &step, QString *why)
    {
        std::fprintf(stderr, "step: %s\n", qPrintable(step));
        const QStringList w = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString name = w.value(0);
        const auto arg = [&w](int i) { return w.value(i).toInt(); };
        if (name == QLatin1String("select") || name == QLatin1String("caret")) {
            QTextTable *t = table();
            if (!t)
                return fail(why, QStringLiteral("no table"));
            // Cells past the table's end stand for its last row (column).
            const auto cell = [&](int i) {
                return t->cellAt(std::min(arg(i), t->rows() - 1), std::min(arg(i + 1), t->columns() - 1));
            };
            QTextCursor c = cell(1).firstCursorPosition();
            if (name == QLatin1String("select"))
                c.setPosition(cell(3).firstCursorPosition().position(), QTextCursor::KeepAnchor);
            m_frm.rve->setTextCursor(c);
            return true;
        }
        if (name == QLatin1String("at")) {   // the caret's cell
            const QTextCursor c = m_frm.rve->textCursor();
            const QTextTableCell cell = c.currentTable() == table() && table() ? table()->cellAt(c) : QTextTableCell();
            return (cell.isValid() && cell.row() == arg(1) && cell.column() == arg(2))
                   || fail(why, cell.isValid() ? QStringLiteral("caret in %1,%2").arg(cell.row()).arg(cell.column())
                                               : QStringLiteral("caret outside the table"));
        }
        if (name == QLatin1String("acts")) {   // the cells the next command acts on: row, column, rows, columns
            const QTextCursor c = m_frm.rve->textCursor();
            int row = -1, rows = 0, col = -1, cols = 0;
            if (c.hasComplexSelection()) {
                c.selectedTableCells(&row, &rows, &col, &cols);
            } else if (QTextTable *t = c.currentTable()) {
                const QTextTableCell cell = t->cellAt(c);
                row = cell.row(), col = cell.column(), rows = cell.rowSpan(), cols = cell.columnSpan();
            }
            return (row == arg(1) && col == arg(2) && rows == arg(3) && cols == arg(4))
                   || fail(why, QStringLiteral("acts on %1,%2 %3x%4").arg(row).arg(col).arg(rows).arg(cols));
        }
        if (name == QLatin1String("fill")) {
            QTextTable *t = table();
            if (!t)
                return fail(why, QStringLiteral("no table"));
            QTextCursor all(t->document());
            all.beginEditBlock();   // laid out once, not after every cell
            for (int r = 0; r < t->rows(); ++r)
                for (int c = 0; c < t->columns(); ++c)
                    if (t->cellAt(r, c).row() == r && t->cellAt(r, c).column() == c)
                        t->cellAt(r, c).firstCursorPosition().insertText(QChar(u'A' + r) + QString::number(c));
            all.endEditBlock();
            return settle(why);
        }
        if (name == QLatin1String("bigtable")) {
            QTextCursor end(m_frm.document());
            end.movePosition(QTextCursor::End);
            end.beginEditBlock();   // laid out once, not after every cell
            QTextTable *t = end.insertTable(arg(1), arg(2));
            for (int r = 0; r < t->rows(); ++r)
                for (int c = 0; c < t->columns(); ++c)
                    t->cellAt(r, c).firstCursorPosition().insertText(QStringLiteral("r%1c%2").arg(r).arg(c));
            end.endEditBlock();
            return settle(why);
        }
        if (name == QLatin1String("type")) {
            m_frm.rve->textCursor().insertText(w.mid(1).join(QLatin1Char(' ')).replace(QLatin1Char('|'), QChar::ParagraphSeparator));
            return settle(why);
        }
        if (name == QLatin1String("undo") || name == QLatin1String("redo")) {
            name == QLatin1String("undo") ? m_frm.rve->undo() : m_frm.rve->redo();
            return settle(why);
        }
        const bool mustRefuse = name.startsWith(QLatin1Char('!'));
        const std::function<void()> command = commandOf(mustRefuse ? name.mid(1) : name, w.value(1));
        if (!command)
            return fail(why, QStringLiteral("unknown step"));
        QTextDocument *doc = m_frm.document();
        const QString before = snapshot(doc);
        int steps = 0;
        const QMetaObject::Connection counting =
            QObject::connect(doc, &QTextDocument::undoCommandAdded, [&steps] { ++steps; });
        m_script.clear();
        command();
        QObject::disconnect(counting);
        if (!settle(why))
            return false;
        m_refusal.clear();
        for (const dlg::Shown &shown : m_script.shown())
            if (shown.kind == dlg::Kind::Warning)
                m_refusal = shown.text;
        if (mustRefuse != !m_refusal.isEmpty() && (mustRefuse || m_refusalsFail))
            return fail(why, mustRefuse ? QStringLiteral("not refused") : QStringLiteral("refused: ") + m_refusal);
        const QString after = snapshot(doc);
        if (steps == 0)   // refused or nothing to do: nothing changed
            return after == before || fail(why, QStringLiteral("changed without an undo step"));
        if (steps != 1)
            return fail(why, QStringLiteral("%1 undo steps").arg(steps));
        const int anchor = m_frm.rve->textCursor().anchor(), position = m_frm.rve->textCursor().position();
        m_frm.rve->undo();
        if (!settle(why))
            return false;
        if (snapshot(doc) != before)
            return fail(why, QStringLiteral("undo gave\n%1\ninstead of\n%2").arg(snapshot(doc), before));
        m_frm.rve->redo();
        if (!settle(why))
            return false;
        if (snapshot(doc) != after)
            return fail(why, QStringLiteral("redo gave\n%1\ninstead of\n%2").arg(snapshot(doc), after));
        QTextCursor left(doc);   // where the command left it, as if never undone
        left.setPosition(anchor);
        left.setPosition(position, QTextCursor::KeepAnchor);
        m_frm.rve->setTextCursor(left);
        return true;
    }

private:
    std::function<void()> commandOf(const QString &name, const QString &arg)
    {
        TfrmResFJDocEdit *f = &m_frm;
        if (name == QLatin1String("table"))
            return [f] { f->InsertTableClick(); };
        if (name == QLatin1String("rowabove"))
            return [f] { f->InsertRows(false); };
        if (name == QLatin1String("rowbelow"))
            return [f] { f->InsertRows(true); };
        if (name == QLatin1String("colleft"))
            return [f] { f->InsertColumns(false); };
        if (name == QLatin1String("colright"))
            return [f] { f->InsertColumns(true); };
        if (name == QLatin1String("delrows"))
            return [f] { f->DeleteRows(); };
        if (name == QLatin1String("delcols"))
            return [f] { f->DeleteColumns(); };
        if (name == QLatin1String("merge"))
            return [f] { f->MergeCells(); };
        if (name == QLatin1String("splitv") || name == QLatin1String("splith")) {
            const bool columns = name == QLatin1String("splitv");
            return [this, f, columns, arg] {
                m_script.text(arg);
                columns ? f->SplitCellsVertically() : f->SplitCellsHorizontally();
            };
        }
        if (name == QLatin1String("tab"))
            return [f] { QTest::keyClick(f->rve, Qt::Key_Tab); };
        if (name == QLatin1String("backtab"))
            return [f] { QTest::keyClick(f->rve, Qt::Key_Backtab, Qt::ShiftModifier); };
        if (name == QLatin1String("unmerge")) {
            const bool rows = arg != QLatin1String("cols"), cols = arg != QLatin1String("rows");
            return [f, rows, cols] { f->UnmergeCells(rows, cols); };
        }
        return {};
    }

    // Lays the document out and paints it, as the shown editor does after each command,
    // then repaints only the caret's rectangle, as its blinking does; checks the tables and
    // their layout.
    bool settle(QString *why)
    {
        m_frm.rve->viewport()->repaint();
        QCoreApplication::processEvents();
        m_frm.rve->viewport()->repaint(m_frm.rve->cursorRect().adjusted(-2, -2, 2, 2));
        QString bad = checkTables(m_frm.document()->rootFrame());
        if (bad.isEmpty())
            bad = checkLayout(m_frm.document());
        return bad.isEmpty() || fail(why, bad);
    }

    static bool fail(QString *why, const QString &text)
    {
        *why = text;
        return false;
    }

    ProgramFolder m_folder;
    TfrmResFJDocEdit m_frm;
    dlg::Script m_script;
    QString m_refusal;
    bool m_refusalsFail = true;
};

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

// Runs the current case again in a child process of this program and fails it when the
// child crashes, does not end within the time or fails.
void runInChild(int seconds)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                             QString::fromLatin1(QTest::currentDataTag()))});
    QVERIFY(child.waitForStarted());
    const bool ended = child.waitForFinished(seconds * 1000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromUtf8(child.readAll()).right(6000);
    QVERIFY2(ended, qPrintable(QStringLiteral("no end after %1 s (endless loop?)\n").arg(seconds) + output));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(QStringLiteral("crashed\n") + output));
    QVERIFY2(child.exitCode() == 0, qPrintable(output));
}

}  // namespace

class TstResFJDocTables : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void refusals();
    void tabKeys();
    void boundIsKeptBySavingAndOpening_data();
    void boundIsKeptBySavingAndOpening();
    void saveRefusesWhatWouldNotOpen();
    void tablesBeyondTheBoundAreCutDown_data();
    void tablesBeyondTheBoundAreCutDown();
    void randomRuns_data();
    void randomRuns();
};

void TstResFJDocTables::sequences_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("cells");   // the table at the end, as layoutOf gives it

    QTest::newRow("vertical split over a cell merged across rows")
        << "table; select 2 2 3 2; merge; select 2 2 4 3; splitv 2"
        << "_ _ _[1x2] _[1x2] _ _ / _ _ _[1x2] _[1x2] _ _ / _ _ _[2x1] _[2x1] _ _ _ _ / _ _ _ _ _ _ / "
           "_ _ _ _ _ _ _ _ / _ _ _[1x2] _[1x2] _ _ / _ _ _[1x2] _[1x2] _ _ / _ _ _[1x2] _[1x2] _ _ / "
           "_ _ _[1x2] _[1x2] _ _ / _ _ _[1x2] _[1x2] _ _";
    QTest::newRow("vertical split after deleting a row, inserting a column and a horizontal split")
        << "table; caret 1 1; delrows; caret 2 2; colright; select 7 3 8 3; splith 2; select 6 2 9 4; splitv 2"
        << "_ _ _[1x2] _[1x2] _[1x2] _ _ / _ _ _[1x2] _[1x2] _[1x2] _ _ / _ _ _[1x2] _[1x2] _[1x2] _ _ / "
           "_ _ _[1x2] _[1x2] _[1x2] _ _ / _ _ _[1x2] _[1x2] _[1x2] _ _ / _ _ _[1x2] _[1x2] _[1x2] _ _ / "
           "_ _ _ _ _ _ _ _ _ _ / _[2x1] _[2x1] _[2x1] _[2x1] _ _ _[2x1] _[2x1] _[2x1] _[2x1] / _ _ / "
           "_[2x1] _[2x1] _[2x1] _[2x1] _ _ _[2x1] _[2x1] _[2x1] _[2x1] / _ _";
    QTest::newRow("column right after a horizontal split")
        << "table; caret 4 1; colright; colleft; colright; splith 3; select 1 5 1 5; colright"
        << "_ _ _ _ _ _ _ _ _ _ / _ _ _ _ _ _ _ _ _ _ / _ _ _ _ _ _ _ _ _ _ / _ _ _ _ _ _ _ _ _ _ / "
           "_[3x1] _[3x1] _ _[3x1] _[3x1] _[3x1] _ _[3x1] _[3x1] _[3x1] / _ _ / _ _ / _ _ _ _ _ _ _ _ _ _ / "
           "_ _ _ _ _ _ _ _ _ _ / _ _ _ _ _ _ _ _ _ _ / _ _ _ _ _ _ _ _ _ _ / _ _ _ _ _ _ _ _ _ _";
    QTest::newRow("tab and shift+tab through the cells, tab in the last cell adds a row")
        << "table; at 0 0; select 0 1 0 2; merge; caret 0 0; tab; at 0 1; tab; at 0 3; backtab; at 0 1; backtab; at 0 0; "
           "backtab; at 0 0; caret 9 5; tab; at 10 0; tab; at 10 1"
        << "_ _[1x2] _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _ / "
           "_ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _";
    // Changes that touch only a table's first cell: the table is laid out again, so that the
    // next repaint of the caret reaches for no cell that is gone and misses none that came.
    QTest::newRow("first row of a one-column table deleted")
        << "table; select 0 1 0 5; delcols; select 0 0 7 0; delrows; caret 0 0; delrows" << "_";
    QTest::newRow("row above the first of a one-column table")
        << "table; select 0 1 0 5; delcols; caret 0 0; rowabove; caret 0 0; rowabove"
        << "_ / _ / _ / _ / _ / _ / _ / _ / _ / _ / _ / _";
    // The same after a run of table commands, ended by a command that changes nothing (the
    // sixth deletion takes the first table's last row, and a new table takes its place).
    QTest::newRow("repaint of the one cell left by deletions")
        << "table; fill; select 6 3 8 3; delrows; select 4 4 6 5; merge; select 6 4 6 5; delrows; select 3 5 3 6; delrows; "
           "select 1 3 2 5; delrows; select 0 4 0 4; delrows; table; fill; select 1 3 1 3; delrows; select 0 2 2 2; delrows; "
           "select 1 4 2 6; delrows; select 2 0 2 0; delrows; select 0 2 0 2; delrows; select 0 2 0 2; delrows; "
           "caret 0 0; rowabove; caret 1 1; rowabove; caret 2 0; rowabove; caret 3 2; rowbelow; select 1 2 2 4; delcols; "
           "select 2 1 4 1; rowabove; select 6 2 6 3; delrows; caret 4 2; delrows; caret 0 3; delrows; caret 1 2; colright; "
           "select 2 0 2 2; colleft; caret 2 0; delrows; select 0 2 1 3; delcols; caret 1 1; colright; caret 0 0; rowabove; "
           "select 1 2 1 3; rowabove; select 1 3 3 4; delcols; caret 3 2; colleft; caret 2 1; delrows; caret 1 3; delrows; "
           "select 0 0 0 1; delcols; caret 0 1; delcols; caret 0 0; delrows; caret 0 0; unmerge rows"
        << "_";
    // A command leaves the caret or selection on the cells it acted on, so that the next one
    // acts on what the user sees: a merge on the merged cell, not on whole rows; a column
    // inserted beside an empty cell does not take the caret.
    QTest::newRow("caret left on the cells a command acted on")
        << "table; fill; select 1 1 2 2; merge; acts 1 1 2 2; splitv 3; acts 1 1 2 1; caret 4 1; colright; acts 4 1 1 1;"
           " caret 4 2; colright; acts 4 2 1 1; caret 6 1; delrows; acts 6 1 1 1"
        << "A0 A1 _ _ A2[1x2] A3 A4 A5 / B0 B1+B2+C1+C2[2x1] _ _ _[2x1] _[2x1] B3 B4 B5 / C0 _ _ C3 C4 C5 / "
           "D0 D1 _ _ D2[1x2] D3 D4 D5 / E0 E1 _ _ E2[1x2] E3 E4 E5 / F0 F1 _ _ F2[1x2] F3 F4 F5 / "
           "H0 H1 _ _ H2[1x2] H3 H4 H5 / I0 I1 _ _ I2[1x2] I3 I4 I5 / J0 J1 _ _ J2[1x2] J3 J4 J5";
    QTest::newRow("undo and redo of a merge over a cell of two paragraphs")
        << "table; caret 7 3; type 字3|第二段; select 5 3 7 4; merge; undo; redo"
        << "_ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _ / _ _ _ 字3+第二段[3x2] _ / "
           "_ _ _ _ / _ _ _ _ / _ _ _ _ _ _ / _ _ _ _ _ _";
    QTest::newRow("rows and columns inserted and deleted through merged cells")
        << "table; fill; select 1 1 2 2; merge; caret 1 1; rowbelow; colright; select 0 3 1 4; merge; caret 0 0; delrows;"
           " caret 0 0; delcols; select 2 0 4 0; merge"
        << "B1+B2+C1+C2[2x2] A3+B3[1x2] B4 B5 / _ C3 C4 C5 / D1+E1[3x1] _ _ _ _ _ / D2 _ D3 D4 D5 / "
           "E2 _ E3 E4 E5 / F1 F2 _ F3 F4 F5 / G1 G2 _ G3 G4 G5 / H1 H2 _ H3 H4 H5 / I1 I2 _ I3 I4 I5 / "
           "J1 J2 _ J3 J4 J5";
    QTest::newRow("splits and unmerges of filled cells")
        << "table; fill; select 0 0 1 1; merge; splitv 3; select 3 2 4 4; merge; splith 2; caret 3 2; unmerge both;"
           " select 6 4 7 5; merge; caret 6 4; unmerge cols"
        << "A0+A1+B0+B1[2x1] _[2x1] _[2x1] A2 A3 A4 A5 / B2 B3 B4 B5 / C0 C1[1x2] C2 C3 C4 C5 / "
           "D0 D1+D2+D3+E1+E2+E3 _ _ _ D4 D5 / E0 _[1x4] E4 E5 / F0 F1[1x2] F2 F3 F4 F5 / "
           "G0 G1[1x2] G2 G3+G4+H3+H4[2x1] _[2x1] G5 / H0 H1[1x2] H2 H5 / I0 I1[1x2] I2 I3 I4 I5 / "
           "J0 J1[1x2] J2 J3 J4 J5";
}

void TstResFJDocTables::sequences()
{
    QFETCH(QString, steps);
    QFETCH(QString, cells);
    if (!inChild())
        return runInChild(60);
    Driver driver;
    driver.runAll(steps);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(driver.table());
    QCOMPARE(layoutOf(driver.table()), cells);
    // The inserted table's columns are shares of the page: they still fill it, unless
    // columns were deleted, which leaves it narrower.
    const QVector<QTextLength> widths = driver.table()->format().columnWidthConstraints();
    QCOMPARE(widths.size(), driver.table()->columns());
    double shares = 0;
    for (const QTextLength &w : widths)
        shares += w.rawValue();
    const double expected = steps.contains(QLatin1String("delcols")) ? std::min(shares, 100.0) : 100.0;
    QVERIFY2(qAbs(shares - expected) < 0.01, qPrintable(QString::number(shares)));
    grabIfAsked(&driver.form(), QStringLiteral("resfjdoc-tables-%1.png").arg(QTest::currentDataTag()));
}

// A command that would make the table too large is refused with a message and changes
// nothing.
void TstResFJDocTables::refusals()
{
    if (!inChild())
        return runInChild(60);
    Driver driver;
    driver.runAll(QStringLiteral("table; select 0 0 0 5; !splitv 50"));
    QCOMPARE(driver.refusal(), QStringLiteral("表格不能超过500行、64列，不能这样修改。"));
}

void TstResFJDocTables::boundIsKeptBySavingAndOpening_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("refusal");   // the last command's

    // Cells filled, then split to the bound; the original text stays in the first piece.
    QTest::newRow("400 x 50, a column more")
        << "table; fill; caret 0 5; delcols; select 0 0 9 4; splitv 10; select 0 0 9 49; splith 40; caret 399 49;"
           " !rowbelow; caret 7 3; !colright"
        << "文档中表格的单元格不能超过20000个，不能这样修改。";
    QTest::newRow("499 x 40, a column more")
        << "table; fill; caret 0 5; delcols; select 0 0 9 4; splitv 8; select 0 0 9 39; splith 50; caret 499 0;"
           " !rowbelow; caret 0 0; delrows; caret 0 0; !colleft"
        << "文档中表格的单元格不能超过20000个，不能这样修改。";
    QTest::newRow("500 rows, a row more")
        << "table; fill; select 0 0 0 3; delcols; select 0 0 9 1; splith 50; caret 250 1; !rowabove; select 3 0 3 1;"
           " !splith 2"
        << "表格不能超过500行、64列，不能这样修改。";
}

// A table grown by the commands as far as they go is saved and opened again cell for
// cell; the step past the bound is refused.
void TstResFJDocTables::boundIsKeptBySavingAndOpening()
{
    QFETCH(QString, steps);
    QFETCH(QString, refusal);
    if (!inChild())
        return runInChild(240);
    Driver driver;
    driver.runAll(steps);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(driver.refusal(), refusal);
    const QString made = snapshot(driver.form().document());
    driver.script().clear();
    driver.form().cmdSaveClick();
    QCOMPARE(driver.script().texts(), QStringList());
    QVERIFY(!driver.form().cancelled());
    TfrmResFJDocEdit again;
    QVERIFY(again.ReadyData(1, QStringLiteral("表格"), driver.form().fileName()));
    QCOMPARE(driver.script().texts(), QStringList());
    QCOMPARE(snapshot(again.document()), made);
}

// A document beyond what opening takes in (tables pasted or imported one after the
// other) is not saved: the reason is shown, the stored file stays as it was and the
// editor stays open.
void TstResFJDocTables::saveRefusesWhatWouldNotOpen()
{
    if (!inChild())
        return runInChild(120);
    Driver driver;
    driver.runAll(QStringLiteral("bigtable 100 100"));
    driver.form().cmdSaveClick();
    QVERIFY(!driver.form().cancelled());
    const QString path = fjstore::pathOf(driver.form().fileName());
    const QByteArray stored = readFile(path);
    QVERIFY(!stored.isEmpty());
    driver.runAll(QStringLiteral("bigtable 100 100; bigtable 1 1"));
    driver.form().show();
    driver.script().clear();
    driver.form().cmdSaveClick();
    QCOMPARE(driver.script().texts(),
             QStringList{QStringLiteral("存储数据发生错误！\n文档中表格的单元格过多（超过20000个），保存后不能再打开，没有保存。")});
    QVERIFY(driver.form().isVisible());
    QCOMPARE(readFile(path), stored);
}

void TstResFJDocTables::tablesBeyondTheBoundAreCutDown_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QSize>("table");   // columns x rows at the end

    QTest::newRow("600 x 3: rows deleted, cells merged, a column deleted")
        << "bigtable 600 3; select 10 0 19 2; delrows; select 0 0 2 1; merge; caret 0 2; delcols; caret 5 0; unmerge both"
        << QSize(2, 588);
    QTest::newRow("600 x 3: growth refused until it is within the bound")
        << "bigtable 600 3; caret 5 1; !rowbelow; !colright; !splith 2; !splitv 2; select 0 0 99 0; delrows; caret 0 0;"
           " colright; caret 3 3; !splith 2"
        << QSize(4, 500);
    QTest::newRow("10 x 80: columns deleted, cells merged, then a column inserted")
        << "bigtable 10 80; caret 0 0; !colright; !splitv 2; !rowbelow; select 0 70 9 79; delcols; select 0 0 9 1; merge;"
           " !colleft; select 0 59 0 68; delcols; caret 0 0; colleft"
        << QSize(60, 10);
}

// A table larger than the commands make (from an RTF import or an older file) can be cut
// down: only a command that leaves it larger than it was and beyond the bound is refused.
void TstResFJDocTables::tablesBeyondTheBoundAreCutDown()
{
    QFETCH(QString, steps);
    QFETCH(QSize, table);
    if (!inChild())
        return runInChild(120);
    Driver driver;
    driver.runAll(steps);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(driver.table());
    QCOMPARE(QSize(driver.table()->columns(), driver.table()->rows()), table);
}

// Typing after the table is inserted goes into its first cell; outside tables Tab stays a
// tab; Tab in the last cell of a table with the most rows is refused with a message.
void TstResFJDocTables::tabKeys()
{
    if (!inChild())
        return runInChild(60);
    Driver driver;
    QString why;
    QTextEdit *edit = driver.form().rve;
    QVERIFY2(driver.run(QStringLiteral("table"), &why), qPrintable(why));
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QCOMPARE(cellText(driver.table()->cellAt(0, 0)), QStringLiteral("ab"));

    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    edit->setTextCursor(end);
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(edit->document()->toPlainText().endsWith(QLatin1String("\t")));

    end.movePosition(QTextCursor::End);
    QTextTable *longest = end.insertTable(500, 1);
    edit->setTextCursor(longest->cellAt(499, 0).firstCursorPosition());
    const QString before = snapshot(edit->document());
    driver.script().clear();
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(driver.script().shown().size(), 1);
    QCOMPARE(driver.script().shown()[0].kind, dlg::Kind::Warning);
    QCOMPARE(snapshot(edit->document()), before);
    QCOMPARE(longest->cellAt(edit->textCursor()).row(), 499);
}

void TstResFJDocTables::randomRuns_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Random commands on random cells, with undo and redo between them, for a few seconds.
void TstResFJDocTables::randomRuns()
{
    QFETCH(quint32, seed);
    if (!inChild())
        return runInChild(90);
    Driver driver;
    driver.allowRefusals();
    QRandomGenerator random(seed);
    const QStringList commands{QStringLiteral("rowabove"), QStringLiteral("rowbelow"), QStringLiteral("colleft"),
                               QStringLiteral("colright"), QStringLiteral("delrows"),  QStringLiteral("delcols"),
                               QStringLiteral("merge"),    QStringLiteral("merge"),    QStringLiteral("splitv"),
                               QStringLiteral("splith"),   QStringLiteral("unmerge"),  QStringLiteral("type"),
                               QStringLiteral("undo"),     QStringLiteral("redo")};
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 400 && clock.elapsed() < 4000; ++i) {
        QTextTable *t = driver.table();
        QStringList steps;
        if (!t) {
            QTextCursor end(driver.form().document());
            end.movePosition(QTextCursor::End);
            driver.form().rve->setTextCursor(end);
            steps << QStringLiteral("table");
        } else {
            const int r = random.bounded(t->rows()), c = random.bounded(t->columns());
            const int r2 = std::min(t->rows() - 1, r + int(random.bounded(3))),
                      c2 = std::min(t->columns() - 1, c + int(random.bounded(3)));
            steps << (random.bounded(3) == 0 ? QStringLiteral("caret %1 %2").arg(r).arg(c)
                                             : QStringLiteral("select %1 %2 %3 %4").arg(r).arg(c).arg(r2).arg(c2));
            QString command = commands[random.bounded(commands.size())];
            if (command.startsWith(QLatin1String("split")))
                command += QStringLiteral(" %1").arg(1 + random.bounded(3));
            else if (command == QLatin1String("unmerge"))
                command += QLatin1Char(' ') + QStringList{"rows", "cols", "both"}[random.bounded(3)];
            else if (command == QLatin1String("type"))
                command += QStringLiteral(" 字%1|第二段").arg(i);
            steps << command;
        }
        for (const QString &step : steps) {
            QString why;
            QVERIFY2(driver.run(step, &why),
                     qPrintable(QStringLiteral("seed %1, step %2: %3: %4").arg(seed).arg(i).arg(step, why)));
        }
    }
}

QTEST_MAIN(TstResFJDocTables)
#include "tst_resfjdoctables.moc"
