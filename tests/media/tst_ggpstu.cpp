// The status query window: listing by class, status and filter texts with the row
// status against the clock, its commands, the column-layout file, and a database
// that is missing.
#include "testsupport.h"

#include "DataGrid.h"
#include "DateTime.h"
#include "Preview.h"
#include "RecordSet.h"
#include "Shell.h"
#include "uGGPPQStu.h"
#include "uGGPStatus.h"
#include "uGGPStu.h"
#include "uContractEdit.h"
#include "uGGPStuData.h"
#include "uGridHelpers.h"
#include "uMain.h"
#include "uOpeners.h"
#include "uOperator.h"
#include "uPub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

using testsupport::ProgramFolder;

namespace {

// The same fixed day as in the other files; init pins the clock to 10:30 on it.
const QDate kToday(2011, 3, 18);
// Today's midnight as a day number (not through dt::, whose own statics may not
// be ready while this one is made).
const double T = double(QDate(1899, 12, 30).daysTo(kToday));
const double kHour = 1.0 / 24;

// Every space gets the type '灯箱', the area '东区' and the address '人民路', which the filter-list test
// reads back. A null class code is stored as NULL and an empty one as '', and the class test needs
// both.
qint64 addSpace(db::Database &d, const QString &code, const QString &classCode = QStringLiteral("0001"),
                int useStu = 1)
{
    d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode, UseStu, MideaType, AreaClass, Address) "
                             "values(?,?,?,'灯箱','东区','人民路')"),
              {classCode.isNull() ? QVariant() : QVariant(classCode), code, useStu});
    return d.lastInsertId();
}

void addClass(db::Database &d, const QString &code, const QString &name, const QString &parent, int level)
{
    // In these tests a child's code extends its parent's code, as 00010001 does under 0001.
    d.execute(QStringLiteral("insert into TGGPClass (TypeCode, TypeName, ParTypeCode, nLeveal) values(?,?,?,?)"),
              {code, name, parent, level});
}

// The list is taken by value, so callers can pass temporaries and compare without regard to order.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

QStringList listed(TfrmGGPStu &form)
{
    // Returns the codes in the window's current dataset, sorted, so listings compare regardless of
    // the window's own order.
    return sorted(testsupport::columnTexts(*form.dsGGP(), QStringLiteral("GGPCode")));
}

// The status text that the grid shows in the space's row.
QString statusShown(TfrmGGPStu &form, const QString &code)
{
    // Reads the grid's display text rather than the field value, so the check covers the wording:
    // 空闲 for idle, 预定 for booked, 发布中 for publishing. A space that is not listed gives "(not
    // listed)", which fails any comparison with a status text.
    const int col = form.DBGridEh2->findColumnByField(QStringLiteral("ActStu"));
    for (int r = 0; r < form.dsGGP()->recordCount(); ++r)
        if (form.dsGGP()->value(r, QStringLiteral("GGPCode")).toString() == code)
            return form.DBGridEh2->displayText(r, col);
    return QStringLiteral("(not listed)");
}

QTreeWidgetItem *nodeNamed(QTreeWidget *tree, const QString &text)
{
    // Returns the first node whose text matches exactly, searching every level, or null when none
    // does.
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

void selectRow(TfrmGGPStu &form, const QString &code)
{
    // Makes the row with that code current. With no match, the current row stays where it was.
    for (int r = 0; r < form.dsGGP()->recordCount(); ++r)
        if (form.dsGGP()->value(r, QStringLiteral("GGPCode")).toString() == code)
            form.dsGGP()->setRecNo(r);
}

}  // namespace

class TestGGPStu : public QObject {
    Q_OBJECT
private slots:
    // At 10:30 a start at today's midnight already lies before now, so starts-today shows as
    // publishing.
    void init() { Clock::setFixed(QDateTime(kToday, QTime(10, 30))); }
    void cleanup();

    void listsByStatusWithRowStatus();
    void rowStatusFollowsTheClock();
    void classTreeAndIncludeSub();
    void filtersMatchLiterally_data();
    void filtersMatchLiterally();
    void salespersonPicker();
    void orphanLineShowsEmptyContract();
    void listIsTheWholeStatement();
    void filterListsReadWhenFirstUsed();
    void rowCommands();
    void latestContractOpensTheEditor();
    void scheduleFromDoubleClick();
    void layoutFileAndSort();
    void missingDatabase();
    void columnsFitTheScreen();
    void lookOfTheWindow();
};

void TestGGPStu::cleanup()
{
    // The openers and the map queue are shared by every window, so each test leaves them empty for
    // the next.
    Clock::setFixed(QDateTime());
    openers::EditContract = nullptr;
    openers::ViewContract = nullptr;
    openers::EditClient = nullptr;
    openers::ShowXZList = nullptr;
    MapGGPQueue.clear();
}

