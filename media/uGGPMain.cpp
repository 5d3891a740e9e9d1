/*
 * Runs the ad-space status window: a class tree next to a filtered list of spaces. ShowGGPMain
 * uses it as the catalogue, and SelectOneGGP uses it after SetPickerMode to return one space. Both
 * openers build the window, call ReadyTree to fill the tree, list the current class and fill the
 * filter boxes, and then run exec. The list is re-queried by calling TreeClick: the current node
 * gives the class, the boxes give the conditions, and ReadyDetail reopens m_list with the query.
 * Tree commands write TGGPClass through ggpclass and change the tree in place. List commands go
 * through EditGGP or the list's own updates to TGGP, and then list again.
 */
#include "uGGPMain.h"
#include "GGPFilterBoxes.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "RecordSet.h"
#include "uDM.h"
#include "uGGPClassData.h"
#include "uGGPClassSelect.h"
#include "uGGPClassTree.h"
#include "uGGPEdit.h"
#include "uGGPMainData.h"
#include "uGGPPQStu.h"
#include "uGGPStatus.h"
#include "uGridHelpers.h"
#include "uListFrame.h"
#include "uPub.h"
#include "uSelfDefFields.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The file that keepLayout is given for the list's saved column layout.
const QString kLayoutFile = QStringLiteral("DB/GGPMain.txt");
const QString kReadError = QStringLiteral("读取数据出现错误。");

