/*
 * Builds the masked password prompt and provides InputPassword. InputPassword either routes the
 * question through the scripted dialog layer or runs the prompt modally. Either way, it returns
 * the text in the box however the prompt was closed.
 */
#include "uPassInput.h"
#include "EditBoxes.h"

#include "Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPassInput::TfrmPassInput(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("请输入密码"));
    lblHint = new QLabel(QStringLiteral("请输入密码："), this);
    EditPass = new QLineEdit(this);
    EditPass->setObjectName(QStringLiteral("EditPass"));
    EditPass->setEchoMode(QLineEdit::Password);
    EditPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));   // "*"
    EditPass->setMinimumWidth(220);
    cmdEnsure = new QPushButton(QStringLiteral("确认(&E)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    // 确认 is the default button, so Enter in the password box closes the prompt; 取消 is kept from
    // becoming the default when it takes the focus.
    cmdEnsure->setDefault(true);
    cmdCancel->setAutoDefault(false);
    // Both buttons only close the prompt; the caller reads the box either way.
    connect(cmdEnsure, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = ButtonRow({cmdEnsure, cmdCancel});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblHint);
    layout->addWidget(EditPass);
    layout->addLayout(buttons);
    // Fixed to the laid-out size, so the prompt cannot be resized.
    setFixedSize(sizeHint());
}

QString InputPassword(const QString &caption, const QString &hint, QWidget *parent)
{
    // In scripted mode no form is built: the answer comes through dlg::input into typed, which is
    // returned as it stands.
    if (dlg::scripted()) {
        QString typed;
        dlg::input(caption, hint, typed, parent, true);
        return typed;
    }
    TfrmPassInput form(parent);
    form.setWindowTitle(caption);
    form.lblHint->setText(hint);
    // The result of exec is ignored; a cancelled prompt still yields the box's current text, and
    // the caller's check judges it.
    form.exec();
    return form.EditPass->text();
}
