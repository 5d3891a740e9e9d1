// Whole update runs, online against a loopback HTTP server started here and offline
// from a package folder, with a stand-in main program that is stopped and started.
#include "ChineseLocale.h"
#include "Db.h"
#include "Gbk.h"
#include "ProcessControl.h"
#include "UpdateEngine.h"
#include "UpdateJournal.h"
#include "Shell.h"
#include "UpdateSettings.h"
#include "UpdateSignature.h"
#include "testsupport.h"
#include "uSchema.h"
#include "uServerUpdate.h"

#include <QFileDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTreeView>
#include <QCryptographicHash>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <sys/resource.h>
#include <csignal>
#include <unistd.h>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>

using namespace update;
using testsupport::ProgramFolder;

namespace {

// Serves fixed bodies on 127.0.0.1; a path marked as stalled is accepted and never
// answered; a trickled path sends its body one byte every 300 ms (at most 40 bytes, then
// closes); an unsized path is sent without a length, ended by closing.
class LoopbackServer : public QTcpServer {
public:
    LoopbackServer()
    {
        QVERIFY(listen(QHostAddress::LocalHost, 0));
        // Drains every pending connection in a loop, because one newConnection signal can stand
        // for several sockets. Each socket's readyRead uses the socket itself as context, so the
        // connection goes away with the socket.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
        });
    }
    // No trailing slash: callers append absolute request paths such as "/Zorlek/UpdateCnt.txt".
    // Port 0 in the constructor lets the system choose a free port, so each test gets its own
    // server and port.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    // Request paths map to bodies; a path with no entry gets a 404. The three sets only change how
    // a listed path is answered, except stalled, which is checked before the lookup. requested
    // keeps every path whose headers were complete, in arrival order, stalled ones included. Tests
    // compare it with an empty list to prove that nothing was fetched.
    std::map<QByteArray, QByteArray> files;
    QSet<QByteArray> stalled, trickled, unsized;
    QList<QByteArray> requested;

private:
    // Collects a socket's bytes until the blank line that ends the headers. The path is then the
    // second space-separated field of the request line: "GET /Zorlek/CLIENT/help%20v2.htm
    // HTTP/1.1" gives "/Zorlek/CLIENT/help%20v2.htm", still percent-encoded. A line without a
    // space gives an empty path, which then gets a 404.
    void serve(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        // Headers can arrive over several readyRead signals; nothing is answered until they are
        // whole.
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray path = buffer.split(' ').value(1);
        requested << path;
        // No reply and no close, so only the client's own timeout can end this request.
        if (stalled.contains(path))
            return;
        const auto it = files.find(path);
        QByteArray reply;
        if (it == files.end()) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else if (trickled.contains(path)) {
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(it->second.size())
                     + "\r\nConnection: close\r\n\r\n");
            trickle(s, it->second, 0);
            return;
        } else if (unsized.contains(path)) {
            reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + it->second;
        } else {
            reply = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(it->second.size())
                + "\r\nConnection: close\r\n\r\n" + it->second;
        }
        // disconnectFromHost closes only after the pending write has gone out, so the reply is not
        // cut short.
        s->write(reply);
        s->disconnectFromHost();
    }
    // Sends one byte, then schedules the next byte 300 ms later through a timer, with sent
    // counting bytes already written. The QPointer and the state check stop the chain once the
    // client has closed or the socket is deleted. The timer context is the server, so no step runs
    // after the server is destroyed.
    void trickle(QTcpSocket *s, const QByteArray &body, int sent)
    {
        // The cap is the smaller of the body size and 40. For "new" all 3 bytes go out and the
        // socket closes after 0.9 s. For a 2000-byte body, byte 40 goes out at 11.7 s and the
        // close comes at 12.0 s.
        if (sent >= qMin<qsizetype>(body.size(), 40)) {
            s->disconnectFromHost();
            return;
        }
        s->write(body.mid(sent, 1));
        QPointer<QTcpSocket> alive(s);
        QTimer::singleShot(300, this, [this, alive, body, sent] {
            if (alive && alive->state() == QAbstractSocket::ConnectedState)
                trickle(alive, body, sent + 1);
        });
    }
    // One buffer per socket, keyed by its pointer; entries stay for the server's lifetime.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// A line of the update list: the stamp, the tag and local name, the remote name, and the
// SHA-256 and size of the file that the entry stands for.
QByteArray entry(const QByteArray &stamp, const QByteArray &tagAndLocal, const QByteArray &remote,
                 const QByteArray &bytes)
{
    // The stamp is joined to the tag and local name with no separator; the other fields are
    // tab-separated and the line ends in CRLF. entry("2027010100", "[CLIENT]Readme.txt",
    // "Readme.txt", "new") gives "2027010100[CLIENT]Readme.txt\tReadme.txt\t" + 64 lowercase hex
    // digits + "\t3\r\n".
    return stamp + tagAndLocal + '\t' + remote + '\t' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()
        + '\t' + QByteArray::number(bytes.size()) + "\r\n";
}

// What a run showed and did.
struct Recorded {
    // Filled by the view callbacks that engine() installs: messages from view.message, statuses
    // from view.status, captions from view.caption.
    QStringList messages, statuses, captions;
    // Paths passed to startProgram, which only records them. stopCalls counts calls to
    // stopProgram, which still stops the real process.
    QStringList started;
    int stopCalls = 0;
};

}  // namespace

// Qt Test runs init before and cleanup after every test function and every data row, so each case
// starts with a fresh program folder, server, key pair and Recorded. Slots run in declaration
// order.
class TestUpdateRun : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void markerPresentChangesNothing_data();
    void markerPresentChangesNothing();
    void onlineUpdate();
    void sameLocalName();
    void missingFileAppliesNothing();
    void refusals_data();
    void refusals();
    void stagedFileChangedBeforeApply_data();
    void stagedFileChangedBeforeApply();
    void plantedLinks_data();
    void plantedLinks();
    void httpsRedirectToHttpRefused();
    void stalledServerTimesOut();
    void tricklingServerMeetsDeadline();
    void failingScriptLeavesNothing_data();
    void failingScriptLeavesNothing();
    void endlessScriptStopped_data();
    void endlessScriptStopped();
    void stampInTheParameterTable_data();
    void stampInTheParameterTable();
    void unknownSchemaVersionRefused_data();
    void unknownSchemaVersionRefused();
    void secondUpdaterRefused();
    void fileThatCannotBeReplaced();
    void offlinePackageSignedByTool();
    void signpkgRefusals();
    void offlineRefusesEscapingName();
    void offlineUnreadableListRetries();
    void databaseMissing();
    void stopOnlyOurOwnProgram();
    void stopSparesOtherUsers();
    void window();
    void windowCancelsDownload();
    void windowStopsEndlessScript_data();
    void windowStopsEndlessScript();
    void offlineFileDialogInChinese();   // last: it makes the program's locale Chinese

private:
    // A package in a folder: the list and its files, each with its signature.
    void addFile(const QString &folder, const QString &relative, const QByteArray &bytes, bool sign = true);
    // Puts the bytes on the loopback server and, unless sign is false, their detached signature
    // under the same path plus ".sig".
    void serve(const QByteArray &path, const QByteArray &bytes, bool sign = true);
    // Replaces any earlier engine, so a test can run several times in a row. An empty base address
    // selects the offline path.
    UpdateEngine &engine(const QString &baseAddress, int scriptDeadlineMs = 30 * 60 * 1000);
    QString clientVer();
    // Copies the stand-in into the program folder as name and starts it.
    QProcess *startStandIn(const QString &name, const QStringList &args = {});
    void checkUnchanged();

    // Owned so that cleanup can tear them down in a set order.
    std::unique_ptr<ProgramFolder> pf;
    std::unique_ptr<LoopbackServer> server;
    // Recreated by init; tricklingServerMeetsDeadline swaps in one with its own arguments before
    // building the engine.
    std::unique_ptr<HttpFetcher> fetcher;
    std::unique_ptr<UpdateEngine> m_engine;
    std::vector<std::unique_ptr<QProcess>> processes;
    // A new pair each init: files are signed with secret, and the engine gets pub.
    QByteArray secret, pub;
    Recorded rec;
    // Returned by view.confirm and view.pickList. onStatus and onKeepAlive let a test act in the
    // middle of a run, when a given status appears or when the engine keeps the window live.
    bool confirmAnswer = true;
    QString pickedList;
    std::function<void(const QString &)> onStatus;
    std::function<void()> onKeepAlive;
};

void TestUpdateRun::init()
{
    // The folder holds the database that checkUnchanged reads: version 2026121201, one TPara row
    // and no TUp.
    pf = std::make_unique<ProgramFolder>(false);
    server = std::make_unique<LoopbackServer>();
    // A new fetcher each time, because a test may replace it.
    fetcher = std::make_unique<HttpFetcher>(1500);
    makeKeyPair(secret, pub);
    rec = Recorded();
    confirmAnswer = true;
    pickedList.clear();
    onStatus = nullptr;
    onKeepAlive = nullptr;
    // The staging folder that downloads go into. plantedLinks removes it and puts a symbolic link
    // in its place.
    QDir().mkpath(pf->file("NetUpdate"));
    // The baseline content that checkUnchanged and many tests compare against.
    testsupport::writeFile(pf->file("Readme.txt"), "old readme");
}

void TestUpdateRun::cleanup()
{
    // The engine goes first, so that anything it holds in the program folder is released before
    // the folder is removed.
    m_engine.reset();
    // Kills and reaps every program still running before the folder holding their executables is
    // deleted.
    for (auto &p : processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
    }
    processes.clear();
    server.reset();
    pf.reset();
}

