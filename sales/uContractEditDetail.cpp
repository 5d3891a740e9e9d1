/*
 * The line dialog of a contract: it picks an advertising space, fills in its type, style, unit and
 * price from the TGGP table, and recomputes the line total whenever an amount changes.
 * EditContractDetail loads the caller's values with setValues, calls ReadyData, runs the dialog,
 * then writes values() back into the references. setDays must come before ReadyData, because a new
 * line takes its quantity from the days. m_ggpID carries the chosen space id from takeSpace to
 * values(), since no box shows it.
 */
#include "uContractEditDetail.h"

#include "ContractRules.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "uDM.h"
#include "uPub.h"
#include "uOpeners.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TfrmContractEditDetail::TfrmContractEditDetail(QWidget *parent) : QDialog(parent)
{
    buildUi();
}

void TfrmContractEditDetail::buildUi()
{
    setWindowTitle(QStringLiteral("新增/修改合同发布广告位明细记录"));

    auto readOnly = [this] {
        auto *e = new QLineEdit(this);
        e->setReadOnly(true);
        return e;
    };
    auto amount = [this] {
        auto *e = new QLineEdit(this);
        AcceptAmountsOnly(e);
        e->setAlignment(Qt::AlignRight);
        return e;
    };
    EditGGPCode = readOnly();
    EditGGPCode->installEventFilter(this);
    sbSelCWJB = new QToolButton(this);
    sbSelCWJB->setText(QStringLiteral("..."));
    sbSelCWJB->setToolTip(QStringLiteral("选择广告位"));
    EditGGPName = readOnly();
    EditGGPType = readOnly();
    EditGGPStyle = readOnly();
    EditPrice = amount();
    EditQty = amount();
    cmbUnit = new QComboBox(this);
    cmbUnit->addItems({QStringLiteral("天"), QStringLiteral("月"), QStringLiteral("年")});
    cmbUnit->setEnabled(false);   // shows the space's unit
    EditPubCust = amount();
    EditMakeCust = amount();
    EditTotal = readOnly();
    EditTotal->setAlignment(Qt::AlignRight);

    auto *form = new QGridLayout;
    auto label = [this](const char *text) { return new QLabel(QString::fromUtf8(text), this); };
    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(2);
    codeRow->addWidget(EditGGPCode, 1);
    codeRow->addWidget(sbSelCWJB);
    form->addWidget(label("广告牌编号"), 0, 0);
    form->addLayout(codeRow, 0, 1, 1, 3);
    form->addWidget(label("广告牌地址"), 1, 0);
    form->addWidget(EditGGPName, 1, 1, 1, 3);
    form->addWidget(label("广告牌类别"), 2, 0);
    form->addWidget(EditGGPType, 2, 1);
    form->addWidget(label("广告牌样式"), 2, 2);
    form->addWidget(EditGGPStyle, 2, 3);
    form->addWidget(label("单价"), 3, 0);
    form->addWidget(EditPrice, 3, 1);
    form->addWidget(label("数量"), 3, 2);
    form->addWidget(EditQty, 3, 3);
    form->addWidget(label("单位"), 4, 0);
    form->addWidget(cmbUnit, 4, 1);
    form->addWidget(label("发布费"), 5, 0);
    form->addWidget(EditPubCust, 5, 1);
    form->addWidget(label("制作费"), 5, 2);
    form->addWidget(EditMakeCust, 5, 3);
    form->addWidget(label("总金额"), 6, 0);
    form->addWidget(EditTotal, 6, 1);
    form->setColumnMinimumWidth(1, 150);
    form->setColumnMinimumWidth(3, 150);

    cmdEnsure = new QPushButton(QStringLiteral("保存(&S)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    for (QPushButton *b : {cmdEnsure, cmdCancel})
        b->setAutoDefault(false);
    auto *buttons = ButtonRow({cmdEnsure, cmdCancel});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(sbSelCWJB, &QToolButton::clicked, this, &TfrmContractEditDetail::sbSelCWJBClick);
    for (QLineEdit *box : {EditPrice, EditQty, EditPubCust, EditMakeCust})
        connect(box, &QLineEdit::editingFinished, this, [this, box] {
            box->setText(AmountText(AmountOf(box)));   // shown with two decimals once left
            AutoCalc();
        });
    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmContractEditDetail::cmdEnsureClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);   // also Escape

    EnterToTabFilter::install(this);   // Enter moves to the next field
}

bool TfrmContractEditDetail::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click on the read-only code box opens the same picker as the "..." button.
    // Returning true stops the box from also handling the double-click.
    if (watched == EditGGPCode && event->type() == QEvent::MouseButtonDblClick) {
        sbSelCWJBClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmContractEditDetail::setValues(const ContractLine &line)
{
    m_ggpID = line.GGPID;
    EditGGPCode->setText(line.GGPCode);
    EditGGPName->setText(line.GGPName);
    EditGGPType->setText(line.GGPType);
    EditGGPStyle->setText(line.GGPStyle);
    // An out-of-range unit gives index -1, which leaves the combo blank. values() then returns -1
    // as the unit.
    cmbUnit->setCurrentIndex(line.Unit >= 0 && line.Unit < cmbUnit->count() ? line.Unit : -1);
    EditPrice->setText(AmountText(line.Price));
    EditQty->setText(AmountText(line.Qty));
    EditPubCust->setText(AmountText(line.PubCust));
    EditMakeCust->setText(AmountText(line.MakeCust));
    EditTotal->setText(AmountText(line.Total));
}

ContractLine TfrmContractEditDetail::values() const
{
    ContractLine line;
    line.GGPID = m_ggpID;
    line.GGPCode = EditGGPCode->text();
    line.GGPName = EditGGPName->text();
    line.GGPType = EditGGPType->text();
    line.GGPStyle = EditGGPStyle->text();
    line.Unit = cmbUnit->currentIndex();
    line.Price = AmountOf(EditPrice);
    line.Qty = AmountOf(EditQty);
    line.PubCust = AmountOf(EditPubCust);
    line.MakeCust = AmountOf(EditMakeCust);
    line.Total = AmountOf(EditTotal);
    return line;
}

bool TfrmContractEditDetail::ReadyData()
{
    // A line counts as existing only when its code is non-empty. Such a line keeps its stored
    // price and quantity; nothing is fetched again.
    if (!EditGGPCode->text().isEmpty())
        return true;   // an existing line is shown as it was
    // For a new line the picker opens at once. If it is cancelled, the code stays empty and the
    // dialog still opens, but 保存 refuses until a space is chosen.
    sbSelCWJBClick();
    if (m_days > 0) {
        // When QuantityFor gives no value, the quantity box is left as it was. The unit it uses is
        // the one takeSpace just set from the chosen space.
        if (const auto qty = contract::QuantityFor(m_days, cmbUnit->currentIndex())) {
            EditQty->setText(AmountText(*qty));
            AutoCalc();
        }
    }
    return true;
}

void TfrmContractEditDetail::AutoCalc()
{
    // The total is rebuilt from the parsed box texts, not from stored numbers. That is why every
    // amount box and takeSpace call this after changing a value.
    EditTotal->setText(AmountText(
        contract::LineTotal(AmountOf(EditPrice), AmountOf(EditQty), AmountOf(EditPubCust), AmountOf(EditMakeCust))));
}

void TfrmContractEditDetail::sbSelCWJBClick()
{
    // The picker starts from the space shown now and overwrites these copies. When the picker is
    // cancelled or none is registered, the dialog stays unchanged.
    int id = m_ggpID;
    QString code = EditGGPCode->text();
    QString address = EditGGPName->text();
    // SelectOneGGP may be unset, so it is tested before the call.
    if (!openers::SelectOneGGP || !openers::SelectOneGGP(id, code, address))
        return;
    takeSpace(id, code, address);
}

void TfrmContractEditDetail::takeSpace(int ggpID, const QString &code, const QString &address)
{
    m_ggpID = ggpID;
    EditGGPCode->setText(code);
    EditGGPName->setText(address);
    // Each field is a separate query by the space's id. The column name is pasted into the SQL
    // text, and only the fixed literals below are passed in.
    auto spaceValue = [ggpID](const char *column) {
        return DM->GetDataBySQL(QStringLiteral("select %1 from TGGP where ID = ?").arg(QLatin1String(column)),
                                {ggpID});
    };
    EditGGPType->setText(spaceValue("MideaType"));
    EditGGPStyle->setText(spaceValue("MideaStyle"));
    QString unit = spaceValue("Unit");
    // A space with no unit is treated as "0", the first item (天). A non-numeric text also becomes
    // 0 through toInt, and any index outside 0..2 leaves the combo blank.
    if (unit.isEmpty())
        unit = QStringLiteral("0");
    const int unitIndex = unit.toInt();
    cmbUnit->setCurrentIndex(unitIndex >= 0 && unitIndex < cmbUnit->count() ? unitIndex : -1);
    // Choosing a space replaces any typed price with the space's price, while the quantity and
    // both fees are kept. Text that does not parse as a number gives a price of 0.
    EditPrice->setText(AmountText(CleanNumStr(spaceValue("Price")).toDouble()));
    AutoCalc();
}

void TfrmContractEditDetail::cmdEnsureClick()
{
    if (EditGGPCode->text().isEmpty()) {
        dlg::information(QStringLiteral("请选择广告位！"), this);
        return;
    }
    // The flag records that 保存 was pressed, because EditContractDetail reads values() whether the
    // dialog was accepted or cancelled.
    m_saved = true;
    accept();
}

bool EditContractDetail(int Days, int &GGPID, QString &GGPCode, QString &GGPName, QString &GGPType,
                        QString &GGPStyle, int &Unit, double &Price, double &Qty, double &PubCust,
                        double &MakeCust, double &Total)
{
    TfrmContractEditDetail form;
    form.setDays(Days);
    ContractLine line;
    line.GGPID = GGPID;
    line.GGPCode = GGPCode;
    line.GGPName = GGPName;
    line.GGPType = GGPType;
    line.GGPStyle = GGPStyle;
    line.Unit = Unit;
    line.Price = Price;
    line.Qty = Qty;
    line.PubCust = PubCust;
    line.MakeCust = MakeCust;
    line.Total = Total;
    form.setValues(line);
    if (!form.ReadyData())
        return false;
    form.exec();

    // The dialog's values are copied back after a cancel too, so callers must check the returned
    // flag before trusting the outputs.
    line = form.values();
    GGPID = line.GGPID;
    GGPCode = line.GGPCode;
    GGPName = line.GGPName;
    GGPType = line.GGPType;
    GGPStyle = line.GGPStyle;
    Unit = line.Unit;
    Price = line.Price;
    Qty = line.Qty;
    PubCust = line.PubCust;
    MakeCust = line.MakeCust;
    Total = line.Total;
    return form.saved();
}
