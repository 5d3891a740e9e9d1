// The main window: a multiple-document frame whose menus and tool bar open the
// program's windows, with the login check and the daily reminder at start.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <array>
#include <functional>

class QAction;
class QMenu;

// The commands whose windows other units supply. A command stays disabled, in the
// menu and on the tool bar, until its opener is registered (RegisterOpener).
enum class MainCommand {
    Backup,          // 备份数据库(&B)
    Restore,         // 还原数据库(&R)    (its opener applies the password rule)
    PassSet,         // 设置登陆密码
    ExcelLoadIn,     // 期初媒体Excel导入
    ParaSet,         // 系统参数设置      (the parameters are reloaded afterwards)
    ReBulid,         // 系统重建          (its opener applies the password rule)
    GGPStu,          // 广告位状态查询
    SHHint,          // 上画提醒
    IdleHint,        // 空闲报警
    DQHint,          // 到期提醒
    ClientGGP,       // 为顾客指定演示介绍广告位
    PreClientList,   // 潜在顾客跟踪
    ContractList,    // 合同管理 / 合同登记
    ContractTrack,   // 合同回款跟踪
    ClientAly,       // 客户分析
    SaleCountSaler,  // 业务员业绩统计
    SaleCountGGP,    // 广告位业绩统计
    SaleCountTime,   // 时间段业绩统计
    Operators,       // 业务员信息
    ClientList,      // 客户信息
    GGPMain,         // 广告位信息维护
    SelfDefDataSet,  // 广告位自定义列设置
    YXClassBase,     // 意向等级设置
    Count
};
inline constexpr int kMainCommandCount = int(MainCommand::Count);

using Opener = std::function<void()>;

// Registers what a command does (null disables it again). For a child window use
// ChildOpener<TfrmX>(ShowX), so that an open one is brought to the front instead.
void RegisterOpener(MainCommand command, Opener opener);
const Opener &CommandOpener(MainCommand command);

// Openers the main window calls at start, registered by the program block.
// The demonstration customer picker: true and the customer when one was picked.
extern std::function<bool(int &clientId, QString &name)> SelectYSClientOpener;
// The daily reminder, which shows itself only when something is due.
extern Opener ShowDayHintOpener;

// The address of the online tutorial: QUILVANE_TUTORIAL_URL, else the vendor's page.
QString TutorialAddress();

class TfrmOrvexMain : public QMainWindow {
    Q_OBJECT
public:
    // Creates the frame and runs the creation steps: program-wide defaults and the
    // parameters.
    explicit TfrmOrvexMain(QWidget *parent = nullptr);
    ~TfrmOrvexMain() override;

    QMdiArea *mdiArea() const { return m_mdi; }
    QAction *commandAction(MainCommand command) const { return m_menuActions[size_t(command)]; }
    QAction *toolAction(MainCommand command) const { return m_toolActions[size_t(command)]; }   // null: none
    QToolBar *toolBar() const { return m_toolBar; }

    // Shows the window maximized on its screen. It first takes the screen's whole
    // available area, so that it fills the screen also where no window manager carries
    // out the maximizing.
    void showMaximizedOnScreen();

    // Runs a command as its menu item does (nothing when it is disabled).
    void runCommand(MainCommand command);
    // Enables exactly the commands that have an opener.
    void updateCommandStates();

    // Copies the parameter row into the program-wide state. A database that is not
    // open leaves the state as it is.
    void LoadSysPara();
    // The first-show sequence: login check, the demonstration customer picker when
    // GGPGL is 1, first-run greeting, daily reminder. Runs once; the first paint of the
    // shown window queues it.
    void FormShow();
    // When GGPGL is 1: asks for the demonstration customer and keeps its identity in
    // TargetClientID (a picker closed without a choice keeps the default).
    void AskTargetClient();
    // True once a wrong login password has ended the program.
    bool terminated() const { return m_terminated; }
    // False once a wrong login password has ended the program or the window has been
    // closed.
    bool running() const { return !m_terminated && !m_closed; }

    // Runs step from the message loop once the window has been painted and the login
    // has passed (at once when both have happened), after the steps given before it, one
    // step per turn of the loop: what the user waits for at start comes first. Steps
    // never run after a wrong login password or once the window has been closed.
    void RunAfterStart(std::function<void()> step);

    // Creates the e-map through its opener slot as the first child window, at the
    // top-left of the client area, without close box or system menu; it lives as long
    // as the program. Null when the slot is empty.
    QWidget *CreateEMap();

    // Built-in commands.
    void N50Click();   // 动画教程
    void H2Click();    // 使用说明(&H)
    void N20Click();   // 在线升级
    void A1Click();    // 关于(&A)...
    void tbCloseClick();

    // The window menu's standard actions.
    void tileHorizontally();
    void tileVertically();
    void minimizeAll();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void buildMenus();
    void buildToolBar();
    QAction *addCommand(QMenu *menu, MainCommand command, const QString &text);
    void addTool(MainCommand command, const QString &text, const QIcon &icon);
    QAction *addToolAction(const QString &text, const QIcon &icon);
    void fillWindowMenu();
    void updateWindowActions();
    void endProgram();
    void queueNextAfterStart();
    void runNextAfterStart();

    QMdiArea *m_mdi = nullptr;
    QToolBar *m_toolBar = nullptr;
    QMenu *m_windowMenu = nullptr;
    QList<QAction *> m_windowActions;   // the five standard ones
    std::array<QAction *, kMainCommandCount> m_menuActions{};
    std::array<QAction *, kMainCommandCount> m_toolActions{};
    bool m_formShowDone = false;
    bool m_shown = false;
    bool m_terminated = false;
    bool m_closed = false;
    bool m_painted = false;
    bool m_loginPassed = false;
    bool m_afterStartQueued = false;   // or a step is running
    QList<std::function<void()>> m_afterStart;
};

extern TfrmOrvexMain *frmOrvexMain;

// Adds form to the main window as a child window that frees itself when closed, and
// shows it in front, over the main window's whole area, with the columns of its lists
// fitted to the rows they opened with. Without a main window (tests) the form is shown
// on its own.
QMdiSubWindow *ShowMdiChild(QWidget *form);
// The open child windows, in the order they were opened.
QList<QWidget *> MdiChildren();

// The first open child window of class T is shown and brought to the front; false
// when none is open.
template <class T>
bool BringChildToFront()
{
    if (!frmOrvexMain)
        return false;
    QMdiArea *area = frmOrvexMain->mdiArea();
    for (QMdiSubWindow *sub : area->subWindowList(QMdiArea::CreationOrder)) {
        if (dynamic_cast<T *>(sub->widget())) {
            if (sub->isMinimized())
                sub->showNormal();
            else
                sub->show();
            area->setActiveSubWindow(sub);
            // The keyboard goes with it: when the main window is activated next, it gives
            // the focus back to where it last was, and the child window holding it
            // becomes the active one.
            sub->setFocus(Qt::OtherFocusReason);
            // Restoring a minimized window finishes in the event loop and may activate
            // another window there; this one is made active again after that.
            QPointer<QMdiSubWindow> restored(sub);
            QTimer::singleShot(0, area, [area, restored] {
                if (restored) {
                    area->setActiveSubWindow(restored);
                    restored->setFocus(Qt::OtherFocusReason);
                }
            });
            return true;
        }
    }
    return false;
}

// The command rule for child windows: an open one of class T comes to the front,
// otherwise the opener creates one.
template <class T, class Fn>
Opener ChildOpener(Fn create)
{
    return [create] {
        if (!BringChildToFront<T>())
            create();
    };
}
