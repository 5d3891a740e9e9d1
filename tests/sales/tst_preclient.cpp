// Prospects: the list's filters (the due rule first), the tracking records and what
// their results do, the editor's checks and its all-or-nothing save, the duplicate
// offer, and the intention levels.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "ClientRecord.h"
#include "PreClientData.h"
#include "uCLientList.h"
#include "uClientTrackEdit.h"
#include "uContractEdit.h"
#include "uMain.h"
#include "uOpeners.h"
#include "uPreClientList.h"
#include "uPreClientTrackEdit.h"
#include "uPub.h"
#include "uHintData.h"
#include "uYXClassBase.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>

namespace {

using testsupport::count;
using testsupport::onNextDialog;

// init pins the clock here, so "today" in every filter and dialog is this date, and at() counts
// from it.
const QDateTime kNow(QDate(2024, 6, 14), QTime(9, 0));   // a Friday morning

// The stored date-time value for kNow's date moved by days, at the given hour (midnight by
// default). at(-1) is 2024-06-13 00:00; at(0, 17) is today at 17:00.
double at(int days, int hour = 0)
{
    return dt::fromDateTime(QDateTime(kNow.date().addDays(days), QTime(hour, 0)));
}

// Tests fill it positionally as {name, trackStu, trackDate, yxClass, salerID, code, recordDate},
// so the field order matters.
struct Prospect {
    QString name;
    int trackStu = 0;
    double trackDate = 0;
    int yxClass = 0;
    // An empty QVariant stores no salesperson.
    QVariant salerID = QVariant();
    QString code = QString();
    // 0 means "registered yesterday"; addProspect puts in at(-1).
    double recordDate = 0;
};

// Writes a TBuy row as a prospect (ClientType 0) with a fixed mobile number, which the editor
// requires, and returns the new ID.
qint64 addProspect(db::Database &d, const Prospect &p)
{
    d.execute("insert into TBuy (Name, Code, ClientType, TrackStu, TrackDate, YXClass, SalerID, RecordDate, Mobile)"
              " values (?, ?, 0, ?, ?, ?, ?, ?, '13900000000')",
              {p.name, p.code, p.trackStu, p.trackDate, p.yxClass, p.salerID,
               p.recordDate ? p.recordDate : at(-1)});
    return d.lastInsertId();
}

// Writes one tracking record with an empty tracker. TrackResultDesp comes from effectOf(result),
// the same mapping trackResultTable checks (result 1 gives 已到店).
qint64 addTrack(db::Database &d, qint64 mainID, double date, const QString &desp, int result = 0)
{
    d.execute("insert into TPreClientDetail (MainID, TrackerName, TrackDesp, TrackDate, TrackResult,"
              " TrackResultDesp) values (?, '', ?, ?, ?, ?)",
              {mainID, desp, date, result, preclient::effectOf(result).resultDesp});
    return d.lastInsertId();
}

// The Name column of the list's record set, in the order the list holds it.
QStringList names(TfrmPreClientList &frm)
{
    return testsupport::columnTexts(frm.list(), "Name");
}

// Answers the next tracking dialog with a description and a result.
void answerTrackDialog(const QString &desp, int result, bool *refused = nullptr)
{
    // The handler runs once, on the next dialog opened. It checks the dialog's type and title
    // before filling it.
    onNextDialog([=](QWidget *w) {
        auto *dialog = qobject_cast<TfrmPreClientTrackEdit *>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("新增/修改潜在顾客跟踪记录"));
        dialog->EditDesp->setText(desp);
        // The result is picked by combo index, 0, 1 or 2 as trackResultTable_data pairs them.
        dialog->cmbJsStu1->setCurrentIndex(result);
        dialog->cmdEnsure->click();
        // When asked, records whether the dialog stayed open (its confirm was refused), then
        // rejects it so the modal call returns.
        if (refused) {
            *refused = dialog->isVisible();
            dialog->reject();
        }
    });
}

// A new prospect in the editor with the required boxes filled.
void fillRequired(TfrmClientTrackEdit &frm, const QString &name)
{
    // Name and mobile are the two boxes the editor refuses to save without.
    frm.EditName->setText(name);
    frm.EditMobile->setText("13800000000");
}

}  // namespace

class TstPreClient : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dueFilterWhenTheListOpens_data();
    void dueFilterWhenTheListOpens();
    void filterInterplay();
    void filterTextsAreLiteral_data();
    void filterTextsAreLiteral();
    void listColumnsAndTrackingPane();
    void deleteInList();
    void listFailureIsReported();
    void contractForProspect();
    void trackResultTable_data();
    void trackResultTable();
    void giveUpNeedsReason();
    void editorChecks_data();
    void editorChecks();
    void deleteRemovesOnlyTheNewestRecord();
    void saveIsAllOrNothing();
    void savesOfAnotherProgramAreNotMerged_data();
    void savesOfAnotherProgramAreNotMerged();
    void neverTrackedCustomer();
    void duplicateNameOffer();
    void takeOverFromCustomerPicker();
    void shortCodeFollowsName();
    void levelLines_data();
    void levelLines();
    void levelsRoundTrip();
    void levelsConfirmedUnchanged_data();
    void levelsConfirmedUnchanged();
    void levelsWriteFailureKeepsEverything();
    void missingDatabase();
    void screenshots();

private:
    // Valid only between init and cleanup, while m_folder exists.
    db::Database &db() { return m_folder->db(); }
    // A new program folder, and so a new database, for each test function and each data row.
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
};

// Qt Test calls init before every test function and every data row.
void TstPreClient::init()
{
    Clock::setFixed(kNow);
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    // Three levels, each followed by CR LF, the form storedLevels produces. Index 0 is 高, 1 is 中,
    // 2 is 低.
    YXClassList = QStringLiteral("高\r\n中\r\n低\r\n");
}

void TstPreClient::cleanup()
{
    // The folder is destroyed first, then the global levels and the clock are reset, so no test
    // sees another's state.
    m_folder.reset();
    YXClassList.clear();
    Clock::setFixed(QDateTime());
}

// ---------------------------------------------------------------- the list

