/*
 * Maintains departments and their salespeople in one modal dialog, which also serves as a
 * salesperson picker. Two record sets on the local database feed two grids. Moving in the
 * department grid reloads the salesperson set through ReadyData1, and moving or reloading in the
 * salesperson set enables or disables the edit and delete buttons. Every change is written at once
 * and followed by a reload. Picker mode must be set before ReadyDepart, because the staff query
 * reads it; ShowOperators and SelectOperator keep that order and hand back the result.
 */
#include "uOperator.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "uDM.h"
#include "uGridHelpers.h"
#include "uOperatorEdit.h"
#include "uSelecctDepart.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

TfrmOperator::TfrmOperator(QWidget *parent)
    : QDialog(parent),
      m_departs(new RecordSet(DM->ADOLocal(), this)),
      m_staff(new RecordSet(DM->ADOLocal(), this)),
      m_departGrid(new TDataGrid),
      m_staffGrid(new TDataGrid)
{
    setWindowTitle(QStringLiteral("业务员信息管理"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    m_departs->setUpdateTable(QStringLiteral("TDepart"));
    m_staff->setUpdateTable(QStringLiteral("TEmployee"));

    // Departments
    m_departGrid->setColumns({{"DepartName", "部门名称", 150}, {"ID", "ID", 40, Qt::AlignLeft, false}});
    m_departGrid->setRecordSet(m_departs);
    m_departGrid->horizontalHeader()->setStretchLastSection(true);
    connect(m_departGrid, &TDataGrid::rowActivated, this, &TfrmOperator::btnEditDepartClick);
    // The set can report a current change without the department changing, so the staff are
    // reloaded only when the ID differs from the one last loaded. The field starts at -2, unlike
    // the -1 of an empty list, so the first report always loads.
    connect(m_departs, &RecordSet::currentChanged, this, [this] {
        if (currentDepartID() != m_loadedDepartID)
            ReadyData1();
    });
    // Not auto-default, so a focused button does not become the dialog's default and Enter does
    // not click it.
    auto button = [this](const char *text, void (TfrmOperator::*slot)()) {
        auto *b = new QPushButton(QString::fromUtf8(text));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_btnAddDepart = button("新增部门", &TfrmOperator::btnAddDepartClick);
    m_btnEditDepart = button("修改部门", &TfrmOperator::btnEditDepartClick);
    m_btnDeleteDepart = button("删除部门", &TfrmOperator::btnDeleteDepartClick);
    m_departButtons = new QWidget;
    auto *departButtons = new QHBoxLayout(m_departButtons);
    departButtons->setContentsMargins(0, 0, 0, 0);
    departButtons->addWidget(m_btnAddDepart);
    departButtons->addWidget(m_btnEditDepart);
    departButtons->addWidget(m_btnDeleteDepart);
    auto *departBox = new QGroupBox(QStringLiteral("部门"));
    auto *departLayout = new QVBoxLayout(departBox);
    departLayout->addWidget(m_departGrid);
    departLayout->addWidget(m_departButtons);

    // Salespeople
    m_staffGrid->setColumns({
        {"Name", "姓名", 70},
        {"Code", "简码", 60},
        {"Sex", "性别", 40, Qt::AlignCenter, true, {{0, "男"}, {1, "女"}}},
        {"Tel", "联系电话", 120},   // "0571-88888888" whole
        {"Address", "联系地址", 150},
        {"PostCode", "邮政编码", 60},
        {"EMail", "电子邮件", 120},
        {"IsSystemUser", "是否系统管理员", 90, Qt::AlignCenter, true, {{0, "否"}, {1, "是"}}},
        {"WorkStu", "在职状态", 60, Qt::AlignCenter, true, {{0, "离职"}, {1, "在职"}}},
        {"Desp", "备注", 150},
        {"ID", "ID", 40, Qt::AlignLeft, false},
        {"EmpType", "业务分类", 60, Qt::AlignCenter, false, {{0, "综合"}, {1, "出让"}, {2, "转让"}}},
        {"Pass", "密码", 60, Qt::AlignLeft, false},
    });
    m_staffGrid->setRecordSet(m_staff);
    connect(m_staffGrid, &TDataGrid::titleClicked, this, [this](int c) { SortGridByTitle(m_staffGrid, c); });
    connect(m_staffGrid, &TDataGrid::rowActivated, this, &TfrmOperator::staffActivated);
    // Both signals are needed: a row move and a full reload each change which row, if any, is
    // current.
    connect(m_staff, &RecordSet::currentChanged, this, &TfrmOperator::staffRowChanged);
    connect(m_staff, &RecordSet::reloaded, this, &TfrmOperator::staffRowChanged);
    auto *staffBox = new QGroupBox(QStringLiteral("业务员"));
    auto *staffLayout = new QVBoxLayout(staffBox);
    staffLayout->addWidget(m_staffGrid);

    auto *splitter = new QSplitter;
    splitter->addWidget(departBox);
    splitter->addWidget(staffBox);
    // Extra width goes to the salesperson box; the department box starts at 220 pixels.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 640});

    m_btnAdd = button("新增员工", &TfrmOperator::btnAddClick);
    m_btnEdit = button("修改员工", &TfrmOperator::btnEditClick);
    m_btnDelete = button("删除员工", &TfrmOperator::btnDeleteClick);
    m_btnChangeDepart = button("变更部门", &TfrmOperator::btnChangeDepartClick);
    m_btnSelect = button("选中(&S)", &TfrmOperator::btnSelectClick);
    m_btnExit = button("退出(&X)", &TfrmOperator::btnExitClick);
    m_btnSelect->hide();
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_btnAdd, m_btnEdit, m_btnDelete, m_btnChangeDepart})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_btnSelect);
    buttons->addWidget(m_btnExit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(880, 480);
}

TfrmOperator::~TfrmOperator() = default;

void TfrmOperator::setPickerMode(bool picker)
{
    // Must run before ReadyDepart, because ReadyData1 reads the flag to limit the list to employed
    // staff.
    m_picker = picker;
    for (QWidget *w : {static_cast<QWidget *>(m_btnAdd), static_cast<QWidget *>(m_btnEdit),
                       static_cast<QWidget *>(m_btnDelete), static_cast<QWidget *>(m_btnChangeDepart),
                       m_departButtons})
        w->setVisible(!picker);
    m_btnSelect->setVisible(picker);
    setWindowTitle(picker ? QStringLiteral("选择操作员") : QStringLiteral("业务员信息管理"));
}

bool TfrmOperator::ReadyDepart()
{
    if (!OpenDepartList(*m_departs, this))
        return false;
    ReadyData1();
    // Column widths are fitted once here, to the staff of the first current department.
    FitGridColumnsToValues(m_staffGrid);
    return true;
}

void TfrmOperator::ReadyData1()
{
    // Closing first leaves the grid empty when no department is current or the query fails. The
    // loaded ID is recorded even then, as -1 for no department.
    m_staff->close();
    m_loadedDepartID = currentDepartID();
    if (!hasDepart()) {
        // With no staff row, staffRowChanged enables edit and delete again; their handlers check
        // for a row themselves.
        staffRowChanged();
        return;
    }
    QString sql = QStringLiteral("select * from TEmployee where DepartID=?");
    // Picker mode lists only staff whose WorkStu is 1, the value the grid shows as 在职.
    if (m_picker)
        sql += QStringLiteral(" and WorkStu=1 ");
    sql += QStringLiteral(" Order by Code");
    m_staff->setSql(sql, {m_loadedDepartID});
    try {
        m_staff->open();
    } catch (const db::DbError &) {
        m_staff->close();
        dlg::error(QStringLiteral("读取数据发生错误！"), this);
    }
    staffRowChanged();
}

int TfrmOperator::currentDepartID() const
{
    // Gives -1 when there is no current department row, which the reload check in the constructor
    // and ReadyData1 rely on.
    return hasDepart() ? int(m_departs->integer("ID")) : -1;
}

bool TfrmOperator::hasDepart() const
{
    return m_departs->isOpen() && !m_departs->isEmpty() && m_departs->recNo() >= 0;
}

bool TfrmOperator::hasStaff() const
{
    return m_staff->isOpen() && !m_staff->isEmpty() && m_staff->recNo() >= 0;
}

void TfrmOperator::staffRowChanged()
{
    // An administrator's row can be neither changed nor deleted here.
    const bool admin = hasStaff() && m_staff->integer("IsSystemUser") == 1;
    m_btnEdit->setEnabled(!admin);
    m_btnDelete->setEnabled(!admin);
}

void TfrmOperator::staffActivated()
{
    // Activating a row picks it in picker mode and opens the editor otherwise.
    if (m_picker)
        btnSelectClick();
    else
        btnEditClick();
}

// ---- departments

void TfrmOperator::btnAddDepartClick()
{
    if (m_picker)
        return;
    QString name;
    // Cancelling the prompt or entering an empty name adds nothing.
    if (!dlg::input(QStringLiteral("请输入部门名称"), QStringLiteral("请输入部门名称："), name, this) ||
        name.isEmpty())
        return;
    try {
        m_departs->append();
        m_departs->setValue("DepartName", name);
        m_departs->applyUpdates();
    } catch (const db::DbError &) {
        m_departs->cancelUpdates();   // failures here are not reported
    }
    // Reloads the staff for whichever department is current after the append.
    ReadyData1();
}

void TfrmOperator::btnEditDepartClick()
{
    if (m_picker || !hasDepart())
        return;
    QString name = m_departs->text("DepartName");
    if (!dlg::input(QStringLiteral("请输入部门名称"), QStringLiteral("请输入部门名称："), name, this) ||
        name.isEmpty())
        return;
    try {
        m_departs->setValue("DepartName", name);
        m_departs->applyUpdates();
    } catch (const db::DbError &) {
        m_departs->cancelUpdates();
    }
}

void TfrmOperator::btnDeleteDepartClick()
{
    if (m_picker || !hasDepart())
        return;
    // Counted inside the deleting transaction, so that a salesperson another program
    // adds to the department meanwhile keeps it.
    const int depart = currentDepartID();
    DeleteCurrentRow(*m_departs, this, [depart] {
        const qint64 staff =
            DM->valueChecked(QStringLiteral("select count(*) from TEmployee where DepartID=?"), {depart}).toLongLong();
        return staff > 0 ? QStringLiteral("部门下有人员！") : QString();
    });
    ReadyData1();
}

// ---- salespeople

void TfrmOperator::btnAddClick()
{
    if (m_picker)
        return;
    if (!hasDepart()) {
        dlg::information(QStringLiteral("请首先增加部门！"), this);
        return;
    }
    // -1 opens the editor for a new salesperson in the current department; the list is reloaded
    // only when the editor saved.
    if (ShowOperatorEdit(-1, currentDepartID()))
        ReadyData1();
}

void TfrmOperator::btnEditClick()
{
    if (m_picker)
        return;
    if (!hasDepart()) {
        dlg::information(QStringLiteral("请首先增加部门！"), this);
        return;
    }
    // The button's enabled state stands for the administrator flag, kept by staffRowChanged, so an
    // activated administrator row opens nothing.
    if (!m_btnEdit->isEnabled())
        return;   // a system administrator
    if (!hasStaff()) {
        dlg::information(QStringLiteral("没有资料可查看/修改！"), this);
        return;
    }
    // The ID is read before ReadyData1 closes the set, and used afterwards to find the row again.
    const int id = int(m_staff->integer("ID"));
    if (ShowOperatorEdit(id, currentDepartID())) {
        ReadyData1();
        // Linear search of the reloaded rows. If the row is no longer listed, the current row
        // stays where the reload left it.
        for (int r = 0; r < m_staff->recordCount(); ++r)
            if (m_staff->value(r, "ID").toInt() == id) {
                m_staff->setRecNo(r);
                break;
            }
    }
}

void TfrmOperator::btnDeleteClick()
{
    if (m_picker)
        return;
    if (!hasStaff()) {
        dlg::information(QStringLiteral("没有可删除的信息！"), this);
        return;
    }
    if (!m_btnDelete->isEnabled())
        return;   // a system administrator
    const int id = int(m_staff->integer("ID"));
    const QString name = m_staff->text("Name");
    try {
        // Contracts first, then the ad spaces the salesperson is responsible for.
        for (const char *sql : {"Select count(*) from TContract where SalerID=?",
                                "Select count(*) from TGGP where SalerID=?"})
            if (DM->valueChecked(QString::fromLatin1(sql), {id}).toLongLong() > 0) {
                dlg::warning(QStringLiteral("选定业务员资料已经在操作日志中使用，不能删除！"), this);
                return;
            }
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("删除业务员资料发生错误!"), this);
        return;
    }
    if (!dlg::confirmWarning(QStringLiteral("您确认删除选定信息[%1]吗？").arg(name), this))
        return;
    // No further check is passed here; the references were counted above.
    DeleteCurrentRow(*m_staff, this);
}

