// The class tree control shared by every window that shows the ad-space classes
// (catalogue, status query, class picker): building it from TGGPClass and reading the
// class record that each class node carries.
#pragma once

#include <QIcon>
#include <QMetaType>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The record every class node carries. The leading "全部" node carries none.
struct GoodsClass {
    QString TypeCode;
    QString ParTypeCode;
    QString TypeName;
    int nLeveal = 0;
};
Q_DECLARE_METATYPE(GoodsClass)

namespace ggpclass {

inline constexpr const char *kAllNodeText = "全部";

struct TreeIcons {
    QIcon topLevel;   // top-level classes
    QIcon child;      // second and third level
};

// Rebuilds tree from TGGPClass: unsorted, optionally led by the "全部" node, children
// attached by the code order of the rows (level 0 under the root, 1 under the last
// top-level node, 2 under the last second-level node; a level with no node above it
// yet lands at the top). Selects the first node. Throws db::DbError when the classes
// cannot be read; the tree is then left as it was.
void FillClassTree(QTreeWidget *tree, bool withAllNode, const TreeIcons &icons = {});

// The class tree of a list of spaces: led by "全部", with the folder and file icons of
// widget's style, filled without signals. False after "读取数据发生错误！" when the
// list has no database or the classes cannot be read.
bool LoadListTree(QTreeWidget *tree, QWidget *widget, bool haveDatabase);

// Adds one class node under parent (nullptr: top level) carrying its record.
QTreeWidgetItem *addClassNode(QTreeWidget *tree, QTreeWidgetItem *parent, const GoodsClass &record,
                              const QIcon &icon = {});

// The record of a node; false for nullptr and for the "全部" node.
bool nodeClass(const QTreeWidgetItem *node, GoodsClass *record = nullptr);
// Replaces the record of a class node.
void setNodeClass(QTreeWidgetItem *node, const GoodsClass &record);
// The node's TypeCode; empty for nullptr and the "全部" node.
QString nodeCode(const QTreeWidgetItem *node);
// The depth of a node in the tree: 0 for a top-level node.
int nodeLevel(const QTreeWidgetItem *node);

}  // namespace ggpclass
