/*
 * A two-pane window: the left pane lists the customers that have demo ad spaces assigned, and the
 * right pane lists the spaces of the selected customer. Any change of current row or reload of
 * m_customers runs ReadyDetail, which reopens m_spaces for that customer or closes it. The add and
 * delete buttons write through the clientggp functions, then reread the affected list and reselect
 * a row by key. ShowClientGGP opens the window as a list child and fills it with ReadyData.
 */
#include "uClientGGP.h"

#include "ClientGGPData.h"
#include "DataGrid.h"
#include "Dialogs.h"
#include "uCLientList.h"
#include "uDM.h"
#include "uListFrame.h"
#include "uGridHelpers.h"
#include "uMain.h"
#include "uOpeners.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The right pane's title while no customer is current; ReadyDetail restores it.
const QString kNoCustomerCaption = QStringLiteral("顾客XXX设定的演示广告位");
const QString kDeleteFailed = QStringLiteral("删除数据失败！");
}

TfrmClientGGP::TfrmClientGGP(QWidget *parent)
    : QWidget(parent), m_customers(DM->ADOLocal()), m_spaces(DM->ADOLocal())
{
    setWindowTitle(QStringLiteral("为顾客指定演示介绍广告位{这里设置的数据仅当参数设置中，"
                                  "按顾客过滤设置为[启动选择目标顾客]的时候生效}"));
    buildUi();
}

void TfrmClientGGP::buildUi()
{
    GroupBox1 = new QGroupBox(QStringLiteral("需要指定演示的顾客"), this);
    DBGridEh2 = new TDataGrid(GroupBox1);
    DBGridEh2->setColumns({
        {"ClientName", QStringLiteral("客户名称"), 180},
        {"ClientID", "ClientID", 40, Qt::AlignLeft, false},
    });
    DBGridEh2->setRecordSet(&m_customers);
    Button1 = new QPushButton(QStringLiteral("新增"), GroupBox1);
    Button4 = new QPushButton(QStringLiteral("删除"), GroupBox1);
    auto *leftLayout = new QVBoxLayout(GroupBox1);
    leftLayout->addWidget(DBGridEh2, 1);
    auto *leftButtons = new QHBoxLayout;
    leftButtons->addWidget(Button1);
    leftButtons->addWidget(Button4);
    leftButtons->addStretch();
    leftLayout->addLayout(leftButtons);

    GroupBox2 = new QGroupBox(kNoCustomerCaption, this);
    DBGridEh1 = new TDataGrid(GroupBox2);
    DBGridEh1->setColumns({
        {"GGPCode", QStringLiteral("广告位编码"), 90},
        {"MideaType", QStringLiteral("媒体类别"), 80},
        {"MideaStyle", QStringLiteral("样式"), 70},
        {"AreaClass", QStringLiteral("区域"), 80},
        {"Address", QStringLiteral("详细地址"), 200},
        {"ASize", QStringLiteral("规格型号"), 80},
        {"GGPID", "GGPID", 40, Qt::AlignLeft, false},
    });
    DBGridEh1->setRecordSet(&m_spaces);
    Button2 = new QPushButton(QStringLiteral("新增广告位"), GroupBox2);
    Button3 = new QPushButton(QStringLiteral("删除广告位"), GroupBox2);
    Button5 = new QPushButton(QStringLiteral("退出"), GroupBox2);
    auto *rightButtons = new QHBoxLayout;
    rightButtons->addStretch();
    rightButtons->addWidget(Button2);
    rightButtons->addWidget(Button3);
    rightButtons->addWidget(Button5);
    auto *rightLayout = new QVBoxLayout(GroupBox2);
    rightLayout->addWidget(DBGridEh1, 1);
    rightLayout->addLayout(rightButtons);

    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    // Spaces are picked in the catalogue; without it there is nothing to add.
    Button2->setEnabled(bool(openers::SelectOneGGP));

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(GroupBox1, 1);
    // The space list gets three times the width of the customer list.
    layout->addWidget(GroupBox2, 3);
    resize(960, 520);

    // Both a move and a reload of the customer list refresh the right pane.
    connect(&m_customers, &RecordSet::currentChanged, this, &TfrmClientGGP::ReadyDetail);
    connect(&m_customers, &RecordSet::reloaded, this, &TfrmClientGGP::ReadyDetail);
    connect(DBGridEh1, &TDataGrid::titleClicked, this, [this](int column) { SortGridByTitle(DBGridEh1, column); });
    connect(Button1, &QPushButton::clicked, this, &TfrmClientGGP::Button1Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmClientGGP::Button4Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmClientGGP::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmClientGGP::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &QWidget::close);
}

