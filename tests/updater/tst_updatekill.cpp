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

private:
    // The round that the installation holds, after checking that all of it agrees.
    int checkWhole();
    QStringList leftBehind() const;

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
    return QDir(pf->path()).entryList({".*.qvnew", ".*.qvold", ".qvupdate.journal*"}, QDir::Files | QDir::Hidden);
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

QTEST_GUILESS_MAIN(TestUpdateKill)
#include "tst_updatekill.moc"