void TestUpdateRun::addFile(const QString &folder, const QString &relative, const QByteArray &bytes, bool sign)
{
    // The folder argument ends in "/" because paths are joined by concatenation, as in "…/pkg/" +
    // "CLIENT/A.txt". With sign false, any older ".sig" beside the file is left as it was.
    testsupport::writeFile(folder + relative, bytes);
    if (sign)
        testsupport::writeFile(folder + relative + ".sig", signDetached(bytes, secret));
}

void TestUpdateRun::serve(const QByteArray &path, const QByteArray &bytes, bool sign)
{
    server->files[path] = bytes;
    if (sign)
        server->files[path + ".sig"] = signDetached(bytes, secret);
}

UpdateEngine &TestUpdateRun::engine(const QString &baseAddress, int scriptDeadlineMs)
{
    UpdateConfig config;
    config.programFolder = pf->path();
    config.baseAddress = baseAddress;
    config.publicKey = pub;
    config.scriptDeadlineMs = scriptDeadlineMs;
    // Only stopProgram is wrapped, so the count rises while the real process is still stopped.
    // startProgram is replaced outright, so nothing is started again during tests.
    UpdateServices services = defaultServices(fetcher.get(), 300);
    const auto stop = services.stopProgram;
    services.stopProgram = [this, stop](const QString &exe) {
        ++rec.stopCalls;
        return stop(exe);
    };
    services.startProgram = [this](const QString &exe) { rec.started << exe; };
    UpdateView view;
    view.databaseStatus = [](const QString &) {};
    view.status = [this](const QString &t) {
        rec.statuses << t;
        if (onStatus)
            onStatus(t);
    };
    view.caption = [this](const QString &t) { rec.captions << t; };
    view.progress = [](qint64, qint64) {};
    view.message = [this](const QString &t) { rec.messages << t; };
    view.confirm = [this](const QString &) { return confirmAnswer; };
    view.pickList = [this] { return pickedList; };
    view.keepAlive = [this] {
        if (onKeepAlive)
            onKeepAlive();
    };
    // Destroys the previous engine, if any, as the new one is built.
    m_engine = std::make_unique<UpdateEngine>(config, services, view);
    return *m_engine;
}

QString TestUpdateRun::clientVer()
{
    // Opens a new connection with the configured key on each call and returns TPara's ClientVer as
    // text.
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    return d->scalar("select ClientVer from TPara").toString();
}

QProcess *TestUpdateRun::startStandIn(const QString &name, const QStringList &args)
{
    // QFile::copy does not overwrite, so any file left by an earlier use of the name is removed
    // first. Every failure returns nullptr, which callers check with QVERIFY.
    const QString exe = pf->file(name);
    QFile::remove(exe);
    if (!QFile::copy(QStringLiteral(STANDIN_PATH), exe))
        return nullptr;
    auto p = std::make_unique<QProcess>();
    p->start(exe, args);
    if (!p->waitForStarted())
        return nullptr;
    // Wait until it runs its own executable (not the starting process's any more).
    for (int i = 0; i < 500 && proc::findByExecutable(exe).isEmpty(); ++i)
        QTest::qWait(10);
    // And until it has set itself up.
    if (!p->waitForReadyRead(10000))
        return nullptr;
    // Held here so that cleanup kills it even if the test fails first.
    processes.push_back(std::move(p));
    return processes.back().get();
}

// The program folder and the database as they were before the run.
void TestUpdateRun::checkUnchanged()
{
    // Checks the baseline state: the init readme, the starting version, a sound database without
    // the TUp table that the test scripts create, exactly one TPara row, no hidden working or
    // journal files and no lock file.
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("old readme"));
    QCOMPARE(clientVer(), QString("2026121201"));
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    QVERIFY(d->integrityOk());
    QVERIFY(!d->tableExists("TUp"));
    QCOMPARE(d->scalar("select count(*) from TPara").toInt(), 1);
    QCOMPARE(QDir(pf->path()).entryList({".*.qvnew", ".*.qvold", ".qvupdate.journal*"}, QDir::Files | QDir::Hidden),
             QStringList());
    QVERIFY(!QFile::exists(pf->file(".qvupdate.lock")));
}

// ---------------------------------------------------------------- online

void TestUpdateRun::markerPresentChangesNothing_data()
{
    // Any content counts as a marker, including an empty body and one over 64 KiB.
    QTest::addColumn<QByteArray>("marker");
    QTest::newRow("small marker") << QByteArray("publishing");
    QTest::newRow("empty marker") << QByteArray();
    QTest::newRow("marker over 64 KiB") << QByteArray(70 * 1024, 'x');
}

void TestUpdateRun::markerPresentChangesNothing()
{
    QFETCH(QByteArray, marker);
    // Served unsigned: its presence alone ends the run.
    serve("/Zorlek/NowUpLoad.txt", marker, false);
    serve("/Zorlek/UpdateCnt.txt", entry("2099010100", "[CLIENT]Readme.txt", "Readme.txt", "new"));
    serve("/Zorlek/CLIENT/Readme.txt", "new");
    QVERIFY(engine(server->base()).checkDatabase());
    // Still Finished: a run that is deferred by the marker is not a failure.
    QCOMPARE(m_engine->run(), UpdateEngine::Outcome::Finished);
    QCOMPARE(rec.messages, QStringList{"服务器正在发布更新文件，请稍后再更新数据！"});
    // Only the marker was asked for; the list and files were never fetched.
    QCOMPARE(server->requested, QList<QByteArray>{"/Zorlek/NowUpLoad.txt"});
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("old readme"));
    QCOMPARE(rec.stopCalls, 0);
    QVERIFY(rec.started.isEmpty());
}

void TestUpdateRun::onlineUpdate()
{
    QProcess *mainProgram = startStandIn("POrvex");
    // The engine must match the exact executable path, not a name that merely contains the main
    // program's name.
    QProcess *lookalike = startStandIn("XPOrvex");   // its name contains the main program's
    QVERIFY(mainProgram && lookalike);

    // Schema changes that write the engine's own tables for the script (a table with an
    // identity, renamed, an index, a column, one dropped) are allowed.
    const QByteArray s1 = "create table TUp(n integer, t text)\r\nGO\r\ninsert into TUp values(1, 'a')\r\nGO\r\n"
                          "create table TSeq(ID integer primary key autoincrement, v);\r\ninsert into TSeq(v) values(1);\r\n"
                          "alter table TSeq rename to TSeq2\r\nGO\r\ncreate index iTUp on TUp(n);\r\n"
                          "alter table TUp add column w integer default 0;\r\npragma table_info(TUp);\r\n"
                          "drop table TSeq2\r\n";
    // The batch separator is accepted in lower case as well.
    const QByteArray s2 = "update TUp set t = t || 'b'\r\ngo\r\ninsert into TUp(n, t) values(2, 'c')";
    serve("/Zorlek/UpdateCnt.txt",
          entry("2027010100", "[SQL]1.sql", "s1_v1.sql", s1) + entry("2027010100", "[SQL]2.sql", "s2_v1.sql", s2)
              + entry("2027020100", "[CLIENT]Readme.txt", "readme_v2.txt", "new readme")
              + entry("2027020100", gbk::encode(QStringLiteral("[CLIENT]帮助.htm")), "help v2.htm", "<p>help</p>")
              + entry("2027020100", "[client]lower.txt", "lower.txt", "lower"));
    serve("/Zorlek/SQL/s1_v1.sql", s1);
    serve("/Zorlek/SQL/s2_v1.sql", s2);
    serve("/Zorlek/CLIENT/readme_v2.txt", "new readme");
    // The remote name "help v2.htm" has to be requested percent-encoded, since the server matches
    // raw paths.
    serve("/Zorlek/CLIENT/help%20v2.htm", "<p>help</p>");
    serve("/Zorlek/CLIENT/lower.txt", "lower");
    // The client has to read this body to the close, with no length given.
    server->unsized << "/Zorlek/CLIENT/readme_v2.txt";   // a response without a length

    QVERIFY(engine(server->base()).checkDatabase());
    QCOMPARE(m_engine->installedVersion(), QString("2026121201"));
    // The version before the run, read from the database.
    QCOMPARE(m_engine->run(), UpdateEngine::Outcome::Finished);
    QCOMPARE(rec.messages, QStringList{"升级已完成！"});

    // Scripts in file order, in one piece.
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    // Row 1 shows that s1 ran before s2: 'a' gained 'b'. Row 2 comes from s2's insert.
    const db::Rows rows = d->query("select n, t from TUp order by n");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.rows[0][1].toString(), QString("ab"));
    QCOMPARE(rows.rows[1][1].toString(), QString("c"));
    QVERIFY(!d->tableExists("TSeq2"));
    // The new version is the highest stamp in the list, 2027020100, not the stamp of the last line
    // read.
    QCOMPARE(clientVer(), QString("2027020100"));

    // Files replaced; the lower-case entry was fetched but not copied; nothing left over.
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("new readme"));
    // The local name was GBK-encoded in the list and arrives as a proper Unicode file name.
    QCOMPARE(testsupport::readFile(pf->file(QStringLiteral("帮助.htm"))), QByteArray("<p>help</p>"));
    QVERIFY(QFile::exists(pf->file("NetUpdate/CLIENT/lower.txt")));
    QVERIFY(!QFile::exists(pf->file("lower.txt")));
    QCOMPARE(QDir(pf->path()).entryList({".*.qvnew", ".*.qvold", ".qvupdate.journal*"}, QDir::Files | QDir::Hidden),
             QStringList());
    QVERIFY(!QFile::exists(pf->file(".qvupdate.lock")));
    // The caption shows the installed version and the target version.
    QCOMPARE(rec.captions, QStringList{"Quilvane管理单机版自动升级  2026121201 To 2027020100"});

    // Our own main program was stopped and started again; the look-alike runs on.
    QVERIFY(mainProgram->waitForFinished(3000));
    // The copied program was ended by the engine's stop, not by cleanup.
    QCOMPARE(mainProgram->exitStatus(), QProcess::CrashExit);   // ended by the signal
    QCOMPARE(lookalike->state(), QProcess::Running);
    // Exactly one start, with the main program's full path.
    QCOMPARE(rec.started, QStringList{pf->file("POrvex")});

    // A second run finds nothing newer.
    rec = Recorded();
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    // The stored version now equals the newest stamp in the list, so nothing is left to apply.
    QCOMPARE(rec.messages, QStringList{"没有需要更新的内容，您的版本已经是最新！"});
}

