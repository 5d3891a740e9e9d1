// The ad-space editor: creates, copies, shows and changes one ad space with its
// attachments. The rules live in GGPRecord; this window shows them.
#pragma once

#include "GGPRecord.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDataGrid;

// Opens the editor for the space ID (-1 for a new space) in the class ClassCode; a
// CopyID above 0 starts a new space as a copy of that one. True when the space was saved.
bool EditGGP(const QString &ClassCode, int ID, int CopyID);

// The document attachment editor ("新增文档", and "修改(&E)" on a document row):
// EditResFJDoc unless replaced here (tests); with none, those commands stay disabled.
using ResFJDocEditor = bool (*)(int ID, QString &FJName, QString &FileName);
void SetResFJDocEditor(ResFJDocEditor editor);

class TfrmGGPEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGGPEdit(QWidget *parent = nullptr);
    ~TfrmGGPEdit() override;

    // Loads the space; false (after "读取数据发生错误！") when it cannot be read.
    bool ReadyData(const QString &ClassCode, int ID, int CopyID);
    // Checks, writes the space and its attachments, and closes; false when refused or
    // when the write failed (the window then stays open).
    bool SaveData();

    bool cancelled() const { return m_cancelled; }
    ggpedit::GGPRecord *record() const { return m_record.get(); }
    // The values of the controls as the save takes them.
    ggpedit::GGPFields fieldsFromControls() const;

    // Attachment commands.
    void cmdAppendClick();
    void cmdAppendDocClick();
    void cmdEditClick();
    void cmdDeleteClick();
    void selectSaler();
    void selectClass();

    QLineEdit *EditGGPCode;
    QLineEdit *EditClassName;
    QToolButton *sbSelClass;
    QComboBox *cmbMideaType;
    QComboBox *cmbMideaStyle;
    QComboBox *cmbAreaClass;
    QComboBox *cmbDPosition;
    QComboBox *cmbDRoute;
    QLineEdit *cmbAddress;
    QComboBox *cmbSize;
    QLineEdit *EditSalerName;
    QToolButton *sbSelCWJB;
    QLineEdit *EditPrice;
    QComboBox *cmbUnit;
    QComboBox *cmbUseStu;
    QLineEdit *EditDesp;
    QGroupBox *GroupBox1;
    TDataGrid *DBGridEh1;
    QPushButton *cmdAppend;
    QPushButton *Button2;
    QPushButton *cmdEdit;
    QPushButton *cmdDelete;
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

public slots:
    // Cancel, Esc and the close box: the files made while editing go, nothing is written.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showFields(const ggpedit::GGPFields &f);
    void showClassName();
    void fillLists();
    void updateAttachmentButtons();
    QWidget *controlOf(ggpedit::Problem::Field field) const;

    std::unique_ptr<ggpedit::GGPRecord> m_record;
    int m_salerID = 0;
    bool m_cancelled = true;
};
