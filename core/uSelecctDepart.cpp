/*
 * Shows the department list in a grid and lets the user pick one row, either with the select
 * button or by activating the row. SelectDepart checks the database and loads the list through
 * ReadyDepart before the dialog runs, then reads the pick afterwards. m_cancelled stays true
 * unless btnSelectClick accepted, so closing the window or pressing exit yields 0 and empty text.
 */
#include "uSelecctDepart.h"
#include "EditBoxes.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "uDM.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSelecctDepart::TfrmSelecctDepart(QWidget *parent)
    : QDialog(parent), m_departs(new RecordSet(DM->ADOLocal(), this)), m_grid(new TDataGrid)
{
    setWindowTitle(QStringLiteral("选择部门"));
    auto *group = new QGroupBox(QStringLiteral("部门档案"));
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_grid);
    m_grid->setColumns({{"DepartName", "部门名称", 220}, {"ID", "ID", 40, Qt::AlignLeft, false}});
    m_grid->setRecordSet(m_departs);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    connect(m_grid, &TDataGrid::rowActivated, this, &TfrmSelecctDepart::btnSelectClick);

    auto *btnSelect = new QPushButton(QStringLiteral("选中(&S)"));
    auto *btnExit = new QPushButton(QStringLiteral("退出(&X)"));
    // With auto-default off, neither button becomes the dialog's default when it takes focus, so
    // Enter does not press one of them by itself.
    btnSelect->setAutoDefault(false);
    btnExit->setAutoDefault(false);
    connect(btnSelect, &QPushButton::clicked, this, &TfrmSelecctDepart::btnSelectClick);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = ButtonRow({btnSelect, btnExit});

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(300, 360);
}

bool OpenDepartList(RecordSet &departs, QWidget *parent)
{
    departs.setSql(QString::fromLatin1(kDepartListSql));
    try {
        departs.open();
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"), parent);
        return false;
    }
    return true;
}

bool TfrmSelecctDepart::ReadyDepart()
{
    return OpenDepartList(*m_departs, this);
}

void TfrmSelecctDepart::btnSelectClick()
{
    // Nothing is picked when the list failed to open or has no rows, and the dialog then stays
    // open.
    if (!m_departs->isOpen() || m_departs->isEmpty())
        return;
    m_pickedID = int(m_departs->integer("ID"));
    m_pickedName = m_departs->text("DepartName");
    m_cancelled = false;
    accept();
}

bool SelectDepart(int &ID, QString &Name)
{
    if (!DatabaseReady())
        return false;
    TfrmSelecctDepart form;
    if (!form.ReadyDepart())
        return false;
    form.exec();
    // A cancelled dialog reports ID 0 and an empty name, matching the false return.
    ID = form.cancelled() ? 0 : form.pickedID();
    Name = form.cancelled() ? QString() : form.pickedName();
    return !form.cancelled();
}
