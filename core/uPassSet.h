// The password form: changes the login password. The old password is checked against
// the stored value; the new one is stored as a salted hash (empty text and the marker
// "947" as they are, so that they keep meaning "no password").
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmPassSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassSet(QWidget *parent = nullptr);

    // Checks the boxes and stores the new password. True when the form may close
    // (also after a failed write, which leaves the old password in force).
    bool CheckPass();

    QLineEdit *EditOld;
    QLineEdit *EditNew;
    QLineEdit *EditNewEnsure;
    QPushButton *Button1;
    QPushButton *Button2;

public slots:
    void Button1Click();
    void Button2Click();
};

// Shows the password form modally. Always true.
bool ShowPassSet();
