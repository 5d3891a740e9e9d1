// Saves, backups and restores killed at random moments (SIGKILL, QV_KILLS times each,
// 50 unless told): after every kill the database passes its integrity check, no contract
// or customer is half written, the data folder is the old or the new data with every
// attachment, and the last archive is whole.
#include "reliability.h"
#include "uBackup.h"
#include "uDM.h"

#include <QRandomGenerator>

using namespace reliability;

class TestKillLoops : public QObject {
    Q_OBJECT
private slots:
    void contractSaves();
    void customerSaves();
    void backups();
    void restores();

private:
    // Starts the worker, lets it run for a random moment and kills it, kills times; check
    // runs after each kill. Where covered is given and not yet true after those kills, it
    // kills on (up to three times as often), so that a check of what the kills met does
    // not hang on a few unlucky moments. Returns the steps the workers reported done.
    int killLoop(const QStringList &args, const std::function<void()> &check,
                 const std::function<bool()> &covered = {});
};

int TestKillLoops::killLoop(const QStringList &args, const std::function<void()> &check,
                            const std::function<bool()> &covered)
{
    QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    // How long one step takes on this machine and build: the kills then fall anywhere in
    // the first three steps after start-up.
    int stepMs = 0;
    {
        QProcess p;
        if (!startWorker(p, args))
            QTest::qFail("the worker did not start", __FILE__, __LINE__);
        QElapsedTimer timer;
        timer.start();
        int lines = 0;
        while (lines < 3 && p.waitForReadyRead(60000))
            while (p.canReadLine()) {
                p.readLine();
                ++lines;
            }
        stepMs = int(timer.elapsed() / qMax(1, lines));
        p.kill();
        p.waitForFinished();
        if (lines < 3) {
            QTest::qFail("the worker makes no progress", __FILE__, __LINE__);
            return 0;
        }
        check();
    }
    int steps = 0;
    const int planned = killCount();
    int kills = 0;
    for (; kills < planned || (covered && !covered() && kills < 3 * planned); ++kills) {
        const int i = kills;
        QProcess p;
        if (!startWorker(p, args)) {
            p.kill();
            p.waitForFinished();
            QTest::qFail("the worker did not start", __FILE__, __LINE__);
            return steps;
        }
        p.waitForFinished(int(random.bounded(3 * stepMs + 1)));   // runs on meanwhile
        p.kill();
        p.waitForFinished();
        const QByteArray out = p.readAll();
        if (out.contains("error ")) {
            qWarning("worker: %s", out.constData());
            QTest::qFail("the worker failed", __FILE__, __LINE__);
            return steps;
        }
        steps += int(out.count('\n'));
        check();
        if (QTest::currentTestFailed()) {
            qWarning("after kill %d", i + 1);
            return steps;
        }
    }
    qInfo("%d kills, %d steps done between them, a step takes about %d ms", kills, steps, stepMs);
    return steps;
}

void TestKillLoops::contractSaves()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    addSpaces(d, QStringLiteral("W0"));
    testsupport::addCustomer(d, QStringLiteral("远航贸易"));
    testsupport::addSalesperson(d, QStringLiteral("王小明"));
    folder.dm.reset();

    const QString file = folder.file(QStringLiteral("DB/ZYDB.dat"));
    const int steps = killLoop({QStringLiteral("contract"), folder.path(), QStringLiteral("0")}, [&] {
        auto db = db::Database::open(file, db::Database::configuredKey());
        QVERIFY(db->integrityOk());
        const db::Rows rows = db->query(QStringLiteral(
            "select c.ID, c.BillID, c.Total, count(d.ID), min(d.Price), max(d.Price), sum(d.Total) "
            "from TContract c left join TContractDetail d on d.MainID = c.ID group by c.ID"));
        QSet<QString> numbers;
        for (const auto &r : rows.rows) {
            const QString what = QStringLiteral("contract %1").arg(r[0].toInt());
            QVERIFY2(r[3].toInt() == 20, qPrintable(what + QStringLiteral(": %1 lines").arg(r[3].toInt())));
            QVERIFY2(r[4].toDouble() == r[5].toDouble(), qPrintable(what + QStringLiteral(": lines of two saves")));
            QVERIFY2(qAbs(r[2].toDouble() - r[6].toDouble()) < 0.005, qPrintable(what + QStringLiteral(": total")));
            QVERIFY2(!r[1].toString().isEmpty(), qPrintable(what + QStringLiteral(": no number")));
            numbers.insert(r[1].toString());
        }
        QCOMPARE(numbers.size(), rows.size());
        QCOMPARE(testsupport::count(*db, QStringLiteral("select count(*) from TContractDetail "
                                                        "where MainID not in (select ID from TContract)")), 0);
    });
    QVERIFY2(steps > 0, "no save finished between the kills");
}

void TestKillLoops::customerSaves()
{
    testsupport::ProgramFolder folder;
    folder.dm.reset();
    const QString file = folder.file(QStringLiteral("DB/ZYDB.dat"));
    const int steps = killLoop({QStringLiteral("client"), folder.path()}, [&] {
        auto db = db::Database::open(file, db::Database::configuredKey());
        QVERIFY(db->integrityOk());
        const db::Rows rows = db->query(QStringLiteral(
            "select b.ID, b.Desp, count(l.ID), min(l.Duty), max(l.Duty) from TBuy b "
            "left join TBuyLinker l on l.MainID = b.ID where b.Name like 'K%' group by b.ID"));
        for (const auto &r : rows.rows) {
            const QString what = QStringLiteral("customer %1").arg(r[0].toInt());
            QVERIFY2(r[2].toInt() == 3, qPrintable(what + QStringLiteral(": %1 contacts").arg(r[2].toInt())));
            QVERIFY2(r[3] == r[1] && r[4] == r[1], qPrintable(what + QStringLiteral(": contacts of another save")));
        }
        QCOMPARE(testsupport::count(*db, QStringLiteral("select count(*) from TBuyLinker "
                                                        "where MainID not in (select ID from TBuy)")), 0);
    });
    QVERIFY2(steps > 0, "no save finished between the kills");
}