void TestGGPStu::listsByStatusWithRowStatus()
{
    ProgramFolder folder;
    auto &d = folder.db();
    // Only class 0001 exists, and every space below belongs to it.
    addClass(d, "0001", "灯箱", "", 0);
    addSpace(d, "none");
    testsupport::addBooking(d, "C1", T - 10, T - 1, addSpace(d, "ended"));
    testsupport::addBooking(d, "C2", T - 10, T, addSpace(d, "ends-midnight"));
    testsupport::addBooking(d, "C3", T, T + 5, addSpace(d, "starts-today"));
    testsupport::addBooking(d, "C4", T + 1, T + 5, addSpace(d, "tomorrow"));
    testsupport::addBooking(d, "C5", T + 3, 0, addSpace(d, "future-open"));
    const qint64 over = addSpace(d, "over-but-booked");
    testsupport::addBooking(d, "C6", T + 20, T + 30, over);
    // C7 holds the latest line, so the row shows idle even though C6 is still ahead.
    testsupport::addBooking(d, "C7", T - 30, T - 20, over);
    // A disabled space with a running contract, which no list may show.
    testsupport::addBooking(d, "C8", T - 5, T + 5, addSpace(d, "off", "0001", 0));

    dlg::Script script;
    TfrmGGPStu form;
    QVERIFY(form.ReadyTree());
    // The window starts on 全部 and lists every enabled space.
    QCOMPARE(form.cmbStu->currentText(), QStringLiteral("全部"));
    QCOMPARE(listed(form), sorted({"none", "ended", "ends-midnight", "starts-today", "tomorrow", "future-open",
                                   "over-but-booked"}));
    QCOMPARE(statusShown(form, "none"), QStringLiteral("空闲"));
    QCOMPARE(statusShown(form, "ended"), QStringLiteral("空闲"));
    // By row status this space is idle at 10:30, yet the Publishing list below still keeps it,
    // because the lists go by whole days.
    QCOMPARE(statusShown(form, "ends-midnight"), QStringLiteral("空闲"));
    QCOMPARE(statusShown(form, "starts-today"), QStringLiteral("发布中"));
    QCOMPARE(statusShown(form, "tomorrow"), QStringLiteral("预定"));
    // future-open starts in three days and has no end; it shows 预定 and is kept by both the Idle
    // and the Booked lists.
    QCOMPARE(statusShown(form, "future-open"), QStringLiteral("预定"));
    QCOMPARE(statusShown(form, "over-but-booked"), QStringLiteral("空闲"));

    const struct {
        int status;
        QStringList codes;
    } cases[] = {
        {ggpstatus::Idle, {"none", "ended", "future-open"}},
        {ggpstatus::Booked, {"starts-today", "tomorrow", "future-open", "over-but-booked"}},
        {ggpstatus::Publishing, {"ends-midnight", "starts-today"}},
    };
    for (const auto &c : cases) {
        // The combo index is set straight from the status constant.
        form.cmbStu->setCurrentIndex(c.status);
        form.cmdQueryClick();
        QCOMPARE(listed(form), sorted(c.codes));
    }
    QVERIFY(script.shown().isEmpty());
}

void TestGGPStu::rowStatusFollowsTheClock()
{
    ProgramFolder folder;
    auto &d = folder.db();
    testsupport::addBooking(d, "C1", T + 10.5 * kHour, T + 5, addSpace(d, "S"));
    dlg::Script script;
    TfrmGGPStu form;
    // The clock changes before ReadyTree, so the status is worked out when the list is read, not
    // when the window is built.
    Clock::setFixed(QDateTime(kToday, QTime(10, 0)));
    QVERIFY(form.ReadyTree());
    QCOMPARE(statusShown(form, "S"), QStringLiteral("预定"));
    // Both filters keep S all day because the 10:30 start falls on today, even while its row reads
    // 预定.
    for (int status : {ggpstatus::Booked, ggpstatus::Publishing}) {
        form.cmbStu->setCurrentIndex(status);
        form.cmdQueryClick();
        QCOMPARE(listed(form), QStringList{"S"});
    }
    // After 11:00 a new query shows the space as 发布中. The combo still stands on Publishing, left
    // there by the loop.
    Clock::setFixed(QDateTime(kToday, QTime(11, 0)));
    form.cmdQueryClick();
    QCOMPARE(statusShown(form, "S"), QStringLiteral("发布中"));
}

