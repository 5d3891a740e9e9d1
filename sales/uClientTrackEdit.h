// The prospect editor: one prospect with its contact data, salesperson, intention
// level and tracking records, written together when saved.
#pragma once

#include "PreClientRecord.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDataGrid;
class TDateTimePicker;

class TfrmClientTrackEdit : public QDialog {
    Q_OBJECT
public:
    // ClientType: the client type a new prospect starts with.
    explicit TfrmClientTrackEdit(int ClientType = 0, QWidget *parent = nullptr);

    // Reads the prospect (an ID that matches no row: a new one) and fills the boxes;
    // false, after a message, when it cannot be read.
    bool ReadyData(int ID);
    // Validates and writes; true on success.
    bool SaveData();

    bool notSaved() const { return m_notSaved; }
    bool existingRow() const { return m_existing; }
    int salerID() const { return m_salerID; }
    PreClientRecord &record() { return m_record; }
    PreClientFields boxes() const;

    // The duplicate check run when the focus leaves 客户名称.
    void EditNameExit();
    void SpeedButton3Click();   // 从正式顾客中选择
    void SpeedButton4Click();   // salesperson picker (also a double click on the box)
    void cmdAddTrackClick();    // 新增
    void cmdEditTrackClick();   // 修改, double click on a record
    void cmdDelTrackClick();    // 删除: the newest record
    void cmdEnsureClick();      // 保存(&S)

    QLineEdit *EditName;
    QToolButton *SpeedButton3;
    QLineEdit *EditCode;
    QComboBox *cmbSex;
    QLineEdit *EditSFSn;
    QLineEdit *EditJGSn;
    QLineEdit *EditTele;
    QLineEdit *EditMobile;
    QLineEdit *EditFax;
    QLineEdit *EditAddress;
    QLineEdit *EditPostCode;
    QLineEdit *EditEMail;
    QLineEdit *EditTaxNo;
    QLineEdit *EditBank;
    QLineEdit *EditBankNo;
    QLineEdit *EditSalerName;
    QToolButton *SpeedButton4;
    QComboBox *cmbYXClass;
    TDateTimePicker *dtRec;
    QLineEdit *EditLinkName;
    QLineEdit *EditLinkTel;
    TDataGrid *DBGridEh1;
    QPushButton *cmdAddTrack;
    QPushButton *cmdEditTrack;
    QPushButton *cmdDelTrack;
    QComboBox *cmbJsStu1;
    TDateTimePicker *dtNext;
    QLineEdit *EditDesp;
    QComboBox *cmbClientType;   // not shown
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void limitBox(QLineEdit *box, const char *column, int limit);
    void showRecord();
    // Loads an existing row to go on tracking it as a prospect.
    void takeOver(int id);

    PreClientRecord m_record;
    int m_newClientType;
    int m_salerID = -1;
    int m_loadedYXClass = 0;
    bool m_existing = false;
    bool m_notSaved = true;
    bool m_checkingName = false;
};

// Opens the editor modally for the TBuy row with this ID, or for a new prospect of
// the given client type when no row has it (callers pass -1). True when saved.
bool EditClientTrack(int ClientID, int ClientType);