void TstPreClient::dueFilterWhenTheListOpens_data()
{
    // A prospect is due when its status is 0 and its next date falls before tomorrow's midnight.
    // Today at midnight and at 17:00 count; tomorrow at 00:00 does not. Status 1 or 2 is never
    // due, however old the date.
    QTest::addColumn<int>("trackStu");
    QTest::addColumn<double>("trackDate");
    QTest::addColumn<bool>("listed");
    QTest::newRow("today at 17:00") << 0 << at(0, 17) << true;
    QTest::newRow("today at midnight") << 0 << at(0) << true;
    QTest::newRow("tomorrow at midnight") << 0 << at(1) << false;
    QTest::newRow("last week") << 0 << at(-7, 10) << true;
    QTest::newRow("last week, deal") << 1 << at(-7) << false;
    QTest::newRow("last week, given up") << 2 << at(-7) << false;
}

void TstPreClient::dueFilterWhenTheListOpens()
{
    QFETCH(int, trackStu);
    QFETCH(double, trackDate);
    QFETCH(bool, listed);
    // Positional Prospect: name, status, next date.
    addProspect(db(), {"意向客户甲", trackStu, trackDate});
    // A formal customer saved by the customer editor has no follow-up: never due.
    testsupport::addCustomer(db(), "正式客户乙");

    // ShowPreClientList opens the list as a top-level window and returns, and the loop then finds
    // it among the application's top-level widgets.
    QVERIFY(ShowPreClientList());
    TfrmPreClientList *frm = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if ((frm = qobject_cast<TfrmPreClientList *>(w)))
            break;
    QVERIFY(frm);
    // Closed whatever this row finds, so that a failing row fails alone.
    const auto closeList = qScopeGuard([frm] { delete frm; });
    QCOMPARE(frm->windowTitle(), QStringLiteral("潜在顾客跟踪"));
    // The list opens with 需立即跟踪 checked and the status box at 正在跟踪, so only due prospects show.
    QVERIFY(frm->chkNeedTrack->isChecked());
    QCOMPARE(frm->cmbTrackStu->currentText(), QStringLiteral("正在跟踪"));
    QCOMPARE(names(*frm), listed ? QStringList{"意向客户甲"} : QStringList{});
    // The daily reminder counts by the same rule.
    QCOMPARE(hint::CountDayHints(db(), Clock::today()).dueClients, listed ? 1 : 0);
}

void TstPreClient::filterInterplay()
{
    // Registered 200 days ago and due. 近登记 is not due for five more days, and 已成交客户 has status 1.
    addProspect(db(), {"早登记", 0, at(-3), 0, {}, {}, at(-200)});
    addProspect(db(), {"近登记", 0, at(5), 0, {}, {}, at(-2)});
    addProspect(db(), {"已成交客户", 1, at(-3), 0, {}, {}, at(-2)});
    TfrmPreClientList frm;
    // Querying with the opening filters lists only the due 早登记.
    frm.cmdQueryClick();
    QCOMPARE(names(frm), QStringList{"早登记"});

    // The two status conditions exclude each other.
    frm.cmbTrackStu->setCurrentIndex(1);
    // Status 1 with the due rule still on lists nothing, since the due rule needs status 0.
    frm.cmdQueryClick();
    QVERIFY(names(frm).isEmpty());

    // 登记期间 does not stay checked beside 需立即跟踪.
    frm.chkDate->click();
    // Clicking the registration period while the due filter is on leaves it unchecked.
    QVERIFY(!frm.chkDate->isChecked());

    // Checking 需立即跟踪 again resets the status.
    frm.chkNeedTrack->click();
    // The two clicks turn the due filter off and on again. Turning it on resets the status box to
    // index 0 and queries again: names shows the due prospect without another cmdQueryClick.
    frm.chkNeedTrack->click();
    QCOMPARE(frm.cmbTrackStu->currentIndex(), 0);
    QCOMPARE(names(frm), QStringList{"早登记"});

    // Without it: the registration period (the last 60 days) and every status.
    frm.chkNeedTrack->click();
    // With the due filter off, index 3 chooses every status.
    frm.cmbTrackStu->setCurrentIndex(3);
    frm.chkDate->click();
    QVERIFY(frm.chkDate->isChecked());
    // The period keeps the two prospects registered two days ago. 早登记, registered 200 days ago,
    // falls outside it.
    QCOMPARE(names(frm), (QStringList{"近登记", "已成交客户"}));
}

void TstPreClient::filterTextsAreLiteral_data()
{
    // Each typed text must match as plain text: quote, percent and underscore have no special
    // meaning.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("quote") << "'" << QStringList{"A'B"};
    // "%" finds only the name containing a percent sign, not 五折优惠.
    QTest::newRow("percent") << "%" << QStringList{"五折%优惠"};
    // "_" finds a_b but not axb, so it is no one-character wildcard.
    QTest::newRow("underscore") << "_" << QStringList{"a_b"};
    QTest::newRow("chinese") << "广告" << QStringList{"广告公司"};
    // Lowercase "ggx" finds the short code stored as "GGX".
    QTest::newRow("short code") << "ggx" << QStringList{"a_b"};
}

void TstPreClient::filterTextsAreLiteral()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    // Six prospects, all due yesterday. Only a_b gets the short code GGX, picked out by its first
    // two characters.
    for (const char *name : {"A'B", "五折%优惠", "五折优惠", "a_b", "axb", "广告公司"})
        addProspect(db(), {QString::fromUtf8(name), 0, at(-1), 0, {}, name[0] == 'a' && name[1] == '_' ? "GGX" : ""});
    TfrmPreClientList frm;
    frm.cmdQueryClick();
    QCOMPARE(frm.list().recordCount(), 6);
    frm.EditClientName->setText(typed);
    // Return in the name box runs the query.
    QTest::keyClick(frm.EditClientName, Qt::Key_Return);
    QCOMPARE(names(frm), expected);

    // The salesperson box the same way.
    const qint64 saler = testsupport::addSalesperson(db(), "王'%_明");
    // Only axb gets the salesperson whose name holds a quote, a percent sign and an underscore.
    db().execute("update TBuy set SalerID=? where Name='axb'", {saler});
    frm.EditClientName->clear();
    frm.EditSalerName->setText("'%_");
    // The salesperson box matches those three characters literally too.
    frm.cmdQueryClick();
    QCOMPARE(names(frm), QStringList{"axb"});
}