void TestGGPStu::classTreeAndIncludeSub()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addClass(d, "0001", "户外", "", 0);
    addClass(d, "00010001", "单立柱", "0001", 1);
    addClass(d, "0002", "全部", "", 0);   // a class that happens to bear the root's name
    addSpace(d, "top", "0001");
    addSpace(d, "leaf", "00010001");
    addSpace(d, "named-all", "0002");
    addSpace(d, "no-class", "");
    addSpace(d, "null-class", QString());
    addSpace(d, "wild", "0%01");   // a class code is a prefix, never a pattern

    dlg::Script script;
    TfrmGGPStu form;
    QVERIFY(form.ReadyTree());
    // Include-sub starts checked with the root node current, so every enabled space is listed
    // whatever its class, including empty, null and odd class codes.
    QVERIFY(form.chkIncludeSon->isChecked());
    QCOMPARE(form.Tree->currentItem(), form.Tree->topLevelItem(0));
    QCOMPARE(listed(form), sorted({"top", "leaf", "named-all", "no-class", "null-class", "wild"}));
    form.chkIncludeSon->click();   // re-lists
    // With include-sub off, the root lists only spaces without a class, whether the code is empty
    // or null.
    QCOMPARE(listed(form), sorted({"no-class", "null-class"}));

    form.Tree->setCurrentItem(nodeNamed(form.Tree, "户外"));
    // Without include-sub a class lists only its own spaces. With it, the class also lists spaces
    // whose code extends its own, but not "wild".
    QCOMPARE(listed(form), QStringList{"top"});
    form.chkIncludeSon->click();
    QCOMPARE(listed(form), sorted({"top", "leaf"}));

    // The class named "全部" is a class like any other.
    form.Tree->setCurrentItem(form.Tree->topLevelItem(form.Tree->topLevelItemCount() - 1));
    QCOMPARE(form.Tree->currentItem()->text(0), QStringLiteral("全部"));
    QCOMPARE(listed(form), QStringList{"named-all"});
}

void TestGGPStu::filtersMatchLiterally_data()
{
    // Each of the eight boxes is tried with a quote, a percent sign, an underscore, a backslash
    // and Chinese text. Each must find only the row whose value holds that text.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    // Spaces: each column holds "a'b", "50%", "x_y", "c\d" or "东区" in one of the rows.
    for (const char *box : {"EditGGPCode", "cmbAddress", "cmbMideaType", "cmbMideaStyle", "cmbDPosition",
                            "cmbDRoute", "cmbSize", "EditSalerName"}) {
        QTest::addRow("%s quote", box) << box << "'" << QStringList{"quote"};
        QTest::addRow("%s percent", box) << box << "%" << QStringList{"percent"};
        QTest::addRow("%s underscore", box) << box << "_" << QStringList{"underscore"};
        QTest::addRow("%s backslash", box) << box << "\\" << QStringList{"backslash"};
        QTest::addRow("%s chinese", box) << box << "东区" << QStringList{"chinese"};
    }
    // The address box also searches the area name and its initials, and the lower-case "nc" finds
    // the stored "NC".
    QTest::newRow("address finds the area") << "cmbAddress" << "南城" << QStringList{"plain"};
    QTest::newRow("address finds the initials") << "cmbAddress" << "nc" << QStringList{"plain"};
}

void TestGGPStu::filtersMatchLiterally()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    ProgramFolder folder;
    auto &d = folder.db();
    const QStringList values{"a'b", "50%", "x_y", "c\\d", "东区", "plain"};
    const QStringList names{"quote", "percent", "underscore", "backslash", "chinese", "plain"};
    for (int i = 0; i < values.size(); ++i) {
        const QString v = values[i];
        const bool plain = names[i] == QLatin1String("plain");
        // GGPCode is the value followed by '|' and the row's name, which keeps the codes distinct
        // and lets the row be named from the listing. Every other text column holds the bare
        // value, and each row gets its own salesperson named by that value, for the salesperson
        // box.
        d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode, Address, AreaClass, AreaClassPY, MideaType, "
                                 "MideaStyle, DPosition, DRoute, [Size], SalerID, UseStu) "
                                 "values('0001',?,?,?,?,?,?,?,?,?,?,1)"),
                  {v + QLatin1Char('|') + names[i], v, plain ? QStringLiteral("南城") : QString(),
                   plain ? QStringLiteral("NC") : QString(), v, v, v, v, v, testsupport::addSalesperson(d, v)});
    }
    dlg::Script script;
    TfrmGGPStu form;
    QVERIFY(form.ReadyTree());
    const QMap<QString, QWidget *> boxes{
        {"EditGGPCode", form.EditGGPCode},   {"cmbAddress", form.cmbAddress}, {"cmbMideaType", form.cmbMideaType},
        {"cmbMideaStyle", form.cmbMideaStyle}, {"cmbDPosition", form.cmbDPosition}, {"cmbDRoute", form.cmbDRoute},
        {"cmbSize", form.cmbSize},           {"EditSalerName", form.EditSalerName}};
    QWidget *w = boxes.value(box);
    QVERIFY2(w, qPrintable(box));
    // Line edits take the text directly; combos take it as their edit text.
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setText(typed);
    else
        qobject_cast<QComboBox *>(w)->setEditText(typed);
    // The query runs from a click on the button, as a user would run it.
    form.cmdQuery->click();
    QStringList codes;
    // The part after '|' turns each listed code back into its row's name.
    for (const QString &code : testsupport::columnTexts(*form.dsGGP(), QStringLiteral("GGPCode")))
        codes << code.section(QLatin1Char('|'), 1);
    QCOMPARE(sorted(codes), sorted(expected));
    QVERIFY(script.shown().isEmpty());
}

