// Whole update runs, online against a loopback HTTP server started here and offline
// from a package folder, with a stand-in main program that is stopped and started.
#include "Db.h"
#include "Gbk.h"
#include "ProcessControl.h"
#include "UpdateEngine.h"
#include "Shell.h"
#include "UpdateSettings.h"
#include "UpdateSignature.h"
#include "testsupport.h"
#include "uServerUpdate.h"

#include <QLabel>
#include <QTabWidget>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>

using namespace update;
using testsupport::ProgramFolder;

namespace {

// Serves fixed bodies on 127.0.0.1; a path marked as stalled is accepted and never
// answered.
class LoopbackServer : public QTcpServer {
public:
    LoopbackServer()
    {
        QVERIFY(listen(QHostAddress::LocalHost, 0));
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    std::map<QByteArray, QByteArray> files;
    QSet<QByteArray> stalled;
    QList<QByteArray> requested;

private:
    void serve(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray path = buffer.split(' ').value(1);
        requested << path;
        if (stalled.contains(path))
            return;
        const auto it = files.find(path);
        QByteArray reply;
        if (it == files.end())
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
            reply = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(it->second.size())
                + "\r\nConnection: close\r\n\r\n" + it->second;
        s->write(reply);
        s->disconnectFromHost();
    }
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// What a run showed and did.
struct Recorded {
    QStringList messages, statuses, captions;
    QStringList started;
    int stopCalls = 0;
};

}  // namespace

class TestUpdateRun : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void markerPresentChangesNothing();
    void onlineUpdate();
    void missingFileAppliesNothing();
    void refusals_data();
    void refusals();
    void stalledServerTimesOut();
    void failingScriptLeavesNothing_data();
    void failingScriptLeavesNothing();
    void fileThatCannotBeReplaced();
    void offlinePackageSignedByTool();
    void offlineRefusesEscapingName();
    void offlineUnreadableListRetries();
    void databaseMissing();
    void stopOnlyOurOwnProgram();
    void window();

private:
    // A package in a folder: the list and its files, each with its signature.
    void addFile(const QString &folder, const QString &relative, const QByteArray &bytes, bool sign = true);
    void serve(const QByteArray &path, const QByteArray &bytes, bool sign = true);
    UpdateEngine &engine(const QString &baseAddress);
    QString clientVer();
    // Copies the stand-in into the program folder as name and starts it.
    QProcess *startStandIn(const QString &name, const QStringList &args = {});

