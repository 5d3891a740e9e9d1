// The idle, posting and expiry reminders and the daily reminder: their date windows
// against the clock, the day counts from the parameters, the filter bar, the commands,
// and the daily reminder's counts, lines and buttons, opened from the main window.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "RecordSet.h"
#include "porvex_openers.h"
#include "uGGPPQStu.h"
#include "uHint.h"
#include "uHintCounter.h"
#include "uHintList.h"
#include "uMain.h"
#include "uOpeners.h"
#include "uPub.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

using testsupport::ProgramFolder;

namespace {

// Every window below is measured from this day. init fixes the clock at 10:30 on it, so a start of
// T + 10.5 * kHour is exactly now.
const QDate kToday(2011, 3, 18);
// Today's midnight as a day number (not through dt::, whose own statics may not
// be ready while this one is made).
const double T = double(QDate(1899, 12, 30).daysTo(kToday));
const double kHour = 1.0 / 24;

// Inserts one ad space in class 0001, area 东区, with the given code, UseStu flag and address. It
// returns the new row id, which the bookings take as their space. A UseStu of 0 keeps a space off
// every list.
qint64 addSpace(db::Database &d, const QString &code, int useStu = 1, const QString &address = QString())
{
    d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode, UseStu, Address, AreaClass, MideaType) "
                             "values('0001',?,?,?,'东区','灯箱')"),
              {code, useStu, address});
    return d.lastInsertId();
}

// Sorts a copy taken by value, so comparisons ignore the order the query returns rows in.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Reads the GGPCode column of the form's query result, sorted, so each check compares the set of
// codes listed.
QStringList listed(TfrmHintList &form)
{
    return sorted(testsupport::columnTexts(*form.dsQuery(), QStringLiteral("GGPCode")));
}

// Builds a fresh form on each call, so it reads the day parameters as they stand at that moment.
QStringList listOf(hint::Kind kind)
{
    TfrmHintList form(kind);
    form.ReadyData();
    return listed(form);
}

}  // namespace

class TestHints : public QObject {
    Q_OBJECT
private slots:
    // A fixed clock makes every date window repeatable. Both day parameters start each test at ten
    // days.
    void init()
    {
        Clock::setFixed(QDateTime(kToday, QTime(10, 30)));
        SHHintDays = 10;
        DQHintDays = 10;
    }
    void cleanup();

    void idleWindow();
    void postingWindow();
    void expiryWindow();
    void disabledNeverListedAndListedOnce();
    void filtersAndColumns();
    void commands();
    void dayCounts();
    void nothingDueShowsNothing();
    void oneKindDueOneLine();
    void dailyReminderFromTheMainWindow();
    void missingDatabase();
    void workerConnectionOfAnOlderDatabase();
    void reminderWhenCountsArrive_data();
    void reminderWhenCountsArrive();
};

// The clock, the openers and the day parameters are globals shared by every test, so each is put
// back here.
void TestHints::cleanup()
{
    Clock::setFixed(QDateTime());
    openers::EditContract = nullptr;
    openers::NewContractForGGP = nullptr;
    openers::ShowContractTrack = nullptr;
    openers::ShowPreClientList = nullptr;
    SHHintDays = 10;
    DQHintDays = 10;
}

void TestHints::idleWindow()
{
    ProgramFolder folder;
    auto &d = folder.db();
    // A space with no booking at all is idle.
    addSpace(d, "none");
    testsupport::addBooking(d, "C1", T - 10, T - 1 + 17 * kHour, addSpace(d, "ended-yesterday"));
    testsupport::addBooking(d, "C2", T + 1, T + 9, addSpace(d, "tomorrow-midnight"));
    testsupport::addBooking(d, "C3", T + 1 + 9 * kHour, T + 9, addSpace(d, "tomorrow-9am"));
    testsupport::addBooking(d, "C4", T + 2, T + 9, addSpace(d, "day-after"));
    testsupport::addBooking(d, "C5", T - 10, T, addSpace(d, "ends-midnight"));
    testsupport::addBooking(d, "C6", T - 10, T + 30, addSpace(d, "running"));
    dlg::Script script;
    // Idle means no booking touches the span from today's midnight to tomorrow's midnight, both
    // ends included. A booking ending at T or starting at T + 1 keeps its space busy. One ending
    // at 17:00 yesterday or starting at 09:00 tomorrow does not.
    QCOMPARE(listOf(hint::Kind::Idle), sorted({"none", "ended-yesterday", "tomorrow-9am", "day-after"}));
    // Building and reading the list showed no dialog.
    QVERIFY(script.shown().isEmpty());
}

