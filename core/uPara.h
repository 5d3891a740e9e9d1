// The parameter form: company data, the map's customer filter and label style, the
// days ahead of the posting and expiry reminders and the contract title, all in the
// one row of TPara.
#pragma once

#include <QDialog>
#include <QSpinBox>

class QComboBox;
class QLineEdit;
class QPushButton;

// A day counter of 1 to 100 that behaves like an edit box with an up-down beside it:
// any text may be typed, but the position moves only to a whole number within the
// range; anything else leaves the last valid position (shown again on leaving the box).
class TDayCounter : public QSpinBox {
    Q_OBJECT
public:
    explicit TDayCounter(QWidget *parent = nullptr);
    // The position as it stands now: the typed number when it is within the range,
    // else the last valid position.
    int position() const;

protected:
    QValidator::State validate(QString &input, int &pos) const override;
};

class TfrmParaSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmParaSet(QWidget *parent = nullptr);

    // Reads the parameter row into the controls; false (after a message) when it
    // cannot be read. An empty table leaves the controls as created; the row is then
    // added by the save.
    bool ReadyData();
    // Writes the controls into the parameter row; false (after a message) on failure.
    bool SaveData();
    bool notSaved() const { return m_notSaved; }

    QLineEdit *EditEntName;
    QLineEdit *EditAddress;
    QLineEdit *EditTele;
    QComboBox *cmbQDMap;
    TDayCounter *UDSHHintDays;
    TDayCounter *UDDQHintDays;
    QLineEdit *EditContractTitle;
    QComboBox *cmbGGPShowMapType;
    QPushButton *cmdReg;
    QPushButton *cmdClose;

public slots:
    void cmdRegClick();
    void cmdCloseClick();

private:
    void FormCreate();

    bool m_notSaved = true;
    bool m_hasRow = false;
    qint64 m_rowId = 0;   // rowid of the parameter row when m_hasRow
};

// Shows the parameter form modally; true when it was saved. The caller reloads the
// program-wide parameters whatever the result.
bool ShowParaSet();