QToolButton *treeButton(const QString &caption, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

TfrmGGPMain::TfrmGGPMain(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("广告位状态查询"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1000, 620);
    // Without a connected database, m_list stays null: the grid has no record set, ReadyDetail
    // lists nothing, and ReadyTree fails through LoadListTree.
    if (DM && DM->connected())
        m_list = std::make_unique<RecordSet>(DM->ADOLocal(), this);
    buildControls();
    setGridColumns();

    // Creation: nothing picked yet, every status, custom columns, then the saved order
    // (custom captions must be in place before the layout file's captions are matched).
    m_cancelled = true;
    // The status box index is used as the ggpstatus value; picker mode later changes it to Idle.
    cmbStu->setCurrentIndex(ggpstatus::All);
    if (m_list)
        ReSetSelfDfField();
    m_frame->keepLayout(kLayoutFile);
    m_frame->fitWindow();
}

TfrmGGPMain::~TfrmGGPMain() = default;

void TfrmGGPMain::buildControls()
{
    // ---- class tree panel
    GroupBoxTree = new QGroupBox(QStringLiteral("广告位分类"), this);
    Tree = new QTreeWidget(GroupBoxTree);
    Tree->setHeaderHidden(true);
    cmdAddRoot = treeButton(QStringLiteral("添加根"), QStringLiteral("添加根分组"), GroupBoxTree);
    cndAddSon = treeButton(QStringLiteral("添加下级"), QStringLiteral("添加下级分组"), GroupBoxTree);
    cmdEdit = treeButton(QStringLiteral("修改"), QStringLiteral("修改分组名称"), GroupBoxTree);
    cmdDelete = treeButton(QStringLiteral("删除"), QStringLiteral("删除选定分组"), GroupBoxTree);
    auto *treeButtons = new QHBoxLayout;
    treeButtons->setSpacing(0);
    for (QToolButton *b : {cmdAddRoot, cndAddSon, cmdEdit, cmdDelete})
        treeButtons->addWidget(b);
    treeButtons->addStretch();
    auto *treeLayout = new QVBoxLayout(GroupBoxTree);
    treeLayout->addWidget(Tree);
    treeLayout->addLayout(treeButtons);

    connect(cmdAddRoot, &QToolButton::clicked, this, &TfrmGGPMain::cmdAddRootClick);
    connect(cndAddSon, &QToolButton::clicked, this, &TfrmGGPMain::cndAddSonClick);
    connect(cmdEdit, &QToolButton::clicked, this, &TfrmGGPMain::cmdEditClick);
    connect(cmdDelete, &QToolButton::clicked, this, &TfrmGGPMain::cmdDeleteClick);
    // The list follows the selected node, by mouse or keyboard.
    connect(Tree, &QTreeWidget::currentItemChanged, this, &TfrmGGPMain::TreeClick);

    // ---- filter panel
    auto *filters = new QWidget(this);
    EditGGPCode = new QLineEdit(filters);
    cmbAddress = ggpmain::FilterCombo(filters, 110);
    cmbMideaType = ggpmain::FilterCombo(filters, 110);
    cmbMideaStyle = ggpmain::FilterCombo(filters, 110);
    cmbStu = new QComboBox(filters);
    // The item order is the status value: ReadyDetail passes the current index to the query
    // unchanged.
    cmbStu->addItems({QStringLiteral("全部"), QStringLiteral("空闲"), QStringLiteral("预订"), QStringLiteral("发布中")});
    cmbSize = ggpmain::FilterCombo(filters, 110);
    cmbDPosition = ggpmain::FilterCombo(filters, 110);
    cmbDRoute = ggpmain::FilterCombo(filters, 110);
    Button2 = new QPushButton(QStringLiteral("过滤(&F)"), filters);

    auto *grid = new TFilterGrid(filters);
    filters->setLayout(grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->place(0, 0, QStringLiteral("广告位编码"), EditGGPCode);
    grid->place(0, 1, QStringLiteral("地址"), cmbAddress);
    grid->place(0, 2, QStringLiteral("类别"), cmbMideaType);
    grid->place(0, 3, QStringLiteral("样式"), cmbMideaStyle);
    grid->place(1, 0, QStringLiteral("状态"), cmbStu);
    grid->place(1, 1, QStringLiteral("尺寸"), cmbSize);
    grid->place(1, 2, QStringLiteral("方位"), cmbDPosition);
    grid->place(1, 3, QStringLiteral("线路"), cmbDRoute);
    grid->addWidget(Button2, 1, 8);
    grid->stretchBoxes(4);

    // ---- grid
    DBGridEh2 = new TDataGrid(this);
    DBGridEh2->setRecordSet(m_list.get());
    DBGridEh2->setMultiSelect(true);
    DBGridEh2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_frame = new TListFrame(this, DBGridEh2);
    const QList<QWidget *> boxes{EditGGPCode, cmbAddress, cmbMideaType, cmbMideaStyle,
                                 cmbStu,      cmbSize,    cmbDPosition, cmbDRoute};
    // The filter boxes and the 过滤 button lead through the frame to TreeClick, so the filters
    // always apply to the current node.
    m_frame->requeryOn(boxes + QList<QWidget *>{Button2}, [this] { TreeClick(); });
    // Esc while typing a filter leaves the filter as it is and the window open.
    m_frame->keepOpenOnEscIn(boxes);
    // The grid menu's export runs SendExcelClick, which hands the export to the frame.
    m_frame->addGridMenu([this] { SendExcelClick(); });
    connect(DBGridEh2, &TDataGrid::titleClicked, this, &TfrmGGPMain::TitleClick);
    connect(DBGridEh2, &TDataGrid::rowActivated, this, [this] { cmdEditClientClick(); });

    // ---- command row
    Button3 = m_frame->command(QStringLiteral("变更分类"), [this] { Button3Click(); });
    cmdAddClient = m_frame->command(QStringLiteral("增加(&A)"), [this] { cmdAddClientClick(); });
    Button6 = m_frame->command(QStringLiteral("复制新增"), [this] { Button6Click(); });
    Button6->setToolTip(QStringLiteral("对于增加和修改功能，请首先选择一个具体的分类"));
    cmdEditClient = m_frame->command(QStringLiteral("修改(&E)"), [this] { cmdEditClientClick(); });
    cmdDeleteClient = m_frame->command(QStringLiteral("删除(&D)"), [this] { cmdDeleteClientClick(); });
    Button5 = m_frame->command(QStringLiteral("排期状态"), [this] { Button5Click(); });
    cmdPosBand = m_frame->command(QStringLiteral("位置绑定"), [this] {
        // Opens the binding menu just below the button.
        PosBandMenu->popup(cmdPosBand->mapToGlobal(QPoint(0, cmdPosBand->height())));
    });
    cmdSelect = m_frame->command(QStringLiteral("选中(&S)"), [this] { cmdSelectClick(); });
    // Hidden until SetPickerMode shows it; isPicker tests this flag.
    cmdSelect->setVisible(false);
    Button1 = m_frame->closeButton();
    m_frame->setButtonsAutoDefault(false);   // Enter belongs to the filter boxes

    PosBandMenu = new QMenu(this);
    connect(PosBandMenu->addAction(QStringLiteral("指定位置绑定")), &QAction::triggered, this,
            &TfrmGGPMain::PosBandSetClick);
    connect(PosBandMenu->addAction(QStringLiteral("取消绑定")), &QAction::triggered, this,
            &TfrmGGPMain::PosBandClearClick);

    QHBoxLayout *commands = TListFrame::buttonRow(
        {Button3, cmdAddClient, Button6, cmdEditClient, cmdDeleteClient, Button5, cmdPosBand, cmdSelect, Button1}, {});

    // Ctrl+F9 anywhere in the window.
    auto *pinyin = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9), this);
    pinyin->setContext(Qt::WindowShortcut);
    connect(pinyin, &QShortcut::activated, this, &TfrmGGPMain::RecomputePinyinClick);

    // ---- window
    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(filters);
    rightLayout->addWidget(DBGridEh2, 1);
    m_frame->stackBeside(GroupBoxTree, 210, right, commands);
}

