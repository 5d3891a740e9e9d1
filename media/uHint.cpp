/*
 * Shows the daily reminder panel. The constructor builds a message label, five kind buttons that
 * start disabled and a close button, then places the panel at the bottom right of its screen.
 * ShowCounts writes one message line per positive count and enables that count's button. ReadyData
 * counts on the program's connection in the calling thread. ShowDayHintWhenCounted instead counts
 * through a DayCountWorker and builds the panel only when the counts arrive. Either way a panel
 * with nothing due is deleted rather than shown, and closing a shown panel only hides it.
 */
#include "uHint.h"

#include "DateTime.h"
#include "uDM.h"
#include "uHintCounter.h"
#include "uHintList.h"
#include "uMain.h"
#include "uOpeners.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCloseHint = QStringLiteral("点右上角红色X按钮关闭本提示");

// The two words go on two lines of one button; ShowCounts is the only place that enables it.
QToolButton *kindButton(const QString &top, const QString &bottom, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(top + QLatin1Char('\n') + bottom);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setEnabled(false);   // until its count is found positive
    b->setStyleSheet(QStringLiteral("QToolButton { color: #0000ff; } QToolButton:disabled { color: #8c8c8c; }"));
    b->setFixedSize(52, 44);
    return b;
}

}  // namespace

TfrmHint::TfrmHint(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)   // a tool window stays above its main window
{
    setWindowTitle(QStringLiteral("当日事务提醒"));
    // Together with paintEvent's rounded fill, this leaves the corners outside the rounded
    // rectangle see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(300, 210);

    Label2 = new QLabel(QStringLiteral("事务提醒"), this);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setStyleSheet(QStringLiteral("color: #d40000; font-weight: bold; font-size: 15px;"));
    lblWarn = new QLabel(this);
    lblWarn->setWordWrap(true);
    lblWarn->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblWarn->setToolTip(kCloseHint);
    setToolTip(kCloseHint);

    SpeedButton1 = kindButton(QStringLiteral("合同"), QStringLiteral("提醒"), QStringLiteral("点击这里进入催款提醒窗口"), this);
    SpeedButton2 = kindButton(QStringLiteral("客户"), QStringLiteral("跟踪"), QStringLiteral("点击这里进入顾客跟踪提醒窗口"), this);
    SpeedButton3 = kindButton(QStringLiteral("空闲"), QStringLiteral("提醒"), QStringLiteral("点击这里进入广告位空闲提醒窗口"), this);
    SpeedButton4 = kindButton(QStringLiteral("到期"), QStringLiteral("提醒"), QStringLiteral("点击这里进入广告位到期提醒窗口"), this);
    SpeedButton5 = kindButton(QStringLiteral("上画"), QStringLiteral("提醒"), QStringLiteral("点击这里进入广告位上画提醒窗口"), this);
    // The close button has neither text nor icon: paintEvent draws the red X inside its geometry,
    // and the transparent style lets that drawing show through.
    SpeedButton6 = new QToolButton(this);
    SpeedButton6->setToolTip(QStringLiteral("关闭提醒窗口"));
    SpeedButton6->setAutoRaise(true);
    SpeedButton6->setFixedSize(22, 22);
    SpeedButton6->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));

    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmHint::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmHint::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TfrmHint::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TfrmHint::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TfrmHint::SpeedButton5Click);
    // close() goes through closeEvent, which hides the panel instead of closing it.
    connect(SpeedButton6, &QToolButton::clicked, this, &QWidget::close);

    auto *title = new QHBoxLayout;
    // This 22-pixel gap matches the 22-pixel close button on the right, so the title is centred
    // across the whole panel.
    title->addSpacing(22);
    title->addWidget(Label2, 1);
    title->addWidget(SpeedButton6, 0, Qt::AlignTop);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (QToolButton *b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 8, 10);
    layout->addLayout(title);
    layout->addWidget(lblWarn, 1);
    layout->addLayout(buttons);

    // When no screen is known yet, the panel keeps its default position.
    placeAtBottomRight();
}

void TfrmHint::placeAtBottomRight()
{
    const QScreen *s = screen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    // QRect::right() is left + width - 1. On an available area of 1920×1040 at the origin: x =
    // 1919 - 300 - 5 = 1614, y = 1039 - 210 - 5 = 824.
    move(area.right() - width() - 5, area.bottom() - height() - 5);
}

