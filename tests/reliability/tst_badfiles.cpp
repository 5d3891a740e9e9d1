// Bad database files at start, and a full disk during a save, a backup and a restore:
// a clear message, no crash, nothing changed on disk. A full disk is a small tmpfs,
// mounted when the test may (as root); the cases are skipped otherwise. A read-only
// database is one on a tmpfs mounted read-only (root ignores file modes).
#include "ContractRules.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "DueFollowUp.h"
#include "reliability.h"
#include "uBackup.h"
#include "uBackupMenu.h"
#include "uContractEdit.h"
#include "uDM.h"
#include "uGGPStatus.h"
#include "uPub.h"
#include "uSchema.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <sys/statvfs.h>
#include <zip.h>

namespace {

using testsupport::SmallDisk;

const QString kStartupMessage = QString::fromUtf8(kDbOpenFailedMessage);
const QString kSaveFailed = QStringLiteral("存储数据库发生错误！");
const QString kBackupNoRoom = QStringLiteral("备份没有完成：目标位置所在磁盘的空间不足！\n");
const QString kRestoreFailed = QStringLiteral("数据文件还原失败，确认选择的文件是本系统自动升级文件，或该自动升级文件已损坏！\n"
                                              "软件将关闭，请手工重新启动系统。");
const QString kRestoreNoRoom = QStringLiteral("数据文件还原失败，数据文件夹所在磁盘的空间不足，请腾出空间后再还原！\n"
                                              "软件将关闭，请手工重新启动系统。");

// Every file under a folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), QFileInfo(path).isFile() ? testsupport::readFile(path) : "<dir>");
    }
    return files;
}

// A program folder at root with a fresh database; AppPath points to it.
void makeProgramFolder(const QString &root)
{
    QDir(root).mkpath(QStringLiteral("DB/FJImage"));
    QDir(root).mkpath(QStringLiteral("Bak"));
    schema::installFreshDatabase(root + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey());
    AppPath = root;
}

// The data module of a start-up in a folder, answering every box; restores the old one.
class Startup {
public:
    explicit Startup(const QString &root) : m_previousPath(AppPath), m_previous(DM)
    {
        AppPath = root;
        DM = nullptr;
        dm = std::make_unique<TDM>();
        dm->DataModuleCreate();
    }
    ~Startup()
    {
        dm.reset();
        DM = m_previous;
        AppPath = m_previousPath;
    }
    dlg::Script script;   // before the data module, which may already speak
    std::unique_ptr<TDM> dm;

private:
    QString m_previousPath;
    TDM *m_previous;
};

// The rows that saveContract() books: 20 spaces, a customer, a salesperson.
void seedForContract(db::Database &d)
{
    reliability::addSpaces(d, QStringLiteral("W0"));
    testsupport::addCustomer(d, QStringLiteral("远航贸易"));
    testsupport::addSalesperson(d, QStringLiteral("王小明"));
}

// A new contract of 20 lines through the contract editor; true when it was saved.
bool saveContract(db::Database &d)
{
    TfrmContractEdit frm;
    frm.setOpenerState(-1, -1, -1, QString());
    frm.ReadyData();
    frm.setClient(d.scalar(QStringLiteral("select min(ID) from TBuy")).toInt(), QStringLiteral("远航贸易"));
    frm.setSaler(d.scalar(QStringLiteral("select min(ID) from TEmployee")).toInt(), QStringLiteral("王小明"));
    frm.dtPubStart->setValue(46000);
    frm.dtPubEnd->setValue(46010);
    const db::Rows spaces = d.query(QStringLiteral("select ID, GGPCode, Address from TGGP where GGPCode like 'W0-%'"));
    for (const auto &r : spaces.rows) {
        ContractLine l;
        l.GGPID = r[0].toInt();
        l.GGPCode = r[1].toString();
        l.GGPName = r[2].toString() + QString(90, QChar(u'路'));   // rows large enough to need new pages
        l.Price = 100;
        l.Qty = 1;
        l.Total = 100;
        if (!frm.appendLine(l))
            return false;
    }
    return frm.SaveData();
}

}  // namespace

class TestBadFiles : public QObject {
    Q_OBJECT
private slots:
    void badDatabaseAtStart_data();
    void badDatabaseAtStart();
    void readOnlyDatabase();
    void readOnlyOlderDatabase();
    void firstReleaseNotWritable_data();
    void firstReleaseNotWritable();
    void fullDisk_data();
    void fullDisk();
    void manySmallFilesOnASmallDisk_data();
    void manySmallFilesOnASmallDisk();
};

