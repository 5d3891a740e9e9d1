/*
 * Runs the payment dialog. EditContractHK builds it, hands it the payment id, the contract number
 * and the open amount through setOpenerState, and then calls ReadyData, which loads the stored
 * payment into the boxes or prepares a new one with a provisional number. The save button runs
 * SaveData. It checks the amount in cents against limitCents(), which reads both m_openAmount and
 * the m_oldCents that ReadyData set, so the opener state must be set before ReadyData. SaveData
 * then passes a payments::Payment to payments::savePayment and turns each result code into its own
 * message.
 */
#include "uContractHKEdit.h"

#include "BillNumber.h"
#include "ClientRecord.h"
#include "ContractPayments.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "uDM.h"
#include "uPub.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Shared by GetBillID and SaveData, which react to a BillNumberError the same way.
const QString kNumberReadFailed = QStringLiteral("单号生成过程中，发生数据读取错误！");
const QString kNumbersUsedUp = QStringLiteral("当天的回款单号已经用完（每天最多9999笔回款），不能再保存新的回款记录！");
const QString kStoreFailed = QStringLiteral("存储数据发生错误！");

// Enter in a box moves to the next field, as in the other editors; Enter on a focused
// button presses it. A plain dialog would press the save button from any box.
class EnterKeys : public QObject {
public:
    // The filter belongs to the dialog and is installed on it, so it sees the Enter keys that
    // reach the dialog before QDialog can press its default button.
    explicit EnterKeys(QDialog *dialog) : QObject(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // The filter is installed only on the dialog, so watched is always that dialog.
        auto *dialog = static_cast<QDialog *>(watched);
        QWidget *focus = dialog->focusWidget();
        if (auto *button = qobject_cast<QPushButton *>(focus)) {
            button->click();
            return true;
        }
        // EnterToTab receives the focused widget, the key and the modifiers. The event is consumed
        // here as well, so an Enter in a box never reaches QDialog's default-button handling.
        EnterToTab(focus, key->key(), key->modifiers());
        return true;
    }
};

}  // namespace

// m_row is bound to the local connection. The date defaults to now and is overwritten only when
// ReadyData loads a stored payment.
TfrmContractHKEdit::TfrmContractHKEdit(QWidget *parent) : QDialog(parent), m_row(DM->ADOLocal())
{
    buildUi();
    dtOcrtime->setValue(dt::fromDateTime(Clock::now()));
}

void TfrmContractHKEdit::buildUi()
{
    setWindowTitle(QStringLiteral("新增/修改合同回款记录"));
    auto readOnly = [this] {
        auto *e = new QLineEdit(this);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::ClickFocus);   // Tab passes over what cannot be typed
        QPalette p = e->palette();
        p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
        e->setPalette(p);
        return e;
    };
    EditBillID = readOnly();
    dtOcrtime = new TDateTimePicker(this);
    EditClientName = readOnly();
    EditTotal = new QLineEdit(this);
    AcceptAmountsOnly(EditTotal);
    EditTotal->setAlignment(Qt::AlignRight);
    EditDesp = new QLineEdit(this);
    // The box allows no more characters than the Desp column of TContractHK is given as wide.
    EditDesp->setMaxLength(clientrec::columnWidth(DM->ADOLocal(), QStringLiteral("TContractHK"), QStringLiteral("Desp")));

    auto *form = new QGridLayout;
    int row = 0;
    // Each pair becomes one grid row, a label in column 0 and its box in column 1, in the order
    // listed.
    for (auto [text, box] : std::initializer_list<std::pair<const char *, QWidget *>>{
             {"回款单号", EditBillID},
             {"回款日期", dtOcrtime},
             {"客户名称", EditClientName},
             {"回款金额", EditTotal},
             {"备    注", EditDesp}}) {
        form->addWidget(new QLabel(QString::fromUtf8(text), this), row, 0);
        form->addWidget(box, row, 1);
        ++row;
    }
    form->setColumnMinimumWidth(1, 240);

    cmdSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({cmdSave, cmdCancel}));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The chain starts at the picker's inner date edit and skips the read-only boxes, which take
    // focus only by click.
    setTabOrder(dtOcrtime->dateEdit(), EditTotal);
    setTabOrder(EditTotal, EditDesp);
    setTabOrder(EditDesp, cmdSave);
    setTabOrder(cmdSave, cmdCancel);
    new EnterKeys(this);

    connect(EditTotal, &QLineEdit::editingFinished, this, [this] {
        // Only text that parses is reformatted. For example, "12.5" becomes 1250 cents and is
        // shown as "12.50". Unparsable text stays as typed, so that SaveData can refuse it with
        // its message.
        if (const auto cents = payments::parseCents(EditTotal->text()); cents && !EditTotal->text().trimmed().isEmpty())
            EditTotal->setText(payments::centsText(*cents));   // shown with two decimals once left
    });
    connect(cmdSave, &QPushButton::clicked, this, &TfrmContractHKEdit::cmdSaveClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);   // also Escape
}

