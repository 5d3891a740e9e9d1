// The ad-space catalogue and picker: the list query with its filters, the status
// filter rule, the commands that write, and the window itself.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "RecordSet.h"
#include "uGGPEdit.h"
#include "uGGPMain.h"
#include "uGGPMainData.h"
#include "uGGPStatus.h"
#include "uPub.h"
#include "Dialogs.h"
#include "Gbk.h"
#include "Shell.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

using testsupport::ProgramFolder;

namespace {

// The fixed "today" for every test: the query helpers get it directly, and init() pins the
// window's clock to this date at 10:30. Status results therefore agree between the query and the
// window.
const QDate kToday(2011, 3, 18);

// Inserts one space and returns its row id, which book() and the picker checks use. The class
// defaults to "0001" and UseStu to 1; the picker tests pass 0 for spaces that must never be
// listed. The media type is always the same, so the media-type list ends up with a single entry.
qint64 addSpace(db::Database &d, const QString &code, const QString &classCode = QStringLiteral("0001"),
                int useStu = 1, const QString &area = QString(), const QString &address = QString())
{
    d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode, UseStu, AreaClass, Address, MideaType) "
                             "values(?,?,?,?,?,?)"),
              {classCode, code, useStu, area, address, QStringLiteral("灯箱")});
    // Read straight after the insert, before any other statement on this connection could change
    // the last inserted id.
    return d.lastInsertId();
}

// One contract with one line booking the space, dates as day offsets from today.
void book(db::Database &d, qint64 ggpId, double startOffset, double endOffset)
{
    // Bookings are stored as day numbers, so fractional offsets carry a time of day. If a day is
    // 1.0, the 0.625 used for "ends-pm" means 15:00 today.
    const double today = dt::fromDate(kToday);
    testsupport::addBooking(d, QStringLiteral("C"), today + startOffset, today + endOffset, ggpId);
}

// Sorted, so comparisons do not depend on the order the query or the grid happens to return.
QStringList listedCodes(RecordSet &rs)
{
    QStringList out;
    for (int r = 0; r < rs.recordCount(); ++r)
        out << rs.value(r, QStringLiteral("GGPCode")).toString();
    out.sort();
    return out;
}

// Builds the list SQL from the filter with kToday rather than the clock, then runs it with its
// parameters bound separately.
QStringList query(const ggpmain::GGPListFilter &f)
{
    const ggpmain::SqlQuery q = ggpmain::GGPListQuery(f, kToday);
    RecordSet rs(DM->ADOLocal());
    rs.setSql(q.sql, q.params);
    rs.open();
    return listedCodes(rs);
}

// The dialog under test is opened by a blocking call, so the action must be queued beforehand.
// singleShot(0) runs it once the modal's event loop is turning. If no modal dialog is active at
// that moment, f is not called.
template <class F>
void onNextModal(F f)
{
    QTimer::singleShot(0, [f] {
        if (auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            f(w);
    });
}

// Sets the editable text rather than picking an item, so text that is not in the drop-down list
// can be used as a filter.
void setFilter(QComboBox *box, const QString &text)
{
    box->setEditText(text);
}

}  // namespace