void TestUpdateRun::sameLocalName()
{
    // Two releases of one program file under different server names: only the newest is
    // fetched and kept, not the older one downloaded last over it.
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "readme_1.txt", "readme 1")
                                       + entry("2027020100", "[CLIENT]Readme.txt", "readme_2.txt", "readme 2"));
    serve("/Zorlek/CLIENT/readme_1.txt", "readme 1");
    serve("/Zorlek/CLIENT/readme_2.txt", "readme 2");
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages, QStringList{"升级已完成！"});
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("readme 2"));
    // The older remote name was never requested at all.
    QVERIFY(!server->requested.contains("/Zorlek/CLIENT/readme_1.txt"));

    // Two different scripts of one name cannot both be staged: refused.
    rec = Recorded();
    // Neither script is on the server, yet the duplicate-name refusal is the message given, not a
    // download failure.
    serve("/Zorlek/UpdateCnt.txt", entry("2028010100", "[SQL]up.sql", "up_1.sql", "create table TUp(n integer)")
                                       + entry("2028020100", "[SQL]up.sql", "up_2.sql", "create table TUp2(n integer)"));
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages, QStringList{"更新目录中有内容不同的几个脚本都叫“up.sql”，升级已取消！\n"
                                       "请发布者给每个脚本起一个不同的文件名，重新签名后再发布。"});
    // Still the version from the first run of this function, so nothing was applied.
    QCOMPARE(clientVer(), QString("2027020100"));

    // One script under two entries (as a package folder holds it once) would run twice.
    rec = Recorded();
    const QByteArray add = "alter table TPara add column Extra integer";
    serve("/Zorlek/UpdateCnt.txt", entry("2028010100", "[SQL]up.sql", "up_1.sql", add)
                                       + entry("2028020100", "[SQL]up.sql", "up_2.sql", add));
    serve("/Zorlek/SQL/up_1.sql", add);
    serve("/Zorlek/SQL/up_2.sql", add);
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages, QStringList{"更新目录中有几个条目都是脚本“up.sql”，它会被执行多次，升级已取消！\n"
                                       "请发布者给每个脚本起一个不同的文件名，重新签名后再发布。"});
    QCOMPARE(clientVer(), QString("2027020100"));
}

void TestUpdateRun::missingFileAppliesNothing()
{
    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[SQL]1.sql", "1.sql", "create table TUp(n integer)")
                                       + entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new"));
    // Readme.txt is not served, so its download gets a 404.
    serve("/Zorlek/SQL/1.sql", "create table TUp(n integer)");
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    // The script was already downloaded, yet nothing is applied when any file is missing.
    QCOMPARE(rec.messages, QStringList{"下载文件Readme.txt失败！"});
    checkUnchanged();
    // Nothing was stopped, so the main program runs on and is not started twice.
    QCOMPARE(rec.stopCalls, 0);
    QCOMPARE(mainProgram->state(), QProcess::Running);
    QVERIFY(rec.started.isEmpty());
}

void TestUpdateRun::refusals_data()
{
    // Each row becomes one run through refusals, which expects exactly this one message and the
    // baseline state.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("signList");
    QTest::addColumn<QByteArray>("path");     // where the server has the file
    QTest::addColumn<QByteArray>("served");   // the file's bytes as the server sends them (signed alone)
    QTest::addColumn<QString>("message");

    const QByteArray readme = "/Zorlek/CLIENT/Readme.txt";
    const QByteArray list = entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new");
    // Keeps the remote name, hash and size fixed and changes only the local name.
    const auto named = [](const QByteArray &local) { return entry("2027010100", "[CLIENT]" + local, "Readme.txt", "new"); };
    // Signed correctly by serve, but "bad" does not match the hash in the entry.
    QTest::newRow("tampered file") << list << true << readme << QByteArray("bad") << "文件Readme.txt的签名校验失败，升级已取消！";
    // The entry records 3 bytes for "new"; the server sends the 5 bytes of "newer", signed, and
    // the message cites the 3 recorded bytes.
    QTest::newRow("larger than its entry") << list << true << readme << QByteArray("newer")
                                           << "文件Readme.txt的大小超过了更新目录中登记的3字节，升级已取消！";
    // signList false: the list's signature is made over different bytes.
    QTest::newRow("tampered list") << list << false << readme << QByteArray("new") << "更新目录文件的签名校验失败，升级已取消！";

    // A file signed on its own is accepted only under the entry that lists its hash.
    const QByteArray program = "\x7f" "ELF new program" + QByteArray(100, '\0');
    const QByteArray script = "update TPara set ClientVer = 'x'";
    QTest::newRow("signed script under a program file's entry")
        << entry("2027010100", "[CLIENT]POrvex", "POrvex_2", program) << true << QByteArray("/Zorlek/CLIENT/POrvex_2")
        << script << "文件POrvex_2的签名校验失败，升级已取消！";
    QTest::newRow("old script under a new name")
        << entry("2027020100", "[SQL]raise2.sql", "raise2.sql", "update TGGP set Price = Price * 1.1") << true
        << QByteArray("/Zorlek/SQL/raise2.sql") << QByteArray("create table TUp(n integer)")
        << "文件raise2.sql的签名校验失败，升级已取消！";
    // An entry without the hash and size fields, the layout that offlinePackageSignedByTool shows
    // the tool filling in.
    QTest::newRow("list without hashes") << QByteArray("2027010100[CLIENT]Readme.txt\tReadme.txt\r\n") << true << readme
                                         << QByteArray("new")
                                         << "更新目录文件格式错误，升级已取消！\n更新目录文件第1行没有文件的校验值和大小："
                                            "更新包是按旧的方式签名的，请用新版签名工具重新签名";
    // The stamp's tenth byte is not a digit; it pairs with the next byte into one character.
    QTest::newRow("tenth byte of the stamp splits a character")
        << entry("202701010\xB0", "\xA1[CLIENT]Readme.txt", "Readme.txt", "new") << true << readme << QByteArray("new")
        << "更新目录文件格式错误，升级已取消！\n更新目录文件第1行的版本号不是十位数字";
    // The stamp holds a letter O where a zero belongs.
    QTest::newRow("stamp of letters") << entry("2027O10100", "[CLIENT]Readme.txt", "Readme.txt", "new") << true << readme
                                      << QByteArray("new")
                                      << "更新目录文件格式错误，升级已取消！\n更新目录文件第1行的版本号不是十位数字";

    // A name that would leave the program folder.
    QTest::newRow("escaping local name") << named("../x") << true << readme << QByteArray("new")
                                         << "更新目录中的文件名“../x”不合法，升级已取消！";
    QTest::newRow("absolute local name") << entry("2027010100", "[SQL]/etc/x", "Readme.txt", "new") << true << readme
                                         << QByteArray("new") << "更新目录中的文件名“/etc/x”不合法，升级已取消！";
    QTest::newRow("escaping remote name") << entry("2027010100", "[CLIENT]Readme.txt", "../../x", "new") << true
                                          << readme << QByteArray("new") << "更新目录中的文件名“../../x”不合法，升级已取消！";
    QTest::newRow("control character in a local name") << named("Read\x01me.txt") << true << readme << QByteArray("new")
                                                       << "更新目录中的文件名“Read\x01me.txt”不合法，升级已取消！";
    QTest::newRow("leading blank") << named(" Readme.txt") << true << readme << QByteArray("new")
                                   << "更新目录中的文件名“ Readme.txt”不合法，升级已取消！";
    QTest::newRow("trailing blank") << named("Readme.txt ") << true << readme << QByteArray("new")
                                    << "更新目录中的文件名“Readme.txt ”不合法，升级已取消！";
    // Names of the updater's own files are refused, compared without regard to case.
    QTest::newRow("the updater's key file") << named("UpdateKey.txt") << true << readme << QByteArray("new")
                                            << "更新目录中的文件名“UpdateKey.txt”不合法，升级已取消！";
    QTest::newRow("the updater's server file in another case") << named("updateserver.TXT") << true << readme
                                                               << QByteArray("new")
                                                               << "更新目录中的文件名“updateserver.TXT”不合法，升级已取消！";
    // The updater's own working names in the program folder.
    for (const char *own : {".qvupdate.journal", ".qvupdate.lock", ".qvupdate.journal.tmp", ".POrvex.qvold",
                            ".Readme.txt.qvnew", ".QVUPDATE.Journal", ".Readme.txt.part"})
        QTest::newRow(own) << named(own) << true << readme << QByteArray("new")
                           << QStringLiteral("更新目录中的文件名“%1”不合法，升级已取消！").arg(QLatin1String(own));
    // A byte order mark is refused before any line is read.
    QTest::newRow("list in UTF-16") << QByteArray("\xFF\xFE" "2\0", 4) << true << readme << QByteArray("new")
                                    << "更新目录文件格式错误，升级已取消！\n更新目录文件不是GBK编码的文本（带有Unicode字节顺序标记）";
    // 2 MiB of newlines, over the 1,048,576-byte limit that the message cites.
    QTest::newRow("list over 1 MiB") << QByteArray(2 * 1024 * 1024, '\n') << true << readme << QByteArray("new")
                                     << "更新目录文件格式错误，升级已取消！\n更新目录文件过大（超过1048576字节）";
    // About 1 MB of one line is under the file limit, so only the line-length limit refuses it.
    QTest::newRow("a line of 1 MB") << "2027010100[SQL]a\t" + QByteArray(1000 * 1000, 'x') << true << readme
                                    << QByteArray("new") << "更新目录文件格式错误，升级已取消！\n更新目录文件第1行过长";
    // An empty list is not an error: it just means there is nothing to update.
    QTest::newRow("empty list") << QByteArray() << true << readme << QByteArray("new")
                                << "没有需要更新的内容，您的版本已经是最新！";
}

