// The rebuild window: deletes all business data, and on request all basic data, from
// the database, after the user has confirmed it.
#pragma once

#include "Db.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QPushButton;

// The rebuild statements in the order they run. A line that begins with "B_" clears
// basic data, every other line business data.
const QStringList &ReBulidStatements();
// The statements to run: the business lines, and the basic ones (without "B_") too
// when clearBasic; in list order.
QStringList ReBulidStatementsToRun(bool clearBasic);
// Runs them in one transaction: either every table is emptied or, when a statement
// fails, nothing is deleted and db::DbError is thrown.
void ClearSystemData(db::Database &database, bool clearBasic);

class TfrmReBulid : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReBulid(QWidget *parent = nullptr);

    // Runs the statement list; clearBasic 1 clears basic data too. False (with the
    // reason in lastError()) when a statement failed; nothing was deleted then.
    bool ExecAllSQL(int clearBasic);
    QString lastError() const { return m_lastError; }

    QCheckBox *cmkYW;    // 清除业务数据
    QCheckBox *chkJB;    // 清除基本信息
    QPushButton *cmdSH;
    QPushButton *cmdCancel;

signals:
    // Emitted just before the statements run: the main window closes its child
    // windows, in its list order (the e-map refuses and stays).
    void closeChildWindowsRequested();

public slots:
    void cmdSHClick();
    void cmdCancelClick();
    void chkJBClick();
    void cmkYWClick();

private:
    QString m_lastError;
};

// Shows the rebuild window modally. closeChildWindows is connected to the window's
// request to close the main window's child windows. Always true.
bool ShowReBulid(const std::function<void()> &closeChildWindows = {});