// Each test builds its own ProgramFolder database, fills TGGP and related tables, then checks the
// query helpers and/or a live TfrmGGPMain window against it.
class TestGGPMain : public QObject {
    Q_OBJECT
private slots:
    // cleanup() passes an empty QDateTime so the fixed time set here does not carry past this
    // test.
    void init() { Clock::setFixed(QDateTime(kToday, QTime(10, 30))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void statusFilter_data();
    void statusFilter();
    void statusDatesAreBoundNumbers();
    void filtersMatchLiterally_data();
    void filtersMatchLiterally();
    void classListsItsSubtree();
    void pinyinInitialsFindASpace();
    void pickerNeverListsDisabledSpaces();
    void pickerReturnsThePickedSpace();
    void deleteRefusedWhileBooked();
    void deleteCheckFailureDeletesNothing();
    void titleClickSortsLoadedRows();
    void classChangeAndBinding();
    void filterListsAndLayoutFile();
    void layoutFileAppliedAfterCustomCaptions();
    void pickerDoubleClickPicks();
    void copyTakesTheRowsClass();
    void classChangeFailureIsReported();
    void exportTitledWithTheCaption();
    void escInFilterBoxKeepsWindowOpen();
    void grabWindow();
};

// The status column is also used as the cmbStu index, so the enum order must match the combo's
// item order. Each expected list is given unsorted and sorted in the test.
void TestGGPMain::statusFilter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected");
    // Spaces: none (no booking), ended yesterday, ends today (stored at midnight), ends
    // today in the afternoon, starts today, starts tomorrow, future-only and past booking.
    QTest::newRow("all") << int(ggpstatus::All)
                         << QStringList{"ends-pm", "ends-today", "ended", "mixed", "none", "starts-today",
                                        "tomorrow"};
    // Idle means no booking that covers today or lies ahead. "ended" finished yesterday and "none"
    // was never booked.
    QTest::newRow("idle") << int(ggpstatus::Idle) << QStringList{"ended", "none"};
    // Booked means a booking starting today or later. "mixed" qualifies through its future line
    // even though its other line is long past; "ends-today" does not, because it started in the
    // past.
    QTest::newRow("booked") << int(ggpstatus::Booked) << QStringList{"mixed", "starts-today", "tomorrow"};
    // "ends-today" is stored at midnight, yet it still counts while the clock says 10:30. This
    // shows the end is compared by day, not by time.
    QTest::newRow("publishing") << int(ggpstatus::Publishing)
                                << QStringList{"ends-pm", "ends-today", "starts-today"};
}

// Each data row gets a fresh database, so the same seven spaces are built for every status.
void TestGGPMain::statusFilter()
{
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "none");
    book(d, addSpace(d, "ended"), -10, -1);
    book(d, addSpace(d, "ends-today"), -10, 0);
    book(d, addSpace(d, "ends-pm"), -10, 0.625);
    book(d, addSpace(d, "starts-today"), 0, 5);
    book(d, addSpace(d, "tomorrow"), 1, 5);
    // Two bookings on one space. The "all" and "booked" rows expect "mixed" once, so a space must
    // not be listed once per matching booking.
    const qint64 mixed = addSpace(d, "mixed");
    book(d, mixed, -30, -20);
    book(d, mixed, 3, 9);

    expected.sort();
    ggpmain::GGPListFilter f;
    f.status = status;
    QCOMPARE(query(f), expected);

    // The window runs the same rule with today from the clock.
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    // TreeClick reloads the list with the newly chosen status. Setting the index alone is not
    // relied on to do it.
    form.cmbStu->setCurrentIndex(status);
    form.TreeClick();
    QCOMPARE(listedCodes(form.dsGGP()), expected);
}

// The status condition must carry today's date as a bound double parameter, never as formatted
// text.
void TestGGPMain::statusDatesAreBoundNumbers()
{
    const auto c = ggpstatus::StatusFilterCondition(ggpstatus::Publishing, kToday);
    // The condition text must not contain the year, which shows the date was not written into the
    // SQL.
    QVERIFY(!c.text.contains(QStringLiteral("2011")));
    QCOMPARE(c.params.size(), 2);
    QCOMPARE(c.params[0].typeId(), QMetaType::Double);
    QCOMPARE(c.params[0].toDouble(), dt::fromDate(kToday));
    // "All" adds no condition at all, so the caller must handle empty text.
    QVERIFY(ggpstatus::StatusFilterCondition(ggpstatus::All, kToday).text.isEmpty());
    // A third argument that carries SQL text is rejected with an exception, before any condition
    // is produced.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             ggpstatus::StatusFilterCondition(ggpstatus::Idle, kToday, "V; drop table TGGP"));
}

// Each row names the filter box, the text typed into it, and the codes that must be listed.
// Characters that are special in SQL or LIKE patterns must match only themselves. For example,
// "0%" must find "50%off" but not "500ff", and "a_b" must not find "axb".
void TestGGPMain::filtersMatchLiterally_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("quote") << "code" << "'" << QStringList{"A'1"};
    QTest::newRow("percent") << "code" << "0%" << QStringList{"50%off"};
    QTest::newRow("underscore") << "code" << "a_b" << QStringList{"a_b"};
    QTest::newRow("backslash") << "code" << "\\" << QStringList{"x\\y"};
    // ASCII letters match regardless of case: "AXB" finds "axb".
    QTest::newRow("ascii without case") << "code" << "AXB" << QStringList{"axb"};
    QTest::newRow("address quote") << "address" << "O'B" << QStringList{"a_b"};
    // A pattern of two percent signs matches nothing, since no code contains them literally.
    QTest::newRow("no match") << "code" << "%%" << QStringList{};
}

