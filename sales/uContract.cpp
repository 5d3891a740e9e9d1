#include "uContract.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "Preview.h"
#include "uContractEdit.h"
#include "uDM.h"
#include "uGridHelpers.h"
#include "uMain.h"
#include "uOperator.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TfrmContract::TfrmContract(QWidget *parent) : QWidget(parent), m_list(DM->ADOLocal())
{
    setWindowTitle(QStringLiteral("合同登记与管理"));
    buildUi();
}

void TfrmContract::buildUi()
{
    chkDate = new QCheckBox(QStringLiteral("登记时间"), this);
    dtStart = new TDateTimePicker(this);
    dtStart->setDate(Clock::today().addDays(-90));
    dtEnd = new TDateTimePicker(this);
    dtEnd->setDate(Clock::today());
    EditYWYName = new QLineEdit(this);
    sbSelCWJB = new QToolButton(this);
    sbSelCWJB->setText(QStringLiteral("…"));
    sbSelCWJB->setToolTip(QStringLiteral("选择业务员"));
    EditBillID = new QLineEdit(this);
    EditTrueContractNo = new QLineEdit(this);
    EditClientName = new QLineEdit(this);
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), this);
    EditYWYName->setFixedWidth(80);
    EditBillID->setFixedWidth(110);
    EditTrueContractNo->setFixedWidth(100);
    EditClientName->setMinimumWidth(120);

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
    filterBar->addWidget(cmdQuery);

    DBGridEh2 = new TDataGrid(this);
    GridColumn billID("BillID", QStringLiteral("业务号"), 110);
    billID.footer = GridFooter::fixed(QStringLiteral("合计"));
    GridColumn clientName("ClientName", QStringLiteral("客户名称"), 160);
    clientName.footer = GridFooter::count(QStringLiteral("0条"));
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
        {"PubContent", QStringLiteral("发布内容简述"), 200},
        {"Total", QStringLiteral("营业额"), 90, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
        {"PubContentFJName", "PubContentFJName", 40, Qt::AlignLeft, false},
    });
    DBGridEh2->setRecordSet(&m_list);

    auto *excel = new QAction(QStringLiteral("发送Excel"), DBGridEh2);
    auto *print = new QAction(QStringLiteral("打印"), DBGridEh2);
    DBGridEh2->addAction(excel);
    DBGridEh2->addAction(print);
    DBGridEh2->setContextMenuPolicy(Qt::ActionsContextMenu);

    cmdAddClient = new QPushButton(QStringLiteral("增加(&A)"), this);
    Button3 = new QPushButton(QStringLiteral("复制新增(&C)"), this);
    cmdEditClient = new QPushButton(QStringLiteral("修改(&E)"), this);
    cmdDeleteClient = new QPushButton(QStringLiteral("删除(&D)"), this);
    Button1 = new QPushButton(QStringLiteral("退出(&X)"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {cmdAddClient, Button3, cmdEditClient, cmdDeleteClient, Button1})
        buttons->addWidget(b);
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterBar);
    layout->addWidget(DBGridEh2, 1);
    layout->addLayout(buttons);
    resize(1000, 560);

    for (QLineEdit *box : {EditYWYName, EditBillID, EditTrueContractNo, EditClientName}) {
        connect(box, &QLineEdit::returnPressed, this, &TfrmContract::cmdQueryClick);
        box->installEventFilter(this);   // a double-click picks a salesperson
    }
    connect(chkDate, &QCheckBox::clicked, this, &TfrmContract::cmdQueryClick);
    connect(cmdQuery, &QPushButton::clicked, this, &TfrmContract::cmdQueryClick);
    connect(sbSelCWJB, &QToolButton::clicked, this, &TfrmContract::sbSelCWJBClick);
    connect(DBGridEh2, &TDataGrid::titleClicked, this, [this](int column) { SortGridByTitle(DBGridEh2, column); });
    connect(DBGridEh2, &TDataGrid::rowActivated, this, &TfrmContract::cmdEditClientClick);
    connect(excel, &QAction::triggered, this, &TfrmContract::Excel1Click);
    connect(print, &QAction::triggered, this, &TfrmContract::N24Click);
    connect(cmdAddClient, &QPushButton::clicked, this, &TfrmContract::cmdAddClientClick);
    connect(Button3, &QPushButton::clicked, this, &TfrmContract::Button3Click);
    connect(cmdEditClient, &QPushButton::clicked, this, &TfrmContract::cmdEditClientClick);
    connect(cmdDeleteClient, &QPushButton::clicked, this, &TfrmContract::cmdDeleteClientClick);
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
}

