/*
 * Builds the layouts of filter bars. Each caption becomes a QLabel owned by the owner widget,
 * placed in a row or on a grid where each logical column takes two grid columns. Also fills a box
 * from the salesperson picker and turns a name list into grid codes.
 */
#include "FilterBar.h"

#include "uOperator.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

TFilterBar::TFilterBar(QWidget *owner) : m_owner(owner)
{
}

void TFilterBar::addPeriod(QCheckBox *check, QWidget *start, QWidget *end, int spacing)
{
    addWidget(check);
    addWidget(start);
    addWidget(new QLabel(QStringLiteral("~"), m_owner));
    addWidget(end);
    addSpacing(spacing);
}

void TFilterBar::add(const QString &caption, QWidget *box, int stretch)
{
    auto *label = new QLabel(caption, m_owner);
    // With the label as the box's buddy, the label's mnemonic moves focus to the box.
    label->setBuddy(box);
    addWidget(label);
    addWidget(box, stretch);
}

void TFilterBar::add(const QString &caption, QLayout *boxes)
{
    addWidget(new QLabel(caption, m_owner));
    addLayout(boxes);
}

TFilterGrid::TFilterGrid(QWidget *owner) : m_owner(owner)
{
}

void TFilterGrid::place(int row, int col, const QString &caption, QWidget *box)
{
    // Logical column 1 puts its caption in grid column 2 and its box in grid column 3.
    addWidget(new QLabel(caption, m_owner), row, col * 2, Qt::AlignRight);
    addWidget(box, row, col * 2 + 1);
}

void TFilterGrid::place(int row, int col, const QString &caption, QLayout *boxes)
{
    addWidget(new QLabel(caption, m_owner), row, col * 2, Qt::AlignRight);
    addLayout(boxes, row, col * 2 + 1);
}

void TFilterGrid::stretchBoxes(int count)
{
    // Only the box columns stretch, so the captions keep their natural width.
    for (int col = 0; col < count; ++col)
        setColumnStretch(col * 2 + 1, 1);
}

bool PickSalesperson(QLineEdit *box)
{
    int id = 0;
    QString name;
    // On cancel the box keeps its text; the picked id is not used.
    if (!SelectOperator(id, name))
        return false;
    box->setText(name);
    return true;
}

QVector<GridCode> GridCodesOf(const QStringList &names)
{
    QVector<GridCode> codes;
    // The codes are the positions: {"A", "B"} gives (0, "A") and (1, "B").
    for (int i = 0; i < names.size(); ++i)
        codes.append(GridCode(i, names[i]));
    return codes;
}