void TestGGPStu::salespersonPicker()
{
    ProgramFolder folder;
    auto &d = folder.db();
    d.execute(QStringLiteral("insert into TDepart (DepartName) values ('销售部')"));
    const qint64 depart = d.lastInsertId();
    const qint64 saler = testsupport::addSalesperson(d, QStringLiteral("王小明"));
    d.execute(QStringLiteral("update TEmployee set DepartID=?, WorkStu=1 where ID=?"), {depart, saler});   // the picker lists these
    addSpace(d, "mine");
    addSpace(d, "other");
    d.execute(QStringLiteral("update TGGP set SalerID=? where GGPCode='mine'"), {saler});
    dlg::Script script;
    TfrmGGPStu form;
    QVERIFY(form.ReadyTree());
    form.show();
    QCOMPARE(form.dsGGP()->recordCount(), 2);
    bool picker = false;
    // Double-clicking the salesperson box opens the staff picker as a dialog. btnSelectClick takes
    // the picker's current row, which fills the box and re-lists.
    testsupport::onNextDialog([&](QWidget *w) {
        auto *staff = qobject_cast<TfrmOperator *>(w);
        picker = staff != nullptr;
        if (staff)
            staff->btnSelectClick();
        if (w->isVisible())
            w->close();   // nothing picked: the test fails below rather than hangs
    });
    QTest::mouseDClick(form.EditSalerName, Qt::LeftButton);
    QVERIFY(picker);
    QCOMPARE(form.EditSalerName->text(), QStringLiteral("王小明"));
    // After the re-list, only the space whose SalerID is that employee remains.
    QCOMPARE(listed(form), QStringList{"mine"});
}

void TestGGPStu::orphanLineShowsEmptyContract()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 c = testsupport::addBooking(d, "C1", T - 5, T + 5, addSpace(d, "S"));
    // The space keeps its line, but the contract row is deleted.
    d.execute(QStringLiteral("delete from TContract where ID=?"), {c});
    dlg::Script script;
    TfrmGGPStu form;
    QVERIFY(form.ReadyTree());
    QCOMPARE(listed(form), QStringList{"S"});
    // The contract columns show empty text, and the row is idle.
    for (const char *field : {"ClientName", "PubContent", "PubStart", "PubEnd"})
        QCOMPARE(form.DBGridEh2->displayText(0, form.DBGridEh2->findColumnByField(field)), QString());
    QCOMPARE(statusShown(form, "S"), QStringLiteral("空闲"));
    QVERIFY(script.shown().isEmpty());
}

// The window reads its spaces first and their latest contracts a page at a time; what it
// shows is what the whole statement gives, under each status, and sorted by a column of
// the space or of its contract.
void TestGGPStu::listIsTheWholeStatement()
{
    ProgramFolder folder;
    auto &d = folder.db();
    {
        db::Transaction tx(d);
        // Eight customers share five distinct names, so sorting by ClientName has ties that only
        // ID can break.
        for (int i = 0; i < 8; ++i)
            testsupport::addCustomer(d, QStringLiteral("顾客%1").arg(i % 5));
        for (int i = 1; i <= 1500; ++i) {
            // (i * 37) % 1500, zero-padded to four digits, gives each code from G0000 to G1499
            // exactly once, in an order unlike the IDs. Every 50th space is disabled.
            const qint64 g = addSpace(d, QStringLiteral("G%1").arg((i * 37) % 1500, 4, 10, QLatin1Char('0')), "0001",
                                      i % 50 ? 1 : 0);
            // Space i gets i % 4 bookings, so a quarter of the spaces have none. Starts lie within
            // 40 days of today, and about one in nine bookings has no end.
            for (int n = 0; n < i % 4; ++n) {
                const double start = T - 40 + (i * 13 + n * 29) % 80;
                const qint64 c = testsupport::addBooking(d, QStringLiteral("C%1-%2").arg(i).arg(n), start,
                                                         (i + n) % 9 ? start + (i % 30) : 0, g);
                // ClientID runs over 0..9 while only eight customers were added, and about one
                // content in six is null.
                d.execute(QStringLiteral("update TContract set ClientID=?, PubContent=? where ID=?"),
                          {(i + n) % 10, (i + n) % 6 ? QVariant(QStringLiteral("内容%1").arg(i % 7)) : QVariant(), c});
                if (i % 97 == 0)   // the latest line's contract row is gone
                    d.execute(QStringLiteral("delete from TContract where ID=?"), {c});
            }
        }
        tx.commit();
    }
    // Compares the row count, then every column of the reference by name. The window's dataset may
    // carry extra columns but no differing values.
    const auto sameAsStatement = [&](RecordSet &rs, const QString &sql, const db::Params &params) {
        const db::Rows want = d.query(sql, params);
        QCOMPARE(rs.recordCount(), want.size());
        for (int r = 0; r < want.size(); ++r)
            for (int c = 0; c < want.columns.size(); ++c) {
                const QVariant got = rs.value(r, want.columns[c]);
                // The type must match as well as the value, so a number read back as text, or a
                // null read back as 0, fails.
                if (got.typeId() != want.rows[r][c].typeId() || got != want.rows[r][c])
                    QFAIL(qPrintable(QStringLiteral("row %1, %2: %3 instead of %4")
                                         .arg(r)
                                         .arg(want.columns[c], got.toString(), want.rows[r][c].toString())));
            }
    };
    dlg::Script script;
    TfrmGGPStu form;
    QVERIFY(form.ReadyTree());
    for (int status : {ggpstatus::All, ggpstatus::Idle, ggpstatus::Booked, ggpstatus::Publishing}) {
        form.cmbStu->setCurrentIndex(status);
        form.cmdQueryClick();
        // The window is on its starting choices, so a filter with only the status set must
        // describe the same statement.
        ggpstu::StuFilter filter;
        filter.status = status;
        const ggpfilter::SqlQuery whole = ggpstu::StatusListQuery(filter, kToday);
        QVERIFY(form.dsGGP()->recordCount() > 0);
        sameAsStatement(*form.dsGGP(), whole.sql, whole.params);
        // A QCOMPARE inside the lambda returns only from the lambda, so a failure is caught here
        // to stop the test.
        if (QTest::currentTestFailed())
            return;
        // Sorting is checked only under All.
        if (status != ggpstatus::All)
            continue;
        for (const char *order : {"GGPCode desc", "ClientName", "PubStart desc"}) {
            const QString field = QString::fromLatin1(order).section(QLatin1Char(' '), 0, 0);
            // sort takes the field and whether to sort ascending. The reference adds ", ID", so
            // ties such as the repeated customer names must come out by ID in the dataset as well.
            form.dsGGP()->sort(field, !QByteArray(order).endsWith(" desc"));
            sameAsStatement(*form.dsGGP(), whole.sql + QStringLiteral(" order by %1, ID").arg(QLatin1String(order)),
                            whole.params);
            if (QTest::currentTestFailed())
                return;
        }
    }
    QVERIFY(script.shown().isEmpty());
}

