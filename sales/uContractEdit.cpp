/*
 * Edits one advertising contract: its header, the lines with their ad spaces, and its attachments,
 * all held in m_record until saved. An opener stores its preset values with setOpenerState, then
 * ReadyData loads a stored contract or prepares a new one, and exec runs the dialog. Each line
 * passes acceptSpace before it reaches the record, and AutoCalc2 recomputes the receivable and the
 * total after every line or amount change. SaveData checks the header, writes through
 * m_record.save and turns each failure it throws into a message. m_fj handles the attachment
 * files: their pending changes are kept when the contract is saved and dropped when the dialog is
 * cancelled.
 */
#include "uContractEdit.h"

#include "BillNumber.h"
#include "ClientRecord.h"
#include "ContractPayments.h"
#include "ContractPrint.h"
#include "ContractRules.h"
#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "uCLientList.h"
#include "uContractEditDetail.h"
#include "uDM.h"
#include "uOpeners.h"
#include "uOperator.h"
#include "uPub.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by GetBillID and SaveData, since both can meet a failing contract number.
const QString kNumberReadFailed = QStringLiteral("单号生成过程中，发生数据读取错误！");
const QString kNumbersUsedUp = QStringLiteral("当天的合同单号已经用完（每天最多9999份合同），不能再保存新合同！");
const QString kCheckFailed = QStringLiteral("广告位档期检查过程中，发生数据读取错误！");

}  // namespace

TfrmContractEdit::TfrmContractEdit(QWidget *parent)
    : QDialog(parent), m_record(DM->ADOLocal()), m_fj(m_record.attachments())
{
    buildUi();
    // A new contract's pickers carry the time at which the editor was opened.
    const double now = dt::fromDateTime(Clock::now());
    dtRec->setValue(now);
    dtPubStart->setValue(now);
    // The end is set 30 past the opening time.
    dtPubEnd->setValue(now + 30);
}

