// A date picker that keeps the time of day it carries: choosing another day changes the
// day only. Optionally with a check box; unchecked, it shows nothing (the value stays
// and is still readable). Values are day numbers as stored (DateTime.h).
#pragma once

#include <QDate>
#include <QWidget>

class QCheckBox;
class QDateEdit;

class TDateTimePicker : public QWidget {
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget *parent = nullptr);

    void setShowCheckBox(bool show);
    bool showCheckBox() const;
    bool checked() const;            // always true without a check box
    void setChecked(bool checked);

    double value() const { return m_value; }   // the day and the time of day
    void setValue(double days);
    QDate date() const;                          // the day of value()
    void setDate(const QDate &day);              // keeps the time of day

    QDateEdit *dateEdit() const { return m_edit; }
    QCheckBox *checkBox() const { return m_check; }

signals:
    // The day or the check box changed (by the user or by code).
    void changed();

private:
    void showValue();
    void userChangedDate(const QDate &day);

    QCheckBox *m_check;
    QDateEdit *m_edit;
    double m_value = 0;
    bool m_updating = false;
};