// Checks what the grid shows for each column, its footer, and the track pane that follows the
// selected row.
void TstPreClient::listColumnsAndTrackingPane()
{
    const qint64 saler = testsupport::addSalesperson(db(), "李四");
    const qint64 gone = testsupport::addSalesperson(db(), "离职者");
    const qint64 a = addProspect(db(), {"甲公司", 0, at(-1), 1, saler});
    // Level 7 lies past the three levels, and its salesperson is deleted next.
    addProspect(db(), {"乙公司", 0, at(-1), 7, gone});
    db().execute("delete from TEmployee where ID=?", {gone});
    addTrack(db(), a, at(-3, 10), "第一次电话");
    addTrack(db(), a, at(-2, 10), "上门拜访");
    addTrack(db(), a, at(-2, 10), "同一时刻，后记");   // same date: the higher identity is newer

    TfrmPreClientList frm;
    frm.cmdQueryClick();
    TDataGrid *grid = frm.DBGridEh1;
    // Two rows, since both prospects are due.
    QCOMPARE(grid->rowCount(), 2);
    auto cell = [&](int row, const char *field) {
        return grid->displayText(row, grid->findColumnByField(QLatin1String(field)));
    };
    // The level column shows the name at the stored index: 1 is 中 among the three levels init
    // sets.
    QCOMPARE(cell(0, "YXClass"), QStringLiteral("中"));
    QCOMPARE(cell(1, "YXClass"), QString());   // a level past the list
    QCOMPARE(cell(0, "SalerName"), QStringLiteral("李四"));
    QCOMPARE(cell(1, "SalerName"), QString());   // the salesperson was deleted
    QCOMPARE(cell(0, "TrackStu"), QStringLiteral("正在跟踪"));
    QCOMPARE(cell(0, "ClientType"), QStringLiteral("意向客户"));
    // The last-record column takes the newest record. The two records at -2 10:00 tie on date, and
    // the higher ID wins.
    QCOMPARE(cell(0, "LastTrackDesp"), QStringLiteral("同一时刻，后记"));
    // The footer shows the row count under Name and a label under TrackStu.
    QCOMPARE(grid->footerText(grid->findColumnByField("Name")), QStringLiteral("2条"));
    QCOMPARE(grid->footerText(grid->findColumnByField("TrackStu")), QStringLiteral("合计"));
    // The level filter offers the three levels plus 全部, which is selected.
    QCOMPARE(frm.cmbYXClass->count(), 4);
    QCOMPARE(frm.cmbYXClass->currentText(), QStringLiteral("全部"));

    // The lower pane follows the selected prospect, oldest record first.
    QCOMPARE(testsupport::columnTexts(frm.tracks(), "TrackDesp"),
             (QStringList{"第一次电话", "上门拜访", "同一时刻，后记"}));
    // setRecNo counts from 0, so 1 selects 乙公司, which has no records.
    frm.list().setRecNo(1);
    QCOMPARE(frm.tracks().recordCount(), 0);

    // The level filter is the position in the list.
    frm.cmbYXClass->setCurrentIndex(1);
    // Index 1 of the filter is 中, stored as 1, so only 甲公司 remains.
    frm.cmdQueryClick();
    QCOMPARE(names(frm), QStringList{"甲公司"});
}

// The list refuses to delete a prospect used by a contract and asks before every other delete.
// Deleting a prospect also removes its tracking records.
void TstPreClient::deleteInList()
{
    const qint64 a = addProspect(db(), {"甲公司", 0, at(-1)});
    const qint64 b = addProspect(db(), {"乙公司", 0, at(-1)});
    const qint64 c = addProspect(db(), {"丙公司", 0, at(-1)});
    addTrack(db(), a, at(-2), "电话");
    addTrack(db(), b, at(-2), "来访");
    // 丙公司 turned formal customer through a contract, still tracked.
    testsupport::addBooking(db(), "C1", at(1), at(30), 0);
    // Links every contract, here the single C1, to 丙公司.
    db().execute("update TContract set ClientID=?", {c});
    TfrmPreClientList frm;
    frm.cmdQueryClick();
    // The first row, and so the selected one, is 丙公司.
    QCOMPARE(names(frm), (QStringList{"丙公司", "甲公司", "乙公司"}));

    dlg::Script script;
    frm.cmdDelClick();   // 丙公司: refused before anything is asked
    QCOMPARE(script.texts(), QStringList{"选定顾客资料已经在交易信息中使用，不能删除！"});
    // Selects 甲公司.
    frm.list().setRecNo(1);
    script.clear();
    // script.no() answers the confirmation with No, so nothing is deleted.
    script.no();
    frm.cmdDelClick();
    QCOMPARE(count(db(), "select count(*) from TBuy"), 3);
    // Answered Yes this time: 甲公司 and its records go.
    script.yes();
    frm.cmdDelClick();
    // Both attempts asked the same question. The refused 丙公司 asked none.
    QCOMPARE(script.texts(), (QStringList{"您确认删除选定顾客资料吗？", "您确认删除选定顾客资料吗？"}));
    QCOMPARE(names(frm), (QStringList{"丙公司", "乙公司"}));
    // Its tracking records went with it; the others' stay.
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail where MainID=?", {a}), 0);
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail where MainID=?", {b}), 1);

    // A contract saved for it meanwhile, by another program: refused inside the delete.
    db().execute("update TContract set ClientID=?", {b});
    // deleteProspect checks contract use itself, so it refuses even without the list's check, and
    // 乙公司's record stays.
    QVERIFY(preclient::deleteProspect(db(), b) == preclient::DeleteResult::UsedByContract);
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail where MainID=?", {b}), 1);
}

void TstPreClient::listFailureIsReported()
{
    addProspect(db(), {"甲公司", 0, at(-1)});
    dlg::Script script;
    TfrmPreClientList frm;
    frm.cmdQueryClick();
    QCOMPARE(frm.list().recordCount(), 1);
    // Renaming the table makes the next query fail.
    db().execute("alter table TBuy rename to TBuyGone");
    frm.cmdQueryClick();
    // The failure shows one message, and the grid and the track pane are emptied rather than left
    // showing the earlier rows.
    QCOMPARE(script.texts(), QStringList{"导入维修单据列表数据失败!"});
    QCOMPARE(frm.DBGridEh1->rowCount(), 0);
    QCOMPARE(frm.tracks().recordCount(), 0);
}

