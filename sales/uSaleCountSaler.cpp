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
    TfrmSaleCountSaler *form = nullptr;
    try {
        form = new TfrmSaleCountSaler;
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
    form->ReadyData();
    ShowMdiChild(form);
    return true;
}
