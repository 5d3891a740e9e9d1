// Adds or changes one salesperson.
#pragma once

#include <QDialog>
#include <QString>
#include <QVariant>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class TfrmOperatorEdit : public QDialog {
    Q_OBJECT
public:
    // ID -1 for a new salesperson of the department.
    TfrmOperatorEdit(int ID, int DepartID, QWidget *parent = nullptr);

    // Reads the row; false (after the message) when it could not be read.
    bool ReadyData();
    // Checks and writes the row; closes the dialog on success.
    void SaveData();

    bool cancelled() const { return m_cancelled; }

    QLineEdit *EditName;
    QLineEdit *EditCode;
    QComboBox *cmbSex;
    QLineEdit *EditTel;
    QLineEdit *EditEMail;
    QLineEdit *EditAddress;
    QLineEdit *EditPostCode;
    QComboBox *cmbStu;
    QPlainTextEdit *EditDesp;

private:
    int m_id;
    int m_departID;
    QVariant m_pass;          // kept as read; never changed here
    bool m_cancelled = true;
};

// Opens the editor for a salesperson (-1: a new one in DepartID). True when saved;
// false also when the row could not be read.
bool ShowOperatorEdit(int ID, int DepartID);
