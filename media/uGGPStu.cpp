/*
 * Runs the status query window: a class tree beside a filter bar and a grid of spaces, each row
 * joined with its latest contract and showing a computed status. Choosing a tree node, pressing 查询
 * or changing a filter control calls cmdQueryClick, which reads every filter widget into a
 * ggpstu::StuFilter, builds the rows for today and reopens m_list. The ActStu column is computed
 * per row from the PubStart and PubEnd columns, whose indexes are cached after each open, against
 * m_listedAt, the moment of that query. The six filter lists are filled lazily through an event
 * filter, and each command acts on the current row's ID.
 */
#include "uGGPStu.h"
#include "GGPFilterBoxes.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "RecordSet.h"
#include "uDM.h"
#include "uGGPClassTree.h"
#include "uGGPEdit.h"
#include "uGGPMainData.h"
#include "uGGPPQStu.h"
#include "uGGPStatus.h"
#include "uGGPStuData.h"
#include "uGridHelpers.h"
#include "uListFrame.h"
#include "uMain.h"
#include "uOpeners.h"
#include "uPub.h"
#include "uSelfDefFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The file handed to m_frame->keepLayout for this window's grid layout.
const QString kLayoutFile = QStringLiteral("DB/GGPStu.txt");

}  // namespace

TfrmGGPStu::TfrmGGPStu(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("广告牌状态"));
    resize(1060, 620);
    // Without a connection m_list stays null: the window still builds, but ReadyClassData lists
    // nothing and no event filters or computed field are set up.
    if (DM && DM->connected())
        m_list = std::make_unique<RecordSet>(DM->ADOLocal(), this);
    buildControls();
    setGridColumns();

    // Index 0 is ggpstatus::All, so the first listing adds no status condition.
    cmbStu->setCurrentIndex(ggpstatus::All);
    if (m_list) {
        // The filter lists take a pass over every space: they are read when one of their
        // boxes is first entered or clicked, not while the window opens.
        for (QComboBox *box : filterListBoxes()) {
            // Both the combo and its line edit are watched, since the first focus or click may
            // land on either one.
            box->installEventFilter(this);
            box->lineEdit()->installEventFilter(this);
        }
        EditSalerName->installEventFilter(this);   // entering the salesperson box reads them too
        // The row status compares the latest contract with the moment of the query.
        // Sorting by it reads it many times: the columns are found once per query.
        m_list->addComputedField(QStringLiteral("ActStu"), [this](const RecordSet &rs, int row) {
            // m_listedAt is fixed when the query runs, so sorting or repainting gives each row the
            // same status every time. A space without a contract reads 0 for both dates: with any
            // later now, now > pubEnd, so the row is idle.
            return ggpstatus::RowStatus(rs.value(row, m_pubStartField), rs.value(row, m_pubEndField), m_listedAt);
        });
    }
    // Called after setGridColumns, so the kept layout applies to the columns just defined.
    m_frame->keepLayout(kLayoutFile);
}

TfrmGGPStu::~TfrmGGPStu() = default;