void TestGGPMain::filtersMatchLiterally()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    ProgramFolder folder;
    auto &d = folder.db();
    // "500ff" and "axb" are decoys: they would match if % or _ were treated as wildcards.
    for (const char *code : {"A'1", "50%off", "500ff", "a_b", "axb", "x\\y"})
        addSpace(d, QString::fromUtf8(code));
    // The doubled quote is SQL escaping, so the stored address contains a single apostrophe.
    d.execute(QStringLiteral("update TGGP set Address='O''Brien Rd' where GGPCode='a_b'"));

    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    // The code filter is a line edit and the address filter an editable combo, so each is set in
    // its own way.
    if (box == QLatin1String("code"))
        form.EditGGPCode->setText(typed);
    else
        setFilter(form.cmbAddress, typed);
    // Emitting Button2's clicked signal runs the same search a user's click would.
    emit form.Button2->clicked();
    QCOMPARE(listedCodes(form.dsGGP()), expected);
    // No message at all, so none of these inputs made the query fail.
    QVERIFY(script.shown().isEmpty());
}

// Class codes nest by prefix: "00010001" is a child of "0001". Choosing a class must list spaces
// in it and in its subclasses.
void TestGGPMain::classListsItsSubtree()
{
    ProgramFolder folder;
    auto &d = folder.db();
    d.execute(QStringLiteral("insert into TGGPClass values('0001','A','',0),('00010001','A1','0001',1),"
                             "('0002','B','',0)"));
    addSpace(d, "in-a", "0001");
    addSpace(d, "in-a1", "00010001");
    addSpace(d, "in-b", "0002");
    addSpace(d, "nowhere", "");

    ggpmain::GGPListFilter f;
    f.classCode = QStringLiteral("0001");
    // "in-b" and the class-less "nowhere" stay out; "in-a1" comes in through its parent.
    QCOMPARE(query(f), (QStringList{"in-a", "in-a1"}));
    f.classCode = QString();
    // An empty class code removes the class condition entirely, so the space with an empty
    // ClassCode is listed too.
    QCOMPARE(query(f).size(), 4);

    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    // Item 0 is the catch-all node, so items 1 and 2 are classes A and B. Changing the current
    // item reloads the list without a TreeClick call.
    form.Tree->setCurrentItem(form.Tree->topLevelItem(1));
    QCOMPARE(listedCodes(form.dsGGP()), (QStringList{"in-a", "in-a1"}));
    QVERIFY(!form.cmdAddClient->isEnabled());   // A has a subclass
    form.Tree->setCurrentItem(form.Tree->topLevelItem(2));
    // B has no subclass, so spaces can be added to it directly.
    QVERIFY(form.cmdAddClient->isEnabled());
    QCOMPARE(listedCodes(form.dsGGP()), QStringList{"in-b"});
}

