// The daily reminder (当日事务提醒): five counts of what is due, shown at start-up in a
// small borderless panel at the bottom right that stays above the program's windows,
// with one button per kind opening the matching list. Shown only when something is due.
#pragma once

#include "uHintData.h"

#include <QWidget>

class QLabel;
class QToolButton;

class TfrmHint : public QWidget {
    Q_OBJECT
public:
    // parent: the window the panel stays above (the main window); may be null.
    explicit TfrmHint(QWidget *parent = nullptr);

    // Makes the five counts and sets the message and the buttons. True when every count
    // ran and at least one is positive.
    bool ReadyData();
    // Sets the message and the buttons from counts made elsewhere. True when at least
    // one is positive.
    bool ShowCounts(const hint::DayCounts &counts);
    const hint::DayCounts &counts() const { return m_counts; }

    void SpeedButton1Click();   // 合同提醒: payment tracking
    void SpeedButton2Click();   // 客户跟踪: prospects
    void SpeedButton3Click();   // 空闲提醒
    void SpeedButton4Click();   // 到期提醒
    void SpeedButton5Click();   // 上画提醒

    QLabel *Label2;
    QLabel *lblWarn;
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4, *SpeedButton5;
    QToolButton *SpeedButton6;   // close

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void placeAtBottomRight();

    hint::DayCounts m_counts;
};

// Counts and, when something is due, shows a new reminder above the main window and
// returns it; otherwise returns null and shows nothing. Closing the reminder hides it.
TfrmHint *ShowDayHint();

// The program's daily reminder at start: counts on a connection of its own in a worker
// thread, and when the counts arrive, shows the reminder above the main window as
// ShowDayHint does, provided that the program still runs with its database. The worker
// belongs to the main window; nothing happens without one.
void ShowDayHintWhenCounted();
