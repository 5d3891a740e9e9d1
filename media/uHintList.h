// The idle alarm, the posting reminder and the expiry reminder: one list window in three
// configurations, each listing the enabled spaces inside its date window (uHintData.h)
// with the filter bar's texts. Child windows of the main window; several of one kind may
// be open at once.
#pragma once

#include "uHintData.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class RecordSet;
class TDataGrid;
class TListFrame;

class TfrmHintList : public QWidget {
    Q_OBJECT
public:
    // Fills the filter lists; reads nothing else. Does not throw when the database is
    // not open.
    explicit TfrmHintList(hint::Kind kind, QWidget *parent = nullptr);
    ~TfrmHintList() override;

    hint::Kind kind() const { return m_kind; }

    // Runs the list with the window's date window (the day count read from the
    // parameters now) and the filter bar. A failing statement leaves the list empty,
    // without a message. Always true.
    bool ReadyData();

    void cmdQueryClick();     // 查询(&Q), Enter in a filter box, and in the idle alarm a pick from a list
    void sbSelCWJBClick();    // the salesperson picker, also a double-click in its box
    void Button2Click();      // 广告位详情
    void Button3Click();      // 广告位最新合同
    void Button4Click();      // 广告位发布排期状态, double-click on the list
    void Button5Click();      // 发布合同 (idle alarm only)
    void Excel1Click();       // 发送Excel
    void N24Click();          // 打印

    RecordSet *dsQuery() { return m_list.get(); }

    QLineEdit *EditGGPCode;
    QComboBox *cmbAddress, *cmbMideaType, *cmbMideaStyle, *cmbSize;
    QLineEdit *EditSalerName;
    QToolButton *sbSelCWJB;
    QPushButton *cmdQuery;
    TDataGrid *DBGridEh2;
    QPushButton *Button2, *Button3, *Button4, *Button5, *cmdClose;

private:
    void buildControls();

    hint::Kind m_kind;
    std::unique_ptr<RecordSet> m_list;
    TListFrame *m_frame = nullptr;
};

// The three configurations, by the names the main window's commands bring to the front.
class TfrmIdleHint : public TfrmHintList {
    Q_OBJECT
public:
    explicit TfrmIdleHint(QWidget *parent = nullptr) : TfrmHintList(hint::Kind::Idle, parent) {}
};

class TfrmSHHint : public TfrmHintList {
    Q_OBJECT
public:
    explicit TfrmSHHint(QWidget *parent = nullptr) : TfrmHintList(hint::Kind::Posting, parent) {}
};

class TfrmDQHint : public TfrmHintList {
    Q_OBJECT
public:
    explicit TfrmDQHint(QWidget *parent = nullptr) : TfrmHintList(hint::Kind::Expiry, parent) {}
};

// Each opens a new window as a child window of the main window, listed with an empty
// filter. False (after a message) only when the database is not open.
bool ShowIdleHint();
bool ShowSHHint();
bool ShowDQHint();
