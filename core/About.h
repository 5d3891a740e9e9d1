// The About box: the program's name and the installed version stamp.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    QLabel *lblVersion;
    QPushButton *cmdClose;

private:
    void FormCreate();
};

// Shows the About box modally.
void ShowAbout(QWidget *parent = nullptr);
