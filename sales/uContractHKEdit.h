// The payment dialog (新增/修改合同回款记录): records or changes one payment received
// against a contract. Opened by the payment tracking through EditContractHK.
#pragma once

#include "RecordSet.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class TDateTimePicker;

class TfrmContractHKEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmContractHKEdit(QWidget *parent = nullptr);

    // What the opener asks for, set before ReadyData(): the payment (-1 for a new one),
    // the contract's number and the amount the list shows as still open.
    void setOpenerState(qint64 paymentID, const QString &contractBillID, double openAmount);

    // Loads the payment or prepares a new one; false, after the message, when the
    // payment cannot be read.
    bool ReadyData();
    // The next payment number at this moment (shown until the save takes the definitive
    // one); empty, after the message, when it cannot be made.
    QString GetBillID();
    // Validates, writes the payment and the contract's state together; true on success.
    bool SaveData();

    bool saved() const { return m_saved; }
    // The most this payment may be: what is open, plus the payment's own old amount when
    // a stored payment is changed.
    qint64 limitCents() const;
    qint64 paymentID() const { return m_paymentID; }

    QLineEdit *EditBillID;
    TDateTimePicker *dtOcrtime;
    QLineEdit *EditClientName;
    QLineEdit *EditTotal;
    QLineEdit *EditDesp;
    QPushButton *cmdSave;
    QPushButton *cmdCancel;

private:
    void buildUi();
    void cmdSaveClick();
    void refuseOverLimit(qint64 limit);
    void refuseTotalOutOfRange();

    RecordSet m_row;                  // the payment as stored
    qint64 m_paymentID = -1;
    QString m_contractBillID;
    double m_openAmount = 0;
    qint64 m_oldCents = 0;            // a stored payment's amount
    bool m_saved = false;
};

// A new payment (PaymentID -1) or a stored one for the contract numbered BillID, with
// the contract's open amount as the list shows it. True when the payment was saved.
bool EditContractHK(qint64 PaymentID, const QString &BillID, double OpenAmount);
