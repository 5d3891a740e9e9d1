// The list windows as a user sees them, each with a list longer than its grid: the
// last row stays reachable above the footer whatever the window's height, no window
// is made so small that its grids show no row, the highlighted row is the current
// record after a delete, an edit brings the list back to the edited row, and a list's
// column layout is written when it ends, whether a child window or a dialog.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "RecordSet.h"
#include "uCLientList.h"
#include "uClientGGP.h"
#include "uContract.h"
#include "uContractTrack.h"
#include "uGGPMain.h"
#include "uListFrame.h"
#include "uMain.h"
#include "uPreClientList.h"
#include "uSaleCountGGP.h"
#include "uSaleCountSaler.h"
#include "uXZList.h"
#include "GGPFilterBoxes.h"
#include "Gbk.h"
#include "uPub.h"
#include "Shell.h"

#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>

using testsupport::ProgramFolder;

namespace {

const int kRows = 60;

// A company with kRows of everything the lists show: spaces (each with a maintenance
// record), salespeople, customers with a contract each (one line, one payment) and
// prospects.
void fill(db::Database &d)
{
    db::Transaction transaction(d);
    const double today = dt::fromDate(QDate::currentDate());
    for (int i = 0; i < kRows; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode, MideaType, MideaStyle, AreaClass, Address, "
                                 "Price, Unit, UseStu) values ('0001', ?, '路牌', '单面', '东区', ?, 100, 0, 1)"),
                  {QStringLiteral("S-") + n, QStringLiteral("人民路%1号").arg(n)});
        const qint64 space = d.lastInsertId();
        d.execute(QStringLiteral("insert into TXZDetail (GGPID, OcrTime, XZContent, Recorder) values (?, ?, ?, -1)"),
                  {space, today - i / 10.0, QStringLiteral("刷漆") + n});
        const qint64 saler = testsupport::addSalesperson(d, QStringLiteral("业务员") + n, QStringLiteral("YW") + n);
        const qint64 client = testsupport::addCustomer(d, QStringLiteral("客户") + n);
        d.execute(QStringLiteral("update TBuy set Code=? where ID=?"), {QStringLiteral("KH") + n, client});
        d.execute(QStringLiteral("insert into TBuyLinker (MainID, Name) values (?, '联系人')"), {client});
        const QString bill = QStringLiteral("C2024010100") + n;
        d.execute(QStringLiteral("insert into TContract (BillID, RecDate, ClientID, SalerID, Total, PreTotal, FinStu, "
                                 "PubStart, PubEnd) values (?, ?, ?, ?, 100, 100, 0, ?, ?)"),
                  {bill, today - i / 10.0, client, saler, today, today + 30});
        const qint64 contract = d.lastInsertId();
        d.execute(QStringLiteral("insert into TContractDetail (MainID, GGPID, GGPCode, Price, Qty, Total) "
                                 "values (?, ?, ?, 100, 1, 100)"),
                  {contract, space, QStringLiteral("S-") + n});
        d.execute(QStringLiteral("insert into TContractHK (BillID, MainBillID, ClientID, HKTotal, OcrTime) "
                                 "values (?, ?, ?, 10, ?)"),
                  {QStringLiteral("H") + n, bill, client, today});
        d.execute(QStringLiteral("insert into TBuy (Name, Code, ClientType, TrackStu, TrackDate, YXClass, RecordDate, Mobile) "
                                 "values (?, ?, 0, 0, ?, 0, ?, '13900000000')"),
                  {QStringLiteral("意向") + n, QStringLiteral("YX") + n, today - 1, today - i / 10.0});
    }
    transaction.commit();
}

// A program folder with the company in it.
struct Company {
    ProgramFolder folder;
    Company() { fill(folder.db()); }
};

// The list windows, each made and loaded as its opener does.
struct ListWindow {
    QString name;
    std::function<QWidget *()> make;
};