    std::unique_ptr<ProgramFolder> pf;
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<HttpFetcher> fetcher;
    std::unique_ptr<UpdateEngine> m_engine;
    std::vector<std::unique_ptr<QProcess>> processes;
    QByteArray secret, pub;
    Recorded rec;
    bool confirmAnswer = true;
    QString pickedList;
};

void TestUpdateRun::init()
{
    pf = std::make_unique<ProgramFolder>(false);
    server = std::make_unique<LoopbackServer>();
    fetcher = std::make_unique<HttpFetcher>(1500);
    makeKeyPair(secret, pub);
    rec = Recorded();
    confirmAnswer = true;
    pickedList.clear();
    QDir().mkpath(pf->file("NetUpdate"));
    testsupport::writeFile(pf->file("Readme.txt"), "old readme");
}

void TestUpdateRun::cleanup()
{
    m_engine.reset();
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

UpdateEngine &TestUpdateRun::engine(const QString &baseAddress)
{
    UpdateConfig config;
    config.programFolder = pf->path();
    config.baseAddress = baseAddress;
    config.publicKey = pub;
    UpdateServices services = defaultServices(fetcher.get(), 300);
    const auto stop = services.stopProgram;
    services.stopProgram = [this, stop](const QString &exe) {
        ++rec.stopCalls;
        return stop(exe);
    };
    services.startProgram = [this](const QString &exe) { rec.started << exe; };
    UpdateView view;
    view.databaseStatus = [](const QString &) {};
    view.status = [this](const QString &t) { rec.statuses << t; };
    view.caption = [this](const QString &t) { rec.captions << t; };
    view.progress = [](qint64, qint64) {};
    view.message = [this](const QString &t) { rec.messages << t; };
    view.confirm = [this](const QString &) { return confirmAnswer; };
    view.pickList = [this] { return pickedList; };
    m_engine = std::make_unique<UpdateEngine>(config, services, view);
    return *m_engine;
}

QString TestUpdateRun::clientVer()
{
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    return d->scalar("select ClientVer from TPara").toString();
}

QProcess *TestUpdateRun::startStandIn(const QString &name, const QStringList &args)
{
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
    processes.push_back(std::move(p));
    return processes.back().get();
}

// ---------------------------------------------------------------- online

void TestUpdateRun::markerPresentChangesNothing()
{
    serve("/Zorlek/NowUpLoad.txt", "publishing", false);
    serve("/Zorlek/UpdateCnt.txt", "2099010100[CLIENT]Readme.txt\tReadme.txt\n");
    serve("/Zorlek/CLIENT/Readme.txt", "new");
    QVERIFY(engine(server->base()).checkDatabase());
    QCOMPARE(m_engine->run(), UpdateEngine::Outcome::Finished);
    QCOMPARE(rec.messages, QStringList{"服务器正在发布更新文件，请稍后再更新数据！"});
    QCOMPARE(server->requested, QList<QByteArray>{"/Zorlek/NowUpLoad.txt"});
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("old readme"));
    QCOMPARE(rec.stopCalls, 0);
    QVERIFY(rec.started.isEmpty());
}

void TestUpdateRun::onlineUpdate()
{
    QProcess *mainProgram = startStandIn("POrvex");
    QProcess *lookalike = startStandIn("XPOrvex");   // its name contains the main program's
    QVERIFY(mainProgram && lookalike);

    serve("/Zorlek/UpdateCnt.txt",
          gbk::encode(QStringLiteral("2027010100[SQL]1.sql\ts1_v1.sql\r\n"
                                     "2027010100[SQL]2.sql\ts2_v1.sql\r\n"
                                     "2027020100[CLIENT]Readme.txt\treadme_v2.txt\r\n"
                                     "2027020100[CLIENT]帮助.htm\thelp v2.htm\r\n"
                                     "2027020100[client]lower.txt\tlower.txt\r\n")));
    serve("/Zorlek/SQL/s1_v1.sql", "create table TUp(n integer, t text)\r\nGO\r\ninsert into TUp values(1, 'a')\r\n");
    serve("/Zorlek/SQL/s2_v1.sql", "update TUp set t = t || 'b'\r\ngo\r\ninsert into TUp values(2, 'c')");
    serve("/Zorlek/CLIENT/readme_v2.txt", "new readme");
    serve("/Zorlek/CLIENT/help%20v2.htm", "<p>help</p>");
    serve("/Zorlek/CLIENT/lower.txt", "lower");

    QVERIFY(engine(server->base()).checkDatabase());
    QCOMPARE(m_engine->installedVersion(), QString("2026121201"));
    QCOMPARE(m_engine->run(), UpdateEngine::Outcome::Finished);
    QCOMPARE(rec.messages, QStringList{"升级已完成！"});

    // Scripts in file order, in one piece.
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    const db::Rows rows = d->query("select n, t from TUp order by n");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.rows[0][1].toString(), QString("ab"));
    QCOMPARE(rows.rows[1][1].toString(), QString("c"));
    QCOMPARE(clientVer(), QString("2027020100"));

    // Files replaced; the lower-case entry was fetched but not copied; nothing left over.
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("new readme"));
    QCOMPARE(testsupport::readFile(pf->file(QStringLiteral("帮助.htm"))), QByteArray("<p>help</p>"));
    QVERIFY(QFile::exists(pf->file("NetUpdate/CLIENT/lower.txt")));
    QVERIFY(!QFile::exists(pf->file("lower.txt")));
    QCOMPARE(QDir(pf->path()).entryList({".*.qvnew", ".*.qvold"}, QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(rec.captions, QStringList{"Quilvane管理单机版自动升级  2026121201 To 2027020100"});

    // Our own main program was stopped and started again; the look-alike runs on.
    QVERIFY(mainProgram->waitForFinished(3000));
    QCOMPARE(mainProgram->exitStatus(), QProcess::CrashExit);   // ended by the signal
    QCOMPARE(lookalike->state(), QProcess::Running);
    QCOMPARE(rec.started, QStringList{pf->file("POrvex")});

    // A second run finds nothing newer.
    rec = Recorded();
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages, QStringList{"没有需要更新的内容，您的版本已经是最新！"});
}

