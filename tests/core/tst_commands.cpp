// The main window as the program builds it, driven through its menus: every enabled
// command opens its window (child windows once, modal ones until closed), the
// disabled ones are exactly those whose windows do not exist yet, and nothing that
// a command opens asks an unexpected question or destroys data. The session runs on a
// fresh database and on one of the first release brought up to date when it opens,
// with the same results.
#include "testsupport.h"

#include "DateTime.h"
#include "Shell.h"
#include "porvex_openers.h"
#include "uBackupMenu.h"
#include "uEMap.h"
#include "uHint.h"
#include "uMain.h"
#include "uDM.h"
#include "uPub.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

using C = MainCommand;

// Commands whose windows are not built yet. Registering an opener for one of them
// makes commandStates fail: move the command into kOpens with what it opens.
const QList<MainCommand> kNotBuilt = {
};

enum class Opens {
    Boxes,   // only message boxes and file dialogs
    Modal,   // a modal window, closed again by the test
    Child,   // a child window of the main window, one at most
};

struct Expected {
    MainCommand command;
    const char *menuText;
    Opens opens;
    const char *windowClass;   // Modal, Child
    const char *caption;       // Modal, Child
    QStringList shows = {};    // texts of the seeded rows that its lists must show
    QStringList hides = {};    // texts that its lists must not show
};

const Expected kOpens[] = {
    {C::Backup, "备份数据库(&B)", Opens::Boxes, "", ""},
    {C::Restore, "还原数据库(&R)", Opens::Boxes, "", ""},
    {C::PassSet, "设置登陆密码", Opens::Modal, "TfrmPassSet", "参数修改密码设置"},
    {C::ExcelLoadIn, "期初媒体Excel导入", Opens::Modal, "TfrmExcelLoadIn", "Excel数据导入工具"},
    {C::ParaSet, "系统参数设置", Opens::Modal, "TfrmParaSet", "参数设置"},
    {C::ReBulid, "系统重建", Opens::Modal, "TfrmReBulid", "系统重建"},
    {C::GGPStu, "广告位状态查询", Opens::Child, "TfrmGGPStu", "广告牌状态", {"灯箱"}},
    {C::SHHint, "上画提醒", Opens::Child, "TfrmSHHint", "上画提醒"},
    {C::IdleHint, "空闲报警", Opens::Child, "TfrmIdleHint", "广告位空闲报警提示"},
    {C::DQHint, "到期提醒", Opens::Child, "TfrmDQHint", "广告牌到期提醒"},
    {C::ContractList, "合同管理", Opens::Child, "TfrmContract", "合同登记与管理", {"C000000000001", "华东广告"}},
    {C::ContractTrack, "合同回款跟踪", Opens::Child, "TfrmContractTrack", "合同回款跟踪", {"C000000000001", "1200.00"}},
    {C::ClientAly, "客户分析", Opens::Child, "TfrmClientAly", "客户分析", {"华东广告", "C000000000001"}},
    {C::SaleCountSaler, "业务员业绩统计", Opens::Child, "TfrmSaleCountSaler", "按业务员统计营业额", {"王小明", "C000000000001"}},
    {C::SaleCountGGP, "广告位业绩统计", Opens::Child, "TfrmSaleCountGGP", "按广告位统计业绩", {"A-01", "C000000000001"}},
    {C::SaleCountTime, "时间段业绩统计", Opens::Child, "TfrmSaleCountTime", "按时间段统计业绩", {"1200.00"}},
    {C::Operators, "业务员信息", Opens::Modal, "TfrmOperator", "业务员信息管理", {"销售部", "王小明"}},
    {C::ClientList, "客户信息", Opens::Modal, "TfrmCLientList", "客户信息管理", {"华东广告"}},
    {C::GGPMain, "广告位信息维护", Opens::Modal, "TfrmGGPMain", "广告位状态查询", {"灯箱", "A-01", "A-02"}},
    {C::SelfDefDataSet, "广告位自定义列设置", Opens::Modal, "TfrmSelfDefDataSet", "自定义数据列设置"},
    {C::ClientGGP, "为顾客指定演示介绍广告位", Opens::Child, "TfrmClientGGP",
     "为顾客指定演示介绍广告位{这里设置的数据仅当参数设置中，按顾客过滤设置为[启动选择目标顾客]的时候生效}"},
    // A formal customer has no follow-up due.
    {C::PreClientList, "潜在顾客跟踪", Opens::Child, "TfrmPreClientList", "潜在顾客跟踪", {}, {"华东广告"}},
    {C::YXClassBase, "意向等级设置", Opens::Modal, "TfrmYXClassBase", "意向等级定义"},
};