QVector<ListWindow> listWindows()
{
    return {
        {QStringLiteral("合同管理"), [] { auto *w = new TfrmContract; w->ReadyData(); return w; }},
        {QStringLiteral("合同回款跟踪"), [] { auto *w = new TfrmContractTrack; w->ReadyData(); return w; }},
        {QStringLiteral("按业务员统计"), [] { auto *w = new TfrmSaleCountSaler; w->ReadyData(); return w; }},
        {QStringLiteral("按广告位统计"), [] { auto *w = new TfrmSaleCountGGP; w->ReadyData(); return w; }},
        {QStringLiteral("客户信息管理"),
         [] { auto *w = new TfrmCLientList(TfrmCLientList::Mode::Manage); w->ReadyData(); return w; }},
        {QStringLiteral("潜在顾客跟踪"), [] { auto *w = new TfrmPreClientList; w->cmdQueryClick(); return w; }},
        {QStringLiteral("广告位目录"), [] { auto *w = new TfrmGGPMain; w->ReadyTree(); return w; }},
        {QStringLiteral("修整情况表"),
         [] {
             auto *w = new TfrmXZList;
             w->chkDate->setChecked(false);
             w->ReadyData();
             return w;
         }},
    };
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// What is wrong with how the grid shows its end: the last row hidden or cut off at
// the bottom while scrolled to the end, a scroll range that does not match the rows.
QString endFault(TDataGrid *grid)
{
    const int rows = grid->rowCount();
    const QScrollBar *bar = grid->verticalScrollBar();
    const int viewport = grid->viewport()->height();
    if (bar->maximum() != std::max(0, grid->verticalHeader()->length() - viewport))
        return QStringLiteral("range %1 for %2 px of rows in %3 px").arg(bar->maximum())
            .arg(grid->verticalHeader()->length()).arg(viewport);
    if (bar->value() != bar->maximum())
        return QStringLiteral("scrolled to %1 of %2").arg(bar->value()).arg(bar->maximum());
    const QRect last = grid->visualRect(grid->model()->index(rows - 1, grid->visibleColumns().value(0)));
    if (last.bottom() >= viewport)
        return QStringLiteral("last row ends at %1 below %2").arg(last.bottom()).arg(viewport);
    return QString();
}

// What is wrong with a grid at its size: no room for a row, or the footer over the
// horizontal scroll bar.
QString sizeFault(TDataGrid *grid)
{
    const QRect viewport = grid->viewport()->geometry();
    if (viewport.height() < grid->dataRowHeight())
        return QStringLiteral("%1 px for the rows").arg(viewport.height());
    const QScrollBar *bar = grid->horizontalScrollBar();
    const int footerBottom = viewport.bottom() + (grid->hasFooter() ? grid->dataRowHeight() : 0);
    if (bar->isVisible() && footerBottom >= bar->mapTo(grid, QPoint(0, 0)).y())
        return QStringLiteral("footer over the scroll bar");
    return QString();
}

int rowOf(RecordSet &rows, const QString &field, const QVariant &value)
{
    for (int row = 0; row < rows.recordCount(); ++row)
        if (rows.value(row, field) == value)
            return row;
    return -1;
}

// The highlighted row of a grid, or -1.
int highlighted(TDataGrid *grid)
{
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// Presses the save button of the editor that opens next; one that stays open (its
// save refused) is closed, so that the test goes on to report it.
void saveNextEditor()
{
    testsupport::onNextModal([](QWidget *editor) {
        for (QPushButton *b : editor->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("保存(&S)") || b->text() == QStringLiteral("确认")) {
                b->click();
                break;
            }
        if (editor->isVisible())
            editor->close();
    });
}

}  // namespace

class TstListWindows : public QObject {
    Q_OBJECT
private slots:
    void lastRowStaysInViewWhenTheWindowGrows();
    void lastRowStaysInViewWhenMaximized();
    void noWindowHidesItsRows();
    void tiledWindowsKeepTheirRows();
    void arrangedWindowsKeepTheirMinimumSize_data();
    void arrangedWindowsKeepTheirMinimumSize();
    void deleteKeepsHighlightOnTheCurrentRecord_data();
    void deleteKeepsHighlightOnTheCurrentRecord();
    void editReturnsToTheEditedRow_data();
    void editReturnsToTheEditedRow();
    void listThatFailsToLoadIsFreed();
    void enterInAFilterBoxReadsOnce();
    void layoutIsWrittenWhenTheListEnds_data();
    void layoutIsWrittenWhenTheListEnds();
};

// Scrolled to the end, the window is made 1 px taller, then much taller: at every
// height the last row shows above the footer and the scroll bar reaches it.
void TstListWindows::lastRowStaysInViewWhenTheWindowGrows()
{
    Company company;
    QStringList faults;
    for (const ListWindow &lw : listWindows()) {
        std::unique_ptr<QWidget> window(lw.make());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
        const int width = window->width();
        const int least = window->minimumSizeHint().height();
        int longLists = 0;
        for (TDataGrid *grid : window->findChildren<TDataGrid *>())
            longLists += grid->isVisible() && grid->rowCount() >= kRows;
        QVERIFY2(longLists > 0, qPrintable(lw.name));
        for (int height = least; height < least + 400; height += 17) {
            for (int grow : {1, 7, 250}) {
                window->resize(width, height);
                settle();
                for (TDataGrid *grid : window->findChildren<TDataGrid *>())
                    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
                settle();
                window->resize(width, height + grow);
                settle();
                for (TDataGrid *grid : window->findChildren<TDataGrid *>()) {
                    if (!grid->isVisible() || grid->rowCount() == 0)
                        continue;
                    if (const QString fault = endFault(grid); !fault.isEmpty())
                        faults << QStringLiteral("%1 %2 %3→+%4: %5").arg(lw.name, grid->objectName())
                                      .arg(height).arg(grow).arg(fault);
                }
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 cases, e.g. %2").arg(faults.size())
                                              .arg(faults.mid(0, 6).join(QStringLiteral("; ")))));
}

// With its last row current, a list window of any height is maximized in the main
// window, at the default font and at a large one: the current row shows whole.
void TstListWindows::lastRowStaysInViewWhenMaximized()
{
    Company company;
    testsupport::writeFile(AppFile(QStringLiteral("NotFirst.txt")), {});
    dlg::Script script;
    shell::Recorder launched;
    const Opener dayHint = std::exchange(ShowDayHintOpener, nullptr);
    QStringList faults;
    int cases = 0;
    const QFont standard = QApplication::font();
    const auto restore = qScopeGuard([&] {
        QApplication::setFont(standard);
        ShowDayHintOpener = dayHint;
    });
    for (int points : {0, 14}) {
        if (points) {
            QFont large = standard;
            large.setPointSize(points);
            QApplication::setFont(large);
        }
        TfrmOrvexMain main;
        main.setGeometry(0, 0, 1366, 768);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        for (const ListWindow &lw : listWindows()) {
            QMdiSubWindow *sub = ShowMdiChild(lw.make());
            QVERIFY(sub);
            settle();
            const int least = sub->minimumSizeHint().height();
            for (int height = least; height <= main.mdiArea()->viewport()->height() + 100; height += 11) {
                sub->showNormal();
                sub->setGeometry(0, 0, sub->width(), height);
                settle();
                for (TDataGrid *grid : sub->widget()->findChildren<TDataGrid *>())
                    if (grid->isVisible() && grid->rowCount() > 0)
                        grid->setCurrentIndex(grid->model()->index(grid->rowCount() - 1, grid->visibleColumns().value(0)));
                settle();
                sub->showMaximized();
                settle();
                ++cases;
                for (TDataGrid *grid : sub->widget()->findChildren<TDataGrid *>()) {
                    if (!grid->isVisible() || grid->rowCount() == 0)
                        continue;
                    const QRect current = grid->visualRect(grid->currentIndex());
                    const int viewport = grid->viewport()->height();
                    if (current.top() < 0 || current.bottom() >= viewport)
                        faults << QStringLiteral("%1 %2 %3pt from %4 px: current row at %5..%6 in %7 px")
                                      .arg(lw.name, grid->objectName()).arg(points).arg(height)
                                      .arg(current.top()).arg(current.bottom()).arg(viewport);
                }
            }
            sub->close();
            settle();
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 of %2 cases, e.g. %3").arg(faults.size()).arg(cases)
                                              .arg(faults.mid(0, 6).join(QStringLiteral("; ")))));
}

// Made as small as it goes, at the default font and at a large one, every grid keeps
// a row and its scroll bar in view.
void TstListWindows::noWindowHidesItsRows()
{
    Company company;
    QStringList faults;
    const QFont standard = QApplication::font();
    for (int points : {0, 14}) {
        if (points) {
            QFont large = standard;
            large.setPointSize(points);
            QApplication::setFont(large);
        }
        for (const ListWindow &lw : listWindows()) {
            std::unique_ptr<QWidget> window(lw.make());
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            for (int height : {40, 120, 200, 280, 325}) {
                window->resize(window->width(), height);
                settle();
                if (height == 40)
                    testsupport::grabIfAsked(window.get(), QStringLiteral("smallest-%1-%2pt.png").arg(lw.name).arg(points));
                for (TDataGrid *grid : window->findChildren<TDataGrid *>())
                    if (grid->isVisible())
                        if (const QString fault = sizeFault(grid); !fault.isEmpty())
                            faults << QStringLiteral("%1 %2pt at %3 px: %4").arg(lw.name).arg(points).arg(height).arg(fault);
            }
        }
    }
    QApplication::setFont(standard);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 cases, e.g. %2").arg(faults.size())
                                              .arg(faults.mid(0, 6).join(QStringLiteral("; ")))));
}

