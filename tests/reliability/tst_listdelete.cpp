// Deletes in the list windows while another program writes: each says that the database
// is in use and deletes nothing; the customer list's check that no contract names the
// customer, and the department's check that nobody is in it, count what another program
// saved meanwhile.
#include "reliability.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "uCLientList.h"
#include "uClientGGP.h"
#include "uContract.h"
#include "uContractTrack.h"
#include "uCustAreaSelect.h"
#include "uGGPMain.h"
#include "uOperator.h"
#include "uPreClientList.h"
#include "uXZList.h"

#include <QCheckBox>
#include <QTreeWidget>
#include <sqlcipher/sqlite3.h>

using namespace reliability;
using testsupport::count;

namespace {

// The busy message's text, turned into a QString once; each row of the delete test compares the
// last dialog text it records against this value.
const QString kBusy = QString::fromUtf8(dlg::kDatabaseBusy);

// One row of everything a list deletes: a space with a maintenance record, a contract
// in execution with a payment, a formal customer and a prospect, a demonstration
// customer with a space, an empty space class and a city.
struct Fixture {
    // Owns the program folder and its database, and every window built in a test reads that
    // database through f.folder.db(), so the rows below are what the lists load.
    testsupport::ProgramFolder folder;
    // ID of the customer named by the contract, the payment and the demonstration rows; it stays 0
    // only until the constructor has run.
    qint64 customer = 0;
    Fixture()
    {
        db::Database &d = folder.db();
        addSpaces(d, QStringLiteral("S"));
        // The maintenance and demonstration rows are tied to the lowest space ID, so they always
        // name a space that addSpaces really wrote.
        const qint64 space = d.scalar(QStringLiteral("select min(ID) from TGGP")).toLongLong();
        d.execute(QStringLiteral("insert into TXZDetail (GGPID, OcrTime, XZContent, Recorder) values (?, ?, '刷漆', -1)"),
                  {space, dt::fromDate(QDate::currentDate())});
        // The customer holds the contract and its payment; the customer added below has none, and
        // that one is what the customers row deletes, so only the lock can stop it.
        customer = testsupport::addCustomer(d, QStringLiteral("远航贸易"));
        const qint64 saler = testsupport::addSalesperson(d, QStringLiteral("王小明"));
        d.execute(QStringLiteral("insert into TContract (BillID, RecDate, ClientID, SalerID, Total, FinStu) "
                                 "values ('C202401010001', ?, ?, ?, 100, 0)"),
                  {dt::fromDate(QDate::currentDate()), customer, saler});
        // The payment names the contract through MainBillID and the same customer, so the tracking
        // window lists exactly one payment under it.
        d.execute(QStringLiteral("insert into TContractHK (BillID, MainBillID, ClientID, HKTotal) "
                                 "values ('H1', 'C202401010001', ?, 10)"),
                  {customer});
        // A customer with no contract, so the check that no contract names the customer lets the
        // delete reach its write.
        testsupport::addCustomer(d, QStringLiteral("无合同客户"));
        // The only TBuy row the prospects list finds, which the prospects row checks as a record
        // count of 1.
        d.execute(QStringLiteral("insert into TBuy (Name, Code, ClientType, TrackStu, TrackDate, YXClass, RecordDate) "
                                 "values ('意向客户', 'YX', 0, 0, ?, 0, ?)"),
                  {dt::fromDate(QDate::currentDate()), dt::fromDate(QDate::currentDate())});
        d.execute(QStringLiteral("insert into NeedGLClient (ClientID, ClientName) values (?, '远航贸易')"), {customer});
        // One demonstration customer with one space, so the demoCustomer count is 1*100 + 1 = 101;
        // deleting the customer or only its space changes that number.
        d.execute(QStringLiteral("insert into NeedGLClientGGP (ClientID, GGPID) values (?, ?)"), {customer, space});
        // Supplies the space class tree, including the leaf the spaceClass row selects by its
        // text.
        testsupport::addSpaceClasses(d);
        // The city's father is the provinceID of the first province by name, and the city row
        // checks that the picker lists exactly this one city.
        d.execute(QStringLiteral("insert into TCustcity (ID, cityID, city, father) "
                                 "values (1, '000111', '新城', (select provinceID from TCustprovince order by province limit 1))"));
    }
};

// Makes current the last row whose field equals value; when no row matches, the current record
// does not move, so callers check recNo or the ID afterwards.
void selectRow(RecordSet &list, const QString &field, const QVariant &value)
{
    for (int row = 0; row < list.recordCount(); ++row)
        if (list.value(row, field) == value)
            list.setRecNo(row);
}

}  // namespace

