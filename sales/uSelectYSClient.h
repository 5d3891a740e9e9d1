// The picker of the demonstration target customer (选择演示目标客户), asked for at
// start-up when the map shows one customer's spaces only.
#pragma once

#include "RecordSet.h"

#include <QDialog>

class QPushButton;
class TDataGrid;

class TfrmSelectYSClient : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectYSClient(QWidget *parent = nullptr);

    // Loads the demonstration customers; false, after a message, when they cannot be read.
    bool ReadyDepart();

    RecordSet &list() { return m_list; }
    bool chosen() const { return m_chosen; }
    int chosenID() const { return m_chosenID; }
    QString chosenName() const { return m_chosenName; }

    void cmdSelectClick();   // 选中(&S), double click or Enter on the list

    TDataGrid *DBGridEh1;
    QPushButton *cmdSelect;
    QPushButton *cmdClose;

private:
    RecordSet m_list;
    bool m_chosen = false;
    int m_chosenID = 0;
    QString m_chosenName;
};

// Shows the picker. After it closes ClientID and ClientName hold the chosen customer
// (0 and empty text when none was chosen); true exactly when one was chosen. When the
// list cannot be read the picker is not shown, the arguments stay and the result is false.
bool SelectYSClient(int &ClientID, QString &ClientName);
