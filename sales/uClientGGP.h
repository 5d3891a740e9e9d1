// Demonstration spaces (为顾客指定演示介绍广告位): the customers for whom the e-map can
// be limited to a chosen set of ad spaces, and each one's spaces. A child window of
// the main window; every change is written at once.
#pragma once

#include "RecordSet.h"

#include <QWidget>

class QGroupBox;
class QPushButton;
class TDataGrid;

class TfrmClientGGP : public QWidget {
    Q_OBJECT
public:
    explicit TfrmClientGGP(QWidget *parent = nullptr);

    // Loads the customer list (a failure leaves it empty); always true.
    bool ReadyData();
    // Loads the spaces of the selected customer (a failure leaves them empty).
    void ReadyDetail();

    RecordSet &customers() { return m_customers; }
    RecordSet &spaces() { return m_spaces; }

    void Button1Click();   // 新增 (customer)
    void Button4Click();   // 删除 (customer with its spaces)
    void Button2Click();   // 新增广告位
    void Button3Click();   // 删除广告位

    QGroupBox *GroupBox1;
    TDataGrid *DBGridEh2;   // customers
    QPushButton *Button1;
    QPushButton *Button4;
    QGroupBox *GroupBox2;
    TDataGrid *DBGridEh1;   // spaces
    QPushButton *Button2;
    QPushButton *Button3;
    QPushButton *Button5;   // 退出

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildUi();
    bool hasCustomer() const;

    RecordSet m_customers;
    RecordSet m_spaces;
};

// Opens the window as a child window of the main window (on its own without one).
bool ShowClientGGP();
