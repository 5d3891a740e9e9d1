/*
 * A dialog over the local customer table that serves both to maintain customers and to pick one,
 * with the buttons shown set by its Mode. The free functions at the end build it, fill it through
 * ReadyData before it is shown, run it modally and read the choice back. Queries go through
 * cmdQueryClick, which turns the name box and the area combo into a condition with parameters.
 * Add, edit and delete call the customer editor or the delete check and then requery m_list. Only
 * cmdSelectClick records a choice, in m_chosenID, m_chosenName and m_notChosen.
 */
#include "uCLientList.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "uClient.h"
#include "uDM.h"
#include "uGridHelpers.h"
#include "uListFrame.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

TfrmCLientList::TfrmCLientList(Mode mode, QWidget *parent)
    : QDialog(parent), m_mode(mode), m_list(DM->ADOLocal())
{
    buildUi();
    // Select shows only the choose button, SelectOrEdit shows all four, and Manage hides only the
    // choose button.
    const bool picker = mode != Mode::Manage;
    setWindowTitle(mode == Mode::Select ? QStringLiteral("选择受让人信息") : QStringLiteral("客户信息管理"));
    cmdSelect->setVisible(picker);
    cmdAdd->setVisible(mode != Mode::Select);
    cmdEdit->setVisible(mode != Mode::Select);
    cmdDelete->setVisible(mode != Mode::Select);
}

void TfrmCLientList::buildUi()
{
    EditName = new QLineEdit(this);
    EditName->setMinimumWidth(160);
    cmbAreaType = new QComboBox(this);
    // The all-areas entry is appended after the area names, so the last index means no area
    // filter; cmdQueryClick depends on this position.
    cmbAreaType->addItems(clientlist::listAreaNames() << QStringLiteral("全部"));
    cmbAreaType->setCurrentIndex(cmbAreaType->count() - 1);
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), this);

    auto *filter = new TFilterBar(this);
    filter->add(QStringLiteral("客户名称/简码"), EditName);
    filter->add(QStringLiteral("区域类别"), cmbAreaType);
    filter->addWidget(cmdQuery);
    filter->addStretch();

    DBGridEh1 = new TDataGrid(this);
    DBGridEh1->setColumns({
        {"Name", "客户名称", 160},
        {"Code", "客户简码", 80},
        {"LinkName", "联系人", 70},
        {"Tel", "联系电话", 120},   // "0571-88888888" whole
        {"Mobile", "联系手机", 100},
        {"Address", "联系地址", 160},
        {"EMail", "电子邮件", 120},
        {"HomePage", "网址", 120},
        {"City", "总部所在地", 110},
        {"AreaClass", "区域类别", 110, Qt::AlignLeft, true, GridCodesOf(clientlist::listAreaNames())},
        {"PostCode", "邮政编码", 70},
        {"Desp", "备注", 120},
        {"ID", "ID", 40, Qt::AlignLeft, false},
    });
    // The grid shows m_list, which the dialog owns; every ReadyData call reopens this same record
    // set.
    DBGridEh1->setRecordSet(&m_list);

    m_frame = new TListFrame(this, DBGridEh1);
    cmdAdd = m_frame->command(QStringLiteral("新增(&A)"), [this] { cmdAddClick(); });
    cmdEdit = m_frame->command(QStringLiteral("修改(&E)"), [this] { cmdEditClick(); });
    cmdDelete = m_frame->command(QStringLiteral("删除(&D)"), [this] { cmdDeleteClick(); });
    cmdSelect = m_frame->command(QStringLiteral("选中(&S)"), [this] { cmdSelectClick(); });
    cmdCLose = m_frame->closeButton();   // Esc as well
    m_frame->setButtonsAutoDefault(false);
    m_frame->stack(filter, DBGridEh1, TListFrame::buttonRow({}, {cmdAdd, cmdEdit, cmdDelete, cmdSelect, cmdCLose}));
    resize(900, 520);

    // Editing the name, changing the area or pressing the query button all rerun cmdQueryClick.
    m_frame->requeryOn({EditName, cmbAreaType, cmdQuery}, [this] { cmdQueryClick(); });
    m_frame->sortOnTitle();
    connect(DBGridEh1, &TDataGrid::rowActivated, this, &TfrmCLientList::rowActivated);
}

bool TfrmCLientList::ReadyData(const QString &Condition, const db::Params &params)
{
    // The open call is handed over as a lambda so that openOrEmpty can run it; only its false
    // result leads to the message here.
    if (m_frame->openOrEmpty([&] { clientlist::open(m_list, Condition, params); }))
        return true;
    dlg::error(QStringLiteral("读取数据发生错误！"), this);
    return false;
}

void TfrmCLientList::cmdQueryClick()
{
    clientlist::Filter filter;
    filter.text = EditName->text();
    const int area = cmbAreaType->currentIndex();
    // With three area names, index 3 (the appended all-areas entry) gives -1, meaning no filter,
    // and index 1 passes 1 through.
    filter.areaClass = area < clientlist::listAreaNames().size() ? area : -1;
    db::Params params;
    const QString condition = clientlist::conditions(filter, params);
    ReadyData(condition, params);
}

