// The contract list (合同登记与管理): the register of all contracts, a child window of
// the main window, from which contracts are added, copied, changed and deleted,
// filtered, exported to a spreadsheet and printed as a list.
#pragma once

#include "ContractListWindow.h"

class TfrmContract : public TContractListWindow {
    Q_OBJECT
public:
    explicit TfrmContract(QWidget *parent = nullptr);

    // Runs the list's statement with the date condition (when 登记时间 is checked) and
    // the given filter conditions. A failing statement leaves the list empty, without a
    // message. Always true.
    bool ReadyData(const QString &Condition = QString(), const db::Params &params = {});

    RecordSet &list() { return m_list; }

    void cmdQueryClick() override; // 查询(&Q), Enter in a text box, 登记时间
    void cmdAddClientClick();      // 增加(&A)
    void Button3Click();           // 复制新增(&C)
    void cmdEditClientClick();     // 修改(&E), double-click on the grid
    void cmdDeleteClientClick();   // 删除(&D)
    void Excel1Click();            // 发送Excel
    void N24Click();               // 打印

    QPushButton *cmdAddClient;
    QPushButton *Button3;
    QPushButton *cmdEditClient;
    QPushButton *cmdDeleteClient;
    QPushButton *Button1;

private:
    void buildUi();
};

// Opens the contract list as a child window of the main window (on its own without
// one), loaded with no filter. Always true: a failing query only leaves the list empty.
// The main window's 合同管理 and the tool button 合同登记:
//   RegisterOpener(MainCommand::ContractList, ChildOpener<TfrmContract>(ShowContractList));
bool ShowContractList();