void TfrmGGPMain::setGridColumns()
{
    // The fields after the width are alignment, visibility, code-to-text pairs and a number
    // format; ID, ClassCode and SalerName are listed but hidden.
    QVector<GridColumn> cols = {
        {"ID", "ID号", 50, Qt::AlignLeft, false},
        {"ClassCode", "ClassCode", 80, Qt::AlignLeft, false},
        {"GGPCode", "广告位编码", 90},
        {"MideaType", "类别", 70},
        {"MideaStyle", "样式", 70},
        {"DPosition", "方位", 60},
        {"DRoute", "线路", 80},
        {"Address", "详细地址", 180},
        {"AreaClass", "区域", 80},
        {"Size", "规格尺寸", 80},
        {"Unit", "单位", 40, Qt::AlignCenter, true, {{0, "天"}, {1, "月"}, {2, "年"}}},
        {"Price", "价格", 70, Qt::AlignRight, true, {}, "0.00"},
        {"HasBZ", "地图标注", 60, Qt::AlignCenter, true, {{0, ""}, {1, "已标注"}}},
        {"SalerName", "业务员", 60, Qt::AlignLeft, false},
        {"UseStu", "启用状态", 60, Qt::AlignCenter, true, {{0, "禁用"}, {1, "启用"}}},
    };
    // The custom columns start hidden, with their field names as captions, until ReSetSelfDfField
    // applies the stored names, widths and visibility.
    for (int i = 0; i < selfdef::kColumnCount; ++i)
        cols.append({selfdef::fieldName(i), selfdef::fieldName(i), selfdef::kDefaultWidth, Qt::AlignLeft, false});
    // PosBandName comes last, after the custom columns.
    cols.append({"PosBandName", "地图位置绑定到", 150});
    DBGridEh2->setColumns(cols);
}

// ---------------------------------------------------------------------------- loading

void TfrmGGPMain::SetPickerMode()
{
    // The picker edits nothing: the tree commands and the space add, edit and delete commands are
    // hidden.
    for (QToolButton *b : {cmdAddRoot, cndAddSon, cmdEdit, cmdDelete})
        b->setVisible(false);
    cmdSelect->setVisible(true);
    cmdAddClient->setVisible(false);
    cmdEditClient->setVisible(false);
    cmdDeleteClient->setVisible(false);
    // The list starts with idle spaces only, and a single row can be selected. SetPickerMode must
    // run before ReadyTree so that the first listing already uses these settings.
    cmbStu->setCurrentIndex(ggpstatus::Idle);
    DBGridEh2->setMultiSelect(false);
}

bool TfrmGGPMain::isPicker() const
{
    // Tested on the flag rather than on-screen visibility, so it holds before showing.
    return !cmdSelect->isHidden();
}

