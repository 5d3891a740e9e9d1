#include "uMain.h"
#include "DrawnIcon.h"
#include "ProgramIcon.h"
#include "uGridHelpers.h"

#include "About.h"
#include "PreviewFrm.h"
#include "DataGrid.h"
#include "Dialogs.h"
#include "uDM.h"
#include "uOpeners.h"
#include "uPassword.h"
#include "uPub.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

TfrmOrvexMain *frmOrvexMain = nullptr;
std::function<bool(int &, QString &)> SelectYSClientOpener;
Opener ShowDayHintOpener;

namespace {

const QString kCaption = QStringLiteral("Quilvane管理系统");
const char *const kDefaultTutorial = "https://quilvane.example/tutorial/";

std::array<Opener, kMainCommandCount> &commandOpeners()
{
    static std::array<Opener, kMainCommandCount> table;
    return table;
}

}  // namespace

void RegisterOpener(MainCommand command, Opener opener)
{
    commandOpeners()[size_t(command)] = std::move(opener);
    if (frmOrvexMain)
        frmOrvexMain->updateCommandStates();
}

const Opener &CommandOpener(MainCommand command)
{
    return commandOpeners()[size_t(command)];
}

QString TutorialAddress()
{
    const QString configured = qEnvironmentVariable("QUILVANE_TUTORIAL_URL").trimmed();
    return configured.isEmpty() ? QString::fromLatin1(kDefaultTutorial) : configured;
}

// ---------------------------------------------------------------- child windows

QMdiSubWindow *ShowMdiChild(QWidget *form)
{
    form->setAttribute(Qt::WA_DeleteOnClose);
    for (TDataGrid *grid : form->findChildren<TDataGrid *>())
        FitGridColumnsToValues(grid);
    if (!frmOrvexMain) {
        form->show();
        return nullptr;
    }
    QMdiSubWindow *sub = frmOrvexMain->mdiArea()->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A form that closes itself takes its frame with it. Queued: the frame may be the
    // one deleting the form.
    QObject::connect(
        form, &QObject::destroyed, sub,
        [sub] {
            if (!sub->isHidden())
                sub->close();
        },
        Qt::QueuedConnection);
    form->show();
    // A list shows as many rows and columns as the main window has room for.
    const QMdiArea *area = frmOrvexMain->mdiArea();
    sub->setGeometry(QRect(QPoint(0, 0), area->viewport()->size()));
    sub->show();
    frmOrvexMain->mdiArea()->setActiveSubWindow(sub);
    // Where narrowing the long texts lets every column show, the list opens so; room is
    // kept for a vertical scroll bar, which more rows may bring.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (TDataGrid *grid : form->findChildren<TDataGrid *>()) {
        const int bar = grid->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                            ? 0
                            : grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
        FitGridColumnsToWidth(grid, grid->maximumViewportSize().width() - bar);
    }
    return sub;
}

void TfrmOrvexMain::showMaximizedOnScreen()
{
    if (const QScreen *on = screen())
        setGeometry(on->availableGeometry());
    showMaximized();
}

QList<QWidget *> MdiChildren()
{
    QList<QWidget *> out;
    if (!frmOrvexMain)
        return out;
    for (QMdiSubWindow *sub : frmOrvexMain->mdiArea()->subWindowList(QMdiArea::CreationOrder))
        if (sub->widget())
            out << sub->widget();
    return out;
}

// ---------------------------------------------------------------- the window

TfrmOrvexMain::TfrmOrvexMain(QWidget *parent) : QMainWindow(parent)
{
    frmOrvexMain = this;
    setObjectName(QStringLiteral("frmOrvexMain"));
    setWindowTitle(kCaption);
    // The program's icon on every frame, child windows and dialogs included.
    QApplication::setWindowIcon(ProgramIcon());
    m_mdi = new QMdiArea(this);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    buildMenus();
    buildToolBar();
    updateCommandStates();
    updateWindowActions();
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] { updateWindowActions(); });
    // The first paint of the client area is the moment the steps of RunAfterStart wait for.
    m_mdi->viewport()->installEventFilter(this);
    // The document print preview is made at its first use and lives, hidden, as long as
    // the program.
    FormCreate();
}