void TfrmContractEdit::buildUi()
{
    setWindowTitle(QStringLiteral("新增广告发布合同信息"));
    auto label = [this](const char *text) { return new QLabel(QString::fromUtf8(text), this); };
    // A maxLength of 0 or below leaves the box without a limit.
    auto box = [this](int maxLength = 0) {
        auto *e = new QLineEdit(this);
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        return e;
    };
    // Boxes filled by the program take no Tab focus: the first focus and Tab land on
    // what the user types (a click still selects their text for copying).
    auto readOnly = [this] {
        auto *e = new QLineEdit(this);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::ClickFocus);
        return e;
    };
    auto amount = [this](bool editable) {
        auto *e = new QLineEdit(this);
        e->setAlignment(Qt::AlignRight);
        if (editable) {
            AcceptAmountsOnly(e);
        } else {
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::ClickFocus);
        }
        return e;
    };
    auto pickButton = [this](const char *tip) {
        auto *b = new QToolButton(this);
        b->setText(QStringLiteral("..."));
        b->setToolTip(QString::fromUtf8(tip));
        return b;
    };
    db::Database &database = DM->ADOLocal();
    // Reads the stored width of a TContract column, used to cap the matching box.
    auto width = [&database](const char *column) {
        return clientrec::columnWidth(database, QStringLiteral("TContract"), QLatin1String(column));
    };

    EditBillID = readOnly();
    EditTrueContractNo = box(width("TrueContractNo"));
    dtRec = new TDateTimePicker(this);
    EditClientName = readOnly();
    // A double click on the client box opens the client picker, through eventFilter.
    EditClientName->installEventFilter(this);
    SpeedButton1 = pickButton("选择客户");
    EditSalerName = readOnly();
    EditSalerName->installEventFilter(this);
    sbSelCWJB = pickButton("选择业务员");
    dtPubStart = new TDateTimePicker(this);
    // The check box marks whether a date is set: unchecked, boxes() writes 0 for it.
    dtPubStart->setShowCheckBox(true);
    dtPubEnd = new TDateTimePicker(this);
    dtPubEnd->setShowCheckBox(true);
    EditPubContent = box(width("PubContent"));
    EditPreTotal = amount(false);
    EditOtherCust = amount(true);
    EditZK = amount(true);
    EditTotal = amount(false);
    // Watched so that leaving the total recomputes it.
    EditTotal->installEventFilter(this);
    EditDesp = box(width("Desp"));

    auto *head = new QGridLayout;
    head->addWidget(label("业 务 号"), 0, 0);
    head->addWidget(EditBillID, 0, 1);
    head->addWidget(label("工商批号"), 0, 2);
    head->addWidget(EditTrueContractNo, 0, 3);
    head->addWidget(label("签定日期"), 0, 4);
    head->addWidget(dtRec, 0, 5);
    head->addWidget(label("客户名称"), 1, 0);
    head->addLayout(BoxWithButton(EditClientName, SpeedButton1), 1, 1, 1, 3);
    head->addWidget(label("业 务 员"), 1, 4);
    head->addLayout(BoxWithButton(EditSalerName, sbSelCWJB), 1, 5);
    head->addWidget(label("发布时间"), 2, 0);
    head->addWidget(dtPubStart, 2, 1);
    head->addWidget(label("结束时间"), 2, 2);
    head->addWidget(dtPubEnd, 2, 3);
    head->addWidget(label("发布内容简述"), 3, 0);
    head->addWidget(EditPubContent, 3, 1, 1, 5);
    head->setColumnMinimumWidth(1, 150);
    head->setColumnMinimumWidth(3, 150);
    head->setColumnMinimumWidth(5, 150);

    // ---- lines
    DBGridEh1 = new TDataGrid(this);
    GridColumn code("GGPCode", QStringLiteral("广告位编号"), 90);
    // The code column's footer carries the caption for the sums beside it.
    code.footer = GridFooter::fixed(QStringLiteral("合计"));
    DBGridEh1->setColumns({
        {"ID", "ID", 40, Qt::AlignLeft, false},
        {"MainID", "MainID", 40, Qt::AlignLeft, false},
        {"AreaClass", QStringLiteral("所属区域"), 80},
        {"GGPID", "GGPID", 40, Qt::AlignLeft, false},
        code,
        {"GGPName", QStringLiteral("广告位地址"), 160},
        {"GGPType", QStringLiteral("类别"), 60},
        {"GGPStyle", QStringLiteral("样式"), 60},
        {"Unit", QStringLiteral("单位"), 40, Qt::AlignCenter, true,
         {{0, QStringLiteral("天")}, {1, QStringLiteral("月")}, {2, QStringLiteral("年")}}},
        {"Price", QStringLiteral("单价"), 70, Qt::AlignRight, true, {}, "0.00"},
        {"Qty", QStringLiteral("数量"), 50, Qt::AlignRight, true, {}, "0.0"},
        {"PubCust", QStringLiteral("发布费"), 70, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
        {"MakeCust", QStringLiteral("制作费"), 70, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
        {"Total", QStringLiteral("总金额"), 80, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
        {"Desp", "Desp", 40, Qt::AlignLeft, false},
    });
    DBGridEh1->setRecordSet(&m_record.lines());
    DBGridEh1->setMinimumSize(900, 170);
    cmdAppend = new QPushButton(QStringLiteral("增加"), this);
    Button4 = new QPushButton(QStringLiteral("修改"), this);
    Button7 = new QPushButton(QStringLiteral("分类导入"), this);
    Button2 = new QPushButton(QStringLiteral("删除"), this);
    auto *lineButtons = new QVBoxLayout;
    for (QPushButton *b : {cmdAppend, Button4, Button7, Button2})
        lineButtons->addWidget(b);
    lineButtons->addStretch();
    auto *lineGroup = new QGroupBox(QStringLiteral("广告位列举"), this);
    auto *lineLayout = new QHBoxLayout(lineGroup);
    lineLayout->addWidget(DBGridEh1, 1);
    lineLayout->addLayout(lineButtons);

    auto *money = new QGridLayout;
    money->addWidget(label("应收费用"), 0, 0);
    money->addWidget(EditPreTotal, 0, 1);
    money->addWidget(label("其他费用"), 0, 2);
    money->addWidget(EditOtherCust, 0, 3);
    money->addWidget(label("优惠金额"), 0, 4);
    money->addWidget(EditZK, 0, 5);
    money->addWidget(label("实收费用"), 0, 6);
    money->addWidget(EditTotal, 0, 7);
    money->addWidget(label("备    注"), 1, 0);
    money->addWidget(EditDesp, 1, 1, 1, 7);

    // ---- attachments
    DBGridEh2 = new TDataGrid(this);
    DBGridEh2->setColumns({
        {"ID", "ID", 40, Qt::AlignLeft, false},
        {"FJName", QStringLiteral("附件名称"), 300},
        {"ExdNAME", QStringLiteral("附件类型"), 80},
    });
    DBGridEh2->setRecordSet(&m_record.attachments());
    DBGridEh2->setMinimumHeight(90);
    Button5 = new QPushButton(QStringLiteral("新增文档"), this);
    cmdEdit = new QPushButton(QStringLiteral("查看/修改(&E)"), this);
    cmdDelete = new QPushButton(QStringLiteral("删除(&D)"), this);
    auto *fjButtons = new QVBoxLayout;
    for (QPushButton *b : {Button5, cmdEdit, cmdDelete})
        fjButtons->addWidget(b);
    fjButtons->addStretch();
    auto *fjGroup = new QGroupBox(QStringLiteral("合同相关附件文件"), this);
    auto *fjLayout = new QHBoxLayout(fjGroup);
    fjLayout->addWidget(DBGridEh2, 1);
    fjLayout->addLayout(fjButtons);

    auto *body = new QGridLayout;
    body->addWidget(label("发布广告位"), 0, 0, Qt::AlignTop);
    body->addWidget(lineGroup, 0, 1);
    body->addLayout(money, 1, 0, 1, 2);
    body->addWidget(label("合同附件"), 2, 0, Qt::AlignTop);
    body->addWidget(fjGroup, 2, 1);

    Button3 = new QPushButton(QStringLiteral("打印(&P)"), this);
    cmdEnsure = new QPushButton(QStringLiteral("保存(&S)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Button3);
    bottom->addStretch();
    bottom->addWidget(cmdEnsure);
    bottom->addWidget(cmdCancel);

    // No button is auto-default, so Enter never presses one; the Enter filter moves focus instead.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);

    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmContractEdit::SpeedButton1Click);
    connect(sbSelCWJB, &QToolButton::clicked, this, &TfrmContractEdit::sbSelCWJBClick);
    // Both pickers go through periodPickerChanged, so checking either one fills in a missing date.
    connect(dtPubStart, &TDateTimePicker::changed, this, [this] { periodPickerChanged(dtPubStart); });
    connect(dtPubEnd, &TDateTimePicker::changed, this, [this] { periodPickerChanged(dtPubEnd); });
    connect(cmdAppend, &QPushButton::clicked, this, &TfrmContractEdit::cmdAppendClick);
    connect(Button4, &QPushButton::clicked, this, &TfrmContractEdit::Button4Click);
    connect(DBGridEh1, &TDataGrid::rowActivated, this, &TfrmContractEdit::Button4Click);
    connect(Button7, &QPushButton::clicked, this, &TfrmContractEdit::Button7Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmContractEdit::Button2Click);
    // Each keystroke in other costs or discount, and leaving them, recomputes the total.
    for (QLineEdit *e : {EditOtherCust, EditZK}) {
        // Each keystroke recomputes the total, so it is current before the box is left.
        connect(e, &QLineEdit::textChanged, this, &TfrmContractEdit::AutoCalc2);
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            // An empty box stays empty rather than showing 0.00.
            if (!e->text().isEmpty())
                e->setText(AmountText(AmountOf(e)));   // shown with two decimals once left
            AutoCalc2();
        });
    }
    connect(Button5, &QPushButton::clicked, this, &TfrmContractEdit::Button5Click);
    connect(cmdEdit, &QPushButton::clicked, this, &TfrmContractEdit::cmdEditClick);
    connect(DBGridEh2, &TDataGrid::rowActivated, this, &TfrmContractEdit::cmdEditClick);
    connect(cmdDelete, &QPushButton::clicked, this, &TfrmContractEdit::cmdDeleteClick);
    connect(Button3, &QPushButton::clicked, this, &TfrmContractEdit::Button3Click);
    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmContractEdit::cmdEnsureClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);   // also Escape

    EnterToTabFilter::install(this);   // Enter moves to the next field
}

