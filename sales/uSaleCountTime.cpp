/*
 * Revenue by period. The summary is always grouped by year, and by quarter and month when their
 * boxes are ticked. openSummary passes the two boxes to revenue::openByTime, and summaryOpened
 * then hides the quarter and month columns that were left out. This keeps the visible columns
 * matched to the grouping of the query just run. No key field is set, and the detail option is
 * off.
 */
#include "uSaleCountTime.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "uMain.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

QVector<GridColumn> summaryColumns()
{
    GridColumn year("OcrYear", QStringLiteral("年"), 70, Qt::AlignCenter);
    year.footer = GridFooter::fixed(QStringLiteral("合计"));
    return {
        year,
        {"OcrQuarter", QStringLiteral("季度"), 60, Qt::AlignCenter},
        {"OcrMonth", QStringLiteral("月"), 60, Qt::AlignCenter},
        {"TotalA", QStringLiteral("营业额"), 110, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
    };
}

}  // namespace

TfrmSaleCountTime::TfrmSaleCountTime(QWidget *parent)
    : TfrmSaleCountBase(
          [] {
              Options o;
              o.caption = QStringLiteral("按时间段统计业绩");
              o.detail = false;
              return o;
          }(),
          summaryColumns(), parent)
{
    chkYear = new QCheckBox(QStringLiteral("年"), this);
    chkYear->setChecked(true);
    // Year grouping cannot be switched off; its box is shown ticked and disabled.
    chkYear->setEnabled(false);
    chkQuarter = new QCheckBox(QStringLiteral("季"), this);
    chkQuarter->setChecked(true);
    chkMonth = new QCheckBox(QStringLiteral("月"), this);
    chkMonth->setChecked(true);
    // Beside the period, before 统计(&C).
    const int at = filterBar()->indexOf(cmdQuery);
    filterBar()->insertWidget(at, chkMonth);
    filterBar()->insertWidget(at, chkQuarter);
    filterBar()->insertWidget(at, chkYear);
    // A click on 季 or 月 reruns the query at once; 年 is disabled, so it needs no connection.
    connect(chkQuarter, &QCheckBox::clicked, this, &TfrmSaleCountTime::cmdQueryClick);
    connect(chkMonth, &QCheckBox::clicked, this, &TfrmSaleCountTime::cmdQueryClick);
    resize(600, 520);
}

void TfrmSaleCountTime::openSummary(const revenue::Period &period)
{
    revenue::openByTime(summary(), period, chkQuarter->isChecked(), chkMonth->isChecked());
}

void TfrmSaleCountTime::summaryOpened()
{
    // Runs after the query, so the visible columns follow the boxes as they were when the query
    // ran.
    DBGridEh2->setColumnVisible(DBGridEh2->findColumnByField(QStringLiteral("OcrQuarter")), chkQuarter->isChecked());
    DBGridEh2->setColumnVisible(DBGridEh2->findColumnByField(QStringLiteral("OcrMonth")), chkMonth->isChecked());
}

bool ShowSaleCountTime()
{
    return ShowSaleCountWindow<TfrmSaleCountTime>();
}
