/*
 * Builds the shared statistics window. The constructor lays out a period bar, a summary grid and,
 * when the options ask, a detail box whose grid lists contracts. ReadyData asks the subclass's
 * openSummary for the summary rows, then lists the contracts of the current summary row. After
 * that, each move of the summary's current row lists that row's contracts through
 * revenue::openContracts. Button2Click opens the current contract. The Excel and print actions act
 * on the summary grid only, even from the detail grid's menu.
 */
#include "SaleCountBase.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "Preview.h"
#include "uContractEdit.h"
#include "uDM.h"
#include "uListFrame.h"
#include "uGridHelpers.h"
#include "uMain.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QVector<GridColumn> ContractDetailColumns()
{
    // Every date column gets the same width, alignment and yyyy-MM-dd format; the other columns
    // pass fewer arguments and keep GridColumn's defaults for the rest.
    auto date = [](const char *field, const char *caption) {
        return GridColumn(field, QString::fromUtf8(caption), 80, Qt::AlignCenter, true, {}, "yyyy-MM-dd", {}, false);
    };
    return {
        {"ID", "ID", 40, Qt::AlignLeft, false},
        {"BillID", QStringLiteral("业务单号"), 110},
        {"ClientName", QStringLiteral("客户名称"), 150},
        {"SalerName", QStringLiteral("业务员"), 70},
        date("RecDate", "登记日期"),
        date("PubStart", "发布日期"),
        date("PubEnd", "截止日期"),
        {"PubContent", QStringLiteral("发布内容"), 180},
        {"PreTotal", "PreTotal", 60, Qt::AlignRight, false},
        {"Total", QStringLiteral("营业额"), 90, Qt::AlignRight, true, {}, "0.00", GridFooter::sum("0.00")},
    };
}

// Both record sets use DM's local connection. detailBox, DBGridEh1 and Button2 are created only
// when options.detail is set and stay null otherwise, so code that touches them must check
// hasDetail first.
TfrmSaleCountBase::TfrmSaleCountBase(const Options &options, const QVector<GridColumn> &summaryColumns,
                                     QWidget *parent)
    : QWidget(parent), detailBox(nullptr), DBGridEh1(nullptr), Button2(nullptr), m_options(options),
      m_summary(DM->ADOLocal()), m_detail(DM->ADOLocal())
{
    setWindowTitle(options.caption);
    lblPeriod = new QLabel(options.periodLabel, this);
    // Picker values are day counts held as doubles, so subtracting daysBack moves back whole days:
    // with the default 365 the start is 365 days before now, at the same time of day.
    const double now = dt::fromDateTime(Clock::now());
    dtStart = new TDateTimePicker(this);
    dtStart->setValue(now - options.daysBack);
    dtEnd = new TDateTimePicker(this);
    dtEnd->setValue(now);
    // The pickers keep their size in a wide window; the bar's stretch takes the rest.
    for (TDateTimePicker *picker : {dtStart, dtEnd})
        picker->setSizePolicy(QSizePolicy::Fixed, picker->sizePolicy().verticalPolicy());
    cmdQuery = new QPushButton(QStringLiteral("统计(&C)"), this);
    Button1 = new QPushButton(QStringLiteral("退出(&X)"), this);

    m_filterBar = new QHBoxLayout;
    m_filterBar->addWidget(lblPeriod);
    m_filterBar->addWidget(dtStart);
    m_filterBar->addWidget(new QLabel(QStringLiteral("~"), this));
    m_filterBar->addWidget(dtEnd);
    m_filterBar->addWidget(cmdQuery);
    m_filterBar->addStretch();
    m_buttonBar = new QHBoxLayout;
    m_buttonBar->addStretch();
    m_buttonBar->addWidget(Button1);

    DBGridEh2 = new TDataGrid(this);
    DBGridEh2->setColumns(summaryColumns);
    DBGridEh2->setRecordSet(&m_summary);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_filterBar);
    layout->addWidget(DBGridEh2, 1);

    // One menu for both grids; it always acts on the summary.
    auto *excel = new QAction(options.excelCaption, this);
    auto *print = new QAction(options.printCaption, this);
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    auto giveMenu = [&](TDataGrid *grid) {
        grid->addActions({excel, separator, print});
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    };
    giveMenu(DBGridEh2);

    if (options.detail) {
        detailBox = new QGroupBox(QStringLiteral("发生业务单据列表"), this);
        DBGridEh1 = new TDataGrid(detailBox);
        DBGridEh1->setColumns(ContractDetailColumns());
        DBGridEh1->setRecordSet(&m_detail);
        Button2 = new QPushButton(QStringLiteral("查看合同"), detailBox);
        auto *box = new QVBoxLayout(detailBox);
        box->addWidget(DBGridEh1, 1);
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(Button2);
        box->addLayout(row);
        layout->addWidget(detailBox, 1);
        if (options.menuOnDetail)
            giveMenu(DBGridEh1);
        // From here on, every move of the summary's current row lists that row's contracts, except
        // while ReadyData holds m_loading.
        connect(&m_summary, &RecordSet::currentChanged, this, &TfrmSaleCountBase::summaryRowChanged);
        connect(Button2, &QPushButton::clicked, this, &TfrmSaleCountBase::Button2Click);
        connect(DBGridEh1, &TDataGrid::rowActivated, this, &TfrmSaleCountBase::Button2Click);
    }
    layout->addLayout(m_buttonBar);
    resize(900, 600);

    // Enter on a focused button presses it (outside a dialog Qt leaves that to Space).
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(true);

    if (options.sortable)
        connect(DBGridEh2, &TDataGrid::titleClicked, this, [this](int column) {
            SortGridByTitle(DBGridEh2, column);
            detailOfCurrent();   // the contracts of the row that is current after the sort
        });
    connect(excel, &QAction::triggered, this, &TfrmSaleCountBase::Excel1Click);
    connect(print, &QAction::triggered, this, &TfrmSaleCountBase::N24Click);
    connect(cmdQuery, &QPushButton::clicked, this, &TfrmSaleCountBase::cmdQueryClick);
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
}

