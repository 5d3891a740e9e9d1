// Applies killed at each step and at random moments (SIGKILL): after the start-up step
// of either program the installation is the old version or the new one, whole: the
// program files, the script's change and the version stamp agree, and nothing of the
// apply is left behind.
#include "Db.h"
#include "UpdateEngine.h"
#include "UpdateJournal.h"
#include "UpdateSignature.h"
#include "testsupport.h"

#include <QProcess>
#include <QRandomGenerator>

using namespace update;

namespace {

QString workerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qv_update_worker");
}

int killCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QV_KILLS", &ok);
    return ok && n > 0 ? n : 50;
}

}  // namespace

class TestUpdateKill : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void killedAtEachStep_data();
    void killedAtEachStep();
    void killedAtRandom();
    void damagedJournalLeftAlone_data();
    void damagedJournalLeftAlone();
    void earlierReleasesJournal();

private:
    // The round that the installation holds, after checking that all of it agrees.
    int checkWhole();
    QStringList leftBehind() const;
    // Kills an apply once its journal is written; the journal's bytes.
    QByteArray killAfterJournal();

    std::unique_ptr<testsupport::ProgramFolder> pf;
    QTemporaryDir work;
    QString keyFile, package;
};

void TestUpdateKill::init()
{
    pf = std::make_unique<testsupport::ProgramFolder>(false);
    {
        auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
        d->execute("create table TMark(v integer)");
        d->execute("insert into TMark values(0)");
    }
    testsupport::writeFile(pf->file("A.txt"), "v0\n");
    testsupport::writeFile(pf->file("B.txt"), "v0\n");
    QByteArray secret, pub;
    makeKeyPair(secret, pub);
    keyFile = work.filePath("secret.key");
    testsupport::writeFile(keyFile, secret.toBase64());
    package = work.filePath("pkg");
}

void TestUpdateKill::cleanup()
{
    pf.reset();
}

QStringList TestUpdateKill::leftBehind() const
{
    return QDir(pf->path()).entryList({".*.qvnew", ".*.qvold", ".qvupdate.journal*", ".qvupdate.lock"},
                                      QDir::Files | QDir::Hidden);
}

int TestUpdateKill::checkWhole()
{
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    if (!d->integrityOk()) {
        QTest::qFail("the database fails its check", __FILE__, __LINE__);
        return -1;
    }
    const int round = d->scalar("select v from TMark").toInt();
    const QString version = d->scalar("select ClientVer from TPara").toString();
    const QString expected = round == 0 ? QStringLiteral("2026121201") : QString::number(2027000000 + round);
    const QByteArray a = testsupport::readFile(pf->file("A.txt"));
    const QByteArray b = testsupport::readFile(pf->file("B.txt"));
    const QByteArray head = "v" + QByteArray::number(round) + '\n';
    if (version != expected || !a.startsWith(head) || a != b) {
        QTest::qFail(qPrintable(QStringLiteral("mixed versions: script %1, stamp %2, A.txt %3, B.txt %4")
                                    .arg(round)
                                    .arg(version, QString::fromLatin1(a.left(4)), QString::fromLatin1(b.left(4)))),
                     __FILE__, __LINE__);
        return -1;
    }
    if (!leftBehind().isEmpty()) {
        QTest::qFail(qPrintable(leftBehind().join(' ')), __FILE__, __LINE__);
        return -1;
    }
    return round;
}

void TestUpdateKill::killedAtEachStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("applied");   // the new version after the start-up step
    QTest::newRow("new files written") << int(ApplyStep::NewFilesWritten) << false;
    QTest::newRow("scripts run") << int(ApplyStep::ScriptsRun) << false;
    QTest::newRow("journal written") << int(ApplyStep::JournalWritten) << false;
    QTest::newRow("first file swapped") << int(ApplyStep::FileSwapped) << false;
    QTest::newRow("committed") << int(ApplyStep::Committed) << true;
    QTest::newRow("old copies removed") << int(ApplyStep::BackupsRemoved) << true;
}

void TestUpdateKill::killedAtEachStep()
{
    QFETCH(int, step);
    QFETCH(bool, applied);
    QProcess p;
    p.start(workerPath(), {"step", pf->path(), package, keyFile, QString::number(step)});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);   // killed at the step
    if (step >= int(ApplyStep::JournalWritten))
        QVERIFY(QFile::exists(pf->file(".qvupdate.journal")));

    // The main program's start-up step finishes or undoes it.
    RecoverInterruptedApply(pf->path());
    QCOMPARE(checkWhole(), applied ? 1 : 0);

    // The next update goes through.
    QProcess next;
    next.start(workerPath(), {"step", pf->path(), package, keyFile, "-1"});
    QVERIFY(next.waitForFinished(60000));
    QCOMPARE(next.exitCode(), 0);
    QCOMPARE(checkWhole(), applied ? 2 : 1);
}

