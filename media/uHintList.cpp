#include "uHintList.h"
#include "GGPFilterBoxes.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "Preview.h"
#include "RecordSet.h"
#include "uDM.h"
#include "uGGPEdit.h"
#include "uGGPMainData.h"
#include "uGGPPQStu.h"
#include "uGGPStatus.h"
#include "uGridHelpers.h"
#include "uMain.h"
#include "uOpeners.h"
#include "uOperator.h"
#include "uPub.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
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

QComboBox *filterCombo(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(90);
    return box;
}

}  // namespace

TfrmHintList::TfrmHintList(hint::Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setWindowTitle(captionOf(kind));
    resize(900, 520);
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
    cmbAddress = filterCombo(this);
    cmbMideaType = filterCombo(this);
    cmbMideaStyle = filterCombo(this);
    cmbSize = filterCombo(this);
    EditSalerName = new QLineEdit(this);
    EditSalerName->setMaximumWidth(90);
    EditSalerName->setToolTip(QStringLiteral("双击选择业务员"));
    sbSelCWJB = new QToolButton(this);
    sbSelCWJB->setText(QStringLiteral("…"));
    sbSelCWJB->setToolTip(QStringLiteral("选择业务员"));
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"), this);

    auto *bar = new QHBoxLayout;
    const auto labelled = [&](const QString &label, QWidget *w, int stretch = 0) {
        bar->addWidget(new QLabel(label, this));
        bar->addWidget(w, stretch);
    };
    labelled(QStringLiteral("编码"), EditGGPCode);
    labelled(QStringLiteral("位置"), cmbAddress, 2);
    labelled(QStringLiteral("类型"), cmbMideaType, 1);
    labelled(QStringLiteral("样式"), cmbMideaStyle, 1);
    labelled(QStringLiteral("尺寸"), cmbSize, 1);
    bar->addWidget(new QLabel(QStringLiteral("业务员"), this));
    bar->addLayout(BoxWithButton(EditSalerName, sbSelCWJB));
    bar->addWidget(cmdQuery);

    for (QLineEdit *box : {EditGGPCode, EditSalerName})
        connect(box, &QLineEdit::returnPressed, this, &TfrmHintList::cmdQueryClick);
    for (QComboBox *box : {cmbAddress, cmbMideaType, cmbMideaStyle, cmbSize}) {
        connect(box->lineEdit(), &QLineEdit::returnPressed, this, &TfrmHintList::cmdQueryClick);
        if (m_kind == hint::Kind::Idle)
            connect(box, &QComboBox::activated, this, &TfrmHintList::cmdQueryClick);
    }
    connect(cmdQuery, &QPushButton::clicked, this, &TfrmHintList::cmdQueryClick);
    connect(sbSelCWJB, &QToolButton::clicked, this, &TfrmHintList::sbSelCWJBClick);
    EditSalerName->installEventFilter(this);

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
    if (m_kind == hint::Kind::Posting)
        cols.append({"PubStart", QStringLiteral("上画时间"), 90, Qt::AlignCenter, true, {}, day});
    if (m_kind == hint::Kind::Expiry)
        cols.append({"PubEnd", QStringLiteral("到期时间"), 90, Qt::AlignCenter, true, {}, day});
    DBGridEh2->setColumns(cols);
    DBGridEh2->setRecordSet(m_list.get());
    auto *excel = new QAction(QStringLiteral("发送Excel"), DBGridEh2);
    auto *print = new QAction(QStringLiteral("打印"), DBGridEh2);
    DBGridEh2->addAction(excel);
    DBGridEh2->addAction(print);
    DBGridEh2->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(excel, &QAction::triggered, this, &TfrmHintList::Excel1Click);
    connect(print, &QAction::triggered, this, &TfrmHintList::N24Click);
    connect(DBGridEh2, &TDataGrid::titleClicked, this, [this](int c) { SortGridByTitle(DBGridEh2, c); });
    connect(DBGridEh2, &TDataGrid::rowActivated, this, &TfrmHintList::Button4Click);

    Button2 = new QPushButton(QStringLiteral("广告位详情"), this);
    Button3 = new QPushButton(QStringLiteral("广告位最新合同"), this);
    Button4 = new QPushButton(QStringLiteral("广告位发布排期状态"), this);
    Button5 = new QPushButton(QStringLiteral("发布合同"), this);
    Button5->setVisible(m_kind == hint::Kind::Idle);
    cmdClose = new QPushButton(QStringLiteral("退出(&X)"), this);
    Button3->setEnabled(bool(openers::EditContract));
    Button5->setEnabled(bool(openers::NewContractForGGP));
    connect(Button2, &QPushButton::clicked, this, &TfrmHintList::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmHintList::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmHintList::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TfrmHintList::Button5Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Button2, Button3, Button4, Button5})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    // Enter on a focused button presses it.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(DBGridEh2, 1);
    layout->addLayout(buttons);
}

bool TfrmHintList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditSalerName && event->type() == QEvent::MouseButtonDblClick) {
        sbSelCWJBClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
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
    m_list->close();
    m_list->setSql(q.sql, q.params);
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
    int id = 0;
    QString name;
    if (!SelectOperator(id, name))
        return;
    EditSalerName->setText(name);
    cmdQueryClick();
}

bool TfrmHintList::hasRow() const
{
    return m_list && m_list->isOpen() && !m_list->isEmpty() && m_list->recNo() >= 0;
}

void TfrmHintList::Button2Click()
{
    if (hasRow())
        EditGGP(QString(), int(m_list->integer(QStringLiteral("ID"))), 0);
}

void TfrmHintList::Button3Click()
{
    if (!hasRow() || !openers::EditContract)
        return;
    qint64 contract = 0;
    try {
        contract = ggpstatus::LatestContractID(DM->ADOLocal(), m_list->integer(QStringLiteral("ID")));
    } catch (const db::DbError &) {
        contract = 0;
    }
    if (contract <= 0) {
        dlg::information(QStringLiteral("该广告牌还没有合同信息！"), this);
        return;
    }
    openers::EditContract(int(contract));
}

void TfrmHintList::Button4Click()
{
    if (hasRow())
        ShowGGPSchedule(int(m_list->integer(QStringLiteral("ID"))));
}

void TfrmHintList::Button5Click()
{
    if (hasRow() && m_kind == hint::Kind::Idle && openers::NewContractForGGP)
        openers::NewContractForGGP(int(m_list->integer(QStringLiteral("ID"))));
}

void TfrmHintList::Excel1Click()
{
    ExportGridToExcel(windowTitle(), DBGridEh2);
}

void TfrmHintList::N24Click()
{
    PreviewDBGrid(windowTitle(), DBGridEh2, m_list.get());
}

// ---------------------------------------------------------------------------- openers

namespace {

template <class Form>
bool showHint()
{
    if (!DM || !DM->connected()) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
    auto *form = new Form;
    form->ReadyData();
    ShowMdiChild(form);
    return true;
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