// Qt Test runs each private slot as a test; the _data slot gives the delete test one row per list.
class TestListDelete : public QObject {
    Q_OBJECT
private slots:
    void deleteMeetingAHeldWriteDeletesNothing_data();
    void deleteMeetingAHeldWriteDeletesNothing();
    void customerPutOnAContractMeanwhileStays();
    void departmentGivenStaffMeanwhileStays();
};

void TestListDelete::deleteMeetingAHeldWriteDeletesNothing_data()
{
    // Names the list whose delete the row runs, as the test's if/else chain compares it.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("stored");   // counts what the delete would take
    QTest::newRow("catalogue") << "catalogue" << "select count(*) from TGGP";
    QTest::newRow("maintenance") << "maintenance" << "select count(*) from TXZDetail";
    QTest::newRow("contracts") << "contracts" << "select count(*) from TContract";
    QTest::newRow("payment tracking: contract") << "trackContract" << "select count(*) from TContract";
    QTest::newRow("payment tracking: payment") << "trackPayment" << "select count(*) from TContractHK";
    QTest::newRow("customers") << "customers" << "select count(*) from TBuy";
    QTest::newRow("prospects") << "prospects" << "select count(*) from TBuy";
    // Both tables go into one number, scaled by 100, so that removing the customer, one of its
    // spaces or both is seen as a change.
    QTest::newRow("demonstration: customer") << "demoCustomer"
                                             << "select (select count(*) from NeedGLClient) * 100 + "
                                                "(select count(*) from NeedGLClientGGP)";
    QTest::newRow("demonstration: space") << "demoSpace" << "select count(*) from NeedGLClientGGP";
    QTest::newRow("space class") << "spaceClass" << "select count(*) from TGGPClass";
    QTest::newRow("region picker: city") << "city" << "select count(*) from TCustcity";
}

