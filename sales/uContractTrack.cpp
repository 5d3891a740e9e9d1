/*
 * Shows the contracts that match the filter bar and the state combo in the base class's m_list.
 * Whichever contract is current drives the payment grid (m_payments) through contractRowChanged.
 * The payment commands open EditContractHK with the contract's number and its NeedRcv as the open
 * amount. Deletions go through payments::deletePayment. After any successful change, requeryAt
 * reruns the list and returns to the same contract. m_loading silences contractRowChanged while
 * the list is reopened, and one explicit call afterwards loads the payments of whichever row ends
 * up current.
 */
#include "uContractTrack.h"

#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "uContractEdit.h"
#include "uContractHKEdit.h"
#include "uDM.h"
#include "uListFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The payment record set uses the same local connection as the list.
TfrmContractTrack::TfrmContractTrack(QWidget *parent) : TContractListWindow(parent), m_payments(DM->ADOLocal())
{
    setWindowTitle(QStringLiteral("合同回款跟踪"));
    buildUi();
}

void TfrmContractTrack::buildUi()
{
    TFilterBar *filterBar = contractFilterBar();
    dtStart->setValue(dt::fromDateTime(Clock::now()) - 90);
    dtEnd->setValue(dt::fromDateTime(Clock::now()));
    EditTrueContractNo->setFixedWidth(90);
    EditClientName->setMinimumWidth(110);
    cmbFinStu = new QComboBox(this);
    cmbFinStu->addItems({QStringLiteral("执行中"), QStringLiteral("已完成"), QStringLiteral("全部")});
    // The item order must match payments' state values, because stateFilter casts the index
    // straight to a StateFilter.
    cmbFinStu->setCurrentIndex(payments::InExecution);
    filterBar->add(QStringLiteral("执行状态"), cmbFinStu);

    // ---- contracts
    auto money = [](const char *field, const char *caption) {
        // Each money column is right-aligned, shows two decimals and sums in its footer.
        return GridColumn(field, QString::fromUtf8(caption), 85, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00"));
    };
    QVector<GridColumn> columns = contractColumns(150, 180);
    columns += {
        money("Total", "营业额"),
        money("HasRcv", "已收金额"),
        money("NeedRcv", "应收帐款"),
        {"FinStu", QStringLiteral("执行状态"), 60, Qt::AlignCenter, true,
         {{0, QStringLiteral("执行中")}, {1, QStringLiteral("已完成")}}},
        {"PubContentFJName", "PubContentFJName", 40, Qt::AlignLeft, false},
    };
    addQueryAndGrid(filterBar, columns);
    // The grid's menu runs the same export and print as the buttons.
    m_frame->addGridMenu([this] { Button9Click(); }, [this] { Button10Click(); });
    // The column order the user gave the contract list, kept between runs.
    m_frame->keepLayout(QStringLiteral("DB\\ContractTrack.txt"));

    // ---- payments of the current contract
    GroupBox1 = new QGroupBox(QStringLiteral("合同[XX]对应的回款记录"), this);
    DBGridEh5 = new TDataGrid(GroupBox1);
    GridColumn hkBill("BillID", QStringLiteral("回款单号"), 120);
    hkBill.footer = GridFooter::fixed(QStringLiteral("合计"));
    DBGridEh5->setColumns({
        {"ID", "ID", 40, Qt::AlignLeft, false},
        hkBill,
        {"MainBillID", "MainBillID", 40, Qt::AlignLeft, false},
        {"BillType", QStringLiteral("业务类型"), 80, Qt::AlignCenter, true,
         {{0, QStringLiteral("首次收款")}, {1, QStringLiteral("应收回款")}}},
        {"OcrTime", QStringLiteral("回款日期"), 90, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
        {"CLientID", "CLientID", 40, Qt::AlignLeft, false},
        {"ClientName", "ClientName", 40, Qt::AlignLeft, false},
        {"HKTotal", QStringLiteral("回款金额"), 90, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
        {"Desp", QStringLiteral("备注"), 240},
    });
    // The payment grid shows whatever m_payments holds, so closing the set empties the grid.
    DBGridEh5->setRecordSet(&m_payments);
    Button11 = m_frame->command(QStringLiteral("新增回款"), [this] { Button11Click(); }, GroupBox1);
    Button12 = m_frame->command(QStringLiteral("修改回款"), [this] { Button12Click(); }, GroupBox1);
    cmdDelHK = m_frame->command(QStringLiteral("删除回款"), [this] { cmdDelHKClick(); }, GroupBox1);
    auto *paymentButtons = new QVBoxLayout;
    for (QPushButton *b : {Button11, Button12, cmdDelHK})
        paymentButtons->addWidget(b);
    paymentButtons->addStretch();
    auto *paymentBox = new QHBoxLayout(GroupBox1);
    paymentBox->addWidget(DBGridEh5, 1);
    paymentBox->addLayout(paymentButtons);

    Button7 = m_frame->command(QStringLiteral("修改合同"), [this] { Button7Click(); });
    Button8 = m_frame->command(QStringLiteral("删除合同"), [this] { Button8Click(); });
    Button9 = m_frame->command(QStringLiteral("发送E&xcel"), [this] { Button9Click(); });
    Button10 = m_frame->command(QStringLiteral("打印(&P)"), [this] { Button10Click(); });
    Button1 = m_frame->closeButton();
    QVBoxLayout *layout =
        m_frame->stack(filterBar, DBGridEh2, TListFrame::buttonRow({}, {Button7, Button8, Button9, Button10, Button1}));
    // The contract grid gets stretch 3. The payment group is inserted between it and the button
    // row with stretch 2.
    layout->setStretch(1, 3);
    layout->insertWidget(2, GroupBox1, 2);
    resize(1100, 640);

    // Enter on a focused button presses it (outside a dialog Qt leaves that to Space).
    m_frame->setButtonsAutoDefault(true);
    m_frame->requeryOn({EditYWYName, EditBillID, EditTrueContractNo, EditClientName, chkDate, cmbFinStu, cmdQuery},
                       [this] { cmdQueryClick(); });
    m_frame->pickOnDoubleClick({EditYWYName}, [this] { sbSelCWJBClick(); });
    // Each move in the contract list reloads the payments, unless m_loading is set.
    connect(&m_list, &RecordSet::currentChanged, this, &TfrmContractTrack::contractRowChanged);
    connect(DBGridEh2, &TDataGrid::rowActivated, this, &TfrmContractTrack::Button7Click);
    connect(DBGridEh5, &TDataGrid::rowActivated, this, &TfrmContractTrack::Button12Click);
}

payments::StateFilter TfrmContractTrack::stateFilter() const
{
    const int index = cmbFinStu->currentIndex();
    // Example: index 2 (全部) gives AllStates, and so does -1 when nothing is chosen.
    return index == payments::InExecution || index == payments::Finished ? payments::StateFilter(index)
                                                                          : payments::AllStates;
}

bool TfrmContractTrack::ReadyData()
{
    // While the list reopens, the current row can change several times. The flag stops each change
    // from querying payments, and the single call below loads them once for the final row.
    m_loading = true;
    m_frame->openOrEmpty([this] { payments::openTrackList(m_list, filter(), stateFilter()); });   // no message
    m_loading = false;
    contractRowChanged();
    return true;
}

void TfrmContractTrack::contractRowChanged()
{
    if (m_loading)
        return;
    if (m_frame->hasRow()) {
        ReadyContractDetail(m_list.text(QStringLiteral("BillID")));
    } else {
        // No contract listed: payments shown without their contract could not be
        // added to, changed or deleted sensibly.
        m_payments.close();
        GroupBox1->setTitle(QStringLiteral("合同[XX]对应的回款记录"));
    }
}

void TfrmContractTrack::ReadyContractDetail(const QString &BillID)
{
    // The group title names the contract whose payments are shown.
    GroupBox1->setTitle(QStringLiteral("合同 [") + BillID + QStringLiteral(" ]的回款记录！"));
    try {
        payments::openPayments(m_payments, BillID);
    } catch (const db::DbError &) {
        m_payments.close();
    }
}

void TfrmContractTrack::cmdQueryClick()
{
    ReadyData();
}

bool TfrmContractTrack::hasPayment() const
{
    // A payment counts only when the set is open, has rows and has a current row.
    return m_payments.isOpen() && !m_payments.isEmpty() && m_payments.recNo() >= 0;
}

void TfrmContractTrack::requeryAt(qint64 contractID)
{
    m_frame->requeryAt([this] { ReadyData(); }, contractID);
}

void TfrmContractTrack::editPayment(qint64 paymentID)
{
    // The contract's id is taken before the dialog opens, because the requery moves the list.
    const qint64 contractID = m_list.integer(QStringLiteral("ID"));
    // NeedRcv is what the dialog treats as the open amount, the ceiling for a new payment. The
    // list is rerun only when a payment was saved.
    if (EditContractHK(paymentID, m_list.text(QStringLiteral("BillID")), m_list.number(QStringLiteral("NeedRcv"))))
        requeryAt(contractID);
}

void TfrmContractTrack::Button11Click()
{
    if (!m_frame->hasRow()) {
        dlg::information(QStringLiteral("请首先选择回款的合同"), this);
        return;
    }
    editPayment(-1);
}

void TfrmContractTrack::Button12Click()
{
    // Changing a payment needs both a current payment and a current contract, since the dialog
    // takes the contract's number and open amount.
    if (!hasPayment() || !m_frame->hasRow())
        return;
    editPayment(m_payments.integer(QStringLiteral("ID")));
}

void TfrmContractTrack::cmdDelHKClick()
{
    if (!hasPayment())
        return;
    // The id is read before the confirmation and the delete, so the requery can return to this
    // contract.
    const qint64 contractID = m_list.integer(QStringLiteral("ID"));
    if (!dlg::confirmWarning(QStringLiteral("您确认删除选定合同回款记录吗？"), this))
        return;
    try {
        payments::deletePayment(DM->ADOLocal(), m_payments.integer(QStringLiteral("ID")));
    } catch (const db::DbError &e) {
        dlg::saveFailed(QStringLiteral("删除回款记录失败！\n") + e.message(), e, this);
        return;
    }
    requeryAt(contractID);
}

void TfrmContractTrack::Button7Click()
{
    if (!m_frame->hasRow())
        return;
    const qint64 id = m_list.integer(QStringLiteral("ID"));
    // The list is rerun only when EditContract returns true.
    if (EditContract(int(id), -1, QString()))
        requeryAt(id);
}

void TfrmContractTrack::Button8Click()
{
    if (!deleteCurrentContract())
        return;
    // The list shows what is stored now; the position stays near the deleted row.
    m_loading = true;
    m_frame->refresh();
    m_loading = false;
    contractRowChanged();
}

void TfrmContractTrack::Button9Click()
{
    m_frame->exportList();
}

void TfrmContractTrack::Button10Click()
{
    m_frame->printList();
}

bool ShowContractTrack()
{
    // The window's list is filled through ReadyData as the child window is created.
    return ShowNewListChild<TfrmContractTrack>([](TfrmContractTrack &form) { form.ReadyData(); });
}