// The address filter also matches stored pinyin initials (AreaClassPY and AddressPY). Those
// columns are only filled on demand, by Ctrl+F9 on the grid.
void TestGGPMain::pinyinInitialsFindASpace()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "cy", "0001", 1, QStringLiteral("朝阳区"), QStringLiteral("建国路"));
    addSpace(d, "hd", "0002", 1, QStringLiteral("海淀区"), QStringLiteral("中关村"));

    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    setFilter(form.cmbAddress, QStringLiteral("jgl"));
    form.TreeClick();
    QCOMPARE(form.dsGGP().recordCount(), 0);   // the initials are not there yet

    // Ctrl+F9 recomputes them for the listed rows only.
    setFilter(form.cmbAddress, QString());
    // Narrows the list to "cy" so the recomputation can be shown to touch listed rows only.
    form.EditGGPCode->setText(QStringLiteral("cy"));
    form.TreeClick();
    // The window must be shown and active for the key click to reach the grid's shortcut.
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.DBGridEh2, Qt::Key_F9, Qt::ControlModifier);
    QCOMPARE(d.scalar(QStringLiteral("select AreaClassPY||'/'||AddressPY from TGGP where GGPCode='cy'")).toString(),
             QStringLiteral("CYQ/JGL"));
    // "hd" was not listed, so its initials stay unset.
    QCOMPARE(d.scalar(QStringLiteral("select coalesce(AddressPY,'') from TGGP where GGPCode='hd'")).toString(),
             QString());

    form.EditGGPCode->clear();
    // Lower-case typing matches the upper-case stored initials. Both area and address initials are
    // searched.
    for (const QString &typed : {QStringLiteral("jgl"), QStringLiteral("cyq"), QStringLiteral("CY")}) {
        setFilter(form.cmbAddress, typed);
        form.TreeClick();
        QCOMPARE(listedCodes(form.dsGGP()), QStringList{"cy"});
    }
    QVERIFY(script.shown().isEmpty());

    // The recomputation is one transaction: a row that cannot be written leaves all as they were.
    d.execute(QStringLiteral("update TGGP set AreaClassPY='', AddressPY=''"));
    // The trigger refuses only the "hd" row. Whichever row is written first, the whole
    // recomputation must roll back.
    d.execute(QStringLiteral("create trigger NoHd before update of AddressPY on TGGP when new.GGPCode='hd' "
                             "begin select raise(abort, 'refused'); end"));
    setFilter(form.cmbAddress, QString());
    form.TreeClick();
    QCOMPARE(form.dsGGP().recordCount(), 2);
    QTest::keyClick(form.DBGridEh2, Qt::Key_F9, Qt::ControlModifier);
    // Exactly one message reports the failure.
    QCOMPARE(script.shown().size(), 1);
    // Zero proves that "cy"'s write was undone along with the refused one.
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from TGGP where AddressPY<>''")).toInt(), 0);
}

// UseStu 0 marks a space the picker must never offer, whatever status is chosen. "off-busy" is
// also publishing, to check that status does not override this.
void TestGGPMain::pickerNeverListsDisabledSpaces()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "on-idle");
    book(d, addSpace(d, "on-busy"), -1, 3);
    addSpace(d, "off-idle", "0001", 0);
    book(d, addSpace(d, "off-busy", "0001", 0), -1, 3);

    dlg::Script script;
    TfrmGGPMain form;
    // Picker mode is set before ReadyTree, so the tree and list are built in picker form from the
    // start.
    form.SetPickerMode();
    QVERIFY(form.ReadyTree());
    // The picker opens on the idle status, hiding the edit commands and allowing only a single
    // selection.
    QCOMPARE(form.cmbStu->currentText(), QStringLiteral("空闲"));
    QVERIFY(form.cmdAddClient->isHidden() && form.cmdEditClient->isHidden() && form.cmdDeleteClient->isHidden());
    QVERIFY(form.cmdAddRoot->isHidden());
    QVERIFY(!form.DBGridEh2->multiSelect());
    QCOMPARE(listedCodes(form.dsGGP()), QStringList{"on-idle"});
    for (int status : {ggpstatus::All, ggpstatus::Booked, ggpstatus::Publishing}) {
        form.cmbStu->setCurrentIndex(status);
        form.TreeClick();
        for (const QString &code : listedCodes(form.dsGGP()))
            QVERIFY2(code.startsWith(QLatin1String("on-")), qPrintable(code));
    }
    form.cmbStu->setCurrentIndex(ggpstatus::All);
    form.TreeClick();
    // With status set to all, only the two enabled spaces remain.
    QCOMPARE(listedCodes(form.dsGGP()), (QStringList{"on-busy", "on-idle"}));
}

// SelectOneGGP runs the picker modally and fills its out-arguments from the chosen row. It returns
// false when nothing is picked.
void TestGGPMain::pickerReturnsThePickedSpace()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 id = addSpace(d, "P1", "0001", 1, "区", "一号路");
    dlg::Script script;

    // Starting values that cannot come back by accident, to prove each out-argument is
    // overwritten.
    int ggpId = -5;
    QString code = "x", address = "y";
    onNextModal([](QDialog *w) { emit qobject_cast<TfrmGGPMain *>(w)->cmdSelect->clicked(); });
    QVERIFY(SelectOneGGP(ggpId, code, address));
    QCOMPARE(ggpId, int(id));
    QCOMPARE(code, QStringLiteral("P1"));
    QCOMPARE(address, QStringLiteral("一号路"));

    // Button1 cancels. The id and code are reset to 0 and empty rather than left as they were.
    onNextModal([](QDialog *w) { emit qobject_cast<TfrmGGPMain *>(w)->Button1->clicked(); });
    QVERIFY(!SelectOneGGP(ggpId, code, address));
    QCOMPARE(ggpId, 0);
    QCOMPARE(code, QString());

    // An empty list: the window stays open with a message.
    d.execute(QStringLiteral("update TGGP set UseStu=0"));
    onNextModal([](QDialog *w) {
        auto *f = qobject_cast<TfrmGGPMain *>(w);
        emit f->cmdSelect->clicked();
        QVERIFY(f->isVisible());
        // Select on an empty list leaves the window open, so the test must close it itself.
        f->reject();
    });
    QVERIFY(!SelectOneGGP(ggpId, code, address));
    QVERIFY(script.showed(QStringLiteral("请选择至少一面广告牌！")));
}

