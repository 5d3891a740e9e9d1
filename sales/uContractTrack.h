// Payment tracking (合同回款跟踪): contracts with what was received against them and what
// is still open, the payments of the selected contract, and the commands that record,
// change and delete payments. A child window of the main window.
#pragma once

#include "ContractListWindow.h"
#include "ContractPayments.h"

class QComboBox;
class QGroupBox;

class TfrmContractTrack : public TContractListWindow {
    Q_OBJECT
public:
    explicit TfrmContractTrack(QWidget *parent = nullptr);

    // Runs the list's statement with the filter bar as it stands (period when 登记时间
    // is ticked, the four texts, the state) and shows the payments of the first
    // contract. A failing statement leaves the list empty, without a message. Always true.
    bool ReadyData();
    // Shows the payments of the contract with that number.
    void ReadyContractDetail(const QString &BillID);

    payments::StateFilter stateFilter() const;
    RecordSet &list() { return m_list; }
    RecordSet &paymentList() { return m_payments; }

    void cmdQueryClick() override;  // 查询(&Q), Enter in a text box, 登记时间, choosing a state
    void Button11Click();     // 新增回款
    void Button12Click();     // 修改回款, double-click on a payment
    void cmdDelHKClick();     // 删除回款
    void Button7Click();      // 修改合同, double-click on a contract
    void Button8Click();      // 删除合同
    void Button9Click();      // 发送E&xcel, 发送Excel
    void Button10Click();     // 打印(&P), 打印

    QComboBox *cmbFinStu;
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

private:
    void buildUi();
    bool hasPayment() const;
    void contractRowChanged();
    // Runs the list again and goes back to the contract with that identity when it is
    // still listed.
    void requeryAt(qint64 contractID);
    void editPayment(qint64 paymentID);

    RecordSet m_payments;
    bool m_loading = false;
};

// Opens payment tracking as a child window of the main window, listing the contracts in
// execution. False, after the message, only when the database cannot be used.
bool ShowContractTrack();
