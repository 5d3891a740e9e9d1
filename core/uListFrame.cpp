/*
 * Wires a list window's filter boxes, grid menu, column layout, Esc handling, buttons and layout
 * through one TListFrame, a child of the window, so it lives as long as the window. Each job that
 * watches events gets its own EventHook, parented to the watched object; a hook that returns true
 * stops the event. Esc goes through a single hook that reads m_escBoxes and m_closeOnEsc when the
 * key arrives, so keepOpenOnEscIn and closeOnEsc may be called in either order. Row helpers ask
 * the grid for its record set on every call, because it may be set after the frame is made.
 */
#include "uListFrame.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "Db.h"
#include "Preview.h"
#include "RecordSet.h"
#include "uGridHelpers.h"
#include "uMain.h"
#include "uPub.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Hands the events of one object to a handler, which stops one by returning true.
// Each of the frame's jobs that watches events has a hook of its own.
class EventHook : public QObject {
public:
    // As a child of watched, the hook is deleted with it, and its filter goes with it; nothing
    // else keeps a pointer to it.
    EventHook(QObject *watched, std::function<bool(QEvent *)> handle) : QObject(watched), m_handle(std::move(handle))
    {
        watched->installEventFilter(this);
    }

protected:
    // The watched object is not checked because each hook watches exactly one object.
    bool eventFilter(QObject *, QEvent *event) override { return m_handle(event); }

private:
    std::function<bool(QEvent *)> m_handle;
};

}  // namespace

TListFrame::TListFrame(QWidget *window, TDataGrid *grid) : QObject(window), m_window(window), m_grid(grid)
{
}

RecordSet *TListFrame::list() const
{
    return m_grid->recordSet();
}

// ---------------------------------------------------------------------------- filter bar

void TListFrame::requeryOnEnter(const QList<QWidget *> &boxes, const std::function<void()> &query)
{
    for (QWidget *box : boxes) {
        if (auto *text = qobject_cast<QLineEdit *>(box)) {
            // m_window is the connection's context, so the connection ends when the window is
            // destroyed.
            connect(text, &QLineEdit::returnPressed, m_window, query);
        } else if (auto *combo = qobject_cast<QComboBox *>(box); combo && combo->lineEdit()) {
            // An editable list box hands Enter to its text box twice and may take it as a
            // choice too: one query for the key, and the key goes no further.
            new EventHook(combo->lineEdit(), [query](QEvent *event) {
                // Only Return and Enter presses are taken; every other event, key releases
                // included, passes on.
                if (event->type() != QEvent::KeyPress)
                    return false;
                const int key = static_cast<QKeyEvent *>(event)->key();
                if (key != Qt::Key_Return && key != Qt::Key_Enter)
                    return false;
                query();
                return true;
            });
        }
    }
}

void TListFrame::requeryOn(const QList<QWidget *> &boxes, const std::function<void()> &query)
{
    // The Enter wiring comes first, so an editable list box gets both the Enter hook and
    // activated. A check box is a QAbstractButton, so it is covered by clicked.
    requeryOnEnter(boxes, query);
    for (QWidget *box : boxes) {
        if (auto *combo = qobject_cast<QComboBox *>(box))
            connect(combo, &QComboBox::activated, m_window, query);
        else if (auto *button = qobject_cast<QAbstractButton *>(box))
            connect(button, &QAbstractButton::clicked, m_window, query);
    }
}

void TListFrame::pickOnDoubleClick(const QList<QWidget *> &boxes, const std::function<void()> &pick)
{
    for (QWidget *box : boxes)
        new EventHook(box, [pick](QEvent *event) {
            if (event->type() != QEvent::MouseButtonDblClick)
                return false;
            pick();
            return true;
        });
}

void TListFrame::keepOpenOnEscIn(const QList<QWidget *> &boxes)
{
    // This replaces any earlier list of boxes rather than adding to it.
    m_escBoxes = boxes;
    hookEsc();
}

void TListFrame::closeOnEsc()
{
    m_closeOnEsc = true;
    hookEsc();
}

void TListFrame::hookEsc()
{
    // One hook is enough because it reads both settings when Esc arrives; a second hook would act
    // on the same key twice.
    if (m_escHooked)
        return;
    m_escHooked = true;
    new EventHook(m_window, [this](QEvent *event) {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
            return false;
        // Accepting the key and returning true keeps it from the window's own Esc handling, such
        // as a dialog's reject.
        if (focusInEscBox()) {
            event->accept();
            return true;
        }
        if (m_closeOnEsc) {
            m_window->close();
            return true;
        }
        // With neither case, the window handles Esc as it normally would.
        return false;
    });
}

bool TListFrame::focusInEscBox() const
{
    const QWidget *focus = m_window->focusWidget();
    // Testing for an ancestor counts focus inside a box, such as the text box of an editable list;
    // a null focus matches no box.
    for (const QWidget *box : m_escBoxes)
        if (focus && (focus == box || box->isAncestorOf(focus)))
            return true;
    return false;
}

// ---------------------------------------------------------------------------- grid

void TListFrame::sortOnTitle()
{
    connect(m_grid, &TDataGrid::titleClicked, m_window, [this](int column) { SortGridByTitle(m_grid, column); });
}

