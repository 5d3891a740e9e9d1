/*
 * Shows a stored day-number value in a date edit, optionally behind a check box. setValue and
 * setDate store m_value and call showValue, which pushes date() into the edit with m_updating set
 * so the edit's own dateChanged is ignored. Edits by the user go through userChangedDate, which
 * replaces only the whole days. Both paths emit changed().
 */
#include "DateTimePicker.h"

#include "DateTime.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <cmath>

namespace {
// Day zero of every value: date() adds the whole days of m_value to it.
const QDate kEpoch(1899, 12, 30);
}

TDateTimePicker::TDateTimePicker(QWidget *parent) : QWidget(parent)
{
    m_check = new QCheckBox(this);
    m_check->setChecked(true);
    m_check->hide();
    m_edit = new QDateEdit(this);
    m_edit->setCalendarPopup(true);
    m_edit->calendarWidget()->setFirstDayOfWeek(Qt::Monday);   // as a Chinese office calendar
    m_edit->setMinimumDate(kEpoch);
    m_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setFocusProxy(m_edit);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_check);
    layout->addWidget(m_edit, 1);

    connect(m_edit, &QDateEdit::dateChanged, this, &TDateTimePicker::userChangedDate);
    connect(m_check, &QCheckBox::toggled, this, [this] {
        showValue();
        emit changed();
    });
    showValue();
}

void TDateTimePicker::setShowCheckBox(bool show)
{
    m_check->setVisible(show);
    // Hidden, the box stays checked, so checked() is true.
    if (!show)
        m_check->setChecked(true);
}

bool TDateTimePicker::showCheckBox() const
{
    return !m_check->isHidden();
}

bool TDateTimePicker::checked() const
{
    return m_check->isChecked();
}

void TDateTimePicker::setChecked(bool checked)
{
    m_check->setChecked(checked);   // toggled() shows and signals
}

void TDateTimePicker::setValue(double days)
{
    // An equal value emits nothing.
    if (days == m_value)
        return;
    m_value = days;
    showValue();
    emit changed();
}

QDate TDateTimePicker::date() const
{
    // floor, not truncation: 2.75 gives day 2, 1900-01-01, and .75 stays the time.
    return kEpoch.addDays(qint64(std::floor(m_value)));
}

void TDateTimePicker::setDate(const QDate &day)
{
    // The old fraction is added: with a value of 2.75, the new day's number plus .75.
    setValue(dt::fromDate(day) + (m_value - std::floor(m_value)));
}

void TDateTimePicker::showValue()
{
    m_updating = true;
    // Unchecked means "no such date": nothing is shown. The edit shows its special value
    // text (a blank) while its date is its minimum, so the minimum follows the date then.
    m_edit->setSpecialValueText(QString());
    // Reset first, or a date below an earlier unchecked minimum would be clamped.
    m_edit->setMinimumDate(kEpoch);
    m_edit->setDate(date());
    if (!checked()) {
        // The date now equals the minimum, so the edit shows the blank special text.
        m_edit->setMinimumDate(date());
        m_edit->setSpecialValueText(QStringLiteral(" "));
    }
    m_edit->setEnabled(checked());
    m_updating = false;
}

void TDateTimePicker::userChangedDate(const QDate &day)
{
    // Skips updates made by showValue, invalid dates and the day already held.
    if (m_updating || !day.isValid() || day == date())
        return;
    m_value = dt::fromDate(day) + (m_value - std::floor(m_value));
    emit changed();
}
