/*
 * A customer analysis window built on TfrmSaleCountBase, which receives the options and columns.
 * This class only adds the customer file button, moves the exit button into the filter bar and
 * supplies the per-customer summary query for a period.
 */
#include "uClientAly.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "uClient.h"
#include "uMain.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>

namespace {

QVector<GridColumn> customerColumns()
{
    // Builds a column that is not visible, captioned with its own field name and 60 wide.
    auto hidden = [](const char *field) { return GridColumn(field, QString::fromLatin1(field), 60, Qt::AlignLeft, false); };
    GridColumn name("Name", QStringLiteral("客户名称"), 180);
    // The name column's footer shows fixed text, and the Total column's footer sums the values in
    // 0.00 format.
    name.footer = GridFooter::fixed(QStringLiteral("合计"));
    return {
        hidden("ID"),
        name,
        hidden("Code"),
        hidden("City"),
        hidden("AreaClass"),
        {"Address", QStringLiteral("联系地址"), 240},
        hidden("PostCode"),
        hidden("HomePage"),
        hidden("LinkName"),
        {"Tel", QStringLiteral("联系电话"), 110},
        hidden("Mobile"),
        hidden("Email"),
        hidden("Bank"),
        hidden("BankNo"),
        hidden("UserType"),
        hidden("SFCode"),
        {"Total", QStringLiteral("合同总额"), 110, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
    };
}

}  // namespace

TfrmClientAly::TfrmClientAly(QWidget *parent)
    : TfrmSaleCountBase(
          [] {
              Options o;
              o.caption = QStringLiteral("客户分析");
              o.periodLabel = QStringLiteral("结费期间");
              // The default period starts 30 days back.
              o.daysBack = 30;
              o.group = revenue::Group::Client;
              o.keyField = QStringLiteral("ID");
              o.reportSummaryFailure = true;
              o.sortable = true;
              o.excelCaption = QStringLiteral("发送到&Excel");
              o.printCaption = QStringLiteral("打印(&P)");
              return o;
          }(),
          customerColumns(), parent)
{
    cmdClientFile = new QPushButton(QStringLiteral("顾客档案"), this);
    cmdClientFile->setAutoDefault(true);
    // The customer file button goes right after the query button.
    filterBar()->insertWidget(filterBar()->indexOf(cmdQuery) + 1, cmdClientFile);
    // 退出(&X) sits in the bar beside the other two.
    buttonBar()->removeWidget(Button1);
    // Button1, the exit button, leaves the button bar and goes after the customer file button.
    filterBar()->insertWidget(filterBar()->indexOf(cmdClientFile) + 1, Button1);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc closes the window while focus is in it or in any of its children.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // Button1Click is connected to cmdClientFile, not to the exit button Button1.
    connect(cmdClientFile, &QPushButton::clicked, this, &TfrmClientAly::Button1Click);
}

void TfrmClientAly::openSummary(const revenue::Period &period)
{
    revenue::openByClient(summary(), period);
}

void TfrmClientAly::Button1Click()
{
    // Nothing happens without an open, non-empty summary that has a current row.
    if (!summary().isOpen() || summary().isEmpty() || summary().recNo() < 0)
        return;
    // The editor's result is ignored, and the summary is not reread.
    EditClient(int(summary().integer(QStringLiteral("ID"))));
}

bool ShowClientAly()
{
    return ShowSaleCountWindow<TfrmClientAly>();
}
