#include "EditBoxes.h"

#include "uPub.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

void AcceptAmountsOnly(QLineEdit *box)
{
    box->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,8}(\\.\\d{0,2})?")), box));
}

double AmountOf(const QLineEdit *box)
{
    return CleanNumStr(box->text()).toDouble();
}

void ReplaceListItems(QComboBox *box, const QStringList &items)
{
    const QString typed = box->currentText();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(typed);
}

QLabel *RequiredMark(QWidget *parent)
{
    auto *mark = new QLabel(QStringLiteral("*"), parent);
    mark->setStyleSheet(QStringLiteral("color: red;"));
    mark->setToolTip(QStringLiteral("必须填写项目"));
    return mark;
}

QHBoxLayout *ButtonRow(std::initializer_list<QWidget *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QWidget *button : buttons)
        row->addWidget(button);
    return row;
}

QHBoxLayout *BoxWithButton(QWidget *box, QWidget *button)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(box, 1);
    row->addWidget(button);
    return row;
}