bool TfrmGGPMain::ReadyTree()
{
    // On failure, the message has been shown, and the opener does not show the window.
    if (!ggpclass::LoadListTree(Tree, this, bool(m_list)))
        return false;
    // LoadListTree fills the tree without signals, so currentItemChanged did not fire; the first
    // listing is requested here.
    TreeClick();
    // Columns are fitted to the first listing's values before the window is fitted around them.
    FitGridColumnsToValues(DBGridEh2);
    m_frame->fitWindow();

    // The filter boxes get their choices only after the first listing, which ran with empty boxes.
    ggpmain::FillFilterBoxes({cmbMideaType, cmbMideaStyle, cmbAddress, cmbSize, cmbDPosition, cmbDRoute});
    return true;
}

void TfrmGGPMain::ReSetSelfDfField()
{
    std::optional<selfdef::Settings> settings;
    try {
        settings = selfdef::readSettings();
    } catch (const db::DbError &e) {
        dlg::errorWithReason(kReadError, e.message(), this);
        return;
    }
    // An empty result means no settings are stored, unlike a read error, which returns after its
    // message.
    if (!settings)
        return;   // no settings yet: the columns stay hidden under their field names
    for (int i = 0; i < selfdef::kColumnCount; ++i) {
        const int col = GetColumnColByField(selfdef::fieldName(i));
        // Custom fields without a grid column are skipped.
        if (col < 0)
            continue;
        GridColumn &c = DBGridEh2->column(col);
        // Setting i belongs to custom field i, matched through fieldName.
        c.visible = (*settings)[i].show;
        c.caption = (*settings)[i].name;
        c.width = (*settings)[i].width;
    }
    DBGridEh2->refreshColumns();
}

int TfrmGGPMain::GetColumnColByField(const QString &field) const
{
    return DBGridEh2->findColumnByField(field);
}

// ---------------------------------------------------------------------------- listing

void TfrmGGPMain::TreeClick()
{
    QTreeWidgetItem *node = Tree->currentItem();
    // With no current node, the list keeps its last result.
    if (!node)
        return;
    GoodsClass record;
    if (!ggpclass::nodeClass(node, &record)) {   // "全部"
        // Spaces cannot be added under "全部", which has no class, so adding is disabled here.
        cmdAddClient->setEnabled(false);
        // "全部" passes an empty class code to the query.
        ReadyDetail(QString());
        return;
    }
    // New spaces go into leaf classes only, so adding is enabled only for a node without children.
    cmdAddClient->setEnabled(node->childCount() == 0);
    ReadyDetail(record.TypeCode);
}

void TfrmGGPMain::ReadyDetail(const QString &classCode)
{
    if (!m_list)
        return;
    ggpmain::GGPListFilter f;
    f.classCode = classCode;
    f.ggpCode = EditGGPCode->text();
    f.address = cmbAddress->currentText();
    f.mideaType = cmbMideaType->currentText();
    f.mideaStyle = cmbMideaStyle->currentText();
    f.dPosition = cmbDPosition->currentText();
    f.dRoute = cmbDRoute->currentText();
    f.size = cmbSize->currentText();
    f.status = cmbStu->currentIndex();
    // In the picker, only enabled spaces are offered.
    f.enabledOnly = isPicker();
    const ggpmain::SqlQuery q = ggpmain::GGPListQuery(f, Clock::today());

    // The old result is closed before the query changes; TGGP is named as the table that the
    // list's own updates write to (Button3Click, storePosBand).
    m_list->close();
    m_list->setSql(q.sql, q.params);
    m_list->setUpdateTable(QStringLiteral("TGGP"));
    bool opened = false;
    try {
        // AddSalerNameField can throw as well, and that counts as a failed open.
        ggpmain::AddSalerNameField(*m_list);
        opened = m_list->tryOpen();
    } catch (const db::DbError &) {
    }
    if (!opened)
        m_list->close();   // a failed list stays closed and empty, unreported
}

bool TfrmGGPMain::listEmpty() const
{
    return !m_frame->hasRow();
}

