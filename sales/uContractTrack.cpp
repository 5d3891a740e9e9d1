#include "uContractTrack.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "Preview.h"
#include "uContractEdit.h"
#include "uContractHKEdit.h"
#include "uDM.h"
#include "uGridHelpers.h"
#include "uMain.h"
#include "uOperator.h"
#include "uPub.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The column order the user gave the contract list, kept between runs.
const char *const kLayoutFile = "DB\\ContractTrack.txt";

}  // namespace

TfrmContractTrack::TfrmContractTrack(QWidget *parent)
    : QWidget(parent), m_list(DM->ADOLocal()), m_payments(DM->ADOLocal())
{
    setWindowTitle(QStringLiteral("合同回款跟踪"));
    buildUi();
}

void TfrmContractTrack::buildUi()
{
    chkDate = new QCheckBox(QStringLiteral("登记时间"), this);
    dtStart = new TDateTimePicker(this);
    dtStart->setValue(dt::fromDateTime(Clock::now()) - 90);
    dtEnd = new TDateTimePicker(this);
    dtEnd->setValue(dt::fromDateTime(Clock::now()));
    EditYWYName = new QLineEdit(this);
    sbSelCWJB = new QToolButton(this);
    sbSelCWJB->setText(QStringLiteral("…"));
    sbSelCWJB->setToolTip(QStringLiteral("选择业务员"));
    EditBillID = new QLineEdit(this);
    EditTrueContractNo = new QLineEdit(this);
    EditClientName = new QLineEdit(this);
    cmbFinStu = new QComboBox(this);
    cmbFinStu->addItems({QStringLiteral("执行中"), QStringLiteral("已完成"), QStringLiteral("全部")});
    cmbFinStu->setCurrentIndex(payments::InExecution);
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), this);
    EditYWYName->setFixedWidth(80);
    EditBillID->setFixedWidth(110);
    EditTrueContractNo->setFixedWidth(90);
    EditClientName->setMinimumWidth(110);

    auto *filterBar = new QHBoxLayout;
    filterBar->addWidget(chkDate);
    filterBar->addWidget(dtStart);
    filterBar->addWidget(new QLabel(QStringLiteral("~"), this));
    filterBar->addWidget(dtEnd);
    filterBar->addSpacing(6);
    filterBar->addWidget(new QLabel(QStringLiteral("业务员"), this));
    filterBar->addWidget(EditYWYName);
    filterBar->addWidget(sbSelCWJB);
    filterBar->addWidget(new QLabel(QStringLiteral("业务号"), this));
    filterBar->addWidget(EditBillID);
    filterBar->addWidget(new QLabel(QStringLiteral("工商批号"), this));
    filterBar->addWidget(EditTrueContractNo);
    filterBar->addWidget(new QLabel(QStringLiteral("客户名称"), this));
    filterBar->addWidget(EditClientName, 1);
    filterBar->addWidget(new QLabel(QStringLiteral("执行状态"), this));
    filterBar->addWidget(cmbFinStu);
    filterBar->addWidget(cmdQuery);

    // ---- contracts
    DBGridEh2 = new TDataGrid(this);
    GridColumn billID("BillID", QStringLiteral("业务号"), 110);
    billID.footer = GridFooter::fixed(QStringLiteral("合计"));
    GridColumn clientName("ClientName", QStringLiteral("客户名称"), 150);
    clientName.footer = GridFooter::count(QStringLiteral("0条"));
    auto money = [](const char *field, const char *caption) {
        return GridColumn(field, QString::fromUtf8(caption), 85, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00"));
    };
    DBGridEh2->setColumns({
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
        {"PubContent", QStringLiteral("发布内容简述"), 180},
        money("Total", "营业额"),
        money("HasRcv", "已收金额"),
        money("NeedRcv", "应收帐款"),
        {"FinStu", QStringLiteral("执行状态"), 60, Qt::AlignCenter, true,
         {{0, QStringLiteral("执行中")}, {1, QStringLiteral("已完成")}}},
        {"PubContentFJName", "PubContentFJName", 40, Qt::AlignLeft, false},
    });
    DBGridEh2->setRecordSet(&m_list);
    auto *excel = new QAction(QStringLiteral("发送Excel"), DBGridEh2);
    auto *print = new QAction(QStringLiteral("打印"), DBGridEh2);
    DBGridEh2->addAction(excel);
    DBGridEh2->addAction(print);
    DBGridEh2->setContextMenuPolicy(Qt::ActionsContextMenu);
    LoadGridColumns(DBGridEh2, AppFile(QString::fromLatin1(kLayoutFile)));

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
    DBGridEh5->setRecordSet(&m_payments);
    Button11 = new QPushButton(QStringLiteral("新增回款"), GroupBox1);
    Button12 = new QPushButton(QStringLiteral("修改回款"), GroupBox1);
    cmdDelHK = new QPushButton(QStringLiteral("删除回款"), GroupBox1);
    auto *paymentButtons = new QVBoxLayout;
    for (QPushButton *b : {Button11, Button12, cmdDelHK})
        paymentButtons->addWidget(b);
    paymentButtons->addStretch();
    auto *paymentBox = new QHBoxLayout(GroupBox1);
    paymentBox->addWidget(DBGridEh5, 1);
    paymentBox->addLayout(paymentButtons);

    Button7 = new QPushButton(QStringLiteral("修改合同"), this);
    Button8 = new QPushButton(QStringLiteral("删除合同"), this);
    Button9 = new QPushButton(QStringLiteral("发送E&xcel"), this);
    Button10 = new QPushButton(QStringLiteral("打印(&P)"), this);
    Button1 = new QPushButton(QStringLiteral("退出(&X)"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {Button7, Button8, Button9, Button10, Button1})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterBar);
    layout->addWidget(DBGridEh2, 3);
    layout->addWidget(GroupBox1, 2);
    layout->addLayout(buttons);
    resize(1100, 640);

    // Enter on a focused button presses it (outside a dialog Qt leaves that to Space).
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(true);
    for (QLineEdit *box : {EditYWYName, EditBillID, EditTrueContractNo, EditClientName})
        connect(box, &QLineEdit::returnPressed, this, &TfrmContractTrack::cmdQueryClick);
    EditYWYName->installEventFilter(this);   // a double-click picks a salesperson
    connect(chkDate, &QCheckBox::clicked, this, &TfrmContractTrack::cmdQueryClick);
    connect(cmbFinStu, &QComboBox::activated, this, &TfrmContractTrack::cmdQueryClick);
    connect(cmdQuery, &QPushButton::clicked, this, &TfrmContractTrack::cmdQueryClick);
    connect(sbSelCWJB, &QToolButton::clicked, this, &TfrmContractTrack::sbSelCWJBClick);
    connect(&m_list, &RecordSet::currentChanged, this, &TfrmContractTrack::contractRowChanged);
    connect(DBGridEh2, &TDataGrid::titleClicked, this, [this](int column) { SortGridByTitle(DBGridEh2, column); });
    connect(DBGridEh2, &TDataGrid::rowActivated, this, &TfrmContractTrack::Button7Click);
    connect(DBGridEh5, &TDataGrid::rowActivated, this, &TfrmContractTrack::Button12Click);
    connect(excel, &QAction::triggered, this, &TfrmContractTrack::Button9Click);
    connect(print, &QAction::triggered, this, &TfrmContractTrack::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TfrmContractTrack::Button11Click);
    connect(Button12, &QPushButton::clicked, this, &TfrmContractTrack::Button12Click);
    connect(cmdDelHK, &QPushButton::clicked, this, &TfrmContractTrack::cmdDelHKClick);
    connect(Button7, &QPushButton::clicked, this, &TfrmContractTrack::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TfrmContractTrack::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TfrmContractTrack::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TfrmContractTrack::Button10Click);
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
}