void TestUpdateRun::missingFileAppliesNothing()
{
    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    serve("/Zorlek/UpdateCnt.txt", "2027010100[SQL]1.sql\t1.sql\n2027010100[CLIENT]Readme.txt\tReadme.txt\n");
    serve("/Zorlek/SQL/1.sql", "create table TUp(n integer)");
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages, QStringList{"下载文件Readme.txt失败！"});
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("old readme"));
    QCOMPARE(clientVer(), QString("2026121201"));
    // Nothing was stopped, so the main program runs on and is not started twice.
    QCOMPARE(rec.stopCalls, 0);
    QCOMPARE(mainProgram->state(), QProcess::Running);
    QVERIFY(rec.started.isEmpty());
}

void TestUpdateRun::refusals_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("signList");
    QTest::addColumn<QByteArray>("served");   // the file's bytes as the server sends them
    QTest::addColumn<QString>("message");

    const QByteArray list = "2027010100[CLIENT]Readme.txt\tReadme.txt\n";
    QTest::newRow("tampered file") << list << true << QByteArray("evil") << "文件Readme.txt的签名校验失败，升级已取消！";
    QTest::newRow("tampered list") << list << false << QByteArray("new") << "更新目录文件的签名校验失败，升级已取消！";
    QTest::newRow("escaping local name") << QByteArray("2027010100[CLIENT]../x\tReadme.txt\n") << true
                                         << QByteArray("new") << "更新目录中的文件名“../x”不合法，升级已取消！";
    QTest::newRow("absolute local name") << QByteArray("2027010100[SQL]/etc/x\tReadme.txt\n") << true
                                         << QByteArray("new") << "更新目录中的文件名“/etc/x”不合法，升级已取消！";
    QTest::newRow("escaping remote name") << QByteArray("2027010100[CLIENT]Readme.txt\t../../x\n") << true
                                          << QByteArray("new") << "更新目录中的文件名“../../x”不合法，升级已取消！";
    QTest::newRow("list in UTF-16") << QByteArray("\xFF\xFE" "2\0", 4) << true << QByteArray("new")
                                    << "更新目录文件格式错误，升级已取消！\n更新目录文件不是GBK编码的文本（带有Unicode字节顺序标记）";
    QTest::newRow("list over 1 MiB") << QByteArray(2 * 1024 * 1024, '\n') << true << QByteArray("new")
                                     << "更新目录文件格式错误，升级已取消！\n更新目录文件过大（超过1048576字节）";
    QTest::newRow("a line of 1 MB") << "2027010100[SQL]a\t" + QByteArray(1000 * 1000, 'x') << true << QByteArray("new")
                                    << "更新目录文件格式错误，升级已取消！\n更新目录文件第1行过长";
    QTest::newRow("empty list") << QByteArray() << true << QByteArray("new") << "没有需要更新的内容，您的版本已经是最新！";
}

void TestUpdateRun::refusals()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, signList);
    QFETCH(QByteArray, served);
    QFETCH(QString, message);
    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    server->files["/Zorlek/UpdateCnt.txt"] = list;
    server->files["/Zorlek/UpdateCnt.txt.sig"] = signDetached(signList ? list : list + "x", secret);
    server->files["/Zorlek/CLIENT/Readme.txt"] = served;
    server->files["/Zorlek/CLIENT/Readme.txt.sig"] = signDetached("new", secret);
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages, QStringList{message});
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("old readme"));
    QCOMPARE(clientVer(), QString("2026121201"));
    QCOMPARE(rec.stopCalls, 0);
    QCOMPARE(mainProgram->state(), QProcess::Running);
    QVERIFY(!QFile::exists(pf->file("NetUpdate/CLIENT/Readme.txt")));   // nothing unverified is kept
}

void TestUpdateRun::stalledServerTimesOut()
{
    server->stalled << "/Zorlek/UpdateCnt.txt";
    QVERIFY(engine(server->base()).checkDatabase());
    QElapsedTimer timer;
    timer.start();
    m_engine->run();
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].startsWith("连接升级服务器超时，升级已取消！"), qPrintable(rec.messages[0]));

    // A stalled file download ends the run the same way, with nothing applied.
    rec = Recorded();
    server->stalled.clear();
    serve("/Zorlek/UpdateCnt.txt", "2027010100[CLIENT]Readme.txt\tReadme.txt\n");
    server->stalled << "/Zorlek/CLIENT/Readme.txt";
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY(rec.messages[0].startsWith("连接升级服务器超时，升级已取消！"));
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("old readme"));
}

