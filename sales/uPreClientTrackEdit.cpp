/*
 * A modal dialog for one tracking record. EditPreClientTrack loads the four values into it, runs
 * it, and copies them back only when the dialog is accepted. Only the description and the next
 * step can be changed. The tracking time is shown read-only and the tracker name is kept without a
 * box, so both come back exactly as they were given.
 */
#include "uPreClientTrackEdit.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "EditBoxes.h"
#include "PreClientData.h"
#include "uPub.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Used as the maximum length of the description box.
constexpr int kDespWidth = 255;   // TPreClientDetail.TrackDesp
}

TfrmPreClientTrackEdit::TfrmPreClientTrackEdit(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("新增/修改潜在顾客跟踪记录"));
    dtTrack = new QDateTimeEdit(this);
    dtTrack->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Being read-only, without buttons and without focus means the time cannot be changed, and
    // focus passing skips the box.
    dtTrack->setReadOnly(true);
    dtTrack->setButtonSymbols(QAbstractSpinBox::NoButtons);
    dtTrack->setFocusPolicy(Qt::NoFocus);
    EditDesp = new QLineEdit(this);
    EditDesp->setMaxLength(kDespWidth);
    EditDesp->setMinimumWidth(320);
    cmbJsStu1 = new QComboBox(this);
    cmbJsStu1->addItems(preclient::trackResultNames());

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("跟踪时间"), dtTrack);
    form->addRow(QStringLiteral("跟踪说明"), EditDesp);
    form->addRow(QStringLiteral("下一步跟踪措施"), cmbJsStu1);

    cmdEnsure = new QPushButton(QStringLiteral("确认(&E)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cmdEnsure->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({cmdEnsure, cmdCancel}));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdEnsure, &QPushButton::clicked, this, &TfrmPreClientTrackEdit::cmdEnsureClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    EnterToTabFilter::install(this);
}

void TfrmPreClientTrackEdit::setValues(const QString &TrackerName, const QString &TrackDesp, double TrackDate,
                                       int TrackResult)
{
    m_trackerName = TrackerName;
    m_trackDate = TrackDate;
    // A blank date is shown as an empty QDateTime instead of a converted value; m_trackDate keeps
    // the raw number in both cases.
    dtTrack->setDateTime(dt::isBlank(TrackDate) ? QDateTime() : dt::toDateTime(TrackDate));
    EditDesp->setText(TrackDesp);
    // A result outside the list, e.g. -1 or any value at or above count, selects the first next
    // step.
    cmbJsStu1->setCurrentIndex(TrackResult >= 0 && TrackResult < cmbJsStu1->count() ? TrackResult : 0);
}

QString TfrmPreClientTrackEdit::trackDesp() const
{
    return EditDesp->text();
}

int TfrmPreClientTrackEdit::trackResult() const
{
    return cmbJsStu1->currentIndex();
}

void TfrmPreClientTrackEdit::cmdEnsureClick()
{
    // The check matches the text 放弃 within the chosen name, so any next step whose name contains
    // it needs a description that is not blank; spaces alone do not count.
    if (cmbJsStu1->currentText().contains(QStringLiteral("放弃")) && EditDesp->text().trimmed().isEmpty()) {
        dlg::warning(QStringLiteral("您选择了放弃跟踪，请输入放弃理由！"), this);
        EditDesp->setFocus();
        return;
    }
    accept();
}

bool EditPreClientTrack(QString &TrackerName, QString &TrackDesp, double &TrackDate, int &TrackResult)
{
    TfrmPreClientTrackEdit frm;
    frm.setValues(TrackerName, TrackDesp, TrackDate, TrackResult);
    // Cancel, Esc or closing the window leave all four variables untouched.
    if (frm.exec() != QDialog::Accepted)
        return false;
    TrackerName = frm.trackerName();
    TrackDesp = frm.trackDesp();
    TrackDate = frm.trackDate();
    TrackResult = frm.trackResult();
    return true;
}
