/*
 * Plugs the ad-space grouping into the shared revenue window. The base class receives the caption,
 * the group and the key field together with the summary columns. For the chosen period it calls
 * openSummary, which fills the summary set through revenue::openByGGP.
 */
#include "uSaleCountGGP.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "uMain.h"

namespace {

QVector<GridColumn> summaryColumns()
{
    GridColumn code("GGPCode", QStringLiteral("广告位编码"), 110);
    // Labels the footer row under the code column, next to the summed 营业额 footer.
    code.footer = GridFooter::fixed(QStringLiteral("合计"));
    return {
        {"GGPID", "GGPID", 40, Qt::AlignLeft, false},
        code,
        {"GGPName", QStringLiteral("广告位名称"), 260},
        {"Total", QStringLiteral("营业额"), 110, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
    };
}

}  // namespace

TfrmSaleCountGGP::TfrmSaleCountGGP(QWidget *parent)
    : TfrmSaleCountBase(
          [] {
              Options o;
              o.caption = QStringLiteral("按广告位统计业绩");
              o.group = revenue::Group::GGP;
              o.keyField = QStringLiteral("GGPID");
              return o;
          }(),
          summaryColumns(), parent)
{
}

void TfrmSaleCountGGP::openSummary(const revenue::Period &period)
{
    revenue::openByGGP(summary(), period);
}

bool ShowSaleCountGGP()
{
    return ShowSaleCountWindow<TfrmSaleCountGGP>();
}
