// Payment tracking (合同回款跟踪): contracts with what was received against them and what
// is still open, the payments of the selected contract, and the commands that record,
// change and delete payments. A child window of the main window.
#pragma once

#include "ContractPayments.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDataGrid;
class TDateTimePicker;

class TfrmContractTrack : public QWidget {
    Q_OBJECT
public:
    explicit TfrmContractTrack(QWidget *parent = nullptr);

    // Runs the list's statement with the filter bar as it stands (period when 登记时间
    // is ticked, the four texts, the state) and shows the payments of the first
    // contract. A failing statement leaves the list empty, without a message. Always true.
    bool ReadyData();
    // Shows the payments of the contract with that number.
    void ReadyContractDetail(const QString &BillID);

    contractlist::Filter filter() const;
    payments::StateFilter stateFilter() const;
    RecordSet &list() { return m_list; }
    RecordSet &paymentList() { return m_payments; }

    void cmdQueryClick();     // 查询(&Q), Enter in a text box, 登记时间, choosing a state
    void sbSelCWJBClick();    // salesperson picker (also a double-click in its box)
    void Button11Click();     // 新增回款
    void Button12Click();     // 修改回款, double-click on a payment
    void cmdDelHKClick();     // 删除回款
    void Button7Click();      // 修改合同, double-click on a contract
    void Button8Click();      // 删除合同
    void Button9Click();      // 发送E&xcel, 发送Excel
    void Button10Click();     // 打印(&P), 打印

    QCheckBox *chkDate;
    TDateTimePicker *dtStart;
    TDateTimePicker *dtEnd;
    QLineEdit *EditYWYName;
    QToolButton *sbSelCWJB;
    QLineEdit *EditBillID;
    QLineEdit *EditTrueContractNo;
    QLineEdit *EditClientName;
    QComboBox *cmbFinStu;
    QPushButton *cmdQuery;
    TDataGrid *DBGridEh2;
    QGroupBox *GroupBox1;
    TDataGrid *DBGridEh5;
    QPushButton *Button11;
    QPushButton *Button12;
    QPushButton *cmdDelHK;
    QPushButton *Button7;
    QPushButton *Button8;
    QPushButton *Button9;
    QPushButton *Button10;
    QPushButton *Button1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    bool hasContract() const;
    bool hasPayment() const;
    void contractRowChanged();
    // Runs the list again and goes back to the contract with that identity when it is
    // still listed.
    void requeryAt(qint64 contractID);
    void editPayment(qint64 paymentID);

    RecordSet m_list;
    RecordSet m_payments;
    bool m_loading = false;
};

// Opens payment tracking as a child window of the main window, listing the contracts in
// execution. False, after the message, only when the database cannot be used.
bool ShowContractTrack();