void TestUpdateRun::refusals()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, signList);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, served);
    QFETCH(QString, message);
    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    // Written directly rather than through serve, so that the list's signature can be made over
    // other bytes.
    server->files["/Zorlek/UpdateCnt.txt"] = list;
    server->files["/Zorlek/UpdateCnt.txt.sig"] = signDetached(signList ? list : list + "x", secret);
    // The served file is always signed over its own bytes, so only the entry's hash and size can
    // reject it.
    serve(path, served);
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages, QStringList{message});
    checkUnchanged();
    QCOMPARE(rec.stopCalls, 0);
    QCOMPARE(mainProgram->state(), QProcess::Running);
    // The main program's executable on disk is byte for byte the copied test program.
    QCOMPARE(testsupport::readFile(pf->file("POrvex")), testsupport::readFile(STANDIN_PATH));
    // Nothing unverified is kept.
    QVERIFY(!QFile::exists(pf->file("NetUpdate/CLIENT/Readme.txt")));
    QVERIFY(!QFile::exists(pf->file("NetUpdate/CLIENT/POrvex")));
    QVERIFY(!QFile::exists(pf->file("NetUpdate/SQL/raise2.sql")));
}

void TestUpdateRun::stagedFileChangedBeforeApply_data()
{
    QTest::addColumn<QByteArray>("tagAndLocal");
    QTest::addColumn<QString>("staged");
    QTest::newRow("program file") << QByteArray("[CLIENT]Readme.txt") << "CLIENT/Readme.txt";
    QTest::newRow("script") << QByteArray("[SQL]1.sql") << "SQL/1.sql";
}

void TestUpdateRun::stagedFileChangedBeforeApply()
{
    // A staged file is checked again when it is applied: it may have changed on disk
    // since it was downloaded.
    QFETCH(QByteArray, tagAndLocal);
    // Relative to the staging folder; its file name is also the remote name.
    QFETCH(QString, staged);
    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    const QByteArray good = "create table TUp(n integer)";
    const QString remote = QFileInfo(staged).fileName();
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", tagAndLocal, remote.toLatin1(), good));
    serve("/Zorlek/" + staged.toLatin1(), good);
    // Fires when the downloads are done and the database step begins. It rewrites the staged file
    // with one letter's case changed, so the SQL means the same but the hash differs.
    onStatus = [this, staged](const QString &status) {
        if (status == QStringLiteral("文件下载完成，正在更新数据库结构……"))
            testsupport::writeFile(pf->file("NetUpdate/" + staged), "create table TUp(n integeR)");
    };
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    // The message names the staged path, such as "SQL/1.sql".
    QCOMPARE(rec.messages, QStringList{"文件" + staged + "的签名校验失败，升级已取消！"});
    checkUnchanged();
    QCOMPARE(mainProgram->state(), QProcess::Running);
}

void TestUpdateRun::plantedLinks_data()
{
    // Made in the program folder, pointing at the victim.
    QTest::addColumn<QString>("link");      // made in the program folder, pointing at the victim
    // Empty when the update goes through.
    QTest::addColumn<QString>("message");   // empty: the update goes through
    QTest::newRow("temporary name beside the target") << ".Readme.txt.qvnew" << "";
    QTest::newRow("old copy's name beside the target") << ".Readme.txt.qvold" << "";
    QTest::newRow("staged file") << "NetUpdate/CLIENT/Readme.txt"
                                 << "“NetUpdate/CLIENT/Readme.txt”是符号链接，升级已取消！";
    QTest::newRow("staging folder") << "NetUpdate" << "“NetUpdate”是符号链接，升级已取消！";
    QTest::newRow("target") << "Readme.txt" << "“Readme.txt”是符号链接，升级已取消！";
}

void TestUpdateRun::plantedLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, message);
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    testsupport::writeFile(victim, "victim");
    QDir().mkpath(elsewhere.filePath("CLIENT"));
    // The staged link needs its parent folder to exist.
    QDir().mkpath(pf->file("NetUpdate/CLIENT"));
    QFile::remove(pf->file(link));
    // Removes whatever init or the line above left at the link's name, whether a file or a folder.
    QDir(pf->file(link)).removeRecursively();
    // A link named NetUpdate points at a folder that has its own CLIENT subfolder, so staged
    // downloads would land outside the program folder. Every other link points at the victim file.
    QVERIFY(QFile::link(link == "NetUpdate" ? elsewhere.path() : victim, pf->file(link)));

    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new"));
    serve("/Zorlek/CLIENT/Readme.txt", "new");
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    // Whether or not the run went through, the file behind the link was never written, and nothing
    // was staged in the outside folder.
    QCOMPARE(testsupport::readFile(victim), QByteArray("victim"));
    QVERIFY(!QFile::exists(elsewhere.filePath("CLIENT/Readme.txt")));
    if (message.isEmpty()) {
        QCOMPARE(rec.messages, QStringList{"升级已完成！"});
        QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("new"));
        // A temporary or old-copy name that is a link is replaced by a real file rather than
        // written through.
        QVERIFY(!QFileInfo(pf->file(link)).isSymLink());
    } else {
        QCOMPARE(rec.messages, QStringList{message});
        QCOMPARE(clientVer(), QString("2026121201"));
    }
}

void TestUpdateRun::httpsRedirectToHttpRefused()
{
    // An https server on 127.0.0.1 (a certificate of the tests, trusted here) that sends
    // every request to the plain http server.
    const QString tls = QStringLiteral(SOURCE_DIR "/tests/updater/tls/");
    // The test certificate is added to the process-wide default CA list, so the fetcher accepts
    // this server.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(tls + "loopback.crt");
    QCOMPARE(certificates.size(), 1);
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    // Kept so the global configuration can be put back once the run ends.
    const QSslConfiguration before = trusted;
    trusted.addCaCertificate(certificates.first());
    QSslConfiguration::setDefaultConfiguration(trusted);
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(certificates.first());
    // The private key is read as an EC key.
    serving.setPrivateKey(QSslKey(testsupport::readFile(tls + "loopback.key"), QSsl::Ec));
    QSslServer https;
    https.setSslConfiguration(serving);
    QVERIFY(https.listen(QHostAddress::LocalHost, 0));
    // QSslServer offers a socket only after its handshake. The handler assumes that the request
    // line arrives in one read.
    connect(&https, &QTcpServer::pendingConnectionAvailable, this, [&] {
        while (QTcpSocket *s = https.nextPendingConnection())
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                const QByteArray path = s->readAll().split(' ').value(1);
                // Sends the same path back as a 301 redirect to the plain http server.
                s->write("HTTP/1.1 301 Moved\r\nLocation: " + server->base().toLatin1() + path
                         + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
    });
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new"));
    serve("/Zorlek/CLIENT/Readme.txt", "new");
    QVERIFY(engine(QStringLiteral("https://127.0.0.1:%1").arg(https.serverPort())).checkDatabase());
    m_engine->run();
    // Restored before any check, so a failing check cannot leave the certificate in the CA list
    // for later tests.
    QSslConfiguration::setDefaultConfiguration(before);
    QCOMPARE(rec.messages, QStringList{"升级服务器把https地址转向了http地址，已拒绝，升级已取消！"});
    // The redirect was refused before the http server was ever contacted.
    QVERIFY(server->requested.isEmpty());
    checkUnchanged();
}

void TestUpdateRun::stalledServerTimesOut()
{
    // Not in files either: a stalled path is never answered, whatever it maps to.
    server->stalled << "/Zorlek/UpdateCnt.txt";
    QVERIFY(engine(server->base()).checkDatabase());
    QElapsedTimer timer;
    timer.start();
    m_engine->run();
    // The run must end well under 10 s, where the server would wait forever.
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(rec.messages.size(), 1);
    // startsWith, because more text may follow the fixed beginning.
    QVERIFY2(rec.messages[0].startsWith("连接升级服务器超时，升级已取消！"), qPrintable(rec.messages[0]));

    // A stalled file download ends the run the same way, with nothing applied.
    rec = Recorded();
    server->stalled.clear();
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new"));
    serve("/Zorlek/CLIENT/Readme.txt", "new");
    // The list now arrives; only the download of the file hangs.
    server->stalled << "/Zorlek/CLIENT/Readme.txt";
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY(rec.messages[0].startsWith("连接升级服务器超时，升级已取消！"));
    checkUnchanged();
}

void TestUpdateRun::tricklingServerMeetsDeadline()
{
    // One byte every 300 ms never stalls, but the whole download has a deadline scaled to
    // its size bound: one second here, plus a second for each MiB.
    fetcher = std::make_unique<HttpFetcher>(1500, 1000, 1024 * 1024);
    // The 2000 added newlines keep the body far over 40 bytes, so the announced length is never
    // reached. Left alone, the server would trickle for 12 s.
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new") + QByteArray(2000, '\n'));
    server->trickled << "/Zorlek/UpdateCnt.txt";
    QVERIFY(engine(server->base()).checkDatabase());
    QElapsedTimer timer;
    timer.start();
    m_engine->run();
    // Under 6 s, so it is the fetcher's deadline, not the server's close after 12 s, that ends the
    // wait.
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].startsWith("连接升级服务器超时，升级已取消！"), qPrintable(rec.messages[0]));
    // Nothing is stopped when the list never arrives.
    QCOMPARE(rec.stopCalls, 0);
}

