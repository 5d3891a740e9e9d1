/*
 * A customer picker. SelectYSClient checks the connection, loads the customer list through
 * ReadyDepart and runs the dialog. It then hands back the ID and name of the row chosen by 选中(&S)
 * or by activating a row. A failed load or a database error shows one message and returns false,
 * and closing with 退出(&X) also returns false.
 */
#include "uSelectYSClient.h"

#include "ClientGGPData.h"
#include "DataGrid.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "uDM.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSelectYSClient::TfrmSelectYSClient(QWidget *parent) : QDialog(parent), m_list(DM->ADOLocal())
{
    setWindowTitle(QStringLiteral("选择演示目标客户"));
    auto *group = new QGroupBox(QStringLiteral("客户名称"), this);
    DBGridEh1 = new TDataGrid(group);
    DBGridEh1->setColumns({
        {"ClientName", QStringLiteral("客户名称"), 240},
        {"ClientID", "ClientID", 40, Qt::AlignLeft, false},
    });
    DBGridEh1->setRecordSet(&m_list);
    DBGridEh1->setFixedSize(300, 260);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(DBGridEh1);

    cmdSelect = new QPushButton(QStringLiteral("选中(&S)"), this);
    cmdClose = new QPushButton(QStringLiteral("退出(&X)"), this);
    cmdSelect->setAutoDefault(false);
    cmdClose->setAutoDefault(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(ButtonRow({cmdSelect, cmdClose}));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(DBGridEh1, &TDataGrid::rowActivated, this, &TfrmSelectYSClient::cmdSelectClick);
    connect(cmdSelect, &QPushButton::clicked, this, &TfrmSelectYSClient::cmdSelectClick);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmSelectYSClient::ReadyDepart()
{
    try {
        clientggp::openCustomers(m_list);
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"), this);
        return false;
    }
    return true;
}

void TfrmSelectYSClient::cmdSelectClick()
{
    // With an empty list or no current row the click does nothing and the dialog stays open.
    if (m_list.isEmpty() || m_list.recNo() < 0)
        return;
    // The ID and name are copied from the current row into members, which SelectYSClient reads
    // after exec returns.
    m_chosenID = int(m_list.integer(QStringLiteral("ClientID")));
    m_chosenName = m_list.text(QStringLiteral("ClientName"));
    m_chosen = true;
    accept();
}

bool SelectYSClient(int &ClientID, QString &ClientName)
{
    // Checked first because the dialog's constructor takes DM->ADOLocal().
    if (!DM || !DM->connected()) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
    try {
        TfrmSelectYSClient frm;
        if (!frm.ReadyDepart())
            return false;
        frm.exec();
        // Both variables are assigned whether or not a row was chosen; only the return value says
        // whether they hold a choice.
        ClientID = frm.chosenID();
        ClientName = frm.chosenName();
        return frm.chosen();
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
}