const Expected *expectedFor(MainCommand command)
{
    for (const Expected &e : kOpens)
        if (e.command == command)
            return &e;
    return nullptr;
}

// Every text that the item views (lists, grids, trees) inside form display.
QStringList viewTexts(QWidget *form)
{
    QStringList out;
    std::function<void(QAbstractItemModel *, const QModelIndex &)> walk = [&](QAbstractItemModel *model,
                                                                               const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row)
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                out << model->data(index, Qt::DisplayRole).toString();
                if (column == 0 && model->hasChildren(index))
                    walk(model, index);
            }
    };
    for (QAbstractItemView *view : form->findChildren<QAbstractItemView *>())
        if (view->model())
            walk(view->model(), {});
    return out;
}

// Closes every modal window that appears while it exists, and remembers what it
// closed. A window that will not close within the time limit ends the test run
// instead of hanging it.
class ModalCloser {
public:
    struct Seen {
        QString windowClass;
        QString caption;
        QStringList texts;   // what its lists showed
    };

    ModalCloser()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(10);
    }

    const QList<Seen> &seen() const { return m_seen; }

private:
    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // A progress box is the command's own work under way, not a window it opened: it
        // closes by itself when the work ends (closing it would be pressing 取消).
        if (!modal || qobject_cast<QProgressDialog *>(modal))
            return;
        if (m_clock.elapsed() > 30000)
            qFatal("modal window %s (%s) does not close", modal->metaObject()->className(),
                   qPrintable(modal->windowTitle()));
        if (!m_closing.contains(modal)) {
            m_closing << modal;
            m_seen << Seen{QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                          viewTexts(modal)};
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QList<QPointer<QWidget>> m_closing;
    QList<Seen> m_seen;
};

QString nameOf(MainCommand command)
{
    const Expected *e = expectedFor(command);
    return e ? QString::fromUtf8(e->menuText) : QStringLiteral("command %1").arg(int(command));
}

QList<QMdiSubWindow *> childrenOfClass(const char *windowClass)
{
    QList<QMdiSubWindow *> out;
    for (QMdiSubWindow *sub : frmOrvexMain->mdiArea()->subWindowList(QMdiArea::CreationOrder))
        if (sub->widget() && qstrcmp(sub->widget()->metaObject()->className(), windowClass) == 0)
            out << sub;
    return out;
}

void closeChildren()
{
    frmOrvexMain->mdiArea()->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

qint64 count(db::Database &d, const char *table)
{
    return d.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toLongLong();
}

// A department with a salesperson, a class with two spaces, a customer and a
// contract with one line on the first space.
void seed(db::Database &d)
{
    d.execute("insert into TDepart (DepartName) values ('销售部')");
    const qint64 depart = d.lastInsertId();
    d.execute("insert into TEmployee (Name, Code, DepartID, WorkStu, IsSystemUser, Sex) values (?, ?, ?, 0, 0, 0)",
              {QStringLiteral("王小明"), QStringLiteral("WXM"), depart});
    const qint64 saler = d.lastInsertId();
    d.execute("insert into TGGPClass (TypeCode, TypeName, ParTypeCode, nLeveal) values ('0001', '灯箱', '', 1)");
    d.execute("insert into TGGP (ClassCode, GGPCode, MideaType, Address, Price, Unit, UseStu, SalerID)"
              " values ('0001', 'A-01', '灯箱', '人民路口', 1200, 1, 0, ?)",
              {saler});
    const qint64 space = d.lastInsertId();
    d.execute("insert into TGGP (ClassCode, GGPCode, MideaType, Address, Price, Unit, UseStu, SalerID)"
              " values ('0001', 'A-02', '灯箱', '东门广场', 800, 1, 0, ?)",
              {saler});
    d.execute("insert into TBuy (Name, Code, ClientType, UserType, SalerID) values ('华东广告', 'HDGG', 1, 0, ?)",
              {saler});
    const qint64 customer = d.lastInsertId();
    const double today = dt::fromDate(Clock::today());
    d.execute("insert into TContract (BillID, RecDate, ClientID, SalerID, PubStart, PubEnd, Total, FinStu)"
              " values ('C000000000001', ?, ?, ?, ?, ?, 1200, 0)",
              {today, customer, saler, today, today + 30});
    const qint64 contract = d.lastInsertId();
    d.execute("insert into TContractDetail (MainID, GGPID, GGPCode, GGPName, Unit, Price, Qty, Total)"
              " values (?, ?, 'A-01', '人民路口', 1, 1200, 1, 1200)",
              {contract, space});
}

// The first release's database holds the same rows (tests/fixtures/README.md), with a
// second customer; its contract is moved to today as the seed has it.
void useFirstRelease(testsupport::ProgramFolder &folder)
{
    testsupport::useReleasedDatabase(folder, QStringLiteral("ZYDB-2026121201.dat"));
    folder.dm = std::make_unique<TDM>();
    folder.dm->DataModuleCreate();
    const QDate today = Clock::today();
    const double day = dt::fromDate(today);
    folder.db().execute("update TContract set RecDate=?, PubStart=?, PubEnd=?, OcrYear=?, OcrQuarter=?, OcrMonth=?",
                        {day, day, day + 30, today.toString("yyyy"),
                         QStringLiteral("0%1").arg((today.month() + 2) / 3), today.toString("MM")});
}

bool onFirstRelease()
{
    return QByteArray(QTest::currentDataTag()) == "first release";
}

}  // namespace

class TstCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void commandStates();
    void enabledCommandOpens_data();
    void enabledCommandOpens();
    void everyCommandInOneSession_data();
    void everyCommandInOneSession();
    void eMapIsTheFirstChild();
    void everyCommandWithoutDatabase();

private:
    // Runs the command from its menu item with the modal closer on guard; what it
    // closed is returned.
    QList<ModalCloser::Seen> trigger(QAction *action);
    void checkCommand(const Expected &expected);

    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    std::unique_ptr<dlg::Script> m_script;
    std::unique_ptr<shell::Recorder> m_shell;
    std::unique_ptr<TfrmOrvexMain> m_main;
    bool m_restoreEnded = false;
};

void TstCommands::init()
{
    if (onFirstRelease()) {
        m_folder = std::make_unique<testsupport::ProgramFolder>(false);
        useFirstRelease(*m_folder);
    } else {
        m_folder = std::make_unique<testsupport::ProgramFolder>();
        seed(m_folder->db());
    }
    testsupport::writeFile(AppFile("NotFirst.txt"), {});
    m_script = std::make_unique<dlg::Script>();
    m_shell = std::make_unique<shell::Recorder>();
    m_restoreEnded = false;
    SetRestoreEndHook([this] { m_restoreEnded = true; });

    // As the program starts: openers, main window, the windows beside it, first show.
    RegisterMainOpeners();
    m_main = std::make_unique<TfrmOrvexMain>();
    CreateStartupWindows(*m_main);
    m_main->showMaximized();
    QTRY_VERIFY(m_main->isVisible());
    // Once painted and logged in, the e-map comes, then its view.
    QTRY_VERIFY(frmEMap && frmEMap->mapStarted());
    QCoreApplication::processEvents();
    QVERIFY(!m_main->terminated());
    QVERIFY2(m_script->shown().isEmpty(), qPrintable(m_script->texts().join(" | ")));
}

void TstCommands::cleanup()
{
    if (m_main)
        closeChildren();
    m_main.reset();
    for (int i = 0; i < kMainCommandCount; ++i)
        RegisterOpener(MainCommand(i), nullptr);
    SetRestoreEndHook({});
    m_shell.reset();
    m_script.reset();
    m_folder.reset();
}

void TstCommands::commandStates()
{
    QStringList wrong;
    for (int i = 0; i < kMainCommandCount; ++i) {
        const auto command = MainCommand(i);
        const bool built = expectedFor(command) != nullptr;
        QVERIFY2(built != kNotBuilt.contains(command),
                 qPrintable(QStringLiteral("command %1 must be either in kOpens or in kNotBuilt").arg(i)));
        QAction *menu = m_main->commandAction(command);
        QVERIFY(menu);
        if (menu->isEnabled() != built)
            wrong << QStringLiteral("%1 (%2)").arg(menu->text(), menu->isEnabled() ? "enabled" : "disabled");
        if (QAction *tool = m_main->toolAction(command))
            QCOMPARE(tool->isEnabled(), menu->isEnabled());
        if (const Expected *e = expectedFor(command))
            QCOMPARE(menu->text(), QString::fromUtf8(e->menuText));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
}

void TstCommands::enabledCommandOpens_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < std::size(kOpens); ++i)
        QTest::newRow(kOpens[i].menuText) << int(i);
}