void TestGGPStu::filterListsReadWhenFirstUsed()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addSpace(d, "A");
    d.execute(QStringLiteral("update TGGP set MideaStyle='喷绘', [Size]='3×6', DPosition='东向', DRoute='一号线'"));
    dlg::Script script;
    TfrmGGPStu form;
    QVERIFY(form.ReadyTree());
    // Right after ReadyTree, the six filter combos are still empty and unread.
    QVERIFY(!form.filterListsRead());
    const QList<QComboBox *> boxes{form.cmbAddress, form.cmbMideaType, form.cmbMideaStyle,
                                   form.cmbSize,    form.cmbDPosition, form.cmbDRoute};
    for (QComboBox *box : boxes)
        QCOMPARE(box->count(), 0);
    // Text typed before the lists are read must survive the reading.
    form.cmbDRoute->setEditText(QStringLiteral("二号"));
    // Entering a box reads them all; what was typed stays.
    QFocusEvent focusIn(QEvent::FocusIn);
    // A focus-in on any one box fills all six, here each with the single space's value.
    QApplication::sendEvent(form.cmbSize, &focusIn);
    QVERIFY(form.filterListsRead());
    const QStringList expected{"东区", "灯箱", "喷绘", "3×6", "东向", "一号线"};
    for (int i = 0; i < boxes.size(); ++i)
        QCOMPARE(boxes[i]->itemText(0), expected[i]);
    QCOMPARE(form.cmbDRoute->currentText(), QStringLiteral("二号"));

    // A click in a box does it as well.
    TfrmGGPStu clicked;
    QVERIFY(clicked.ReadyTree());
    // A click in the address box's line edit triggers the same read.
    QTest::mouseClick(clicked.cmbAddress->lineEdit(), Qt::LeftButton);
    QVERIFY(clicked.filterListsRead());
    QCOMPARE(clicked.cmbMideaType->count(), 1);
}

