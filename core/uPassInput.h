// The password prompt: a masked box with 确认 and 取消.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmPassInput : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassInput(QWidget *parent = nullptr);

    QLabel *lblHint;
    QLineEdit *EditPass;
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;
};

// Shows the prompt modally with the caption and the hint, and returns what the box
// holds however the prompt was closed (确认, 取消, Esc or the close box).
QString InputPassword(const QString &caption, const QString &hint, QWidget *parent = nullptr);