void TfrmClientGGP::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmClientGGP::hasCustomer() const
{
    // True only with an open, non-empty list that has a current row; each action on a customer
    // checks this first.
    return m_customers.isOpen() && !m_customers.isEmpty() && m_customers.recNo() >= 0;
}

bool TfrmClientGGP::ReadyData()
{
    // Always returns true. On a read failure the list is closed and ReadyDetail is called
    // directly, so the right pane is cleared to match.
    try {
        clientggp::openCustomers(m_customers);
    } catch (const db::DbError &) {
        m_customers.close();
        ReadyDetail();
    }
    return true;
}

void TfrmClientGGP::ReadyDetail()
{
    if (!hasCustomer()) {
        GroupBox2->setTitle(kNoCustomerCaption);
        m_spaces.close();
        return;
    }
    // The pane title names the current customer, and a failed read leaves the space list closed.
    GroupBox2->setTitle(QStringLiteral("顾客[") + m_customers.text(QStringLiteral("ClientName"))
                        + QStringLiteral("]的演示广告位"));
    try {
        clientggp::openSpaces(m_spaces, m_customers.integer(QStringLiteral("ClientID")));
    } catch (const db::DbError &) {
        m_spaces.close();
    }
}

void TfrmClientGGP::Button1Click()
{
    int id = 0;
    QString name;
    // The picker also allows adding or editing customers; cancelling it adds nothing.
    if (!SelectOrEditClient(id, name))
        return;
    try {
        // A customer who is already listed gets a warning, and the list is not reread. A storage
        // error shows its message, and the list is still reread.
        if (clientggp::addCustomer(DM->ADOLocal(), id, name) == clientggp::AddResult::AlreadyThere) {
            dlg::warning(QStringLiteral("选定客户记录已经存在！"), this);
            return;
        }
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("存储数据发生错误！"), this);
    }
    ReadyData();
    // The new customer becomes the selected one.
    SelectRowByKey(m_customers, QStringLiteral("ClientID"), qint64(id));
}

void TfrmClientGGP::Button4Click()
{
    if (!hasCustomer())
        return;
    const QString name = m_customers.text(QStringLiteral("ClientName"));
    if (!dlg::confirm(QStringLiteral("您确认删除选定客户[") + name + QStringLiteral("]的演示广告位定义吗？"), this,
                      QString(), false))
        return;
    const QString key = QStringLiteral("ClientID");
    // The row to highlight after deletion is taken while the row still exists; on failure the same
    // row is highlighted again.
    QVariant highlight = KeyAfterDelete(m_customers, key);
    try {
        clientggp::removeCustomer(DM->ADOLocal(), m_customers.integer(key));
    } catch (const db::DbError &e) {
        dlg::saveFailed(kDeleteFailed, e, this);
        highlight = m_customers.value(key);
    }
    ReadyData();
    SelectRowByKey(m_customers, key, highlight);
}

void TfrmClientGGP::Button2Click()
{
    if (!hasCustomer()) {
        dlg::information(QStringLiteral("请首先增加或选定演示的顾客对象！"), this);
        return;
    }
    if (!openers::SelectOneGGP)
        return;
    int ggpID = 0;
    QString code, address;
    if (!openers::SelectOneGGP(ggpID, code, address))
        return;
    try {
        clientggp::addSpace(DM->ADOLocal(), m_customers.integer(QStringLiteral("ClientID")), ggpID);
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("存储数据发生错误！"), this);
    }
    ReadyDetail();
}

void TfrmClientGGP::Button3Click()
{
    if (!m_spaces.isOpen() || m_spaces.isEmpty() || m_spaces.recNo() < 0)
        return;
    const QString address = m_spaces.text(QStringLiteral("Address"));
    if (!dlg::confirm(QStringLiteral("您确认删除选定广告位[") + address + QStringLiteral("]吗？"), this, QString(),
                      false))
        return;
    // Spaces are deleted and reselected by rowid, because the same GGPID can appear in more than
    // one row.
    const QString key = QStringLiteral("rowid");
    QVariant highlight = KeyAfterDelete(m_spaces, key);
    try {
        clientggp::removeSpace(DM->ADOLocal(), m_spaces.value(key).toLongLong());
    } catch (const db::DbError &e) {
        dlg::saveFailed(kDeleteFailed, e, this);
        highlight = m_spaces.value(key);
    }
    // Only the space list is reread, and the current customer stays.
    ReadyDetail();
    SelectRowByKey(m_spaces, key, highlight);
}

bool ShowClientGGP()
{
    if (!DatabaseReady())
        return false;
    // ReadyData runs on the new child before it is shown.
    return ShowNewListChild<TfrmClientGGP>([](TfrmClientGGP &form) { form.ReadyData(); });
}
