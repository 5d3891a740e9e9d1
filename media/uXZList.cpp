#include "uXZList.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "Preview.h"
#include "RecordSet.h"
#include "XZRecord.h"
#include "uDM.h"
#include "uGridHelpers.h"
#include "uXZEdit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmXZList::TfrmXZList(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("修整情况表"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

    chkDate = new QCheckBox(QStringLiteral("登记期间"));
    chkDate->setChecked(true);
    dtStart = new TDateTimePicker;
    dtEnd = new TDateTimePicker;
    const double now = dt::fromDateTime(Clock::now());
    dtStart->setValue(now - 30);
    dtEnd->setValue(now);
    EditGGp = new QLineEdit;
    EditXDDesp = new QLineEdit;
    cmdQuery = new QPushButton(QStringLiteral("查询(&Q)"));
    connect(EditGGp, &QLineEdit::returnPressed, this, &TfrmXZList::cmdQueryClick);
    connect(EditXDDesp, &QLineEdit::returnPressed, this, &TfrmXZList::cmdQueryClick);
    connect(cmdQuery, &QPushButton::clicked, this, &TfrmXZList::cmdQueryClick);

    auto *filters = new QHBoxLayout;
    filters->addWidget(chkDate);
    filters->addWidget(dtStart);
    filters->addWidget(new QLabel(QStringLiteral("~")));
    filters->addWidget(dtEnd);
    filters->addSpacing(12);
    auto *spaceLabel = new QLabel(QStringLiteral("广告位编码/名称"));
    spaceLabel->setBuddy(EditGGp);
    filters->addWidget(spaceLabel);
    filters->addWidget(EditGGp, 1);
    auto *contentLabel = new QLabel(QStringLiteral("休整内容"));
    contentLabel->setBuddy(EditXDDesp);
    filters->addWidget(contentLabel);
    filters->addWidget(EditXDDesp, 1);
    filters->addWidget(cmdQuery);

    DBGridEh1 = new TDataGrid;
    DBGridEh1->setColumns({
        {"ID", "ID", 40, Qt::AlignLeft, false},
        {"GGPID", "GGPID", 40, Qt::AlignLeft, false},
        {"OcrTime", "登记时间", 110, Qt::AlignLeft, true, {}, "yyyy-MM-dd hh"},
        {"Recorder", "Recorder", 40, Qt::AlignLeft, false},
        {"OpName", "登记人", 70, Qt::AlignLeft, false},
        {"GGPCode", "广告位编码", 100},
        {"Address", "广告位位置", 200},
        {"AreaClass", "所属区域", 90},
        {"XZContent", "休整说明", 300},
    });
    connect(DBGridEh1, &TDataGrid::rowActivated, this, &TfrmXZList::cmdEditClick);
    connect(DBGridEh1, &TDataGrid::titleClicked, this, [this](int c) { SortGridByTitle(DBGridEh1, c); });

    auto button = [this](const char *text, void (TfrmXZList::*slot)()) {
        auto *b = new QPushButton(QString::fromUtf8(text));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    cmdQuery->setAutoDefault(false);
    cmdYS = button("新增", &TfrmXZList::cmdYSClick);
    cmdEdit = button("查看/跟踪", &TfrmXZList::cmdEditClick);
    cmdDel = button("删除", &TfrmXZList::cmdDelClick);
    Button2 = button("发送Excel", &TfrmXZList::Button2Click);
    Button4 = button("打印", &TfrmXZList::Button4Click);
    Button3 = new QPushButton(QStringLiteral("退出(&X)"));
    Button3->setAutoDefault(false);
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {cmdYS, cmdEdit, cmdDel, Button2, Button4})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(Button3);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(buttons);
    resize(900, 520);
}

TfrmXZList::~TfrmXZList() = default;

void TfrmXZList::setPresetCode(const QString &code)
{
    m_presetCode = code;
    EditGGp->setText(code);
}

bool TfrmXZList::ReadyData(const QString &extraWhere)
{
    xz::ListFilter filter;
    filter.space = EditGGp->text();
    filter.content = EditXDDesp->text();
    filter.usePeriod = chkDate->isChecked();
    filter.start = dtStart->date();
    filter.end = dtEnd->date();
    db::Params params;
    QString sql = xz::listSql(filter, params);
    if (!extraWhere.isEmpty())
        sql.replace(QStringLiteral(" where 1=1 "), QStringLiteral(" where 1=1 ") + extraWhere + QLatin1Char(' '));
    try {
        if (!m_query) {
            m_query = new RecordSet(DM->ADOLocal(), this);
            m_query->setUpdateTable(QStringLiteral("TXZDetail"));
            DBGridEh1->setRecordSet(m_query);
        }
        m_query->close();
        m_query->setSql(sql, params);
        m_query->open();
    } catch (const db::DbError &) {
        if (m_query)
            m_query->close();
        dlg::error(QString::fromUtf8(xz::kListFailedMessage), this);
        return false;
    }
    return true;
}

bool TfrmXZList::hasRows() const
{
    return m_query && m_query->isOpen() && !m_query->isEmpty() && m_query->recNo() >= 0;
}

void TfrmXZList::cmdQueryClick()
{
    ReadyData();
}

void TfrmXZList::cmdYSClick()
{
    if (EditXZ(-1, m_presetCode))
        ReadyData();
}

void TfrmXZList::cmdEditClick()
{
    if (hasRows() && EditXZ(int(m_query->integer("ID")), m_presetCode))
        ReadyData();
}

void TfrmXZList::cmdDelClick()
{
    if (!hasRows())
        return;
    if (!dlg::confirm(QStringLiteral("您确认删除选定休整记录资料吗？"), this))
        return;
    try {
        m_query->deleteRow();
        m_query->applyUpdates();
    } catch (const db::DbError &) {
        m_query->cancelUpdates();   // the row stays; nothing is reported
    }
}

void TfrmXZList::Button2Click()
{
    ExportGridToExcel(windowTitle(), DBGridEh1);
}

void TfrmXZList::Button4Click()
{
    PreviewDBGrid(windowTitle(), DBGridEh1, m_query);
}

bool ShowXZList(const QString &GGPCode)
{
    TfrmXZList form;
    form.setPresetCode(GGPCode);
    if (!form.ReadyData())
        return false;
    form.exec();
    return true;
}