void TestHints::postingWindow()
{
    ProgramFolder folder;
    auto &d = folder.db();
    testsupport::addBooking(d, "C1", T + 10.5 * kHour, T + 9, addSpace(d, "today"));
    testsupport::addBooking(d, "C2", T + 1, T + 9, addSpace(d, "tomorrow"));
    testsupport::addBooking(d, "C3", T + 9 + 23 * kHour, T + 30, addSpace(d, "day-9"));
    testsupport::addBooking(d, "C4", T + 10, T + 30, addSpace(d, "day-10"));
    testsupport::addBooking(d, "C5", T - 3, T + 30, addSpace(d, "running"));
    dlg::Script script;
    // With ten days, a start must lie from now up to but not including T + 10. Day-9 at 23:00 is
    // in and day-10 at midnight is out. The booking that started three days ago is out.
    QCOMPARE(listOf(hint::Kind::Posting), sorted({"today", "tomorrow", "day-9"}));
    // The days are read from the parameters each time the list runs.
    TfrmHintList form(hint::Kind::Posting);
    // Changing the parameter on a form already built still takes effect, here cutting the window
    // to today alone.
    SHHintDays = 1;
    form.ReadyData();
    QCOMPARE(listed(form), QStringList{"today"});
    // Eleven days takes in the start at T + 10. Pressing the query button reruns the list just as
    // ReadyData does.
    SHHintDays = 11;
    form.cmdQuery->click();
    QCOMPARE(listed(form), sorted({"today", "tomorrow", "day-9", "day-10"}));
}

void TestHints::expiryWindow()
{
    ProgramFolder folder;
    auto &d = folder.db();
    testsupport::addBooking(d, "C1", T - 30, T, addSpace(d, "today-midnight"));
    testsupport::addBooking(d, "C2", T - 30, T - 1 + 23 * kHour, addSpace(d, "yesterday-late"));
    testsupport::addBooking(d, "C3", T - 30, T + 9 + 0.5, addSpace(d, "day-9"));
    testsupport::addBooking(d, "C4", T - 30, T + 10, addSpace(d, "day-10"));
    dlg::Script script;
    // Expiry takes ends from today's midnight up to but not including T + DQHintDays. An end at
    // 23:00 yesterday is out, and so is one exactly ten days ahead.
    QCOMPARE(listOf(hint::Kind::Expiry), sorted({"today-midnight", "day-9"}));
    DQHintDays = 1;
    // One day keeps only the end at today's midnight and drops day-9 at T + 9.5.
    QCOMPARE(listOf(hint::Kind::Expiry), QStringList{"today-midnight"});
    SHHintDays = 1;   // the expiry reminder reads its own parameter
    DQHintDays = 30;
    QCOMPARE(listOf(hint::Kind::Expiry), sorted({"today-midnight", "day-9", "day-10"}));
}

void TestHints::disabledNeverListedAndListedOnce()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "off-idle", 0);
    // off-busy is disabled although its booking starts inside the posting window.
    const qint64 off = addSpace(d, "off-busy", 0);
    testsupport::addBooking(d, "C1", T + 1, T + 3, off);
    // Three bookings on one space must still give a single row.
    const qint64 twice = addSpace(d, "twice");
    testsupport::addBooking(d, "C2", T + 1, T + 3, twice);
    testsupport::addBooking(d, "C3", T + 2, T + 5, twice);
    // A newer line for a later contract: the start shown is that one's.
    testsupport::addBooking(d, "C4", T + 60, T + 90, twice);
    // A detail line with neither contract nor space must not add a row to any list.
    d.execute(QStringLiteral("insert into TContractDetail (MainID, GGPID) values (NULL, NULL)"));   // a stray line
    dlg::Script script;
    TfrmHintList form(hint::Kind::Posting);
    form.ReadyData();
    // Only enabled spaces are listed, and twice appears once although two of its starts fall in
    // the window.
    QCOMPARE(listed(form), QStringList{"twice"});
    QCOMPARE(form.DBGridEh2->displayText(0, form.DBGridEh2->findColumnByField("PubStart")),
             kToday.addDays(60).toString("yyyy-MM-dd"));
    // twice is busy tomorrow and off-idle is disabled, so nothing is idle.
    QCOMPARE(listOf(hint::Kind::Idle), QStringList());
    // twice's first booking ends at T + 3, inside the ten days, and still only one row comes back.
    QCOMPARE(listOf(hint::Kind::Expiry), QStringList{"twice"});
}