void TfrmGGPMain::relistAndReturnTo(qint64 id)
{
    // Re-queries through TreeClick; id is the space the frame puts the current row back on, so an
    // edited space stays selected.
    m_frame->requeryAt([this] { TreeClick(); }, id);
}

// ---------------------------------------------------------------------------- tree commands

QString TfrmGGPMain::GetMaxNum(const QString &parentCode)
{
    ggpclass::NextCode next;
    try {
        // Example: under parent "0001", if the highest child is "00010012", the code is
        // "00010013".
        next = ggpclass::nextChildCode(parentCode);
    } catch (const db::DbError &) {
        dlg::error(kReadError, this);
        return QString();
    }
    // Each failure returns an empty code after its message, and the callers stop on an empty code.
    if (next.parentFull) {
        dlg::warning(QStringLiteral("该分类下的分类编号已经用完（最多%1个），不能再添加！").arg(ggpclass::kMaxChildren),
                     this);
        return QString();
    }
    return next.code;
}

void TfrmGGPMain::cmdAddRootClick()
{
    QString name;
    const QString prompt = QStringLiteral("输入广告位根分类名称");
    // A cancelled or empty input adds nothing.
    if (!dlg::input(prompt, prompt, name, this) || name.isEmpty())
        return;
    // The name is cut before anything is written. Example: 20 Chinese characters take 40 GBK
    // bytes, so the first 15 are kept.
    name = ggpclass::cutToGbkBytes(name);
    const QString code = GetMaxNum(QString());
    if (code.isEmpty())
        return;
    // The node appears only once its row is written.
    try {
        ggpclass::insertClass(code, name, QString(), 0);
    } catch (const db::DbError &) {
        dlg::error(kReadError, this);
        return;
    }
    // Signals are blocked while the node is added, so no list handler runs for it.
    const QSignalBlocker block(Tree);
    ggpclass::addClassNode(Tree, nullptr, {code, QString(), name, 0}, style()->standardIcon(QStyle::SP_DirIcon));
}

void TfrmGGPMain::cndAddSonClick()
{
    QTreeWidgetItem *parent = Tree->currentItem();
    GoodsClass parentClass;
    if (!ggpclass::nodeClass(parent, &parentClass))   // none, or "全部", which has no class
        return;
    // Depth plus one. Example: under a second-level node (depth 1), the new class is level 2;
    // under a level-2 node, it would be 3, which is refused.
    const int level = ggpclass::nodeLevel(parent) + 1;
    if (level > 2) {
        dlg::information(QStringLiteral("选择一级或二级分类再添加下级"), this);
        return;
    }
    QString name;
    const QString prompt = QStringLiteral("输入广告位子分类名称");
    if (!dlg::input(prompt, prompt, name, this) || name.isEmpty())
        return;
    name = ggpclass::cutToGbkBytes(name);
    const QString code = GetMaxNum(parentClass.TypeCode);
    if (code.isEmpty())
        return;
    try {
        ggpclass::insertClass(code, name, parentClass.TypeCode, level);
    } catch (const db::DbError &) {
        dlg::error(kReadError, this);
        return;
    }
    {
        const QSignalBlocker block(Tree);
        ggpclass::addClassNode(Tree, parent, {code, parentClass.TypeCode, name, level},
                               style()->standardIcon(QStyle::SP_FileIcon));
        // The parent is expanded so the new subclass can be seen.
        parent->setExpanded(true);
    }
    // The selected class has a subclass now: new spaces go into leaf classes only.
    if (parent == Tree->currentItem())
        cmdAddClient->setEnabled(false);
}

void TfrmGGPMain::cmdEditClick()
{
    QTreeWidgetItem *node = Tree->currentItem();
    GoodsClass record;
    if (!ggpclass::nodeClass(node, &record))
        return;
    // The prompt starts with the current name.
    QString name = node->text(0);
    const QString prompt = QStringLiteral("输入广告位分类的新名称");
    if (!dlg::input(prompt, prompt, name, this) || name.isEmpty())
        return;
    name = ggpclass::cutToGbkBytes(name);
    try {
        ggpclass::renameClass(record.TypeCode, name);
    } catch (const db::DbError &) {
        dlg::error(kReadError, this);
        return;
    }
    node->setText(0, name);
    record.TypeName = name;
    // The stored record is replaced as well, so later reads of TypeName match the new text.
    ggpclass::setNodeClass(node, record);
}