void TestGGPStu::rowCommands()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 client = testsupport::addCustomer(d, QStringLiteral("甲公司"));
    const qint64 booked = addSpace(d, "booked");
    // C2's line comes after C1's, so C2 is the latest contract and the one the command must open.
    // Only C2 has a customer.
    const qint64 older = testsupport::addBooking(d, "C1", T - 5, T + 5, booked);
    const qint64 latest = testsupport::addBooking(d, "C2", T + 10, T + 20, booked);
    d.execute(QStringLiteral("update TContract set ClientID=? where ID=?"), {client, latest});
    Q_UNUSED(older);
    const qint64 free = addSpace(d, "free");
    const qint64 third = addSpace(d, "third");

    QList<int> viewed, clients;
    int xz = 0;
    openers::EditContract = [&](int id) { viewed << id; return false; };
    openers::ViewContract = nullptr;   // the command edits the contract
    openers::EditClient = [&](int id) { clients << id; return false; };
    dlg::Script script;
    // Whether the XZ button is enabled is settled when the window is built: form has no opener and
    // stays disabled, while withXZ has one.
    openers::ShowXZList = nullptr;
    TfrmGGPStu form;
    QVERIFY(!form.cmdXZ->isEnabled());   // the maintenance list is not part of this build
    openers::ShowXZList = [&](const QString &) { ++xz; return true; };
    TfrmGGPStu withXZ;
    QVERIFY(withXZ.cmdXZ->isEnabled());
    withXZ.cmdXZ->click();
    QCOMPARE(xz, 1);

    QVERIFY(form.ReadyTree());
    QVERIFY(form.cmdLastContract->isEnabled() && form.cmdClient->isEnabled());
    selectRow(form, "booked");
    // The latest-contract command goes through EditContract with C2's ID.
    form.cmdLastContract->click();
    QCOMPARE(viewed, QList<int>{int(latest)});
    // The customer command opens the customer of the latest contract.
    form.cmdClient->click();
    QCOMPARE(clients, QList<int>{int(client)});
    QCOMPARE(form.DBGridEh2->displayText(form.dsGGP()->recNo(), form.DBGridEh2->findColumnByField("ClientName")),
             QStringLiteral("甲公司"));

    selectRow(form, "free");
    form.cmdLastContract->click();
    // A space without contracts gets one message and no editor call.
    QCOMPARE(script.texts(), QStringList{"该广告牌还没有合同信息！"});
    form.cmdClient->click();   // no contract: nothing
    QCOMPARE(clients.size(), 1);
    QCOMPARE(viewed.size(), 1);

    // 地图定位 three times on three rows queues three spaces, in order.
    for (const char *code : {"booked", "free", "third"}) {
        selectRow(form, code);
        form.cmdMap->click();
    }
    // Each click appends the row's space ID, as text, to MapGGPQueue.
    QCOMPARE(MapGGPQueue, (QStringList{QString::number(booked), QString::number(free), QString::number(third)}));
    // Enter on a focused button presses it.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    form.cmdMap->setFocus();
    QTRY_VERIFY(form.cmdMap->hasFocus());
    // Return on the focused button adds a fourth entry, which is removed again so the count below
    // starts from three.
    QTest::keyClick(form.cmdMap, Qt::Key_Return);
    QCOMPARE(MapGGPQueue.size(), 4);
    MapGGPQueue.removeLast();

    // An empty list: the row commands do nothing.
    form.EditGGPCode->setText(QStringLiteral("nothing-like-this"));
    form.cmdQuery->click();
    QVERIFY(form.dsGGP()->isEmpty());
    // Clears the earlier message, so the check below sees only what these clicks show.
    script.clear();
    // With no current row, none of the five row commands may queue, open or warn.
    for (QPushButton *b : {form.cmdGGPDetail, form.cmdLastContract, form.cmdSchedule, form.cmdClient, form.cmdMap})
        b->click();
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(MapGGPQueue.size(), 3);
    QCOMPARE(viewed.size(), 1);
}

// 广告位最新合同 opens the contract in the editor, where it can be changed and saved.
void TestGGPStu::latestContractOpensTheEditor()
{
    ProgramFolder folder;
    auto &d = folder.db();
    const qint64 client = testsupport::addCustomer(d, QStringLiteral("甲公司"));
    const qint64 space = addSpace(d, "booked");
    const qint64 contract = testsupport::addBooking(d, "C1", T - 5, T + 5, space);
    const qint64 saler = testsupport::addSalesperson(d, QStringLiteral("王小明"));
    d.execute(QStringLiteral("update TContract set ClientID=?, SalerID=?, RecDate=? where ID=?"),
              {client, saler, T - 6, contract});
    dlg::Script script;
    TfrmGGPStu form;   // with the openers that the program registers
    QVERIFY(form.ReadyTree());
    selectRow(form, "booked");
    bool edited = false;
    testsupport::onNextModal([&](QWidget *w) {
        auto *editor = qobject_cast<TfrmContractEdit *>(w);
        QVERIFY(editor);
        // The guard closes the editor even when a QVERIFY leaves the lambda early, so the modal
        // loop always ends.
        const auto close = qScopeGuard([w] { w->close(); });
        QVERIFY(editor->cmdEnsure->isVisible());
        editor->EditPubContent->setText(QStringLiteral("新的发布内容"));
        editor->cmdEnsure->click();
        // The edit counts as done only if Ensure closed the editor. On failure, the messages
        // caught in the script are printed.
        edited = !editor->isVisible();
    });
    form.cmdLastContract->click();
    QVERIFY2(edited, qPrintable(script.texts().join(" | ")));
    // The new content is read back from the database, not from the window.
    QCOMPARE(d.scalar(QStringLiteral("select PubContent from TContract where ID=?"), {contract}).toString(),
             QStringLiteral("新的发布内容"));
}

