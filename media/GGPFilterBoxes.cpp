#include "GGPFilterBoxes.h"

#include "EditBoxes.h"
#include "uGGPMainData.h"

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

}  // namespace ggpmain
