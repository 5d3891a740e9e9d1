// The contact dialog of the customer editor. It never writes to the database: a
// confirmed dialog changes the editor's contact rows in memory.
#pragma once

#include "ClientRecord.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmEditALinker : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditALinker(QWidget *parent = nullptr);

    void setValues(const LinkerFields &values);
    // The boxes; an empty identity-card number reads as a single blank.
    LinkerFields values() const;
    bool confirmed() const { return m_confirmed; }

    QLineEdit *EditLinkName;
    QLineEdit *EditDuty;
    QLineEdit *EditSFCode;
    QLineEdit *EditEmail;
    QLineEdit *EditTel;
    QLineEdit *EditMobile;
    QLineEdit *EditFax;
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

private:
    void cmdEnsureClick();

    bool m_confirmed = false;
};

// Mode 0 appends a contact row to DataSet when the dialog is confirmed; mode 1 edits
// DataSet's current row. True when the dialog was confirmed (the row is then current).
bool EditALinker(RecordSet &DataSet, int Mode);
