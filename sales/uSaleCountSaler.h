// Revenue by salesperson (按业务员统计营业额), a child window of the main window.
#pragma once

#include "SaleCountBase.h"

class TfrmSaleCountSaler : public TfrmSaleCountBase {
    Q_OBJECT
public:
    explicit TfrmSaleCountSaler(QWidget *parent = nullptr);

protected:
    void openSummary(const revenue::Period &period) override;
};

// Opens the window as a child of the main window with the last year's figures. False,
// after the message, only when the database cannot be used.
bool ShowSaleCountSaler();