TfrmOrvexMain::~TfrmOrvexMain()
{
    // The frame's children outlive this object's members; they must not call back.
    disconnect(m_mdi, nullptr, this, nullptr);
    if (frmOrvexMain == this)
        frmOrvexMain = nullptr;
    FreePreviewDoc();
}

void TfrmOrvexMain::FormCreate()
{
    if (AppPath.isEmpty())
        AppPath = ExecutableFolder();
    RemoveOldExportWorkbooks();
    SHHintDays = 10;
    DQHintDays = 10;
    GGPShowMapType = 0;
    LoadSysPara();
    GGPDateView = QStringLiteral("V_GGPDate");
    MapGGPQueue.clear();
}

void TfrmOrvexMain::AskTargetClient()
{
    if (GGPGL != 1 || !SelectYSClientOpener)
        return;
    int clientId = 0;
    QString name;
    if (SelectYSClientOpener(clientId, name))
        TargetClientID = clientId;
}

QWidget *TfrmOrvexMain::CreateEMap()
{
    if (!openers::CreateEMap)
        return nullptr;
    QWidget *form = openers::CreateEMap();
    if (!form)
        return nullptr;
    QMdiSubWindow *sub = m_mdi->addSubWindow(
        form, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    sub->move(0, 0);
    form->show();
    sub->show();
    return form;
}

void TfrmOrvexMain::LoadSysPara()
{
    if (!DM || !DM->connected())
        return;
    if (DM->dsPara().columns.isEmpty())
        DM->reopenPara();
    if (DM->dsPara().columns.isEmpty())
        return;
    // A missing row or a null reads as 0 or as empty text.
    const auto number = [](const char *field) { return DM->paraValue(QLatin1String(field)).toInt(); };
    const auto text = [](const char *field) { return TDM::valueText(DM->paraValue(QLatin1String(field))); };
    GGPGL = number("GGPGL");
    CurLogPass = text("LogPass");
    SHHintDays = number("SHHintDays");
    DQHintDays = number("DQHintDays");
    GGPShowMapType = number("GGPShowMapType");
    YXClassList = text("YXClass");
}

void TfrmOrvexMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    m_shown = true;
}

void TfrmOrvexMain::FormShow()
{
    if (m_formShowDone)
        return;
    m_formShowDone = true;
    // The program shows its frame while the database opens: the parameters (the login
    // password among them) are read now.
    if (DM && DM->opening()) {
        DM->FinishOpening(this);
        LoadSysPara();
    }

    // A set password is asked for at every start, the first one included, and before
    // anything else is shown or written; the child windows (the map) stay out of sight
    // meanwhile.
    const bool mdiVisible = !m_mdi->isHidden();
    m_mdi->setVisible(false);
    if (!CheckLoginPassword(QString::fromUtf8(kLoginPrompt), this)) {
        endProgram();
        return;
    }
    m_mdi->setVisible(mdiVisible);
    // Who is to see the demonstration is asked only of a user who has logged in.
    AskTargetClient();
    m_loginPassed = true;
    queueNextAfterStart();

    const QString marker = AppFile(QStringLiteral("NotFirst.txt"));
    if (!QFile::exists(marker)) {
        dlg::information(QStringLiteral("您是首次运行本软件，点击确认按钮然后查看软件使用动画说明！"), this);
        N50Click();
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly))
            dlg::error(QStringLiteral("无法创建文件 %1：%2").arg(marker, file.errorString()), this);
        return;
    }
    if (ShowDayHintOpener)
        ShowDayHintOpener();
}

void TfrmOrvexMain::RunAfterStart(std::function<void()> step)
{
    if (!running() || !step)
        return;
    m_afterStart.append(std::move(step));
    queueNextAfterStart();
}

