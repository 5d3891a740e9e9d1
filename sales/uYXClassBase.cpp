/*
 * Edits the intention-level list kept in the TPara parameter row. ReadyData converts the stored
 * column into the box's text, and SaveData converts it back before writing. ShowYXClassBase checks
 * the connection, loads the box and shows the dialog modally. Its result comes from m_notSaved,
 * which only a successful 确认 clears.
 */
#include "uYXClassBase.h"

#include "Dialogs.h"
#include "EditBoxes.h"
#include "PreClientData.h"
#include "uDM.h"
#include "uPub.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmYXClassBase::TfrmYXClassBase(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("意向等级定义"));
    auto *group = new QGroupBox(QStringLiteral("意向等级列举"), this);
    MemoYCClass = new QPlainTextEdit(group);
    MemoYCClass->setFixedSize(260, 220);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(MemoYCClass);

    Button4 = new QPushButton(QStringLiteral("确认(&E)"), this);
    Button3 = new QPushButton(QStringLiteral("退出(&X)"), this);
    Button4->setAutoDefault(false);
    Button3->setAutoDefault(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(ButtonRow({Button4, Button3}));
    // The dialog cannot be resized; its size follows the layout, with the box fixed at 260×220.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button4, &QPushButton::clicked, this, &TfrmYXClassBase::Button4Click);
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmYXClassBase::ReadyData()
{
    const QString stored = DM ? DM->GetDataBySQL(QStringLiteral("select YXClass from TPara")) : QString();
    MemoYCClass->setPlainText(preclient::boxLevels(stored));
}

bool TfrmYXClassBase::SaveData()
{
    const QString text = preclient::storedLevels(MemoYCClass->toPlainText());
    try {
        // The parameter row is the first one; without it there is nothing to write to.
        const int changed = DM->ADOLocal().execute(
            QStringLiteral("update TPara set YXClass=? where rowid=(select min(rowid) from TPara)"), {text});
        // An empty TPara updates zero rows, so this case takes the same error path and the
        // program's copy stays unchanged.
        if (changed != 1)
            throw db::DbError(QStringLiteral("no parameter row"), 0);
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("存储数据发生错误！"), this);
        return false;
    }
    // The copy is updated only after the write succeeded, so it matches what is stored.
    YXClassList = text;
    return true;
}

void TfrmYXClassBase::Button4Click()
{
    if (!SaveData())
        return;
    // Closing by 退出 or the window's close button leaves m_notSaved true, so ShowYXClassBase
    // returns false.
    m_notSaved = false;
    accept();
}

bool ShowYXClassBase()
{
    if (!DM || !DM->connected()) {
        dlg::error(QStringLiteral("读取数据发生错误！"));
        return false;
    }
    TfrmYXClassBase frm;
    frm.ReadyData();
    frm.exec();
    return !frm.notSaved();
}