void TfrmGGPStu::buildControls()
{
    // ---- class tree
    GroupBoxTree = new QGroupBox(QStringLiteral("广告位分类"), this);
    Tree = new QTreeWidget(GroupBoxTree);
    Tree->setHeaderHidden(true);
    auto *treeLayout = new QVBoxLayout(GroupBoxTree);
    treeLayout->addWidget(Tree);
    // Every change of the current node relists, including the selection made while the tree loads.
    connect(Tree, &QTreeWidget::currentItemChanged, this, &TfrmGGPStu::cmdQueryClick);

    // ---- filter bar
    auto *listGroup = new QGroupBox(QStringLiteral("广告位状态列表"), this);
    chkIncludeSon = new QCheckBox(QStringLiteral("含下级"), listGroup);
    chkIncludeSon->setChecked(true);
    EditGGPCode = new QLineEdit(listGroup);
    cmbAddress = ggpmain::FilterCombo(listGroup, 100);
    cmbMideaType = ggpmain::FilterCombo(listGroup, 100);
    cmbMideaStyle = ggpmain::FilterCombo(listGroup, 100);
    cmbStu = new QComboBox(listGroup);
    // The order must match ggpstatus::StatusFilter (All, Idle, Booked, Publishing), because
    // ReadyClassData passes currentIndex straight through as the status.
    cmbStu->addItems({QStringLiteral("全部"), QStringLiteral("空闲"), QStringLiteral("预定"), QStringLiteral("发布中")});
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), listGroup);
    EditSalerName = new QLineEdit(listGroup);
    EditSalerName->setToolTip(QStringLiteral("双击选择业务员"));
    sbSelSaler = new QToolButton(listGroup);
    sbSelSaler->setText(QStringLiteral("…"));
    sbSelSaler->setToolTip(QStringLiteral("选择业务员"));
    cmbSize = ggpmain::FilterCombo(listGroup, 100);
    cmbDPosition = ggpmain::FilterCombo(listGroup, 100);
    cmbDRoute = ggpmain::FilterCombo(listGroup, 100);

    auto *bar = new TFilterGrid(listGroup);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(chkIncludeSon, 0, 0, 1, 2);
    bar->place(0, 1, QStringLiteral("编码"), EditGGPCode);
    bar->place(0, 2, QStringLiteral("位置"), cmbAddress);
    bar->place(0, 3, QStringLiteral("类型"), cmbMideaType);
    bar->place(0, 4, QStringLiteral("样式"), cmbMideaStyle);
    bar->place(1, 0, QStringLiteral("状态"), cmbStu);
    bar->place(1, 1, QStringLiteral("业务员"), BoxWithButton(EditSalerName, sbSelSaler));
    bar->place(1, 2, QStringLiteral("尺寸"), cmbSize);
    bar->place(1, 3, QStringLiteral("方位"), cmbDPosition);
    bar->place(1, 4, QStringLiteral("线路"), cmbDRoute);
    bar->addWidget(cmdQuery, 0, 10, 2, 1);
    bar->stretchBoxes(5);

    // ---- list
    DBGridEh2 = new TDataGrid(listGroup);
    // m_list may be null here when the database is not connected.
    DBGridEh2->setRecordSet(m_list.get());
    DBGridEh2->setMultiSelect(true);
    DBGridEh2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh2->verticalHeader()->setDefaultSectionSize(24);
    m_frame = new TListFrame(this, DBGridEh2);
    // Any of these controls reruns cmdQueryClick, so the list follows the bar without a press of
    // 查询.
    m_frame->requeryOn({chkIncludeSon, cmbStu, cmdQuery, EditGGPCode, EditSalerName, cmbAddress, cmbMideaType,
                        cmbMideaStyle, cmbSize, cmbDPosition, cmbDRoute},
                       [this] { cmdQueryClick(); });
    m_frame->pickOnDoubleClick({EditSalerName}, [this] { SelSalerClick(); });
    connect(sbSelSaler, &QToolButton::clicked, this, &TfrmGGPStu::SelSalerClick);
    m_frame->addGridMenu([this] { SendExcelClick(); }, [this] { PrintClick(); });
    connect(DBGridEh2, &TDataGrid::titleClicked, this, &TfrmGGPStu::TitleClick);
    connect(DBGridEh2, &TDataGrid::rowActivated, this, &TfrmGGPStu::ScheduleClick);

    auto *listLayout = new QVBoxLayout(listGroup);
    listLayout->addLayout(bar);
    listLayout->addWidget(DBGridEh2, 1);

    // ---- commands
    cmdGGPDetail = m_frame->command(QStringLiteral("广告位详情"), [this] { GGPDetailClick(); });
    cmdLastContract = m_frame->command(QStringLiteral("广告位最新合同"), [this] { LastContractClick(); });
    cmdSchedule = m_frame->command(QStringLiteral("广告位发布排期状态"), [this] { ScheduleClick(); });
    cmdClient = m_frame->command(QStringLiteral("顾客资料"), [this] { ClientClick(); });
    cmdExcel = m_frame->command(QStringLiteral("发送Excel"), [this] { SendExcelClick(); });
    cmdMap = m_frame->command(QStringLiteral("地图定位"), [this] { MapLocateClick(); });
    cmdXZ = m_frame->command(QStringLiteral("休整情况"), [this] { XZListClick(); });
    cmdClose = m_frame->closeButton();
    // Windows of the other libraries that this build may not hold.
    cmdLastContract->setEnabled(bool(openers::EditContract));
    cmdClient->setEnabled(bool(openers::EditClient));
    cmdXZ->setEnabled(bool(openers::ShowXZList));

    QHBoxLayout *commands = TListFrame::buttonRow(
        {cmdGGPDetail, cmdLastContract, cmdSchedule, cmdClient, cmdExcel, cmdMap, cmdXZ}, {cmdClose});
    // Enter on a focused button presses it.
    m_frame->setButtonsAutoDefault(true);

    m_frame->stackBeside(GroupBoxTree, 200, listGroup, commands);
}

