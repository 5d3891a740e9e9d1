// The maintenance list: the records of a period, filtered by space and description.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class RecordSet;
class TDataGrid;
class TListFrame;
class TDateTimePicker;

class TfrmXZList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmXZList(QWidget *parent = nullptr);
    ~TfrmXZList() override;

    // The space code the list was opened with; every new record starts with it.
    void setPresetCode(const QString &code);
    QString presetCode() const { return m_presetCode; }

    // Runs the list with the filters; false after "导入休整情况数据列表数据失败!",
    // the list then being closed and empty. extraWhere is kept for callers that add a
    // fixed condition of their own (none does).
    bool ReadyData(const QString &extraWhere = QString());

    void cmdQueryClick();
    void cmdYSClick();     // 新增
    void cmdEditClick();   // 查看/跟踪
    void cmdDelClick();    // 删除
    void Button2Click();   // 发送Excel
    void Button4Click();   // 打印

    RecordSet *dsQuery() const { return m_query; }
    TDataGrid *DBGridEh1;
    QCheckBox *chkDate;
    TDateTimePicker *dtStart;
    TDateTimePicker *dtEnd;
    QLineEdit *EditGGp;
    QLineEdit *EditXDDesp;
    QPushButton *cmdQuery;
    QPushButton *cmdYS;
    QPushButton *cmdEdit;
    QPushButton *cmdDel;
    QPushButton *Button2;
    QPushButton *Button4;
    QPushButton *Button3;

private:
    RecordSet *m_query = nullptr;
    TListFrame *m_frame;
    QString m_presetCode;
};

// Opens the list for a space code (empty: every space); false when it could not be read.
bool ShowXZList(const QString &GGPCode);