void TestHints::filtersAndColumns()
{
    ProgramFolder folder;
    auto &d = folder.db();
    // The quote in this name, like the one in space code A'1, tests filters on literal quote
    // characters.
    const qint64 saler = testsupport::addSalesperson(d, QStringLiteral("王'五"));
    addSpace(d, "A'1", 1, QStringLiteral("50%折扣路"));
    addSpace(d, "B_2", 1, QStringLiteral("人民路"));
    d.execute(QStringLiteral("update TGGP set SalerID=? where GGPCode='B_2'"), {saler});
    dlg::Script script;
    TfrmHintList form(hint::Kind::Idle);
    QCOMPARE(form.windowTitle(), QStringLiteral("广告位空闲报警提示"));
    QVERIFY(form.Button5->isVisibleTo(&form));
    form.ReadyData();
    QCOMPARE(listed(form), sorted({"A'1", "B_2"}));

    // Sets one filter box, reruns the query, keeps the codes listed, then clears the box so the
    // next filter runs alone.
    const auto run = [&](QLineEdit *box, const QString &text) {
        box->setText(text);
        form.cmdQuery->click();
        const QStringList out = listed(form);
        box->clear();
        return out;
    };
    // A quote, an underscore and a percent sign each match only the code or address that holds
    // them, so they act as plain characters and not as pattern wildcards.
    QCOMPARE(run(form.EditGGPCode, "'"), QStringList{"A'1"});
    QCOMPARE(run(form.EditGGPCode, "_"), QStringList{"B_2"});
    // The salesperson filter works through SalerID, which only B_2 was given.
    QCOMPARE(run(form.EditSalerName, "'"), QStringList{"B_2"});
    QCOMPARE(run(form.cmbAddress->lineEdit(), "%"), QStringList{"A'1"});
    // 位置 offers the areas but searches the address alone.
    QCOMPARE(form.cmbAddress->itemText(0), QStringLiteral("东区"));
    // Both spaces lie in 东区, yet typing the area finds neither.
    QCOMPARE(run(form.cmbAddress->lineEdit(), "东区"), QStringList());
    QVERIFY(script.shown().isEmpty());

    // Columns of each configuration.
    const auto shownCaptions = [](TfrmHintList &f) {
        QStringList out;
        for (int c : f.DBGridEh2->visibleColumns())
            out << f.DBGridEh2->column(c).caption;
        return out;
    };
    const QStringList common{"广告位编码", "所属区域", "广告位地址", "分类", "样式", "规格尺寸"};
    QCOMPARE(shownCaptions(form), common);
    TfrmHintList posting(hint::Kind::Posting), expiry(hint::Kind::Expiry);
    // The posting and expiry forms each add one date column after the shared six.
    QCOMPARE(shownCaptions(posting), common + QStringList{"上画时间"});
    QCOMPARE(shownCaptions(expiry), common + QStringList{"到期时间"});
    QCOMPARE(posting.windowTitle(), QStringLiteral("上画提醒"));
    QCOMPARE(expiry.windowTitle(), QStringLiteral("广告牌到期提醒"));
    // Button5 shows only on the idle form.
    QVERIFY(!posting.Button5->isVisibleTo(&posting));
    testsupport::grabIfAsked(&posting, QStringLiteral("shhint.png"));
}