bool TfrmContractEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Double clicks on the read-only client and salesperson boxes open their pickers and are
    // consumed.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == EditClientName) {
            SpeedButton1Click();
            return true;
        }
        if (watched == EditSalerName) {
            sbSelCWJBClick();
            return true;
        }
    }
    // Losing focus from the total puts back the computed value.
    if (watched == EditTotal && event->type() == QEvent::FocusOut)
        AutoCalc2();
    return QDialog::eventFilter(watched, event);
}

void TfrmContractEdit::setOpenerState(int contractID, int presetGGPID, int presetClientID,
                                      const QString &copyBillID)
{
    // Only stored here; ReadyData reads these values, so this must come before it.
    m_openedID = contractID;
    m_presetGGPID = presetGGPID;
    m_presetClientID = presetClientID;
    m_copyBillID = copyBillID;
}

void TfrmContractEdit::setViewOnly()
{
    // Without the save button the dialog can only be cancelled, so nothing is written.
    cmdEnsure->hide();
}

// ---------------------------------------------------------------- loading

bool TfrmContractEdit::ReadyData()
{
    // An ID with no stored contract, such as -1, leaves the record new.
    try {
        m_record.load(m_openedID);
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"), this);
        return false;
    }

    if (!m_record.isNew()) {
        setWindowTitle(QStringLiteral("修改广告发布合同信息"));
        const ContractFields f = m_record.fields();
        // Kept unchanged so that saving writes the stored status back.
        m_finStu = f.FinStu;
        showFields(f, true);
        return true;   // the stored amounts stay on view until something changes
    }

    setWindowTitle(QStringLiteral("新增广告发布合同信息"));
    m_finStu = 0;
    // On a numbering error the box stays empty after the message, and the editor still opens.
    EditBillID->setText(GetBillID());
    if (m_presetGGPID > 0)
        m_record.presetSpace(m_presetGGPID);
    if (m_presetClientID > 0)
        setClient(m_presetClientID,
                  DM->GetDataBySQL(QStringLiteral("select Name from TBuy where ID = ?"), {m_presetClientID}));
    if (!m_copyBillID.isEmpty()) {
        ContractFields f;
        // A copy takes the source's header values, keeping its own new number and signing date
        // because showFields gets false.
        if (m_record.copyFrom(m_copyBillID, f))
            showFields(f, false);
    }
    // Totals for the preset or copied lines; for a stored contract this step is skipped on
    // purpose.
    AutoCalc2();
    return true;
}