void TestBadFiles::badDatabaseAtStart_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"missing", "empty", "random", "plain SQLite", "wrong key", "truncated", "header only"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The start-up message once, no connection, and the folder as it was.
void TestBadFiles::badDatabaseAtStart()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir(root).mkpath(QStringLiteral("DB"));
    const QString file = root + QStringLiteral("DB/ZYDB.dat");
    if (kind == QLatin1String("empty")) {
        testsupport::writeFile(file, QByteArray());
    } else if (kind == QLatin1String("random")) {
        QByteArray bytes(64 * 1024, '\0');
        QRandomGenerator gen(15);
        for (char &b : bytes)
            b = char(gen.bounded(256));
        testsupport::writeFile(file, bytes);
    } else if (kind == QLatin1String("plain SQLite")) {
        // This system's tables in a file without the key.
        db::Database::create(file, QString())->executeScript(QStringLiteral("CREATE TABLE TPara (EntName TEXT)"));
    } else if (kind == QLatin1String("wrong key")) {
        schema::installFreshDatabase(file, QStringLiteral("another key"));
    } else if (kind == QLatin1String("truncated") || kind == QLatin1String("header only")) {
        schema::installFreshDatabase(file, db::Database::configuredKey());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(kind == QLatin1String("truncated") ? f.size() / 2 : 100));
    }
    const auto before = snapshot(root);
    {
        Startup start(root);
        QVERIFY(!start.dm->connected());
        QCOMPARE(start.script.texts(), QStringList{kStartupMessage});
    }
    QCOMPARE(snapshot(root), before);
}

// A database that cannot be written: the program starts, a save fails with the editor's
// message and nothing is changed.
void TestBadFiles::readOnlyDatabase()
{
    SmallDisk disk(16);
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here");
    makeProgramFolder(disk.path());
    seedForContract(*db::Database::open(disk.path() + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey()));
    QVERIFY(disk.remountReadOnly());
    const auto before = snapshot(disk.path());
    {
        Startup start(disk.path());
        QVERIFY(start.dm->connected());
        QVERIFY(!saveContract(start.dm->ADOLocal()));
        QCOMPARE(start.script.texts(), QStringList{kSaveFailed});
    }
    QCOMPARE(snapshot(disk.path()), before);
}

// A database from before the bookings table that cannot be written when it is opened:
// the status filters read the bookings through a temporary view of the table's name,
// with the same spaces, and the file stays as it was.
void TestBadFiles::readOnlyOlderDatabase()
{
    SmallDisk disk(16);
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here");
    makeProgramFolder(disk.path());
    const double today = dt::fromDate(Clock::today());
    {
        auto d = db::Database::open(disk.path() + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey());
        reliability::addSpaces(*d, QStringLiteral("R"));   // IDs 1 to 20
        testsupport::addBooking(*d, QStringLiteral("C1"), today - 30, today - 1, 1);   // over: idle
        testsupport::addBooking(*d, QStringLiteral("C2"), today - 5, today + 5, 2);    // publishing
        testsupport::addBooking(*d, QStringLiteral("C3"), today + 3, today + 9, 3);    // booked
        testsupport::dropBookings(*d);
    }
    QVERIFY(disk.remountReadOnly());
    const auto before = snapshot(disk.path());
    {
        Startup start(disk.path());
        QVERIFY(start.dm->connected());
        db::Database &d = start.dm->ADOLocal();
        QCOMPARE(d.scalar(QStringLiteral("select type from sqlite_temp_master where name='TGGPBooking'")).toString(),
                 QStringLiteral("view"));
        const auto spaces = [&](int status) {
            const ggpstatus::SqlCondition c = ggpstatus::StatusFilterCondition(status, Clock::today());
            QList<qint64> ids;
            for (const auto &r : d.query(QStringLiteral("select ID from TGGP where ID<=3") + c.text
                                             + QStringLiteral(" order by ID"),
                                         c.params)
                                     .rows)
                ids << r[0].toLongLong();
            return ids;
        };
        QCOMPARE(spaces(ggpstatus::Idle), (QList<qint64>{1}));
        QCOMPARE(spaces(ggpstatus::Booked), (QList<qint64>{3}));
        QCOMPARE(spaces(ggpstatus::Publishing), (QList<qint64>{2}));
        QVERIFY(start.script.texts().isEmpty());
        // The daily reminder counts on a connection of its own, which reads the same.
        const auto counts = testsupport::dayCountsFromWorker(d.path(), Clock::today());
        QVERIFY(counts);
        QCOMPARE(counts->unfinishedContracts, qint64(3));
        QCOMPARE(counts->idleSpaces, qint64(19));
    }
    QCOMPARE(snapshot(disk.path()), before);
}