void TstPreClient::contractForProspect()
{
    const qint64 a = addProspect(db(), {"甲公司", 0, at(-1)});
    dlg::Script script;
    TfrmPreClientList frm;
    frm.cmdQueryClick();
    QString client;
    // The handler reads the client name from the contract editor that Button2Click opens, then
    // closes it without saving.
    onNextDialog([&](QWidget *w) {
        auto *editor = qobject_cast<TfrmContractEdit *>(w);
        QVERIFY(editor);
        client = editor->EditClientName->text();
        editor->reject();
    });
    // Opens the contract editor for the selected prospect.
    frm.Button2Click();
    QCOMPARE(client, QStringLiteral("甲公司"));
    // count returns the query's first value, here ClientType. It is still 0 because no contract
    // was saved.
    QCOMPARE(count(db(), "select ClientType from TBuy where ID=?", {a}), 0);
}

// ---------------------------------------------------------------- the editor

void TstPreClient::trackResultTable_data()
{
    // Maps result index to status, client type and stored result text. Only a deal makes the
    // prospect a customer (ClientType 1); giving up only sets status 2.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("trackStu");
    QTest::addColumn<int>("clientType");
    QTest::addColumn<QString>("resultDesp");
    QTest::newRow("继续跟踪") << 0 << 0 << 0 << "继续跟踪";
    QTest::newRow("已成交") << 1 << 1 << 1 << "已到店";
    QTest::newRow("放弃跟踪") << 2 << 2 << 0 << "放弃跟踪";
}

void TstPreClient::trackResultTable()
{
    QFETCH(int, result);
    QFETCH(int, trackStu);
    QFETCH(int, clientType);
    QFETCH(QString, resultDesp);
    dlg::Script script;
    int id = -1;
    {
        // Scoped, so the editor is destroyed before the database is read.
        TfrmClientTrackEdit frm;
        QVERIFY(frm.ReadyData(-1));
        QCOMPARE(frm.windowTitle(), QStringLiteral("新增潜在顾客档案"));
        fillRequired(frm, "新客户");
        // A next date three days ahead passes the next-date check that applies once a record is
        // added.
        frm.dtNext->setDate(kNow.date().addDays(3));
        answerTrackDialog("电话沟通", result);
        // Adds a record through the dialog answered above.
        frm.cmdAddTrackClick();
        // The status combo follows the result at once, before saving.
        QCOMPARE(frm.cmbJsStu1->currentIndex(), trackStu);
        frm.cmdEnsureClick();
        // On failure, the captured messages become the failure text.
        QVERIFY2(!frm.notSaved(), qPrintable(script.texts().join(" | ")));
        id = frm.record().savedID();
    }
    const db::Rows row = db().query("select TrackStu, ClientType, TrackDate from TBuy where ID=?", {id});
    QCOMPARE(row.value(0, "TrackStu").toInt(), trackStu);
    QCOMPARE(row.value(0, "ClientType").toInt(), clientType);
    const db::Rows track = db().query("select * from TPreClientDetail");
    QCOMPARE(track.size(), 1);
    QCOMPARE(track.value(0, "MainID").toLongLong(), qint64(id));
    QCOMPARE(track.value(0, "TrackResult").toInt(), result);
    QCOMPARE(track.value(0, "TrackResultDesp").toString(), resultDesp);
    QCOMPARE(track.value(0, "TrackDesp").toString(), QStringLiteral("电话沟通"));
    // The record is dated at the clock's now, kNow, and written with an empty tracker.
    QCOMPARE(track.value(0, "TrackDate").toDouble(), dt::fromDateTime(kNow));
    QCOMPARE(track.value(0, "TrackerName").toString(), QString());

    // A deal closes the tracking: reopened, it cannot be saved.
    TfrmClientTrackEdit again;
    QVERIFY(again.ReadyData(id));
    QCOMPARE(again.windowTitle(), QStringLiteral("修改潜在顾客档案"));
    // A saved deal hides the confirm button on reopening, so the record cannot be saved again.
    QCOMPARE(again.cmdEnsure->isHidden(), result == 1);
}

// Giving up needs a reason. EditPreClientTrack hands values back only on confirm and leaves the
// caller's variables alone on cancel.
void TstPreClient::giveUpNeedsReason()
{
    dlg::Script script;
    TfrmPreClientTrackEdit dialog;
    // Give-up (2) with a description of blanks only; blanks count as no reason.
    dialog.setValues("", "   ", at(0, 9), 2);
    dialog.show();
    dialog.cmdEnsure->click();
    QCOMPARE(script.texts(), QStringList{"您选择了放弃跟踪，请输入放弃理由！"});
    QVERIFY(dialog.isVisible());
    // The dialog stays open, with focus moved to the description.
    QCOMPARE(dialog.focusWidget(), dialog.EditDesp);

    // The dialog keeps what the caller passed when cancelled.
    QString tracker = "张", desp = "旧说明";
    double date = at(-1);
    int result = 0;
    // Changes the description and cancels. EditPreClientTrack must return false and leave the
    // caller's desp as it was.
    onNextDialog([](QWidget *w) {
        auto *d = qobject_cast<TfrmPreClientTrackEdit *>(w);
        d->EditDesp->setText("改了");
        d->cmdCancel->click();
    });
    QVERIFY(!EditPreClientTrack(tracker, desp, date, result));
    QCOMPARE(desp, QStringLiteral("旧说明"));

    // Confirmed with a reason: the values come back, the tracker untouched and unseen.
    onNextDialog([](QWidget *w) {
        auto *d = qobject_cast<TfrmPreClientTrackEdit *>(w);
        // The date cannot be edited here; either disabled or read-only passes.
        QVERIFY(!d->dtTrack->isEnabled() || d->dtTrack->isReadOnly());
        d->EditDesp->setText("预算不足");
        d->cmbJsStu1->setCurrentIndex(2);
        // Space on the focused confirm button activates it as a click does.
        QTest::keyClick(d->cmdEnsure, Qt::Key_Space);
    });
    QVERIFY(EditPreClientTrack(tracker, desp, date, result));
    QCOMPARE(tracker, QStringLiteral("张"));
    QCOMPARE(desp, QStringLiteral("预算不足"));
    // The date comes back unchanged, since it could not be edited.
    QCOMPARE(date, at(-1));
    QCOMPARE(result, 2);
}

