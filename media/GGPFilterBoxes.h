// The filter boxes that the space windows (catalogue, space editor, status query,
// reminders) offer with the values already stored, filled from one read.
#pragma once

class QComboBox;
class QWidget;

namespace ggpmain {

// The boxes of a window; a window without one of them leaves it null.
struct FilterBoxes {
    QComboBox *mideaType = nullptr;
    QComboBox *mideaStyle = nullptr;
    QComboBox *areaClass = nullptr;
    QComboBox *size = nullptr;
    QComboBox *dPosition = nullptr;
    QComboBox *dRoute = nullptr;
};

// Reads the stored values once (ReadFilterLists) and puts them in the boxes; what was
// typed in a box stays.
void FillFilterBoxes(const FilterBoxes &boxes);

// An editable filter list that adds nothing typed to its items.
QComboBox *FilterCombo(QWidget *parent, int minWidth);

}  // namespace ggpmain