void TestUpdateRun::failingScriptLeavesNothing_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("second batch fails") << QByteArray("create table TUp(n integer)\nGO\ninsert into TUp values(1)\nGO\n"
                                                      "insert into NoSuchTable values(1)\nGO\n");
    QTest::newRow("script ends the transaction") << QByteArray("create table TUp(n integer)\nGO\nCOMMIT\nGO\n");
    QTest::newRow("script attaches another file") << QByteArray("ATTACH DATABASE 'x.db' AS x\n");
}

void TestUpdateRun::failingScriptLeavesNothing()
{
    QFETCH(QByteArray, script);
    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    serve("/Zorlek/UpdateCnt.txt", "2027010100[CLIENT]Readme.txt\tReadme.txt\n2027010100[SQL]1.sql\t1.sql\n");
    serve("/Zorlek/CLIENT/Readme.txt", "new readme");
    serve("/Zorlek/SQL/1.sql", script);
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].startsWith("执行更新脚本1.sql失败，升级已取消，数据库和程序文件都没有改动。"),
             qPrintable(rec.messages[0]));
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    QVERIFY(!d->tableExists("TUp"));
    QCOMPARE(clientVer(), QString("2026121201"));
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("old readme"));
    QVERIFY(!QFile::exists(pf->file("x.db")));
    // The main program was stopped for the update and is started again.
    QVERIFY(mainProgram->waitForFinished(3000));
    QCOMPARE(rec.started, QStringList{pf->file("POrvex")});
}