void TfrmContractEdit::showFields(const ContractFields &f, bool existing)
{
    if (existing) {
        // Only a stored contract shows its own number and signing date; a copy keeps the new
        // number and the opening time.
        EditBillID->setText(f.BillID);
        dtRec->setValue(f.RecDate);
    }
    EditTrueContractNo->setText(f.TrueContractNo);
    setClient(f.ClientID, f.ClientName);
    setSaler(f.SalerID, f.SalerName);
    // A value below 100 is no date: the picker is unchecked before it takes the value,
    // so that checking it later brings today.
    for (auto [picker, value] : {std::pair{dtPubStart, f.PubStart}, std::pair{dtPubEnd, f.PubEnd}}) {
        if (dt::isBlank(value)) {
            picker->setChecked(false);
            picker->setValue(value);
        } else {
            picker->setValue(value);
            picker->setChecked(true);
        }
    }
    EditPubContent->setText(f.PubContent);
    {
        // Without the blockers, the textChanged signal of these two boxes would run AutoCalc2 and
        // replace the stored receivable and total with recomputed ones.
        const QSignalBlocker b1(EditOtherCust), b2(EditZK);
        EditPreTotal->setText(AmountText(f.PreTotal));
        EditOtherCust->setText(AmountText(f.OtherCust));
        EditZK->setText(AmountText(f.ZK));
        EditTotal->setText(AmountText(f.Total));
    }
    EditDesp->setText(f.Desp);
}