void TestUpdateRun::failingScriptLeavesNothing_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message");   // how the message begins
    const QString failed = "执行更新脚本1.sql失败，升级已取消，数据库和程序文件都没有改动。";
    // The first two batches succeed, and they must be rolled back with the failing third.
    QTest::newRow("second batch fails") << QByteArray("create table TUp(n integer)\nGO\ninsert into TUp values(1)\nGO\n"
                                                      "insert into NoSuchTable values(1)\nGO\n") << failed;
    QTest::newRow("script ends the transaction") << QByteArray("create table TUp(n integer)\nGO\nCOMMIT\nGO\n") << failed;
    // The check for no x.db in the program folder comes in failingScriptLeavesNothing.
    QTest::newRow("script attaches another file") << QByteArray("ATTACH DATABASE 'x.db' AS x\n") << failed;
    // Nothing may re-key, loosen or hand-edit the database.
    QTest::newRow("PRAGMA key") << QByteArray("create table TUp(n integer)\nGO\nPRAGMA key = 'other'\n") << failed;
    QTest::newRow("PRAGMA rekey") << QByteArray("create table TUp(n integer)\nGO\nPRAGMA rekey = 'other'\n") << failed;
    QTest::newRow("writable schema, then sqlite_master")
        << QByteArray("create table TUp(n integer)\nGO\nPRAGMA writable_schema = 1\nGO\n"
                      "update sqlite_master set sql = 'create table TPara(x)' where name = 'TPara'\nGO\n")
        << failed;
    QTest::newRow("journal off") << QByteArray("PRAGMA journal_mode = OFF\nGO\ncreate table TUp(n integer)") << failed;
    QTest::newRow("schema version") << QByteArray("create table TUp(n integer)\nGO\nPRAGMA user_version = 99") << failed;
    QTest::newRow("write to sqlite_sequence")
        << QByteArray("create table TUp(n integer)\nGO\ndelete from sqlite_sequence\n") << failed;
    QTest::newRow("trigger writes sqlite_sequence")
        << QByteArray("create table TUp(n integer)\nGO\ncreate trigger tUp after insert on TUp begin "
                      "update sqlite_sequence set seq = 0; end\nGO\ninsert into TUp values(1)\n")
        << failed;
    // The version stamp must land in the one parameter row.
    QTest::newRow("parameter row deleted") << QByteArray("create table TUp(n integer)\nGO\ndelete from TPara\n")
                                           << "写入新版本号失败，升级已取消，数据库和程序文件都没有改动。";
}

void TestUpdateRun::failingScriptLeavesNothing()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    // A file entry rides along, so the failed run must also leave Readme.txt as it was.
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new readme")
                                       + entry("2027010100", "[SQL]1.sql", "1.sql", script));
    serve("/Zorlek/CLIENT/Readme.txt", "new readme");
    serve("/Zorlek/SQL/1.sql", script);
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].startsWith(message), qPrintable(rec.messages[0]));
    // checkUnchanged also shows that the scripts' earlier batches were undone.
    checkUnchanged();   // also: the database opens with its own key
    QVERIFY(!QFile::exists(pf->file("x.db")));
    // The main program was stopped for the update and is started again.
    QVERIFY(mainProgram->waitForFinished(3000));
    // Even after a failure, the main program is started again exactly once.
    QCOMPARE(rec.started, QStringList{pf->file("POrvex")});
}

// A script that never ends (a recursive query without a limit): online, so that the
// main program was stopped for it.
void TestUpdateRun::endlessScriptStopped_data()
{
    QTest::addColumn<bool>("cancel");   // else the deadline stops it
    QTest::addColumn<QString>("message");
    // Named after the text on the cancel button.
    QTest::newRow("取消") << true << "升级已取消，数据库和程序文件都没有改动。";
    // The engine is given a 400 ms deadline in this row, and the expected message reports it as 1
    // second.
    QTest::newRow("deadline") << false << "更新脚本2.sql执行超过了1秒，已被中止，升级已取消，数据库和程序文件都没有改动。";
}

void TestUpdateRun::endlessScriptStopped()
{
    QFETCH(bool, cancel);
    QFETCH(QString, message);
    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    // The first script succeeds and must still be rolled back with the second.
    const QByteArray first = "create table TUp(n integer)\nGO\ninsert into TUp values(1)\n";
    const QByteArray endless = "insert into TUp values(2)\nGO\n"
                               "with recursive r(n) as (select 1 union all select n + 1 from r) select count(*) from r\n";
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[SQL]1.sql", "1.sql", first)
                                       + entry("2027010100", "[SQL]2.sql", "2.sql", endless)
                                       + entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new readme"));
    serve("/Zorlek/SQL/1.sql", first);
    serve("/Zorlek/SQL/2.sql", endless);
    serve("/Zorlek/CLIENT/Readme.txt", "new readme");
    int alive = 0;
    // The engine calls keepAlive while the script runs. The third call triggers the cancel in the
    // cancel row; in both rows the count proves the window was kept live.
    onKeepAlive = [&] {
        if (++alive == 3 && cancel)
            m_engine->cancel();
    };
    // Without a way out the run would never return: the alarm ends the test instead.
    ::alarm(120);
    // The cancel row keeps the 30-minute default deadline, so that only the cancel can stop the
    // script.
    QVERIFY(engine(server->base(), cancel ? 30 * 60 * 1000 : 400).checkDatabase());
    m_engine->run();
    ::alarm(0);
    QCOMPARE(rec.messages, QStringList{message});
    QVERIFY(alive >= 3);   // the window was kept live meanwhile
    checkUnchanged();
    // The main program was stopped for the update and runs again.
    QVERIFY(mainProgram->waitForFinished(3000));
    QCOMPARE(rec.started, QStringList{pf->file("POrvex")});
}

// The version stamp lands in the database's own parameter row and is read back.
void TestUpdateRun::stampInTheParameterTable_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message");   // how it begins
    const QString kept = "写入新版本号失败，升级已取消，数据库和程序文件都没有改动。";
    // A temporary TPara shadows the real one for unqualified names. The version must still go to
    // the main table: the run completes, and a second run reads the new version back.
    QTest::newRow("temporary table TPara") << QByteArray("create temp table TPara(ClientVer text)\nGO\n"
                                                         "insert into TPara values('0')\nGO\ncreate table TUp(n integer)")
                                           << "升级已完成！";
    // The trigger puts the old version back after the engine's update, so the value read back
    // differs and the run is refused.
    QTest::newRow("trigger on TPara") << QByteArray("create table TUp(n integer)\nGO\n"
                                                    "create trigger tKeep after update on TPara begin "
                                                    "update TPara set ClientVer = old.ClientVer; end")
                                      << kept;
    // A temporary trigger on main.TPara writes yet another version, which the read-back also
    // catches.
    QTest::newRow("temporary trigger on TPara") << QByteArray("create table TUp(n integer)\nGO\n"
                                                              "create temp trigger tKeep after update on main.TPara begin "
                                                              "update TPara set ClientVer = '2000000000'; end")
                                                << kept;
}

void TestUpdateRun::stampInTheParameterTable()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[SQL]1.sql", "1.sql", script));
    serve("/Zorlek/SQL/1.sql", script);
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].startsWith(message), qPrintable(rec.messages[0]));
    if (message == QStringLiteral("升级已完成！")) {
        QCOMPARE(clientVer(), QString("2027010100"));
        rec = Recorded();
        QVERIFY(engine(server->base()).checkDatabase());
        m_engine->run();
        // The second run proves the version was stored where the engine reads it, not in the
        // temporary table.
        QCOMPARE(rec.messages, QStringList{"没有需要更新的内容，您的版本已经是最新！"});
    } else {
        checkUnchanged();
    }
}

void TestUpdateRun::unknownSchemaVersionRefused_data()
{
    QTest::addColumn<int>("stamp");
    QTest::addColumn<bool>("afterCheck");   // stamped once the database check has passed
    QTest::addColumn<QString>("message");   // how it begins: the main program's words
    const QString newer = QStringLiteral("该数据库属于更新版本的本软件，本程序不能修改它！");
    // The message contains the stamp; the rows differ in the stamp and in when it is written.
    QTest::newRow("a later release's") << schema::kSchemaVersion + 1 << false << newer;
    QTest::newRow("negative") << -1 << false << QStringLiteral("无法识别该数据库的版本，本程序不能修改它！");
    QTest::newRow("a later release's, after the check") << schema::kSchemaVersion + 1 << true << newer;
}

// A database stamped with a schema version this release does not know is refused as the
// main program refuses it: no script runs on it, no file is replaced, not a byte changes.
void TestUpdateRun::unknownSchemaVersionRefused()
{
    QFETCH(int, stamp);
    QFETCH(bool, afterCheck);
    QFETCH(QString, message);
    const QString file = pf->file("DB/ZYDB.dat");
    const auto stampFile = [&] {
        // Each call opens its own connection with the configured key.
        db::Database::open(file, db::Database::configuredKey())->execute(QStringLiteral("PRAGMA user_version = %1").arg(stamp));
    };
    const QByteArray script = "create table TUp(n integer)\r\nGO\r\nupdate TPara set ClientVer = 'x'\r\n";
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new readme")
                                       + entry("2027010100", "[SQL]1.sql", "1.sql", script));
    serve("/Zorlek/CLIENT/Readme.txt", "new readme");
    serve("/Zorlek/SQL/1.sql", script);

    if (!afterCheck)
        stampFile();
    // Stamped beforehand, the check itself must refuse; stamped only after the check, the check
    // passes and run must catch it.
    const bool goesOn = engine(server->base()).checkDatabase();
    QCOMPARE(goesOn, afterCheck);
    if (afterCheck)
        stampFile();   // another program's restore, between the check and the scripts
    // The file's bytes just before the run; they must not change at all.
    const QByteArray before = testsupport::readFile(file);
    if (goesOn)
        m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].startsWith(message), qPrintable(rec.messages[0]));
    QVERIFY2(rec.messages[0].contains(QString::number(stamp)), qPrintable(rec.messages[0]));
    if (!afterCheck) {
        QCOMPARE(rec.stopCalls, 0);
        // Refused at the check, so nothing was stopped or fetched.
        QVERIFY(server->requested.isEmpty());
    }
    // The engine is destroyed before the file is compared, so nothing it holds is still open.
    m_engine.reset();
    QCOMPARE(testsupport::readFile(file), before);
    checkUnchanged();
}