// The wait for the lock is cut short: after the busy timeout it ends the same way.
void TestListDelete::deleteMeetingAHeldWriteDeletesNothing()
{
    QFETCH(QString, list);
    QFETCH(QString, stored);
    Fixture f;
    db::Database &d = f.folder.db();
    // Taken before the other program starts; that program writes only TPara, so any change in this
    // count can come only from the delete.
    const qint64 before = count(d, stored);

    QProcess other;
    // The other program makes its write and keeps holding it; closing its input at the end of the
    // test lets it finish.
    QVERIFY(startWorker(other, {QStringLiteral("hold"), f.folder.path(),
                                QStringLiteral("update TPara set EntName = '另一个程序'")}));
    dlg::Script script;
    // Answers yes to the confirmation, so that each delete goes on to its write and meets the held
    // lock.
    script.yes();
    auto deleteUnderLock = [&](const std::function<void()> &click) {
        // Sets the lock wait to zero for the click, so the busy error comes at once instead of
        // after the busy timeout.
        db::LockWait noWait(d, 0);
        click();
    };
    // Owns whichever form the row builds, so the form is deleted even when a QVERIFY returns
    // early.
    std::unique_ptr<QWidget> window;
    // A value of -1 means no row was set; the spaceClass row leaves rows null and checks its tree
    // instead.
    int shownRow = -1;
    RecordSet *rows = nullptr;
    if (list == QLatin1String("catalogue")) {
        auto *frm = new TfrmGGPMain;
        window.reset(frm);
        QVERIFY(frm->ReadyTree());
        rows = &frm->dsGGP();
        // A row other than the first, so the check at the end shows that the refused delete did
        // not move the current record.
        rows->setRecNo(shownRow = 2);
        deleteUnderLock([frm] { frm->cmdDeleteClientClick(); });
    } else if (list == QLatin1String("maintenance")) {
        auto *frm = new TfrmXZList;
        window.reset(frm);
        frm->chkDate->setChecked(false);
        QVERIFY(frm->ReadyData());
        rows = frm->dsQuery();
        shownRow = 0;
        deleteUnderLock([frm] { frm->cmdDelClick(); });
    } else if (list == QLatin1String("contracts")) {
        auto *frm = new TfrmContract;
        window.reset(frm);
        QVERIFY(frm->ReadyData());
        rows = &frm->list();
        shownRow = 0;
        deleteUnderLock([frm] { frm->cmdDeleteClientClick(); });
    } else if (list == QLatin1String("trackContract") || list == QLatin1String("trackPayment")) {
        auto *frm = new TfrmContractTrack;
        window.reset(frm);
        QVERIFY(frm->ReadyData());
        // The payment must be listed before cmdDelHKClick runs; otherwise the unchanged count
        // would prove nothing.
        QCOMPARE(frm->paymentList().recordCount(), 1);
        rows = &frm->list();
        shownRow = 0;
        if (list == QLatin1String("trackContract"))
            deleteUnderLock([frm] { frm->Button8Click(); });
        else
            deleteUnderLock([frm] { frm->cmdDelHKClick(); });
    } else if (list == QLatin1String("customers")) {
        auto *frm = new TfrmCLientList(TfrmCLientList::Mode::Manage);
        window.reset(frm);
        QVERIFY(frm->ReadyData());
        rows = &frm->list();
        // Picks the customer without a contract, whichever row it ended up in, and remembers that
        // row for the final check.
        selectRow(*rows, QStringLiteral("Name"), QStringLiteral("无合同客户"));
        shownRow = rows->recNo();
        deleteUnderLock([frm] { frm->cmdDeleteClick(); });
    } else if (list == QLatin1String("prospects")) {
        auto *frm = new TfrmPreClientList;
        window.reset(frm);
        // This list is filled by its query button, not by a ReadyData call.
        frm->cmdQueryClick();
        rows = &frm->list();
        QCOMPARE(rows->recordCount(), 1);
        shownRow = 0;
        deleteUnderLock([frm] { frm->cmdDelClick(); });
    } else if (list == QLatin1String("demoCustomer") || list == QLatin1String("demoSpace")) {
        auto *frm = new TfrmClientGGP;
        window.reset(frm);
        QVERIFY(frm->ReadyData());
        // The one demonstration space is listed, so both the customer delete and the space delete
        // have a row to act on.
        QCOMPARE(frm->spaces().recordCount(), 1);
        shownRow = 0;
        if (list == QLatin1String("demoCustomer")) {
            rows = &frm->customers();
            deleteUnderLock([frm] { frm->Button4Click(); });
        } else {
            rows = &frm->spaces();
            deleteUnderLock([frm] { frm->Button3Click(); });
        }
    } else if (list == QLatin1String("spaceClass")) {
        auto *frm = new TfrmGGPMain;
        window.reset(frm);
        QVERIFY(frm->ReadyTree());
        frm->Tree->expandAll();
        // Searches the whole expanded tree, and the QCOMPARE then requires exactly one item with
        // that text.
        const QList<QTreeWidgetItem *> leaf = frm->Tree->findItems(QStringLiteral("单立柱"), Qt::MatchRecursive);
        QCOMPARE(leaf.size(), 1);
        frm->Tree->setCurrentItem(leaf[0]);
        deleteUnderLock([frm] { frm->cmdDeleteClick(); });
        // The class stays in the tree, as the current one.
        QVERIFY(frm->Tree->currentItem());
        QCOMPARE(frm->Tree->currentItem()->text(0), QStringLiteral("单立柱"));
    } else if (list == QLatin1String("city")) {
        auto *frm = new TfrmCustAreaSelect;
        window.reset(frm);
        QVERIFY(frm->ReadyData());
        QCOMPARE(frm->cities().recordCount(), 1);
        rows = &frm->cities();
        shownRow = 0;
        deleteUnderLock([frm] { frm->cmdDeleteCityClick(); });
    }
    other.closeWriteChannel();
    // Waits at most ten seconds for the other program to exit after its input closes.
    QVERIFY(other.waitForFinished(10000));

    QVERIFY(!script.texts().isEmpty());
    // The busy message must be the last text shown, so no later dialog reports some other outcome.
    QCOMPARE(script.texts().last(), kBusy);
    QCOMPARE(count(d, stored), before);
    // The list still shows the row, as the current one.
    if (list != QLatin1String("spaceClass")) {
        QVERIFY(rows);
        QCOMPARE(rows->recNo(), shownRow);
    }
}

// Runs a delete that meets the write `other` holds: when the delete first waits for it,
// that program commits. True when it committed.
static bool deleteWhileTheOtherCommits(db::Database &d, QProcess &other, const std::function<void()> &click)
{
    // Carries the worker process and whether it reported a commit, and is passed to the busy
    // handler as its context.
    struct Release {
        QProcess *other;
        bool committed = false;
    } release{&other};
    {
        // The handler is installed inside this block together with the LockWait, so both end when
        // the click returns.
        db::LockWait restoresTheWait(d, 0);
        sqlite3_busy_handler(
            d.handle(),
            [](void *context, int) {
                auto *r = static_cast<Release *>(context);
                // Only the first call to the handler tells the worker to commit and waits up to
                // ten seconds for its reply line; later calls only retry.
                if (!r->committed) {
                    r->other->write("commit\n");
                    r->other->waitForReadyRead(10000);
                    r->committed = r->other->readLine().trimmed() == "committed";
                }
                // A return of 1 makes SQLite try for the lock again; once the worker has
                // committed, the delete's transaction sees the row that program saved.
                return 1;
            },
            &release);
        click();
    }
    // True only when the worker exited within ten seconds and its reply was exactly "committed".
    return other.waitForFinished(10000) && release.committed;
}

