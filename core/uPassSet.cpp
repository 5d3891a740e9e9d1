/*
 * Changes the login password through three masked boxes and a hint built around the no-password
 * marker. Button1 runs CheckPass before closing. CheckPass compares the two new boxes, reads the
 * first TPara row and verifies the old box against its LogPass. It then stores HashPassword of the
 * new text by update or insert and copies that value into CurLogPass. ShowPassSet opens the form
 * only when DatabaseReady holds.
 */
#include "uPassSet.h"
#include "EditBoxes.h"

#include "Dialogs.h"
#include "uDM.h"
#include "uPassword.h"
#include "uPub.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPassSet::TfrmPassSet(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("参数修改密码设置"));
    // The marker shown in the labels comes from the same constant that PasswordIsSet and
    // HashPassword test, so the hint and the rule cannot drift apart.
    const QString marker = QString::fromLatin1(kNoPasswordMarker);

    EditOld = new QLineEdit(this);
    EditNew = new QLineEdit(this);
    EditNewEnsure = new QLineEdit(this);
    for (QLineEdit *edit : {EditOld, EditNew, EditNewEnsure})
        edit->setEchoMode(QLineEdit::Password);

    auto *boxes = new QGridLayout;
    boxes->addWidget(new QLabel(QStringLiteral("原密码"), this), 0, 0);
    boxes->addWidget(EditOld, 0, 1);
    boxes->addWidget(new QLabel(QStringLiteral("新密码"), this), 1, 0);
    boxes->addWidget(EditNew, 1, 1);
    boxes->addWidget(new QLabel(QStringLiteral("确认新密码"), this), 2, 0);
    boxes->addWidget(EditNewEnsure, 2, 1);
    boxes->addWidget(new QLabel(QStringLiteral("初始密码为") + marker, this), 3, 1);

    auto *hintBox = new QGroupBox(QStringLiteral("提示"), this);
    auto *hint = new QLabel(QStringList{QStringLiteral("如果密码修改为初始密码为空（或") + marker + QStringLiteral("），则表示"),
                                        QStringLiteral("登陆不需要输入密码！否则，表示登陆（清除数据"),
                                        QStringLiteral("以及还原数据）需要输入密码。")}
                                .join(QLatin1Char('\n')),
                            hintBox);
    hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *hintLayout = new QVBoxLayout(hintBox);
    hintLayout->addWidget(hint);

    Button1 = new QPushButton(QStringLiteral("确认(&E)"), this);
    Button2 = new QPushButton(QStringLiteral("取消(&X)"), this);
    // Neither button becomes the default, so Enter in a box never submits the form.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TfrmPassSet::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmPassSet::Button2Click);   // Esc rejects too

    auto *buttons = ButtonRow({Button1, Button2});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addWidget(hintBox);
    layout->addLayout(buttons);
}

bool TfrmPassSet::CheckPass()
{
    // A mismatch clears both new boxes but keeps the old one, and the form stays open for another
    // try.
    if (EditNew->text() != EditNewEnsure->text()) {
        dlg::warning(QStringLiteral("新密码与确认输入的新密码不一致！"), this);
        EditNew->clear();
        EditNewEnsure->clear();
        return false;
    }

    db::Rows rows;
    try {
        // Only the row with the lowest rowid is used; its rowid comes back as RowKey so that the
        // later UPDATE writes exactly that row.
        rows = DM->ADOLocal().query(QStringLiteral("SELECT rowid AS RowKey, LogPass FROM TPara ORDER BY rowid LIMIT 1"));
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据文件发生错误！"), this);
        return false;
    }
    // No row reads as an empty password, which takes an empty old box.
    const QString stored = TDM::valueText(rows.value(0, QStringLiteral("LogPass")));
    // VerifyPassword compares a plain stored value exactly and checks a hash through libsodium, so
    // rows from before hashing still accept their password.
    if (!VerifyPassword(EditOld->text(), stored)) {
        dlg::warning(QStringLiteral("要修改密码，必须输入正确的原密码！"), this);
        EditOld->clear();
        EditOld->setFocus();
        return false;
    }

    // For empty text or the marker, HashPassword returns the text itself, so the stored value
    // keeps meaning no password.
    const QString newValue = HashPassword(EditNew->text());
    try {
        db::Database &database = DM->ADOLocal();
        // With no parameter row, the insert creates one that holds only LogPass.
        if (rows.isEmpty())
            database.execute(QStringLiteral("INSERT INTO TPara (LogPass) VALUES (?)"), {newValue});
        else
            database.execute(QStringLiteral("UPDATE TPara SET LogPass = ? WHERE rowid = ?"),
                             {newValue, rows.value(0, QStringLiteral("RowKey"))});
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("存储数据发生错误！"), this);
        // The error is shown and true still lets the form close; CurLogPass is left as it was, so
        // the old password stays in force.
        return true;
    }
    dlg::information(QStringLiteral("修改密码成功！"), this);
    // CurLogPass changes only after a successful write, so later CheckLoginPassword calls use the
    // new value at once.
    CurLogPass = newValue;
    return true;
}

void TfrmPassSet::Button1Click()
{
    if (CheckPass())
        accept();
}

void TfrmPassSet::Button2Click()
{
    reject();
}

bool ShowPassSet()
{
    // Without a ready database the form is not shown and false is returned; otherwise the result
    // is true whatever happens in the form.
    if (!DatabaseReady())
        return false;
    TfrmPassSet form;
    form.exec();
    return true;
}