void TestUpdateRun::fileThatCannotBeReplaced()
{
    // A.txt is replaced first; b.txt is a folder in the program folder, so it cannot be;
    // A.txt goes back to its old content and the scripts of the run are undone.
    testsupport::writeFile(pf->file("A.txt"), "old a");
    testsupport::writeFile(pf->file("b.txt/inside"), "x");
    serve("/Zorlek/UpdateCnt.txt",
          "2027010100[SQL]1.sql\t1.sql\n2027010100[CLIENT]A.txt\tA.txt\n2027010100[CLIENT]b.txt\tb.txt\n");
    serve("/Zorlek/SQL/1.sql", "create table TUp(n integer)");
    serve("/Zorlek/CLIENT/A.txt", "new a");
    serve("/Zorlek/CLIENT/b.txt", "new b");
    QVERIFY(engine(server->base()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    QVERIFY2(rec.messages[0].startsWith("替换程序文件b.txt失败，升级已取消，数据库和程序文件都没有改动。"),
             qPrintable(rec.messages[0]));
    QCOMPARE(testsupport::readFile(pf->file("A.txt")), QByteArray("old a"));
    QCOMPARE(testsupport::readFile(pf->file("b.txt/inside")), QByteArray("x"));
    QCOMPARE(clientVer(), QString("2026121201"));
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    QVERIFY(!d->tableExists("TUp"));
    QCOMPARE(QDir(pf->path()).entryList({".*.qvnew", ".*.qvold"}, QDir::Files | QDir::Hidden), QStringList());

    // A file that cannot be written beside its target (a read-only folder, a full disk).
    rec = Recorded();
    QDir(pf->file("b.txt")).removeRecursively();
    UpdateConfig config;
    config.programFolder = pf->path();
    config.baseAddress = server->base();
    config.publicKey = pub;
    UpdateServices services = defaultServices(fetcher.get(), 300);
    const auto write = services.writeFile;
    services.writeFile = [write](const QString &path, const QByteArray &bytes) {
        return path.contains("b.txt") ? QStringLiteral("只读") : write(path, bytes);
    };
    services.startProgram = [this](const QString &exe) { rec.started << exe; };
    UpdateView view;
    view.databaseStatus = view.status = view.caption = [](const QString &) {};
    view.progress = [](qint64, qint64) {};
    view.message = [this](const QString &t) { rec.messages << t; };
    m_engine = std::make_unique<UpdateEngine>(config, services, view);
    QVERIFY(m_engine->checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages, QStringList{"写入程序文件b.txt失败，升级已取消，数据库和程序文件都没有改动。\n只读"});
    QCOMPARE(testsupport::readFile(pf->file("A.txt")), QByteArray("old a"));
    QVERIFY(!QFile::exists(pf->file("b.txt")));
    QCOMPARE(clientVer(), QString("2026121201"));
}

// ---------------------------------------------------------------- offline

void TestUpdateRun::offlinePackageSignedByTool()
{
    QTemporaryDir work;
    const QString package = work.filePath("pkg/");
    testsupport::writeFile(package + "UpdateCnt.txt",
                           "2027010100[SQL]1.sql\t1.sql\r\n2027030100[CLIENT]Readme.txt\tReadme.txt\r\n");
    testsupport::writeFile(package + "SQL/1.sql", "create table TUp(n integer)\r\nGO\r\ninsert into TUp values(7)\r\nGO\r\n");
    testsupport::writeFile(package + "client/README.TXT", "offline readme");   // names in any case
    testsupport::writeFile(package + "other.txt", "");

    // The publisher's tool makes the key pair and signs the folder.
    const QString tool = QStringLiteral(SIGNPKG_PATH);
    QCOMPARE(QProcess::execute(tool, {"keygen", work.filePath("secret.key"), pf->file("UpdateKey.txt")}), 0);
    QCOMPARE(QProcess::execute(tool, {"sign", work.filePath("secret.key"), package}), 0);
    QVERIFY(QFile::exists(package + "client/README.TXT.sig"));

    QProcess *mainProgram = startStandIn("POrvex");
    QVERIFY(mainProgram);
    pub = update::publicKey(pf->path());   // read from the file beside the program
    QVERIFY(!pub.isEmpty());
    engine(QString());
    pickedList = package + "other.txt";   // any file of the package folder: its list is read
    QVERIFY(m_engine->checkDatabase());
    QCOMPARE(m_engine->run(), UpdateEngine::Outcome::Finished);
    QCOMPARE(rec.messages, (QStringList{"域名解析失败！确认您的电脑已经连接到Internet", "升级已完成！"}));
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("offline readme"));
    QCOMPARE(clientVer(), QString("2027030100"));
    auto d = db::Database::open(pf->file("DB/ZYDB.dat"), db::Database::configuredKey());
    QCOMPARE(d->scalar("select n from TUp").toInt(), 7);
    // Offline stops nothing and starts the main program at the end.
    QCOMPARE(rec.stopCalls, 0);
    QCOMPARE(mainProgram->state(), QProcess::Running);
    QCOMPARE(rec.started, QStringList{pf->file("POrvex")});
    QVERIFY(server->requested.isEmpty());
}

void TestUpdateRun::offlineRefusesEscapingName()
{
    QTemporaryDir work;
    const QString package = work.filePath("pkg/");
    addFile(package, "UpdateCnt.txt", "2027010100[CLIENT]../qv_escape_probe\tx\n");
    addFile(package, "x", "escaped");
    addFile(package, "CLIENT/x", "escaped");
    pickedList = package + "UpdateCnt.txt";
    QVERIFY(engine(QString()).checkDatabase());
    m_engine->run();
    QCOMPARE(rec.messages.last(), QString("更新目录中的文件名“../qv_escape_probe”不合法，升级已取消！"));
    QVERIFY(!QFile::exists(pf->file("../qv_escape_probe")));
    QVERIFY(rec.started.isEmpty());

    // A package without signatures is refused as a whole.
    rec = Recorded();
    QFile::remove(package + "UpdateCnt.txt");
    QFile::remove(package + "UpdateCnt.txt.sig");
    addFile(package, "UpdateCnt.txt", "2027010100[CLIENT]Readme.txt\tReadme.txt\n", false);
    addFile(package, "CLIENT/Readme.txt", "unsigned", false);
    engine(QString()).checkDatabase();
    m_engine->run();
    QCOMPARE(rec.messages.last(), QString("更新目录文件的签名校验失败，升级已取消！"));

    // ... and so is an unsigned file under a signed list; declining the package does nothing.
    rec = Recorded();
    addFile(package, "UpdateCnt.txt", "2027010100[CLIENT]Readme.txt\tReadme.txt\n");
    engine(QString()).checkDatabase();
    m_engine->run();
    QCOMPARE(rec.messages.last(), QString("文件CLIENT/Readme.txt的签名校验失败，升级已取消！"));
    rec = Recorded();
    confirmAnswer = false;
    engine(QString()).checkDatabase();
    m_engine->run();
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("old readme"));
    QCOMPARE(clientVer(), QString("2026121201"));

    // Without a public key nothing is fetched or read.
    rec = Recorded();
    pub.clear();
    engine(server->base()).checkDatabase();
    m_engine->run();
    QVERIFY(rec.messages.value(0).startsWith("没有设置升级公钥"));
    QVERIFY(server->requested.isEmpty());
}

