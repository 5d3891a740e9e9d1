// The updater's one window: two pages (the database check, then the download), a
// label on each, a progress bar and two one-shot timers that drive the run.
#pragma once

#include "UpdateEngine.h"

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

class TfrmServerUpdate : public QDialog {
    Q_OBJECT
public:
    // The real program's window: settings, network and processes as configured.
    explicit TfrmServerUpdate(QWidget *parent = nullptr);
    // A window over the given configuration and services (tests).
    TfrmServerUpdate(update::UpdateConfig config, update::UpdateServices services, QWidget *parent = nullptr);
    ~TfrmServerUpdate() override;

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *ButtonCancel = nullptr;   // enabled while files are downloaded or scripts run
    QTabWidget *PageControl1 = nullptr;
    QTimer *TimerUpdateCheck = nullptr;
    QTimer *TimerGetList = nullptr;

    update::UpdateEngine &engine() { return *m_engine; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Neither Esc nor the window manager closes it: only the run's own ends do, and
    // closing it while files are downloaded or scripts run cancels them.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate(update::UpdateConfig config, update::UpdateServices services);
    void TimerUpdateCheckTimer();
    void TimerGetListTimer();
    void activated();
    void finish();

    enum class State { Idle, Running, Done };
    State m_state = State::Idle;
    std::unique_ptr<update::Fetcher> m_fetcher;
    std::unique_ptr<update::UpdateEngine> m_engine;
};
