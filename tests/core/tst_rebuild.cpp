/*
 * Tests the rebuild window, which clears business tables, and basic tables too when asked, while
 * leaving the kept tables alone. fillAndWatch puts one row in every listed table and adds
 * temporary triggers that log deletions. deleted() reads back the order tables were cleared, and
 * nonEmpty() lists the tables that still hold rows. The cases cover the coupled check boxes,
 * confirmation and messages through dlg::Script, rollback when one delete fails, the password
 * check in RebuildSystem, and the closing of MDI child windows. ProgramFolder supplies the
 * database, and cleanup clears CurLogPass after each test.
 */
#include "testsupport.h"

#include "uBackupMenu.h"
#include "uPassword.h"
#include "uPub.h"
#include "uReBulid.h"

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>

namespace {

// The list order matters: the expected deletion log is kBasic + kBusiness, so the basic tables
// must be cleared first and in this order.
const QStringList kBasic = {QStringLiteral("TBuy"),   QStringLiteral("TBuyLinker"), QStringLiteral("TDepart"),
                            QStringLiteral("TEmployee"), QStringLiteral("TGGP"),   QStringLiteral("TGGPClass"),
                            QStringLiteral("TGGPFJ")};
const QStringList kBusiness = {QStringLiteral("TContract"),        QStringLiteral("TContractDetail"),
                               QStringLiteral("TContractFJ"),      QStringLiteral("TContractHK"),
                               QStringLiteral("TPreClientDetail"), QStringLiteral("NeedGLClient"),
                               QStringLiteral("NeedGLClientGGP"),  QStringLiteral("TXZDetail")};
// No case clears these tables; they must hold their row after every rebuild.
const QStringList kKept = {QStringLiteral("TPara"), QStringLiteral("TSelfDataField"), QStringLiteral("TCustprovince"),
                           QStringLiteral("TCustcity")};

// One row in every table, and a log (in the connection's temporary schema) of the
// order in which the tables lose rows.
void fillAndWatch(db::Database &database)
{
    // The log table and triggers live in the temporary schema, so the main database's schema stays
    // unchanged. The triggers name main.%1 to watch the real tables.
    database.execute(QStringLiteral("CREATE TEMP TABLE DeleteLog (TableName TEXT)"));
    for (const QString &table : kBasic + kBusiness + kKept) {
        database.execute(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
        database.execute(QStringLiteral("CREATE TEMP TRIGGER Log%1 AFTER DELETE ON main.%1 "
                                        "BEGIN INSERT INTO DeleteLog VALUES ('%1'); END")
                             .arg(table));
    }
}

// rowid grows with each insert, so this order is the order in which the tables lost rows.
QStringList deleted(db::Database &database)
{
    QStringList out;
    for (const auto &row : database.query(QStringLiteral("SELECT TableName FROM DeleteLog ORDER BY rowid")).rows)
        out << row[0].toString();
    return out;
}

// The result follows the list order, so it compares directly against concatenated lists.
QStringList nonEmpty(db::Database &database)
{
    QStringList out;
    for (const QString &table : kBasic + kBusiness + kKept)
        if (database.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toLongLong() > 0)
            out << table;
    return out;
}

}  // namespace

class TstRebuild : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { CurLogPass.clear(); }
    void checkBoxesAreCoupled();
    void rebuild_data();
    void rebuild();
    void failingStatementDeletesNothing();
    void passwordRuleGuardsTheWindow_data();
    void passwordRuleGuardsTheWindow();
    void childWindowsCloseButTheMapStays();
    void screenshot();
};

void TstRebuild::checkBoxesAreCoupled()
{
    testsupport::ProgramFolder folder;
    TfrmReBulid form;
    QVERIFY(!form.cmkYW->isChecked() && !form.chkJB->isChecked());
    // Ticking basic data also ticks business data, and unticking business data unticks basic data;
    // business data alone can be ticked on its own.
    form.chkJB->click();   // basic data takes business data with it
    QVERIFY(form.cmkYW->isChecked() && form.chkJB->isChecked());
    form.cmkYW->click();   // no business data: no basic data either
    QVERIFY(!form.cmkYW->isChecked() && !form.chkJB->isChecked());
    form.cmkYW->click();
    QVERIFY(form.cmkYW->isChecked() && !form.chkJB->isChecked());
}

void TstRebuild::rebuild_data()
{
    QTest::addColumn<bool>("business");
    QTest::addColumn<bool>("basic");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QStringList>("expectedDeleted");
    QTest::addColumn<QStringList>("expectedMessages");
    const QString confirmText = QStringLiteral("系统重建将清除所有数据，请确认您已经备份了数据库，是否继续？");
    const QString done = QStringLiteral("系统重建完成！");
    QTest::newRow("business only") << true << false << true << kBusiness << QStringList{confirmText, done};
    QTest::newRow("both") << true << true << true << kBasic + kBusiness << QStringList{confirmText, done};
    // Answering no deletes nothing and shows no completion message; ticking nothing shows only the
    // warning.
    QTest::newRow("answer no") << true << true << false << QStringList() << QStringList{confirmText};
    QTest::newRow("nothing ticked") << false << false << true << QStringList()
                                    << QStringList{QStringLiteral("至少需要选择一项清除项目！")};
}