void TestHints::commands()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 idle = addSpace(d, "idle");
    // The booking ended twenty days ago, so the space is idle. c is the id Button3 must hand to
    // the contract editor.
    const qint64 c = testsupport::addBooking(d, "C1", T - 40, T - 20, idle);
    QList<int> viewed, fresh;
    // Each opener records the id it receives instead of opening a window.
    openers::EditContract = [&](int id) { viewed << id; return false; };
    openers::ViewContract = nullptr;   // the command edits the contract
    openers::NewContractForGGP = [&](int id) { fresh << id; return true; };
    dlg::Script script;
    TfrmIdleHint form;
    // The buttons are enabled before any data is read.
    QVERIFY(form.Button3->isEnabled() && form.Button5->isEnabled());
    form.ReadyData();
    QCOMPARE(listed(form), QStringList{"idle"});
    form.Button3->click();
    QCOMPARE(viewed, QList<int>{int(c)});
    form.Button5->click();
    QCOMPARE(fresh, QList<int>{int(idle)});
    QString caption;
    // Button4 opens its window modally, so this handler is registered first. It reads the title
    // and closes the window, letting click return.
    testsupport::onNextModal([&](QWidget *w) {
        caption = w->windowTitle();
        w->close();
    });
    form.Button4->click();
    QCOMPARE(caption, QStringLiteral("合同排期状况表"));

    // With no booking lines left, the space has no contract. Button3 then shows a message instead
    // of calling the editor.
    d.execute(QStringLiteral("delete from TContractDetail"));
    form.ReadyData();
    form.Button3->click();
    QCOMPARE(script.texts(), QStringList{"该广告牌还没有合同信息！"});
}

void TestHints::dayCounts()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "off-free", 0);   // counted as idle, though no list shows it
    testsupport::addBooking(d, "C1", T + 7, T + 40, addSpace(d, "starts-in-7"));
    testsupport::addBooking(d, "C2", T - 40, T + 3, addSpace(d, "ends-in-3"));
    testsupport::addBooking(d, "C3", T + 10, T + 40, addSpace(d, "starts-in-10"));
    // Only C1 stays unfinished, which gives the unfinished count of one.
    d.execute(QStringLiteral("update TContract set FinStu=1 where BillID<>'C1'"));
    // Adds a prospective client with a track date as a day number and a track status. A null
    // status is what a never-tracked client has.
    const auto prospect = [&](const char *name, double track, QVariant stu) {
        d.execute(QStringLiteral("insert into TBuy (Name, ClientType, TrackDate, TrackStu) values (?,0,?,?)"),
                  {QString::fromUtf8(name), track, stu});
    };
    prospect("last week, open", T - 7, 0);
    prospect("today 18:00, open", T + 0.75, 0);
    prospect("tomorrow, open", T + 1, 0);
    prospect("last week, deal", T - 7, 1);
    prospect("last week, given up", T - 7, 2);
    prospect("never tracked", 0, QVariant());   // what the customer editor leaves

    // A client is due with status 0 and a track date of today or earlier. So the 18:00 one counts,
    // while tomorrow's, the closed ones and the never-tracked one do not. Expiring counts
    // ends-in-3. Posting counts starts-in-7 but not starts-in-10 at exactly T + 10.
    const hint::DayCounts c = hint::CountDayHints(d, kToday);
    QCOMPARE(c.unfinishedContracts, qint64(1));
    QCOMPARE(c.dueClients, qint64(2));
    QCOMPARE(c.idleSpaces, qint64(3));   // off-free, starts-in-7, starts-in-10
    QCOMPARE(c.expiringSpaces, qint64(1));
    QCOMPARE(c.postingSpaces, qint64(1));

    // Ten days whatever the parameters: a posting reminder of 3 days does not list the
    // start in 7 days that the count holds.
    SHHintDays = 3;
    QCOMPARE(listOf(hint::Kind::Posting), QStringList());
    SHHintDays = 30;
    // Thirty days lists both future starts, while the count stays at one.
    QCOMPARE(listOf(hint::Kind::Posting), sorted({"starts-in-7", "starts-in-10"}));
    QCOMPARE(hint::CountDayHints(d, kToday).postingSpaces, qint64(1));
}

void TestHints::nothingDueShowsNothing()
{
    ProgramFolder folder;
    auto &d = folder.db();
    // The booking covers today and ends past ten days, and its contract is marked finished, so no
    // count is above zero.
    testsupport::addBooking(d, "C1", T - 10, T + 60, addSpace(d, "busy"));
    d.execute(QStringLiteral("update TContract set FinStu=1"));
    dlg::Script script;
    // Counting top-level widgets before and after shows that no window was created, even briefly.
    const int before = QApplication::topLevelWidgets().size();
    QCOMPARE(ShowDayHint(), nullptr);
    // Lets posted events run before counting again.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::topLevelWidgets().size(), before);
    QVERIFY(script.shown().isEmpty());
}