void TestBadFiles::firstReleaseNotWritable_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only") << "read-only" << QStringLiteral("数据库文件或其所在的文件夹是只读的");
    QTest::newRow("full") << "full" << QStringLiteral("磁盘空间不足");
    // Another program holds the file past the wait (10 s).
    QTest::newRow("held") << "held" << QStringLiteral("数据库正被其他程序使用");
}

// A first-release database that cannot be brought up to date at the first start: the
// program says so and why, reads it as it is, and its never-tracked customers are not
// due, in the prospect rule and in the daily reminder's count alike.
void TestBadFiles::firstReleaseNotWritable()
{
    QFETCH(QString, disk);
    QFETCH(QString, reason);
    SmallDisk small(8);
    if (!small.mounted() && disk != "held")
        QSKIP("cannot mount a tmpfs here");
    makeProgramFolder(small.path());
    const QString file = small.path() + QStringLiteral("DB/ZYDB.dat");
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::copy(QStringLiteral(SOURCE_DIR "/tests/fixtures/ZYDB-2026121201.dat"), file));
    std::unique_ptr<db::Database> holder;
    if (disk == "full") {
        small.fill(0);
    } else if (disk == "held") {
        holder = db::Database::open(file, db::Database::configuredKey());
        holder->begin();
    } else {
        QVERIFY(small.remountReadOnly());
    }
    const auto before = snapshot(small.path());
    {
        Startup start(small.path());
        QVERIFY(start.dm->connected());
        QCOMPARE(start.script.texts().size(), 1);
        const QString shown = start.script.texts().first();
        QVERIFY2(shown.startsWith(QStringLiteral("数据库未能升级到本版本软件的格式：") + reason), qPrintable(shown));
        db::Database &d = start.dm->ADOLocal();
        QCOMPARE(schema::version(d), 0);
        QCOMPARE(d.scalar(QStringLiteral("select count(*) from TBuy where TrackStu=0")).toInt(), 2);
        QCOMPARE(CountDueFollowUps(d, Clock::today()), qint64(0));
        const auto counts = testsupport::dayCountsFromWorker(file, Clock::today());
        QVERIFY(counts);
        QCOMPARE(counts->dueClients, qint64(0));
    }
    QCOMPARE(snapshot(small.path()), before);
}

void TestBadFiles::fullDisk_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<qint64>("spare");
    for (const char *step : {"save", "backup", "restore"})
        for (qint64 spare : {0, 12 * 1024, 96 * 1024})
            QTest::addRow("%s, %lld KB free", step, spare / 1024) << QString::fromLatin1(step) << spare;
}

