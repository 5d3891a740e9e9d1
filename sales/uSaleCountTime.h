// Revenue by year, quarter and month (按时间段统计业绩), a child window of the main window.
#pragma once

#include "SaleCountBase.h"

class QCheckBox;

class TfrmSaleCountTime : public TfrmSaleCountBase {
    Q_OBJECT
public:
    explicit TfrmSaleCountTime(QWidget *parent = nullptr);

    QCheckBox *chkYear;      // 年: always ticked
    QCheckBox *chkQuarter;   // 季
    QCheckBox *chkMonth;     // 月

protected:
    void openSummary(const revenue::Period &period) override;
    void summaryOpened() override;
};

// Opens the window as a child of the main window with the last year's figures. False,
// after the message, only when the database cannot be used.
bool ShowSaleCountTime();