void TestKillLoops::backups()
{
    testsupport::ProgramFolder folder;
    testsupport::writeFile(folder.file(QStringLiteral("DB/Contract.html")), "<p>{{BillID}}</p>");
    const QString archive = folder.file(QStringLiteral("Bak/loop.GGBK"));
    backup::WriteBackup(folder.db().path(), folder.file(QStringLiteral("DB")), archive);
    folder.dm.reset();

    QTemporaryDir scratch;
    int n = 0;
    const int steps = killLoop({QStringLiteral("backup"), folder.path()}, [&] {
        auto db = db::Database::open(folder.file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
        QVERIFY(db->integrityOk());
        // The archive of that name is whole: the last one written or the one before.
        QStringList names;
        try {
            names = backup::CheckArchive(archive);
            const QString into = scratch.filePath(QStringLiteral("r%1/DB").arg(++n));
            QDir().mkpath(into);
            backup::RestoreBackup(archive, into, {});
            QDir(QFileInfo(into).path()).removeRecursively();
        } catch (const backup::BackupError &e) {
            QFAIL(qPrintable(e.detail()));
        }
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("Contract.html"), QStringLiteral("ZYDB.dat")}));
    });
    QVERIFY2(steps > 0, "no backup finished between the kills");
    // What the killed backups left behind goes at the next start.
    backup::RemoveBackupLeftovers(folder.file(QStringLiteral("Bak")));
    QCOMPARE(QDir(folder.file(QStringLiteral("Bak"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("loop.GGBK")});
}

void TestKillLoops::restores()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    const QString data = folder.file(QStringLiteral("DB"));
    const QByteArray picture = testsupport::pngBytes(4, 3, 0xff336699);
    testsupport::writeFile(folder.file(QStringLiteral("DB/FJImage/p1.png")), picture);
    testsupport::writeFile(folder.file(QStringLiteral("DB/FJImage/p2.png")), picture + "2");
    // Two archives with different data: a holds the layout "a"; b holds the layout "bb"
    // and an attachment. A restore keeps the files that its archive does not hold.
    d.execute(QStringLiteral("update TPara set EntName = 'A'"));
    testsupport::writeFile(folder.file(QStringLiteral("DB/GGPStu.txt")), "a");
    backup::WriteBackup(d.path(), data, folder.file(QStringLiteral("a.GGBK")));
    d.execute(QStringLiteral("update TPara set EntName = 'B'"));
    testsupport::writeFile(folder.file(QStringLiteral("DB/GGPStu.txt")), "bb");
    testsupport::writeFile(folder.file(QStringLiteral("DB/20240305100000.doc")), "b");
    backup::WriteBackup(d.path(), data, folder.file(QStringLiteral("b.GGBK")));
    folder.dm.reset();
    QStringList allFiles = {QStringLiteral("FJImage"), QStringLiteral("ZYDB.dat"), QStringLiteral("20240305100000.doc"),
                            QStringLiteral("GGPStu.txt")};
    allFiles.sort();

    QSet<QString> seen;
    const int steps = killLoop({QStringLiteral("restore"), folder.path(), folder.file(QStringLiteral("a.GGBK")),
                                folder.file(QStringLiteral("b.GGBK"))},
                               [&] {
        backup::RecoverInterruptedRestore(data);   // the start-up step
        auto db = db::Database::open(folder.file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
        QVERIFY(db->integrityOk());
        const QString which = db->scalar(QStringLiteral("select EntName from TPara")).toString();
        QVERIFY2(which == QLatin1String("A") || which == QLatin1String("B"), qPrintable(which));
        seen.insert(which);
        db.reset();
        QStringList files = QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        files.sort();
        QCOMPARE(files, allFiles);
        QCOMPARE(testsupport::readFile(folder.file(QStringLiteral("DB/GGPStu.txt"))), which == QLatin1String("A") ? "a" : "bb");
        QCOMPARE(testsupport::readFile(folder.file(QStringLiteral("DB/20240305100000.doc"))), QByteArray("b"));
        QCOMPARE(testsupport::readFile(folder.file(QStringLiteral("DB/FJImage/p1.png"))), picture);
        QCOMPARE(testsupport::readFile(folder.file(QStringLiteral("DB/FJImage/p2.png"))), picture + "2");
        // Nothing of the swap is left beside the data folder.
        QStringList beside = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        beside.sort();
        QCOMPARE(beside, QStringList({QStringLiteral("Bak"), QStringLiteral("DB"), QStringLiteral("Help"),
                                      QStringLiteral("a.GGBK"), QStringLiteral("b.GGBK")}));
    }, [&] { return seen.size() == 2; });
    QVERIFY2(steps > 0, "no restore finished between the kills");
    if (killCount() >= 10)
        QCOMPARE(seen.size(), 2);   // kills fell after restores of both
}

QTEST_GUILESS_MAIN(TestKillLoops)
#include "tst_killloops.moc"
