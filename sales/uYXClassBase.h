// The intention levels (意向等级定义): a list of names, one a line, kept in the
// parameter row.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TfrmYXClassBase : public QDialog {
    Q_OBJECT
public:
    explicit TfrmYXClassBase(QWidget *parent = nullptr);

    // Fills the box with the stored levels; an empty or unreadable column gives an
    // empty box.
    void ReadyData();
    // 确认(&E): writes the box's lines and updates the program's copy; false, after
    // a message, when the write failed (nothing is changed then).
    bool SaveData();
    bool notSaved() const { return m_notSaved; }

    QPlainTextEdit *MemoYCClass;
    QPushButton *Button4;   // 确认(&E)
    QPushButton *Button3;   // 退出(&X)

private:
    void Button4Click();

    bool m_notSaved = true;
};

// Shows the editor modally; true when it saved.
bool ShowYXClassBase();