void TstCommands::enabledCommandOpens()
{
    QFETCH(int, index);
    checkCommand(kOpens[index]);
}

void TstCommands::everyCommandInOneSession_data()
{
    QTest::addColumn<bool>("unused");
    QTest::newRow("fresh") << true;
    QTest::newRow("first release") << true;
}

void TstCommands::everyCommandInOneSession()
{
    // The daily reminder counts no formal customer as a follow-up.
    TfrmHint *hint = nullptr;
    QTRY_VERIFY((hint = m_main->findChild<TfrmHint *>()));
    QVERIFY2(!hint->lblWarn->text().contains(QStringLiteral("顾客记录")), qPrintable(hint->lblWarn->text()));

    // One after the other in the same main window, with the child windows left open.
    for (const Expected &e : kOpens) {
        checkCommand(e);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("in the session, at %1").arg(nameOf(e.command))));
    }
    // The main window closes with its child windows and nothing asks anything.
    m_script->clear();
    QVERIFY(m_main->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only the e-map stays: it lives as long as the program.
    QCOMPARE(childrenOfClass("TfrmEMap").size(), 1);
    QCOMPARE(frmOrvexMain->mdiArea()->subWindowList().size(), 1);
    QVERIFY2(m_script->shown().isEmpty(), qPrintable(m_script->texts().join(" | ")));
}

// The database could not be opened at start: every enabled command says so (or, for the
// restore, goes as far as its file dialog) and opens no window; the program runs on.
void TstCommands::everyCommandWithoutDatabase()
{
    closeChildren();
    m_main.reset();
    QVERIFY(QFile::remove(AppFile("DB/ZYDB.dat")));
    m_script->clear();
    DM->DataModuleCreate();
    QVERIFY(!DM->connected());
    m_main = std::make_unique<TfrmOrvexMain>();
    CreateStartupWindows(*m_main);
    m_main->showMaximized();
    QTRY_VERIFY(frmEMap && frmEMap->mapStarted());
    QCoreApplication::processEvents();

    for (int i = 0; i < kMainCommandCount; ++i) {
        const auto command = MainCommand(i);
        QAction *action = m_main->commandAction(command);
        if (!action->isEnabled())
            continue;
        const QString name = action->text();
        m_script->clear();
        const qsizetype children = frmOrvexMain->mdiArea()->subWindowList().size();
        const QList<ModalCloser::Seen> seen = trigger(action);
        QVERIFY2(seen.isEmpty(), qPrintable(name + ": opened " + (seen.isEmpty() ? QString() : seen[0].windowClass)));
        QVERIFY2(frmOrvexMain->mdiArea()->subWindowList().size() == children, qPrintable(name + ": opened a child window"));
        QVERIFY2(!m_main->terminated() && m_main->isVisible(), qPrintable(name));
        QVERIFY2(!m_restoreEnded, qPrintable(name));
        if (command == C::Restore) {
            // Nothing to read yet: the archive is chosen (here: the dialog is cancelled).
            QCOMPARE(m_script->shown().size(), 1);
            QCOMPARE(m_script->shown()[0].kind, dlg::Kind::OpenFile);
            continue;
        }
        QVERIFY2(m_script->texts() == QStringList{QStringLiteral("读取数据发生错误！")},
                 qPrintable(name + ": " + m_script->texts().join(" | ")));
    }
}