// The checks come in order: name (blanks count as empty), then mobile, then the next date. Once a
// record exists, the next date must be after today; without a record, today is accepted.
void TstPreClient::editorChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<int>("nextInDays");
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << "" << "138" << false << 1 << "顾客名称必须输入！";
    QTest::newRow("blank name") << "  " << "138" << false << 1 << "顾客名称必须输入！";
    QTest::newRow("no mobile") << "甲" << "" << false << 1 << "顾客手机号务必输入！";
    QTest::newRow("tracked, next today") << "甲" << "138" << true << 0 << "您选择了继续跟踪，但没有正确设置下次跟踪的时间！";
    QTest::newRow("tracked, next yesterday") << "甲" << "138" << true << -1 << "您选择了继续跟踪，但没有正确设置下次跟踪的时间！";
    QTest::newRow("no record, next today") << "甲" << "138" << false << 0 << "";
    QTest::newRow("tracked, next tomorrow") << "甲" << "138" << true << 1 << "";
}

void TstPreClient::editorChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, mobile);
    QFETCH(bool, withRecord);
    QFETCH(int, nextInDays);
    QFETCH(QString, message);
    dlg::Script script;
    TfrmClientTrackEdit frm;
    QVERIFY(frm.ReadyData(-1));
    frm.EditName->setText(name);
    frm.EditMobile->setText(mobile);
    frm.dtNext->setDate(kNow.date().addDays(nextInDays));
    // addTrack adds a record to the session without the dialog.
    if (withRecord) {
        TrackFields t;
        t.TrackDate = at(0, 9);
        frm.record().addTrack(t);
    }
    // SaveData returns true only for the rows with no message.
    QCOMPARE(frm.SaveData(), message.isEmpty());
    QCOMPARE(script.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    // A refused save writes neither the prospect nor its record.
    QCOMPARE(count(db(), "select count(*) from TBuy"), message.isEmpty() ? 1 : 0);
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail"), message.isEmpty() && withRecord ? 1 : 0);
}

// Deleting in the editor removes only the newest record: latest date first, then higher ID. The
// status stays as it was.
void TstPreClient::deleteRemovesOnlyTheNewestRecord()
{
    // Status 2 (given up), with a next date in three days.
    const qint64 a = addProspect(db(), {"甲公司", 2, at(3)});
    const qint64 first = addTrack(db(), a, at(-5, 10), "一");
    const qint64 later = addTrack(db(), a, at(-2, 10), "三", 2);   // newest date, entered first
    const qint64 same = addTrack(db(), a, at(-2, 10), "三后", 2);   // same date, higher identity
    // Entered last, dated between 一 and 三.
    addTrack(db(), a, at(-3, 10), "二");
    dlg::Script script;
    {
        TfrmClientTrackEdit frm;
        QVERIFY(frm.ReadyData(int(a)));
        // The combo shows the stored status 2.
        QCOMPARE(frm.cmbJsStu1->currentIndex(), 2);
        script.no();
        // Answered No: all four records stay.
        frm.cmdDelTrackClick();
        QCOMPARE(frm.record().tracks().recordCount(), 4);
        script.yes();
        // Answered Yes: 三后 goes, as the latest date with the higher ID of the tie.
        frm.cmdDelTrackClick();
        QCOMPARE(script.texts(), (QStringList{"您确认删除最新的跟踪记录吗？", "您确认删除最新的跟踪记录吗？"}));
        QCOMPARE(frm.cmbJsStu1->currentIndex(), 2);   // a deletion leaves the status
        // Saving carries the deletion to the database.
        QVERIFY(frm.SaveData());
    }
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail where ID=?", {same}), 0);
    // Three remain: 一, 二 and 三.
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail where MainID=?", {a}), 3);
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail where ID in (?, ?)", {first, later}), 2);

    // A record added in this session is newer than every stored one.
    TfrmClientTrackEdit frm;
    // Reopened, the records are 一, 二 and 三 at rows 0 to 2, oldest first, and the added record
    // becomes row 3.
    QVERIFY(frm.ReadyData(int(a)));
    TrackFields t;
    t.TrackDate = at(-9);   // an older date cannot happen from the dialog; the rule still holds
    frm.record().addTrack(t);
    QCOMPARE(preclient::newestTrackRow(frm.record().tracks()), 2);   // "三" at -2 beats -9
    TrackFields now;
    now.TrackDate = at(-2, 10);
    frm.record().addTrack(now);
    // A second added record at the same time as 三 ties on date and wins as the later row, 4.
    QCOMPARE(preclient::newestTrackRow(frm.record().tracks()), 4);
}

// A new prospect and all its session records are written together, or nothing is.
void TstPreClient::saveIsAllOrNothing()
{
    dlg::Script script;
    TfrmClientTrackEdit frm;
    QVERIFY(frm.ReadyData(-1));
    fillRequired(frm, "甲公司");
    frm.dtNext->setDate(kNow.date().addDays(2));
    TrackFields ok;
    ok.TrackDesp = "好";
    ok.TrackDate = at(0, 9);
    frm.record().addTrack(ok);
    TrackFields tooLong = ok;
    tooLong.TrackDesp = QString(300, QLatin1Char('x'));   // wider than its column
    // The bad record's row is the count before adding it, 1.
    const int bad = frm.record().tracks().recordCount();
    frm.record().addTrack(tooLong);

    // The too-long description fails the whole save: one message, no prospect and no record, not
    // even the good one.
    QVERIFY(!frm.SaveData());
    QCOMPARE(script.texts(), QStringList{"存储数据发生错误!"});
    QCOMPARE(count(db(), "select count(*) from TBuy"), 0);
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail"), 0);

    // Replacing the bad row with a copy of the good one lets the same session save.
    frm.record().updateTrack(bad, ok);
    QVERIFY(frm.SaveData());
    QCOMPARE(count(db(), "select count(*) from TBuy"), 1);
    // Both records are stored under the new prospect's ID.
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail where MainID=?", {frm.record().savedID()}), 2);
    // The defaults written for boxes never touched.
    const db::Rows row = db().query("select SalerID, YXClass, ClientType, Sex, TrackStu from TBuy");
    QCOMPARE(row.value(0, "SalerID").toInt(), -1);   // none chosen
    QCOMPARE(row.value(0, "YXClass").toInt(), 0);    // the first level
    QCOMPARE(row.value(0, "ClientType").toInt(), 0);
    QCOMPARE(row.value(0, "TrackStu").toInt(), 0);
}

