// The pieces of a list window's filter bar: captioned boxes in a row or on a grid, the
// salesperson picker for a box, and the codes of a coded column from a name list.
#pragma once

#include "DataGrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QString>
#include <QStringList>
#include <QVector>

class QCheckBox;
class QLineEdit;

// A filter bar: captioned boxes in one row.
class TFilterBar : public QHBoxLayout {
public:
    explicit TFilterBar(QWidget *owner);
    // The check box, the first date, "~" and the last date.
    void addPeriod(QCheckBox *check, QWidget *start, QWidget *end, int spacing = 6);
    void add(const QString &caption, QWidget *box, int stretch = 0);
    void add(const QString &caption, QLayout *boxes);

private:
    QWidget *m_owner;
};

// A filter panel: captioned boxes on a grid, each caption right-aligned before its box
// (column col takes the grid's columns 2 col and 2 col + 1).
class TFilterGrid : public QGridLayout {
public:
    explicit TFilterGrid(QWidget *owner);
    void place(int row, int col, const QString &caption, QWidget *box);
    void place(int row, int col, const QString &caption, QLayout *boxes);
    // The boxes of the first count columns share the width.
    void stretchBoxes(int count);

private:
    QWidget *m_owner;
};

// The codes of a coded column whose stored value is the position in names.
QVector<GridCode> GridCodesOf(const QStringList &names);

// The salesperson picker for a filter box: the picked name goes into box. True when
// one was picked.
bool PickSalesperson(QLineEdit *box);
