// The customer editor: one formal customer and its contacts, written together when
// the user confirms.
#pragma once

#include "ClientRecord.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDataGrid;

class TfrmClient : public QDialog {
    Q_OBJECT
public:
    explicit TfrmClient(QWidget *parent = nullptr);

    // Reads the customer (-1 or an unknown ID: a new one) and fills the boxes; false,
    // after a message, when the row cannot be read.
    bool ReadyData(int ClientID);
    // Validates and writes; true on success.
    bool SaveData();

    bool notSaved() const { return m_notSaved; }
    ClientRecord &record() { return m_record; }
    ClientFields boxes() const;

    QLineEdit *EditName;
    QLineEdit *EditCode;
    QComboBox *cmbAreaClass;
    QLineEdit *EditCity;
    QToolButton *sbCustCity;
    QLineEdit *EditLinkName;
    QLineEdit *EditTel;
    QLineEdit *EditMobile;
    QLineEdit *EditEMail;
    QLineEdit *EditAddress;
    QLineEdit *EditPostCode;
    QLineEdit *EditHomepage;
    QLineEdit *EditDesp;
    TDataGrid *DBGridEh1;
    QPushButton *cmdAddLinker;
    QPushButton *cmdEditLinker;
    QPushButton *cmdDeleteLinker;
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void limitBox(QLineEdit *box, const char *column, int editorLimit = 0);
    void proposeCode();
    void areaClassChanged(int index);
    void pickCity();
    void addLinker();
    void editLinker();
    void deleteLinker();
    void cmdEnsureClick();

    ClientRecord m_record;
    bool m_notSaved = true;
};

// Opens the editor modally; -1 (or an ID that matches no row) for a new customer.
// True when the customer was saved.
bool EditClient(int ClientID);