void TfrmCLientList::cmdAddClick()
{
    // A saved customer shows in the whole list again; the filter boxes keep their text.
    if (EditClient(-1))
        ReadyData();
}

void TfrmCLientList::cmdEditClick()
{
    if (!m_frame->hasRow()) {
        dlg::information(QStringLiteral("没有资料可查看/修改！"), this);
        return;
    }
    // The ID is read before the modal editor runs, so that requeryAt can bring the cursor back to
    // the same customer after the list is reread.
    const qint64 id = m_list.integer(QStringLiteral("ID"));
    if (EditClient(int(id)))
        m_frame->requeryAt([this] { ReadyData(); }, id);
}

void TfrmCLientList::cmdDeleteClick()
{
    if (!m_frame->hasRow()) {
        dlg::information(QStringLiteral("没有可删除的信息！"), this);
        return;
    }
    // This first check happens before the confirmation, and CustomerDeletable shows the refusal
    // itself.
    if (!CustomerDeletable(m_list.integer(QStringLiteral("ID")), this))
        return;
    const QString name = m_list.text(QStringLiteral("Name"));
    if (!dlg::confirmWarning(QStringLiteral("您确认删除选定信息[") + name + QStringLiteral("]吗？"), this))
        return;
    // Checked again with the delete: another program may have put the customer on a
    // contract while the question was open.
    const qint64 id = m_list.integer(QStringLiteral("ID"));
    // The lambda returns the contract message when the customer is in use, returns an empty text
    // when deletion is allowed, and throws a db::DbError when the look-up failed.
    DeleteCurrentRow(m_list, this, [id] {
        switch (clientlist::checkDelete(DM->ADOLocal(), id)) {
        case clientlist::DeleteCheck::UsedByContract:
            return QString::fromUtf8(clientlist::kUsedByContractMessage);
        case clientlist::DeleteCheck::CheckFailed:
            throw db::DbError(QStringLiteral("the contracts of the customer could not be read"), 1 /* SQLITE_ERROR */);
        case clientlist::DeleteCheck::Allowed:
            break;
        }
        return QString();
    });
}

bool CustomerDeletable(qint64 clientID, QWidget *parent)
{
    // A customer in use gets a warning and a failed look-up gets an error; both refuse.
    switch (clientlist::checkDelete(DM->ADOLocal(), clientID)) {
    case clientlist::DeleteCheck::UsedByContract:
        dlg::warning(QString::fromUtf8(clientlist::kUsedByContractMessage), parent);
        return false;
    case clientlist::DeleteCheck::CheckFailed:
        dlg::error(QString::fromUtf8(clientlist::kDeleteFailedMessage), parent);
        return false;
    case clientlist::DeleteCheck::Allowed:
        break;
    }
    return true;
}

void TfrmCLientList::cmdSelectClick()
{
    if (!m_frame->hasRow())
        return;
    // The ID and name are copied out before accept(), so the callers can read them after exec()
    // returns.
    m_chosenID = int(m_list.integer(QStringLiteral("ID")));
    m_chosenName = m_list.text(QStringLiteral("Name"));
    m_notChosen = false;
    accept();
}

void TfrmCLientList::rowActivated()
{
    // Activating a row edits it in Manage mode and chooses it in the other two modes.
    if (m_mode == Mode::Manage)
        cmdEditClick();
    else
        cmdSelectClick();
}

namespace {

// Reads the whole list and fits its columns to the values, as the child lists open.
bool openList(TfrmCLientList &frm)
{
    if (!frm.ReadyData())
        return false;
    // Column widths are fitted only after the rows have been read, so they follow the values.
    FitGridColumnsToValues(frm.DBGridEh1);
    return true;
}

bool pickClient(TfrmCLientList::Mode mode, int &ClientID, QString &Name)
{
    if (!DatabaseReady())
        return false;
    try {
        // A db::DbError thrown while the dialog is built or filled is caught below, and the
        // arguments are left untouched.
        TfrmCLientList frm(mode);
        if (!openList(frm))
            return false;
        frm.exec();
        // When the dialog is closed without a choice, chosenID() is still 0 and chosenName() is
        // empty, and chosen() returns false.
        ClientID = frm.chosenID();
        Name = frm.chosenName();
        return frm.chosen();
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
}

}  // namespace

bool ShowClientList()
{
    if (!DatabaseReady())
        return false;
    try {
        TfrmCLientList frm(TfrmCLientList::Mode::Manage);
        if (!openList(frm))
            return false;
        frm.exec();
        // Returns true once the window closes, whatever was done in it.
        return true;
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
}

bool SelectClient(int &ClientID, QString &Name)
{
    return pickClient(TfrmCLientList::Mode::Select, ClientID, Name);
}

bool SelectOrEditClient(int &ClientID, QString &Name)
{
    return pickClient(TfrmCLientList::Mode::SelectOrEdit, ClientID, Name);
}