void TestUpdateRun::secondUpdaterRefused()
{
    // What killed downloads left is cleaned up by the next updater.
    testsupport::writeFile(pf->file("NetUpdate/CLIENT/.Readme.txt.part"), "half");
    testsupport::writeFile(pf->file("NetUpdate/SQL/.1.sql.part"), "half");
    testsupport::writeFile(pf->file("NetUpdate/UpdateCnt.txt.part"), "half");
    testsupport::writeFile(pf->file("NetUpdate/CLIENT/Kept.txt"), "kept");
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new"));
    serve("/Zorlek/CLIENT/Readme.txt", "new");
    {
        // Another updater holds the program folder: this one says so and does nothing.
        UpdateLock other;
        // Holds the program folder's lock, as a running updater would.
        QVERIFY(other.tryLock(pf->path()));
        QVERIFY(!engine(server->base()).checkDatabase());
        QCOMPARE(rec.messages, QStringList{"另一个升级程序正在运行，升级已取消！\n请等它结束后再升级。"});
        // The refused engine removes none of the partial files.
        QVERIFY(QFile::exists(pf->file("NetUpdate/CLIENT/.Readme.txt.part")));
        m_engine.reset();
    }
    // The lock file goes when the other holder is released.
    QVERIFY(!QFile::exists(pf->file(".qvupdate.lock")));
    QVERIFY(server->requested.isEmpty());

    rec = Recorded();
    // The check takes the lock and removes the partial files, before any download.
    QVERIFY(engine(server->base()).checkDatabase());
    for (const char *partial : {"CLIENT/.Readme.txt.part", "SQL/.1.sql.part", "UpdateCnt.txt.part"})
        QVERIFY2(!QFile::exists(pf->file("NetUpdate/") + partial), partial);
    QCOMPARE(testsupport::readFile(pf->file("NetUpdate/CLIENT/Kept.txt")), QByteArray("kept"));
    // While it runs, a second one is refused.
    {
        UpdateView view;
        QStringList shown;
        view.databaseStatus = [](const QString &) {};
        // A separate engine; both view.message and view.error feed one list, so either way the
        // refusal is caught exactly once.
        view.message = view.error = [&shown](const QString &t) { shown << t; };
        // It shares the folder with m_engine, which still holds the lock between checkDatabase and
        // run.
        UpdateEngine other(UpdateConfig{pf->path(), server->base(), pub}, defaultServices(fetcher.get(), 300), view);
        QVERIFY(!other.checkDatabase());
        QCOMPARE(shown, QStringList{"另一个升级程序正在运行，升级已取消！\n请等它结束后再升级。"});
    }
    m_engine->run();
    QCOMPARE(rec.messages, QStringList{"升级已完成！"});
    // The lock is released once the run ends.
    QVERIFY(!QFile::exists(pf->file(".qvupdate.lock")));
}

void TestUpdateRun::fileThatCannotBeReplaced()
{
    // A.txt is replaced first; b.txt is a folder in the program folder, so it cannot be;
    // A.txt goes back to its old content and the scripts of the run are undone.
    testsupport::writeFile(pf->file("A.txt"), "old a");
    // A folder named b.txt, which a file cannot replace.
    testsupport::writeFile(pf->file("b.txt/inside"), "x");
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[SQL]1.sql", "1.sql", "create table TUp(n integer)")
                                       + entry("2027010100", "[CLIENT]A.txt", "A.txt", "new a")
                                       + entry("2027010100", "[CLIENT]b.txt", "b.txt", "new b"));
    serve("/Zorlek/SQL/1.sql", "create table TUp(n integer)");
    serve("/Zorlek/CLIENT/A.txt", "new a");
    serve("/Zorlek/CLIENT/b.txt", "new b");
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].startsWith("替换程序文件b.txt失败，升级已取消，数据库和程序文件都没有改动。"),
             qPrintable(rec.messages[0]));
    QCOMPARE(testsupport::readFile(pf->file("A.txt")), QByteArray("old a"));
    // The folder and its content are as they were.
    QCOMPARE(testsupport::readFile(pf->file("b.txt/inside")), QByteArray("x"));
    checkUnchanged();

    // A file that cannot be written beside its target: the message names the file and
    // the cause (the file size limit stands in for a full disk).
    rec = Recorded();
    QDir(pf->file("b.txt")).removeRecursively();
    const QByteArray big(256 * 1024, 'b');
    QTemporaryDir work;
    const QString package = work.filePath("pkg/");
    // An offline package, so that the large file is copied into the program folder rather than
    // downloaded.
    addFile(package, "UpdateCnt.txt", entry("2027010100", "[CLIENT]A.txt", "A.txt", "new a")
                                          + entry("2027010100", "[CLIENT]b.txt", "b.txt", big));
    addFile(package, "CLIENT/A.txt", "new a");
    addFile(package, "CLIENT/b.txt", big);
    pickedList = package + "UpdateCnt.txt";
    QVERIFY(engine(QString()).checkDatabase());
    // The current file size limits, restored right after the run.
    struct rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // A 128 KiB soft limit, half the 256 KiB file. It binds the whole test process, so it is
    // lifted before any check runs.
    small.rlim_cur = 128 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    m_engine->run();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(rec.messages.last(), QString("写入程序文件b.txt失败，升级已取消，数据库和程序文件都没有改动。\n"
                                          "文件超过了系统允许的大小"));
    QCOMPARE(testsupport::readFile(pf->file("A.txt")), QByteArray("old a"));
    // The partly written copy of b.txt is gone, with no trace at the target name.
    QVERIFY(!QFile::exists(pf->file("b.txt")));
    checkUnchanged();

    // The same while downloading: the message names the file being downloaded, not the
    // hidden file it is written to, and asks for no administrator.
    rec = Recorded();
    // Online now: the same limit hits the download into the staging folder.
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]b.txt", "b.txt", big));
    serve("/Zorlek/CLIENT/b.txt", big);
    QVERIFY(engine(server->base()).checkDatabase());
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    m_engine->run();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Names the staged path, with the cause appended after a colon.
    QCOMPARE(rec.messages, QStringList{"创建本地文件NetUpdate/CLIENT/b.txt失败：文件超过了系统允许的大小"});
    checkUnchanged();
}

// ---------------------------------------------------------------- offline

void TestUpdateRun::offlinePackageSignedByTool()
{
    QTemporaryDir work;
    const QString package = work.filePath("pkg/");
    // The publisher writes the list; the tool adds each file's hash and size and signs it.
    testsupport::writeFile(package + "UpdateCnt.txt",
                           "2027010100[SQL]1.sql\t1.sql\r\n2027030100[CLIENT]Readme.txt\tReadme.txt\r\n");
    testsupport::writeFile(package + "SQL/1.sql", "create table TUp(n integer)\r\nGO\r\ninsert into TUp values(7)\r\nGO\r\n");
    // A folder and file name in other cases than the list's; the tool finds them anyway.
    testsupport::writeFile(package + "client/README.TXT", "offline readme");   // names in any case
    // Just some file in the package folder, which the offline run picks in place of the list.
    testsupport::writeFile(package + "other.txt", "");

    // The publisher's tool makes the key pair and signs the folder.
    const QString tool = QStringLiteral(SIGNPKG_PATH);
    // Writes the secret key to the work folder and the public key to the program folder as
    // UpdateKey.txt.
    QCOMPARE(QProcess::execute(tool, {"keygen", work.filePath("secret.key"), pf->file("UpdateKey.txt")}), 0);
    QCOMPARE(QProcess::execute(tool, {"sign", work.filePath("secret.key"), package}), 0);
    // The tool filled in each entry's hash and size for the files found, as entry() builds them.
    QCOMPARE(testsupport::readFile(package + "UpdateCnt.txt"),
             entry("2027010100", "[SQL]1.sql", "1.sql", testsupport::readFile(package + "SQL/1.sql"))
                 + entry("2027030100", "[CLIENT]Readme.txt", "Readme.txt", "offline readme"));
    // Signing again gives the same list.
    QCOMPARE(QProcess::execute(tool, {"sign", work.filePath("secret.key"), package}), 0);
    // Only the last entry is compared after the second signing.
    QVERIFY(testsupport::readFile(package + "UpdateCnt.txt").endsWith(entry("2027030100", "[CLIENT]Readme.txt", "Readme.txt", "offline readme")));
    // A folder laid out as the server's holds the files under their server names.
    QTemporaryDir serverFolder;
    testsupport::writeFile(serverFolder.filePath("UpdateCnt.txt"), "2027030100[CLIENT]Readme.txt\treadme_v3.txt\r\n");
    testsupport::writeFile(serverFolder.filePath("CLIENT/readme_v3.txt"), "v3");
    // With --server, each file is looked up under its remote name, as the server lays files out.
    QCOMPARE(QProcess::execute(tool, {"sign", work.filePath("secret.key"), serverFolder.path(), "--server"}), 0);
    QCOMPARE(testsupport::readFile(serverFolder.filePath("UpdateCnt.txt")),
             entry("2027030100", "[CLIENT]Readme.txt", "readme_v3.txt", "v3"));
    // A listed file that is missing is not signed over.
    QTemporaryDir broken;
    testsupport::writeFile(broken.filePath("UpdateCnt.txt"), "2027010100[SQL]gone.sql\tgone.sql\r\n");
    // A listed file that does not exist makes the tool fail, and no signature is written.
    QVERIFY(QProcess::execute(tool, {"sign", work.filePath("secret.key"), broken.path()}) != 0);
    QVERIFY(!QFile::exists(broken.filePath("UpdateCnt.txt.sig")));

    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    // Replaces the key pair from init with the one the tool wrote.
    pub = update::publicKey(pf->path());   // read from the file beside the program
    QVERIFY(!pub.isEmpty());
    engine(QString());   // no server set: the offline path
    // Any file of the package folder will do; the engine reads the list from that folder.
    pickedList = package + "other.txt";   // any file of the package folder: its list is read
    QVERIFY(m_engine->checkDatabase());
    QCOMPARE(m_engine->run(), UpdateEngine::Outcome::Finished);
    // The missing-server notice comes first, then the result of the offline run.
    QCOMPARE(rec.messages, (QStringList{"没有设置升级服务器！", "升级已完成！"}));
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("offline readme"));
    QCOMPARE(clientVer(), QString("2027030100"));
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    // The script ran: its insert of 7 is in TUp.
    QCOMPARE(d->scalar("select n from TUp").toInt(), 7);
    // Offline stops nothing and starts the main program at the end.
    QCOMPARE(rec.stopCalls, 0);
    QCOMPARE(mainProgram->state(), QProcess::Running);
    QCOMPARE(rec.started, QStringList{pf->file("POrvex")});
    QVERIFY(server->requested.isEmpty());
}

