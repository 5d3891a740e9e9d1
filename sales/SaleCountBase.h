// What the revenue statistics and the customer analysis share: a period bar, a summary
// grid whose rows sum the contracts registered in the period, and (for most of them) the
// contracts behind the current summary row, from which a contract is opened read-only.
#pragma once

#include "RevenueQuery.h"
#include "uListFrame.h"

#include <QWidget>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class TDataGrid;
class TDateTimePicker;
struct GridColumn;

// The columns of a contract detail list: number, customer, salesperson, dates (shown
// even when empty, as 1899-12-30), content and total with its sum.
QVector<GridColumn> ContractDetailColumns();

class TfrmSaleCountBase : public QWidget {
    Q_OBJECT
public:
    // Builds the summary: the period from the pickers, the statement, the first row's
    // contracts. A failing summary leaves it empty (with a message where the window
    // reports it). Always true.
    bool ReadyData();
    // Lists the contracts of one summary row for the period the pickers show now;
    // "导入结算单据列表数据失败!" when that fails.
    void ReadyDetail(const QVariant &key);

    revenue::Period period() const;
    RecordSet &summary() { return m_summary; }
    RecordSet &detail() { return m_detail; }
    bool hasDetail() const { return m_options.detail; }

    void cmdQueryClick();   // 统计(&C)
    void Button2Click();    // 查看合同, double-click in the detail grid
    void Excel1Click();     // 发送Excel: the summary grid
    void N24Click();        // 打印: the summary grid

    QLabel *lblPeriod;
    TDateTimePicker *dtStart;
    TDateTimePicker *dtEnd;
    QPushButton *cmdQuery;
    QPushButton *Button1;     // 退出(&X)
    TDataGrid *DBGridEh2;     // summary (the customer analysis names it DBGridEh1)
    QGroupBox *detailBox;     // "发生业务单据列表"; null without a detail
    TDataGrid *DBGridEh1;     // detail (the customer analysis names it DBGridEh2); null without one
    QPushButton *Button2;     // 查看合同; null without a detail

protected:
    struct Options {
        QString caption;
        QString periodLabel = QStringLiteral("登记时间");
        int daysBack = 365;                  // the start picker's distance from now
        bool detail = true;
        revenue::Group group = revenue::Group::Saler;
        QString keyField;                    // the summary's field that names the group
        bool reportSummaryFailure = false;
        bool sortable = false;               // title clicks sort the summary
        bool menuOnDetail = true;            // the context menu on the detail grid too
        QString excelCaption = QStringLiteral("发送Excel");
        QString printCaption = QStringLiteral("打印");
    };
    TfrmSaleCountBase(const Options &options, const QVector<GridColumn> &summaryColumns, QWidget *parent);

    // Opens the summary for the period. Throws db::DbError.
    virtual void openSummary(const revenue::Period &period) = 0;
    // After each run of the summary.
    virtual void summaryOpened() {}

    QHBoxLayout *filterBar() const { return m_filterBar; }
    QHBoxLayout *buttonBar() const { return m_buttonBar; }

private:
    void summaryRowChanged();
    void detailOfCurrent();

    Options m_options;
    RecordSet m_summary;
    RecordSet m_detail;
    QHBoxLayout *m_filterBar;
    QHBoxLayout *m_buttonBar;
    bool m_loading = false;
};

// Opens one of the statistics windows as a child window; false (after the message)
// when its data cannot be read.
template <class T>
bool ShowSaleCountWindow()
{
    return ShowNewListChild<T>([](TfrmSaleCountBase &form) { form.ReadyData(); });
}