void TstCommands::eMapIsTheFirstChild()
{
    const QList<QMdiSubWindow *> children = frmOrvexMain->mdiArea()->subWindowList(QMdiArea::CreationOrder);
    QVERIFY(!children.isEmpty());
    QMdiSubWindow *map = children.first();
    QCOMPARE(map->widget()->metaObject()->className(), "TfrmEMap");
    QCOMPARE(map->pos(), QPoint(0, 0));
    // The size of MapPara.Ini's defaults, as far as the main window's work area has room...
    QCOMPARE(map->size(), QSize(1000, 660).boundedTo(frmOrvexMain->mdiArea()->viewport()->size()));
    QVERIFY(!QFile::exists(AppFile("MapPara.Ini")));   // ...which are not written unchanged
    QVERIFY(!(map->windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(!(map->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!map->close());   // a request to close it does nothing
    QVERIFY(map->isVisible());
}

QList<ModalCloser::Seen> TstCommands::trigger(QAction *action)
{
    ModalCloser closer;
    action->trigger();
    QCoreApplication::processEvents();
    return closer.seen();
}

void TstCommands::checkCommand(const Expected &e)
{
    QAction *action = m_main->commandAction(e.command);
    QVERIFY(action->isEnabled());
    db::Database &d = m_folder->db();
    const qint64 contracts = count(d, "TContract"), spaces = count(d, "TGGP"), staff = count(d, "TEmployee");
    m_script->clear();

    switch (e.opens) {
    case Opens::Boxes:
        if (e.command == C::Backup) {
            const QString target = m_folder->file("Bak/smoke");
            m_script->file(target);
            QVERIFY(trigger(action).isEmpty());
            QVERIFY(QFileInfo(target + ".GGBK").size() > 0);
            QCOMPARE(m_script->texts().last(), QStringLiteral("数据文件备份成功！"));
        } else {
            QCOMPARE(e.command, C::Restore);
            // Cancelled at the file dialog: nothing replaced, the program runs on.
            QVERIFY(trigger(action).isEmpty());
            QCOMPARE(m_script->shown().size(), 1);
            QCOMPARE(m_script->shown()[0].kind, dlg::Kind::OpenFile);
            QVERIFY(!m_restoreEnded);
            QVERIFY(DM->connected());
        }
        break;
    case Opens::Modal: {
        const QList<ModalCloser::Seen> seen = trigger(action);
        QVERIFY2(m_script->shown().isEmpty(), qPrintable(m_script->texts().join(" | ")));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].windowClass, QString::fromLatin1(e.windowClass));
        QCOMPARE(seen[0].caption, QString::fromUtf8(e.caption));
        for (const QString &text : e.shows)
            QVERIFY2(seen[0].texts.contains(text), qPrintable(text + " not listed"));
        QVERIFY(!QApplication::activeModalWidget());
        break;
    }
    case Opens::Child: {
        const qsizetype others = frmOrvexMain->mdiArea()->subWindowList().size();
        QVERIFY(trigger(action).isEmpty());
        QVERIFY2(m_script->shown().isEmpty(), qPrintable(m_script->texts().join(" | ")));
        QList<QMdiSubWindow *> open = childrenOfClass(e.windowClass);
        QCOMPARE(open.size(), 1);
        QCOMPARE(frmOrvexMain->mdiArea()->subWindowList().size(), others + 1);
        QMdiSubWindow *sub = open[0];
        QVERIFY(sub->isVisible());
        QCOMPARE(sub->windowTitle(), QString::fromUtf8(e.caption));
        QCOMPARE(frmOrvexMain->mdiArea()->activeSubWindow(), sub);
        const QStringList texts = viewTexts(sub->widget());
        for (const QString &text : e.shows)
            QVERIFY2(texts.contains(text), qPrintable(text + " not listed"));
        for (const QString &text : e.hides)
            QVERIFY2(!texts.contains(text), qPrintable(text + " listed"));

        // Again, from the menu and from the tool bar: the open one comes to the front.
        frmOrvexMain->mdiArea()->activatePreviousSubWindow();
        sub->showMinimized();
        QVERIFY(trigger(action).isEmpty());
        if (QAction *tool = m_main->toolAction(e.command))
            QVERIFY(trigger(tool).isEmpty());
        QCOMPARE(childrenOfClass(e.windowClass), open);
        QCOMPARE(frmOrvexMain->mdiArea()->subWindowList().size(), others + 1);
        QVERIFY(!sub->isMinimized());
        // Restored from minimized by its menu item (客户分析 has no tool button), the window
        // named is the active one, and the keyboard is in it, not in the map's filters.
        QTest::qWait(100);
        QCOMPARE(frmOrvexMain->mdiArea()->activeSubWindow(), sub);
        QVERIFY2(!frmEMap || !frmEMap->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString()));
        break;
    }
    }
    // Nothing the commands opened wrote or deleted business data.
    QCOMPARE(count(d, "TContract"), contracts);
    QCOMPARE(count(d, "TGGP"), spaces);
    QCOMPARE(count(d, "TEmployee"), staff);
    QVERIFY(m_shell->launches().isEmpty());
}

QTEST_MAIN(TstCommands)
#include "tst_commands.moc"
