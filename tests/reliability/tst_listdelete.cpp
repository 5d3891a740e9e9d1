// Deletes in the list windows while another program writes: each says that the database
// is in use and deletes nothing; the customer list's check that no contract names the
// customer counts what another program saved while the question was open.
#include "reliability.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "RecordSet.h"
#include "uCLientList.h"
#include "uContract.h"
#include "uContractTrack.h"
#include "uGGPMain.h"
#include "uPreClientList.h"
#include "uXZList.h"

#include <QCheckBox>
#include <sqlcipher/sqlite3.h>

using namespace reliability;
using testsupport::count;

namespace {

const QString kBusy = QString::fromUtf8(dlg::kDatabaseBusy);

// One row of everything a list deletes: a space with a maintenance record, a contract
// in execution with a payment, a formal customer and a prospect.
struct Fixture {
    testsupport::ProgramFolder folder;
    qint64 customer = 0;
    Fixture()
    {
        db::Database &d = folder.db();
        addSpaces(d, QStringLiteral("S"));
        const qint64 space = d.scalar(QStringLiteral("select min(ID) from TGGP")).toLongLong();
        d.execute(QStringLiteral("insert into TXZDetail (GGPID, OcrTime, XZContent, Recorder) values (?, ?, '刷漆', -1)"),
                  {space, dt::fromDate(QDate::currentDate())});
        customer = testsupport::addCustomer(d, QStringLiteral("远航贸易"));
        const qint64 saler = testsupport::addSalesperson(d, QStringLiteral("王小明"));
        d.execute(QStringLiteral("insert into TContract (BillID, RecDate, ClientID, SalerID, Total, FinStu) "
                                 "values ('C202401010001', ?, ?, ?, 100, 0)"),
                  {dt::fromDate(QDate::currentDate()), customer, saler});
        d.execute(QStringLiteral("insert into TContractHK (BillID, MainBillID, ClientID, HKTotal) "
                                 "values ('H1', 'C202401010001', ?, 10)"),
                  {customer});
        testsupport::addCustomer(d, QStringLiteral("无合同客户"));
        d.execute(QStringLiteral("insert into TBuy (Name, Code, ClientType, TrackStu, TrackDate, YXClass, RecordDate) "
                                 "values ('意向客户', 'YX', 0, 0, ?, 0, ?)"),
                  {dt::fromDate(QDate::currentDate()), dt::fromDate(QDate::currentDate())});
    }
};

void selectRow(RecordSet &list, const QString &field, const QVariant &value)
{
    for (int row = 0; row < list.recordCount(); ++row)
        if (list.value(row, field) == value)
            list.setRecNo(row);
}

}  // namespace

class TestListDelete : public QObject {
    Q_OBJECT
private slots:
    void deleteMeetingAHeldWriteDeletesNothing_data();
    void deleteMeetingAHeldWriteDeletesNothing();
    void customerPutOnAContractMeanwhileStays();
};

void TestListDelete::deleteMeetingAHeldWriteDeletesNothing_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("stored");   // counts what the delete would take
    QTest::newRow("catalogue") << "catalogue" << "select count(*) from TGGP";
    QTest::newRow("maintenance") << "maintenance" << "select count(*) from TXZDetail";
    QTest::newRow("contracts") << "contracts" << "select count(*) from TContract";
    QTest::newRow("payment tracking: contract") << "trackContract" << "select count(*) from TContract";
    QTest::newRow("payment tracking: payment") << "trackPayment" << "select count(*) from TContractHK";
    QTest::newRow("customers") << "customers" << "select count(*) from TBuy";
    QTest::newRow("prospects") << "prospects" << "select count(*) from TBuy";
}

// The wait for the lock is cut short: after the busy timeout it ends the same way.
void TestListDelete::deleteMeetingAHeldWriteDeletesNothing()
{
    QFETCH(QString, list);
    QFETCH(QString, stored);
    Fixture f;
    db::Database &d = f.folder.db();
    const qint64 before = count(d, stored);

    QProcess other;
    QVERIFY(startWorker(other, {QStringLiteral("hold"), f.folder.path(),
                                QStringLiteral("update TPara set EntName = '另一个程序'")}));
    dlg::Script script;
    script.yes();
    auto deleteUnderLock = [&](const std::function<void()> &click) {
        db::LockWait noWait(d, 0);
        click();
    };
    std::unique_ptr<QWidget> window;
    int shownRow = -1;
    RecordSet *rows = nullptr;
    if (list == QLatin1String("catalogue")) {
        auto *frm = new TfrmGGPMain;
        window.reset(frm);
        QVERIFY(frm->ReadyTree());
        rows = &frm->dsGGP();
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
        selectRow(*rows, QStringLiteral("Name"), QStringLiteral("无合同客户"));
        shownRow = rows->recNo();
        deleteUnderLock([frm] { frm->cmdDeleteClick(); });
    } else if (list == QLatin1String("prospects")) {
        auto *frm = new TfrmPreClientList;
        window.reset(frm);
        frm->cmdQueryClick();
        rows = &frm->list();
        QCOMPARE(rows->recordCount(), 1);
        shownRow = 0;
        deleteUnderLock([frm] { frm->cmdDelClick(); });
    }
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));

    QVERIFY(!script.texts().isEmpty());
    QCOMPARE(script.texts().last(), kBusy);
    QCOMPARE(count(d, stored), before);
    // The list still shows the row, as the current one.
    QVERIFY(rows);
    QCOMPARE(rows->recNo(), shownRow);
}

// The check that no contract names the customer runs before the question. Another
// program puts the customer on a contract while the delete waits for its write: the
// check made again inside the deleting transaction refuses, and the customer stays.
void TestListDelete::customerPutOnAContractMeanwhileStays()
{
    Fixture f;
    db::Database &d = f.folder.db();
    const qint64 lone = d.scalar(QStringLiteral("select ID from TBuy where Name='无合同客户'")).toLongLong();

    QProcess other;
    QVERIFY(startWorker(other, {QStringLiteral("hold"), f.folder.path(),
                                QStringLiteral("insert into TContract (BillID, ClientID) values ('C202401020001', %1)")
                                    .arg(lone)}));
    TfrmCLientList frm(TfrmCLientList::Mode::Manage);
    QVERIFY(frm.ReadyData());
    selectRow(frm.list(), QStringLiteral("ID"), lone);
    QCOMPARE(frm.list().integer(QStringLiteral("ID")), lone);

    // When the delete first meets the other program's write, that program commits.
    struct Release {
        QProcess *other;
        bool committed = false;
    } release{&other};
    dlg::Script script;
    script.yes();
    {
        db::LockWait restoresTheWait(d, 0);
        sqlite3_busy_handler(
            d.handle(),
            [](void *context, int) {
                auto *r = static_cast<Release *>(context);
                if (!r->committed) {
                    r->other->write("commit\n");
                    r->other->waitForReadyRead(10000);
                    r->committed = r->other->readLine().trimmed() == "committed";
                }
                return 1;
            },
            &release);
        frm.cmdDeleteClick();
    }
    QVERIFY(other.waitForFinished(10000));
    QVERIFY(release.committed);

    QCOMPARE(script.texts(), (QStringList{QStringLiteral("您确认删除选定信息[无合同客户]吗？"),
                                          QStringLiteral("选定顾客资料已经在交易信息中使用，不能删除！")}));
    QCOMPARE(count(d, QStringLiteral("select count(*) from TBuy where ID=?"), {lone}), qint64(1));
    QCOMPARE(frm.list().integer(QStringLiteral("ID")), lone);
}

QTEST_MAIN(TestListDelete)
#include "tst_listdelete.moc"
