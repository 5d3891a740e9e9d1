// Three programs save contracts into one database on one day, through the contract
// editor, and all edit one shared contract, each taking off a line and adding one of its
// own: numbers stay distinct, no lines are merged or lost, and a save that meets
// another's fails whole with the editor's message.
#include "ClientRecord.h"
#include "ContractRecord.h"
#include "ContractRules.h"
#include "reliability.h"
#include "Dialogs.h"
#include "uContractEdit.h"

using namespace reliability;

class TestConcurrency : public QObject {
    Q_OBJECT
private slots:
    void programsSaveContractsTogether();
    void saveMeetingALongWriteSaysTryAgain();
};

void TestConcurrency::programsSaveContractsTogether()
{
    const int kWorkers = 3;
    const int kRounds = 8;
    const QString kChanged = QStringLiteral("该合同已在别处被修改或删除，请关闭后重新打开再修改！");

    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    for (int w = 0; w < kWorkers; ++w) {
        addSpaces(d, QStringLiteral("W%1").arg(w));
        addSpaces(d, QStringLiteral("X%1").arg(w));   // what the worker adds to the shared contract
    }
    addSpaces(d, QStringLiteral("S"));
    const int client = int(testsupport::addCustomer(d, QStringLiteral("远航贸易")));
    const int saler = int(testsupport::addSalesperson(d, QStringLiteral("王小明")));
    // The shared contract: 20 lines on the spaces S-01 to S-20, all priced 1.
    int shared = 0;
    QString initialLines;
    {
        ContractRecord record(d);
        record.load(-1);
        ContractFields f = record.fields();
        f.ClientID = client;
        f.SalerID = saler;
        f.PubStart = 46000;
        f.PubEnd = 46001;
        const db::Rows spaces = d.query(QStringLiteral("select ID, GGPCode from TGGP where GGPCode like 'S-%'"));
        for (const auto &r : spaces.rows) {
            ContractLine l;
            l.GGPID = r[0].toInt();
            l.GGPCode = r[1].toString();
            l.Price = 1;
            l.Qty = 1;
            l.Total = 1;
            record.addLine(l, QString());
        }
        f.Total = f.PreTotal = record.receivable();
        record.save(f, QDate::currentDate());
        shared = record.contractID();
        QStringList ids;
        for (const auto &r : d.query(QStringLiteral("select GGPID from TContractDetail where MainID = ? order by GGPID"), {shared}).rows)
            ids << QString::number(r[0].toInt());
        initialLines = ids.join(QLatin1Char(','));
    }
    folder.dm.reset();

    std::vector<std::unique_ptr<QProcess>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(std::make_unique<QProcess>());
        workers.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        workers.back()->start(workerPath(), {QStringLiteral("window"), folder.path(), QString::number(w),
                                             QString::number(kRounds), QString::number(shared)});
    }
    QMap<int, double> newContracts;     // id, marker
    // The spaces of the shared contract, by the saves of it that succeeded: as each save
    // left them, and how many saves started from each state.
    QSet<QString> sharedLines;
    QMap<QString, int> sharedReads;
    qsizetype sharedSaves = 0;
    QStringList messages;
    for (auto &p : workers) {
        QVERIFY(p->waitForFinished(240000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        for (const QByteArray &raw : p->readAllStandardOutput().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.value(0) == QLatin1String("saved")) {
                const int id = parts.value(1).toInt();
                if (id == shared) {
                    sharedLines.insert(parts.value(3));
                    ++sharedReads[parts.value(4)];
                    ++sharedSaves;
                } else {
                    newContracts.insert(id, parts.value(2).toDouble());
                }
            } else if (parts.value(0) == QLatin1String("message")) {
                messages << line.mid(8);
            } else {
                QVERIFY2(line.isEmpty(), qPrintable(line));
            }
        }
    }

    // Every new contract was stored, under a number of its own, with its own 20 lines.
    QCOMPARE(newContracts.size(), kWorkers * kRounds);
    auto db = db::Database::open(folder.file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
    QVERIFY(db->integrityOk());
    QCOMPARE(testsupport::count(*db, QStringLiteral("select count(*) from TContract")), qint64(newContracts.size() + 1));
    QCOMPARE(testsupport::count(*db, QStringLiteral("select count(distinct BillID) from TContract where BillID <> ''")),
             qint64(newContracts.size() + 1));
    const db::Rows rows = db->query(QStringLiteral(
        "select c.ID, count(d.ID), min(d.Price), max(d.Price) from TContract c "
        "left join TContractDetail d on d.MainID = c.ID group by c.ID"));
    for (const auto &r : rows.rows) {
        const int id = r[0].toInt();
        QCOMPARE(r[1].toInt(), 20);
        if (id == shared)
            continue;
        QCOMPARE(r[2].toDouble(), r[3].toDouble());   // the lines of one save
        QCOMPARE(r[2].toDouble(), newContracts.value(id));
    }
    // Saves of the shared contract follow one another: each started from the state the
    // save before it left (the first from the contract as made), and no two from the same
    // state, or the second would have merged its lines into the first's.
    for (auto it = sharedReads.cbegin(); it != sharedReads.cend(); ++it) {
        QVERIFY2(it.value() == 1, qPrintable(QStringLiteral("%1 saves started from %2").arg(it.value()).arg(it.key())));
        QVERIFY2(it.key() == initialLines || sharedLines.contains(it.key()), "a save started from a state no save left");
    }
    // The shared contract holds the lines of one save that succeeded, not a merge of two.
    QStringList spaces;
    for (const auto &r : db->query(QStringLiteral("select GGPID from TContractDetail where MainID = ? order by GGPID"), {shared}).rows)
        spaces << QString::number(r[0].toInt());
    QVERIFY2(sharedLines.contains(spaces.join(QLatin1Char(','))), "the shared contract holds the lines of no one save");
    // The edits of the shared contract that met another's were refused with the editor's
    // message; nothing else was said.
    QVERIFY(!sharedLines.isEmpty());
    for (const QString &m : messages)
        QCOMPARE(m, kChanged);
    QCOMPARE(sharedSaves + messages.size(), qsizetype(kWorkers * kRounds));
    qInfo("shared contract: %d saves, %d refused", int(sharedSaves), int(messages.size()));
}

// Another program holds a write for longer than the busy timeout: the contract editor's
// save fails whole and says that the database is in use and the save can be tried again;
// the same save then goes through.
void TestConcurrency::saveMeetingALongWriteSaysTryAgain()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    addSpaces(d, QStringLiteral("S"));
    const int client = int(testsupport::addCustomer(d, QStringLiteral("远航贸易")));
    const int saler = int(testsupport::addSalesperson(d, QStringLiteral("王小明")));
    const db::Rows spaces = d.query(QStringLiteral("select ID, GGPCode from TGGP order by ID limit 2"));

    dlg::Script script;
    TfrmContractEdit frm;
    frm.setOpenerState(-1, -1, -1, QString());
    QVERIFY(frm.ReadyData());
    frm.setClient(client, QStringLiteral("远航贸易"));
    frm.setSaler(saler, QStringLiteral("王小明"));
    for (const auto &r : spaces.rows) {
        ContractLine l;
        l.GGPID = r[0].toInt();
        l.GGPCode = r[1].toString();
        l.Price = l.Qty = l.Total = 1;
        QVERIFY(frm.appendLine(l));
    }
    {
        auto other = db::Database::open(folder.file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
        other->execute(QStringLiteral("BEGIN IMMEDIATE"));
        other->execute(QStringLiteral("update TPara set EntName = '另一个程序'"));
        QVERIFY(!frm.SaveData());   // waits out the busy timeout
        other->execute(QStringLiteral("ROLLBACK"));
    }
    QCOMPARE(script.texts(), QStringList{QString::fromUtf8(dlg::kDatabaseBusy)});
    QCOMPARE(testsupport::count(d, QStringLiteral("select count(*) from TContract")), qint64(0));
    QCOMPARE(testsupport::count(d, QStringLiteral("select count(*) from TContractDetail")), qint64(0));

    script.clear();
    QVERIFY(frm.SaveData());
    QCOMPARE(testsupport::count(d, QStringLiteral("select count(*) from TContractDetail")), qint64(2));
}

QTEST_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
