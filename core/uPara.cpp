/*
 * Edits the program parameters kept in one TPara row: company details, the map filter and label
 * choices, the contract title and two reminder day counts. ReadyData reads the row with the lowest
 * rowid and remembers that rowid. SaveData updates that row, or inserts one when the table was
 * empty, and ShowParaSet reports whether a save happened. TDayCounter is a spin box for the day
 * counts that lets any text be typed and reads the typed number when it is in range.
 */
#include "uPara.h"
#include "EditBoxes.h"

#include "Dialogs.h"
#include "uDM.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Range of both reminder day counts.
constexpr int kMinDays = 1;
constexpr int kMaxDays = 100;
constexpr int kTextWidth = 255;   // width of the TPara text columns

// A stored item number outside the list leaves the list with nothing chosen.
void chooseItem(QComboBox *box, const QVariant &stored)
{
    // A null column gives 0 and so the first item; a stored 5 with two items gives -1, nothing
    // chosen.
    const int index = int(stored.toLongLong());
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

// A stored day count, shown within the range.
int dayCount(const QVariant &stored)
{
    // Out-of-range counts are pulled in: 0 shows as 1 and 365 as 100.
    return int(std::clamp<qint64>(stored.toLongLong(), kMinDays, kMaxDays));
}

}  // namespace

// ---------------------------------------------------------------- TDayCounter

TDayCounter::TDayCounter(QWidget *parent) : QSpinBox(parent)
{
    setRange(kMinDays, kMaxDays);
    setValue(kMinDays);
    // The position follows the text only when typing is finished (Enter, leaving the
    // box) or an arrow is used, and then only to a number within the range.
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

QValidator::State TDayCounter::validate(QString &input, int &pos) const
{
    // Invalid text becomes Intermediate, which the spin box lets stand while typing; with
    // CorrectToPreviousValue it is undone when editing finishes.
    const QValidator::State state = QSpinBox::validate(input, pos);
    // Let any text be typed; it counts only when it is a number within the range.
    return state == QValidator::Invalid ? QValidator::Intermediate : state;
}

int TDayCounter::position() const
{
    // Reads the text itself, so a number typed but not yet committed still counts. Typing 30 gives
    // 30, while "abc" or 150 give value(), the last accepted number.
    bool ok = false;
    const int typed = cleanText().trimmed().toInt(&ok);
    return ok && typed >= minimum() && typed <= maximum() ? typed : value();
}

// ---------------------------------------------------------------- TfrmParaSet

TfrmParaSet::TfrmParaSet(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("参数设置"));

    EditEntName = new QLineEdit(this);
    EditAddress = new QLineEdit(this);
    EditTele = new QLineEdit(this);
    cmbQDMap = new QComboBox(this);
    cmbQDMap->addItems({QStringLiteral("启动时在地图显示所有广告位"),
                        QStringLiteral("启动选择目标顾客（只显示/标注需要推荐给指定顾客的广告位）")});
    UDSHHintDays = new TDayCounter(this);
    UDDQHintDays = new TDayCounter(this);
    EditContractTitle = new QLineEdit(this);
    cmbGGPShowMapType = new QComboBox(this);
    cmbGGPShowMapType->addItems({QStringLiteral("显示图标+广告位编码+广告位区域和地址"),
                                 QStringLiteral("显示图标+广告位编码"), QStringLiteral("只显示图标")});
    for (QLineEdit *edit : {EditEntName, EditAddress, EditTele, EditContractTitle})
        edit->setMaxLength(kTextWidth);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("企业名称"), EditEntName);
    form->addRow(QStringLiteral("联系地址"), EditAddress);
    form->addRow(QStringLiteral("联系电话"), EditTele);
    form->addRow(QStringLiteral("按顾客过滤"), cmbQDMap);
    form->addRow(QStringLiteral("上画提醒提前天数"), UDSHHintDays);
    form->addRow(QStringLiteral("到期提醒提前天数"), UDDQHintDays);
    form->addRow(QStringLiteral("合同标题"), EditContractTitle);
    form->addRow(QStringLiteral("地图标注"), cmbGGPShowMapType);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Fixed size keeps the day boxes narrow while the other fields grow with the form.
    UDSHHintDays->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    UDDQHintDays->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    cmdReg = new QPushButton(QStringLiteral("保存(&S)"), this);
    cmdClose = new QPushButton(QStringLiteral("取消(&X)"), this);
    cmdReg->setAutoDefault(false);
    cmdClose->setAutoDefault(false);
    connect(cmdReg, &QPushButton::clicked, this, &TfrmParaSet::cmdRegClick);
    connect(cmdClose, &QPushButton::clicked, this, &TfrmParaSet::cmdCloseClick);   // Esc rejects too

    auto *buttons = ButtonRow({cmdReg, cmdClose});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setMinimumWidth(480);

    // Sets the defaults that stay when TPara has no row.
    FormCreate();
}