void TestUpdateKill::killedAtRandom()
{
    // How long a round takes: the kills then fall anywhere in the first two rounds.
    int roundMs = 0;
    {
        QProcess p;
        QElapsedTimer timer;
        p.start(workerPath(), {"loop", pf->path(), package, keyFile});
        QVERIFY(p.waitForReadyRead(60000));
        timer.start();
        int lines = 0;
        while (lines < 4 && p.waitForReadyRead(60000))
            lines += int(p.readAll().count('\n'));
        roundMs = int(timer.elapsed() / qMax(1, lines));
        p.kill();
        p.waitForFinished();
        QVERIFY2(lines >= 4, "the worker makes no progress");
        RecoverInterruptedApply(pf->path());
        QVERIFY(checkWhole() > 0);
    }
    QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    int rounds = 0, last = checkWhole();
    for (int i = 0; i < killCount(); ++i) {
        QProcess p;
        p.start(workerPath(), {"loop", pf->path(), package, keyFile});
        QVERIFY(p.waitForReadyRead(60000));
        p.waitForFinished(int(random.bounded(2 * roundMs + 1)));
        p.kill();
        p.waitForFinished();
        const QByteArray out = p.readAll();
        QVERIFY2(!out.contains("error"), out.constData());
        // Start-up of either program: the main program's step here, the updater's in the
        // worker's next round.
        if (i % 2 == 0)
            RecoverInterruptedApply(pf->path());
        else
            QProcess::execute(workerPath(), {"step", pf->path(), package, keyFile, "-2"});
        const int round = checkWhole();
        if (QTest::currentTestFailed()) {
            qWarning("after kill %d", i + 1);
            return;
        }
        QVERIFY(round >= last);
        rounds += round - last;
        last = round;
    }
    qInfo("%d kills, %d rounds applied between them, a round takes about %d ms", killCount(), rounds, roundMs);
    QVERIFY2(rounds > 0, "no round finished between the kills");
}

QByteArray TestUpdateKill::killAfterJournal()
{
    testsupport::writeFile(pf->file("POrvex"), "the main program");
    QProcess p;
    p.start(workerPath(), {"step", pf->path(), package, keyFile, QString::number(int(ApplyStep::JournalWritten))});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::CrashExit)
        return QByteArray();
    return testsupport::readFile(pf->file(".qvupdate.journal"));
}

void TestUpdateKill::damagedJournalLeftAlone_data()
{
    // How the journal is damaged, from its bytes.
    QTest::addColumn<int>("damage");
    QTest::newRow("forged line naming the main program") << 0;
    QTest::newRow("cut short") << 1;
    QTest::newRow("a byte changed") << 2;
}

void TestUpdateKill::damagedJournalLeftAlone()
{
    QFETCH(int, damage);
    QByteArray journal = killAfterJournal();
    QVERIFY(journal.contains("A.txt"));
    if (damage == 0)
        journal.insert(journal.indexOf("1\tA.txt"), "0\tPOrvex\n");
    else if (damage == 1)
        journal.truncate(journal.size() / 2);
    else
        journal[journal.indexOf("A.txt")] = 'C';
    testsupport::writeFile(pf->file(".qvupdate.journal"), journal);
    const auto applyFiles = [this] {
        return QDir(pf->path()).entryList({".*.qvnew", ".*.qvold", ".qvupdate.journal*"}, QDir::Files | QDir::Hidden);
    };
    const QStringList before = applyFiles();
    QCOMPARE(before.size(), 3);   // the journal and the two new files

    // Neither program acts on it: each says which file it is and leaves everything.
    const QString path = QDir::toNativeSeparators(pf->file(".qvupdate.journal"));
    const QString message = RecoverInterruptedApply(pf->path());
    QVERIFY2(message.startsWith(QStringLiteral("升级日志文件%1已损坏").arg(path)), qPrintable(message));
    QStringList shown;
    UpdateConfig config;
    config.programFolder = pf->path();
    UpdateView view;
    view.databaseStatus = [](const QString &) {};
    view.message = view.error = [&shown](const QString &t) { shown << t; };
    UpdateEngine updater(config, defaultServices(nullptr, 300), view);
    QVERIFY(!updater.checkDatabase());
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].startsWith(message), qPrintable(shown[0]));

    QCOMPARE(testsupport::readFile(pf->file(".qvupdate.journal")), journal);
    QCOMPARE(testsupport::readFile(pf->file("POrvex")), QByteArray("the main program"));
    QCOMPARE(applyFiles(), before);
}

void TestUpdateKill::earlierReleasesJournal()
{
    // A journal of the earlier form (no checksum) is still finished or undone, but a new
    // file is never removed on its word: a forged line cannot delete the main program.
    const QByteArray journal = killAfterJournal();
    QVERIFY(journal.startsWith("QVUPDATE 2\n"));
    const QByteArray version = journal.split('\n').value(1);
    testsupport::writeFile(pf->file(".qvupdate.journal"),
                           "QVUPDATE 1\n" + version + "\n1\tA.txt\n1\tB.txt\n0\tPOrvex\n");
    QCOMPARE(RecoverInterruptedApply(pf->path()), QString());
    QCOMPARE(testsupport::readFile(pf->file("POrvex")), QByteArray("the main program"));
    QCOMPARE(checkWhole(), 0);
}

QTEST_GUILESS_MAIN(TestUpdateKill)
#include "tst_updatekill.moc"