void TfrmOperator::btnChangeDepartClick()
{
    if (m_picker || !hasStaff())
        return;
    int departID = 0;
    QString departName;
    if (!SelectDepart(departID, departName))
        return;
    try {
        m_staff->setValue("DepartID", departID);
        m_staff->applyUpdates();
    } catch (const db::DbError &) {
        m_staff->cancelUpdates();
        dlg::error(QStringLiteral("存储数据发生错误！"), this);
        return;
    }
    // The list is filtered on the shown department, so after a move from department 3 to 5 the
    // person no longer appears while 3 is current.
    ReadyData1();
}

void TfrmOperator::btnSelectClick()
{
    if (!m_picker || !hasStaff())
        return;
    // The pick is stored before accept, so SelectOperator can read it after exec returns.
    m_pickedID = int(m_staff->integer("ID"));
    m_pickedName = m_staff->text("Name");
    accept();
}

void TfrmOperator::btnExitClick()
{
    // Goes through the reject override, so leaving by this button also clears any pick.
    reject();
}

void TfrmOperator::reject()
{
    // Reset here so that Esc, the close box and the exit button all leave ID -1 and an empty name.
    m_pickedID = -1;
    m_pickedName.clear();
    QDialog::reject();
}

bool ShowOperators()
{
    if (!DatabaseReady())
        return false;
    TfrmOperator form;
    if (!form.ReadyDepart())
        return false;
    // True whatever way the window is closed; false only when the database or the departments were
    // not ready.
    form.exec();
    return true;
}

bool SelectOperator(int &ID, QString &Name)
{
    if (!DatabaseReady())
        return false;
    TfrmOperator form;
    // Set before ReadyDepart, so that the first staff load is already limited to employed staff.
    form.setPickerMode(true);
    if (!form.ReadyDepart())
        return false;
    form.exec();
    ID = form.pickedID();
    Name = form.pickedName();
    // A rejected dialog left -1, so the result is false; an accepted pick gives the row's ID.
    return ID >= 0;
}