// All list windows tiled in a low main window: each keeps a row of each grid in view,
// the area scrolling where they do not fit.
void TstListWindows::tiledWindowsKeepTheirRows()
{
    Company company;
    QMdiArea area;
    area.resize(1200, 210);
    for (const ListWindow &lw : listWindows())
        area.addSubWindow(lw.make())->show();
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.tileSubWindows();
    settle();
    QStringList faults;
    for (QMdiSubWindow *sub : area.subWindowList())
        for (TDataGrid *grid : sub->widget()->findChildren<TDataGrid *>())
            if (grid->isVisible())
                if (const QString fault = sizeFault(grid); !fault.isEmpty())
                    faults << QStringLiteral("%1 (%2 px high): %3").arg(sub->widget()->windowTitle()).arg(sub->height()).arg(fault);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

void TstListWindows::arrangedWindowsKeepTheirMinimumSize_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("windows");
    for (const char *command : {"水平排列(&H)", "垂直排列(&V)"})
        for (int windows : {2, 8, 12})
            QTest::addRow("%s, %d windows", command, windows) << QString::fromUtf8(command) << windows;
}

// 窗口 › 水平排列 and 垂直排列 in a main window of 1366×768: no list window is made smaller
// than it can be, none covers another, and where they do not fit the work area scrolls
// to each of them. Where they fit, together they fill the work area.
void TstListWindows::arrangedWindowsKeepTheirMinimumSize()
{
    QFETCH(QString, command);
    QFETCH(int, windows);
    Company company;
    testsupport::writeFile(AppFile(QStringLiteral("NotFirst.txt")), {});
    dlg::Script script;
    shell::Recorder launched;
    const Opener dayHint = std::exchange(ShowDayHintOpener, nullptr);
    const auto restore = qScopeGuard([&] { ShowDayHintOpener = dayHint; });

    TfrmOrvexMain main;
    main.setGeometry(0, 0, 1366, 768);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QVector<ListWindow> lists = listWindows();
    for (int i = 0; i < windows; ++i)
        ShowMdiChild(lists[i % lists.size()].make());
    settle();
    QAction *arrange = nullptr;
    for (QAction *menu : main.menuBar()->actions())
        if (menu->text() == QStringLiteral("窗口(&W)"))
            for (QAction *a : menu->menu()->actions())
                if (a->text() == command)
                    arrange = a;
    QVERIFY(arrange);
    arrange->trigger();
    settle();

    QMdiArea *area = main.mdiArea();
    const bool sideBySide = command.startsWith(QStringLiteral("垂直"));
    QStringList faults;
    QRect all;
    int leastAlong = 0;   // the windows' least extent added up along the arrangement
    const QList<QMdiSubWindow *> subs = area->subWindowList();
    QCOMPARE(subs.size(), windows);
    for (QMdiSubWindow *sub : subs) {
        const QString name = sub->widget()->windowTitle();
        const QSize least = sub->minimumSizeHint().expandedTo(sub->minimumSize());
        leastAlong += sideBySide ? least.width() : least.height();
        if (sub->width() < least.width() || sub->height() < least.height())
            faults << QStringLiteral("%1 %2×%3 below %4×%5").arg(name).arg(sub->width()).arg(sub->height())
                          .arg(least.width()).arg(least.height());
        for (TDataGrid *grid : sub->widget()->findChildren<TDataGrid *>())
            if (grid->isVisible())
                if (const QString fault = sizeFault(grid); !fault.isEmpty())
                    faults << QStringLiteral("%1: %2").arg(name, fault);
        for (QMdiSubWindow *other : subs)
            if (other != sub && other->geometry().intersects(sub->geometry()))
                faults << QStringLiteral("%1 over %2").arg(name, other->widget()->windowTitle());
        all |= sub->geometry();
    }
    // Each window can be scrolled into view.
    const QSize viewport = area->viewport()->size();
    const QScrollBar *down = area->verticalScrollBar();
    const QScrollBar *across = area->horizontalScrollBar();
    if (all.height() - viewport.height() > down->maximum() - down->minimum() ||
        all.width() - viewport.width() > across->maximum() - across->minimum())
        faults << QStringLiteral("%1×%2 of windows in %3×%4, scrolling %5×%6").arg(all.width()).arg(all.height())
                      .arg(viewport.width()).arg(viewport.height())
                      .arg(across->maximum() - across->minimum()).arg(down->maximum() - down->minimum());
    if ((all.height() > viewport.height() && !down->isVisible()) || (all.width() > viewport.width() && !across->isVisible()))
        faults << QStringLiteral("no scroll bar for %1×%2 of windows in %3×%4").arg(all.width()).arg(all.height())
                      .arg(viewport.width()).arg(viewport.height());
    // Windows that fit share the whole area.
    if (leastAlong <= (sideBySide ? area->maximumViewportSize().width() : area->maximumViewportSize().height()) &&
        all.size() != viewport)
        faults << QStringLiteral("%1×%2 of windows in %3×%4").arg(all.width()).arg(all.height())
                      .arg(viewport.width()).arg(viewport.height());
    // One above the other, or side by side.
    for (QMdiSubWindow *sub : subs)
        if (sideBySide ? sub->y() != all.y() : sub->x() != all.x())
            faults << QStringLiteral("%1 at %2,%3").arg(sub->widget()->windowTitle()).arg(sub->x()).arg(sub->y());
    testsupport::grabIfAsked(&main, QStringLiteral("arranged-%1-%2.png").arg(sideBySide ? "v" : "h").arg(windows));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults: %2").arg(faults.size())
                                              .arg(faults.mid(0, 8).join(QStringLiteral("; ")))));
}

