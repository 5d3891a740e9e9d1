/*
 * Shows the prospect list, with a filter bar above it and the tracking records of the current
 * prospect below. A query runs through cmdQueryClick, which turns the salesperson and name boxes
 * into a condition and passes it to ReadyData. ReadyData adds the conditions of the remaining
 * filters, using today's date, and reopens m_list together with m_lastTrack. Whenever m_list's
 * current row changes or the list is reloaded, readTracks reopens m_tracks for the current ID. The
 * command buttons open the tracking editor, delete a prospect or start a contract, and the list is
 * requeried or refreshed through the list frame afterwards.
 */
#include "uPreClientList.h"

#include "ClientListQuery.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "uCLientList.h"
#include "uClientTrackEdit.h"
#include "uContractEdit.h"
#include "uDM.h"
#include "uListFrame.h"
#include "uMain.h"
#include "uPub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The last entry of the status and level lists: no condition.
int chosenOrAll(const QComboBox *box)
{
    // The index itself is the condition value, with -1 meaning no condition, both for the appended
    // 全部 and for no selection; e.g. three names plus 全部 give count 4, so index 3 yields -1 and
    // index 1 yields 1.
    const int index = box->currentIndex();
    return index < 0 || index == box->count() - 1 ? -1 : index;
}

}  // namespace

TfrmPreClientList::TfrmPreClientList(QWidget *parent)
    : QWidget(parent), m_list(DM->ADOLocal()), m_lastTrack(DM->ADOLocal()), m_tracks(DM->ADOLocal())
{
    setWindowTitle(QStringLiteral("潜在顾客跟踪"));
    buildUi();
}

