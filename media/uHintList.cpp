/*
 * One list window serves the idle, posting and expiry reminders. The constructor opens a RecordSet
 * on the program's connection when it is connected, builds the filter bar, grid and commands, and
 * fills the filter combos. ReadyData rebuilds the statement from the filters, today's date and the
 * current day parameter, then reopens the RecordSet. The row commands act on the grid's current
 * row through its ID. showHint opens each kind as a new child window.
 */
#include "uHintList.h"
#include "GGPFilterBoxes.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "RecordSet.h"
#include "uDM.h"
#include "uGGPEdit.h"
#include "uGGPMainData.h"
#include "uGGPPQStu.h"
#include "uGGPStatus.h"
#include "uGGPStu.h"
#include "uListFrame.h"
#include "uMain.h"
#include "uOpeners.h"
#include "uPub.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString captionOf(hint::Kind kind)
{
    switch (kind) {
    case hint::Kind::Idle:
        return QStringLiteral("广告位空闲报警提示");
    case hint::Kind::Posting:
        return QStringLiteral("上画提醒");
    case hint::Kind::Expiry:
        return QStringLiteral("广告牌到期提醒");
    }
    return QString();
}

}  // namespace

TfrmHintList::TfrmHintList(hint::Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setWindowTitle(captionOf(kind));
    resize(900, 520);
    // Without a connection m_list stays null, and ReadyData then returns at once.
    if (DM && DM->connected())
        m_list = std::make_unique<RecordSet>(DM->ADOLocal(), this);
    buildControls();
    if (m_list)
        ggpmain::FillFilterBoxes({cmbMideaType, cmbMideaStyle, cmbAddress, cmbSize});
}

TfrmHintList::~TfrmHintList() = default;

void TfrmHintList::buildControls()
{
    EditGGPCode = new QLineEdit(this);
    EditGGPCode->setMaximumWidth(110);
    cmbAddress = ggpmain::FilterCombo(this, 90);
    cmbMideaType = ggpmain::FilterCombo(this, 90);
    cmbMideaStyle = ggpmain::FilterCombo(this, 90);
    cmbSize = ggpmain::FilterCombo(this, 90);
    EditSalerName = new QLineEdit(this);
    EditSalerName->setMaximumWidth(90);
    EditSalerName->setToolTip(QStringLiteral("双击选择业务员"));
    sbSelCWJB = new QToolButton(this);
    sbSelCWJB->setText(QStringLiteral("…"));
    sbSelCWJB->setToolTip(QStringLiteral("选择业务员"));
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), this);

    auto *bar = new TFilterBar(this);
    bar->add(QStringLiteral("编码"), EditGGPCode);
    bar->add(QStringLiteral("位置"), cmbAddress, 2);
    bar->add(QStringLiteral("类型"), cmbMideaType, 1);
    bar->add(QStringLiteral("样式"), cmbMideaStyle, 1);
    bar->add(QStringLiteral("尺寸"), cmbSize, 1);
    bar->add(QStringLiteral("业务员"), BoxWithButton(EditSalerName, sbSelCWJB));
    bar->addWidget(cmdQuery);

    DBGridEh2 = new TDataGrid(this);
    DBGridEh2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QString day = QStringLiteral("yyyy-MM-dd");
    QVector<GridColumn> cols = {
        {"ID", "ID", 40, Qt::AlignLeft, false},
        {"ClassCode", "ClassCode", 60, Qt::AlignLeft, false},
        {"GGPCode", QStringLiteral("广告位编码"), 100},
        {"AreaClass", QStringLiteral("所属区域"), 90},
        {"Address", QStringLiteral("广告位地址"), 220},
        {"MideaType", QStringLiteral("分类"), 80},
        {"MideaStyle", QStringLiteral("样式"), 80},
        {"Size", QStringLiteral("规格尺寸"), 80},
        {"Price", QStringLiteral("价格(月)"), 70, Qt::AlignRight, false, {}, "0.00"},
        {"UseStu", "UseStu", 40, Qt::AlignLeft, false},
    };
    // Only posting and expiry get a date column, which ReminderListQuery supplies as PubStart and
    // PubEnd; the idle list shows no date.
    if (m_kind == hint::Kind::Posting)
        cols.append({"PubStart", QStringLiteral("上画时间"), 90, Qt::AlignCenter, true, {}, day});
    if (m_kind == hint::Kind::Expiry)
        cols.append({"PubEnd", QStringLiteral("到期时间"), 90, Qt::AlignCenter, true, {}, day});
    DBGridEh2->setColumns(cols);
    DBGridEh2->setRecordSet(m_list.get());
    m_frame = new TListFrame(this, DBGridEh2);
    // In the idle alarm a pick from a list runs the query too.
    const QList<QWidget *> lists{cmbAddress, cmbMideaType, cmbMideaStyle, cmbSize};
    // The code box, the salesperson box and the query button always run the query.
    m_frame->requeryOn({EditGGPCode, EditSalerName, cmdQuery}, [this] { cmdQueryClick(); });
    // In the idle alarm, picking from a combo requeries at once; in the other two kinds, only
    // Enter in a combo does.
    if (m_kind == hint::Kind::Idle)
        m_frame->requeryOn(lists, [this] { cmdQueryClick(); });
    else
        m_frame->requeryOnEnter(lists, [this] { cmdQueryClick(); });
    m_frame->pickOnDoubleClick({EditSalerName}, [this] { sbSelCWJBClick(); });
    connect(sbSelCWJB, &QToolButton::clicked, this, &TfrmHintList::sbSelCWJBClick);
    m_frame->addGridMenu([this] { Excel1Click(); }, [this] { N24Click(); });
    m_frame->sortOnTitle();
    // Activating a row opens its schedule, just as Button4 does.
    connect(DBGridEh2, &TDataGrid::rowActivated, this, &TfrmHintList::Button4Click);

    Button2 = m_frame->command(QStringLiteral("广告位详情"), [this] { Button2Click(); });
    Button3 = m_frame->command(QStringLiteral("广告位最新合同"), [this] { Button3Click(); });
    Button4 = m_frame->command(QStringLiteral("广告位发布排期状态"), [this] { Button4Click(); });
    Button5 = m_frame->command(QStringLiteral("发布合同"), [this] { Button5Click(); });
    // The contract button exists only in the idle alarm, and it is disabled when no opener is set.
    Button5->setVisible(m_kind == hint::Kind::Idle);
    cmdClose = m_frame->closeButton();
    Button3->setEnabled(bool(openers::EditContract));
    Button5->setEnabled(bool(openers::NewContractForGGP));
    // Enter on a focused button presses it.
    m_frame->setButtonsAutoDefault(true);
    m_frame->stack(bar, DBGridEh2, TListFrame::buttonRow({Button2, Button3, Button4, Button5}, {cmdClose}));
}