// A space that appears in any contract line cannot be deleted, however long ago the contract
// ended. The user is told to disable it instead.
void TestGGPMain::deleteRefusedWhileBooked()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 used = addSpace(d, "used");
    book(d, used, -400, -300);   // a long finished contract still counts
    addSpace(d, "free");

    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    RecordSet &rs = form.dsGGP();
    for (int r = 0; r < rs.recordCount(); ++r)
        if (rs.value(r, "GGPCode") == "used")
            rs.setRecNo(r);
    // Pre-answers the confirmation. The usage check runs only after Yes, so both messages appear
    // in that order.
    script.yes();
    form.cmdDeleteClientClick();
    QCOMPARE(script.texts().size(), 2);
    QCOMPARE(script.texts()[0], QStringLiteral("您确认删除选定广告牌信息[used]吗？"));
    QCOMPARE(script.texts()[1], QStringLiteral("选定广告牌资料已经在合同中使用，不能删除，但可以修改启用状态！\n"
                                               "修改为禁用状态后，将不能再选择使用！"));
    // Both rows are still there after the refusal.
    QCOMPARE(d.scalar("select count(*) from TGGP").toInt(), 2);

    // Answering No deletes nothing; the unused space goes on Yes.
    for (int r = 0; r < rs.recordCount(); ++r)
        if (rs.value(r, "GGPCode") == "free")
            rs.setRecNo(r);
    script.clear();
    script.no();
    // No leaves the unused space in place.
    form.cmdDeleteClientClick();
    QCOMPARE(d.scalar("select count(*) from TGGP").toInt(), 2);
    script.yes();
    form.cmdDeleteClientClick();
    QCOMPARE(d.scalar("select GGPCode from TGGP").toString(), QStringLiteral("used"));
    // The deleted row is also removed from the loaded list.
    QCOMPARE(rs.recordCount(), 1);

    // Empty list.
    d.execute("delete from TContractDetail");
    form.EditGGPCode->setText("nothing like this");
    form.TreeClick();
    script.clear();
    // With the list empty, delete, copy and edit each show their own message instead of acting.
    form.cmdDeleteClientClick();
    form.Button6Click();
    form.cmdEditClientClick();
    QCOMPARE(script.texts(), (QStringList{"没有可删除的信息！", "没有资料可复制！", "没有资料可查看/修改！"}));
}

// Rows are inserted as B, C, A so that neither sort order matches the insertion order.
void TestGGPMain::titleClickSortsLoadedRows()
{
    ProgramFolder folder;
    for (const char *code : {"B", "C", "A"})
        addSpace(folder.db(), QString::fromUtf8(code));
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    const int col = form.GetColumnColByField(QStringLiteral("GGPCode"));
    auto order = [&form] {
        QString out;
        for (int r = 0; r < form.dsGGP().recordCount(); ++r)
            out += form.dsGGP().value(r, QStringLiteral("GGPCode")).toString();
        return out;
    };
    // SortAscending is shared state. It is set first so the first click flips it to ascending.
    SortAscending = false;
    emit form.DBGridEh2->titleClicked(col);
    QCOMPARE(order(), QStringLiteral("ABC"));
    emit form.DBGridEh2->titleClicked(col);
    QCOMPARE(order(), QStringLiteral("CBA"));
}

// With the contract table gone, the usage check cannot run. The delete must then report an error
// and keep the row, not treat the space as unused.
void TestGGPMain::deleteCheckFailureDeletesNothing()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "G");
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    d.execute(QStringLiteral("alter table TContractDetail rename to TContractDetailGone"));
    script.yes();
    form.cmdDeleteClientClick();
    QVERIFY(script.showed(QStringLiteral("删除广告牌资料发生错误!")));
    QCOMPARE(d.scalar("select count(*) from TGGP").toInt(), 1);
}