bool TfrmContractTrack::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditYWYName && event->type() == QEvent::MouseButtonDblClick) {
        sbSelCWJBClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmContractTrack::closeEvent(QCloseEvent *event)
{
    SaveGridColumns(DBGridEh2, AppFile(QString::fromLatin1(kLayoutFile)));
    QWidget::closeEvent(event);
}

contractlist::Filter TfrmContractTrack::filter() const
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

payments::StateFilter TfrmContractTrack::stateFilter() const
{
    const int index = cmbFinStu->currentIndex();
    return index == payments::InExecution || index == payments::Finished ? payments::StateFilter(index)
                                                                          : payments::AllStates;
}

bool TfrmContractTrack::ReadyData()
{
    m_loading = true;
    try {
        payments::openTrackList(m_list, filter(), stateFilter());
    } catch (const db::DbError &) {
        m_list.close();   // an empty list, no message
    }
    m_loading = false;
    contractRowChanged();
    return true;
}

void TfrmContractTrack::contractRowChanged()
{
    if (m_loading)
        return;
    if (hasContract()) {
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

void TfrmContractTrack::sbSelCWJBClick()
{
    int id = 0;
    QString name;
    if (!SelectOperator(id, name))
        return;
    EditYWYName->setText(name);
    cmdQueryClick();
}

bool TfrmContractTrack::hasContract() const
{
    return m_list.isOpen() && !m_list.isEmpty() && m_list.recNo() >= 0;
}

bool TfrmContractTrack::hasPayment() const
{
    return m_payments.isOpen() && !m_payments.isEmpty() && m_payments.recNo() >= 0;
}

void TfrmContractTrack::requeryAt(qint64 contractID)
{
    ReadyData();
    for (int row = 0; row < m_list.recordCount(); ++row)
        if (m_list.value(row, QStringLiteral("ID")).toLongLong() == contractID) {
            m_list.setRecNo(row);
            break;
        }
}

void TfrmContractTrack::editPayment(qint64 paymentID)
{
    const qint64 contractID = m_list.integer(QStringLiteral("ID"));
    if (EditContractHK(paymentID, m_list.text(QStringLiteral("BillID")), m_list.number(QStringLiteral("NeedRcv"))))
        requeryAt(contractID);
}

void TfrmContractTrack::Button11Click()
{
    if (!hasContract()) {
        dlg::information(QStringLiteral("请首先选择回款的合同"), this);
        return;
    }
    editPayment(-1);
}

void TfrmContractTrack::Button12Click()
{
    if (!hasPayment() || !hasContract())
        return;
    editPayment(m_payments.integer(QStringLiteral("ID")));
}

void TfrmContractTrack::cmdDelHKClick()
{
    if (!hasPayment())
        return;
    const qint64 contractID = m_list.integer(QStringLiteral("ID"));
    if (!dlg::confirmWarning(QStringLiteral("您确认删除选定合同回款记录吗？"), this))
        return;
    try {
        payments::deletePayment(DM->ADOLocal(), m_payments.integer(QStringLiteral("ID")));
    } catch (const db::DbError &e) {
        dlg::error(QStringLiteral("删除回款记录失败！\n") + e.message(), this);
        return;
    }
    requeryAt(contractID);
}

void TfrmContractTrack::Button7Click()
{
    if (!hasContract())
        return;
    if (EditContract(int(m_list.integer(QStringLiteral("ID"))), -1, QString()))
        ReadyData();
}

void TfrmContractTrack::Button8Click()
{
    if (!hasContract())
        return;
    if (m_list.integer(QStringLiteral("FinStu")) == 1) {
        dlg::warning(QStringLiteral("已经完成的合同不能删除！"), this);
        return;
    }
    if (!dlg::confirmWarning(QStringLiteral("您确认删除选定合同资料吗？\n该合同对应的回款记录也将一并删除！"), this))
        return;
    contractlist::DeleteResult result;
    try {
        result = contractlist::deleteContract(DM->ADOLocal(), m_list.integer(QStringLiteral("ID")));
    } catch (const db::DbError &e) {
        dlg::error(QStringLiteral("删除合同资料发生错误，合同及其回款记录都没有删除！\n") + e.message(), this);
        return;
    }
    if (result == contractlist::DeleteResult::Finished)
        dlg::warning(QStringLiteral("已经完成的合同不能删除！"), this);
    else if (result == contractlist::DeleteResult::Missing)
        dlg::information(QStringLiteral("选定的合同已经不存在。"), this);
    // The list shows what is stored now; the position stays near the deleted row.
    m_loading = true;
    try {
        m_list.refresh();
    } catch (const db::DbError &) {
        m_list.close();
    }
    m_loading = false;
    contractRowChanged();
}

void TfrmContractTrack::Button9Click()
{
    ExportGridToExcel(windowTitle(), DBGridEh2);
}

void TfrmContractTrack::Button10Click()
{
    PreviewDBGrid(windowTitle(), DBGridEh2, &m_list);
}

bool ShowContractTrack()
{
    TfrmContractTrack *form = nullptr;
    try {
        form = new TfrmContractTrack;
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
    form->ReadyData();
    ShowMdiChild(form);
    return true;
}
