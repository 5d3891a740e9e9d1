// Departments and their salespeople: maintenance window and salesperson picker.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class RecordSet;
class TDataGrid;

class TfrmOperator : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOperator(QWidget *parent = nullptr);
    ~TfrmOperator() override;

    // Picker mode: employed staff only, no editing; "选中(&S)" picks.
    void setPickerMode(bool picker);
    bool pickerMode() const { return m_picker; }

    // Loads the departments; false (after the message) when they could not be read.
    bool ReadyDepart();
    // Loads the salespeople of the current department.
    void ReadyData1();

    int pickedID() const { return m_pickedID; }
    QString pickedName() const { return m_pickedName; }

    // The buttons, as the tests and the picker reach them.
    TDataGrid *departGrid() const { return m_departGrid; }
    TDataGrid *staffGrid() const { return m_staffGrid; }
    RecordSet *departs() const { return m_departs; }
    RecordSet *staff() const { return m_staff; }

    void btnAddDepartClick();
    void btnEditDepartClick();
    void btnDeleteDepartClick();
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnChangeDepartClick();
    void btnSelectClick();
    void btnExitClick();

    QPushButton *btnAdd() const { return m_btnAdd; }
    QPushButton *btnEdit() const { return m_btnEdit; }
    QPushButton *btnDelete() const { return m_btnDelete; }
    QPushButton *btnChangeDepart() const { return m_btnChangeDepart; }
    QPushButton *btnSelect() const { return m_btnSelect; }

protected:
    void reject() override;   // Esc and the close box: no pick

private:
    void staffRowChanged();
    void staffActivated();
    int currentDepartID() const;
    bool hasDepart() const;
    bool hasStaff() const;

    bool m_picker = false;
    int m_pickedID = -1;
    QString m_pickedName;
    int m_loadedDepartID = -2;

    RecordSet *m_departs;
    RecordSet *m_staff;
    TDataGrid *m_departGrid;
    TDataGrid *m_staffGrid;
    QWidget *m_departButtons;
    QPushButton *m_btnAddDepart;
    QPushButton *m_btnEditDepart;
    QPushButton *m_btnDeleteDepart;
    QPushButton *m_btnAdd;
    QPushButton *m_btnEdit;
    QPushButton *m_btnDelete;
    QPushButton *m_btnChangeDepart;
    QPushButton *m_btnSelect;
    QPushButton *m_btnExit;
};

// The main window's 业务员信息: the maintenance window, modal. False when the
// departments could not be read.
bool ShowOperators();

// The salesperson picker. True with the picked salesperson's ID and Name; leaving
// without a pick gives ID -1, an empty Name and false.
bool SelectOperator(int &ID, QString &Name);