bool TfrmContract::eventFilter(QObject *watched, QEvent *event)
{
    // As the original window does: a double-click in any of the four text boxes, the
    // customer box included, opens the salesperson picker.
    if (event->type() == QEvent::MouseButtonDblClick
        && (watched == EditYWYName || watched == EditBillID || watched == EditTrueContractNo
            || watched == EditClientName)) {
        sbSelCWJBClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

contractlist::Filter TfrmContract::filter() const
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

bool TfrmContract::ReadyData(const QString &Condition, const db::Params &params)
{
    // The date condition comes first, then the filter texts.
    contractlist::Filter dates;
    dates.useDate = chkDate->isChecked();
    dates.start = dtStart->date();
    dates.end = dtEnd->date();
    db::Params all;
    const QString condition = contractlist::conditions(dates, all) + Condition;
    all += params;
    try {
        contractlist::open(m_list, condition, all);
    } catch (const db::DbError &) {
        m_list.close();   // an empty list, no message
    }
    return true;
}

void TfrmContract::cmdQueryClick()
{
    contractlist::Filter texts = filter();
    texts.useDate = false;   // ReadyData adds the date range
    db::Params params;
    const QString condition = contractlist::conditions(texts, params);
    ReadyData(condition, params);
}

void TfrmContract::sbSelCWJBClick()
{
    int id = 0;
    QString name;
    if (!SelectOperator(id, name))
        return;
    EditYWYName->setText(name);
    cmdQueryClick();
}

bool TfrmContract::hasRow() const
{
    return m_list.isOpen() && !m_list.isEmpty() && m_list.recNo() >= 0;
}

void TfrmContract::cmdAddClientClick()
{
    if (EditContract(-1, -1, QString()))
        cmdQueryClick();
}

void TfrmContract::Button3Click()
{
    if (!hasRow()) {
        dlg::information(QStringLiteral("没有选择可以复制的记录！"), this);
        return;
    }
    if (EditContract(-1, -1, m_list.text(QStringLiteral("BillID"))))
        cmdQueryClick();
}

void TfrmContract::cmdEditClientClick()
{
    if (!hasRow())
        return;
    if (EditContract(int(m_list.integer(QStringLiteral("ID"))), -1, QString()))
        cmdQueryClick();
}

void TfrmContract::cmdDeleteClientClick()
{
    if (!hasRow())
        return;
    if (m_list.integer(QStringLiteral("FinStu")) == 1) {
        dlg::warning(QStringLiteral("已经完成的合同不能删除！"), this);
        return;
    }
    if (!dlg::confirm(QStringLiteral("您确认删除选定合同资料吗？\n该合同对应的回款记录也将一并删除！"), this))
        return;

    const qint64 id = m_list.integer(QStringLiteral("ID"));
    contractlist::DeleteResult result;
    try {
        result = contractlist::deleteContract(DM->ADOLocal(), id);
    } catch (const db::DbError &e) {
        dlg::error(QStringLiteral("删除合同资料发生错误，合同及其回款记录都没有删除！\n") + e.message(), this);
        return;
    }
    switch (result) {
    case contractlist::DeleteResult::Finished:
        dlg::warning(QStringLiteral("已经完成的合同不能删除！"), this);
        break;
    case contractlist::DeleteResult::Missing:
        dlg::information(QStringLiteral("选定的合同已经不存在。"), this);
        break;
    case contractlist::DeleteResult::Deleted:
        break;
    }
    // The list shows what is stored now; the position stays near the deleted row.
    try {
        m_list.refresh();
    } catch (const db::DbError &) {
        m_list.close();
    }
}

void TfrmContract::Excel1Click()
{
    ExportGridToExcel(windowTitle(), DBGridEh2);
}

void TfrmContract::N24Click()
{
    PreviewDBGrid(windowTitle(), DBGridEh2, &m_list);
}

bool ShowContractList()
{
    if (!DatabaseReady())
        return false;
    TfrmContract *form = nullptr;
    try {
        form = new TfrmContract;
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
    form->ReadyData();
    ShowMdiChild(form);
    return true;
}