// The check that no contract names the customer runs before the question. Another
// program puts the customer on a contract while the delete waits for its write: the
// check made again inside the deleting transaction refuses, and the customer stays.
void TestListDelete::customerPutOnAContractMeanwhileStays()
{
    Fixture f;
    db::Database &d = f.folder.db();
    // The customer with no contract, so the check made before the question lets the delete through
    // to the confirmation.
    const qint64 lone = d.scalar(QStringLiteral("select ID from TBuy where Name='无合同客户'")).toLongLong();

    QProcess other;
    QVERIFY(startWorker(other, {QStringLiteral("hold"), f.folder.path(),
                                QStringLiteral("insert into TContract (BillID, ClientID) values ('C202401020001', %1)")
                                    .arg(lone)}));
    TfrmCLientList frm(TfrmCLientList::Mode::Manage);
    QVERIFY(frm.ReadyData());
    selectRow(frm.list(), QStringLiteral("ID"), lone);
    // Confirms that selectRow found the customer; otherwise the delete would act on some other
    // row.
    QCOMPARE(frm.list().integer(QStringLiteral("ID")), lone);

    dlg::Script script;
    script.yes();
    QVERIFY(deleteWhileTheOtherCommits(d, other, [&] { frm.cmdDeleteClick(); }));

    // Exactly two texts: the question and then the refusal. No busy message appears, because the
    // handler waits until the lock is free.
    QCOMPARE(script.texts(), (QStringList{QStringLiteral("您确认删除选定信息[无合同客户]吗？"),
                                          QStringLiteral("选定顾客资料已经在交易信息中使用，不能删除！")}));
    QCOMPARE(count(d, QStringLiteral("select count(*) from TBuy where ID=?"), {lone}), qint64(1));
    // The refused customer is still the current record of the list.
    QCOMPARE(frm.list().integer(QStringLiteral("ID")), lone);
}

// A department goes only while nobody is in it. Another program adds a salesperson to
// the empty department while its delete waits for the write: the department stays, and
// the salesperson is listed under it.
void TestListDelete::departmentGivenStaffMeanwhileStays()
{
    Fixture f;
    db::Database &d = f.folder.db();
    d.execute(QStringLiteral("insert into TDepart (DepartName) values ('工程部')"));
    // A new department with nobody in it, so the check made before the delete passes.
    const qint64 depart = d.lastInsertId();

    QProcess other;
    QVERIFY(startWorker(other, {QStringLiteral("hold"), f.folder.path(),
                                QStringLiteral("insert into TEmployee (Name, Code, WorkStu, DepartID) "
                                               "values ('新业务员', 'XYW', 1, %1)")
                                    .arg(depart)}));
    TfrmOperator frm;
    QVERIFY(frm.ReadyDepart());
    selectRow(*frm.departs(), QStringLiteral("ID"), depart);
    QCOMPARE(frm.departs()->integer(QStringLiteral("ID")), depart);
    // The staff list of the selected department is empty before the delete.
    QCOMPARE(frm.staff()->recordCount(), 0);

    // No answer is scripted, and the refusal is the only text expected, so this delete asks no
    // question before it checks.
    dlg::Script script;
    QVERIFY(deleteWhileTheOtherCommits(d, other, [&] { frm.btnDeleteDepartClick(); }));

    QCOMPARE(script.texts(), QStringList{QStringLiteral("部门下有人员！")});
    QCOMPARE(count(d, QStringLiteral("select count(*) from TDepart where ID=?"), {depart}), qint64(1));
    QCOMPARE(frm.departs()->integer(QStringLiteral("ID")), depart);
    // After the refusal, the staff list shows the salesperson the other program committed, under
    // the same department.
    QCOMPARE(frm.staff()->recordCount(), 1);
    QCOMPARE(frm.staff()->text(QStringLiteral("Name")), QStringLiteral("新业务员"));
}

QTEST_MAIN(TestListDelete)
#include "tst_listdelete.moc"
