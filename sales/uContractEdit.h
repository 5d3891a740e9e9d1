// The contract editor: creates, changes, copies and shows one advertising contract with
// its lines and attachments.
#pragma once

#include "ContractAttachments.h"
#include "ContractRecord.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;
class TDataGrid;
class TDateTimePicker;

class TfrmContractEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmContractEdit(QWidget *parent = nullptr);

    // What the opener asks for, set before ReadyData(): the contract (-1 for a new one),
    // a space for the first line of a new contract (-1 none), the customer of a new
    // contract (-1 none), and the number of a contract that a new one copies (empty none).
    void setOpenerState(int contractID, int presetGGPID, int presetClientID, const QString &copyBillID);
    // Look only: the save button is gone.
    void setViewOnly();

    // Loads the contract (or prepares a new one); false, after the message, when the
    // header cannot be read.
    bool ReadyData();
    // The next free contract number at this moment (shown until the save takes the
    // definitive one); empty, after the message, when it cannot be made.
    QString GetBillID();
    // Receivable = sum of the line totals; total = receivable + other costs - discount.
    void AutoCalc2();
    // Validates, writes everything in one transaction; true on success.
    bool SaveData();

    bool saved() const { return m_saved; }
    // 取消, Escape, the close box: nothing is stored; files copied in here are removed.
    void reject() override;
    int contractID() const { return m_record.contractID(); }
    ContractRecord &record() { return m_record; }

    // ---- header pickers
    void SpeedButton1Click();   // customer (also a double-click on the box)
    void sbSelCWJBClick();      // salesperson (also a double-click on the box)
    void setClient(int clientID, const QString &name);
    void setSaler(int salerID, const QString &name);
    int clientID() const { return m_clientID; }
    int salerID() const { return m_salerID; }

    // ---- lines
    void cmdAppendClick();   // 增加: the line dialog for a new line
    void Button4Click();     // 修改 (also a double-click on the grid)
    void Button2Click();     // 删除
    void Button7Click();     // 分类导入
    // What the line commands do with the dialog's values: refuse a space already on the
    // contract or booked by another contract in this period (with the message), else
    // add or change the line and recompute. True when the line was taken.
    bool appendLine(const ContractLine &line);
    bool changeLine(int row, const ContractLine &line);
    // Appends the spaces of a class, unchecked; false after the message on a read failure.
    bool importClass(const QString &classCode);
    // Other contracts booking the space in this contract's period (the pickers' days,
    // checked or not), as the conflict list; empty when free. Throws db::DbError when the
    // check could not run.
    QString CheckUse(int GGPID);

    // ---- attachments and printing
    void Button5Click();     // 新增文档
    void cmdEditClick();     // 查看/修改(&E), also a double-click on the attachment grid
    void cmdDeleteClick();   // 删除(&D)
    void Button3Click();     // 打印(&P)
    ContractAttachments &attachmentFiles() { return m_fj; }

    QLineEdit *EditBillID;
    QLineEdit *EditTrueContractNo;
    TDateTimePicker *dtRec;
    QLineEdit *EditClientName;
    QToolButton *SpeedButton1;
    QLineEdit *EditSalerName;
    QToolButton *sbSelCWJB;
    TDateTimePicker *dtPubStart;
    TDateTimePicker *dtPubEnd;
    QLineEdit *EditPubContent;
    TDataGrid *DBGridEh1;
    QPushButton *cmdAppend;
    QPushButton *Button4;
    QPushButton *Button7;
    QPushButton *Button2;
    QLineEdit *EditPreTotal;
    QLineEdit *EditOtherCust;
    QLineEdit *EditZK;
    QLineEdit *EditTotal;
    QLineEdit *EditDesp;
    TDataGrid *DBGridEh2;
    QPushButton *Button5;
    QPushButton *cmdEdit;
    QPushButton *cmdDelete;
    QPushButton *Button3;
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void showFields(const ContractFields &f, bool withRecDate);
    ContractFields boxes() const;
    bool acceptSpace(const ContractLine &line, int editedRow);
    QString areaClassOf(int ggpID) const;
    void periodPickerChanged(TDateTimePicker *picker);
    void cmdEnsureClick();

    ContractRecord m_record;
    ContractAttachments m_fj;
    int m_openedID = -1;
    int m_presetGGPID = -1;
    int m_presetClientID = -1;
    QString m_copyBillID;
    int m_clientID = 0;
    int m_salerID = 0;
    int m_finStu = 0;
    bool m_saved = false;
};

// A new contract (ContractID -1), an existing one, a new one with a first line for the
// space GGPID (> 0), or a new one copied from the contract numbered CopyBillID. True
// when the contract was saved.
bool EditContract(int ContractID, int GGPID, const QString &CopyBillID);
// A new contract (ContractID -1) for the customer or prospect ClientID. True when saved.
bool NewContractForClient(int ContractID, int ClientID);
// Shows the contract without a save button; always false.
bool ViewContract(int ContractID);