void TestGGPStu::scheduleFromDoubleClick()
{
    ProgramFolder folder;
    auto &d = folder.db();
    testsupport::addBooking(d, "C1", T - 10, T + 10, addSpace(d, "S"));
    dlg::Script script;
    TfrmGGPStu form;
    QVERIFY(form.ReadyTree());
    QString caption, code;
    QColor before, today;
    // Activating a row opens the schedule modally. The callback records what it shows, then
    // rejects it so the call returns.
    testsupport::onNextModal([&](QWidget *w) {
        auto *schedule = qobject_cast<TfrmGGPPQStu *>(w);
        QVERIFY(schedule);
        caption = schedule->windowTitle();
        code = schedule->EditGGPCode->text();
        // The day before today is green from C1, and today is red.
        before = schedule->dayColour(ggpschedule::kTodayColumn - 1);
        today = schedule->dayColour(ggpschedule::kTodayColumn);
        schedule->reject();
    });
    emit form.DBGridEh2->rowActivated(0);
    QCOMPARE(caption, QStringLiteral("合同排期状况表"));
    QCOMPARE(code, QStringLiteral("S"));
    QCOMPARE(before, QColor(0, 128, 0));
    QCOMPARE(today, QColor(255, 0, 0));
}

void TestGGPStu::layoutFileAndSort()
{
    ProgramFolder folder;
    auto &d = folder.db();
    testsupport::addBooking(d, "C1", T + 3, T + 9, addSpace(d, "b-booked"));
    testsupport::addBooking(d, "C2", T - 3, T + 9, addSpace(d, "a-publishing"));
    addSpace(d, "c-idle");
    dlg::Script script;
    // The column layout is kept in DB/GGPStu.txt inside the program folder.
    const QString layout = folder.file(QStringLiteral("DB/GGPStu.txt"));
    QStringList captions;
    {
        TfrmGGPStu form;
        QVERIFY(form.ReadyTree());
        // A title click on 状态 sorts by the status shown.
        const int stu = form.DBGridEh2->findColumnByField(QStringLiteral("ActStu"));
        // The expected order is idle, booked, publishing, the reverse of the codes' own order, so
        // the sort really goes by status.
        SortAscending = false;
        emit form.DBGridEh2->titleClicked(stu);
        QCOMPARE(testsupport::columnTexts(*form.dsGGP(), QStringLiteral("GGPCode")),
                 (QStringList{"c-idle", "b-booked", "a-publishing"}));
        // The user moves 广告位编码 to the end; closing keeps the order in the file.
        form.DBGridEh2->horizontalHeader()->moveSection(form.DBGridEh2->findColumnByField("GGPCode"),
                                                        form.DBGridEh2->columnCount() - 1);
        // The captions are taken after the move, in the order the next window must restore.
        // Closing writes that order to the file.
        for (const GridColumn &c : form.DBGridEh2->columns())
            captions << c.caption;
        QVERIFY(form.close());
    }
    QVERIFY(QFile::exists(layout));
    {
        // A new window reads the layout while it is being built, before ReadyTree.
        TfrmGGPStu form;
        QStringList now;
        for (const GridColumn &c : form.DBGridEh2->columns())
            now << c.caption;
        QCOMPARE(now, captions);
        QCOMPARE(now.last(), QStringLiteral("广告位编码"));
    }
    // A corrupt file is ignored: the columns keep the window's own order.
    testsupport::writeFile(layout, QByteArray("\xff\xfe\x00garbage\r\n\x81", 14));
    // After fourteen bytes of unreadable text, the window must still open, keep logical column 3
    // as 广告位编码 and list all three spaces.
    TfrmGGPStu form;
    QCOMPARE(form.DBGridEh2->column(3).caption, QStringLiteral("广告位编码"));
    QVERIFY(form.ReadyTree());
    QCOMPARE(form.dsGGP()->recordCount(), 3);
}

void TestGGPStu::missingDatabase()
{
    ProgramFolder folder(false);
    // With the database file deleted, the data module cannot connect.
    QFile::remove(folder.file(QStringLiteral("DB/ZYDB.dat")));
    dlg::Script script;
    TDM dm;
    dm.DataModuleCreate();
    QVERIFY(!dm.connected());
    // Drops the connection error, so only ShowGGPStu's message is checked.
    script.clear();
    const int before = QApplication::topLevelWidgets().size();
    QVERIFY(!ShowGGPStu());
    QCOMPARE(script.texts(), QStringList{"读取数据发生错误！"});
    // Once the deferred deletes have run, the top-level count must be as before: nothing is left
    // behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(QApplication::topLevelWidgets().size(), before);
}

