// The main window: start-up state, parameters, the command rule, the first-show
// sequence with the login check, the built-in commands and the About box.
#include "testsupport.h"
#include "DataGrid.h"
#include "RecordSet.h"
#include "ProgramIcon.h"

#include "About.h"
#include "Shell.h"
#include "uMain.h"
#include "uPassword.h"
#include "uPub.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

namespace {

// A child list window of the kind the menus open.
class TestList : public QWidget {
public:
    TestList() { setWindowTitle("测试列表"); }
};
// A second child type, so that a different command opens a window that ChildOpener does not
// confuse with a TestList.
class OtherList : public QWidget {
public:
    OtherList() { setWindowTitle("其他列表"); }
};

// Program-wide state as before the data module and the main window set it.
void resetState()
{
    // Runs in both init and cleanup, so every test starts from zeros, empty texts and no openers,
    // and a failed test leaves no globals behind for the next one.
    CurLogPass.clear();
    SortAscending = false;
    GGPDateView.clear();
    YXClassList.clear();
    GGPShowMapType = 0;
    GGPGL = 0;
    TargetClientID = 0;
    MapGGPQueue.clear();
    SHHintDays = 0;
    DQHintDays = 0;
    // Without an opener a command's actions stay disabled, as commandsEnableWithTheirOpener
    // checks, so every menu entry starts greyed out.
    for (int i = 0; i < kMainCommandCount; ++i)
        RegisterOpener(MainCommand(i), nullptr);
    // Without these hooks FormShow has no customer picker and no day-hint window to open; tests
    // that need them set their own counting lambdas.
    SelectYSClientOpener = nullptr;
    ShowDayHintOpener = nullptr;
}

// The texts of a menu, "-" for a separator.
QStringList menuTexts(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Matches the full menu-bar text, mnemonic included. Returns nullptr when no title matches, and
// the callers use the result without checking it.
QMenu *menuNamed(TfrmOrvexMain &w, const QString &title)
{
    for (QAction *a : w.menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

}  // namespace

// QtTest runs each private slot as a test, with init before it and cleanup after it. A slot ending
// in _data supplies the rows that the slot of the same name reads with QFETCH.
class TstMain : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void creationSetsTheState();
    void menusAndToolBar();
    void commandsEnableWithTheirOpener();
    void parameters_data();
    void parameters();
    void parameterFormReloads_data();
    void parameterFormReloads();
    void demonstrationPicker_data();
    void demonstrationPicker();
    void childCommandOpensOneWindow();
    void windowMenu();
    void listsOpenOverTheWholeArea();
    void maximizedWithoutWindowManager();
    void formShow_data();
    void formShow();
    void builtInCommands();
    void helpWithoutBrowserSaysWhere();
    void aboutShowsTheVersion();
    void screenshot();
    void wrongPasswordEndsTheMessageLoop();
    void stepsAfterTheStart_data();
    void stepsAfterTheStart();

private:
    // Valid only between init and cleanup, because m_folder is created and destroyed there.
    db::Database &db() { return m_folder->db(); }
    // A fresh program folder and its database for each test; AppPath, AppFile and DM refer to it
    // while it exists.
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    // Windows that are shown run their first-show sequence: nothing may block or launch.
    std::unique_ptr<dlg::Script> m_script;
    // Records shell launches (kind, target, arguments) instead of starting programs or browsers.
    std::unique_ptr<shell::Recorder> m_shell;
};

void TstMain::init()
{
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    // An empty NotFirst.txt makes every window treat this as a later run, so there is no greeting
    // and no tutorial launch unless a test removes the file.
    testsupport::writeFile(AppFile("NotFirst.txt"), {});
    m_script = std::make_unique<dlg::Script>();
    m_shell = std::make_unique<shell::Recorder>();
    resetState();
}

void TstMain::cleanup()
{
    // Torn down in the reverse order of init, so the folder and its database go last.
    m_shell.reset();
    m_script.reset();
    m_folder.reset();
    resetState();
    // The help tests set this variable; unsetting it keeps their tutorial address out of later
    // tests.
    qunsetenv("QUILVANE_TUTORIAL_URL");
}

// The title is what the window menu lists for this child, so windowMenu compares against it.
void TstMain::creationSetsTheState()
{
    // Seeded so that the empty queue checked below shows the constructor clears it.
    MapGGPQueue << "12";
    const QString folder = AppPath;
    TfrmOrvexMain w;
    // Constructing the window also publishes it through the global frmOrvexMain.
    QCOMPARE(frmOrvexMain, &w);
    QCOMPARE(w.windowTitle(), QString("Quilvane管理系统"));
    QCOMPARE(AppPath, folder);
    QCOMPARE(GGPDateView, QString("V_GGPDate"));
    QVERIFY(MapGGPQueue.isEmpty());
    QCOMPARE(TargetClientID, 0);
    // The installed parameter row: reminder days 10, no password.
    QCOMPARE(SHHintDays, 10);
    QCOMPARE(DQHintDays, 10);
    QCOMPARE(GGPGL, 0);
    QVERIFY(!PasswordIsSet(CurLogPass));
    QVERIFY(qobject_cast<QMdiArea *>(w.centralWidget()));
}

void TstMain::menusAndToolBar()
{
    TfrmOrvexMain w;
    QStringList titles;
    for (QAction *a : w.menuBar()->actions())
        titles << a->text();
    // Order matters: menus appear left to right as listed, each with its mnemonic.
    QCOMPARE(titles, QStringList({"系统(&S)", "媒体资源管理(&G)", "销售管理(&S)", "统计报表(&C)", "基本信息(&B)",
                                  "窗口(&W)", "帮助(&H)"}));
    QCOMPARE(menuTexts(menuNamed(w, "系统(&S)")),
             QStringList({"备份数据库(&B)", "还原数据库(&R)", "-", "设置登陆密码", "-", "期初媒体Excel导入", "-",
                          "系统参数设置", "-", "系统重建", "-", "退出(&X)"}));
    QCOMPARE(menuTexts(menuNamed(w, "媒体资源管理(&G)")),
             QStringList({"广告位状态查询", "-", "上画提醒", "空闲报警", "到期提醒", "-", "为顾客指定演示介绍广告位"}));
    QCOMPARE(menuTexts(menuNamed(w, "销售管理(&S)")), QStringList({"潜在顾客跟踪", "-", "合同管理", "合同回款跟踪"}));
    QCOMPARE(menuTexts(menuNamed(w, "统计报表(&C)")),
             QStringList({"客户分析", "-", "业务员业绩统计", "广告位业绩统计", "时间段业绩统计"}));
    QCOMPARE(menuTexts(menuNamed(w, "基本信息(&B)")),
             QStringList({"业务员信息", "客户信息", "-", "广告位信息维护", "广告位自定义列设置", "-", "意向等级设置"}));
    QCOMPARE(menuTexts(menuNamed(w, "窗口(&W)")),
             QStringList({"层叠平铺(&C)", "水平排列(&H)", "垂直排列(&V)", "全部最小化(&M)", "-", "关闭活动窗口"}));
    // The last entry of the window menu, close-active-window, is bound to F10.
    QCOMPARE(menuNamed(w, "窗口(&W)")->actions().last()->shortcut(), QKeySequence(Qt::Key_F10));
    QCOMPARE(menuTexts(menuNamed(w, "帮助(&H)")),
             QStringList({"动画教程", "使用说明(&H)", "-", "在线升级", "-", "关于(&A)..."}));

    QStringList tools;
    for (QAction *a : w.toolBar()->actions())
        tools << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The tool bar uses its own label for the contract list (registration, not management) and for
    // exit, so its texts differ from the menu's.
    QCOMPARE(tools, QStringList({"广告位状态查询", "合同登记", "-", "潜在顾客跟踪", "合同回款跟踪", "-", "空闲报警",
                                 "上画提醒", "到期提醒", "-", "业务员业绩统计", "广告位业绩统计", "时间段业绩统计", "-",
                                 "在线升级", "-", "退出"}));
    for (QAction *a : w.toolBar()->actions()) {
        if (a->isSeparator())
            continue;
        QVERIFY(!a->icon().isNull());
        const QWidget *button = w.toolBar()->widgetForAction(a);
        // Each button, separators aside, has an icon and is at least 91 by 35 pixels, so the
        // labels under the icons fit.
        QVERIFY(button->minimumWidth() >= 91 && button->minimumHeight() >= 35);
    }
}

void TstMain::commandsEnableWithTheirOpener()
{
    TfrmOrvexMain w;
    // Every command is disabled because resetState removed all openers.
    for (int i = 0; i < kMainCommandCount; ++i)
        QVERIFY2(!w.commandAction(MainCommand(i))->isEnabled(), qPrintable(w.commandAction(MainCommand(i))->text()));
    QVERIFY(!w.toolAction(MainCommand::ContractList)->isEnabled());
    QCOMPARE(w.toolAction(MainCommand::ContractList)->text(), QString("合同登记"));
    QCOMPARE(w.commandAction(MainCommand::ContractList)->text(), QString("合同管理"));
    // toolAction gives nullptr for commands that have no tool button, such as Operators.
    QCOMPARE(w.toolAction(MainCommand::Operators), nullptr);

    int runs = 0;
    // Registering one opener enables both actions of that command and no other command.
    RegisterOpener(MainCommand::ContractList, [&] { ++runs; });
    QVERIFY(w.commandAction(MainCommand::ContractList)->isEnabled());
    QVERIFY(w.toolAction(MainCommand::ContractList)->isEnabled());
    QVERIFY(!w.commandAction(MainCommand::ContractTrack)->isEnabled());
    w.commandAction(MainCommand::ContractList)->trigger();
    w.toolAction(MainCommand::ContractList)->trigger();
    // Each trigger runs the opener once: the menu trigger plus the tool trigger make 2.
    QCOMPARE(runs, 2);

    RegisterOpener(MainCommand::ContractList, nullptr);
    QVERIFY(!w.toolAction(MainCommand::ContractList)->isEnabled());
    w.runCommand(MainCommand::ContractList);   // disabled: nothing
    QCOMPARE(runs, 2);
}

void TstMain::parameters_data()
{
    QTest::addColumn<QString>("setup");   // SQL run before the window is created; "closed": no database
    QTest::addColumn<int>("ggpgl");
    QTest::addColumn<int>("shDays");
    QTest::addColumn<int>("dqDays");
    QTest::addColumn<int>("mapType");
    QTest::addColumn<QString>("levels");
    QTest::addColumn<bool>("passwordSet");
    // CR LF pairs in YXClass come through unchanged. GGPGL is not touched by this update and stays
    // 0. A plain 'Abc' still counts as a set password.
    QTest::newRow("a row") << "UPDATE TPara SET SHHintDays = 30, DQHintDays = 5, GGPShowMapType = 2, "
                              "YXClass = 'A' || char(13, 10) || 'B' || char(13, 10), LogPass = 'Abc'"
                           << 0 << 30 << 5 << 2 << "A\r\nB\r\n" << true;
    QTest::newRow("nulls read as 0 and empty")
        << "UPDATE TPara SET GGPGL = NULL, SHHintDays = NULL, DQHintDays = NULL, GGPShowMapType = NULL, "
           "YXClass = NULL, LogPass = NULL"
        << 0 << 0 << 0 << 0 << "" << false;
    // With no row at all every value reads as 0, not as the defaults of 10 seen in the closed
    // case.
    QTest::newRow("empty table") << "DELETE FROM TPara" << 0 << 0 << 0 << 0 << "" << false;
    // Without a connection the window keeps 10 reminder days, yet the map type still ends at 0
    // although 7 was set before it.
    QTest::newRow("no database keeps the defaults") << "closed" << 0 << 10 << 10 << 0 << "" << false;
}

void TstMain::parameters()
{
    QFETCH(QString, setup);
    QFETCH(int, ggpgl);
    QFETCH(int, shDays);
    QFETCH(int, dqDays);
    QFETCH(int, mapType);
    QFETCH(QString, levels);
    QFETCH(bool, passwordSet);
    // A non-zero start value, so that every row shows the window overwrites GGPShowMapType.
    GGPShowMapType = 7;
    if (setup == "closed") {
        DM->closeConnection();
    } else {
        db().execute(setup);
        // The data module caches the parameter row; reopenPara makes it read the row just changed
        // before the window is built.
        DM->reopenPara();
    }
    TfrmOrvexMain w;
    QCOMPARE(GGPGL, ggpgl);
    QCOMPARE(SHHintDays, shDays);
    QCOMPARE(DQHintDays, dqDays);
    QCOMPARE(GGPShowMapType, mapType);
    QCOMPARE(YXClassList, levels);
    QCOMPARE(PasswordIsSet(CurLogPass), passwordSet);
    if (!passwordSet) {
        // No login prompt, also not on the first start.
        dlg::Script script;
        // FormShow is called directly, so the first-show sequence runs without showing the window.
        w.FormShow();
        QVERIFY(script.texts().isEmpty());
        QVERIFY(!w.terminated());
    }
}

// Saved or cancelled, the parameter form is followed by a reload of the row.
void TstMain::parameterFormReloads_data()
{
    QTest::addColumn<bool>("saves");
    QTest::newRow("saved") << true;
    QTest::newRow("cancelled, changed elsewhere") << false;
}

void TstMain::parameterFormReloads()
{
    QFETCH(bool, saves);
    TfrmOrvexMain w;
    QCOMPARE(SHHintDays, 10);
    // When the form does not save, the row is changed beforehand, so the 44/3/1 below can only
    // come from a reload after the form closes.
    if (!saves)
        db().execute("UPDATE TPara SET SHHintDays = 44, DQHintDays = 3, GGPShowMapType = 1");
    RegisterOpener(MainCommand::ParaSet, [&] {
        if (saves)
            db().execute("UPDATE TPara SET SHHintDays = 44, DQHintDays = 3, GGPShowMapType = 1");
    });
    // Triggering ParaSet runs the opener and then rereads TPara into the globals; both rows expect
    // the new values.
    w.commandAction(MainCommand::ParaSet)->trigger();
    QCOMPARE(SHHintDays, 44);
    QCOMPARE(DQHintDays, 3);
    QCOMPARE(GGPShowMapType, 1);
    // The data module's own copy of the row is refreshed as well.
    QCOMPARE(DM->paraValue("SHHintDays").toInt(), 44);
}

void TstMain::demonstrationPicker_data()
{
    QTest::addColumn<int>("ggpgl");
    QTest::addColumn<QString>("password");   // set and typed; "x" is typed wrong
    QTest::addColumn<bool>("picks");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("target");
    // asked is how often the picker is called, and target is the TargetClientID expected
    // afterwards; picks decides whether the picker returns a customer.
    QTest::newRow("cancelled") << 1 << "" << false << 1 << 0;
    QTest::newRow("picked") << 1 << "" << true << 1 << 7;
    QTest::newRow("filter off") << 0 << "" << true << 0 << 0;
    QTest::newRow("after the right password") << 1 << "Abc" << true << 1 << 7;
    QTest::newRow("never after a wrong one") << 1 << "x" << true << 0 << 0;
}

// Who is to see the demonstration is asked after the login password, never before it
// and never of someone who typed a wrong one.
void TstMain::demonstrationPicker()
{
    QFETCH(int, ggpgl);
    QFETCH(QString, password);
    QFETCH(bool, picks);
    QFETCH(int, asked);
    QFETCH(int, target);
    // For the "x" row the stored hash is still that of "Abc", so typing "x" is a wrong password.
    db().execute("UPDATE TPara SET GGPGL = ?, LogPass = ?", {ggpgl, HashPassword(password == "x" ? "Abc" : password)});
    DM->reopenPara();
    dlg::Script script;
    // The queued answer is what the password input box receives if FormShow asks.
    script.text(password);
    int calls = 0;
    QStringList shownBeforePicker;
    // The hook records which texts had been shown when it ran, to prove the password prompt came
    // first. Returning false leaves TargetClientID at 0.
    SelectYSClientOpener = [&](int &id, QString &name) {
        ++calls;
        shownBeforePicker = script.texts();
        if (!picks)
            return false;
        id = 7;
        name = "示范客户";
        return true;
    };
    TfrmOrvexMain w;
    QCOMPARE(calls, 0);   // not while the window is made
    QCOMPARE(GGPGL, ggpgl);
    w.FormShow();
    QCOMPARE(calls, asked);
    QCOMPARE(TargetClientID, target);
    if (asked && !password.isEmpty())
        QCOMPARE(shownBeforePicker, QStringList{"请输入登陆密码："});
}

// ChildOpener<T> runs the lambda only when no T window is open; otherwise it brings the open one
// forward. The opened counter shows this.
void TstMain::childCommandOpensOneWindow()
{
    TfrmOrvexMain w;
    w.resize(1000, 700);
    int opened = 0;
    RegisterOpener(MainCommand::ContractList, ChildOpener<TestList>([&] {
                       ++opened;
                       ShowMdiChild(new TestList);
                   }));
    RegisterOpener(MainCommand::ContractTrack, ChildOpener<OtherList>([&] { ShowMdiChild(new OtherList); }));
    QMdiArea *area = w.mdiArea();

    w.commandAction(MainCommand::ContractList)->trigger();    // 合同管理
    w.commandAction(MainCommand::ContractTrack)->trigger();   // another list comes to the front
    QCOMPARE(area->subWindowList().size(), 2);
    // The window opened last is the active one.
    QVERIFY(dynamic_cast<OtherList *>(area->activeSubWindow()->widget()));
    // child windows carry the program's icon, not the toolkit's
    QCOMPARE(area->activeSubWindow()->windowIcon().pixmap(32).toImage(), ProgramIcon().pixmap(32).toImage());
    // Minimized, so that the later trigger of ContractTrack can show the window is restored.
    area->activeSubWindow()->showMinimized();

    w.commandAction(MainCommand::ContractList)->trigger();    // again: no second list
    w.toolAction(MainCommand::ContractList)->trigger();       // 合同登记 does the same
    // Neither trigger ran the lambda again; the existing TestList came to the front instead.
    QCOMPARE(opened, 1);
    QCOMPARE(area->subWindowList().size(), 2);
    QVERIFY(dynamic_cast<TestList *>(area->activeSubWindow()->widget()));

    // A minimized list is restored when its command brings it back.
    w.commandAction(MainCommand::ContractTrack)->trigger();
    QVERIFY(!area->activeSubWindow()->isMinimized());
    QCOMPARE(area->subWindowList().size(), 2);

    // Closed (by the window itself), it is freed; the next use opens a new one.
    QPointer<TestList> list = dynamic_cast<TestList *>(area->subWindowList(QMdiArea::CreationOrder).first()->widget());
    list->close();
    // Polled, because the freeing is not expected to happen within close itself.
    QTRY_VERIFY(list.isNull());
    QTRY_COMPARE(area->subWindowList().size(), 1);
    w.commandAction(MainCommand::ContractList)->trigger();
    QCOMPARE(opened, 2);
    // The old OtherList plus the new TestList.
    QCOMPARE(MdiChildren().size(), 2);
}

// A child list opens over the main window's whole area, its columns fitted to the rows
// it opened with.
void TstMain::listsOpenOverTheWholeArea()
{
    TfrmOrvexMain w;
    w.resize(1366, 738);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *list = new TestList;
    // The column starts at 30 pixels, narrower than the phone number, so the check below shows the
    // column is widened to fit the opened row.
    auto *grid = new TDataGrid(list);
    grid->setColumns({{"Tel", "联系电话", 30}});
    QTemporaryDir dir;
    // A separate database in a temporary folder; the list's grid reads from it, not from the
    // program folder.
    auto db = db::Database::create(dir.filePath("t.dat"), "k");
    db->executeScript("CREATE TABLE T (Tel TEXT)");
    db->execute("INSERT INTO T VALUES ('0571-88888888')");
    RecordSet rs(*db);
    rs.setSql("select * from T");
    rs.open();
    grid->setRecordSet(&rs);
    QMdiSubWindow *sub = ShowMdiChild(list);
    // The sub-window fills the MDI viewport, starting at its top-left corner.
    QCOMPARE(sub->geometry(), QRect(QPoint(0, 0), w.mdiArea()->viewport()->size()));
    QVERIFY(grid->column(0).width > grid->fontMetrics().horizontalAdvance("0571-88888888"));
    sub->close();
}

// Where no window manager maximizes it, the main window still fills the screen's
// available area.
void TstMain::maximizedWithoutWindowManager()
{
    TfrmOrvexMain w;
    w.showMaximizedOnScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The frame, title bar included, covers exactly the screen's available area.
    QCOMPARE(w.frameGeometry(), w.screen()->availableGeometry());
    // Where nothing carries out the maximizing, the window keeps its normal geometry: that
    // too covers the screen.
    QCOMPARE(w.normalGeometry().size(), w.screen()->availableGeometry().size());
}

void TstMain::windowMenu()
{
    TfrmOrvexMain w;
    w.resize(1000, 700);
    w.show();
    QMenu *menu = menuNamed(w, "窗口(&W)");
    QAction *closeActive = menu->actions().last();
    QVERIFY(!closeActive->isEnabled());   // nothing to close

    ShowMdiChild(new TestList);
    ShowMdiChild(new OtherList);
    QVERIFY(closeActive->isEnabled());
    // The menu's numbered window entries are built when the menu is about to show, so the signal
    // is emitted by hand before the texts are read.
    emit menu->aboutToShow();
    QStringList texts = menuTexts(menu);
    // The first six entries are fixed; after them come a separator and one numbered entry per
    // child, in creation order.
    QCOMPARE(texts.mid(6), QStringList({"-", "&1 测试列表", "&2 其他列表"}));
    QVERIFY(menu->actions().last()->isChecked());   // the active one
    // Entry 7 is "&1 测试列表"; triggering it activates that child.
    menu->actions().at(7)->trigger();
    QCOMPARE(w.mdiArea()->activeSubWindow()->windowTitle(), QString("测试列表"));

    w.tileVertically();
    const QList<QMdiSubWindow *> subs = w.mdiArea()->subWindowList(QMdiArea::CreationOrder);
    const int width = w.mdiArea()->viewport()->width();
    // Tiled vertically, the two children sit side by side: their widths add up to the viewport
    // width and each is full height.
    QCOMPARE(subs[0]->width() + subs[1]->width(), width);
    QCOMPARE(subs[0]->height(), w.mdiArea()->viewport()->height());
    w.tileHorizontally();
    QCOMPARE(subs[0]->width(), width);
    // Tiled horizontally they are stacked: each is full width and their heights add up to the
    // viewport height.
    QCOMPARE(subs[0]->height() + subs[1]->height(), w.mdiArea()->viewport()->height());
    w.minimizeAll();
    QVERIFY(subs[0]->isMinimized() && subs[1]->isMinimized());

    // F10: closes the active child window.
    w.mdiArea()->setActiveSubWindow(subs[1]);
    closeActive->trigger();
    // Polled, because the closed child leaves the list only after events are processed.
    QTRY_COMPARE(w.mdiArea()->subWindowList().size(), 1);
    emit menu->aboutToShow();
    // Rebuilt, the menu lists only the remaining child, renumbered from 1.
    QCOMPARE(menuTexts(menu).mid(6), QStringList({"-", "&1 测试列表"}));
}

void TstMain::formShow_data()
{
    QTest::addColumn<bool>("firstRun");
    // Each stored value is hashed into TPara, and PasswordIsSet on it decides whether the prompt
    // appears. cancel makes the input box return as cancelled, and ends says the window is
    // expected to terminate.
    QTest::addColumn<QString>("stored");   // plain; hashed into TPara
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("ends");
    const QString greeting = "您是首次运行本软件，点击确认按钮然后查看软件使用动画说明！";
    QTest::newRow("later run, no password") << false << "" << "" << false << false;
    QTest::newRow("later run, marker 947") << false << "947" << "" << false << false;
    QTest::newRow("right password") << false << "Abc" << "Abc" << false << false;
    // The comparison is case sensitive.
    QTest::newRow("lower case is wrong") << false << "Abc" << "abc" << false << true;
    // A cancel with the right text in the box still counts as logged in; a cancel with an empty
    // box ends the program.
    QTest::newRow("Esc after the right text") << false << "Abc" << "Abc" << true << false;
    QTest::newRow("cancelled empty") << false << "Abc" << "" << true << true;
    QTest::newRow("first run, no password") << true << "" << "" << false << false;
    QTest::newRow("first run asks too") << true << "Abc" << "Abc" << false << false;
    QTest::newRow("first run, wrong: nothing written") << true << "Abc" << "x" << false << true;
}

void TstMain::formShow()
{
    QFETCH(bool, firstRun);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, cancel);
    QFETCH(bool, ends);
    db().execute("UPDATE TPara SET LogPass = ?", {HashPassword(stored)});
    DM->reopenPara();
    const QString marker = AppFile("NotFirst.txt");
    if (firstRun)
        QFile::remove(marker);
    int dayHints = 0;
    ShowDayHintOpener = [&] { ++dayHints; };

    TfrmOrvexMain w;
    dlg::Script script;
    // The second argument says whether the box is accepted.
    script.text(typed, !cancel);
    shell::Recorder shellRecorder;
    w.FormShow();
    // The expectations below match one pass (one prompt, at most one day hint or launch), so the
    // second call must do nothing.
    w.FormShow();   // once per run

    QStringList expected;
    if (PasswordIsSet(stored))
        expected << "请输入登陆密码：";
    // After a wrong password the MDI area is hidden; otherwise it stays visible.
    QCOMPARE(w.mdiArea()->isHidden(), ends);   // the child windows are out of sight after a wrong one
    if (ends) {
        expected << "密码错误！";
        QCOMPARE(script.texts(), expected);
        QVERIFY(w.terminated());
        // A wrong password also closes the database connection.
        QVERIFY(!DM->connected());
        // The first-run marker is not written when the login fails.
        QCOMPARE(QFileInfo::exists(marker), !firstRun);
        QCOMPARE(dayHints, 0);
        QVERIFY(shellRecorder.launches().isEmpty());
        return;
    }
    QVERIFY(!w.terminated());
    QVERIFY(DM->connected());
    // On a first run the greeting is shown, the tutorial address is launched once and an empty
    // marker file is created, all without a day hint; later runs show the day hint once and launch
    // nothing.
    if (firstRun) {
        expected << "您是首次运行本软件，点击确认按钮然后查看软件使用动画说明！";
        QCOMPARE(shellRecorder.launches().size(), 1);
        QCOMPARE(shellRecorder.launches().first().target, TutorialAddress());
        QVERIFY(QFileInfo::exists(marker));
        QCOMPARE(QFileInfo(marker).size(), 0);
        QCOMPARE(dayHints, 0);
    } else {
        QVERIFY(shellRecorder.launches().isEmpty());
        QCOMPARE(dayHints, 1);
    }
    QCOMPARE(script.texts(), expected);
}

void TstMain::builtInCommands()
{
    TfrmOrvexMain w;
    QMenu *help = menuNamed(w, "帮助(&H)");
    shell::Recorder recorder;

    help->actions().at(1)->trigger();   // 使用说明(&H)
    // 使用说明 opens Help/Help.htm in the program folder as a local file URL.
    QCOMPARE(recorder.launches().last().target,
             QUrl::fromLocalFile(QDir::cleanPath(AppPath + "/Help/Help.htm")).toString());

    // The environment variable sets the tutorial address, which is launched as a URL.
    qputenv("QUILVANE_TUTORIAL_URL", "https://example.org/jiaocheng.htm");
    help->actions().at(0)->trigger();   // 动画教程
    QCOMPARE(recorder.launches().last().target, QString("https://example.org/jiaocheng.htm"));
    QCOMPARE(int(recorder.launches().last().kind), int(shell::Kind::Url));

    recorder.clear();
    // With no updater program in the folder, 在线升级 launches nothing and shows no message.
    help->actions().at(3)->trigger();   // 在线升级 without the updater: nothing, no message
    QVERIFY(recorder.launches().isEmpty());
    const QString updater = testsupport::writeFile(AppFile("PRadoze"), "#!/bin/sh\n");
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The tool bar ends with 在线升级, a separator and 退出, so the third from last is the update
    // button.
    w.toolBar()->actions().at(w.toolBar()->actions().size() - 3)->trigger();   // tool button 在线升级
    QCOMPARE(recorder.launches().size(), 1);
    QCOMPARE(int(recorder.launches().first().kind), int(shell::Kind::Program));
    QCOMPARE(recorder.launches().first().target, QFileInfo(updater).absoluteFilePath());
    // The updater is launched as a program by its absolute path, with no arguments.
    QVERIFY(recorder.launches().first().arguments.isEmpty());

    // 退出 closes the main window, and its child windows with it.
    w.show();
    QPointer<QWidget> child = new TestList;
    ShowMdiChild(child);
    // The last tool action is 退出; it hides the main window and its child is freed afterwards,
    // hence the polled check.
    w.toolBar()->actions().last()->trigger();
    QVERIFY(!w.isVisible());
    QTRY_VERIFY(child.isNull());
}

// With no browser on the desktop, 使用说明 and 动画教程 say so, with the help file or the
// address to open by hand.
void TstMain::helpWithoutBrowserSaysWhere()
{
    TfrmOrvexMain w;
    QMenu *help = menuNamed(w, "帮助(&H)");
    shell::Recorder recorder;
    // Simulates a desktop without any program for web documents, so nothing is launched.
    recorder.setNoDocumentHandler(true);
    dlg::Script script;

    help->actions().at(1)->trigger();   // 使用说明(&H)
    qputenv("QUILVANE_TUTORIAL_URL", "https://example.org/jiaocheng.htm");
    help->actions().at(0)->trigger();   // 动画教程
    QVERIFY(recorder.launches().isEmpty());
    // The message shows the help file with native separators, so it can be typed in by hand.
    const QString helpFile = QDir::toNativeSeparators(QDir::cleanPath(AppPath + "/Help/Help.htm"));
    QCOMPARE(script.texts(), (QStringList{"系统中没有可以打开网页的浏览器，请安装浏览器后打开：\n" + helpFile,
                                          "系统中没有可以打开网页的浏览器，请安装浏览器后打开：\n"
                                          "https://example.org/jiaocheng.htm"}));
    // These messages are warnings.
    QCOMPARE(script.shown().first().kind, dlg::Kind::Warning);
}

void TstMain::aboutShowsTheVersion()
{
    // The version text is ClientVer behind a fixed prefix.
    db().execute("UPDATE TPara SET ClientVer = '2024010101'");
    {
        TfrmAbout about;
        QCOMPARE(about.windowTitle(), QString("Quilvane管理系统"));
        QCOMPARE(about.lblVersion->text(), QString("版本：2024010101"));
        QCOMPARE(about.cmdClose->text(), QString("确认(&E)"));
        bool picture = false;   // the program's picture, not an empty frame
        // A label counts only if its pixmap equals the program icon rendered at 64 by 64.
        for (QLabel *label : about.findChildren<QLabel *>())
            picture = picture || (!label->pixmap().isNull()
                                  && label->pixmap().toImage() == ProgramIcon().pixmap(64, 64).toImage());
        QVERIFY(picture);
    }
    db().execute("DELETE FROM TPara");
    {
        TfrmAbout about;
        // With no row, or with no connection, the prefix stands alone.
        QCOMPARE(about.lblVersion->text(), QString("版本："));
    }
    DM->closeConnection();
    {
        TfrmAbout about;
        QCOMPARE(about.lblVersion->text(), QString("版本："));
    }
}

// Renders the main window as the program shows it.
void TstMain::screenshot()
{
    QV_SHOT_TOOL(dir);
    for (int i = 0; i < kMainCommandCount; ++i)
        RegisterOpener(MainCommand(i), [] {});   // as in the finished program
    TfrmOrvexMain w;
    w.resize(1280, 720);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.grab().save(QDir(dir).filePath("main.png")));
}

