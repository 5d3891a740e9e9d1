/*
 * Plugs the salesperson grouping into the shared revenue window: the base class receives the
 * caption, group and key field plus the summary columns, and openSummary fills the summary set
 * through revenue::openBySaler.
 */
#include "uSaleCountSaler.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "uMain.h"

namespace {

QVector<GridColumn> summaryColumns()
{
    GridColumn name("name", QStringLiteral("业务员"), 120);
    name.footer = GridFooter::fixed(QStringLiteral("合计"));
    return {
        {"SalerID", "SalerID", 40, Qt::AlignLeft, false},
        name,
        {"TotalA", QStringLiteral("营业额"), 110, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
    };
}

}  // namespace

TfrmSaleCountSaler::TfrmSaleCountSaler(QWidget *parent)
    : TfrmSaleCountBase(
          [] {
              Options o;
              o.caption = QStringLiteral("按业务员统计营业额");
              o.group = revenue::Group::Saler;
              // The key field names the hidden first column, SalerID.
              o.keyField = QStringLiteral("SalerID");
              return o;
          }(),
          summaryColumns(), parent)
{
}

void TfrmSaleCountSaler::openSummary(const revenue::Period &period)
{
    revenue::openBySaler(summary(), period);
}

bool ShowSaleCountSaler()
{
    return ShowSaleCountWindow<TfrmSaleCountSaler>();
}