void TstRebuild::rebuild()
{
    QFETCH(bool, business);
    QFETCH(bool, basic);
    QFETCH(bool, answerYes);
    QFETCH(QStringList, expectedDeleted);
    QFETCH(QStringList, expectedMessages);
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    fillAndWatch(database);

    TfrmReBulid form;
    form.cmkYW->setChecked(business);
    form.chkJB->setChecked(basic);
    QStringList rowsWhenAskedToClose;
    // Records which tables hold rows when the close request is emitted; all of them still holding
    // rows shows the request came before any deletion.
    connect(&form, &TfrmReBulid::closeChildWindowsRequested, this, [&] { rowsWhenAskedToClose = nonEmpty(database); });
    form.show();
    dlg::Script script;
    if (!answerYes)
        script.no();
    form.cmdSH->click();

    QCOMPARE(script.texts(), expectedMessages);
    QCOMPARE(deleted(database), expectedDeleted);
    QStringList remaining = kBasic + kBusiness + kKept;
    for (const QString &table : expectedDeleted)
        remaining.removeOne(table);
    QCOMPARE(nonEmpty(database), remaining);
    const bool ran = !expectedDeleted.isEmpty();
    // The child windows are asked to close before anything is deleted.
    QCOMPARE(rowsWhenAskedToClose, ran ? kBasic + kBusiness + kKept : QStringList());
    // After a rebuild the form is no longer visible; when nothing ran it stays open.
    QCOMPARE(form.isVisible(), !ran);
}

void TstRebuild::failingStatementDeletesNothing()
{
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    fillAndWatch(database);
    // TXZDetail is the last table in the expected order, so the basic and earlier business deletes
    // have already run when this trigger aborts. Every table still holding its row proves those
    // deletes were rolled back.
    database.execute(QStringLiteral("CREATE TEMP TRIGGER Refuse BEFORE DELETE ON main.TXZDetail "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    TfrmReBulid form;
    form.chkJB->setChecked(true);
    dlg::Script script;
    form.cmdSH->click();
    QVERIFY(!script.showed(QStringLiteral("系统重建完成！")));
    QVERIFY(script.texts().last().startsWith(QStringLiteral("系统重建失败，没有清除任何数据！")));
    QCOMPARE(nonEmpty(database), kBasic + kBusiness + kKept);
    // The failure must not leave a transaction open on the connection.
    QVERIFY(!database.inTransaction());
}

void TstRebuild::passwordRuleGuardsTheWindow_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("none") << QString() << QString() << true;
    QTest::newRow("marker") << QStringLiteral("947") << QString() << true;
    QTest::newRow("right") << QStringLiteral("pass") << QStringLiteral("pass") << true;
    QTest::newRow("wrong") << QStringLiteral("pass") << QStringLiteral("PASS") << false;
}

void TstRebuild::passwordRuleGuardsTheWindow()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, opens);
    testsupport::ProgramFolder folder;
    CurLogPass = HashPassword(stored);
    dlg::Script script;
    // A typed answer is queued only when a password is set; otherwise no prompt is expected.
    if (PasswordIsSet(stored))
        script.text(typed);
    bool opened = false;
    // Local, so that it never fires into a later test when the window did not open.
    QTimer answer;
    answer.setSingleShot(true);
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *form = qobject_cast<TfrmReBulid *>(QApplication::activeModalWidget())) {
            opened = true;
            form->cmdCancel->click();
        }
    });
    // A zero timeout fires once RebuildSystem enters the window's modal loop, where the form can
    // be found as the active modal widget.
    answer.start(0);
    RebuildSystem();
    QCOMPARE(opened, opens);
    QCOMPARE(script.showed(QStringLiteral("密码错误！")), !opens);
    if (PasswordIsSet(stored))
        QCOMPARE(script.shown().first().text, QStringLiteral("请输入登陆/管理密码："));
}

void TstRebuild::childWindowsCloseButTheMapStays()
{
    testsupport::ProgramFolder folder;
    QMdiArea mdi;
    // The e-map ignores requests to close.
    class StaysOpen : public QWidget {
    protected:
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    };
    QMdiSubWindow *map = mdi.addSubWindow(new StaysOpen);
    QMdiSubWindow *list = mdi.addSubWindow(new QWidget);
    // Deleted on close, so a closed list or other window leaves subWindowList once deferred
    // deletes run.
    list->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *other = mdi.addSubWindow(new QWidget);
    other->setAttribute(Qt::WA_DeleteOnClose);
    mdi.show();
    for (QMdiSubWindow *w : {map, list, other})
        w->show();

    dlg::Script script;
    QTimer answer;
    answer.setSingleShot(true);
    // Ticks business data and starts the rebuild from inside the modal window, as a user would.
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *form = qobject_cast<TfrmReBulid *>(QApplication::activeModalWidget())) {
            form->cmkYW->setChecked(true);
            form->cmdSH->click();
        }
    });
    answer.start(0);
    RebuildSystem(nullptr, &mdi);
    QVERIFY(script.showed(QStringLiteral("系统重建完成！")));
    // Runs the pending deferred deletes, so only the map window, which ignored its close, is
    // counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(mdi.subWindowList().size(), 1);
    QCOMPARE(mdi.subWindowList().first(), map);
}

void TstRebuild::screenshot()
{
    QV_SHOT_TOOL(dir);
    testsupport::ProgramFolder folder;
    TfrmReBulid form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString out = QDir(dir).filePath(QStringLiteral("TfrmReBulid.png"));
    QVERIFY(form.grab().save(out));
}

QTEST_MAIN(TstRebuild)
#include "tst_rebuild.moc"
