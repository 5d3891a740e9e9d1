/*
 * Fills a window's filter combo boxes from one ReadFilterLists call and makes the editable combos
 * they use; boxes left null are skipped.
 */
#include "GGPFilterBoxes.h"

#include "EditBoxes.h"
#include "uGGPMainData.h"

#include <QComboBox>

namespace ggpmain {

void FillFilterBoxes(const FilterBoxes &boxes)
{
    const FilterLists lists = ReadFilterLists();
    const auto fill = [](QComboBox *box, const QStringList &items) {
        if (box)
            ReplaceListItems(box, items);
    };
    fill(boxes.mideaType, lists.mideaType);
    fill(boxes.mideaStyle, lists.mideaStyle);
    fill(boxes.areaClass, lists.areaClass);
    fill(boxes.size, lists.size);
    fill(boxes.dPosition, lists.dPosition);
    fill(boxes.dRoute, lists.dRoute);
}

QComboBox *FilterCombo(QWidget *parent, int minWidth)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    // NoInsert keeps a typed filter text out of the item list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(minWidth);
    return box;
}

}  // namespace ggpmain