void TfrmContractHKEdit::setOpenerState(qint64 paymentID, const QString &contractBillID, double openAmount)
{
    m_paymentID = paymentID;
    m_contractBillID = contractBillID;
    m_openAmount = openAmount;
}

qint64 TfrmContractHKEdit::limitCents() const
{
    // Example: an open amount of 300.00 gives 30000 cents, and a stored payment of 50.00 adds
    // 5000, so the limit is 35000 and the payment may be raised to 350.00. For a new payment
    // m_oldCents is 0.
    return payments::toCents(m_openAmount) + m_oldCents;
}

bool TfrmContractHKEdit::ReadyData()
{
    try {
        // Fills m_row with the stored payment. An empty result is treated below as a new payment.
        payments::openPayment(m_row, m_paymentID);
    } catch (const db::DbError &e) {
        dlg::error(QStringLiteral("读取数据库发生错误\n") + e.message(), this);
        return false;
    }
    // The customer as the contract names it; a payment whose contract is gone keeps
    // the name of its own customer.
    const QString clientName = m_contractBillID.isEmpty()
        ? QString()
        : DM->GetDataBySQL(QStringLiteral("Select Name from TBuy where ID=(Select ClientID from TContract where BillID=?)"),
                           {m_contractBillID});
    if (m_row.isEmpty()) {
        // An id that finds no row is reset to -1, so the save adds a new payment instead of
        // changing one.
        m_paymentID = -1;
        m_oldCents = 0;
        EditClientName->setText(clientName);
        // The number may come back empty after its message. ReadyData still returns true and the
        // dialog opens.
        EditBillID->setText(GetBillID());
    } else {
        m_row.first();
        EditBillID->setText(m_row.text(QStringLiteral("BillID")));
        dtOcrtime->setValue(m_row.number(QStringLiteral("OcrTime")));
        // The old amount is kept in cents so that limitCents() can add it back to the open amount.
        m_oldCents = payments::toCents(m_row.number(QStringLiteral("HKTotal")));
        EditTotal->setText(payments::centsText(m_oldCents));
        EditDesp->setText(m_row.text(QStringLiteral("Desp")));
        EditClientName->setText(clientName.isEmpty() ? m_row.text(QStringLiteral("ClientName")) : clientName);
    }
    EditTotal->setFocus();
    return true;
}

QString TfrmContractHKEdit::GetBillID()
{
    try {
        return payments::NextPaymentNumber(DM->ADOLocal());
    } catch (const BillNumberError &e) {
        dlg::error(e.reason() == BillNumberError::Exhausted ? kNumbersUsedUp : kNumberReadFailed, this);
    }
    return QString();
}

void TfrmContractHKEdit::refuseTotalOutOfRange()
{
    dlg::warning(QStringLiteral("合同金额超出允许范围，不能登记回款！"), this);
}