void TstPreClient::savesOfAnotherProgramAreNotMerged_data()
{
    // Each row is SQL run on a second connection with the prospect's ID, after the editor has read
    // the prospect.
    QTest::addColumn<QString>("otherWrites");
    QTest::newRow("deleted") << "delete from TBuy where ID=?";
    QTest::newRow("given up") << "update TBuy set TrackStu=2 where ID=?";
    QTest::newRow("dealt") << "update TBuy set TrackStu=1, ClientType=1 where ID=?";
    QTest::newRow("its next date changed") << "update TBuy set TrackDate=TrackDate+1 where ID=?";
    QTest::newRow("a record removed") << "delete from TPreClientDetail where MainID=?";
    // Columns the insert leaves out take their defaults, and the record is dated 0.
    QTest::newRow("a record added") << "insert into TPreClientDetail (MainID, TrackDesp, TrackDate) values (?, '另一人', 0)";
}

// Another program saves the prospect while it is open here: this save is refused as a
// whole, says why, and leaves what the other saved.
void TstPreClient::savesOfAnotherProgramAreNotMerged()
{
    QFETCH(QString, otherWrites);
    const qint64 id = addProspect(db(), {"甲公司", 0, at(1)});
    addTrack(db(), id, at(-2), "电话");
    dlg::Script script;
    TfrmClientTrackEdit frm;
    QVERIFY(frm.ReadyData(int(id)));

    // A separate connection on the same file, opened with the configured key, makes the concurrent
    // write.
    auto other = db::Database::open(m_folder->file("DB/ZYDB.dat"), db::Database::configuredKey());
    other->execute(otherWrites, {id});
    // Snapshot after the other write; the refused save must leave exactly this.
    const db::Rows before = db().query("select * from TBuy");
    const qint64 records = count(db(), "select count(*) from TPreClientDetail");

    TrackFields next;
    next.TrackDesp = "再联系";
    next.TrackDate = at(0, 9);
    frm.record().addTrack(next);
    frm.dtNext->setDate(kNow.date().addDays(3));
    // The save notices the change and refuses as a whole, with kChangedElsewhereMessage.
    QVERIFY(!frm.SaveData());
    QCOMPARE(script.texts(), QStringList{QString::fromUtf8(clientrec::kChangedElsewhereMessage)});
    // TBuy rows are compared whole, so no column written by this save can slip in.
    QCOMPARE(db().query("select * from TBuy").rows, before.rows);
    QCOMPARE(count(db(), "select count(*) from TPreClientDetail"), records);
}

// A customer that the prospect editor never saved shows no level, no sex and no dates
// until they are chosen; saved without choosing, its stored values stay.
void TstPreClient::neverTrackedCustomer()
{
    const qint64 id = testsupport::addCustomer(db(), "华东广告");
    // A mobile number lets the save pass the required check.
    db().execute("update TBuy set Mobile='139' where ID=?", {id});
    dlg::Script script;
    TfrmClientTrackEdit frm;
    QVERIFY(frm.ReadyData(int(id)));
    // The sex and level combos show no selection (-1), and both date boxes are blank.
    QCOMPARE(frm.cmbSex->currentIndex(), -1);
    QCOMPARE(frm.cmbYXClass->currentIndex(), -1);
    QCOMPARE(frm.dtRec->dateEdit()->text().trimmed(), QString());
    QCOMPARE(frm.dtNext->dateEdit()->text().trimmed(), QString());
    frm.dtNext->setDate(kNow.date().addDays(2));
    // Once chosen, the date shows as yyyy-MM-dd: kNow plus two days.
    QCOMPARE(frm.dtNext->dateEdit()->text(), QStringLiteral("2024-06-16"));
    // The list shows it as the editor does: no level, no sex; a level filter leaves it out.
    auto listed = [](const QString &level) {
        TfrmPreClientList list;
        list.chkNeedTrack->setChecked(false);
        list.chkDate->setChecked(false);
        list.cmbTrackStu->setCurrentText(QStringLiteral("全部"));
        list.cmbYXClass->setCurrentText(level);
        list.cmdQueryClick();
        TDataGrid *grid = list.DBGridEh1;
        QStringList shown;
        for (int row = 0; row < grid->rowCount(); ++row)
            for (const char *field : {"YXClass", "Sex"})
                shown << grid->displayText(row, grid->findColumnByField(QLatin1String(field)));
        return shown;
    };
    // Before saving, the row shows a blank level and sex, and the 高 filter leaves it out.
    QCOMPARE(listed(QStringLiteral("全部")), (QStringList{QString(), QString()}));
    QCOMPARE(listed(QStringLiteral("高")), QStringList());
    // Saving without choosing stores 0 for sex, level and status, which the list then shows as 高
    // and 男.
    QVERIFY2(frm.SaveData(), qPrintable(script.texts().join(" | ")));
    QCOMPARE(listed(QStringLiteral("高")), (QStringList{QStringLiteral("高"), QStringLiteral("男")}));
    const db::Rows row = db().query("select Sex, YXClass, TrackStu from TBuy where ID=?", {id});
    QCOMPARE(row.value(0, "Sex").toInt(), 0);
    QCOMPARE(row.value(0, "YXClass").toInt(), 0);
    QCOMPARE(row.value(0, "TrackStu").toInt(), 0);

    // Once tracked, they show as stored.
    db().execute("update TBuy set Sex=1, YXClass=2 where ID=?", {id});
    TfrmClientTrackEdit again;
    QVERIFY(again.ReadyData(int(id)));
    // The stored values now appear as the combo indices.
    QCOMPARE(again.cmbSex->currentIndex(), 1);
    QCOMPARE(again.cmbYXClass->currentIndex(), 2);
}