void TfrmGGPStu::setGridColumns()
{
    const QString yyMMdd = QStringLiteral("yy-MM-dd");
    // ActStu pairs each RowStatusCode with its RowStatusText label; PubStart and PubEnd are shown
    // as yy-MM-dd, so the time of day is hidden.
    QVector<GridColumn> cols = {
        {"ID", QStringLiteral("ID号"), 50, Qt::AlignLeft, false},
        {"Salername", QStringLiteral("业务员"), 60, Qt::AlignLeft, false},
        {"ClassCode", "ClassCode", 80, Qt::AlignLeft, false},
        {"GGPCode", QStringLiteral("广告位编码"), 90},
        {"MideaType", QStringLiteral("类别"), 70},
        {"MideaStyle", QStringLiteral("样式"), 70},
        {"DPosition", QStringLiteral("方位"), 60},
        {"DRoute", QStringLiteral("线路"), 70},
        {"Address", QStringLiteral("详细地址"), 170},
        {"AreaClass", QStringLiteral("区域"), 70},
        {"Size", QStringLiteral("规格尺寸"), 70},
        {"ActStu", QStringLiteral("状态"), 50, Qt::AlignCenter, true,
         {{ggpstatus::StuIdle, ggpstatus::RowStatusText(ggpstatus::StuIdle)},
          {ggpstatus::StuBooked, ggpstatus::RowStatusText(ggpstatus::StuBooked)},
          {ggpstatus::StuPublishing, ggpstatus::RowStatusText(ggpstatus::StuPublishing)}}},
        {"ClientName", QStringLiteral("合同顾客"), 120},
        {"PubContent", QStringLiteral("发布内容"), 120},
        {"PubStart", QStringLiteral("合同开始"), 72, Qt::AlignCenter, true, {}, yyMMdd},
        {"PubEnd", QStringLiteral("合同截止"), 72, Qt::AlignCenter, true, {}, yyMMdd},
        {"XZDesp", QStringLiteral("最近休整"), 100},
    };
    // The self-defined columns follow the fixed ones, each titled with its own field name.
    for (int i = 0; i < selfdef::kColumnCount; ++i)
        cols.append({selfdef::fieldName(i), selfdef::fieldName(i), selfdef::kDefaultWidth, Qt::AlignLeft, false});
    DBGridEh2->setColumns(cols);
}

bool TfrmGGPStu::eventFilter(QObject *watched, QEvent *event)
{
    // The first FocusIn or MouseButtonPress on any watched box fills all the lists;
    // fillFilterLists then removes every filter, so this runs once. The event is still passed on
    // and is never swallowed.
    if (!m_filterListsRead && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress))
        fillFilterLists();
    return QWidget::eventFilter(watched, event);
}

QVector<QComboBox *> TfrmGGPStu::filterListBoxes() const
{
    return {cmbAddress, cmbMideaType, cmbMideaStyle, cmbSize, cmbDPosition, cmbDRoute};
}

void TfrmGGPStu::fillFilterLists()
{
    // The flag is set before the fill, so an event delivered during the fill cannot start a second
    // one.
    m_filterListsRead = true;
    for (QComboBox *box : filterListBoxes()) {
        box->removeEventFilter(this);
        box->lineEdit()->removeEventFilter(this);
    }
    EditSalerName->removeEventFilter(this);
    // What was typed before stays in its box.
    ggpmain::FillFilterBoxes({cmbMideaType, cmbMideaStyle, cmbAddress, cmbSize, cmbDPosition, cmbDRoute});
}

// ---------------------------------------------------------------------------- listing

bool TfrmGGPStu::ReadyTree()
{
    // On failure nothing is listed and the caller gets false.
    if (!ggpclass::LoadListTree(Tree, this, bool(m_list)))
        return false;
    // Lists the selected node explicitly once loading has succeeded.
    cmdQueryClick();
    return true;
}

void TfrmGGPStu::cmdQueryClick()
{
    // With no current node (an empty tree) the previous rows stay as they were.
    QTreeWidgetItem *node = Tree->currentItem();
    if (!node)
        return;
    // The root carries no class record: it stands for every class.
    ReadyClassData(ggpclass::nodeCode(node));
}

