// The frame of the list windows. Every list has the same shape: a filter bar whose
// boxes run the query again, a data grid with its column layout kept in a file,
// 发送Excel and 打印 on the grid's menu, re-queries that keep the current row, a button
// row, Esc in the filter boxes and an opening width fitted to the grid. A window makes
// one frame for its grid and names only what is its own (its boxes, columns, statement
// and commands); the frame wires the rest:
//
//   m_frame = new TListFrame(this, DBGridEh2);
//   m_frame->requeryOn({EditBillID, cmbState, chkDate, cmdQuery}, [this] { cmdQueryClick(); });
//   m_frame->addGridMenu([this] { Excel1Click(); }, [this] { N24Click(); });
//   m_frame->keepLayout(QStringLiteral("DB/ContractTrack.txt"));
//   m_frame->stack(filterBar, DBGridEh2, TListFrame::buttonRow({cmdAdd, cmdEdit}, {cmdClose}));
#pragma once

#include "FilterBar.h"

#include <QHBoxLayout>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QPushButton;
class QVBoxLayout;
class RecordSet;

class TListFrame : public QObject {
    Q_OBJECT
public:
    // The frame of window's list, shown in grid (whose record set may be set later).
    TListFrame(QWidget *window, TDataGrid *grid);

    TDataGrid *grid() const { return m_grid; }
    RecordSet *list() const;

    // ---- filter bar
    // Runs query on Enter in a text box (an editable list's text included), on a pick
    // from a list and on a click of a check box or a button.
    void requeryOn(const QList<QWidget *> &boxes, const std::function<void()> &query);
    // Runs query on Enter only (a pick from a list does not).
    void requeryOnEnter(const QList<QWidget *> &boxes, const std::function<void()> &query);
    // A double-click in one of the boxes calls pick.
    void pickOnDoubleClick(const QList<QWidget *> &boxes, const std::function<void()> &pick);
    // Esc while typing in one of the boxes leaves the text as it is and the window open.
    void keepOpenOnEscIn(const QList<QWidget *> &boxes);
    // Esc anywhere in the window closes it.
    void closeOnEsc();

    // ---- grid
    // A click on a column title sorts by it with the program-wide direction.
    void sortOnTitle();
    // 发送Excel and, when print is given, 打印 on the grid's menu.
    void addGridMenu(const std::function<void()> &excel, const std::function<void()> &print = {});
    // The list to a workbook, and its print preview, titled with the window's caption.
    void exportList() const;
    void printList() const;
    // The column layout: read from the file now (after the columns are set up), written
    // back when the window ends.
    void keepLayout(const QString &fileName);
    // Widens the window so that the grid's shown columns fit.
    void fitWindow();

    // ---- rows
    // Whether a record is current.
    bool hasRow() const;
    // Opens the list with open; a failing statement leaves it closed and empty. False
    // on that failure.
    bool openOrEmpty(const std::function<void()> &open);
    // Runs query and goes back to the row whose key field holds id, when it is still
    // listed.
    void requeryAt(const std::function<void()> &query, qint64 id, const QString &keyField = QStringLiteral("ID"));
    // Reads the rows again after a change to one of them; the current position stays
    // near where it was. A failure leaves the list empty.
    void refresh();

    // ---- window
    // A command button of the window (or of parent) that runs run.
    QPushButton *command(const QString &caption, const std::function<void()> &run, QWidget *parent = nullptr);
    // 退出(&X): closes the window; a dialog is rejected.
    QPushButton *closeButton();
    // Enter on a focused button presses it (true), or belongs to the filter boxes (false):
    // every button of the window, also one made after this call (when the window shows).
    void setButtonsAutoDefault(bool pressOnEnter);
    // A row of buttons: left ones from the left, right ones at the right.
    static QHBoxLayout *buttonRow(const QList<QPushButton *> &left, const QList<QPushButton *> &right);
    // The window's layout: the filter bar, the body (the grid when none) taking the
    // height, the button row.
    QVBoxLayout *stack(QLayout *filterBar, QWidget *body, QLayout *buttons);
    // The same with a panel of sideWidth pixels beside the body (on a splitter) and the
    // filter bar inside the body.
    QVBoxLayout *stackBeside(QWidget *side, int sideWidth, QWidget *body, QLayout *buttons);

private:
    bool focusInEscBox() const;
    // Esc in the window: kept in the boxes that keep it, else closing the window when
    // asked; one hook for both, made on the first need.
    void hookEsc();
    void applyAutoDefault() const;
    // Calls then when the window ends: when it closes, or (a dialog) when it is accepted,
    // rejected or closed.
    void whenWindowEnds(const std::function<void()> &then);

    QWidget *m_window;
    TDataGrid *m_grid;
    QList<QWidget *> m_escBoxes;
    bool m_closeOnEsc = false;
    bool m_escHooked = false;
    std::optional<bool> m_autoDefault;
};

namespace listframe_detail {
// Shows the window make returns as a child of the main window; a null one (loading gave
// up, having said why) shows nothing. A read that fails gets "读取数据发生错误！".
bool showChild(const std::function<QWidget *()> &make);
}  // namespace listframe_detail

// The one way to open a list window: makes a Form, loads it with load(form) and shows
// it as a child of the main window. A load that returns false gives up (it has said
// why); one that fails to read gets "读取数据发生错误！". Either way the form is freed
// and the answer is false.
template <class Form, class Load>
bool ShowNewListChild(Load load)
{
    return listframe_detail::showChild([load]() -> QWidget * {
        auto form = std::make_unique<Form>();   // freed when loading gives up or throws
        if constexpr (std::is_same_v<decltype(load(*form)), bool>) {
            if (!load(*form))
                return nullptr;
        } else {
            load(*form);
        }
        return form.release();
    });
}
