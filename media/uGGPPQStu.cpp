/*
 * Shows one ad space's booking calendar and the contracts that book it. The strip is a single row
 * of kColumns day cells starting kDaysBefore days before today: BookedColumns maps each contract's
 * publishing period to a range of cells, which are painted green, and today's cell is painted red
 * last. ShowGGPSchedule builds the window, runs ReadyData, which fills the date headers and the
 * space's code and address and then calls ReadyContract, and only then shows it modally. Each time
 * the window is shown or activated, the strip scrolls to centre today.
 */
#include "uGGPPQStu.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "uDM.h"
#include "uGridHelpers.h"
#include "uOpeners.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ggpschedule {

// Dates are day numbers whose fraction is the time of day, so flooring makes every comparison
// whole-day. The strip's last day is firstDay + kColumns - 1, and the result is clamped to it. For
// example, a booking from two days before firstDay to two days after it gives columns 0 to 2. No
// range is returned when the booking ends before the strip, starts after it, or ends before it
// starts.
std::optional<ColumnRange> BookedColumns(double pubStart, double pubEnd, const QDate &today)
{
    // Whole days: the day number of midnight at the start of each day.
    const qint64 d = qint64(std::floor(dt::fromDate(today)));
    const qint64 s = qint64(std::floor(pubStart));
    const qint64 e = qint64(std::floor(pubEnd));
    const qint64 firstDay = d - kDaysBefore;
    const qint64 lastDay = firstDay + kColumns - 1;
    // Every booked day the strip shows is coloured, the last five columns included.
    if (e < firstDay || s > lastDay || e < s)
        return std::nullopt;
    return ColumnRange{int(std::max(s, firstDay) - firstDay), int(std::min(e, lastDay) - firstDay)};
}

}  // namespace ggpschedule

namespace {

// Booked days are green and today's cell is red; today is painted after the bookings, so it stays
// red even when booked.
const QColor kBooked(0, 128, 0);
const QColor kToday(255, 0, 0);

// Every contract with at least one detail line that books the space, newest bill number first,
// with the salesperson's and client's names looked up per row.
const char kContractsSql[] =
    "select TContract.*,(Select Name from TEmployee where ID=TContract.SalerID) as SalerName,"
    "(Select Name from TBuy where ID=TContract.ClientID) as ClientName from TContract "
    "where ID in (Select MainID from TContractDetail where GGPID=?) Order by BillID Desc";

}  // namespace

TfrmGGPPQStu::TfrmGGPPQStu(int GGPID, QWidget *parent) : QDialog(parent), m_ggpID(GGPID)
{
    setWindowTitle(QStringLiteral("合同排期状况表"));
    // Without a connection the record set stays null; ReadyData then reports the error and returns
    // false, so the window is never shown.
    if (DM && DM->connected())
        m_contracts = std::make_unique<RecordSet>(DM->ADOLocal(), this);
    buildControls();
    resize(980, 560);
}

TfrmGGPPQStu::~TfrmGGPPQStu() = default;

void TfrmGGPPQStu::buildControls()
{
    // Read-only boxes take the tooltip colours so they look different from editable fields.
    const auto readOnlyBox = [this] {
        auto *box = new QLineEdit(this);
        box->setReadOnly(true);
        QPalette p = box->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::ToolTipBase));
        p.setColor(QPalette::Text, palette().color(QPalette::ToolTipText));
        box->setPalette(p);
        return box;
    };
    EditGGPCode = readOnlyBox();
    EditGGPCode->setMaximumWidth(160);
    EditAddress = readOnlyBox();
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("广告位编码"), this));
    top->addWidget(EditGGPCode);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("广告位地址"), this));
    top->addWidget(EditAddress, 1);

    // ---- the day strip: a header of dates over one row of coloured cells
    auto *stripGroup = new QGroupBox(QStringLiteral("排期状况"), this);
    Grid = new QTableWidget(1, ggpschedule::kColumns, stripGroup);
    Grid->verticalHeader()->setVisible(false);
    // A day is 32 pixels wide, or as wide as its date needs in the window's font.
    const int dayWidth = std::max(32, Grid->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("00-00")) + 10);
    Grid->horizontalHeader()->setMinimumSectionSize(dayWidth);
    Grid->horizontalHeader()->setDefaultSectionSize(dayWidth);
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->horizontalHeader()->setSectionsClickable(false);
    Grid->verticalHeader()->setDefaultSectionSize(20);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::NoSelection);
    Grid->setFocusPolicy(Qt::NoFocus);
    for (int c = 0; c < ggpschedule::kColumns; ++c) {
        Grid->setHorizontalHeaderItem(c, new QTableWidgetItem);
        Grid->setItem(0, c, new QTableWidgetItem);
    }
    // Exactly one 20-pixel row plus the header and the horizontal scroll bar, so the strip never
    // shows an empty second row.
    Grid->setFixedHeight(Grid->horizontalHeader()->sizeHint().height() + 20 + Grid->horizontalScrollBar()->sizeHint().height()
                         + 2 * Grid->frameWidth());
    auto *stripLayout = new QVBoxLayout(stripGroup);
    stripLayout->addWidget(Grid);

    // ---- the contracts
    auto *listGroup = new QGroupBox(QStringLiteral("历史合同列表"), this);
    DBGridEh2 = new TDataGrid(listGroup);
    DBGridEh2->setToolTip(QStringLiteral("鼠标双击查看资料"));
    DBGridEh2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QString day = QStringLiteral("yyyy-MM-dd");
    DBGridEh2->setColumns({
        {"ID", QStringLiteral("编号"), 50},
        {"BillID", QStringLiteral("合同单号"), 120},
        {"RecDate", QStringLiteral("登记日期"), 80, Qt::AlignCenter, true, {}, day},
        {"ClientName", QStringLiteral("客户名称"), 150},
        {"ClientID", "ClientID", 40, Qt::AlignLeft, false},
        {"SalerName", QStringLiteral("业务员"), 70},
        {"SalerID", "SalerID", 40, Qt::AlignLeft, false},
        {"PubStart", QStringLiteral("发布日期|开始"), 80, Qt::AlignCenter, true, {}, day},
        {"PubEnd", QStringLiteral("发布日期|截止"), 80, Qt::AlignCenter, true, {}, day},
        {"PubContent", QStringLiteral("发布内容简述"), 180},
        {"Total", QStringLiteral("发布费用"), 80, Qt::AlignRight, true, {}, "0.00"},
        {"PubContentFJName", "PubContentFJName", 40, Qt::AlignLeft, false},
    });
    DBGridEh2->setRecordSet(m_contracts.get());
    connect(DBGridEh2, &TDataGrid::rowActivated, this, &TfrmGGPPQStu::ViewContractClick);
    connect(DBGridEh2, &TDataGrid::titleClicked, this, [this](int c) { SortGridByTitle(DBGridEh2, c); });
    cmdView = new QPushButton(QStringLiteral("查看合同"), listGroup);
    cmdView->setEnabled(bool(openers::ViewContract));
    connect(cmdView, &QPushButton::clicked, this, &TfrmGGPPQStu::ViewContractClick);
    auto *viewColumn = new QVBoxLayout;
    viewColumn->addWidget(cmdView);
    viewColumn->addStretch();
    auto *listLayout = new QHBoxLayout(listGroup);
    listLayout->addWidget(DBGridEh2, 1);
    listLayout->addLayout(viewColumn);

    cmdClose = new QPushButton(QStringLiteral("退出(&X)"), this);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(stripGroup);
    layout->addWidget(listGroup, 1);
    layout->addLayout(bottom);
}

