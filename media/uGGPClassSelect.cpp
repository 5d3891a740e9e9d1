/*
 * Shows the class tree in a modal dialog and returns the code of a class without subclasses,
 * picked by the button, a double click or Enter in the tree. SelectGGPClass checks the database,
 * builds the dialog and fills its tree through ReadyData before exec. After the dialog closes, it
 * reads the picked flag and code. Both are set only in cmdSelectClick, just before accept, so any
 * other way of closing leaves the flag false.
 */
#include "uGGPClassSelect.h"

#include "EditBoxes.h"

#include "Db.h"
#include "Dialogs.h"
#include "uDM.h"
#include "uGGPClassTree.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TfrmGGPClassSelect::TfrmGGPClassSelect(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("广告牌分类选择"));
    resize(320, 420);

    Tree = new QTreeWidget(this);
    Tree->setHeaderHidden(true);
    // The filter sends Return and Enter in the tree to cmdSelectClick instead of letting the tree
    // or the dialog handle them.
    Tree->installEventFilter(this);
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this] { cmdSelectClick(); });

    cmdSelect = new QPushButton(QStringLiteral("选中(&S)"), this);
    cmdClose = new QPushButton(QStringLiteral("退出(&X)"), this);
    // Enter belongs to the tree; Esc closes through QDialog::reject.
    cmdSelect->setAutoDefault(false);
    cmdClose->setAutoDefault(false);
    connect(cmdSelect, &QPushButton::clicked, this, [this] { cmdSelectClick(); });
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = ButtonRow({cmdSelect, cmdClose});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Tree);
    layout->addLayout(buttons);
}

bool TfrmGGPClassSelect::ReadyData()
{
    try {
        // false: no leading "全部" node, so every node in this tree carries a class record.
        ggpclass::FillClassTree(Tree, false);
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据出现错误。"), this);
        return false;
    }
    return true;
}

void TfrmGGPClassSelect::cmdSelectClick()
{
    QTreeWidgetItem *node = Tree->currentItem();
    if (!node)
        return;
    // Only leaf nodes can be picked, at any level; a top-level class with no subclasses counts as
    // a leaf.
    if (node->childCount() > 0) {
        dlg::information(QStringLiteral("请选择下级分类！"), this);
        return;
    }
    m_pickedCode = ggpclass::nodeCode(node);
    m_picked = true;
    accept();
}

bool TfrmGGPClassSelect::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Tree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmdSelectClick();
            // Returning true keeps the key from the tree and from the dialog's own Enter handling.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool SelectGGPClass(QString &TypeCode)
{
    if (!DatabaseReady())
        return false;
    TfrmGGPClassSelect form;
    if (!form.ReadyData())
        return false;
    form.exec();
    // Assigned even when nothing was picked, so a cancel leaves TypeCode empty.
    TypeCode = form.pickedCode();
    return form.picked();
}