void TfrmOrvexMain::queueNextAfterStart()
{
    if (m_afterStartQueued || !m_painted || !m_loginPassed || !running() || m_afterStart.isEmpty())
        return;
    m_afterStartQueued = true;
    QTimer::singleShot(0, this, &TfrmOrvexMain::runNextAfterStart);
}

void TfrmOrvexMain::runNextAfterStart()
{
    if (!running() || m_afterStart.isEmpty()) {
        m_afterStartQueued = false;
        return;
    }
    // A step that opens a dialog runs the loop inside; the next step waits for it.
    const std::function<void()> step = m_afterStart.takeFirst();
    step();
    m_afterStartQueued = false;
    queueNextAfterStart();
}

bool TfrmOrvexMain::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_painted && m_shown && event->type() == QEvent::Paint && watched == m_mdi->viewport()) {
        m_painted = true;
        // The first-show sequence follows once the frame is on screen (the user sees the
        // program start at once, while the database may still be opening), from inside
        // the message loop, so that a wrong password can end the loop.
        QTimer::singleShot(0, this, &TfrmOrvexMain::FormShow);
        queueNextAfterStart();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmOrvexMain::endProgram()
{
    m_terminated = true;
    m_afterStart.clear();
    if (DM)
        DM->closeConnection();
    // Inside the message loop this ends it; a test calling FormShow directly only
    // sees terminated().
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TfrmOrvexMain::closeEvent(QCloseEvent *event)
{
    m_closed = true;
    m_afterStart.clear();
    // The child windows get their close events first (some save their layout then).
    m_mdi->closeAllSubWindows();
    event->accept();
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::quit();
}

// ---------------------------------------------------------------- commands

void TfrmOrvexMain::runCommand(MainCommand command)
{
    const Opener opener = CommandOpener(command);   // a copy: the opener may re-register
    if (!opener)
        return;
    opener();
    if (command == MainCommand::ParaSet) {
        // Saved or not, the parameters are read again.
        if (DM)
            DM->reopenPara();
        LoadSysPara();
    }
}

void TfrmOrvexMain::updateCommandStates()
{
    for (int i = 0; i < kMainCommandCount; ++i) {
        const bool enabled = bool(commandOpeners()[size_t(i)]);
        if (m_menuActions[size_t(i)])
            m_menuActions[size_t(i)]->setEnabled(enabled);
        if (m_toolActions[size_t(i)])
            m_toolActions[size_t(i)]->setEnabled(enabled);
    }
}

void TfrmOrvexMain::N50Click()
{
    OpenInBrowser(TutorialAddress(), this);
}

void TfrmOrvexMain::H2Click()
{
    OpenInBrowser(AppFile(QStringLiteral("Help/Help.htm")), this);
}

void TfrmOrvexMain::N20Click()
{
    ShellRun(AppFile(QStringLiteral("PRadoze")));
}

void TfrmOrvexMain::A1Click()
{
    ShowAbout(this);
}

void TfrmOrvexMain::tbCloseClick()
{
    close();
}

// ---------------------------------------------------------------- menus and tool bar

QAction *TfrmOrvexMain::addCommand(QMenu *menu, MainCommand command, const QString &text)
{
    QAction *action = menu->addAction(text);
    connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
    m_menuActions[size_t(command)] = action;
    return action;
}

void TfrmOrvexMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    using C = MainCommand;

    QMenu *system = bar->addMenu(QStringLiteral("系统(&S)"));
    addCommand(system, C::Backup, QStringLiteral("备份数据库(&B)"));
    addCommand(system, C::Restore, QStringLiteral("还原数据库(&R)"));
    system->addSeparator();
    addCommand(system, C::PassSet, QStringLiteral("设置登陆密码"));
    system->addSeparator();
    addCommand(system, C::ExcelLoadIn, QStringLiteral("期初媒体Excel导入"));
    system->addSeparator();
    addCommand(system, C::ParaSet, QStringLiteral("系统参数设置"));
    system->addSeparator();
    addCommand(system, C::ReBulid, QStringLiteral("系统重建"));
    system->addSeparator();
    connect(system->addAction(QStringLiteral("退出(&X)")), &QAction::triggered, this, &TfrmOrvexMain::tbCloseClick);

    QMenu *media = bar->addMenu(QStringLiteral("媒体资源管理(&G)"));
    addCommand(media, C::GGPStu, QStringLiteral("广告位状态查询"));
    media->addSeparator();
    addCommand(media, C::SHHint, QStringLiteral("上画提醒"));
    addCommand(media, C::IdleHint, QStringLiteral("空闲报警"));
    addCommand(media, C::DQHint, QStringLiteral("到期提醒"));
    media->addSeparator();
    addCommand(media, C::ClientGGP, QStringLiteral("为顾客指定演示介绍广告位"));

    QMenu *sales = bar->addMenu(QStringLiteral("销售管理(&S)"));
    addCommand(sales, C::PreClientList, QStringLiteral("潜在顾客跟踪"));
    sales->addSeparator();
    addCommand(sales, C::ContractList, QStringLiteral("合同管理"));
    addCommand(sales, C::ContractTrack, QStringLiteral("合同回款跟踪"));

    QMenu *reports = bar->addMenu(QStringLiteral("统计报表(&C)"));
    addCommand(reports, C::ClientAly, QStringLiteral("客户分析"));
    reports->addSeparator();
    addCommand(reports, C::SaleCountSaler, QStringLiteral("业务员业绩统计"));
    addCommand(reports, C::SaleCountGGP, QStringLiteral("广告位业绩统计"));
    addCommand(reports, C::SaleCountTime, QStringLiteral("时间段业绩统计"));

    QMenu *basics = bar->addMenu(QStringLiteral("基本信息(&B)"));
    addCommand(basics, C::Operators, QStringLiteral("业务员信息"));
    addCommand(basics, C::ClientList, QStringLiteral("客户信息"));
    basics->addSeparator();
    addCommand(basics, C::GGPMain, QStringLiteral("广告位信息维护"));
    addCommand(basics, C::SelfDefDataSet, QStringLiteral("广告位自定义列设置"));
    basics->addSeparator();
    addCommand(basics, C::YXClassBase, QStringLiteral("意向等级设置"));

    m_windowMenu = bar->addMenu(QStringLiteral("窗口(&W)"));
    m_windowActions << m_windowMenu->addAction(QStringLiteral("层叠平铺(&C)"), m_mdi, &QMdiArea::cascadeSubWindows)
                    << m_windowMenu->addAction(QStringLiteral("水平排列(&H)"), this, &TfrmOrvexMain::tileHorizontally)
                    << m_windowMenu->addAction(QStringLiteral("垂直排列(&V)"), this, &TfrmOrvexMain::tileVertically)
                    << m_windowMenu->addAction(QStringLiteral("全部最小化(&M)"), this, &TfrmOrvexMain::minimizeAll);
    m_windowMenu->addSeparator();
    QAction *closeActive =
        m_windowMenu->addAction(QStringLiteral("关闭活动窗口"), m_mdi, &QMdiArea::closeActiveSubWindow);
    closeActive->setShortcut(Qt::Key_F10);
    closeActive->setShortcutContext(Qt::WindowShortcut);
    m_windowActions << closeActive;
    connect(m_windowMenu, &QMenu::aboutToShow, this, &TfrmOrvexMain::fillWindowMenu);

    QMenu *help = bar->addMenu(QStringLiteral("帮助(&H)"));
    connect(help->addAction(QStringLiteral("动画教程")), &QAction::triggered, this, &TfrmOrvexMain::N50Click);
    connect(help->addAction(QStringLiteral("使用说明(&H)")), &QAction::triggered, this, &TfrmOrvexMain::H2Click);
    help->addSeparator();
    connect(help->addAction(QStringLiteral("在线升级")), &QAction::triggered, this, &TfrmOrvexMain::N20Click);
    help->addSeparator();
    connect(help->addAction(QStringLiteral("关于(&A)...")), &QAction::triggered, this, &TfrmOrvexMain::A1Click);
}

QAction *TfrmOrvexMain::addToolAction(const QString &text, const QIcon &icon)
{
    QAction *action = m_toolBar->addAction(icon, text);
    if (QWidget *button = m_toolBar->widgetForAction(action))
        button->setMinimumSize(91, 35);
    return action;
}

void TfrmOrvexMain::addTool(MainCommand command, const QString &text, const QIcon &icon)
{
    QAction *action = addToolAction(text, icon);
    connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
    m_toolActions[size_t(command)] = action;
}

void TfrmOrvexMain::buildToolBar()
{
    using C = MainCommand;
    m_toolBar = addToolBar(QStringLiteral("ToolBar1"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // Drawn badges, one colour per group: the style's pictures would be read and scaled
    // while the program starts.
    const QColor query(0x2F, 0x7D, 0xD1), sales(0x2E, 0x9E, 0x5B), alarms(0xE0, 0x8A, 0x1E), counts(0x7B, 0x5B, 0xC7),
        update(0x1F, 0x9A, 0xA8), quit(0xC8, 0x3A, 0x3A);
    addTool(C::GGPStu, QStringLiteral("广告位状态查询"), BadgeIcon(query, BadgeSign::Search));
    addTool(C::ContractList, QStringLiteral("合同登记"), BadgeIcon(query, BadgeSign::Document));
    m_toolBar->addSeparator();
    addTool(C::PreClientList, QStringLiteral("潜在顾客跟踪"), BadgeIcon(sales, BadgeSign::Person));
    addTool(C::ContractTrack, QStringLiteral("合同回款跟踪"), BadgeIcon(sales, BadgeSign::Coin));
    m_toolBar->addSeparator();
    addTool(C::IdleHint, QStringLiteral("空闲报警"), BadgeIcon(alarms, BadgeSign::Empty));
    addTool(C::SHHint, QStringLiteral("上画提醒"), BadgeIcon(alarms, BadgeSign::Up));
    addTool(C::DQHint, QStringLiteral("到期提醒"), BadgeIcon(alarms, BadgeSign::Clock));
    m_toolBar->addSeparator();
    addTool(C::SaleCountSaler, QStringLiteral("业务员业绩统计"), BadgeIcon(counts, BadgeSign::Bars));
    addTool(C::SaleCountGGP, QStringLiteral("广告位业绩统计"), BadgeIcon(counts, BadgeSign::Bars));
    addTool(C::SaleCountTime, QStringLiteral("时间段业绩统计"), BadgeIcon(counts, BadgeSign::Bars));
    m_toolBar->addSeparator();
    connect(addToolAction(QStringLiteral("在线升级"), BadgeIcon(update, BadgeSign::Down)), &QAction::triggered, this,
            &TfrmOrvexMain::N20Click);
    m_toolBar->addSeparator();
    connect(addToolAction(QStringLiteral("退出"), BadgeIcon(quit, BadgeSign::Cross)), &QAction::triggered, this,
            &TfrmOrvexMain::tbCloseClick);
}

// ---------------------------------------------------------------- the window menu

void TfrmOrvexMain::updateWindowActions()
{
    const bool any = !m_mdi->subWindowList().isEmpty();
    for (QAction *action : m_windowActions)
        action->setEnabled(any);
}

void TfrmOrvexMain::fillWindowMenu()
{
    // The standard actions stay; the list of open child windows follows them.
    const QList<QAction *> actions = m_windowMenu->actions();
    const qsizetype keep = actions.indexOf(m_windowActions.last()) + 1;
    for (qsizetype i = keep; i < actions.size(); ++i) {
        m_windowMenu->removeAction(actions[i]);
        delete actions[i];
    }
    updateWindowActions();
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
    if (windows.isEmpty())
        return;
    m_windowMenu->addSeparator();
    int number = 0;
    for (QMdiSubWindow *sub : windows) {
        ++number;
        const QString text = number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(sub->windowTitle())
                                         : QStringLiteral("%1 %2").arg(number).arg(sub->windowTitle());
        QAction *action = m_windowMenu->addAction(text);
        action->setCheckable(true);
        action->setChecked(sub == m_mdi->activeSubWindow());
        connect(action, &QAction::triggered, this, [this, sub] {
            if (sub->isMinimized())
                sub->showNormal();
            m_mdi->setActiveSubWindow(sub);
        });
    }
}

namespace {

QList<QMdiSubWindow *> tileable(QMdiArea *area)
{
    QList<QMdiSubWindow *> out;
    for (QMdiSubWindow *sub : area->subWindowList(QMdiArea::StackingOrder))
        if (sub->isVisible() && !sub->isMinimized())
            out << sub;
    return out;
}

// Shares length out among windows whose least extents are given: evenly where that
// leaves each at least its least, otherwise each window that needs more keeps its least
// and the others share the rest. Where the least extents add up to more than length,
// each window gets its least.
QVector<int> shareOut(int length, const QVector<int> &least)
{
    const qsizetype n = least.size();
    QVector<int> extent(n, -1);
    int left = length;
    qsizetype open = n;
    for (bool settled = false; !settled && open > 0;) {
        settled = true;
        const int share = left / int(open);
        for (qsizetype i = 0; i < n; ++i)
            if (extent[i] < 0 && least[i] > share) {
                extent[i] = least[i];
                left -= least[i];
                --open;
                settled = false;
            }
    }
    qsizetype k = 0;
    for (qsizetype i = 0; i < n; ++i)
        if (extent[i] < 0) {
            extent[i] = int(qint64(left) * (k + 1) / open - qint64(left) * k / open);
            ++k;
        }
    return extent;
}

// Puts the windows in a row (side by side) or a column (one above the other) across
// the work area, none smaller than its least size. Where they do not fit, the area
// scrolls to them; a scroll bar's room is left to the windows across.
void arrange(QMdiArea *area, Qt::Orientation row)
{
    const QList<QMdiSubWindow *> windows = tileable(area);
    if (windows.isEmpty())
        return;
    for (QMdiSubWindow *sub : windows)
        sub->showNormal();
    const bool sideBySide = row == Qt::Horizontal;
    auto along = [sideBySide](const QSize &s) { return sideBySide ? s.width() : s.height(); };
    auto across = [sideBySide](const QSize &s) { return sideBySide ? s.height() : s.width(); };
    QVector<QSize> least;
    QVector<int> leastAlong;
    int leastAcross = 0;
    int totalAlong = 0;
    for (QMdiSubWindow *sub : windows) {
        least << sub->minimumSizeHint().expandedTo(sub->minimumSize());
        leastAlong << along(least.last());
        totalAlong += along(least.last());
        leastAcross = std::max(leastAcross, across(least.last()));
    }
    const QSize room = area->maximumViewportSize();
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    int roomAlong = along(room), roomAcross = across(room);
    // A bar for scrolling along the row takes room across it, and the other way round.
    bool scrollAlong = false, scrollAcross = false;
    for (int round = 0; round < 2; ++round) {
        scrollAlong = totalAlong > roomAlong;
        roomAcross = across(room) - (scrollAlong ? bar : 0);
        scrollAcross = leastAcross > roomAcross;
        roomAlong = along(room) - (scrollAcross ? bar : 0);
    }
    const QVector<int> extents = shareOut(roomAlong, leastAlong);
    // The windows are placed from the viewport's corner, where the scroll bars read 0.
    area->horizontalScrollBar()->setValue(0);
    area->verticalScrollBar()->setValue(0);
    int at = 0;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const int wide = std::max(roomAcross, across(least[i]));
        const QRect place = sideBySide ? QRect(at, 0, extents[i], wide) : QRect(0, at, wide, extents[i]);
        windows[i]->setGeometry(place);
        at += extents[i];
    }
}

}  // namespace

void TfrmOrvexMain::tileHorizontally()
{
    // One above the other, each the full width.
    arrange(m_mdi, Qt::Vertical);
}

void TfrmOrvexMain::tileVertically()
{
    // Side by side, each the full height.
    arrange(m_mdi, Qt::Horizontal);
}

void TfrmOrvexMain::minimizeAll()
{
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        sub->showMinimized();
}