bool TfrmHintList::ReadyData()
{
    if (!m_list)
        return true;
    ggpfilter::TextFilters f;
    f.ggpCode = EditGGPCode->text();
    f.address = cmbAddress->currentText();
    f.mideaType = cmbMideaType->currentText();
    f.mideaStyle = cmbMideaStyle->currentText();
    f.size = cmbSize->currentText();
    f.salerName = EditSalerName->text();
    // The parameters may have changed since the window opened.
    const int days = m_kind == hint::Kind::Expiry ? DQHintDays : SHHintDays;
    const ggpfilter::SqlQuery q = hint::ReminderListQuery(m_kind, f, Clock::today(), days);
    // The set is closed before the new statement is applied, because it is opened afresh below.
    m_list->close();
    m_list->setSql(q.sql, q.params);
    // A failed open leaves the set closed, so the grid is empty and no message appears.
    if (!m_list->tryOpen())
        m_list->close();
    return true;
}

void TfrmHintList::cmdQueryClick()
{
    ReadyData();
}

void TfrmHintList::sbSelCWJBClick()
{
    // The query reruns only when a salesperson was actually picked.
    if (PickSalesperson(EditSalerName))
        cmdQueryClick();
}

void TfrmHintList::Button2Click()
{
    // hasRow guards the read of the current row's ID.
    if (m_frame->hasRow())
        EditGGP(QString(), int(m_list->integer(QStringLiteral("ID"))), 0);
}

void TfrmHintList::Button3Click()
{
    if (m_frame->hasRow())
        OpenLatestContractOf(m_list->integer(QStringLiteral("ID")), this);
}

void TfrmHintList::Button4Click()
{
    if (m_frame->hasRow())
        ShowGGPSchedule(int(m_list->integer(QStringLiteral("ID"))));
}

void TfrmHintList::Button5Click()
{
    // This rechecks the kind and the opener, so a direct call on another kind does nothing.
    if (m_frame->hasRow() && m_kind == hint::Kind::Idle && openers::NewContractForGGP)
        openers::NewContractForGGP(int(m_list->integer(QStringLiteral("ID"))));
}

void TfrmHintList::Excel1Click()
{
    m_frame->exportList();
}

void TfrmHintList::N24Click()
{
    m_frame->printList();
}

// ---------------------------------------------------------------------------- openers

namespace {

template <class Form>
bool showHint()
{
    if (!DatabaseReady())
        return false;
    // Each call opens a new window and runs its query with empty filters; ReadyData's result is
    // ignored.
    return ShowNewListChild<Form>([](Form &form) { form.ReadyData(); });
}

}  // namespace

bool ShowIdleHint()
{
    return showHint<TfrmIdleHint>();
}

bool ShowSHHint()
{
    return showHint<TfrmSHHint>();
}

bool ShowDQHint()
{
    return showHint<TfrmDQHint>();
}