// PosBandSet binds the current space to another one, chosen in a nested TfrmGGPMain picker.
// PosBandClear removes the binding. Button3 moves the current space to another class, chosen in a
// class picker.
void TestGGPMain::classChangeAndBinding()
{
    ProgramFolder folder;
    auto &d = folder.db();
    d.execute(QStringLiteral("insert into TGGPClass values('0001','A','',0),('0002','B','',0)"));
    const qint64 a = addSpace(d, "A1", "0001", 1, "", "甲地");
    const qint64 b = addSpace(d, "B1", "0001", 1, "", "乙地");
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    RecordSet &rs = form.dsGGP();
    auto goTo = [&rs](qint64 id) {
        for (int r = 0; r < rs.recordCount(); ++r)
            if (rs.value(r, "ID").toLongLong() == id)
                rs.setRecNo(r);
    };

    // Bind A1 to B1's position through the nested picker; the list comes back on A1.
    goTo(a);
    // The nested picker opens on the idle status. It is switched to all and reloaded before B1's
    // row is selected and chosen.
    onNextModal([b](QDialog *w) {
        auto *picker = qobject_cast<TfrmGGPMain *>(w);
        picker->cmbStu->setCurrentIndex(ggpstatus::All);
        picker->TreeClick();
        for (int r = 0; r < picker->dsGGP().recordCount(); ++r)
            if (picker->dsGGP().value(r, "ID").toLongLong() == b)
                picker->dsGGP().setRecNo(r);
        picker->cmdSelectClick();
    });
    form.PosBandSetClick();
    QCOMPARE(d.scalar("select PosBandID from TGGP where ID=?", {a}).toLongLong(), b);
    // After the write the list is reloaded, but it comes back positioned on A1. The bound space is
    // shown by B1's address.
    QCOMPARE(rs.value("ID").toLongLong(), a);
    QCOMPARE(rs.text("PosBandName"), QStringLiteral("乙地"));
    form.PosBandClearClick();
    // Clearing stores 0, not NULL, as the test reads it.
    QCOMPARE(d.scalar("select PosBandID from TGGP where ID=?", {a}).toLongLong(), 0);
    QCOMPARE(rs.value("ID").toLongLong(), a);

    // Change B1's class through the class picker.
    goTo(b);
    onNextModal([](QDialog *w) {
        // In the class picker, item 1 is class "0002". Enter accepts the highlighted class.
        auto *f = qobject_cast<QTreeWidget *>(w->findChild<QTreeWidget *>());
        f->setCurrentItem(f->topLevelItem(1));
        QTest::keyClick(f, Qt::Key_Return);
    });
    form.Button3Click();
    QCOMPARE(d.scalar("select ClassCode from TGGP where ID=?", {b}).toString(), QStringLiteral("0002"));
    // Only the current row changes class; A1 keeps "0001".
    QCOMPARE(d.scalar("select ClassCode from TGGP where ID=?", {a}).toString(), QStringLiteral("0001"));
    QVERIFY(script.shown().isEmpty());
}

// cmbAddress is filled from the distinct AreaClass values, and cmbMideaType from the media types
// in TGGP.
void TestGGPMain::filterListsAndLayoutFile()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "1", "0001", 1, "东区");
    addSpace(d, "2", "0001", 1, "东区");
    addSpace(d, "3", "0001", 1, "西区");
    addSpace(d, "4", "0001", 1, "");
    addSpace(d, "5", "0001", 1, "zone B");
    addSpace(d, "6", "0001", 1, "Zone b");   // the same area to the collation
    dlg::Script script;
    {
        TfrmGGPMain form;
        QVERIFY(form.ReadyTree());
        // Distinct without regard to ASCII case, empty left out, GBK order (东 before 西).
        QCOMPARE(form.cmbAddress->count(), 3);
        QCOMPARE(form.cmbAddress->itemText(1), QStringLiteral("东区"));
        QCOMPARE(form.cmbAddress->itemText(2), QStringLiteral("西区"));
        // Only the letter case of the merged entry is checked, since either spelling may be the
        // one kept.
        QCOMPARE(form.cmbAddress->itemText(0).toLower(), QStringLiteral("zone b"));
        QCOMPARE(form.cmbMideaType->count(), 1);
        QCOMPARE(form.cmbAddress->currentText(), QString());
        // Outside picker mode the window opens on all statuses, with multi-select and Button5
        // enabled.
        QCOMPARE(form.cmbStu->currentText(), QStringLiteral("全部"));
        QVERIFY(form.DBGridEh2->multiSelect());
        QVERIFY(form.Button5->isEnabled());
        form.reject();
    }
    // The column layout file exists once the form has been destroyed, and it uses CRLF line ends.
    const QString layout = folder.file(QStringLiteral("DB/GGPMain.txt"));
    QVERIFY(QFile::exists(layout));
    QVERIFY(testsupport::readFile(layout).contains(QByteArray("\r\n")));
}