// On a 1366×768 screen the status query opens over the main window's area with every
// shown column in view, however long the addresses, customers and contents are.
void TestGGPStu::columnsFitTheScreen()
{
    ProgramFolder folder;
    auto &d = folder.db();
    for (int i = 0; i < 30; ++i) {
        // Thirty spaces with long addresses, styles and routes that would widen their columns.
        const qint64 id = addSpace(d, QStringLiteral("HZ-XH-%1").arg(1000 + i));
        d.execute(QStringLiteral("update TGGP set Address = ?, MideaStyle = '单立柱三面翻', DRoute = '文三路—学院路', "
                                 "Size = '18m×6m', DPosition = '东北角' where ID = ?"),
                  {QStringLiteral("杭州市西湖区文三路与学院路交叉口东北角第%1号").arg(i), id});
        testsupport::addBooking(d, QStringLiteral("C%1").arg(i), T - 3, T + 90, id);
    }
    d.execute(QStringLiteral("insert into TBuy (Name, ClientType) values ('杭州西湖某某文化传媒股份有限公司', 1)"));
    // The update has no where clause, so every contract gets the long customer and content.
    d.execute(QStringLiteral("update TContract set ClientID = ?, PubContent = '某某品牌新品上市形象广告（第二期）'"),
              {d.lastInsertId()});
    dlg::Script script;
    TfrmOrvexMain w;
    // ShowGGPStu opens the status window in the main window's MDI area, as the active subwindow.
    w.setGeometry(QRect(0, 0, 1366, 738));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(ShowGGPStu());
    auto *form = qobject_cast<TfrmGGPStu *>(w.mdiArea()->activeSubWindow()->widget());
    QVERIFY(form);
    QCoreApplication::processEvents();
    QCOMPARE(form->dsGGP()->recordCount(), 30);
    testsupport::grabIfAsked(&w, QStringLiteral("ggpstu-1366.png"));
    int shown = 0;
    // The widths of the shown columns must add up to no more than the grid's viewport, and the
    // horizontal scroll bar must have no range.
    for (int col : form->DBGridEh2->visibleColumns())
        shown += form->DBGridEh2->column(col).width;
    QVERIFY2(shown <= form->DBGridEh2->viewport()->width(),
             qPrintable(QStringLiteral("%1 px of columns in %2 px").arg(shown).arg(form->DBGridEh2->viewport()->width())));
    QCOMPARE(form->DBGridEh2->horizontalScrollBar()->maximum(), 0);
    form->close();
}

void TestGGPStu::lookOfTheWindow()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addClass(d, "0001", "户外大牌", "", 0);
    addClass(d, "00010001", "单立柱", "0001", 1);
    const qint64 client = testsupport::addCustomer(d, QStringLiteral("华东广告有限公司"));
    const qint64 c = testsupport::addBooking(d, "C1", T - 10, T + 20, addSpace(d, "DL-001", "00010001"));
    d.execute(QStringLiteral("update TContract set ClientID=?, PubContent='春季促销' where ID=?"), {client, c});
    testsupport::addBooking(d, "C2", T + 5, T + 40, addSpace(d, "DL-002", "00010001"));
    addSpace(d, "DL-003", "00010001");
    dlg::Script script;
    TfrmGGPStu form;
    QVERIFY(form.ReadyTree());
    form.resize(1200, 560);
    form.Tree->expandAll();
    QCOMPARE(form.windowTitle(), QStringLiteral("广告牌状态"));
    QStringList groups;
    for (QGroupBox *g : form.findChildren<QGroupBox *>())
        groups << g->title();
    QCOMPARE(sorted(groups), sorted({"广告位分类", "广告位状态列表"}));
    QCOMPARE(form.cmbStu->count(), 4);
    QCOMPARE(form.cmbStu->itemText(2), QStringLiteral("预定"));
    // Shown columns, in order, as the user sees them.
    QStringList shown;
    for (int col : form.DBGridEh2->visibleColumns())
        shown << form.DBGridEh2->column(col).caption;
    QCOMPARE(shown, (QStringList{"广告位编码", "类别", "样式", "方位", "线路", "详细地址", "区域", "规格尺寸", "状态",
                                 "合同顾客", "发布内容", "合同开始", "合同截止", "最近休整"}));
    // This list shows dates as yy-MM-dd, so C1's start, T-10, reads 11-03-08.
    QCOMPARE(form.DBGridEh2->displayText(0, form.DBGridEh2->findColumnByField("PubStart")), QStringLiteral("11-03-08"));
    // The printed list carries the caption and the status texts.
    TfrmPreview preview;
    // The preview takes the caption, the grid and the dataset. Its table has the window title as
    // caption and one data row per space.
    preview.ReadyData1(form.windowTitle(), form.DBGridEh2, form.dsGGP());
    QCOMPARE(preview.table().caption, QStringLiteral("广告牌状态"));
    QCOMPARE(preview.table().dataRowCount, 3);
    // 发送Excel writes a workbook and hands it to the desktop.
    {
        // The recorder lists each launch: exactly one non-empty .xlsx file must be handed over.
        shell::Recorder shell;
        form.cmdExcel->click();
        QCOMPARE(shell.launches().size(), 1);
        QVERIFY(shell.launches()[0].target.endsWith(QStringLiteral(".xlsx")));
        QVERIFY(QFileInfo(shell.launches()[0].target).size() > 0);
    }
    testsupport::grabIfAsked(&form, QStringLiteral("ggpstu.png"));
    // A PDF of the printed list is written only when QV_SCREENSHOT_DIR is set.
    if (!qEnvironmentVariableIsEmpty("QV_SCREENSHOT_DIR")) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(qEnvironmentVariable("QV_SCREENSHOT_DIR") + QStringLiteral("/ggpstu.pdf"));
        PrintTableTo(preview.table(), &printer);
    }
}

QTEST_MAIN(TestGGPStu)
#include "tst_ggpstu.moc"
