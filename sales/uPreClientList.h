// The prospect list (潜在顾客跟踪): prospects filtered by salesperson, name, status,
// intention level, registration period and due follow-up, with the tracking records
// of the selected one. A child window of the main window.
#pragma once

#include "PreClientData.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDataGrid;
class TDateTimePicker;
class TListFrame;

class TfrmPreClientList : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPreClientList(QWidget *parent = nullptr);

    // Runs the list query with the given salesperson and name conditions and the
    // conditions of the other filters. A failing query leaves the list empty, with
    // a message. Always true.
    bool ReadyData(const QString &Condition = QString(), const db::Params &params = {});

    // The filter bar as a filter (需立即跟踪 wins over 登记期间).
    preclient::ListFilter filter() const;

    RecordSet &list() { return m_list; }
    RecordSet &tracks() { return m_tracks; }

    void cmdQueryClick();        // 查询(&Q), Enter in a text box, a filter choice
    void SpeedButton2Click();    // salesperson picker (also a double click on the box)
    void chkNeedTrackClick();
    void cmdYSClick();           // 新增
    void cmdEditClick();         // 查看/跟踪, double click on the list
    void cmdDelClick();          // 删除
    void Button2Click();         // 开销售合同

    QCheckBox *chkDate;
    TDateTimePicker *dtStart;
    TDateTimePicker *dtEnd;
    QComboBox *cmbTrackStu;
    QLineEdit *EditSalerName;
    QToolButton *SpeedButton2;
    QLineEdit *EditClientName;
    QComboBox *cmbYXClass;
    QCheckBox *chkNeedTrack;
    QPushButton *cmdQuery;
    TDataGrid *DBGridEh1;
    TDataGrid *DBGridEh2;        // tracking records of the selected prospect
    QPushButton *cmdTrack;       // 查看/跟踪 beside the records
    QPushButton *cmdYS;
    QPushButton *cmdEdit;
    QPushButton *cmdDel;
    QPushButton *Button2;
    QPushButton *cmdExit;

private:
    void buildUi();
    void readTracks();

    RecordSet m_list;
    TListFrame *m_frame;
    preclient::LastTrackDesp m_lastTrack;
    RecordSet m_tracks;
};

// Opens a new prospect list as a child window of the main window (on its own without
// one), showing the follow-ups due by today. Always true.
bool ShowPreClientList();
