/*
 * Shows the contract register as a list window built on TContractListWindow. buildUi adds the grid
 * columns, commands and filter wiring to m_frame. A query combines the filter texts from
 * cmdQueryClick with the date condition that ReadyData puts first, and reopens the list. Adding,
 * copying and editing go through EditContract and requery only when it reports a save. Deleting
 * refreshes the list.
 */
#include "uContract.h"

#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "uContractEdit.h"
#include "uDM.h"
#include "uListFrame.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

TfrmContract::TfrmContract(QWidget *parent) : TContractListWindow(parent)
{
    setWindowTitle(QStringLiteral("合同登记与管理"));
    buildUi();
}

void TfrmContract::buildUi()
{
    TFilterBar *filterBar = contractFilterBar();
    // The default range covers the last 90 days up to today.
    dtStart->setDate(Clock::today().addDays(-90));
    dtEnd->setDate(Clock::today());
    EditTrueContractNo->setFixedWidth(100);
    EditClientName->setMinimumWidth(120);
    QVector<GridColumn> columns = contractColumns(160, 200);
    // The summed column shows the grid's total turnover in its footer.
    columns.append({"Total", QStringLiteral("营业额"), 90, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")});
    columns.append({"PubContentFJName", "PubContentFJName", 40, Qt::AlignLeft, false});
    addQueryAndGrid(filterBar, columns);
    // The grid's menu sends the list to a spreadsheet or prints it.
    m_frame->addGridMenu([this] { Excel1Click(); }, [this] { N24Click(); });

    cmdAddClient = m_frame->command(QStringLiteral("增加(&A)"), [this] { cmdAddClientClick(); });
    Button3 = m_frame->command(QStringLiteral("复制新增(&C)"), [this] { Button3Click(); });
    cmdEditClient = m_frame->command(QStringLiteral("修改(&E)"), [this] { cmdEditClientClick(); });
    cmdDeleteClient = m_frame->command(QStringLiteral("删除(&D)"), [this] { cmdDeleteClientClick(); });
    Button1 = m_frame->closeButton();
    m_frame->setButtonsAutoDefault(false);
    m_frame->stack(filterBar, DBGridEh2,
                   TListFrame::buttonRow({}, {cmdAddClient, Button3, cmdEditClient, cmdDeleteClient, Button1}));
    resize(1000, 560);
    m_frame->fitWindow();

    // As the original window does: a double-click in any of the four text boxes, the
    // customer box included, opens the salesperson picker.
    const QList<QWidget *> texts{EditYWYName, EditBillID, EditTrueContractNo, EditClientName};
    // Each text box and the date check box, as well as 查询, runs the query again.
    m_frame->requeryOn(texts + QList<QWidget *>{chkDate, cmdQuery}, [this] { cmdQueryClick(); });
    m_frame->pickOnDoubleClick(texts, [this] { sbSelCWJBClick(); });
    connect(DBGridEh2, &TDataGrid::rowActivated, this, &TfrmContract::cmdEditClientClick);
}

bool TfrmContract::ReadyData(const QString &Condition, const db::Params &params)
{
    // The date condition comes first, then the filter texts.
    contractlist::Filter dates;
    dates.useDate = chkDate->isChecked();
    dates.start = dtStart->date();
    dates.end = dtEnd->date();
    db::Params all;
    // The date parameters are collected before the caller's, in the same order as their conditions
    // appear in the text.
    const QString condition = contractlist::conditions(dates, all) + Condition;
    all += params;
    m_frame->openOrEmpty([&] { contractlist::open(m_list, condition, all); });   // no message
    return true;
}

void TfrmContract::cmdQueryClick()
{
    contractlist::Filter texts = filter();
    // Switched off here so that the date condition is not added twice.
    texts.useDate = false;   // ReadyData adds the date range
    db::Params params;
    const QString condition = contractlist::conditions(texts, params);
    ReadyData(condition, params);
}

void TfrmContract::cmdAddClientClick()
{
    // ID -1 opens an empty contract; the list is requeried only after a save.
    if (EditContract(-1, -1, QString()))
        cmdQueryClick();
}

void TfrmContract::Button3Click()
{
    if (!m_frame->hasRow()) {
        dlg::information(QStringLiteral("没有选择可以复制的记录！"), this);
        return;
    }
    // The copy starts from the current row's bill number.
    if (EditContract(-1, -1, m_list.text(QStringLiteral("BillID"))))
        cmdQueryClick();
}

void TfrmContract::cmdEditClientClick()
{
    if (!m_frame->hasRow())
        return;
    const qint64 id = m_list.integer(QStringLiteral("ID"));
    // After a save the list is requeried and the cursor returns to the row with this ID.
    if (EditContract(int(id), -1, QString()))
        m_frame->requeryAt([this] { cmdQueryClick(); }, id);
}

void TfrmContract::cmdDeleteClientClick()
{
    // The list shows what is stored now; the position stays near the deleted row.
    if (deleteCurrentContract())
        m_frame->refresh();
}

void TfrmContract::Excel1Click()
{
    m_frame->exportList();
}

void TfrmContract::N24Click()
{
    m_frame->printList();
}

bool ShowContractList()
{
    if (!DatabaseReady())
        return false;
    // The list opens with no filter beyond the date range.
    return ShowNewListChild<TfrmContract>([](TfrmContract &form) { form.ReadyData(); });
}