QString TfrmContractEdit::GetBillID()
{
    try {
        // The number is drawn for today; Exhausted means the day's numbers are used up, and any
        // other reason means a read failed.
        return contract::NextContractNumber(DM->ADOLocal(), Clock::today());
    } catch (const BillNumberError &e) {
        dlg::error(e.reason() == BillNumberError::Exhausted ? kNumbersUsedUp : kNumberReadFailed, this);
    }
    return QString();
}

void TfrmContractEdit::periodPickerChanged(TDateTimePicker *picker)
{
    // Checking a picker that holds no date sets today: a stored 0 that is then checked becomes
    // today.
    if (picker->checked() && dt::isBlank(picker->value()))
        picker->setValue(dt::fromDate(Clock::today()));
}

// ---------------------------------------------------------------- totals

void TfrmContractEdit::AutoCalc2()
{
    // The receivable comes from the record's lines, and the total combines it with the other costs
    // and the discount.
    const double receivable = m_record.receivable();
    EditPreTotal->setText(AmountText(receivable));
    EditTotal->setText(AmountText(contract::ContractTotal(receivable, AmountOf(EditOtherCust), AmountOf(EditZK))));
    // The sum walks through the lines and leaves the last one current.
    if (!m_record.lines().isEmpty())
        m_record.lines().last();
}

// ---------------------------------------------------------------- header pickers

void TfrmContractEdit::setClient(int clientID, const QString &name)
{
    m_clientID = clientID;
    EditClientName->setText(name);
}

void TfrmContractEdit::setSaler(int salerID, const QString &name)
{
    m_salerID = salerID;
    EditSalerName->setText(name);
}

void TfrmContractEdit::SpeedButton1Click()
{
    // The picker starts from the current client, and cancelling keeps it.
    int id = m_clientID;
    QString name = EditClientName->text();
    if (SelectOrEditClient(id, name))
        setClient(id, name);
}

void TfrmContractEdit::sbSelCWJBClick()
{
    int id = m_salerID;
    QString name = EditSalerName->text();
    if (SelectOperator(id, name))
        setSaler(id, name);
}

// ---------------------------------------------------------------- lines

QString TfrmContractEdit::CheckUse(int GGPID)
{
    // Uses the pickers' values as they stand, whether checked or not, and passes this contract's
    // ID along with the period.
    return contract::CheckUse(DM->ADOLocal(), GGPID, dtPubStart->value(), dtPubEnd->value(),
                              m_record.contractID());
}

QString TfrmContractEdit::areaClassOf(int ggpID) const
{
    return DM->GetDataBySQL(QStringLiteral("select AreaClass from TGGP where ID = ?"), {ggpID});
}

bool TfrmContractEdit::acceptSpace(const ContractLine &line, int editedRow)
{
    // editedRow is -1 for a new line. For an edit, the space may stay on its own row: with the
    // space on row 1, changing row 1 passes, while adding it again or moving another row onto it
    // is refused.
    const int first = m_record.findSpace(line.GGPID);
    if (first >= 0 && first != editedRow) {
        dlg::warning(QStringLiteral("您选择的广告位：[") + line.GGPCode + QLatin1Char(':') + line.GGPName +
                         QStringLiteral("]已经添加！\n"),
                     this);
        return false;
    }
    QString conflicts;
    try {
        conflicts = CheckUse(line.GGPID);
    } catch (const db::DbError &) {
        // An unanswered check is no licence to double-book the space.
        dlg::error(kCheckFailed, this);
        return false;
    }
    // A non-empty answer names the bookings that overlap this period.
    if (!conflicts.isEmpty()) {
        dlg::warning(contract::ClashMessage(line.GGPCode, conflicts), this);
        return false;
    }
    return true;
}

bool TfrmContractEdit::appendLine(const ContractLine &line)
{
    if (!acceptSpace(line, -1))
        return false;
    // The area shown in the grid is read from TGGP for the chosen space.
    m_record.addLine(line, areaClassOf(line.GGPID));
    AutoCalc2();
    return true;
}

