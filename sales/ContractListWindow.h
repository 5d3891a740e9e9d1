// What the contract list and payment tracking share: the filter boxes over the
// contracts (登记时间, 业务员, 业务号, 工商批号, 客户名称), the contract columns and the
// deletion of the current contract. Each window adds its own boxes, columns and commands.
#pragma once

#include "ContractListQuery.h"
#include "DataGrid.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDateTimePicker;
class TFilterBar;
class TListFrame;

class TContractListWindow : public QWidget {
    Q_OBJECT
public:
    // The filter bar as a filter.
    contractlist::Filter filter() const;

    virtual void cmdQueryClick() = 0;   // 查询(&Q), Enter in a text box, 登记时间
    void sbSelCWJBClick();              // salesperson picker, then the query

    QCheckBox *chkDate;
    TDateTimePicker *dtStart;
    TDateTimePicker *dtEnd;
    QLineEdit *EditYWYName;
    QToolButton *sbSelCWJB;
    QLineEdit *EditBillID;
    QLineEdit *EditTrueContractNo;
    QLineEdit *EditClientName;
    QPushButton *cmdQuery;
    TDataGrid *DBGridEh2;

protected:
    explicit TContractListWindow(QWidget *parent);

    // The filter boxes up to 客户名称 in their bar; the window adds its own boxes.
    TFilterBar *contractFilterBar();
    // Then 查询(&Q) at the bar's end, and the list's grid with these columns.
    void addQueryAndGrid(TFilterBar *bar, const QVector<GridColumn> &columns);
    // The contract columns up to 发布内容简述.
    static QVector<GridColumn> contractColumns(int clientNameWidth, int contentWidth);
    // Deletes the current contract and its payments after the checks and the question.
    // True when the list is to be read again (something may have changed).
    bool deleteCurrentContract();

    RecordSet m_list;
    TListFrame *m_frame = nullptr;
};