void TestHints::oneKindDueOneLine()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "a");
    // b is disabled but still counted, which gives the two in the label.
    addSpace(d, "b", 0);
    openers::ShowContractTrack = [] {};
    openers::ShowPreClientList = [] {};
    dlg::Script script;
    std::unique_ptr<TfrmHint> hint(ShowDayHint());
    QVERIFY(hint);
    QVERIFY(hint->isVisible());
    // Only the idle count is above zero, so the label has one line and only SpeedButton3 is
    // enabled.
    QCOMPARE(hint->lblWarn->text(), QStringLiteral("您有 2 个广告位处于空闲状态!"));
    QVERIFY(hint->SpeedButton3->isEnabled());
    for (QToolButton *b : {hint->SpeedButton1, hint->SpeedButton2, hint->SpeedButton4, hint->SpeedButton5})
        QVERIFY(!b->isEnabled());
    QCOMPARE(hint->SpeedButton3->text(), QStringLiteral("空闲\n提醒"));
    QCOMPARE(hint->windowTitle(), QStringLiteral("当日事务提醒"));
    QVERIFY(hint->windowFlags() & Qt::FramelessWindowHint);
    // The masked window type is Tool alone.
    QCOMPARE(hint->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    testsupport::grabIfAsked(hint.get(), QStringLiteral("dayhint.png"));

    // Each press opens a new idle alarm; the reminder stays.
    hint->SpeedButton3->click();
    hint->SpeedButton3->click();
    int alarms = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmIdleHint *>(w) && w->isVisible())
            ++alarms;
    QCOMPARE(alarms, 2);
    QVERIFY(hint->isVisible());
    // Closes the alarms so they do not stay open into later tests.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmIdleHint *>(w))
            w->close();

    // Closing hides it.
    hint->SpeedButton6->click();
    QVERIFY(!hint->isVisible());
}

void TestHints::dailyReminderFromTheMainWindow()
{
    ProgramFolder folder;
    auto &d = folder.db();
    testsupport::writeFile(AppFile("NotFirst.txt"), {});
    // The booking starts at T + 2. So the space is idle now and posts soon, and its contract has
    // no FinStu set.
    testsupport::addBooking(d, "C1", T + 2, T + 15, addSpace(d, "soon"));   // unfinished, posting soon
    // A client tracked today with status 0 is due.
    d.execute(QStringLiteral("insert into TBuy (Name, ClientType, TrackDate, TrackStu) values ('乙', 0, ?, 0)"), {T});
    dlg::Script script;
    RegisterMainOpeners();
    TfrmOrvexMain main;
    main.show();
    main.FormShow();
    // Counted in a worker, shown when the counts arrive.
    QTRY_VERIFY(main.findChild<TfrmHint *>());
    TfrmHint *hint = main.findChild<TfrmHint *>();
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->parentWidget(), &main);   // it stays above the main window
    // At the bottom right of the screen.
    const QRect screen = hint->screen()->availableGeometry();
    QVERIFY(qAbs(hint->frameGeometry().right() - screen.right()) < 20);
    QVERIFY(qAbs(hint->frameGeometry().bottom() - screen.bottom()) < 20);
    // Four lines in the order contracts, clients, idle and posting. Nothing expires, so there is
    // no expiry line.
    QCOMPARE(hint->lblWarn->text().split('\n'),
             (QStringList{"您有 1 条未完成合同记录需要立即跟踪!", "您有 1 条顾客记录需要立即跟踪!",
                          "您有 1 个广告位处于空闲状态!", "您有 1 个广告位即将上画!"}));
    QVERIFY(!hint->SpeedButton4->isEnabled());
    // Its buttons open the reminders as child windows of the main window.
    hint->SpeedButton5->click();
    // The first sub-window of the MDI area.
    QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
    QVERIFY(qobject_cast<TfrmSHHint *>(main.mdiArea()->subWindowList()[0]->widget()));
    // And the menu reaches the status query and the three reminders.
    for (MainCommand c : {MainCommand::GGPStu, MainCommand::IdleHint, MainCommand::DQHint, MainCommand::SHHint})
        QVERIFY(main.commandAction(c)->isEnabled());
    main.runCommand(MainCommand::GGPStu);
    main.runCommand(MainCommand::DQHint);
    main.runCommand(MainCommand::SHHint);   // the open one comes to the front
    // Three sub-windows: status, expiry and the posting one opened earlier, with no second posting
    // copy.
    QCOMPARE(main.mdiArea()->subWindowList().size(), 3);
    QVERIFY(script.shown().isEmpty());
    main.mdiArea()->closeAllSubWindows();
    // Clears every command opener and the day-hint opener, so none is left pointing at main once
    // it is destroyed.
    for (int i = 0; i < kMainCommandCount; ++i)
        RegisterOpener(MainCommand(i), nullptr);
    ShowDayHintOpener = nullptr;
}