bool TfrmContractEdit::changeLine(int row, const ContractLine &line)
{
    if (!acceptSpace(line, row))
        return false;
    m_record.updateLine(row, line, areaClassOf(line.GGPID));
    AutoCalc2();
    return true;
}

void TfrmContractEdit::cmdAppendClick()
{
    // The detail editor gets the period's length in days, which it can use for the quantity of a
    // new line; the quantity starts at 1.
    const int days = contract::PeriodDays(dtPubStart->value(), dtPubEnd->value());
    ContractLine l;
    l.Qty = 1;
    if (!EditContractDetail(days, l.GGPID, l.GGPCode, l.GGPName, l.GGPType, l.GGPStyle, l.Unit, l.Price, l.Qty,
                            l.PubCust, l.MakeCust, l.Total))
        return;
    // A refused space drops the entered line without reopening the editor.
    appendLine(l);
}

void TfrmContractEdit::Button4Click()
{
    RecordSet &lines = m_record.lines();
    // Nothing is removed or edited without rows or without a current row.
    if (lines.isEmpty() || lines.recNo() < 0)
        return;
    const int row = lines.recNo();
    ContractLine l = m_record.line(row);
    // Days 1: an existing line keeps its quantity.
    if (!EditContractDetail(1, l.GGPID, l.GGPCode, l.GGPName, l.GGPType, l.GGPStyle, l.Unit, l.Price, l.Qty,
                            l.PubCust, l.MakeCust, l.Total))
        return;
    changeLine(row, l);
}

void TfrmContractEdit::Button2Click()
{
    RecordSet &lines = m_record.lines();
    if (lines.isEmpty() || lines.recNo() < 0)
        return;
    if (!dlg::confirmWarning(QStringLiteral("您确认取消对指定广告牌的发布吗？"), this))
        return;
    m_record.removeLine(lines.recNo());
    AutoCalc2();
}

void TfrmContractEdit::Button7Click()
{
    QString code;
    // The class picker is optional: when it is not set, the button does nothing.
    if (openers::SelectGGPClass && openers::SelectGGPClass(code))
        importClass(code);
}

bool TfrmContractEdit::importClass(const QString &classCode)
{
    try {
        // A read error leaves the lines as they were, since the recompute is skipped.
        m_record.importClass(classCode);
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据库发生错误！"), this);
        return false;
    }
    AutoCalc2();
    return true;
}

// ---------------------------------------------------------------- attachments and printing
// The rows live in m_record.attachments() and reach the database with the contract;
// the files are handled by ContractAttachments.

void TfrmContractEdit::Button5Click()
{
    // The attachment rows are written only with the contract.
    m_fj.addChosen(this);
}

void TfrmContractEdit::cmdEditClick()
{
    m_fj.openCurrent(this);
}

void TfrmContractEdit::cmdDeleteClick()
{
    m_fj.removeCurrent(this);
}

void TfrmContractEdit::Button3Click()
{
    // The stored header with the lines as they stand in the window.
    PrintContract(contractID(), contractprint::PrintLinesFrom(m_record.lines()), this);
}

// ---------------------------------------------------------------- saving

ContractFields TfrmContractEdit::boxes() const
{
    ContractFields f;
    f.BillID = EditBillID->text();
    f.TrueContractNo = EditTrueContractNo->text();
    f.RecDate = dtRec->value();
    f.ClientID = m_clientID;
    f.ClientName = EditClientName->text();
    f.SalerID = m_salerID;
    f.SalerName = EditSalerName->text();
    f.PubStart = dtPubStart->checked() ? dtPubStart->value() : 0;   // unchecked: no date
    f.PubEnd = dtPubEnd->checked() ? dtPubEnd->value() : 0;
    f.PubContent = EditPubContent->text();
    f.PreTotal = AmountOf(EditPreTotal);
    f.OtherCust = AmountOf(EditOtherCust);
    f.ZK = AmountOf(EditZK);
    f.Total = AmountOf(EditTotal);
    f.Desp = EditDesp->text();
    // The stored status goes back unchanged; this window never edits it.
    f.FinStu = m_finStu;
    return f;
}

