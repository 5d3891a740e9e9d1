/*
 * A dialog that lists maintenance records of TXZDetail in a TDataGrid, filtered by a registration
 * period, a space code or name, and content text. ReadyData builds the SQL from the filter widgets
 * through xz::listSql and reopens one RecordSet that the grid shows. The add, edit and delete
 * commands work on that set's current row, and add and edit run the query again only after a saved
 * dialog. ShowXZList presets the space code and shows the dialog only when the first read
 * succeeds.
 */
#include "uXZList.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "XZRecord.h"
#include "uDM.h"
#include "uListFrame.h"
#include "uXZEdit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

TfrmXZList::TfrmXZList(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("修整情况表"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

    chkDate = new QCheckBox(QStringLiteral("登记期间"), this);
    chkDate->setChecked(true);
    dtStart = new TDateTimePicker(this);
    dtEnd = new TDateTimePicker(this);
    const double now = dt::fromDateTime(Clock::now());
    dtStart->setValue(now - 30);
    dtEnd->setValue(now);
    EditGGp = new QLineEdit(this);
    EditXDDesp = new QLineEdit(this);
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), this);

    auto *filters = new TFilterBar(this);
    filters->addPeriod(chkDate, dtStart, dtEnd, 12);
    filters->add(QStringLiteral("广告位编码/名称"), EditGGp, 1);
    filters->add(QStringLiteral("休整内容"), EditXDDesp, 1);
    filters->addWidget(cmdQuery);

    DBGridEh1 = new TDataGrid(this);
    // ID, GGPID, Recorder and OpName are built hidden (the fifth value false); the edit command
    // reads ID from the record set, not from the grid.
    DBGridEh1->setColumns({
        {"ID", "ID", 40, Qt::AlignLeft, false},
        {"GGPID", "GGPID", 40, Qt::AlignLeft, false},
        {"OcrTime", "登记时间", 110, Qt::AlignLeft, true, {}, "yyyy-MM-dd hh"},
        {"Recorder", "Recorder", 40, Qt::AlignLeft, false},
        {"OpName", "登记人", 70, Qt::AlignLeft, false},
        {"GGPCode", "广告位编码", 100},
        {"Address", "广告位位置", 200},
        {"AreaClass", "所属区域", 90},
        {"XZContent", "休整说明", 300},
    });
    m_frame = new TListFrame(this, DBGridEh1);
    // Changes in the two text filters and the query button all run cmdQueryClick.
    m_frame->requeryOn({EditGGp, EditXDDesp, cmdQuery}, [this] { cmdQueryClick(); });
    m_frame->sortOnTitle();
    // A double-click, or Enter on a row (both emit rowActivated), opens the same edit dialog as
    // the button.
    connect(DBGridEh1, &TDataGrid::rowActivated, this, &TfrmXZList::cmdEditClick);

    cmdYS = m_frame->command(QStringLiteral("新增"), [this] { cmdYSClick(); });
    cmdEdit = m_frame->command(QStringLiteral("查看/跟踪"), [this] { cmdEditClick(); });
    cmdDel = m_frame->command(QStringLiteral("删除"), [this] { cmdDelClick(); });
    Button2 = m_frame->command(QStringLiteral("发送Excel"), [this] { Button2Click(); });
    Button4 = m_frame->command(QStringLiteral("打印"), [this] { Button4Click(); });
    Button3 = m_frame->closeButton();
    m_frame->setButtonsAutoDefault(false);
    m_frame->stack(filters, DBGridEh1, TListFrame::buttonRow({cmdYS, cmdEdit, cmdDel, Button2, Button4}, {Button3}));
    resize(900, 520);
}

TfrmXZList::~TfrmXZList() = default;

void TfrmXZList::setPresetCode(const QString &code)
{
    m_presetCode = code;
    EditGGp->setText(code);
}

bool TfrmXZList::ReadyData(const QString &extraWhere)
{
    xz::ListFilter filter;
    filter.space = EditGGp->text();
    filter.content = EditXDDesp->text();
    filter.usePeriod = chkDate->isChecked();
    filter.start = dtStart->date();
    filter.end = dtEnd->date();
    db::Params params;
    QString sql = xz::listSql(filter, params);
    // extraWhere is spliced in after the literal " where 1=1 " of the generated SQL. For example,
    // "and GGPID=5" gives " where 1=1 and GGPID=5 ". Without that exact text in the SQL, nothing
    // is added.
    if (!extraWhere.isEmpty())
        sql.replace(QStringLiteral(" where 1=1 "), QStringLiteral(" where 1=1 ") + extraWhere + QLatin1Char(' '));
    try {
        // The set is created and bound to the grid only once; later reads close and reopen the
        // same set, and the grid follows its reload.
        if (!m_query) {
            m_query = new RecordSet(DM->ADOLocal(), this);
            m_query->setUpdateTable(QStringLiteral("TXZDetail"));
            DBGridEh1->setRecordSet(m_query);
        }
        m_query->close();
        m_query->setSql(sql, params);
        m_query->open();
    } catch (const db::DbError &) {
        // After a failed read the set is closed, so the grid shows no rows.
        if (m_query)
            m_query->close();
        dlg::error(QString::fromUtf8(xz::kListFailedMessage), this);
        return false;
    }
    return true;
}

void TfrmXZList::cmdQueryClick()
{
    ReadyData();
}

void TfrmXZList::cmdYSClick()
{
    // A new record starts from the list's preset code; the list is read again only when the record
    // was saved.
    if (EditXZ(-1, m_presetCode))
        ReadyData();
}

void TfrmXZList::cmdEditClick()
{
    if (!m_frame->hasRow())
        return;
    // The current row of the record set is the one selected in the grid, since TDataGrid keeps the
    // two in step.
    const qint64 id = m_query->integer("ID");
    if (EditXZ(int(id), m_presetCode))
        m_frame->requeryAt([this] { ReadyData(); }, id);
}

void TfrmXZList::cmdDelClick()
{
    if (!m_frame->hasRow())
        return;
    if (!dlg::confirm(QStringLiteral("您确认删除选定休整记录资料吗？"), this))
        return;
    try {
        // The pending delete is written at once with applyUpdates.
        m_query->deleteRow();
        m_query->applyUpdates();
    } catch (const db::DbError &e) {
        // The row stays. Another program holding the database is worth a word (nothing
        // was deleted); other failures are not reported.
        const int row = m_query->recNo();
        // The pending delete is cancelled and the previous position restored, so the row stays
        // current.
        m_query->cancelUpdates();
        m_query->setRecNo(row);
        if (e.isBusy())
            dlg::error(QString::fromUtf8(dlg::kDatabaseBusy), this);
    }
}

void TfrmXZList::Button2Click()
{
    m_frame->exportList();
}

void TfrmXZList::Button4Click()
{
    m_frame->printList();
}

bool ShowXZList(const QString &GGPCode)
{
    TfrmXZList form;
    form.setPresetCode(GGPCode);
    if (!form.ReadyData())
        return false;
    form.exec();
    return true;
}