bool TfrmGGPPQStu::ReadyData()
{
    m_today = Clock::today();
    // Column c is headed with today + (c - kDaysBefore), so the header of column kDaysBefore shows
    // today.
    for (int c = 0; c < ggpschedule::kColumns; ++c)
        Grid->horizontalHeaderItem(c)->setText(
            m_today.addDays(c - ggpschedule::kDaysBefore).toString(QStringLiteral("MM-dd")));
    ClearGridRows(Grid, false);

    if (!m_contracts) {
        dlg::error(QStringLiteral("读取数据库发生错误！"), this);
        return false;
    }
    try {
        const db::Rows space = DM->ADOLocal().query(
            QStringLiteral("Select GGPCode, Address from TGGP where ID=?"), {m_ggpID});
        EditGGPCode->setText(space.value(0, QStringLiteral("GGPCode")).toString());
        EditAddress->setText(space.value(0, QStringLiteral("Address")).toString());
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据库发生错误！"), this);
        Grid->item(0, ggpschedule::kTodayColumn)->setBackground(kToday);
        return true;
    }
    ReadyContract();
    return true;
}

bool TfrmGGPPQStu::ReadyContract()
{
    // Each reload starts from a blank strip, so bookings left over from the last read do not stay
    // coloured.
    for (int c = 0; c < ggpschedule::kColumns; ++c)
        Grid->item(0, c)->setBackground(QBrush());
    m_contracts->close();
    m_contracts->setSql(QString::fromLatin1(kContractsSql), {m_ggpID});
    if (m_contracts->tryOpen()) {
        for (int row = 0; row < m_contracts->recordCount(); ++row) {
            const auto days = [&](const char *field) {
                const QVariant v = m_contracts->value(row, QLatin1String(field));
                // A missing publishing date is read as day 0.
                return v.isNull() ? 0.0 : v.toDouble();
            };
            if (const auto range = ggpschedule::BookedColumns(days("PubStart"), days("PubEnd"), m_today))
                for (int c = range->first; c <= range->last; ++c)
                    Grid->item(0, c)->setBackground(kBooked);
        }
        // The booked days are read by row number, and the grid's current row is then put on the
        // first contract.
        m_contracts->first();
    } else {
        // If the contracts cannot be read, the list is left closed and the strip shows only today.
        m_contracts->close();
    }
    Grid->item(0, ggpschedule::kTodayColumn)->setBackground(kToday);
    return true;
}

QColor TfrmGGPPQStu::dayColour(int column) const
{
    const QTableWidgetItem *item = Grid->item(0, column);
    // An invalid QColor means the cell has no colour; the reset at the start of ReadyContract uses
    // an empty brush, which has no style.
    return item && item->background().style() != Qt::NoBrush ? item->background().color() : QColor();
}

void TfrmGGPPQStu::ViewContractClick()
{
    // Does nothing when there is no list, the list is closed or empty, or no row is current.
    if (!m_contracts || !m_contracts->isOpen() || m_contracts->isEmpty() || m_contracts->recNo() < 0)
        return;
    // The opener may be unset; the button is then disabled, but a double click still reaches this
    // check.
    if (openers::ViewContract)
        openers::ViewContract(int(m_contracts->integer(QStringLiteral("ID"))));
}

void TfrmGGPPQStu::showToday()
{
    Grid->setCurrentCell(0, ggpschedule::kTodayColumn);
    Grid->scrollToItem(Grid->item(0, ggpschedule::kTodayColumn), QAbstractItemView::PositionAtCenter);
}

void TfrmGGPPQStu::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    showToday();
}

void TfrmGGPPQStu::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Centres today again each time the window becomes active, not only on its first show.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        showToday();
}

void ShowGGPSchedule(int GGPID)
{
    TfrmGGPPQStu form(GGPID);
    if (form.ReadyData())
        form.exec();
}