void TfrmGGPMain::cmdDeleteClick()
{
    QTreeWidgetItem *node = Tree->currentItem();
    GoodsClass record;
    if (!ggpclass::nodeClass(node, &record))
        return;
    // Only a class without subclasses can be deleted.
    if (node->childCount() > 0) {
        dlg::warning(QStringLiteral("指定分类下有子分类，不能直接删除！请先删除子分类！"), this);
        return;
    }
    auto refuseSpaces = [this](int spaces) {
        dlg::warning(QStringLiteral("指定分类下还有%1个广告位，不能删除！请先删除这些广告位或将其移到其他分类！").arg(spaces),
                     this);
    };
    try {
        // Spaces are counted first, so the user is refused before being asked to confirm.
        if (const int spaces = ggpclass::spacesInClass(record.TypeCode); spaces > 0) {
            refuseSpaces(spaces);
            return;
        }
        if (!dlg::confirmWarning(QStringLiteral("您确认删除吗？"), this))
            return;
        // Counted again with the delete: another program may have added a space since.
        if (const int spaces = ggpclass::deleteClass(record.TypeCode); spaces > 0) {
            refuseSpaces(spaces);
            return;
        }
    } catch (const db::DbError &e) {
        dlg::saveFailed(kReadError, e, this);
        return;
    }
    delete node;   // the selection moves on and the list follows it
}

// ---------------------------------------------------------------------------- list commands

void TfrmGGPMain::Button3Click()
{
    // Nothing happens when the list has no current row.
    if (listEmpty())
        return;
    QString code;
    if (!SelectGGPClass(code))
        return;
    // Sets ClassCode on the list's current row. A failed write cancels the pending change, so the
    // list does not keep an unsaved class.
    m_list->setValue(QStringLiteral("ClassCode"), code);
    try {
        m_list->applyUpdates();
    } catch (const db::DbError &) {
        m_list->cancelUpdates();
        dlg::error(QStringLiteral("存储数据发生错误！"), this);
        return;
    }
    // Lists the current node again after the move.
    TreeClick();
}

void TfrmGGPMain::cmdAddClientClick()
{
    QTreeWidgetItem *node = Tree->currentItem();
    GoodsClass record;
    // Only a leaf class node; the button already follows this rule, and it is checked again here.
    if (!ggpclass::nodeClass(node, &record) || node->childCount() > 0)
        return;
    if (EditGGP(record.TypeCode, -1, 0))
        TreeClick();
}

void TfrmGGPMain::Button6Click()
{
    if (!Tree->currentItem())
        return;
    if (listEmpty()) {
        dlg::information(QStringLiteral("没有资料可复制！"), this);
        return;
    }
    // The copy goes into the class of the copied space, not the selected node: -1 with the copied
    // ID starts a new space from it.
    if (EditGGP(m_list->text(QStringLiteral("ClassCode")), -1, int(m_list->integer(QStringLiteral("ID")))))
        TreeClick();
}

void TfrmGGPMain::cmdEditClientClick()
{
    if (listEmpty()) {
        dlg::information(QStringLiteral("没有资料可查看/修改！"), this);
        return;
    }
    // In the picker, activating a row picks it instead of editing it.
    if (isPicker()) {
        cmdSelectClick();
        return;
    }
    // The ID is kept so that the list can return to the same row after listing again.
    const qint64 id = m_list->integer(QStringLiteral("ID"));
    if (EditGGP(m_list->text(QStringLiteral("ClassCode")), int(id), 0))
        relistAndReturnTo(id);
}