void TstListWindows::deleteKeepsHighlightOnTheCurrentRecord_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("first") << 0;
    QTest::newRow("middle") << 5;
    QTest::newRow("last") << kRows - 1;
}

// After 删除 the row highlighted is the current record: the one after the deleted row
// (the one before it at the end), in the catalogue, the maintenance list and both lists
// of the demonstration spaces.
void TstListWindows::deleteKeepsHighlightOnTheCurrentRecord()
{
    QFETCH(int, row);
    Company company;
    company.folder.db().execute(QStringLiteral("delete from TContractDetail"));   // spaces in use stay
    dlg::Script script;

    auto check = [&](TDataGrid *grid, RecordSet &rows, const std::function<void()> &remove,
                     const QString &key = QStringLiteral("ID")) {
        grid->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid->window()));
        const int count = rows.recordCount();
        const int at = std::min(row, count - 1);   // "last" in a list that an earlier delete shortened
        rows.setRecNo(at);
        QCOMPARE(highlighted(grid), at);
        const qint64 next = rows.value(at + 1 < count ? at + 1 : at - 1, key).toLongLong();
        script.yes();
        script.clear();
        script.yes();
        remove();
        settle();
        QVERIFY2(script.texts().size() == 1, qPrintable(script.texts().join(QLatin1Char('|'))));
        QCOMPARE(rows.recordCount(), count - 1);
        QCOMPARE(rows.integer(key), next);
        QCOMPARE(highlighted(grid), rows.recNo());
        QCOMPARE(grid->currentIndex().row(), rows.recNo());
    };
    {
        TfrmGGPMain catalogue;
        QVERIFY(catalogue.ReadyTree());
        check(catalogue.DBGridEh2, catalogue.dsGGP(), [&] { catalogue.cmdDeleteClientClick(); });
    }
    {
        TfrmXZList maintenance;
        maintenance.chkDate->setChecked(false);
        QVERIFY(maintenance.ReadyData());
        check(maintenance.DBGridEh1, *maintenance.dsQuery(), [&] { maintenance.cmdDelClick(); });
    }
    {
        // The demonstration customers, the first of them with every space.
        db::Database &d = company.folder.db();
        d.execute(QStringLiteral("insert into NeedGLClient (ClientID, ClientName) select ID, Name from TBuy "
                                 "where ClientType=1"));
        d.execute(QStringLiteral("insert into NeedGLClientGGP (ClientID, GGPID) select (select min(ClientID) from "
                                 "NeedGLClient), ID from TGGP"));
        TfrmClientGGP demonstration;
        QVERIFY(demonstration.ReadyData());
        QCOMPARE(demonstration.customers().recordCount(), kRows);
        QCOMPARE(demonstration.spaces().recordCount(), d.scalar(QStringLiteral("select count(*) from TGGP")).toInt());
        check(demonstration.DBGridEh1, demonstration.spaces(), [&] { demonstration.Button3Click(); },
              QStringLiteral("rowid"));
        check(demonstration.DBGridEh2, demonstration.customers(), [&] { demonstration.Button4Click(); },
              QStringLiteral("ClientID"));
    }
}