void TfrmHint::paintEvent(QPaintEvent *)
{
    // A rounded note with a red X at the top right, under the close button.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset keeps the 1.5-pixel border pen inside the widget instead of being
    // clipped at its edge.
    const QRectF panel = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient fill(panel.topLeft(), panel.bottomLeft());
    fill.setColorAt(0, QColor(255, 251, 224));
    fill.setColorAt(1, QColor(255, 240, 190));
    QPainterPath path;
    path.addRoundedRect(panel, 10, 10);
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(214, 160, 60), 1.5));
    p.drawPath(path);

    // A 5-pixel inset in the 22×22 button leaves a 12×12 cross.
    const QRectF x = QRectF(SpeedButton6->geometry()).adjusted(5, 5, -5, -5);
    p.setPen(QPen(QColor(220, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
}

bool TfrmHint::ReadyData()
{
    // Cleared first, so a failed count leaves the message empty and the buttons as they were.
    lblWarn->clear();
    if (!DM || !DM->connected())
        return false;
    hint::DayCounts counts;
    try {
        // This runs on the program's own connection in the calling thread, so it blocks until all
        // five counts finish; a DbError from any of them means nothing is shown.
        counts = hint::CountDayHints(DM->ADOLocal(), Clock::today());
    } catch (const db::DbError &) {
        return false;
    }
    return ShowCounts(counts);
}

bool TfrmHint::ShowCounts(const hint::DayCounts &counts)
{
    m_counts = counts;
    QStringList lines;
    // A zero or negative count adds no line and does not touch its button. Example: only
    // idleSpaces = 3 gives the single line "您有 3 个广告位处于空闲状态!" and enables only SpeedButton3.
    const auto line = [&](qint64 n, const QString &before, const QString &after, QToolButton *button) {
        if (n <= 0)
            return;
        lines << before + QString::number(n) + after;
        button->setEnabled(true);
    };
    line(m_counts.unfinishedContracts, QStringLiteral("您有 "), QStringLiteral(" 条未完成合同记录需要立即跟踪!"),
         SpeedButton1);
    line(m_counts.dueClients, QStringLiteral("您有 "), QStringLiteral(" 条顾客记录需要立即跟踪!"), SpeedButton2);
    line(m_counts.idleSpaces, QStringLiteral("您有 "), QStringLiteral(" 个广告位处于空闲状态!"), SpeedButton3);
    line(m_counts.expiringSpaces, QStringLiteral("您有 "), QStringLiteral(" 个广告位合同即将到期!"), SpeedButton4);
    line(m_counts.postingSpaces, QStringLiteral("您有 "), QStringLiteral(" 个广告位即将上画!"), SpeedButton5);
    lblWarn->setText(lines.join(QLatin1Char('\n')));
    // The lists of the other library open only where this build holds them.
    if (!openers::ShowContractTrack)
        SpeedButton1->setEnabled(false);
    // These buttons are disabled even when their count is positive; their message line still
    // shows.
    if (!openers::ShowPreClientList)
        SpeedButton2->setEnabled(false);
    // The result follows the counts alone, so the panel can show with all of its buttons disabled.
    return m_counts.anyDue();
}

void TfrmHint::SpeedButton1Click()
{
    // The slot brings an open payment-tracking window to the front before making one.
    if (openers::ShowContractTrack)
        openers::ShowContractTrack();
}

void TfrmHint::SpeedButton2Click()
{
    if (openers::ShowPreClientList)
        openers::ShowPreClientList();
}

void TfrmHint::SpeedButton3Click()
{
    ShowIdleHint();
}

void TfrmHint::SpeedButton4Click()
{
    ShowDQHint();
}

void TfrmHint::SpeedButton5Click()
{
    ShowSHHint();
}

void TfrmHint::closeEvent(QCloseEvent *event)
{
    // Closing only hides the reminder; it goes with the main window.
    hide();
    // Ignoring the event keeps the panel alive; it is destroyed together with its parent.
    event->ignore();
}

TfrmHint *ShowDayHint()
{
    auto *form = new TfrmHint(frmOrvexMain);
    if (!form->ReadyData()) {
        // Nothing is due, or a count failed: the panel is discarded without ever being shown.
        delete form;
        return nullptr;
    }
    form->show();
    return form;
}

void ShowDayHintWhenCounted()
{
    if (!frmOrvexMain || !DM || !DM->connected())
        return;
    // The worker receives the path and the key rather than the connection, so it opens one of its
    // own. Its parent is the main window, so destroying that window runs the worker's destructor,
    // which interrupts the count.
    auto *worker = new hint::DayCountWorker(DM->ADOLocal().path(), db::Database::configuredKey(), Clock::today(),
                                            frmOrvexMain);
    // With the worker as the context object, the lambda runs in the worker's thread and only while
    // the worker still exists.
    QObject::connect(worker, &hint::DayCountWorker::counted, worker, [worker](bool ok, const hint::DayCounts &counts) {
        // deleteLater rather than delete, because the worker is still emitting this signal.
        worker->deleteLater();
        // The user may have closed the program, or a wrong password ended it, meanwhile.
        if (!ok || !frmOrvexMain || !frmOrvexMain->running() || !DM || !DM->connected())
            return;
        auto *form = new TfrmHint(frmOrvexMain);
        if (!form->ShowCounts(counts)) {
            delete form;
            return;
        }
        form->show();
    });
    // The connection is made before the thread starts, so the queued result always finds its
    // receiver.
    worker->start();
}
