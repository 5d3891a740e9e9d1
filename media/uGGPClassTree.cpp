/*
 * Builds the class tree from the rows readClasses returns and stores each row's GoodsClass on its
 * node under a private item-data role, so callers read codes from nodes rather than from node
 * text. FillClassTree reads every row before it clears the tree. It then attaches each row by its
 * level under the most recent top-level or second-level node, which works only because the rows
 * arrive in code order with parents first. nodeClass, nodeCode and setNodeClass read and replace
 * that stored record. nodeLevel measures depth by counting ancestors.
 */
#include "uGGPClassTree.h"

#include "Db.h"
#include "Dialogs.h"
#include "uGGPClassData.h"

#include <QStyle>
#include <QTreeWidget>

namespace ggpclass {

namespace {
// The role that holds each node's GoodsClass; the "全部" node stores nothing under it, which is how
// nodeClass tells it apart.
constexpr int kRecordRole = Qt::UserRole + 1;
}

bool LoadListTree(QTreeWidget *tree, QWidget *widget, bool haveDatabase)
{
    const QStyle *s = widget->style();
    // While the tree is rebuilt, its signals are blocked so that currentItemChanged handlers do
    // not run for every cleared and added node; they are unblocked when the blocker leaves scope.
    const QSignalBlocker block(tree);
    try {
        if (haveDatabase) {
            FillClassTree(tree, true, {s->standardIcon(QStyle::SP_DirIcon), s->standardIcon(QStyle::SP_FileIcon)});
            return true;
        }
    } catch (const db::DbError &) {
    }
    // Reached both without a database and on a read failure, so the two cases show the same
    // message.
    dlg::error(QStringLiteral("读取数据发生错误！"), widget);
    return false;
}

QTreeWidgetItem *addClassNode(QTreeWidget *tree, QTreeWidgetItem *parent, const GoodsClass &record,
                              const QIcon &icon)
{
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    node->setText(0, record.TypeName);
    setNodeClass(node, record);
    if (!icon.isNull())
        node->setIcon(0, icon);
    return node;
}

void FillClassTree(QTreeWidget *tree, bool withAllNode, const TreeIcons &icons)
{
    // Sorting off keeps the nodes in row order, which the level-based attaching below depends on.
    tree->setSortingEnabled(false);
    const db::Rows rows = readClasses();   // throws before the tree is touched

    tree->clear();
    if (withAllNode)
        new QTreeWidgetItem(tree, QStringList{QString::fromUtf8(kAllNodeText)});

    const int codeCol = rows.columnIndex(QStringLiteral("TypeCode"));
    const int parentCol = rows.columnIndex(QStringLiteral("ParTypeCode"));
    const int nameCol = rows.columnIndex(QStringLiteral("TypeName"));
    const int levelCol = rows.columnIndex(QStringLiteral("nLeveal"));
    // A column missing from the result (index below 0) gives empty text instead of an out-of-range
    // read.
    auto text = [](const QVector<QVariant> &row, int col) {
        return col >= 0 ? row[col].toString() : QString();
    };

    QTreeWidgetItem *currentTop = nullptr;
    QTreeWidgetItem *currentSecond = nullptr;
    for (const auto &row : rows.rows) {
        GoodsClass record;
        record.TypeCode = text(row, codeCol);
        record.ParTypeCode = text(row, parentCol);
        record.TypeName = text(row, nameCol);
        record.nLeveal = levelCol >= 0 ? row[levelCol].toInt() : 0;
        // Levels outside 0..2 are never written by the program; they are shown at the
        // nearest level that exists.
        if (record.nLeveal <= 0) {
            // A new top-level node resets the second-level anchor, so a level-2 row coming right
            // after it lands at the top rather than under a child of the previous top-level class.
            currentTop = addClassNode(tree, nullptr, record, icons.topLevel);
            currentSecond = nullptr;
        } else if (record.nLeveal == 1) {
            currentSecond = addClassNode(tree, currentTop, record, icons.child);
        } else {
            addClassNode(tree, currentSecond, record, icons.child);
        }
    }
    // This selects "全部" when that node leads, otherwise the first class.
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
}

void setNodeClass(QTreeWidgetItem *node, const GoodsClass &record)
{
    node->setData(0, kRecordRole, QVariant::fromValue(record));
}

bool nodeClass(const QTreeWidgetItem *node, GoodsClass *record)
{
    if (!node)
        return false;
    const QVariant data = node->data(0, kRecordRole);
    if (!data.isValid())
        return false;
    if (record)
        *record = data.value<GoodsClass>();
    return true;
}

QString nodeCode(const QTreeWidgetItem *node)
{
    GoodsClass record;
    return nodeClass(node, &record) ? record.TypeCode : QString();
}

int nodeLevel(const QTreeWidgetItem *node)
{
    int level = 0;
    // Each parent adds one: a child of a top-level node gives 1, and its own child gives 2.
    for (const QTreeWidgetItem *p = node ? node->parent() : nullptr; p; p = p->parent())
        ++level;
    return level;
}

}  // namespace ggpclass