// As in the program: the first showing queues the login check, which runs inside the
// message loop and ends it on a wrong password.
void TstMain::wrongPasswordEndsTheMessageLoop()
{
    // Uses the member script rather than a local one, because the dialogs come up inside exec,
    // after show, while this scope is still alive.
    db().execute("UPDATE TPara SET LogPass = ?", {HashPassword("Abc")});
    DM->reopenPara();
    int dayHints = 0;
    ShowDayHintOpener = [&] { ++dayHints; };
    TfrmOrvexMain w;
    m_script->text("abc");
    w.show();
    // Should the login never end the loop, this timer does with 99, which makes the exec check
    // below fail instead of hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });   // safety net
    // 0 shows the loop was ended by the wrong-password path, not by the safety timer.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(w.terminated());
    QCOMPARE(m_script->texts(), QStringList({"请输入登陆密码：", "密码错误！"}));
    QCOMPARE(dayHints, 0);
    QVERIFY(!DM->connected());
}

void TstMain::stepsAfterTheStart_data()
{
    QTest::addColumn<QString>("typed");     // the stored password is "Abc"
    QTest::addColumn<bool>("closes");       // the first step closes the window
    QTest::addColumn<QStringList>("ran");
    QTest::newRow("logged in") << "Abc" << false << QStringList{"1", "2", "3"};
    // A wrong password runs no step at all.
    QTest::newRow("wrong password") << "abc" << false << QStringList{};
    // Step 1 closes the window, so neither step 2 nor the step 3 it queued runs.
    QTest::newRow("closed") << "Abc" << true << QStringList{"1"};
}

