/*
 * Provides the filter bar, query button, grid and delete command shared by the contract windows,
 * over the record set m_list. A derived window calls contractFilterBar first, adds its own boxes,
 * then calls addQueryAndGrid, which appends 查询(&Q) to that same bar and creates the grid and its
 * frame. filter() reads the boxes that contractFilterBar creates, and deleteCurrentContract uses
 * the frame from addQueryAndGrid, so both must be called before these are used. Running the query
 * is left to each window through the pure virtual cmdQueryClick.
 */
#include "ContractListWindow.h"

#include "DateTimePicker.h"
#include "Dialogs.h"
#include "uDM.h"
#include "uListFrame.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

// Only the record set is bound here, to DM->ADOLocal(); the widget pointers are set later, by
// contractFilterBar and addQueryAndGrid.
TContractListWindow::TContractListWindow(QWidget *parent) : QWidget(parent), m_list(DM->ADOLocal())
{
}

TFilterBar *TContractListWindow::contractFilterBar()
{
    // Every box is parented to the window, so Qt deletes it with the window.
    chkDate = new QCheckBox(QStringLiteral("登记时间"), this);
    dtStart = new TDateTimePicker(this);
    dtEnd = new TDateTimePicker(this);
    EditYWYName = new QLineEdit(this);
    sbSelCWJB = new QToolButton(this);
    sbSelCWJB->setText(QStringLiteral("…"));
    sbSelCWJB->setToolTip(QStringLiteral("选择业务员"));
    EditBillID = new QLineEdit(this);
    EditTrueContractNo = new QLineEdit(this);
    EditClientName = new QLineEdit(this);
    EditYWYName->setFixedWidth(80);
    EditBillID->setFixedWidth(110);

    auto *bar = new TFilterBar(this);
    bar->addPeriod(chkDate, dtStart, dtEnd);
    bar->add(QStringLiteral("业务员"), EditYWYName);
    bar->addWidget(sbSelCWJB);
    bar->add(QStringLiteral("业务号"), EditBillID);
    bar->add(QStringLiteral("工商批号"), EditTrueContractNo);
    bar->add(QStringLiteral("客户名称"), EditClientName, 1);
    // A picked salesperson runs the query at once, through sbSelCWJBClick.
    connect(sbSelCWJB, &QToolButton::clicked, this, &TContractListWindow::sbSelCWJBClick);
    return bar;
}

// Must follow contractFilterBar: the button goes after the boxes the window added to that bar.
void TContractListWindow::addQueryAndGrid(TFilterBar *bar, const QVector<GridColumn> &columns)
{
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), this);
    bar->addWidget(cmdQuery);
    DBGridEh2 = new TDataGrid(this);
    DBGridEh2->setColumns(columns);
    DBGridEh2->setRecordSet(&m_list);
    m_frame = new TListFrame(this, DBGridEh2);
    m_frame->sortOnTitle();
}

QVector<GridColumn> TContractListWindow::contractColumns(int clientNameWidth, int contentWidth)
{
    GridColumn billID("BillID", QStringLiteral("业务号"), 110);
    // The footer shows a fixed label under BillID and a row count under ClientName.
    billID.footer = GridFooter::fixed(QStringLiteral("合计"));
    GridColumn clientName("ClientName", QStringLiteral("客户名称"), clientNameWidth);
    clientName.footer = GridFooter::count(QStringLiteral("0条"));
    return {
        {"ID", QStringLiteral("编号"), 40, Qt::AlignLeft, false},
        billID,
        {"TrueContractNo", QStringLiteral("工商批号"), 90},
        {"RecDate", QStringLiteral("登记日期"), 80, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
        clientName,
        {"ClientID", "ClientID", 40, Qt::AlignLeft, false},
        {"SalerName", QStringLiteral("业务员"), 70},
        {"SalerID", "SalerID", 40, Qt::AlignLeft, false},
        {"PubStart", QStringLiteral("发布日期|开始"), 80, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
        {"PubEnd", QStringLiteral("发布日期|截止"), 80, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
        {"PubContent", QStringLiteral("发布内容简述"), contentWidth},
    };
}

// Both dates are read even when 登记时间 is unchecked; conditions() ignores them unless useDate is set
// and both are valid.
contractlist::Filter TContractListWindow::filter() const
{
    contractlist::Filter f;
    f.useDate = chkDate->isChecked();
    f.start = dtStart->date();
    f.end = dtEnd->date();
    f.salerName = EditYWYName->text();
    f.billID = EditBillID->text();
    f.trueContractNo = EditTrueContractNo->text();
    f.clientName = EditClientName->text();
    return f;
}

void TContractListWindow::sbSelCWJBClick()
{
    // The query runs only when the picker reports a choice.
    if (PickSalesperson(EditYWYName))
        cmdQueryClick();
}

bool TContractListWindow::deleteCurrentContract()
{
    if (!m_frame->hasRow())
        return false;
    // A first check on the row as loaded, which may be stale; deleteContract checks the stored
    // FinStu again, so Finished can still come back.
    if (m_list.integer(QStringLiteral("FinStu")) == 1) {
        dlg::warning(QStringLiteral("已经完成的合同不能删除！"), this);
        return false;
    }
    if (!dlg::confirmWarning(QStringLiteral("您确认删除选定合同资料吗？\n该合同对应的回款记录也将一并删除！"), this))
        return false;
    contractlist::DeleteResult result;
    // A DbError means the transaction was not committed, which is what the message tells the user.
    try {
        result = contractlist::deleteContract(DM->ADOLocal(), m_list.integer(QStringLiteral("ID")));
    } catch (const db::DbError &e) {
        dlg::saveFailed(QStringLiteral("删除合同资料发生错误，合同及其回款记录都没有删除！\n") + e.message(), e, this);
        return false;
    }
    if (result == contractlist::DeleteResult::Finished)
        dlg::warning(QStringLiteral("已经完成的合同不能删除！"), this);
    else if (result == contractlist::DeleteResult::Missing)
        dlg::information(QStringLiteral("选定的合同已经不存在。"), this);
    // True even for Finished or Missing: the loaded rows no longer match the database, so
    // rereading them shows the current state.
    return true;
}