void TstPreClient::duplicateNameOffer()
{
    const qint64 existing = testsupport::addCustomer(db(), "华东广告");   // a formal customer
    // A customer with status 1 and a mobile number.
    db().execute("update TBuy set Mobile='139', TrackStu=1 where ID=?", {existing});
    dlg::Script script;
    {
        TfrmClientTrackEdit frm;
        QVERIFY(frm.ReadyData(-1));
        frm.EditName->setText("华东广告");
        script.no();
        // EditNameExit runs the check made on leaving the name box. Answering No keeps the editor
        // on a new prospect.
        frm.EditNameExit();
        QCOMPARE(script.texts(), QStringList{"名称为：华东广告的顾客已经存在，是否立即调入修改？"});
        QVERIFY(!frm.existingRow());
        QCOMPARE(frm.windowTitle(), QStringLiteral("新增潜在顾客档案"));

        script.clear();
        script.yes();
        // Answering Yes loads the stored row, so the title, the mobile number and existingRow
        // switch over.
        frm.EditNameExit();
        QVERIFY(frm.existingRow());
        QCOMPARE(frm.windowTitle(), QStringLiteral("修改潜在顾客档案"));
        QCOMPARE(frm.EditMobile->text(), QStringLiteral("139"));
        // The stored status 1 is reset to 0 and the confirm button stays visible, so a taken-over
        // customer can be tracked again.
        QCOMPARE(frm.cmbJsStu1->currentIndex(), 0);
        QVERIFY(!frm.cmdEnsure->isHidden());
        // Loaded, the check is off.
        script.clear();
        // Once a row is loaded, leaving the name box asks nothing.
        frm.EditNameExit();
        QVERIFY(script.texts().isEmpty());
        frm.dtNext->setDate(kNow.date().addDays(1));
        QVERIFY(frm.SaveData());
    }
    // Still one TBuy row: the save updated the loaded row instead of adding one.
    QCOMPARE(count(db(), "select count(*) from TBuy"), 1);
    // Taken over, the customer is tracked again as a prospect.
    QCOMPARE(count(db(), "select ClientType from TBuy where ID=?", {existing}), 0);
    // As above, count returns the column's value; TrackStu is back to 0.
    QCOMPARE(count(db(), "select TrackStu from TBuy where ID=?", {existing}), 0);

    // A name with a quote is looked up as typed.
    testsupport::addCustomer(db(), "O'Neil广告");
    TfrmClientTrackEdit frm;
    QVERIFY(frm.ReadyData(-1));
    frm.EditName->setText("O'Neil广告");
    script.clear();
    script.no();
    frm.EditNameExit();
    // The name with a quote is found, and the question repeats it as typed.
    QCOMPARE(script.texts(), QStringList{"名称为：O'Neil广告的顾客已经存在，是否立即调入修改？"});
}

void TstPreClient::takeOverFromCustomerPicker()
{
    const qint64 customer = testsupport::addCustomer(db(), "北方传媒");
    // A customer with status 1 and a next date 30 days back.
    db().execute("update TBuy set Mobile='137', TrackStu=1, TrackDate=? where ID=?", {at(-30), customer});
    dlg::Script script;
    TfrmClientTrackEdit frm;
    QVERIFY(frm.ReadyData(-1));
    onNextDialog([](QWidget *w) {
        auto *picker = qobject_cast<TfrmCLientList *>(w);
        QVERIFY(picker);
        // The picker's select takes its current row, the only customer.
        picker->cmdSelectClick();   // the only customer
    });
    // SpeedButton3Click opens the customer picker, which the handler above answers.
    frm.SpeedButton3Click();
    QVERIFY(frm.existingRow());
    QCOMPARE(frm.EditName->text(), QStringLiteral("北方传媒"));
    // On loading, the status is reset to 0 and the confirm button is visible.
    QCOMPARE(frm.cmbJsStu1->currentIndex(), 0);
    QVERIFY(!frm.cmdEnsure->isHidden());
    QVERIFY(frm.SaveData());
    const db::Rows row = db().query("select ClientType, TrackStu from TBuy where ID=?", {customer});
    QCOMPARE(row.value(0, "ClientType").toInt(), 0);   // a prospect being tracked again
    QCOMPARE(row.value(0, "TrackStu").toInt(), 0);
    // No question or message came up at any step.
    QVERIFY(script.texts().isEmpty());
}

void TstPreClient::shortCodeFollowsName()
{
    TfrmClientTrackEdit frm;
    QVERIFY(frm.ReadyData(-1));
    frm.show();
    frm.EditName->setFocus();
    frm.EditName->setText("广告");   // as typed: the code follows when a key comes up
    QVERIFY(frm.EditCode->text().isEmpty());
    // Releasing End in the name box fills the code from the name: 广告 gives GG.
    QTest::keyClick(frm.EditName, Qt::Key_End);
    QCOMPARE(frm.EditCode->text(), QStringLiteral("GG"));
    frm.EditCode->setText("自定");
    QTest::keyClick(frm.EditLinkName, Qt::Key_A);   // any key released in the contact's name
    // The hand-typed code is replaced again by the one made from the name.
    QCOMPARE(frm.EditCode->text(), QStringLiteral("GG"));
    QCOMPARE(frm.EditName->maxLength(), 50);
    QCOMPARE(frm.EditEMail->maxLength(), 20);
    QCOMPARE(frm.EditDesp->maxLength(), 20);
    // Three levels from init, and a new prospect starts at the first.
    QCOMPARE(frm.cmbYXClass->count(), 3);
    QCOMPARE(frm.cmbYXClass->currentIndex(), 0);
}

// ---------------------------------------------------------------- intention levels

void TstPreClient::levelLines_data()
{
    // levelNames splits on CR LF, LF or CR. A break at the end adds no empty level, empty lines
    // inside stay levels, and a lone break is one empty level.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("levels");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("CR LF") << "高\r\n中\r\n" << QStringList{"高", "中"};
    QTest::newRow("LF, no break at the end") << "高\n中" << QStringList{"高", "中"};
    QTest::newRow("CR") << "高\r中\r" << QStringList{"高", "中"};
    QTest::newRow("empty level inside") << "高\r\n\r\n低\r\n" << QStringList{"高", "", "低"};
    QTest::newRow("one break only") << "\r\n" << QStringList{""};
}

void TstPreClient::levelLines()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, levels);
    QCOMPARE(preclient::levelNames(stored), levels);
    QString expected;
    // storedLevels writes each level followed by CR LF. So "高\n中" comes out as "高\r\n中\r\n", and
    // no levels give an empty string.
    for (const QString &level : levels)
        expected += level + "\r\n";
    QCOMPARE(preclient::storedLevels(stored), expected);
}

