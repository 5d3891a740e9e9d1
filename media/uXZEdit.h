// The maintenance record dialog: adds or changes one record of TXZDetail.
#pragma once

#include <QDialog>
#include <QString>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class RecordSet;

class TfrmXZEdit : public QDialog {
    Q_OBJECT
public:
    // ID -1 (or an identity without a row) is a new record; presetCode names the space
    // a new record starts with.
    TfrmXZEdit(int ID, const QString &presetCode, QWidget *parent = nullptr);
    ~TfrmXZEdit() override;

    // Reads the record; false after "读取数据库发生错误！".
    bool ReadyData();
    // Checks and writes the record; true when it was saved (the dialog then closes).
    bool SaveData();
    // The space picker; the picked space's area and address are read by its identity.
    void SpeedButton1Click();

    bool saved() const { return !m_cancelled; }
    int ggpID() const { return m_ggpID; }

    QDateTimeEdit *dtOcrTime;
    QLineEdit *EditSalerName;
    QLineEdit *EditGGPCode;
    QToolButton *SpeedButton1;
    QLineEdit *EditAreaClass;
    QLineEdit *EditAddress;
    QPlainTextEdit *EditXZContent;
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showSpace(int id, const QString &code, const QString &area, const QString &address);

    int m_id;
    QString m_presetCode;
    int m_ggpID = 0;
    qint64 m_recorder = -1;
    double m_ocrTime = 0;
    bool m_cancelled = true;
    RecordSet *m_query = nullptr;
    QLabel *m_salerLabel;
};

// Opens the dialog for one record; true when it was saved, false when it was left or
// could not be read.
bool EditXZ(int ID, const QString &presetCode);