void TfrmGGPMain::cmdDeleteClientClick()
{
    if (listEmpty()) {
        dlg::information(QStringLiteral("没有可删除的信息！"), this);
        return;
    }
    const QString code = m_list->text(QStringLiteral("GGPCode"));
    if (!dlg::confirmWarning(QStringLiteral("您确认删除选定广告牌信息[") + code + QStringLiteral("]吗？"), this))
        return;
    qint64 lines = 0;
    try {
        // A space used in any contract line is kept; the count is read before anything is deleted.
        lines = ggpmain::ContractLineCount(m_list->integer(QStringLiteral("ID")));
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("删除广告牌资料发生错误!"), this);
        return;
    }
    if (lines > 0) {
        dlg::warning(QStringLiteral("选定广告牌资料已经在合同中使用，不能删除，但可以修改启用状态！\n"
                                    "修改为禁用状态后，将不能再选择使用！"),
                     this);
        return;
    }
    // Only a space with no contract lines reaches the delete.
    DeleteCurrentRow(*m_list, this);
}

void TfrmGGPMain::Button5Click()
{
    if (!listEmpty())
        ShowGGPSchedule(int(m_list->integer(QStringLiteral("ID"))));
}

void TfrmGGPMain::PosBandSetClick()
{
    if (listEmpty())
        return;
    const qint64 id = m_list->integer(QStringLiteral("ID"));
    int bandId = 0;
    QString bandCode, bandAddress;
    // Opens a second window of this kind as a picker. A cancelled pick still lists again, and only
    // a failed store returns without doing so.
    if (SelectOneGGP(bandId, bandCode, bandAddress) && !storePosBand(bandId))
        return;
    relistAndReturnTo(id);
}

void TfrmGGPMain::PosBandClearClick()
{
    if (listEmpty())
        return;
    const qint64 id = m_list->integer(QStringLiteral("ID"));
    // A bound ID of 0 clears the binding.
    if (!storePosBand(0))
        return;
    relistAndReturnTo(id);
}

bool TfrmGGPMain::storePosBand(int bandId)
{
    // Writes PosBandID to the current row; on failure the pending change is cancelled, and false
    // is returned with no message.
    m_list->setValue(QStringLiteral("PosBandID"), bandId);
    try {
        m_list->applyUpdates();
    } catch (const db::DbError &) {
        m_list->cancelUpdates();
        return false;
    }
    return true;
}

void TfrmGGPMain::cmdSelectClick()
{
    if (listEmpty()) {
        dlg::information(QStringLiteral("请选择至少一面广告牌！"), this);
        return;
    }
    // The current row's ID, code and address are kept for SelectOneGGP to read after exec.
    m_pickedID = int(m_list->integer(QStringLiteral("ID")));
    m_pickedCode = m_list->text(QStringLiteral("GGPCode"));
    m_pickedAddress = m_list->text(QStringLiteral("Address"));
    // This is cleared only here, so SelectOneGGP returns true only after a pick.
    m_cancelled = false;
    accept();
}

void TfrmGGPMain::RecomputePinyinClick()
{
    // Nothing happens without an open list.
    if (!m_list || !m_list->isOpen())
        return;
    try {
        ggpmain::RecomputePinyin(*m_list);
    } catch (const db::DbError &e) {
        dlg::errorWithReason(QStringLiteral("存储数据发生错误！"), e.message(), this);
    }
}

void TfrmGGPMain::SendExcelClick()
{
    m_frame->exportList();
}

void TfrmGGPMain::TitleClick(int column)
{
    SortGridByTitle(DBGridEh2, column);
}

// ---------------------------------------------------------------------------- openers

void ShowGGPMain()
{
    if (!DatabaseReady())
        return;
    TfrmGGPMain form;
    // The window is shown only when the tree loaded.
    if (form.ReadyTree())
        form.exec();
}

bool SelectOneGGP(int &GGPID, QString &GGPCode, QString &Address)
{
    if (!DatabaseReady())
        return false;
    TfrmGGPMain form;
    // Picker mode is set before ReadyTree, so the first listing already uses the idle status and
    // the enabled-only filter.
    form.SetPickerMode();
    if (!form.ReadyTree())
        return false;
    form.exec();
    // The outputs are written even when nothing was picked; the return value tells whether they
    // hold a pick.
    GGPID = form.pickedID();
    GGPCode = form.pickedCode();
    Address = form.pickedAddress();
    return !form.cancelled();
}