void TestUpdateRun::signpkgRefusals()
{
    QTemporaryDir work;
    const QString tool = QStringLiteral(SIGNPKG_PATH);
    const QString key = work.filePath("secret.key");
    QCOMPARE(QProcess::execute(tool, {"keygen", key, work.filePath("public.key")}), 0);
    // Returns true only for a normal exit with code 0, and hands back the tool's error output.
    const auto sign = [&](const QString &folder, QByteArray *errors) {
        QProcess p;
        p.start(tool, {"sign", key, folder});
        p.waitForFinished();
        *errors = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QByteArray errors;

    // Two releases' scripts under one name: in a package folder one file serves both
    // entries, so the script would run twice; refused with the reason.
    const QString twice = work.filePath("twice/");
    // Two entries that differ in case and in remote name: in a package folder both resolve to the
    // one SQL/up.sql.
    testsupport::writeFile(twice + "UpdateCnt.txt", "2027010100[SQL]up.sql\tup_1.sql\r\n2027020100[SQL]UP.sql\tup_2.sql\r\n");
    testsupport::writeFile(twice + "SQL/up.sql", "alter table TPara add column Extra integer");
    QVERIFY(!sign(twice, &errors));
    QVERIFY2(errors.contains("two entries name the script UP.sql"), errors.constData());
    QVERIFY(!QFile::exists(twice + "UpdateCnt.txt.sig"));
    // The same entry in two releases is one script.
    testsupport::writeFile(twice + "UpdateCnt.txt", "2027010100[SQL]up.sql\tup.sql\r\n2027020100[SQL]up.sql\tup.sql\r\n");
    // Identical entries name one file and one script, so the tool signs.
    QVERIFY2(sign(twice, &errors), errors.constData());

    // Chinese names: a GBK list signs; a UTF-8 one is refused as not GBK.
    const QString named = work.filePath("named/");
    testsupport::writeFile(named + QStringLiteral("CLIENT/帮助.htm"), "<p>help</p>");
    const QString line = QStringLiteral("2027010100[CLIENT]帮助.htm\t帮助.htm\r\n");
    // The list is written GBK-encoded, and the tool accepts it.
    testsupport::writeFile(named + "UpdateCnt.txt", gbk::encode(line));
    QVERIFY2(sign(named, &errors), errors.constData());
    // The same line as UTF-8 bytes, which the tool refuses as not GBK.
    testsupport::writeFile(named + "UpdateCnt.txt", line.toUtf8());
    QVERIFY(!sign(named, &errors));
    QVERIFY2(errors.contains("GBK (code page 936)"), errors.constData());
}

void TestUpdateRun::offlineRefusesEscapingName()
{
    QTemporaryDir work;
    const QString package = work.filePath("pkg/");
    // The file exists both in the package folder and under CLIENT, so the refusal cannot come from
    // a missing file.
    addFile(package, "UpdateCnt.txt", entry("2027010100", "[CLIENT]../qv_escape_probe", "x", "escaped"));
    addFile(package, "x", "escaped");
    addFile(package, "CLIENT/x", "escaped");
    pickedList = package + "UpdateCnt.txt";
    QVERIFY(engine(QString()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages.last(), QString("更新目录中的文件名“../qv_escape_probe”不合法，升级已取消！"));
    // Nothing was created beside the program folder.
    QVERIFY(!QFile::exists(pf->file("../qv_escape_probe")));
    // A refused run does not start the main program.
    QVERIFY(rec.started.isEmpty());

    // A package without signatures is refused as a whole.
    rec = Recorded();
    const QByteArray list = entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "signed");
    // addFile with sign false leaves an old signature in place, so the list and its signature are
    // removed first.
    QFile::remove(package + "UpdateCnt.txt");
    QFile::remove(package + "UpdateCnt.txt.sig");
    addFile(package, "UpdateCnt.txt", list, false);
    addFile(package, "CLIENT/Readme.txt", "unsigned", false);
    engine(QString()).checkDatabase();
    m_engine->run();
    QCOMPARE(rec.messages.last(), QString("更新目录文件的签名校验失败，升级已取消！"));

    // ... and so is a file that is not the one its signed entry lists; declining the
    // package does nothing.
    rec = Recorded();
    // The list is signed again, but CLIENT/Readme.txt still holds "unsigned", not the "signed" its
    // entry lists.
    addFile(package, "UpdateCnt.txt", list);
    engine(QString()).checkDatabase();
    m_engine->run();
    // The message names the file by its path in the package.
    QCOMPARE(rec.messages.last(), QString("文件CLIENT/Readme.txt的签名校验失败，升级已取消！"));
    rec = Recorded();
    // The same package, now declined at the confirm prompt: one message and no changes.
    confirmAnswer = false;
    engine(QString()).checkDatabase();
    m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    checkUnchanged();

    // Without a public key nothing is fetched or read.
    rec = Recorded();
    pub.clear();
    // A server is set this time, yet with an empty key nothing is requested.
    engine(server->base()).checkDatabase();
    m_engine->run();
    QVERIFY(rec.messages.value(0).startsWith("没有设置升级公钥"));
    QVERIFY(server->requested.isEmpty());
}

void TestUpdateRun::offlineUnreadableListRetries()
{
    QTemporaryDir work;
    // The chosen file does not exist, so reading the list fails.
    pickedList = work.filePath("UpdateCnt.txt");   // chosen, then gone
    QVERIFY(engine(QString()).checkDatabase());
    // An unreadable list gives Retry rather than Finished.
    QCOMPARE(m_engine->run(), UpdateEngine::Outcome::Retry);
    QVERIFY(rec.messages.last().startsWith("读取更新目录文件"));
}

void TestUpdateRun::databaseMissing()
{
    // Without the database, the check fails before any network use.
    QFile::remove(pf->file("DB/ZYDB.dat"));
    QVERIFY(!engine(server->base()).checkDatabase());
    QCOMPARE(rec.messages, QStringList{"连接数据库失败，请首先确认软件是否正确安装！"});
}

// ---------------------------------------------------------------- processes

void TestUpdateRun::stopOnlyOurOwnProgram()
{
    // The program is told to ignore the polite stop, so stopProgram must force it.
    QProcess *stubborn = startStandIn("POrvex", {"--ignore-term"});
    // An executable whose name starts with the main program's; it must be spared.
    QProcess *other = startStandIn("POrvex.bak");
    QVERIFY(stubborn && other);
    QElapsedTimer timer;
    timer.start();
    // The return value counts the processes stopped.
    QCOMPARE(proc::stopProgram(pf->file("POrvex"), 300), 1);
    // At least the 300 ms grace passes before the stop is forced.
    QVERIFY(timer.elapsed() >= 300);   // asked first, forced after the grace period
    QVERIFY(stubborn->waitForFinished(3000));
    QCOMPARE(other->state(), QProcess::Running);
    // None is left the second time; an executable that never ran gives 0 too.
    QCOMPARE(proc::stopProgram(pf->file("POrvex"), 300), 0);
    QCOMPARE(proc::stopProgram(pf->file("NoSuchProgram"), 300), 0);
}

void TestUpdateRun::stopSparesOtherUsers()
{
    // Another user running the same program file (a shared installation) is not ours to
    // stop. Only root can start a process as another user.
    if (::geteuid() != 0)
        QSKIP("needs root to start a process of another user");
    // Others need read and execute rights on the folder to run the copied program from it.
    QFile::setPermissions(pf->path(), QFile::permissions(pf->path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    const QString exe = pf->file("POrvex");
    QVERIFY(QFile::copy(QStringLiteral(STANDIN_PATH), exe));
    auto p = std::make_unique<QProcess>();
    // Runs in the child before exec. The group is dropped before the user, because once the user
    // ID is no longer root the group can't be changed. The child exits with 127 if either call
    // fails.
    p->setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(127);
    });
    p->start(exe, {"--ignore-term"});
    QVERIFY(p->waitForStarted());
    QVERIFY(p->waitForReadyRead(10000));
    QProcess *theirs = p.get();
    processes.push_back(std::move(p));
    // A root-owned process under another executable name. The stop below finds no process of this
    // user running POrvex and returns 0.
    QProcess *ours = startStandIn("POrvex2");
    QVERIFY(ours);
    QCOMPARE(proc::stopProgram(exe, 300), 0);
    // The other user's process, started with --ignore-term, was never stopped.
    QCOMPARE(theirs->state(), QProcess::Running);
}

// ---------------------------------------------------------------- the window

void TestUpdateRun::window()
{
    // Database missing: the message with the error icon, then the window closes.
    QFile::rename(pf->file("DB/ZYDB.dat"), pf->file("DB/kept.dat"));
    {
        // Records the dialogs the window shows, in order.
        dlg::Script script;
        UpdateConfig config;
        config.programFolder = pf->path();
        config.publicKey = pub;
        // Built without a server address, so the offline path is taken once the database is found.
        TfrmServerUpdate w(config, defaultServices(fetcher.get(), 300));
        QCOMPARE(w.windowTitle(), QString("Quilvane管理系统自动升级"));
        QCOMPARE(w.pos(), QPoint(300, 300));
        w.show();
        // With the database missing, the window closes itself after its message.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
        QCOMPARE(script.texts(), QStringList{"连接数据库失败，请首先确认软件是否正确安装！"});
        QCOMPARE(script.shown().first().kind, dlg::Kind::Error);
        QCOMPARE(w.Label1->text(), QString("连接数据库失败."));
    }
    // Puts the database back for the second half.
    QFile::rename(pf->file("DB/kept.dat"), pf->file("DB/ZYDB.dat"));

    // A whole offline run through the window and its timers; Esc does not close it.
    QTemporaryDir work;
    const QString package = work.filePath("pkg/");
    addFile(package, "UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "window readme"));
    addFile(package, "CLIENT/Readme.txt", "window readme");
    shell::Recorder launches;
    dlg::Script script;
    // Answers the first yes-or-no question with yes and the file dialog with the list.
    script.yes().file(package + "UpdateCnt.txt");
    UpdateConfig config;
    config.programFolder = pf->path();
    config.publicKey = pub;
    TfrmServerUpdate w(config, defaultServices(fetcher.get(), 300));
    testsupport::grabIfAsked(&w, "updater_start.png");
    w.show();
    // Neither Esc nor close() ends the window while the run is going; the run closes it at the
    // end.
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
    // The notice, the package question, the file dialog's caption and the result, in that order.
    QCOMPARE(script.texts(), (QStringList{"没有设置升级服务器！",
                                          "不能联网的情况下，可以通过其他渠道获得更新包文件！可以直接选择更新包\n是否选择更新包？",
                                          "选择更新目录文件", "升级已完成！"}));
    QCOMPARE(script.shown().last().kind, dlg::Kind::Information);
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("window readme"));
    // The window has moved to its second page, and Label2 keeps the last file it was updating.
    QCOMPARE(w.PageControl1->currentIndex(), 1);
    QCOMPARE(w.Label2->text(), QString("正在更新客户端更新文件：Readme.txt"));
    testsupport::grabIfAsked(&w, "updater_done.png");
}

void TestUpdateRun::windowCancelsDownload()
{
    // The list trickles in; the user cancels from the window: nothing changes and the main
    // program is not stopped.
    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    // The trickled list keeps the run waiting long enough for the cancel to arrive mid-download.
    serve("/Zorlek/UpdateCnt.txt", entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new") + QByteArray(2000, '\n'));
    server->trickled << "/Zorlek/UpdateCnt.txt";
    dlg::Script script;
    UpdateConfig config;
    config.programFolder = pf->path();
    config.baseAddress = server->base();
    config.publicKey = pub;
    TfrmServerUpdate w(config, defaultServices(fetcher.get(), 300));
    // Cancel stays off until the run offers it.
    QVERIFY(!w.ButtonCancel->isEnabled());
    // The run waits for the list inside the window's own event handling: the click comes
    // from a timer meanwhile, once the window offers it.
    QElapsedTimer sinceClick;
    QString labelAtClick;
    QTimer poll;
    // Clicks once, as soon as Cancel is enabled, and records Label2's text and the time of the
    // click.
    connect(&poll, &QTimer::timeout, &w, [&] {
        if (!sinceClick.isValid() && w.ButtonCancel->isEnabled()) {
            labelAtClick = w.Label2->text();
            sinceClick.start();
            w.ButtonCancel->click();
        }
    });
    poll.start(100);
    w.show();
    // The window must close within 10 s; the trickle alone would take 12 s.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
    QVERIFY(sinceClick.isValid());
    // The cancel took effect within 3 s of the click.
    QVERIFY2(sinceClick.elapsed() < 3000, qPrintable(QString::number(sinceClick.elapsed())));
    QCOMPARE(labelAtClick, QString("正在连机获取更新目录！"));
    QCOMPARE(script.texts(), QStringList{"升级已取消，数据库和程序文件都没有改动。"});
    checkUnchanged();
    // The cancel came during the list download, before anything was stopped.
    QCOMPARE(mainProgram->state(), QProcess::Running);
}

void TestUpdateRun::windowStopsEndlessScript_data()
{
    QTest::addColumn<bool>("byClosing");
    // Named after the text on the cancel button.
    QTest::newRow("取消") << false;
    QTest::newRow("closing the window") << true;
}

void TestUpdateRun::windowStopsEndlessScript()
{
    // An offline package whose script never ends: the window stays live and the user
    // stops it, with 取消 or by closing the window.
    QFETCH(bool, byClosing);
    QTemporaryDir work;
    const QString package = work.filePath("pkg/");
    // The first batch creates TUp; checkUnchanged shows it was rolled back.
    const QByteArray endless = "create table TUp(n integer)\nGO\n"
                               "with recursive r(n) as (select 1 union all select n + 1 from r) select count(*) from r\n";
    addFile(package, "UpdateCnt.txt", entry("2027010100", "[SQL]1.sql", "1.sql", endless)
                                          + entry("2027010100", "[CLIENT]Readme.txt", "Readme.txt", "new readme"));
    addFile(package, "SQL/1.sql", endless);
    addFile(package, "CLIENT/Readme.txt", "new readme");
    dlg::Script script;
    script.yes().file(package + "UpdateCnt.txt");
    UpdateConfig config;
    config.programFolder = pf->path();
    config.publicKey = pub;
    TfrmServerUpdate w(config, defaultServices(fetcher.get(), 300));
    QString labelAtStop;
    QTimer poll;
    // Acts once, as soon as Cancel is enabled, and records Label2's text: closing the window in
    // one row, clicking Cancel in the other.
    connect(&poll, &QTimer::timeout, &w, [&] {
        if (labelAtStop.isEmpty() && w.ButtonCancel->isEnabled()) {
            labelAtStop = w.Label2->text();
            if (byClosing)
                w.close();
            else
                w.ButtonCancel->click();
        }
    });
    poll.start(100);
    ::alarm(120);   // without a way out the run would never return
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
    ::alarm(0);
    // Cancel became available while the endless script ran.
    QCOMPARE(labelAtStop, QString("正在更新脚本：1.sql"));
    QCOMPARE(script.texts().last(), QString("升级已取消，数据库和程序文件都没有改动。"));
    // Cancel is disabled again once the run is over.
    QVERIFY(!w.ButtonCancel->isEnabled());
    checkUnchanged();
}

void TestUpdateRun::offlineFileDialogInChinese()
{
    // The real file dialog of the offline path, as the updater starts: folders and dates
    // read in Chinese, not as Qt writes them in the machine's locale.
    QVERIFY(InstallChineseLocale());
    QTemporaryDir work;
    const QString package = work.filePath("pkg/");
    // An empty list file, whose size should read as 0 in the dialog.
    testsupport::writeFile(package + "UpdateCnt.txt", "");
    QVERIFY(QDir().mkpath(package + "CLIENT"));
    QStringList row;
    QString listSize;
    // Runs once pickList below has opened the modal dialog and its event loop is turning; the QTRY
    // macros wait for the dialog.
    QTimer::singleShot(0, this, [&] {
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())));
        // Whatever is found, the dialog closes (accepted below only when all went well).
        const std::unique_ptr<QFileDialog, void (*)(QFileDialog *)> closer(dialog, [](QFileDialog *d) {
            if (d->isVisible())
                QMetaObject::invokeMethod(d, "reject");
        });
        dialog->setDirectory(package);
        auto *view = dialog->findChild<QTreeView *>();
        QVERIFY(view);
        // The dialog lists its folder asynchronously, so the test waits for both entries: CLIENT
        // and UpdateCnt.txt.
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 2);
        for (int r = 0; r < 2; ++r) {
            const QModelIndex name = view->model()->index(r, 0, view->rootIndex());
            // The folder's row gives all four columns; the list file's row gives its size column.
            if (name.data().toString() == QLatin1String("CLIENT"))
                for (int c = 0; c < 4; ++c)
                    row << name.siblingAtColumn(c).data().toString();
            else
                listSize = name.siblingAtColumn(1).data().toString();
        }
        dialog->resize(720, 420);
        testsupport::grabIfAsked(dialog, "updater_offline_dialog.png");
        dialog->selectFile(package + "UpdateCnt.txt");
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // The real dialog-based view; pickList opens the file dialog, which the timer's handler
    // drives.
    const UpdateView view = dialogView(nullptr);
    // Canonical paths, so a link in the temporary folder's path does not spoil the comparison.
    QCOMPARE(QFileInfo(view.pickList()).canonicalFilePath(), QFileInfo(package + "UpdateCnt.txt").canonicalFilePath());
    QCOMPARE(row.size(), 4);
    QCOMPARE(row[2], QString("文件夹"));
    QCOMPARE(listSize, QString("0 字节"));
    const QDateTime modified = QFileInfo(package + "CLIENT").lastModified();
    // The date column must match a Chinese short-format date of the folder's modification time.
    QCOMPARE(row[3], QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
}

QTEST_MAIN(TestUpdateRun)
#include "tst_updaterun.moc"
