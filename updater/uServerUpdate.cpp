/*
 * A dialog that drives an update run through update::UpdateEngine. The default constructor builds
 * the configuration from the program folder and its settings and makes an HttpFetcher for the
 * services; the second takes both from the caller. Both go through FormCreate, which builds two
 * tabs and wires the engine's view callbacks to the labels, progress bar, title and cancel button.
 * Showing or activating the window starts a single-shot timer for the database check, and its
 * success starts a second timer for the run. m_state keeps activations from starting a second run
 * and decides whether the window may close.
 */
#include "uServerUpdate.h"

#include "UpdateSettings.h"
#include "uPub.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Quilvane管理系统自动升级");

QWidget *page(QLabel *label, QProgressBar *bar = nullptr, QPushButton *button = nullptr)
{
    auto *w = new QWidget;
    auto *layout = new QVBoxLayout(w);
    layout->addStretch();
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (bar)
        layout->addWidget(bar);
    if (button)
        layout->addWidget(button, 0, Qt::AlignRight);
    layout->addStretch();
    return w;
}

}  // namespace

TfrmServerUpdate::TfrmServerUpdate(QWidget *parent) : QDialog(parent)
{
    update::UpdateConfig config;
    config.programFolder = ExecutableFolder();
    config.baseAddress = update::baseAddress(config.programFolder);
    config.publicKey = update::publicKey(config.programFolder);
    // The dialog holds the fetcher; the services get only its pointer.
    m_fetcher = std::make_unique<update::HttpFetcher>();
    FormCreate(config, update::defaultServices(m_fetcher.get(), config.stopGraceMs));
}

TfrmServerUpdate::TfrmServerUpdate(update::UpdateConfig config, update::UpdateServices services, QWidget *parent)
    : QDialog(parent)
{
    FormCreate(std::move(config), std::move(services));
}

TfrmServerUpdate::~TfrmServerUpdate() = default;

void TfrmServerUpdate::FormCreate(update::UpdateConfig config, update::UpdateServices services)
{
    setWindowTitle(kTitle);
    // A dialog border without a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(420, 200);
    move(300, 300);

    Label1 = new QLabel(QStringLiteral("正在连接数据库……"));
    Label2 = new QLabel(QStringLiteral("正在下载更新目录文件……"));
    ProgressBar1 = new QProgressBar;
    // The bar shows empty until the engine reports progress.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ButtonCancel = new QPushButton(QStringLiteral("取消"));
    ButtonCancel->setEnabled(false);
    ButtonCancel->setAutoDefault(false);
    PageControl1 = new QTabWidget;
    PageControl1->addTab(page(Label1), QStringLiteral("连接数据库"));
    PageControl1->addTab(page(Label2, ProgressBar1, ButtonCancel), QStringLiteral("下载更新文件"));
    PageControl1->setCurrentIndex(0);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);

    TimerUpdateCheck = new QTimer(this);
    TimerUpdateCheck->setSingleShot(true);
    TimerUpdateCheck->setInterval(500);
    connect(TimerUpdateCheck, &QTimer::timeout, this, &TfrmServerUpdate::TimerUpdateCheckTimer);
    TimerGetList = new QTimer(this);
    TimerGetList->setSingleShot(true);
    TimerGetList->setInterval(500);
    connect(TimerGetList, &QTimer::timeout, this, &TfrmServerUpdate::TimerGetListTimer);

    update::UpdateView view = update::dialogView(this);
    // Repaints without handling user input, so status texts appear during long blocking steps
    // while clicks wait.
    const auto paint = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    view.databaseStatus = [this, paint](const QString &text) {
        Label1->setText(text);
        paint();
    };
    view.status = [this, paint](const QString &text) {
        Label2->setText(text);
        paint();
    };
    view.caption = [this](const QString &text) { setWindowTitle(text); };
    view.canCancel = [this](bool can) { ButtonCancel->setEnabled(can); };
    // While scripts run, the window stays live and 取消 (or closing it) reaches the engine.
    view.keepAlive = [] { QCoreApplication::processEvents(); };
    view.progress = [this](qint64 position, qint64 maximum) {
        // QProgressBar takes int, so larger sizes are clamped to INT_MAX. With a maximum of 0 the
        // bar shows as busy and the position passes through as it is.
        const int max = int(qMin<qint64>(maximum, INT_MAX));
        ProgressBar1->setRange(0, max);
        ProgressBar1->setValue(int(qMin<qint64>(position, max > 0 ? max : position)));
    };
    m_engine = std::make_unique<update::UpdateEngine>(std::move(config), std::move(services), std::move(view));
    connect(ButtonCancel, &QPushButton::clicked, this, [this] {
        // Disabled at once, so a second click or a close cannot cancel twice.
        ButtonCancel->setEnabled(false);
        m_engine->cancel();
    });
}

void TfrmServerUpdate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Being shown counts as an activation, so the check starts without a separate activation.
    activated();
}

void TfrmServerUpdate::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        activated();
}

// Every activation switches the check timer on, unless a run is under way or over.
void TfrmServerUpdate::activated()
{
    // The isActive test keeps repeated activations from restarting the timer's wait.
    if (m_state == State::Idle && !TimerUpdateCheck->isActive())
        TimerUpdateCheck->start();
}

// Left empty, so Escape, which calls reject, does not dismiss the dialog.
void TfrmServerUpdate::reject()
{
}

void TfrmServerUpdate::closeEvent(QCloseEvent *event)
{
    if (m_state == State::Done) {
        QDialog::closeEvent(event);
        return;
    }
    // Before Done, a close is always refused; it presses the cancel button only while cancelling
    // is allowed.
    if (ButtonCancel->isEnabled())
        ButtonCancel->click();
    event->ignore();
}

void TfrmServerUpdate::TimerUpdateCheckTimer()
{
    TimerUpdateCheck->stop();
    // Set before the check, so activations during it start nothing.
    m_state = State::Running;
    if (!m_engine->checkDatabase()) {
        finish();
        return;
    }
    TimerGetList->start();
    PageControl1->setCurrentIndex(1);
}

void TfrmServerUpdate::TimerGetListTimer()
{
    TimerGetList->stop();
    // Only Retry goes back to Idle; every other outcome ends the dialog.
    if (m_engine->run() == update::UpdateEngine::Outcome::Retry) {
        // The next activation starts again at the database check.
        m_state = State::Idle;
        activated();
        return;
    }
    finish();
}

void TfrmServerUpdate::finish()
{
    // Done is set before done(), and every finish, whatever the engine's outcome, reports
    // Accepted.
    m_state = State::Done;
    done(QDialog::Accepted);
}