void TfrmParaSet::FormCreate()
{
    m_notSaved = true;
    cmbQDMap->setCurrentIndex(0);
    // No map label choice is made until a stored value chooses one.
    cmbGGPShowMapType->setCurrentIndex(-1);
}

bool TfrmParaSet::ReadyData()
{
    db::Rows rows;
    try {
        // Only the first row by rowid is used; its rowid is read as RowKey so the update can
        // address that row.
        rows = DM->ADOLocal().query(QStringLiteral("SELECT rowid AS RowKey, * FROM TPara ORDER BY rowid LIMIT 1"));
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"), this);
        return false;
    }
    m_hasRow = !rows.isEmpty();
    if (!m_hasRow)
        return true;   // the save adds the row; the controls stay as created

    m_rowId = rows.value(0, QStringLiteral("RowKey")).toLongLong();
    EditEntName->setText(TDM::valueText(rows.value(0, QStringLiteral("EntName"))));
    EditAddress->setText(TDM::valueText(rows.value(0, QStringLiteral("EntAddress"))));
    EditTele->setText(TDM::valueText(rows.value(0, QStringLiteral("EntTele"))));
    EditContractTitle->setText(TDM::valueText(rows.value(0, QStringLiteral("ContractTitle"))));
    chooseItem(cmbQDMap, rows.value(0, QStringLiteral("GGPGL")));
    UDSHHintDays->setValue(dayCount(rows.value(0, QStringLiteral("SHHintDays"))));
    UDDQHintDays->setValue(dayCount(rows.value(0, QStringLiteral("DQHintDays"))));
    chooseItem(cmbGGPShowMapType, rows.value(0, QStringLiteral("GGPShowMapType")));
    return true;
}

bool TfrmParaSet::SaveData()
{
    // The order matches both statements' column lists, and the UPDATE adds the rowid. A list with
    // nothing chosen saves -1, as the map label does on a first save, and that reads back as
    // nothing chosen. Day counts come from position(), so an uncommitted number is saved.
    const db::Params values{EditEntName->text(),
                            EditAddress->text(),
                            EditTele->text(),
                            qint64(cmbQDMap->currentIndex()),
                            qint64(UDSHHintDays->position()),
                            qint64(UDDQHintDays->position()),
                            qint64(cmbGGPShowMapType->currentIndex()),
                            EditContractTitle->text()};
    try {
        db::Database &database = DM->ADOLocal();
        if (m_hasRow) {
            db::Params params = values;
            params << m_rowId;
            database.execute(QStringLiteral("UPDATE TPara SET EntName = ?, EntAddress = ?, EntTele = ?, GGPGL = ?, "
                                            "SHHintDays = ?, DQHintDays = ?, GGPShowMapType = ?, ContractTitle = ? "
                                            "WHERE rowid = ?"),
                             params);
        } else {
            database.execute(QStringLiteral("INSERT INTO TPara (EntName, EntAddress, EntTele, GGPGL, SHHintDays, "
                                            "DQHintDays, GGPShowMapType, ContractTitle) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                             values);
            // After the insert the dialog addresses the new row, so a second save updates it
            // rather than adding another.
            m_rowId = database.lastInsertId();
            m_hasRow = true;
        }
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("存储数据发生错误！"), this);
        return false;
    }
    return true;
}

void TfrmParaSet::cmdRegClick()
{
    // A failed save keeps the dialog open; SaveData has already shown the error.
    if (!SaveData())
        return;
    // Only a successful save clears the flag, so Cancel and Esc leave it set.
    m_notSaved = false;
    accept();
}

void TfrmParaSet::cmdCloseClick()
{
    reject();
}

bool ShowParaSet()
{
    if (!DatabaseReady())
        return false;
    TfrmParaSet form;
    if (!form.ReadyData())
        return false;
    form.exec();
    // True only when the parameters were saved; a read failure returns false without showing the
    // dialog.
    return !form.notSaved();
}