bool TfrmContractEdit::SaveData()
{
    // The checks run in order and stop at the first failure, putting the focus on the client or
    // salesperson box where it applies.
    if (m_clientID <= 0) {
        dlg::warning(QStringLiteral("请选择客户名称！"), this);
        EditClientName->setFocus();
        return false;
    }
    if (m_salerID <= 0) {
        dlg::warning(QStringLiteral("请选择业务员名称！"), this);
        EditSalerName->setFocus();
        return false;
    }
    // The whole values, checked or not.
    if (dtPubStart->value() > dtPubEnd->value()) {
        dlg::warning(QStringLiteral("结束时间必须在发布时间之后！"), this);
        return false;
    }
    if (m_record.lines().isEmpty()) {
        dlg::warning(QStringLiteral("您需要选择至少一个广告位！"), this);
        return false;
    }
    // Beyond the bound the total is no longer kept to the cent, and its payments could
    // not be checked against it.
    const ContractFields values = boxes();
    // Both the receivable and the final total must stay within the payment bound.
    if (!payments::withinTotalBound(values.PreTotal) || !payments::withinTotalBound(values.Total)) {
        dlg::warning(QStringLiteral("合同金额不能超过%1！").arg(payments::centsText(payments::kMaxTotalCents)), this);
        return false;
    }

    try {
        // Every failure the save can throw has its own message; any other database error is shown
        // with its details.
        m_record.save(values, Clock::today());
    } catch (const BillNumberError &e) {
        dlg::error(e.reason() == BillNumberError::Exhausted ? kNumbersUsedUp : kNumberReadFailed, this);
        return false;
    } catch (const BookingClashError &e) {
        dlg::warning(contract::ClashMessage(e.ggpCode, e.conflicts), this);
        return false;
    } catch (const CustomerMissingError &) {
        dlg::warning(QStringLiteral("该客户已被删除，请重新选择客户！"), this);
        EditClientName->setFocus();
        return false;
    } catch (const RecordChangedError &) {
        dlg::error(QStringLiteral("该合同已在别处被修改或删除，请关闭后重新打开再修改！"), this);
        return false;
    } catch (const db::DbError &e) {
        dlg::saveFailed(QStringLiteral("存储数据库发生错误！"), e, this);
        return false;
    }
    // Shows the number the contract was actually stored under.
    EditBillID->setText(m_record.storedBillID());
    return true;
}

void TfrmContractEdit::cmdEnsureClick()
{
    if (!SaveData())
        return;
    // Only after a successful save, so files are not discarded when the save fails.
    m_fj.saved();   // the files of removed attachments go now
    // Read by the openers as the dialog's result.
    m_saved = true;
    accept();
}

void TfrmContractEdit::reject()
{
    // Escape reaches here too, since QDialog handles it through reject.
    m_fj.cancelled();   // files copied in by this window belong to nothing stored
    QDialog::reject();
}

// ---------------------------------------------------------------- openers

namespace {

bool openEditor(int contractID, int ggpID, int clientID, const QString &copyBillID, bool viewOnly)
{
    // Checked first, because the constructor already opens the record on the database.
    if (!DatabaseReady())
        return false;
    TfrmContractEdit form;
    form.setOpenerState(contractID, ggpID, clientID, copyBillID);
    if (viewOnly)
        form.setViewOnly();
    if (!form.ReadyData())
        return false;
    form.exec();
    // True only when 保存 succeeded.
    return form.saved();
}

}  // namespace

bool EditContract(int ContractID, int GGPID, const QString &CopyBillID)
{
    // An edit, a new contract or a copy, depending on ContractID and CopyBillID; no client is
    // preset.
    return openEditor(ContractID, GGPID, -1, CopyBillID, false);
}

bool NewContractForClient(int ContractID, int ClientID)
{
    // No space or bill number to copy; the client is preset when the contract is new.
    return openEditor(ContractID, -1, ClientID, QString(), false);
}

bool ViewContract(int ContractID)
{
    // The save button is hidden, so nothing can be stored and the result is always false.
    openEditor(ContractID, -1, -1, QString(), true);
    return false;
}
