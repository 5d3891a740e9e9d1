// One tracking record of a prospect: what happened and what comes next.
#pragma once

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

class TfrmPreClientTrackEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPreClientTrackEdit(QWidget *parent = nullptr);

    void setValues(const QString &TrackerName, const QString &TrackDesp, double TrackDate, int TrackResult);
    QString trackerName() const { return m_trackerName; }
    QString trackDesp() const;
    double trackDate() const { return m_trackDate; }
    int trackResult() const;

    // 确认(&E): a given-up record needs its reason.
    void cmdEnsureClick();

    QDateTimeEdit *dtTrack;
    QLineEdit *EditDesp;
    QComboBox *cmbJsStu1;
    QPushButton *cmdEnsure;
    QPushButton *cmdCancel;

private:
    QString m_trackerName;   // carried through without being shown
    double m_trackDate = 0;
};

// Shows the four values; true when 确认(&E) was pressed, the variables then holding
// the dialog's values (unchanged otherwise).
bool EditPreClientTrack(QString &TrackerName, QString &TrackDesp, double &TrackDate, int &TrackResult);