void TestHints::missingDatabase()
{
    // Passing false builds the folder with no database.
    ProgramFolder folder(false);
    dlg::Script script;
    QVERIFY(!DM || !DM->connected());
    // Without a database the daily reminder returns nothing and shows no message. The idle
    // reminder reports the read error instead.
    QCOMPARE(ShowDayHint(), nullptr);
    QVERIFY(script.shown().isEmpty());
    QVERIFY(!ShowIdleHint());
    QCOMPARE(script.texts(), QStringList{"读取数据发生错误！"});
    TfrmHintList bare(hint::Kind::Expiry);   // builds without a database
    // ReadyData still returns true with no connection.
    QVERIFY(bare.ReadyData());
}

void TestHints::reminderWhenCountsArrive_data()
{
    QTest::addColumn<QString>("meanwhile");   // what happens before the counts arrive
    QTest::addColumn<bool>("shown");
    // Each row makes one change between starting the count and its arrival. Only the row that
    // changes nothing expects the reminder.
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("main window closed") << "close" << false;
    QTest::newRow("database closed") << "database" << false;
    QTest::newRow("main window gone") << "delete" << false;
}

// The program's reminder is counted in a worker on a connection of its own and shown
// when the counts arrive, only while the program still runs with its database.
void TestHints::reminderWhenCountsArrive()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, shown);
    ProgramFolder folder;
    auto &d = folder.db();
    testsupport::addBooking(d, "C1", T + 2, T + 15, addSpace(d, "soon"));
    testsupport::writeFile(AppFile("NotFirst.txt"), {});
    dlg::Script script;
    ShowDayHintOpener = nullptr;   // the main window's own first show counts nothing here
    auto main = std::make_unique<TfrmOrvexMain>();
    main->show();
    // Starts the count in a worker owned by main. Nothing is shown before the result comes back.
    ShowDayHintWhenCounted();
    QVERIFY(!main->findChild<TfrmHint *>());   // not before the counts
    auto *worker = main->findChild<hint::DayCountWorker *>();
    QVERIFY(worker);
    if (meanwhile == "close")
        main->close();
    else if (meanwhile == "database")
        DM->closeConnection();
    else if (meanwhile == "delete")
        main.reset();   // interrupts and waits for the worker
    // While main exists, waits up to twenty seconds for the worker to finish. After reset there is
    // no main to search.
    if (main)
        QVERIFY(worker->wait(20000));
    // Gives the worker's result time to be delivered through the event loop.
    QTest::qWait(50);
    TfrmHint *hint = main ? main->findChild<TfrmHint *>() : nullptr;
    QCOMPARE(bool(hint), shown);
    if (shown) {
        QVERIFY(hint->isVisible());
        // No client line appears, since no client was added.
        QCOMPARE(hint->lblWarn->text().split('\n'),
                 (QStringList{"您有 1 条未完成合同记录需要立即跟踪!", "您有 1 个广告位处于空闲状态!",
                              "您有 1 个广告位即将上画!"}));
        QTRY_VERIFY(!main->findChild<hint::DayCountWorker *>());   // the worker is gone
    }
}

// The worker's connection gets what the program's connection gets at open: on a
// database without the bookings table (as an older one opened read-only is), the
// stand-in that the counts read.
void TestHints::workerConnectionOfAnOlderDatabase()
{
    ProgramFolder folder(false);
    const QString path = folder.file("DB/ZYDB.dat");
    {
        // Opened in its own scope, so this handle closes before the worker opens the same file.
        auto d = db::Database::open(path, db::Database::configuredKey());
        const qint64 idle = addSpace(*d, "idle");
        testsupport::addBooking(*d, "C1", T - 40, T - 20, idle);
        testsupport::dropBookings(*d);
    }
    const auto counts = testsupport::dayCountsFromWorker(path, kToday);
    QVERIFY(counts);
    // The idle space and the unfinished contract are still counted through the worker's own
    // connection.
    QCOMPARE(counts->idleSpaces, qint64(1));
    QCOMPARE(counts->unfinishedContracts, qint64(1));
}

QTEST_MAIN(TestHints)
#include "tst_hints.moc"