// A user-defined column takes its caption from TSelfDataField. The layout file names columns by
// caption, so it must be applied after the custom captions are set.
void TestGGPMain::layoutFileAppliedAfterCustomCaptions()
{
    ProgramFolder folder;
    folder.db().execute(QStringLiteral("insert into TSelfDataField (ShowField1, FieldName1, FieldWidth1) "
                                       "values (1, '灯光', 70)"));
    dlg::Script script;
    QStringList captions;
    {
        TfrmGGPMain form;
        for (const GridColumn &c : form.DBGridEh2->columns())
            captions << c.caption;
        form.reject();
    }
    QVERIFY(captions.contains(QStringLiteral("灯光")));
    // The user's order, naming the custom column by its own caption.
    std::reverse(captions.begin(), captions.end());
    // Written in GBK with CRLF ends, in the same form the window writes.
    testsupport::writeFile(folder.file(QStringLiteral("DB/GGPMain.txt")),
                           gbk::encode(captions.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    TfrmGGPMain form;
    QStringList shown;
    for (const GridColumn &c : form.DBGridEh2->columns())
        shown << c.caption;
    QCOMPARE(shown, captions);
    const int custom = form.DBGridEh2->findColumnByField(QStringLiteral("SelfDField1"));
    QCOMPARE(form.DBGridEh2->column(custom).caption, QStringLiteral("灯光"));
    // The custom column, found by its field name SelfDField1, sits where its caption stands in the
    // file.
    QCOMPARE(custom, int(captions.indexOf(QStringLiteral("灯光"))));
    form.reject();
}

void TestGGPMain::pickerDoubleClickPicks()
{
    ProgramFolder folder;
    const qint64 id = addSpace(folder.db(), "P2", "0001", 1, "区", "二号路");
    dlg::Script script;
    int ggpId = 0;
    QString code, address;
    // Activating a row in picker mode picks that space instead of opening the editor.
    onNextModal([](QDialog *w) { emit qobject_cast<TfrmGGPMain *>(w)->DBGridEh2->rowActivated(0); });
    QVERIFY(SelectOneGGP(ggpId, code, address));
    QCOMPARE(ggpId, int(id));
    QCOMPARE(code, QStringLiteral("P2"));
    QVERIFY(script.shown().isEmpty());   // picked, no editor opened
}

// Copy opens the editor filled from the current row. The class comes from the row itself, not from
// the tree node that is selected.
void TestGGPMain::copyTakesTheRowsClass()
{
    ProgramFolder folder;
    auto &d = folder.db();
    d.execute(QStringLiteral("insert into TGGPClass values('0001','甲类','',0),('0002','乙类','',0)"));
    addSpace(d, "B-07", "0002");
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    form.Tree->setCurrentItem(form.Tree->topLevelItem(0));   // 全部, not the row's class
    form.TreeClick();
    QCOMPARE(form.dsGGP().recordCount(), 1);
    QString className, copiedCode;
    onNextModal([&](QDialog *w) {
        auto *editor = qobject_cast<TfrmGGPEdit *>(w);
        QVERIFY(editor);
        className = editor->EditClassName->text();
        copiedCode = editor->EditGGPCode->text();
        editor->reject();
    });
    form.Button6Click();
    QCOMPARE(className, QStringLiteral("乙类"));
    QCOMPARE(copiedCode, QStringLiteral("B-07"));
}

// The trigger refuses every update to TGGP, so the class change must fail.
void TestGGPMain::classChangeFailureIsReported()
{
    ProgramFolder folder;
    auto &d = folder.db();
    d.execute(QStringLiteral("insert into TGGPClass values('0001','A','',0),('0002','B','',0)"));
    const qint64 id = addSpace(d, "A1", "0001");
    d.execute(QStringLiteral("create trigger refuse before update on TGGP begin select raise(abort, 'refused'); end"));
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    onNextModal([](QDialog *w) {
        auto *tree = w->findChild<QTreeWidget *>();
        tree->setCurrentItem(tree->topLevelItem(1));
        QTest::keyClick(tree, Qt::Key_Return);
    });
    form.Button3Click();
    // Only the first line of the message is fixed; further lines may carry the error detail.
    QCOMPARE(script.texts().value(0).section('\n', 0, 0), QStringLiteral("存储数据发生错误！"));
    QCOMPARE(d.scalar("select ClassCode from TGGP where ID=?", {id}).toString(), QStringLiteral("0001"));
    // The loaded row also still shows the old class, so it is not changed before the write
    // succeeds.
    QCOMPARE(form.dsGGP().text(QStringLiteral("ClassCode")), QStringLiteral("0001"));
}

void TestGGPMain::exportTitledWithTheCaption()
{
    ProgramFolder folder;
    addSpace(folder.db(), "E1");
    dlg::Script script;
    // Records the file the export would open, instead of launching it.
    shell::Recorder launched;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    form.SendExcelClick();
    QCOMPARE(launched.launches().size(), 1);
    const QString file = QFileInfo(launched.launches().first().target).fileName();
    // The exported file's name starts with the window's caption followed by an underscore.
    QVERIFY2(file.startsWith(QStringLiteral("广告位状态查询_")), qPrintable(file));
    // The export is really written to disk, so the test removes it.
    QFile::remove(launched.launches().first().target);
}

void TestGGPMain::escInFilterBoxKeepsWindowOpen()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Esc inside either filter box must not close the window.
    for (QWidget *box : {static_cast<QWidget *>(form.EditGGPCode), static_cast<QWidget *>(form.cmbAddress)}) {
        box->setFocus();
        // The combo's focus may sit on its inner line edit, hence the ancestor check, and the key
        // is sent to whichever widget holds focus.
        QTRY_VERIFY(box->hasFocus() || box->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(form.isVisible());
    }
    form.Button1->setFocus();   // elsewhere Esc still closes it
    QTest::keyClick(form.Button1, Qt::Key_Escape);
    // Outside the filter boxes, Esc still closes the window.
    QVERIFY(!form.isVisible());
}

// Saves a screenshot of the window, filled with nested classes and several spaces, into dir.
void TestGGPMain::grabWindow()
{
    QV_SHOT_TOOL(dir);
    ProgramFolder folder;
    auto &d = folder.db();
    d.execute(QStringLiteral("insert into TGGPClass values('0001','户外大牌','',0),('00010001','单立柱','0001',1),"
                             "('00010002','三面翻','0001',1),('0002','车身广告','',0)"));
    const char *rows[][4] = {{"DL-001", "朝阳区", "建国路88号", "18×6"},
                             {"DL-002", "海淀区", "中关村大街1号", "12×4"},
                             {"DL-003", "东城区", "王府井大街", "9×3"},
                             {"SM-001", "西城区", "西单北大街", "6×3"}};
    for (const auto &r : rows) {
        // The brackets quote the Size column name.
        d.execute(QStringLiteral("insert into TGGP (ClassCode,GGPCode,AreaClass,Address,[Size],MideaType,"
                                 "MideaStyle,DPosition,DRoute,Unit,Price,UseStu,HasBZ) "
                                 "values('00010001',?,?,?,?,'单立柱','喷绘','南北向','长安街',1,12800.5,1,1)"),
                  {QString::fromUtf8(r[0]), QString::fromUtf8(r[1]), QString::fromUtf8(r[2]), QString::fromUtf8(r[3])});
    }
    // One disabled space without the HasBZ flag, so the shot shows both states side by side.
    d.execute("update TGGP set UseStu=0, HasBZ=0 where GGPCode='DL-003'");
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    form.Tree->expandAll();
    form.resize(1100, 560);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.grab().save(QDir(dir).filePath(QStringLiteral("ggpmain.png"))));
    form.reject();
}

QTEST_MAIN(TestGGPMain)
#include "tst_ggpmain.moc"
