// The picture attachment dialog of an ad space: names the attachment, shows the
// picture and copies a newly chosen picture into the attachment store.
#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Opens the dialog for the attachment ID (-1 for a new one). FJName and FileName carry
// the attachment's name and its file name in the store; after the dialog closes they
// hold the dialog's values, also when it was cancelled. True when the user confirmed.
// When the attachment cannot be opened, a message is shown and both are left as they were.
bool EditResFJ(int ID, QString &FJName, QString &FileName);

// Where a picture of the given size goes in a preview panel: scaled down to fit (never
// enlarged), aspect ratio kept, centred.
QRect FitPicture(const QSize &panel, const QSize &picture);

// The name proposed for a chosen file: its name without folder, cut before the first ".".
QString ProposedAttachmentName(const QString &chosenPath);

class TfrmResFJ : public QDialog {
    Q_OBJECT
public:
    explicit TfrmResFJ(QWidget *parent = nullptr);

    // Loads the dialog; false (after a message) when the stored file name is not a bare
    // name or the stored picture cannot be read. A stored picture that is missing opens
    // with an empty preview, so that a new picture can be chosen for the attachment.
    bool ReadyData(int ID, const QString &FJName, const QString &FileName);

    QString attachmentName() const;
    QString fileName() const { return m_fileName; }
    QString sourcePath() const { return m_sourcePath; }
    bool cancelled() const { return m_cancelled; }

    // The picture chooser ("选择资源附件图片").
    void choosePicture();
    // Shows the picture of path in the preview; false when it is not a readable picture.
    bool showPicture(const QString &path, QString *error = nullptr);

    QLineEdit *EditPath;
    QToolButton *SpeedButton2;
    QFrame *PanelPIC;
    QLabel *Image1;
    QPushButton *cmdSave;
    QPushButton *cmdCancel;

public slots:
    void cmdSaveClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ResetImgSize();
    QString storePath() const;

    int m_id = -1;
    QString m_fileName;
    QString m_sourcePath;
    QSize m_pictureSize;
    bool m_cancelled = true;
};