void TfrmPreClientList::buildUi()
{
    // The level names are read once, and the combo and the grid codes both use this list, so an
    // index in cmbYXClass matches the YXClass code shown in the grid.
    const QStringList levels = preclient::levelNames(YXClassList);

    chkDate = new QCheckBox(QStringLiteral("登记期间"), this);
    dtStart = new TDateTimePicker(this);
    // The default period is the last 60 days up to today; it is only used when 登记期间 is ticked and
    // 需立即跟踪 is not.
    dtStart->setDate(Clock::today().addDays(-60));
    dtEnd = new TDateTimePicker(this);
    dtEnd->setDate(Clock::today());
    cmbTrackStu = new QComboBox(this);
    cmbTrackStu->addItems(preclient::trackStuNames() << QStringLiteral("全部"));
    // Starts on the Tracking status, which matches the 需立即跟踪 box being ticked below.
    cmbTrackStu->setCurrentIndex(preclient::Tracking);
    EditSalerName = new QLineEdit(this);
    EditSalerName->setFixedWidth(80);
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setText(QStringLiteral("…"));
    SpeedButton2->setToolTip(QStringLiteral("选择业务员"));
    EditClientName = new QLineEdit(this);
    EditClientName->setMinimumWidth(120);
    cmbYXClass = new QComboBox(this);
    cmbYXClass->addItems(QStringList(levels) << QStringLiteral("全部"));
    // Selects 全部, the appended last entry, so the intention level sets no condition at first.
    cmbYXClass->setCurrentIndex(cmbYXClass->count() - 1);
    chkNeedTrack = new QCheckBox(QStringLiteral("需立即跟踪"), this);
    chkNeedTrack->setChecked(true);
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), this);

    auto *filterBar = new TFilterBar(this);
    filterBar->addPeriod(chkDate, dtStart, dtEnd);
    filterBar->add(QStringLiteral("跟踪状态"), cmbTrackStu);
    filterBar->add(QStringLiteral("业务员"), EditSalerName);
    filterBar->addWidget(SpeedButton2);
    filterBar->add(QStringLiteral("客户名称"), EditClientName, 1);
    filterBar->add(QStringLiteral("意向等级"), cmbYXClass);
    filterBar->addWidget(chkNeedTrack);
    filterBar->addWidget(cmdQuery);

    DBGridEh1 = new TDataGrid(this);
    GridColumn trackStu("TrackStu", QStringLiteral("跟踪状态"), 70, Qt::AlignLeft, true,
                        GridCodesOf(preclient::trackStuNames()));
    trackStu.footer = GridFooter::fixed(QStringLiteral("合计"));
    GridColumn name("Name", QStringLiteral("客户名称"), 150);
    name.footer = GridFooter::count(QStringLiteral("0条"));
    DBGridEh1->setColumns({
        {"ID", "ID", 40, Qt::AlignLeft, false},
        trackStu,
        {"YXClass", QStringLiteral("意向等级"), 60, Qt::AlignLeft, true, GridCodesOf(levels)},
        {"SalerName", QStringLiteral("业务员"), 70},
        {"ClientType", QStringLiteral("客户类型"), 70, Qt::AlignLeft, true, GridCodesOf(preclient::clientTypeNames())},
        name,
        {"LastTrackDesp", QStringLiteral("最近跟踪说明"), 180},
        {"TrackDate", QStringLiteral("下次跟踪时间"), 85, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
        {"Sex", QStringLiteral("性别"), 40, Qt::AlignLeft, true, GridCodesOf(preclient::sexNames())},
        {"Tel", QStringLiteral("电话"), 120},   // "0571-88888888" whole
        {"Mobile", QStringLiteral("手机"), 100},
        {"Fax", QStringLiteral("传真"), 80},
        {"Address", QStringLiteral("联系地址"), 150},
        {"SFSn", QStringLiteral("身份证"), 120},
        {"JGSn", QStringLiteral("组织机构代码"), 100},
        {"PostCode", QStringLiteral("邮政编码"), 60},
        {"EMail", QStringLiteral("电子邮件"), 110},
        {"TaxCode", QStringLiteral("税号"), 100},
        {"Bank", QStringLiteral("开户行"), 100},
        {"BankNo", QStringLiteral("银行帐号"), 110},
        {"Desp", QStringLiteral("备注"), 100},
        {"RecordDate", QStringLiteral("登记日期"), 85, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
    });
    // The grid reads straight from m_list, so reopening m_list is what refreshes it.
    DBGridEh1->setRecordSet(&m_list);
    m_frame = new TListFrame(this, DBGridEh1);

    DBGridEh2 = new TDataGrid(this);
    DBGridEh2->setColumns({
        {"TrackDate", QStringLiteral("跟踪日期"), 85, Qt::AlignCenter, true, {}, "yyyy-MM-dd"},
        {"TrackDesp", QStringLiteral("跟踪说明"), 400},
        {"TrackResult", QStringLiteral("下一步跟踪措施"), 100, Qt::AlignLeft, true,
         GridCodesOf(preclient::trackResultNames())},
    });
    DBGridEh2->setRecordSet(&m_tracks);
    // The records cannot be edited here; they change only through the tracking editor opened by
    // 查看/跟踪.
    DBGridEh2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // This button beside the records and cmdEdit in the button row both run cmdEditClick.
    cmdTrack = m_frame->command(QStringLiteral("查看/跟踪"), [this] { cmdEditClick(); });
    auto *trackGroup = new QGroupBox(QStringLiteral("历次跟踪详情"), this);
    auto *trackLayout = new QHBoxLayout(trackGroup);
    trackLayout->addWidget(DBGridEh2, 1);
    auto *trackButtons = new QVBoxLayout;
    trackButtons->addWidget(cmdTrack);
    trackButtons->addStretch();
    trackLayout->addLayout(trackButtons);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(DBGridEh1);
    splitter->addWidget(trackGroup);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);

    cmdYS = m_frame->command(QStringLiteral("新增"), [this] { cmdYSClick(); });
    cmdEdit = m_frame->command(QStringLiteral("查看/跟踪"), [this] { cmdEditClick(); });
    cmdDel = m_frame->command(QStringLiteral("删除"), [this] { cmdDelClick(); });
    Button2 = m_frame->command(QStringLiteral("开销售合同"), [this] { Button2Click(); });
    cmdExit = m_frame->closeButton();
    m_frame->setButtonsAutoDefault(false);
    m_frame->stack(filterBar, splitter, TListFrame::buttonRow({}, {cmdYS, cmdEdit, cmdDel, Button2, cmdExit}));
    resize(1000, 600);

    m_frame->requeryOn({chkDate, cmbTrackStu, cmbYXClass, EditSalerName, EditClientName, cmdQuery},
                       [this] { cmdQueryClick(); });
    // chkNeedTrack is kept out of requeryOn because its click has to reset the status filter
    // before the query runs.
    connect(chkNeedTrack, &QCheckBox::clicked, this, &TfrmPreClientList::chkNeedTrackClick);
    m_frame->pickOnDoubleClick({EditSalerName}, [this] { SpeedButton2Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmPreClientList::SpeedButton2Click);
    m_frame->sortOnTitle();
    m_frame->closeOnEsc();
    connect(DBGridEh1, &TDataGrid::rowActivated, this, &TfrmPreClientList::cmdEditClick);
    // Both signals refresh the lower grid: a row change selects another prospect, and a reload can
    // leave a different current row or none.
    connect(&m_list, &RecordSet::currentChanged, this, &TfrmPreClientList::readTracks);
    connect(&m_list, &RecordSet::reloaded, this, &TfrmPreClientList::readTracks);
}

preclient::ListFilter TfrmPreClientList::filter() const
{
    preclient::ListFilter f;
    f.salerName = EditSalerName->text();
    f.clientName = EditClientName->text();
    f.trackStu = chosenOrAll(cmbTrackStu);
    f.yxClass = chosenOrAll(cmbYXClass);
    f.needTrack = chkNeedTrack->isChecked();
    // The registration period is dropped while 需立即跟踪 is ticked, even if 登记期间 is ticked as well.
    f.useDate = chkDate->isChecked() && !f.needTrack;
    f.start = dtStart->date();
    f.end = dtEnd->date();
    return f;
}

bool TfrmPreClientList::ReadyData(const QString &Condition, const db::Params &params)
{
    // The due follow-ups are listed whatever their registration date.
    if (chkNeedTrack->isChecked())
        chkDate->setChecked(false);
    // The salesperson and name conditions arrive through Condition, so only the other filters are
    // added from the bar here.
    preclient::ListFilter rest = filter();
    rest.salerName.clear();
    rest.clientName.clear();
    // conditions() adds its parameters to this copy, after the ones that came with Condition.
    db::Params all = params;
    const QString condition = Condition + preclient::conditions(rest, Clock::today(), all);
    try {
        preclient::openList(m_list, m_lastTrack, condition, all);
    } catch (const db::DbError &) {
        // readTracks is called directly so the lower grid empties too; with no current row it
        // closes m_tracks.
        m_list.close();
        readTracks();
        dlg::error(QStringLiteral("导入维修单据列表数据失败!"), this);
    }
    return true;
}

void TfrmPreClientList::cmdQueryClick()
{
    // Only the two text boxes go into this condition; ReadyData adds the rest of the bar.
    preclient::ListFilter texts;
    texts.salerName = EditSalerName->text();
    texts.clientName = EditClientName->text();
    db::Params params;
    const QString condition = preclient::conditions(texts, Clock::today(), params);
    ReadyData(condition, params);
}

void TfrmPreClientList::chkNeedTrackClick()
{
    // Ticking the box forces the status to Tracking; unticking it leaves the status as it is.
    if (chkNeedTrack->isChecked())
        cmbTrackStu->setCurrentIndex(preclient::Tracking);
    cmdQueryClick();
}

void TfrmPreClientList::SpeedButton2Click()
{
    PickSalesperson(EditSalerName);
}

void TfrmPreClientList::readTracks()
{
    try {
        // The ID is read only when the frame reports a current row; otherwise the records are
        // closed.
        if (m_frame->hasRow())
            preclient::openTracks(m_tracks, m_list.integer(QStringLiteral("ID")));
        else
            m_tracks.close();
    } catch (const db::DbError &) {
        // A failed read shows no message and just leaves the records grid empty.
        m_tracks.close();
    }
}

void TfrmPreClientList::cmdYSClick()
{
    // The whole list is requeried only when EditClientTrack returns true.
    if (EditClientTrack(-1, 0))
        cmdQueryClick();
}

void TfrmPreClientList::cmdEditClick()
{
    if (!m_frame->hasRow())
        return;
    // The ID is read before the editor opens so it can be passed to requeryAt together with the
    // query after the editor returns.
    const qint64 id = m_list.integer(QStringLiteral("ID"));
    if (EditClientTrack(int(id), 0))
        m_frame->requeryAt([this] { cmdQueryClick(); }, id);
}

void TfrmPreClientList::cmdDelClick()
{
    if (!m_frame->hasRow())
        return;
    const qint64 id = m_list.integer(QStringLiteral("ID"));
    // A customer that a contract refers to stays, as in the customer list.
    if (!CustomerDeletable(id, this))
        return;
    if (!dlg::confirm(QStringLiteral("您确认删除选定顾客资料吗？"), this, QString(), false))
        return;
    try {
        // A contract saved meanwhile still refuses it.
        if (preclient::deleteProspect(DM->ADOLocal(), id) == preclient::DeleteResult::UsedByContract)
            dlg::warning(QString::fromUtf8(clientlist::kUsedByContractMessage), this);
    } catch (const db::DbError &e) {
        // Another program holding the database is worth a word (nothing was deleted);
        // other failures are not: the list shows what is stored.
        if (e.isBusy())
            dlg::error(QString::fromUtf8(dlg::kDatabaseBusy), this);
    }
    // m_lastTrack is cleared in every outcome, whether the prospect was deleted, refused or the
    // delete failed, before the list is refreshed.
    m_lastTrack.clear();
    m_frame->refresh();
}

void TfrmPreClientList::Button2Click()
{
    if (!m_frame->hasRow())
        return;
    // Needs a current row; the prospect's ID is passed to the contract editor.
    NewContractForClient(-1, int(m_list.integer(QStringLiteral("ID"))));
}

bool ShowPreClientList()
{
    // Without a usable database no window opens and the function returns false.
    if (!DatabaseReady())
        return false;
    // Runs cmdQueryClick on the new form, so it opens already filled, with 需立即跟踪 ticked and the
    // Tracking status selected.
    return ShowNewListChild<TfrmPreClientList>([](TfrmPreClientList &form) { form.cmdQueryClick(); });
}
