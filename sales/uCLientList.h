// The customer list: maintains the formal customers, and serves as the customer picker.
#pragma once

#include "ClientListQuery.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class TDataGrid;
class TListFrame;

class TfrmCLientList : public QDialog {
    Q_OBJECT
public:
    enum class Mode {
        Manage,         // add, edit, delete; no choosing
        Select,         // choose only
        SelectOrEdit,   // choose, add, edit, delete
    };

    explicit TfrmCLientList(Mode mode, QWidget *parent = nullptr);

    // Runs the list query with a condition text; false, after a message, on failure
    // (the list is then empty).
    bool ReadyData(const QString &Condition = QString(), const db::Params &params = {});

    RecordSet &list() { return m_list; }
    bool chosen() const { return !m_notChosen; }
    int chosenID() const { return m_chosenID; }
    QString chosenName() const { return m_chosenName; }

    QLineEdit *EditName;
    QComboBox *cmbAreaType;
    QPushButton *cmdQuery;
    TDataGrid *DBGridEh1;
    QPushButton *cmdAdd;
    QPushButton *cmdEdit;
    QPushButton *cmdDelete;
    QPushButton *cmdSelect;
    QPushButton *cmdCLose;

    void cmdQueryClick();
    void cmdAddClick();
    void cmdEditClick();
    void cmdDeleteClick();
    void cmdSelectClick();

private:
    void buildUi();
    void rowActivated();

    Mode m_mode;
    RecordSet m_list;
    TListFrame *m_frame;
    bool m_notChosen = true;
    int m_chosenID = 0;
    QString m_chosenName;
};

// Customer maintenance (the main window's 客户信息). False when the list could not be
// read; the window is then not shown.
bool ShowClientList();
// Whether the customer may be deleted; a customer that a contract refers to, or a
// failing look-up, is refused with its message.
bool CustomerDeletable(qint64 clientID, QWidget *parent);
// Picks a customer: true with its ID and name when one was chosen, false with 0 and
// empty text when the window was closed without a choice. When the list cannot be
// read the window is not shown, the arguments are untouched and the result is false.
bool SelectClient(int &ClientID, QString &Name);
// The same, with adding, editing and deleting customers allowed.
bool SelectOrEditClient(int &ClientID, QString &Name);