void TListFrame::addGridMenu(const std::function<void()> &excel, const std::function<void()> &print)
{
    // The actions belong to the grid. ActionsContextMenu shows them, in the order added, as the
    // grid's right-click menu.
    auto *sendExcel = new QAction(QStringLiteral("发送Excel"), m_grid);
    m_grid->addAction(sendExcel);
    connect(sendExcel, &QAction::triggered, m_window, excel);
    if (print) {
        auto *preview = new QAction(QStringLiteral("打印"), m_grid);
        m_grid->addAction(preview);
        connect(preview, &QAction::triggered, m_window, print);
    }
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TListFrame::exportList() const
{
    ExportGridToExcel(m_window->windowTitle(), m_grid);
}

void TListFrame::printList() const
{
    PreviewDBGrid(m_window->windowTitle(), m_grid, list());
}

void TListFrame::keepLayout(const QString &fileName)
{
    // The file is read at once, so the window's columns must already be set up. The same AppFile
    // path is used for reading and writing.
    LoadGridColumns(m_grid, AppFile(fileName));
    // fileName is captured by value because the referenced argument does not outlive this call.
    whenWindowEnds([this, fileName] { SaveGridColumns(m_grid, AppFile(fileName)); });
}

void TListFrame::fitWindow()
{
    FitWindowToGrid(m_window, m_grid);
}

// ---------------------------------------------------------------------------- rows

bool TListFrame::hasRow() const
{
    const RecordSet *rows = list();
    // Every test must pass. A missing, closed or empty list, or a negative recNo, counts as no
    // current row.
    return rows && rows->isOpen() && !rows->isEmpty() && rows->recNo() >= 0;
}

bool TListFrame::openOrEmpty(const std::function<void()> &open)
{
    try {
        // Only db::DbError is caught, and any other exception goes on to the caller. Closing the
        // list keeps the grid from showing the rows of an earlier query.
        open();
        return true;
    } catch (const db::DbError &) {
        if (list())
            list()->close();
        return false;
    }
}

void TListFrame::requeryAt(const std::function<void()> &query, qint64 id, const QString &keyField)
{
    // If query leaves the list closed, nothing is selected. If no row holds id, the position stays
    // where query left it.
    query();
    RecordSet *rows = list();
    if (rows && rows->isOpen())
        SelectRowByKey(*rows, keyField, id);
}

void TListFrame::refresh()
{
    // The grid must already have a record set, since list() is dereferenced here. The result of
    // openOrEmpty is dropped.
    openOrEmpty([this] { list()->refresh(); });
}

// ---------------------------------------------------------------------------- window

QPushButton *TListFrame::command(const QString &caption, const std::function<void()> &run, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent ? parent : m_window);
    connect(button, &QPushButton::clicked, m_window, run);
    return button;
}

QPushButton *TListFrame::closeButton()
{
    auto *button = new QPushButton(QStringLiteral("退出(&X)"), m_window);
    // A dialog is rejected rather than closed, so it ends through its finished signal, the one
    // whenWindowEnds listens to.
    if (auto *dialog = qobject_cast<QDialog *>(m_window))
        connect(button, &QPushButton::clicked, dialog, &QDialog::reject);
    else
        connect(button, &QPushButton::clicked, m_window, &QWidget::close);
    return button;
}

void TListFrame::setButtonsAutoDefault(bool pressOnEnter)
{
    // has_value tells whether the Show hook already exists. Later calls only change the value,
    // which the hook reads each time the window shows.
    const bool hooked = m_autoDefault.has_value();
    m_autoDefault = pressOnEnter;
    applyAutoDefault();
    if (!hooked)
        new EventHook(m_window, [this](QEvent *event) {
            if (event->type() == QEvent::Show)
                applyAutoDefault();   // buttons made since
            return false;
        });
}

void TListFrame::applyAutoDefault() const
{
    // findChildren searches every descendant, so buttons inside nested panels are included.
    for (QPushButton *b : m_window->findChildren<QPushButton *>())
        b->setAutoDefault(*m_autoDefault);
}

void TListFrame::whenWindowEnds(const std::function<void()> &then)
{
    // A dialog that is accepted or rejected gets no close event (Qt keeps it from the
    // dialog), and one that is closed is rejected: its end is its finished signal.
    if (auto *dialog = qobject_cast<QDialog *>(m_window))
        connect(dialog, &QDialog::finished, this, then);
    else
        new EventHook(m_window, [then](QEvent *event) {
            // Returning false lets the close go ahead after then has run.
            if (event->type() == QEvent::Close)
                then();
            return false;
        });
}

QHBoxLayout *TListFrame::buttonRow(const QList<QPushButton *> &left, const QList<QPushButton *> &right)
{
    auto *row = new QHBoxLayout;
    for (QPushButton *b : left)
        row->addWidget(b);
    // The stretch takes the spare width, which pushes the right-hand buttons to the window's edge.
    row->addStretch();
    for (QPushButton *b : right)
        row->addWidget(b);
    return row;
}

QVBoxLayout *TListFrame::stack(QLayout *filterBar, QWidget *body, QLayout *buttons)
{
    // Making the layout with the window as its parent installs it as the window's layout. For that
    // reason, only one of stack or stackBeside is called per window.
    auto *layout = new QVBoxLayout(m_window);
    layout->addLayout(filterBar);
    layout->addWidget(body ? body : m_grid, 1);
    layout->addLayout(buttons);
    return layout;
}

QVBoxLayout *TListFrame::stackBeside(QWidget *side, int sideWidth, QWidget *body, QLayout *buttons)
{
    auto *split = new QSplitter(m_window);
    split->addWidget(side);
    split->addWidget(body);
    split->setStretchFactor(1, 1);
    // For example, a window 900 pixels wide with sideWidth 200 gets 200 and 700. The stretch
    // factor gives later resizing to the body.
    split->setSizes({sideWidth, m_window->width() - sideWidth});
    auto *layout = new QVBoxLayout(m_window);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    return layout;
}

bool listframe_detail::showChild(const std::function<QWidget *()> &make)
{
    QWidget *form = nullptr;
    try {
        // A DbError from make is reported here. A null result means loading gave up and has
        // already said why.
        form = make();
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
    if (!form)
        return false;
    ShowMdiChild(form);
    return true;
}
