// What the editor windows share for their boxes: amount boxes, lists of offered values,
// the mark of a box that must be filled, and the row of buttons at the bottom.
#pragma once

#include <QStringList>

#include <initializer_list>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

// Lets an amount box take up to eight digits, a point and two decimals.
void AcceptAmountsOnly(QLineEdit *box);

// The amount in a box (CleanNumStr: blanks removed, empty text reads 0).
double AmountOf(const QLineEdit *box);

// Replaces the items of an editable list; no item is chosen and the typed text stays.
void ReplaceListItems(QComboBox *box, const QStringList &items);

// The red "*" beside a box that must be filled.
QLabel *RequiredMark(QWidget *parent);

// A row of buttons pushed to the right, in the given order.
QHBoxLayout *ButtonRow(std::initializer_list<QWidget *> buttons);

// A box with its picker button ("...") close beside it; the box takes the width.
QHBoxLayout *BoxWithButton(QWidget *box, QWidget *button);
