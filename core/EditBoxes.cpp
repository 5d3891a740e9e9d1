#include "EditBoxes.h"

#include "uPub.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

namespace {

// Up to eight digits, a point and two decimals. What an input method types for them
// (full-width digits, "。" or "．" for the point) is taken as their ASCII forms, so that
// no keystroke of an amount is dropped.
class AmountValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = HalfWidthNumber(input);
        static const QRegularExpression amount(QStringLiteral("^[0-9]{0,8}(\\.[0-9]{0,2})?$"));
        return amount.match(input).hasMatch() ? Acceptable : Invalid;
    }
};

}  // namespace

void AcceptAmountsOnly(QLineEdit *box)
{
    box->setValidator(new AmountValidator(box));
}

double AmountOf(const QLineEdit *box)
{
    return CleanNumStr(HalfWidthNumber(box->text())).toDouble();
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