revenue::Period TfrmSaleCountBase::period() const
{
    return {dtStart->date(), dtEnd->date()};
}

bool TfrmSaleCountBase::ReadyData()
{
    // m_loading is held while the summary reopens so that the row moves the reopening causes do
    // not each run a detail query; one detailOfCurrent call follows instead.
    m_loading = true;
    try {
        openSummary(period());
    } catch (const db::DbError &e) {
        // On failure the summary is closed, so its grid shows no rows. A message appears only when
        // the options ask for one, and m_loading is cleared before that modal box.
        m_summary.close();
        if (m_options.reportSummaryFailure) {
            m_loading = false;
            dlg::error(QStringLiteral("导入结算单据列表数据失败!\n") + e.message(), this);
        }
    }
    m_loading = false;
    // summaryOpened runs after a failed summary too, and ReadyData returns true either way.
    summaryOpened();
    // With no row, the contracts listed before stay.
    detailOfCurrent();
    return true;
}

void TfrmSaleCountBase::summaryRowChanged()
{
    if (!m_loading)
        detailOfCurrent();
}

void TfrmSaleCountBase::detailOfCurrent()
{
    // When there is no detail grid, the summary is closed or empty, or no row is current, nothing
    // is re-read and the detail grid keeps its previous contracts.
    if (m_options.detail && m_summary.isOpen() && !m_summary.isEmpty() && m_summary.recNo() >= 0)
        ReadyDetail(m_summary.value(m_options.keyField));
}

void TfrmSaleCountBase::ReadyDetail(const QVariant &key)
{
    try {
        // The period is read from the pickers now, not from the last summary run. If the dates
        // were changed without pressing 统计, the contracts listed belong to the new period.
        revenue::openContracts(m_detail, period(), m_options.group, key);
    } catch (const db::DbError &e) {
        m_detail.close();
        dlg::error(QStringLiteral("导入结算单据列表数据失败!\n") + e.message(), this);
    }
}

void TfrmSaleCountBase::cmdQueryClick()
{
    ReadyData();
}

void TfrmSaleCountBase::Button2Click()
{
    // This does nothing when no contract is current, which covers a double-click on an empty or
    // closed detail grid.
    if (!m_detail.isOpen() || m_detail.isEmpty() || m_detail.recNo() < 0)
        return;
    ViewContract(int(m_detail.integer(QStringLiteral("ID"))));
}

void TfrmSaleCountBase::Excel1Click()
{
    // The summary grid is disabled while the export reads it and enabled again afterwards.
    DBGridEh2->setEnabled(false);
    ExportGridToExcel(windowTitle(), DBGridEh2);
    DBGridEh2->setEnabled(true);
}

void TfrmSaleCountBase::N24Click()
{
    PreviewDBGrid(windowTitle(), DBGridEh2, &m_summary);
}
