/*
 * Builds the contact dialog and connects it to a contact row set. EditALinker fills the boxes from
 * the current row in edit mode, runs the dialog modally, and writes the boxes back only after 确认,
 * appending a row first in add mode. When the database is connected, each box takes its maximum
 * length from the matching TBuyLinker column. An empty identity-card box becomes a single blank,
 * both on confirm and when the values are read.
 */
#include "uEditALinker.h"

#include "Dialogs.h"
#include "EditBoxes.h"
#include "uDM.h"
#include "uPub.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmEditALinker::TfrmEditALinker(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("新增/修改联系人信息"));

    auto *form = new QGridLayout;
    // Each call adds a label and a box named after its TBuyLinker column; the length limit is set
    // only with a live connection, so without one the dialog still opens and the boxes have no
    // column limit.
    auto addRow = [&](int row, const QString &label, QLineEdit *&box, const char *column) {
        form->addWidget(new QLabel(label, this), row, 0);
        box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(column));
        box->setMinimumWidth(220);
        if (DM && DM->connected())
            box->setMaxLength(clientrec::columnWidth(DM->ADOLocal(), QStringLiteral("TBuyLinker"),
                                                     QLatin1String(column)));
        form->addWidget(box, row, 1);
    };
    addRow(0, QStringLiteral("姓    名"), EditLinkName, "Name");
    form->addWidget(RequiredMark(this), 0, 2);
    addRow(1, QStringLiteral("职    务"), EditDuty, "Duty");
    addRow(2, QStringLiteral("身 份 证"), EditSFCode, "SFCode");
    addRow(3, QStringLiteral("电子邮件"), EditEmail, "Email");
    addRow(4, QStringLiteral("办公电话"), EditTel, "WorkTel");
    addRow(5, QStringLiteral("移动电话"), EditMobile, "Mobile");
    addRow(6, QStringLiteral("传    真"), EditFax, "Fax");

    cmdEnsure = new QPushButton(QStringLiteral("确认"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdEnsure->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmEditALinker::cmdEnsureClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);   // Esc as well

    auto *buttons = ButtonRow({cmdEnsure, cmdCancel});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    EnterToTabFilter::install(this);   // Enter moves to the next field
}

void TfrmEditALinker::setValues(const LinkerFields &v)
{
    EditLinkName->setText(v.Name);
    EditDuty->setText(v.Duty);
    EditSFCode->setText(v.SFCode);
    EditEmail->setText(v.Email);
    EditTel->setText(v.WorkTel);
    EditMobile->setText(v.Mobile);
    EditFax->setText(v.Fax);
}

LinkerFields TfrmEditALinker::values() const
{
    LinkerFields v;
    v.Name = EditLinkName->text();
    v.Duty = EditDuty->text();
    // Applies the same blank rule as cmdEnsureClick, so values() gives the same result even when
    // read without going through 确认.
    v.SFCode = EditSFCode->text().isEmpty() ? QStringLiteral(" ") : EditSFCode->text();
    v.Email = EditEmail->text();
    v.WorkTel = EditTel->text();
    v.Mobile = EditMobile->text();
    v.Fax = EditFax->text();
    return v;
}

void TfrmEditALinker::cmdEnsureClick()
{
    // A name made only of spaces is refused as well, and the focus goes back to the name box.
    if (EditLinkName->text().trimmed().isEmpty()) {
        dlg::warning(QStringLiteral("请输入联系人姓名！"), this);
        EditLinkName->setFocus();
        return;
    }
    if (EditSFCode->text().isEmpty())
        EditSFCode->setText(QStringLiteral(" "));
    // EditALinker checks m_confirmed rather than the result of exec, so closing by Esc, 取消 or the
    // window button leaves it false.
    m_confirmed = true;
    accept();
}

bool EditALinker(RecordSet &DataSet, int Mode)
{
    // Edit mode needs a current row, and recNo() below 0 means there is none, so the dialog is not
    // even opened.
    if (Mode == 1 && DataSet.recNo() < 0)
        return false;   // nothing to edit
    TfrmEditALinker frm;
    if (Mode == 1)
        frm.setValues(clientrec::readLinker(DataSet, DataSet.recNo()));
    frm.exec();
    if (!frm.confirmed())
        return false;
    // In mode 0 the row is appended only after confirmation, so cancelling leaves DataSet
    // unchanged; any Mode other than 0 overwrites the current row.
    const int row = Mode == 0 ? DataSet.append() : DataSet.recNo();
    clientrec::writeLinker(DataSet, row, frm.values());
    return true;
}
