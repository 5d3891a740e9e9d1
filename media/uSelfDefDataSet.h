// The settings dialog of the five custom ad-space columns (menu "广告位自定义列设置").
#pragma once

#include <QDialog>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class RecordSet;

class TfrmSelfDefDataSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelfDefDataSet(QWidget *parent = nullptr);
    ~TfrmSelfDefDataSet() override;

    // Reads the settings row, or starts a new one when the table is empty. Errors are
    // ignored: the controls keep what they hold.
    bool ReadyData();
    // Writes the row and closes; on a failed write the message is shown and the dialog
    // stays open with nothing saved.
    void SaveData();

    bool cancelled() const { return m_cancelled; }

    QCheckBox *CheckBox[5];
    QLineEdit *EditName[5];
    QLineEdit *EditWidth[5];
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

private:
    std::unique_ptr<RecordSet> m_settings;
    bool m_cancelled = true;
};

// True when the settings were saved.
bool ShowSelfDefDataSet();