void TfrmContractHKEdit::refuseOverLimit(qint64 limit)
{
    dlg::warning(QStringLiteral("您输入的回款金额大于应收挂帐金额:") + payments::centsText(limit) + QStringLiteral("！"),
                 this);
    EditTotal->setFocus();
}

bool TfrmContractHKEdit::SaveData()
{
    // parseCents gives no value for text it cannot read as an amount with at most two decimals.
    const std::optional<qint64> cents = payments::parseCents(EditTotal->text());
    if (!cents) {
        dlg::warning(QStringLiteral("回款金额只能是不超过两位小数的正数！"), this);
        EditTotal->setFocus();
        return false;
    }
    if (*cents == 0) {
        dlg::warning(QStringLiteral("请输入回款仅额！"), this);
        EditTotal->setFocus();
        return false;
    }
    // The open amount is checked against its bound before it is used in the limit.
    if (!payments::withinTotalBound(m_openAmount)) {
        refuseTotalOutOfRange();
        return false;
    }
    // What the list showed as open (plus this payment's old amount); the save checks
    // the stored rows once more.
    if (*cents > limitCents()) {
        refuseOverLimit(limitCents());
        return false;
    }

    payments::Payment payment;
    payment.id = m_paymentID;
    // A new payment goes out with an empty number, so the provisional number shown in the box is
    // not what gets stored.
    payment.billID = m_paymentID < 0 ? QString() : EditBillID->text();
    payment.mainBillID = m_contractBillID;
    payment.ocrTime = dtOcrtime->value();
    payment.cents = *cents;
    payment.desp = EditDesp->text();
    // savePayment fills limit with the limit it found in the stored rows. Only the OverLimit case
    // reports it.
    qint64 limit = 0;
    payments::SaveResult result;
    try {
        result = payments::savePayment(DM->ADOLocal(), payment, &limit);
    } catch (const BillNumberError &e) {
        dlg::error(e.reason() == BillNumberError::Exhausted ? kNumbersUsedUp : kNumberReadFailed, this);
        return false;
    } catch (const db::DbError &e) {
        dlg::saveFailed(kStoreFailed + QLatin1Char('\n') + e.message(), e, this);
        return false;
    }
    // Only Saved continues. Each refusal shows its message and keeps the dialog open.
    switch (result) {
    case payments::SaveResult::Saved:
        break;
    case payments::SaveResult::OverLimit:
        refuseOverLimit(limit);
        return false;
    case payments::SaveResult::ContractMissing:
        dlg::warning(QStringLiteral("回款记录对应的合同已经不存在，不能保存！"), this);
        return false;
    case payments::SaveResult::TotalOutOfRange:
        refuseTotalOutOfRange();
        return false;
    case payments::SaveResult::PaymentMissing:
        dlg::warning(QStringLiteral("该回款记录已经被删除，不能保存！"), this);
        return false;
    }
    // The id and number are read back from payment after savePayment, so the box shows the number
    // that was actually stored.
    m_paymentID = payment.id;
    EditBillID->setText(payment.billID);
    return true;
}

void TfrmContractHKEdit::cmdSaveClick()
{
    if (!SaveData())
        return;
    // EditContractHK reads this flag after exec() returns.
    m_saved = true;
    accept();
}

bool EditContractHK(qint64 PaymentID, const QString &BillID, double OpenAmount)
{
    std::unique_ptr<TfrmContractHKEdit> form;
    // Building the dialog reads the database (the Desp column width and the record set), so a
    // DbError here ends the call with a message and no dialog.
    try {
        form = std::make_unique<TfrmContractHKEdit>();
    } catch (const db::DbError &e) {
        dlg::error(QStringLiteral("读取数据库发生错误\n") + e.message());
        return false;
    }
    form->setOpenerState(PaymentID, BillID, OpenAmount);
    // When the payment cannot be read, the dialog is never shown.
    if (!form->ReadyData())
        return false;
    form->exec();
    return form->saved();
}