void TstPreClient::levelsRoundTrip()
{
    dlg::Script script;
    {
        TfrmYXClassBase frm;
        frm.ReadyData();
        QCOMPARE(frm.MemoYCClass->toPlainText(), QString());   // a fresh database has none
        // The memo is typed with LF breaks.
        frm.MemoYCClass->setPlainText("高\n中\n低\n无\n");
        // Button4 saves; notSaved false means the save went through.
        frm.Button4->click();
        QVERIFY(!frm.notSaved());
    }
    // Stored with CR LF after each level, and the global list is updated to the same text.
    QCOMPARE(db().scalar("select YXClass from TPara").toString(), QStringLiteral("高\r\n中\r\n低\r\n无\r\n"));
    QCOMPARE(YXClassList, QStringLiteral("高\r\n中\r\n低\r\n无\r\n"));
    {
        TfrmClientTrackEdit editor;
        QStringList offered;
        for (int i = 0; i < editor.cmbYXClass->count(); ++i)
            offered << editor.cmbYXClass->itemText(i);
        QCOMPARE(offered, (QStringList{"高", "中", "低", "无"}));
        TfrmPreClientList list;
        // The list's level filter adds 全部 after the four levels.
        QCOMPARE(list.cmbYXClass->count(), 5);
        QCOMPARE(list.cmbYXClass->itemText(4), QStringLiteral("全部"));
        TfrmYXClassBase again;
        again.ReadyData();
        // Reopened, the memo shows LF breaks again.
        QCOMPARE(again.MemoYCClass->toPlainText(), QStringLiteral("高\n中\n低\n无\n"));
    }

    // An empty box: no levels at all.
    TfrmYXClassBase frm;
    frm.ReadyData();
    frm.MemoYCClass->clear();
    // Saving a cleared memo stores an empty string, meaning no levels.
    QVERIFY(frm.SaveData());
    QCOMPARE(db().scalar("select YXClass from TPara").toString(), QString());
    TfrmClientTrackEdit editor;
    QCOMPARE(editor.cmbYXClass->count(), 0);
    TfrmPreClientList list;
    // Only 全部 is left in the list's filter.
    QCOMPARE(list.cmbYXClass->count(), 1);
    QCOMPARE(list.cmbYXClass->currentText(), QStringLiteral("全部"));
    QVERIFY(script.texts().isEmpty());
}

void TstPreClient::levelsConfirmedUnchanged_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("four levels") << "高\r\n中\r\n低\r\n无\r\n";
    QTest::newRow("an empty last level") << "A\r\n\r\n";
    QTest::newRow("one empty level") << "\r\n";
    QTest::newRow("an empty level inside") << "A\r\n\r\nB\r\n";
    QTest::newRow("none") << "";
}

// Opened and confirmed without a change, the levels are stored as they were.
void TstPreClient::levelsConfirmedUnchanged()
{
    QFETCH(QString, stored);
    // Writes the row's text straight into TPara.
    db().execute("update TPara set YXClass=?", {stored});
    dlg::Script script;
    TfrmYXClassBase frm;
    frm.ReadyData();
    // Confirms with the memo exactly as loaded.
    frm.Button4->click();
    QVERIFY(!frm.notSaved());
    // The same text comes back, including empty levels and the final break.
    QCOMPARE(db().scalar("select YXClass from TPara").toString(), stored);
    // The global list holds the same levels, compared through levelNames rather than as raw text.
    QCOMPARE(preclient::levelNames(YXClassList), preclient::levelNames(stored));
}

void TstPreClient::levelsWriteFailureKeepsEverything()
{
    dlg::Script script;
    // With TPara's row deleted, the levels cannot be written.
    db().execute("delete from TPara");
    TfrmYXClassBase frm;
    frm.ReadyData();
    frm.show();
    frm.MemoYCClass->setPlainText("甲\n乙");
    frm.Button4->click();
    // The failed save shows one message.
    QCOMPARE(script.texts(), QStringList{"存储数据发生错误！"});
    // The dialog stays open with the typed text, and the global list keeps init's three levels.
    QVERIFY(frm.isVisible());
    QVERIFY(frm.notSaved());
    QCOMPARE(YXClassList, QStringLiteral("高\r\n中\r\n低\r\n"));
    QCOMPARE(frm.MemoYCClass->toPlainText(), QStringLiteral("甲\n乙"));
}

// ---------------------------------------------------------------- without a database

void TstPreClient::missingDatabase()
{
    // Closing the connection makes each opener fail before showing a window.
    m_folder->dm->closeConnection();
    dlg::Script script;
    QVERIFY(!ShowPreClientList());
    QVERIFY(!EditClientTrack(-1, 0));
    QVERIFY(!ShowYXClassBase());
    // One message per opener, in call order; the editor's differs from the other two.
    QCOMPARE(script.texts(), (QStringList{"读取数据发生错误！", "读取本地数据发生错误！", "读取数据发生错误！"}));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

void TstPreClient::screenshots()
{
    const qint64 saler = testsupport::addSalesperson(db(), "李四");
    const qint64 a = addProspect(db(), {"杭州星光广告有限公司", 0, at(0, 15), 0, saler, "HZXGGG"});
    addProspect(db(), {"宁波海港传媒", 0, at(-2), 2, saler, "NBHGCM"});
    addTrack(db(), a, at(-3, 10), "电话沟通，对方有意向投放高速路牌");
    addTrack(db(), a, at(-1, 14), "上门拜访，约定下周报价");

    TfrmPreClientList list;
    list.cmdQueryClick();
    // Both prospects are due, so the list holds two rows for the grab.
    list.resize(1100, 600);
    testsupport::grabIfAsked(&list, "preclient_list.png");
    QCOMPARE(list.list().recordCount(), 2);

    TfrmClientTrackEdit editor;
    QVERIFY(editor.ReadyData(int(a)));
    testsupport::grabIfAsked(&editor, "preclient_edit.png");
    // The editor shows the salesperson's name and both records.
    QCOMPARE(editor.EditSalerName->text(), QStringLiteral("李四"));
    QCOMPARE(editor.record().tracks().recordCount(), 2);

    TfrmPreClientTrackEdit track;
    // An empty tracker, a description, today at 9:00 and result 0.
    track.setValues("", "上门拜访", at(0, 9), 0);
    testsupport::grabIfAsked(&track, "preclient_track.png");
    // at(0, 9) is kNow, 9:00 of the same day.
    QCOMPARE(track.dtTrack->dateTime(), kNow);

    // Copies init's levels into TPara so the levels dialog reads them.
    db().execute("update TPara set YXClass=?", {YXClassList});
    TfrmYXClassBase levels;
    levels.ReadyData();
    testsupport::grabIfAsked(&levels, "yxclass.png");
}

// QTEST_MAIN supplies main(), creates the QApplication the widgets need, and runs each slot with
// init and cleanup around it.
QTEST_MAIN(TstPreClient)
#include "tst_preclient.moc"