// Steps given to RunAfterStart wait for both the first paint and the login, run in the
// order given (a step given by a step comes after those given before it), and never
// after a wrong password or once the window has been closed.
void TstMain::stepsAfterTheStart()
{
    QFETCH(QString, typed);
    QFETCH(bool, closes);
    QFETCH(QStringList, ran);
    db().execute("UPDATE TPara SET LogPass = ?", {HashPassword("Abc")});
    DM->reopenPara();
    TfrmOrvexMain w;
    QStringList steps;
    // Step 1 queues step 3 from inside itself; it comes after step 2, which was given before.
    w.RunAfterStart([&] {
        steps << "1";
        if (closes)
            w.close();
        w.RunAfterStart([&] { steps << "3"; });
    });
    w.RunAfterStart([&] { steps << "2"; });
    m_script->text(typed);
    w.FormShow();   // the login, before any paint
    QTest::qWait(50);
    // After the login but before any paint, nothing has run yet.
    QVERIFY(steps.isEmpty());
    w.show();
    // For rows that run fewer than three steps, a fixed wait shows nothing else follows, not even
    // a step given afterwards.
    if (ran.size() < 3) {
        QTest::qWait(300);
        QCOMPARE(steps, ran);
        w.RunAfterStart([&] { steps << "late"; });
        QTest::qWait(50);
        QCOMPARE(steps, ran);
        return;
    }
    // Polled, since the steps run from the event loop after the first paint.
    QTRY_COMPARE(steps, ran);
    // Once started, a new step runs from the loop, not at once.
    w.RunAfterStart([&] { steps << "4"; });
    // The new step has not run yet when RunAfterStart returns.
    QCOMPARE(steps.size(), 3);
    QTRY_COMPARE(steps.size(), 4);
}

// Creates the application object and runs every test slot of TstMain.
QTEST_MAIN(TstMain)
#include "tst_main.moc"