// With the disk full (or nearly), each step either succeeds or fails with its message
// and leaves the data folder and the last archive as they were.
void TestBadFiles::fullDisk()
{
    QFETCH(QString, step);
    QFETCH(qint64, spare);
    SmallDisk disk(8);
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here");
    const QString root = disk.path();
    makeProgramFolder(root);
    testsupport::writeFile(root + QStringLiteral("DB/FJImage/p1.png"), testsupport::pngBytes(8, 8, 0xff112233));
    testsupport::writeFile(root + QStringLiteral("DB/Contract.html"), QByteArray(20000, 'c'));
    QTemporaryDir outside;   // the archive to restore lies on another disk
    const QString archive = outside.filePath(QStringLiteral("in.GGBK"));
    {
        Startup start(root);
        QVERIFY(start.dm->connected());
        backup::WriteBackup(start.dm->ADOLocal().path(), root + QStringLiteral("DB"), archive);
        backup::WriteBackup(start.dm->ADOLocal().path(), root + QStringLiteral("DB"), root + QStringLiteral("Bak/old.GGBK"));
        seedForContract(start.dm->ADOLocal());   // and so the database differs from the archive
    }

    Startup start(root);
    QVERIFY(start.dm->connected());
    db::Database &d = start.dm->ADOLocal();
    const qint64 contractsBefore = testsupport::count(d, QStringLiteral("select count(*) from TContract"));
    const auto before = snapshot(root);
    disk.fill(spare);
    bool ok = false;
    QString failure;
    if (step == QLatin1String("save")) {
        ok = saveContract(d);
        failure = kSaveFailed;
    } else if (step == QLatin1String("backup")) {
        start.script.file(root + QStringLiteral("Bak/old.GGBK"));
        BackupDatabase();
        ok = start.script.showed(QStringLiteral("数据文件备份成功！"));
        // The full disk is named, with the room the backup needed and had.
        const QString said = start.script.texts().last();
        failure = said.startsWith(kBackupNoRoom) ? said : kBackupNoRoom;
    } else {
        SetRestoreEndHook([] {});
        start.script.file(archive);
        RestoreDatabase();
        SetRestoreEndHook({});
        ok = start.script.showed(QStringLiteral("还原数据成功，软件将关闭，请手工重新启动系统。"));
        // Refused before the first byte is written when the disk plainly lacks the room.
        failure = start.script.showed(kRestoreNoRoom) ? kRestoreNoRoom : kRestoreFailed;
    }
    if (spare == 0)
        QVERIFY2(!ok, "a step succeeded on a full disk");
    if (!ok && !failure.isEmpty())
        QVERIFY2(start.script.showed(failure), qPrintable(start.script.texts().join(QLatin1Char('|'))));

    start.dm->closeConnection();
    disk.unfill();
    backup::RemoveBackupLeftovers(root + QStringLiteral("Bak"));
    QMap<QString, QByteArray> after = snapshot(root);
    after.remove(QStringLiteral("filler"));
    if (!ok) {
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
    }
    auto db = db::Database::open(root + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey());
    QVERIFY(db->integrityOk());
    if (step == QLatin1String("save"))
        QCOMPARE(testsupport::count(*db, QStringLiteral("select count(*) from TContract")), contractsBefore + (ok ? 1 : 0));
    if (step != QLatin1String("backup") || !ok)
        QCOMPARE(backup::CheckArchive(root + QStringLiteral("Bak/old.GGBK")).size(), 2);   // the database and the layout
}

void TestBadFiles::manySmallFilesOnASmallDisk_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("probeLies");
    QTest::newRow("room counted in blocks") << 20000 << 11 << false;
    QTest::newRow("disk fills while unpacking") << 20000 << 11 << true;
    QTest::newRow("2,048 MiB of zeros") << 2048 << (1 << 20) << false;
    QTest::newRow("2,048 MiB of zeros, disk fills while unpacking") << 2048 << (1 << 20) << true;
}

// 20,000 attachments of a few bytes fit the disk by their bytes but not by the blocks
// they take; 2,048 attachments of 1 MiB of zeros (2 MB of archive) do not fit at all. The
// restore says the disk is full (before unpacking, or when a write fails for want of
// room), and the data folder stays as it was.
void TestBadFiles::manySmallFilesOnASmallDisk()
{
    QFETCH(int, files);
    QFETCH(int, bytes);
    QFETCH(bool, probeLies);
    SmallDisk disk(32);
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here");
    const QString root = disk.path();
    makeProgramFolder(root);
    QTemporaryDir outside;
    const QString archive = outside.filePath(QStringLiteral("many.GGBK"));
    {
        int code = 0;
        zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        QVERIFY(za);
        const QByteArray database = testsupport::readFile(root + QStringLiteral("DB/ZYDB.dat"));
        zip_file_add(za, "ZYDB.dat", zip_source_buffer(za, database.constData(), zip_uint64_t(database.size()), 0), 0);
        const QByteArray note = bytes == 11 ? QByteArray("a few bytes") : QByteArray(bytes, '\0');
        const QDateTime first(QDate(2024, 3, 5), QTime(9, 0));
        for (int i = 0; i < files; ++i) {
            const QByteArray name = first.addSecs(i).toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1() + ".txt";
            zip_file_add(za, name.constData(), zip_source_buffer(za, note.constData(), zip_uint64_t(note.size()), 0), 0);
        }
        QVERIFY(zip_close(za) == 0);
    }
    if (probeLies)
        backup::SetFreeSpaceProbe([](const QString &) { return qint64(1) << 40; });

    Startup start(root);
    QVERIFY(start.dm->connected());
    const auto before = snapshot(root);
    SetRestoreEndHook([] {});
    start.script.file(archive);
    RestoreDatabase();
    SetRestoreEndHook({});
    backup::SetFreeSpaceProbe({});
    QCOMPARE(start.script.texts().last(), kRestoreNoRoom);
    QVERIFY(snapshot(root) == before);
}

QTEST_MAIN(TestBadFiles)
#include "tst_badfiles.moc"