void TfrmGGPStu::ReadyClassData(const QString &ClassCode)
{
    if (!m_list)
        return;
    ggpstu::StuFilter f;
    f.classCode = ClassCode;
    f.includeSub = chkIncludeSon->isChecked();
    f.status = cmbStu->currentIndex();
    f.text.ggpCode = EditGGPCode->text();
    f.text.address = cmbAddress->currentText();
    f.text.mideaType = cmbMideaType->currentText();
    f.text.mideaStyle = cmbMideaStyle->currentText();
    f.text.dPosition = cmbDPosition->currentText();
    f.text.dRoute = cmbDRoute->currentText();
    f.text.size = cmbSize->currentText();
    f.text.salerName = EditSalerName->text();
    // One Clock::now() reading supplies both the date for the status filter and m_listedAt, so the
    // filter's whole-day comparison and the row status refer to the same moment.
    const QDateTime now = Clock::now();
    const ggpfilter::SqlQuery rows = ggpstu::StatusListRows(f, now.date());

    m_listedAt = dt::fromDateTime(now);
    // Closed first, so the old rows are never kept under a new statement.
    m_list->close();
    // The spaces are listed first; their latest contracts are read for the rows shown.
    m_list->setJoinedRows(rows.sql, rows.params, ggpstu::WithLatestContract);
    if (!m_list->tryOpen())
        m_list->close();   // a failed list stays empty, unreported
    // Re-read after every open, including a failed one, so the computed ActStu never uses column
    // positions from an earlier statement.
    m_pubStartField = m_list->fieldIndex(QStringLiteral("PubStart"));
    m_pubEndField = m_list->fieldIndex(QStringLiteral("PubEnd"));
}

qint64 TfrmGGPStu::currentID() const
{
    // Callers check m_frame->hasRow() first; this reads the current row of m_list.
    return m_list->integer(QStringLiteral("ID"));
}

// ---------------------------------------------------------------------------- commands

void TfrmGGPStu::SelSalerClick()
{
    // Relists only when a salesperson was actually picked.
    if (PickSalesperson(EditSalerName))
        cmdQueryClick();
}

void TfrmGGPStu::GGPDetailClick()
{
    if (m_frame->hasRow())
        EditGGP(QString(), int(currentID()), 0);
}

void TfrmGGPStu::LastContractClick()
{
    if (m_frame->hasRow())
        OpenLatestContractOf(currentID(), this);
}

void OpenLatestContractOf(qint64 ggpID, QWidget *parent)
{
    if (!openers::EditContract)
        return;
    qint64 contract = 0;
    try {
        contract = ggpstatus::LatestContractID(DM->ADOLocal(), ggpID);
    } catch (const db::DbError &) {
        contract = 0;   // read as no contract, as the look-up always did
    }
    // Covers both a space without lines and a line whose contract row is gone, since
    // LatestContractID returns 0 for each.
    if (contract <= 0) {
        dlg::information(QStringLiteral("该广告牌还没有合同信息！"), parent);
        return;
    }
    // The ID is narrowed to int for the opener's signature.
    openers::EditContract(int(contract));
}

void TfrmGGPStu::ScheduleClick()
{
    if (m_frame->hasRow())
        ShowGGPSchedule(int(currentID()));
}

void TfrmGGPStu::ClientClick()
{
    if (!m_frame->hasRow() || !openers::EditClient)
        return;
    // ClientID comes from the joined latest contract; only a positive ID opens the customer
    // editor, so a row without a contract opens nothing.
    const qint64 client = m_list->integer(QStringLiteral("ClientID"));
    if (client > 0)
        openers::EditClient(int(client));
}

void TfrmGGPStu::SendExcelClick()
{
    m_frame->exportList();
}

void TfrmGGPStu::MapLocateClick()
{
    // The e-map takes the queued spaces one by one and shows each in turn.
    if (m_frame->hasRow())
        MapGGPQueue.append(QString::number(currentID()));
}

void TfrmGGPStu::XZListClick()
{
    // The maintenance records of the current space (all of them on an empty list).
    if (openers::ShowXZList)
        openers::ShowXZList(m_frame->hasRow() ? m_list->text(QStringLiteral("GGPCode")) : QString());
}

void TfrmGGPStu::PrintClick()
{
    m_frame->printList();
}

void TfrmGGPStu::TitleClick(int column)
{
    // Sorting on ActStu uses the computed value, which is why its column indexes are cached in
    // ReadyClassData rather than looked up per row.
    SortGridByTitle(DBGridEh2, column);
}

// ---------------------------------------------------------------------------- opener

bool ShowGGPStu()
{
    // The form's ReadyTree decides whether the window is kept, so a tree that cannot be read
    // leaves no window open.
    return ShowNewListChild<TfrmGGPStu>([](TfrmGGPStu &form) { return form.ReadyTree(); });
}
