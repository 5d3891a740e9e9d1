// Revenue by ad space (按广告位统计业绩): the line totals of the period's contracts,
// a child window of the main window.
#pragma once

#include "SaleCountBase.h"

class TfrmSaleCountGGP : public TfrmSaleCountBase {
    Q_OBJECT
public:
    explicit TfrmSaleCountGGP(QWidget *parent = nullptr);

protected:
    void openSummary(const revenue::Period &period) override;
};

// Opens the window as a child of the main window with the last year's figures. False,
// after the message, only when the database cannot be used.
bool ShowSaleCountGGP();