void TestUpdateRun::offlineUnreadableListRetries()
{
    QTemporaryDir work;
    pickedList = work.filePath("UpdateCnt.txt");   // chosen, then gone
    QVERIFY(engine(QString()).checkDatabase());
    QCOMPARE(m_engine->run(), UpdateEngine::Outcome::Retry);
    QVERIFY(rec.messages.last().startsWith("读取更新目录文件"));
}

void TestUpdateRun::databaseMissing()
{
    QFile::remove(pf->file("DB/ZYDB.dat"));
    QVERIFY(!engine(server->base()).checkDatabase());
    QCOMPARE(rec.messages, QStringList{"连接数据库失败，请首先确认软件是否正确安装！"});
}

// ---------------------------------------------------------------- processes

void TestUpdateRun::stopOnlyOurOwnProgram()
{
    QProcess *stubborn = startStandIn("POrvex", {"--ignore-term"});
    QProcess *other = startStandIn("POrvex.bak");
    QVERIFY(stubborn && other);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(proc::stopProgram(pf->file("POrvex"), 300), 1);
    QVERIFY(timer.elapsed() >= 300);   // asked first, forced after the grace period
    QVERIFY(stubborn->waitForFinished(3000));
    QCOMPARE(other->state(), QProcess::Running);
    QCOMPARE(proc::stopProgram(pf->file("POrvex"), 300), 0);
    QCOMPARE(proc::stopProgram(pf->file("NoSuchProgram"), 300), 0);
}

// ---------------------------------------------------------------- the window

void TestUpdateRun::window()
{
    // Database missing: the message, then the window closes.
    QFile::rename(pf->file("DB/ZYDB.dat"), pf->file("DB/kept.dat"));
    {
        dlg::Script script;
        UpdateConfig config;
        config.programFolder = pf->path();
        config.publicKey = pub;
        TfrmServerUpdate w(config, defaultServices(fetcher.get(), 300));
        QCOMPARE(w.windowTitle(), QString("Quilvane管理系统自动升级"));
        QCOMPARE(w.pos(), QPoint(300, 300));
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
        QCOMPARE(script.texts(), QStringList{"连接数据库失败，请首先确认软件是否正确安装！"});
        QCOMPARE(w.Label1->text(), QString("连接数据库失败."));
    }
    QFile::rename(pf->file("DB/kept.dat"), pf->file("DB/ZYDB.dat"));

    // A whole offline run through the window and its timers; Esc does not close it.
    QTemporaryDir work;
    const QString package = work.filePath("pkg/");
    addFile(package, "UpdateCnt.txt", "2027010100[CLIENT]Readme.txt\tReadme.txt\n");
    addFile(package, "CLIENT/Readme.txt", "window readme");
    shell::Recorder launches;
    dlg::Script script;
    script.yes().file(package + "UpdateCnt.txt");
    UpdateConfig config;
    config.programFolder = pf->path();
    config.publicKey = pub;
    TfrmServerUpdate w(config, defaultServices(fetcher.get(), 300));
    testsupport::grabIfAsked(&w, "updater_start.png");
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
    QCOMPARE(script.texts(), (QStringList{"域名解析失败！确认您的电脑已经连接到Internet",
                                          "不能联网的情况下，可以通过其他渠道获得更新包文件！可以直接选择更新包\n是否选择更新包？",
                                          "选择更新目录文件", "升级已完成！"}));
    QCOMPARE(testsupport::readFile(pf->file("Readme.txt")), QByteArray("window readme"));
    QCOMPARE(w.PageControl1->currentIndex(), 1);
    QCOMPARE(w.Label2->text(), QString("正在更新客户端更新文件：Readme.txt"));
    testsupport::grabIfAsked(&w, "updater_done.png");
}

QTEST_MAIN(TestUpdateRun)
#include "tst_updaterun.moc"
