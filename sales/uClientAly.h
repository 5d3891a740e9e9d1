// Customer analysis (客户分析): the customers with contracts registered in a period, the
// sum of those contracts, and the contracts of the selected customer. A child window of
// the main window.
#pragma once

#include "SaleCountBase.h"

class TfrmClientAly : public TfrmSaleCountBase {
    Q_OBJECT
public:
    explicit TfrmClientAly(QWidget *parent = nullptr);

    void Button1Click();          // 顾客档案: the customer editor for the current customer

    QPushButton *cmdClientFile;   // 顾客档案

protected:
    void openSummary(const revenue::Period &period) override;
};

// Opens the analysis of the last 30 days as a child window of the main window. False,
// after the message, only when the database cannot be used.
bool ShowClientAly();