void TstListWindows::editReturnsToTheEditedRow_data()
{
    QTest::addColumn<QString>("list");
    for (const char *name : {"合同管理", "合同回款跟踪", "客户信息管理", "潜在顾客跟踪", "广告位目录", "修整情况表"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

// An edit saved from row 40 reads the list again and stays on row 40's record.
void TstListWindows::editReturnsToTheEditedRow()
{
    QFETCH(QString, list);
    Company company;
    dlg::Script script;
    std::unique_ptr<QWidget> window;
    RecordSet *rows = nullptr;
    std::function<void()> edit;
    if (list == QStringLiteral("合同管理")) {
        auto *w = new TfrmContract;
        window.reset(w);
        w->ReadyData();
        rows = &w->list();
        edit = [w] { w->cmdEditClientClick(); };
    } else if (list == QStringLiteral("合同回款跟踪")) {
        auto *w = new TfrmContractTrack;
        window.reset(w);
        w->ReadyData();
        rows = &w->list();
        edit = [w] { w->Button7Click(); };
    } else if (list == QStringLiteral("客户信息管理")) {
        auto *w = new TfrmCLientList(TfrmCLientList::Mode::Manage);
        window.reset(w);
        w->ReadyData();
        rows = &w->list();
        edit = [w] { w->cmdEditClick(); };
    } else if (list == QStringLiteral("潜在顾客跟踪")) {
        auto *w = new TfrmPreClientList;
        window.reset(w);
        w->cmdQueryClick();
        rows = &w->list();
        edit = [w] { w->cmdEditClick(); };
    } else if (list == QStringLiteral("广告位目录")) {
        auto *w = new TfrmGGPMain;
        window.reset(w);
        w->ReadyTree();
        rows = &w->dsGGP();
        edit = [w] { w->cmdEditClientClick(); };
    } else {
        auto *w = new TfrmXZList;
        window.reset(w);
        w->chkDate->setChecked(false);
        w->ReadyData();
        rows = w->dsQuery();
        edit = [w] { w->cmdEditClick(); };
    }
    QVERIFY2(rows->recordCount() > 40, qPrintable(QString::number(rows->recordCount())));
    rows->setRecNo(40);
    const qint64 id = rows->integer(QStringLiteral("ID"));
    saveNextEditor();
    edit();
    QVERIFY2(script.texts().isEmpty(), qPrintable(script.texts().join(QLatin1Char('|'))));
    QCOMPARE(rows->recNo(), rowOf(*rows, QStringLiteral("ID"), id));
    QCOMPARE(rows->integer(QStringLiteral("ID")), id);
}

// A list whose loading fails says so and leaves no window behind.
void TstListWindows::listThatFailsToLoadIsFreed()
{
    dlg::Script script;
    QPointer<TfrmXZList> made;
    QVERIFY(!ShowNewListChild<TfrmXZList>([&](TfrmXZList &form) {
        made = &form;
        throw db::DbError(QStringLiteral("no such table: TXZDetail"), 1);
    }));
    QCOMPARE(script.texts(), QStringList{QStringLiteral("读取数据发生错误！")});
    QVERIFY(made.isNull());

    // One that gives up (having said why itself) gets no further message.
    QVERIFY(!ShowNewListChild<TfrmXZList>([&](TfrmXZList &form) {
        made = &form;
        return false;
    }));
    QCOMPARE(script.texts().size(), 1);
    QVERIFY(made.isNull());
}

void TstListWindows::enterInAFilterBoxReadsOnce()
{
    // The status query's 类型 box is an editable list box: Enter there read the list
    // two or three times (the box hands the key on and may take it as a choice).
    QWidget window;
    auto *grid = new TDataGrid(&window);
    TListFrame frame(&window, grid);
    auto *typed = ggpmain::FilterCombo(&window, 100);
    typed->addItems({QStringLiteral("灯箱"), QStringLiteral("路牌")});
    auto *fixed = new QComboBox(&window);
    fixed->addItems({QStringLiteral("全部"), QStringLiteral("空闲")});
    auto *text = new QLineEdit(&window);
    int reads = 0;
    frame.requeryOn({typed, fixed, text}, [&reads] { ++reads; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (const QString &entry : {QStringLiteral("路牌"), QStringLiteral("路"), QString()}) {
        reads = 0;
        typed->lineEdit()->setText(entry);
        typed->setFocus();
        QTest::keyClick(typed->lineEdit(), Qt::Key_Return);
        QCOMPARE(reads, 1);
        QCOMPARE(typed->currentText(), entry);   // what was typed is what the query reads
    }
    reads = 0;
    QTest::keyClick(text, Qt::Key_Enter);
    QCOMPARE(reads, 1);
    reads = 0;
    emit typed->activated(1);   // a choice from the box's list
    emit fixed->activated(1);
    QCOMPARE(reads, 2);
}

// How a list window ends.
enum class ListEnd { MdiChildClosed, DialogAccepted, DialogRejected, DialogClosed };

void TstListWindows::layoutIsWrittenWhenTheListEnds_data()
{
    QTest::addColumn<ListEnd>("end");
    QTest::newRow("child window closed") << ListEnd::MdiChildClosed;
    QTest::newRow("dialog accepted") << ListEnd::DialogAccepted;
    QTest::newRow("dialog rejected") << ListEnd::DialogRejected;
    QTest::newRow("dialog closed") << ListEnd::DialogClosed;
}

void TstListWindows::layoutIsWrittenWhenTheListEnds()
{
    QFETCH(ListEnd, end);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("DB")));
    const QString programPath = std::exchange(AppPath, folder.path());
    const auto restore = qScopeGuard([&] { AppPath = programPath; });
    const QString layout = AppFile(QStringLiteral("DB\\List.txt"));

    QMdiArea area;
    QDialog dialog;
    const bool isDialog = end != ListEnd::MdiChildClosed;
    QWidget *window = isDialog ? &dialog : new QWidget;
    auto *grid = new TDataGrid(window);
    grid->setColumns({GridColumn(QStringLiteral("Name"), QStringLiteral("名称"), 80)});
    (new TListFrame(window, grid))->keepLayout(QStringLiteral("DB\\List.txt"));
    QMdiSubWindow *sub = nullptr;
    if (isDialog) {
        dialog.show();
    } else {
        window->setAttribute(Qt::WA_DeleteOnClose);
        sub = area.addSubWindow(window);
        area.show();
        sub->show();
        sub->showMinimized();   // hidden for a while is not an end
        sub->showNormal();
    }
    settle();
    QVERIFY(!QFile::exists(layout));

    switch (end) {
    case ListEnd::MdiChildClosed: sub->close(); break;
    case ListEnd::DialogAccepted: dialog.accept(); break;
    case ListEnd::DialogRejected: dialog.reject(); break;
    case ListEnd::DialogClosed: dialog.close(); break;
    }
    QFile written(layout);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), gbk::encode(QStringLiteral("名称\r\n")));
    written.close();
    // Written once: nothing writes it again as the window goes.
    QVERIFY(written.remove());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    QVERIFY(!QFile::exists(layout));
}

QTEST_MAIN(TstListWindows)
#include "tst_listwindows.moc"
