/*
 * Tests backup and restore of the data folder in two ways: through the menu entries BackupDatabase
 * and RestoreDatabase, whose dialogs a dlg::Script answers and records, and through
 * backup::WriteBackup, CheckArchive and RestoreBackup called directly. makeZip builds archives by
 * hand with libzip, which reaches malformed and hostile cases the program itself would never
 * write. treeHash and leftovers then show whether a refused, cancelled or interrupted run left the
 * data folder and its parent exactly as they were. Tests set hooks for extract limits, free space,
 * syncs, swap steps and the restore's end. cleanup resets all of them, and init fixes the clock,
 * so every test function and data row starts from the same defaults.
 */
#include "testsupport.h"

#include "DateTime.h"
#include "uBackup.h"
#include "uBackupMenu.h"
#include "uPassword.h"
#include "uPub.h"
#include "uSchema.h"
#include "Paths.h"

#include <QCryptographicHash>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDirIterator>
#include <QProgressDialog>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

using testsupport::readFile;
using testsupport::SmallDisk;
using testsupport::writeFile;

namespace {

// The texts the menu entries show. Tests compare them whole, except kBackupCheckFailed, which is
// only the opening of a longer message and is matched with startsWith.
const QString kRestoreFailed = QStringLiteral("数据文件还原失败，确认选择的文件是本系统自动升级文件，或该自动升级文件已损坏！\n"
                                              "软件将关闭，请手工重新启动系统。");
const QString kRestoreNoRoom = QStringLiteral("数据文件还原失败，数据文件夹所在磁盘的空间不足，请腾出空间后再还原！\n"
                                             "软件将关闭，请手工重新启动系统。");
const QString kRestoreDone = QStringLiteral("还原数据成功，软件将关闭，请手工重新启动系统。");
const QString kBackupDone = QStringLiteral("数据文件备份成功！");
const QString kBackupCheckFailed =
    QStringLiteral("备份没有完成：新备份文件写好后没有通过检查，原有的同名备份文件保持不变！\n");

// One archive entry for makeZip. When symlink is set, the entry is marked as a Unix symbolic link
// and data becomes the link's target.
struct ZipEntry {
    QString name;
    QByteArray data;
    bool symlink = false;
};

// Writes a new archive at path from entries, in order, replacing any file already there. Names go
// to zip_file_add as UTF-8 with no checks here. Any libzip failure ends the whole test run through
// qFatal rather than failing one test.
void makeZip(const QString &path, const QVector<ZipEntry> &entries)
{
    QFile::remove(path);
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        qFatal("cannot create %s", qPrintable(path));
    for (const ZipEntry &e : entries) {
        // With freep 0, libzip neither copies nor frees the bytes and reads them only at
        // zip_close. This works because entries outlives the call.
        zip_source_t *src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t index = zip_file_add(za, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            qFatal("cannot add %s: %s", qPrintable(e.name), zip_strerror(za));
        if (e.symlink)
            zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    // libzip writes the archive to disk only at this point, so a failure to write shows up here
    // and not at zip_file_add.
    if (zip_close(za) < 0)
        qFatal("cannot write %s", qPrintable(path));
}

// Every file and folder under dir, with a hash of each file's bytes.
QMap<QString, QByteArray> treeHash(const QString &dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(dir).relativeFilePath(path);
        // A folder maps to the marker <dir>, so a folder that is added, removed or turned into a
        // file changes the map. A file maps to the SHA-256 of its bytes.
        out[rel] = it.fileInfo().isDir() ? QByteArray("<dir>")
                                         : QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
    }
    return out;
}

// Names beside the data folder that a restore may have left behind.
QStringList leftovers(const QString &programFolder)
{
    // Matches work names beside the data folder, such as DB.restore-Qw12Er, and hidden .backup-*
    // names. The data folder DB has no dot after its name, so DB.* never matches it.
    return QDir(programFolder).entryList({QStringLiteral("DB.*"), QStringLiteral(".backup-*")},
                                         QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Gets the database's bytes by having it write a copy of itself to scratch. Scratch is removed
// before and after, so the file never stays in the program folder.
QByteArray databaseBytes(db::Database &database, const QString &scratch)
{
    QFile::remove(scratch);
    database.backupTo(scratch);
    const QByteArray bytes = readFile(scratch);
    QFile::remove(scratch);
    return bytes;
}

// table is pasted straight into the SQL, so only fixed table names from these tests are passed.
qint64 count(db::Database &database, const QString &table)
{
    return database.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toLongLong();
}

// 备份数据库 and 还原数据库 through the menu with archive chosen in the file dialog; the
// texts shown.
QStringList backUpThroughTheMenu(const QString &archive)
{
    // The script answers the next file dialog with archive. texts() then holds every text shown by
    // the dialogs, in order.
    dlg::Script script;
    script.file(archive);
    BackupDatabase();
    return script.texts();
}

QStringList restoreThroughTheMenu(const QString &archive)
{
    dlg::Script script;
    script.file(archive);
    RestoreDatabase();
    return script.texts();
}

}  // namespace

// Each private slot is a Qt Test function. init and cleanup run around each one, and also around
// each data row of the data-driven ones.
class TstBackup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultNameIsTodayInBak();
    void roundTripThroughTheMenu();
    void backupReplacesAnOlderArchiveWhole();
    void backupAsksBeforeReplacingWithTheAddedSuffix();
    void backupDuringOpenWriteTransaction();
    void backupWhileAWriterHoldsTheFile();
    void compressibleAttachmentRoundTrip();
    void scannedPagesRoundTripThroughTheMenu();
    void restoreStopsWhenTheRoomRunsOutWhileUnpacking();
    void backupFailureSaysWhy_data();
    void backupFailureSaysWhy();
    void backupShowsProgressAndCancelLeavesTheOlderArchive();
    void backupCheckedAsTheRestoreChecksIt();
    void olderBackupWithOtherFilesRestores();
    void restoreRefusesBadArchives_data();
    void restoreRefusesBadArchives();
    void restoreFailureThroughTheMenuEndsProgram();
    void restoreAsksThePasswordFirst_data();
    void restoreAsksThePasswordFirst();
    void restoreDropsJournalEntriesAndTakesDatabaseNameInAnyCase();
    void restoreTooLargeThroughTheMenu_data();
    void restoreTooLargeThroughTheMenu();
    void restoreOfManyAttachmentsShowsProgressAndSyncsOnce();
    void swapKilledAtEachStep_data();
    void swapKilledAtEachStep();
    void leftoversRemovedAtStartAndBackup();

private:
    // Counts how often the restore-end hook ran in the current test. It is 1 after a restore
    // through the menu that succeeds or fails, and 0 when no file is chosen.
    int m_ends = 0;
};

void TstBackup::init()
{
    m_ends = 0;
    // Each test starts with no stored password. Only restoreAsksThePasswordFirst sets one.
    CurLogPass.clear();
    SetRestoreEndHook([this] { ++m_ends; });
    // A fixed clock makes the default backup name predictable, which defaultNameIsTodayInBak
    // relies on.
    Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
}

// Resets every hook to its default with empty functions and a null QDateTime. Because this runs
// even after a failed check leaves a test early, no hook carries into the next test.
void TstBackup::cleanup()
{
    backup::SetExtractLimits({});
    backup::SetSwapStepHook({});
    backup::SetFreeSpaceProbe({});
    backup::SetSyncCall({});
    SetRestoreEndHook({});
    Clock::setFixed(QDateTime());
    CurLogPass.clear();
}

void TstBackup::defaultNameIsTodayInBak()
{
    testsupport::ProgramFolder folder;
    // The default is the fixed clock's date written as digits, with the suffix .GGBK, in the Bak
    // folder.
    QCOMPARE(backup::DefaultBackupFile(), folder.file(QStringLiteral("Bak/20240305.GGBK")));
}

void TstBackup::roundTripThroughTheMenu()
{
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    database.execute(QStringLiteral("INSERT INTO TGGP (GGPCode, Address) VALUES ('A1', '东门广场')"));
    writeFile(folder.file(QStringLiteral("DB/GGPStu.txt")), "layout 1");
    writeFile(folder.file(QStringLiteral("DB/20240305093000.doc")), "attached");
    writeFile(folder.file(QStringLiteral("DB/FJImage/a.JPG")), "picture a");

    const QString archive = folder.file(QStringLiteral("Bak/20240305.GGBK"));
    {
        dlg::Script script;
        script.file(archive);
        BackupDatabase();
        // The first text is the save dialog's title and the second is the success message.
        QCOMPARE(script.texts(), (QStringList{QStringLiteral(" 存储户外广告数据库"), QStringLiteral("数据文件备份成功！")}));
    }
    // CheckArchive returns the archive's entry names. They are sorted because their order in the
    // archive is not part of what is checked.
    QStringList names = backup::CheckArchive(archive);
    names.sort();
    // Only the files directly in the data folder; the attachment store is not packed.
    QCOMPARE(names, (QStringList{QStringLiteral("20240305093000.doc"), QStringLiteral("GGPStu.txt"), QStringLiteral("ZYDB.dat")}));

    // Work goes on after the backup.
    database.execute(QStringLiteral("DELETE FROM TGGP"));
    database.execute(QStringLiteral("INSERT INTO TGGP (GGPCode, Address) VALUES ('B2', '西门')"));
    writeFile(folder.file(QStringLiteral("DB/GGPStu.txt")), "layout 2");
    writeFile(folder.file(QStringLiteral("DB/later.doc")), "added after the backup");
    writeFile(folder.file(QStringLiteral("DB/FJImage/b.JPG")), "picture b");
    // A journal the old database leaves behind would be played into the restored one.
    writeFile(folder.file(QStringLiteral("DB/ZYDB.dat-journal")), QByteArray(512, 'x'));
    // The restore swaps whole folders, so the DB folder that ends up in place must keep the
    // permissions the old one had.
    const QFile::Permissions rights = QFileInfo(folder.file(QStringLiteral("DB"))).permissions();

    {
        dlg::Script script;
        script.file(archive);
        RestoreDatabase();
        QCOMPARE(script.texts(), (QStringList{QStringLiteral("选择广告数据备份文件"), kRestoreDone}));
    }
    // The end hook ran once and the connection is closed. The test reopens it itself, as the next
    // start would.
    QCOMPARE(m_ends, 1);
    QVERIFY(!folder.dm->connected());

    folder.dm->DataModuleCreate();
    QVERIFY(folder.dm->connected());
    db::Database &restored = folder.db();
    QVERIFY(restored.integrityOk());
    QCOMPARE(restored.scalar(QStringLiteral("SELECT group_concat(GGPCode || Address) FROM TGGP")).toString(),
             QStringLiteral("A1东门广场"));
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/GGPStu.txt"))), QByteArray("layout 1"));
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/20240305093000.doc"))), QByteArray("attached"));
    // Files the archive does not hold stay, and so does the attachment store.
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/later.doc"))), QByteArray("added after the backup"));
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/FJImage/a.JPG"))), QByteArray("picture a"));
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/FJImage/b.JPG"))), QByteArray("picture b"));
    // Unlike later.doc, the journal is not carried over from the old folder.
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("DB/ZYDB.dat-journal"))));
    QCOMPARE(QFileInfo(folder.file(QStringLiteral("DB"))).permissions(), rights);
    // Nothing named DB.* or .backup-* remains beside the data folder.
    QCOMPARE(leftovers(folder.path()), QStringList());
}

void TstBackup::backupReplacesAnOlderArchiveWhole()
{
    testsupport::ProgramFolder folder;
    const QString archive = folder.file(QStringLiteral("Bak/old.GGBK"));
    makeZip(archive, {{QStringLiteral("stale.txt"), "from an older backup"}, {QStringLiteral("ZYDB.dat"), "old"}});
    // The new archive is not merged into the older one: stale.txt is gone, and no temporary file
    // is left in Bak.
    backup::WriteBackup(folder.db().path(), folder.file(QStringLiteral("DB")), archive);
    QCOMPARE(backup::CheckArchive(archive), QStringList{QStringLiteral("ZYDB.dat")});
    QCOMPARE(QDir(folder.file(QStringLiteral("Bak"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("old.GGBK")});
}

// A name typed without the suffix gets it; an older archive of the full name is only
// replaced when the user says so (No is the default answer).
void TstBackup::backupAsksBeforeReplacingWithTheAddedSuffix()
{
    testsupport::ProgramFolder folder;
    const QString older = folder.file(QStringLiteral("Bak/monthly.GGBK"));
    makeZip(older, {{QStringLiteral("ZYDB.dat"), "older"}});
    const QByteArray olderBytes = readFile(older);

    dlg::Script script;
    // no() declines the replace question. The question must name the file with the added suffix,
    // and the older bytes must stay.
    script.file(folder.file(QStringLiteral("Bak/monthly"))).no();
    BackupDatabase();
    QCOMPARE(script.texts(), QStringList({QStringLiteral(" 存储户外广告数据库"),
                                          QStringLiteral("文件“monthly.GGBK”已经存在，要替换它吗？")}));
    QCOMPARE(readFile(older), olderBytes);

    // clear() drops the texts recorded so far and the earlier answers before the second try.
    script.clear();
    script.file(folder.file(QStringLiteral("Bak/monthly"))).yes();
    BackupDatabase();
    QCOMPARE(script.texts().last(), QStringLiteral("数据文件备份成功！"));
    QVERIFY(readFile(older) != olderBytes);
    QCOMPARE(backup::CheckArchive(older), QStringList{QStringLiteral("ZYDB.dat")});

    // A new name is not asked about; a name of another suffix gets ours too.
    script.clear();
    script.file(folder.file(QStringLiteral("Bak/weekly.bak")));
    BackupDatabase();
    QCOMPARE(script.texts().last(), QStringLiteral("数据文件备份成功！"));
    QVERIFY(QFileInfo::exists(folder.file(QStringLiteral("Bak/weekly.bak.GGBK"))));
}

// Another connection holds an open write transaction: the backup holds what was
// committed, and the restored database is sound.
void TstBackup::backupDuringOpenWriteTransaction()
{
    testsupport::ProgramFolder folder;
    folder.db().execute(QStringLiteral("INSERT INTO TGGP (GGPCode) VALUES ('kept')"));
    const QString archive = folder.file(QStringLiteral("Bak/busy.GGBK"));
    {
        // A second connection to the same file opens a transaction and inserts a row it never
        // commits. WriteBackup runs while that transaction is still open.
        auto writer = db::Database::open(folder.file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
        writer->begin();
        writer->execute(QStringLiteral("INSERT INTO TGGP (GGPCode) VALUES ('uncommitted')"));
        backup::WriteBackup(folder.db().path(), folder.file(QStringLiteral("DB")), archive);
        writer->rollback();
    }
    // The third argument is called to close the program's live connection before the folder is
    // replaced. The refusal tests check that a refused archive never calls it.
    backup::RestoreBackup(archive, folder.file(QStringLiteral("DB")), [&] { folder.dm->closeConnection(); });
    folder.dm->DataModuleCreate();
    QVERIFY(folder.db().integrityOk());
    // Only the committed row comes back, which shows the rolled-back insert never reached the
    // archive.
    QCOMPARE(folder.db().scalar(QStringLiteral("SELECT group_concat(GGPCode) FROM TGGP")).toString(), QStringLiteral("kept"));
}

// A writer whose transaction has outgrown its cache writes into the file itself
// (with a hot journal beside it); a plain copy then is torn. The backup waits until
// the writer is done and packs a sound database.
void TstBackup::backupWhileAWriterHoldsTheFile()
{
    testsupport::ProgramFolder folder;
    const QString archive = folder.file(QStringLiteral("Bak/spill.GGBK"));
    const QString dbFile = folder.file(QStringLiteral("DB/ZYDB.dat"));
    auto writer = db::Database::open(dbFile, db::Database::configuredKey());
    // With a cache of only 10 pages, 3000 inserts of about 90 bytes each cannot all stay in
    // memory. They reach the database file before the commit, and the journal check below confirms
    // this.
    writer->execute(QStringLiteral("PRAGMA cache_size = 10"));
    writer->begin();
    db::Statement insert(*writer, QStringLiteral("INSERT INTO TGGP (GGPCode, Desp) VALUES (?, ?)"));
    for (int i = 0; i < 3000; ++i)
        insert.execute({QStringLiteral("G%1").arg(i), QString(90, QLatin1Char('x'))});
    QVERIFY2(QFileInfo::exists(dbFile + QStringLiteral("-journal")), "the writer should have spilled into the file");

    QString failure;
    // The backup runs on its own thread because it has to wait while the writer holds the file.
    // Exceptions are caught inside the thread, since one that escapes a std::thread ends the
    // process.
    std::thread backupThread([&] {
        try {
            backup::WriteBackup(folder.db().path(), folder.file(QStringLiteral("DB")), archive);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    });
    // The 300 ms give the backup time to meet the held file before the commit releases it.
    QThread::msleep(300);
    writer->commit();
    backupThread.join();
    // The writer's connection is closed before the restore replaces the folder under it.
    writer.reset();
    QCOMPARE(failure, QString());

    backup::RestoreBackup(archive, folder.file(QStringLiteral("DB")), [&] { folder.dm->closeConnection(); });
    folder.dm->DataModuleCreate();
    QVERIFY(folder.db().integrityOk());
    QCOMPARE(count(folder.db(), QStringLiteral("TGGP")), qint64(3000));
}

// A scanned page saved as BMP: white with a few dark lines, packing at some hundreds to one.
QByteArray scannedPageBmp()
{
    // At 3 bytes a pixel this is 5,760,000 bytes of pixels. A dark line runs every 40 rows from
    // row 100, which makes 28 lines, each spanning columns 120 to 1479.
    QImage page(1600, 1200, QImage::Format_RGB888);
    page.fill(Qt::white);
    for (int y = 100; y < page.height(); y += 40)
        for (int x = 120; x < page.width() - 120; ++x)
            page.setPixel(x, y, qRgb(30, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "BMP");
    return bytes;
}

// The program's own backup of a data folder holding a compressible attachment restores,
// through the menu, byte for byte.
void TstBackup::compressibleAttachmentRoundTrip()
{
    testsupport::ProgramFolder folder;
    const QByteArray bmp = scannedPageBmp();
    // Requires the page to be over 1 MiB and to pack more than 100 to one with zlib, so that the
    // round trip really carries a highly compressible attachment.
    QVERIFY(bmp.size() > (1 << 20) && bmp.size() / qCompress(bmp).size() > 100);
    writeFile(folder.file(QStringLiteral("DB/20240305093000.bmp")), bmp);
    folder.db().execute(QStringLiteral("INSERT INTO TGGP (GGPCode) VALUES ('scanned')"));
    const QString archive = folder.file(QStringLiteral("Bak/20240305.GGBK"));
    QCOMPARE(backUpThroughTheMenu(archive), (QStringList{QStringLiteral(" 存储户外广告数据库"), kBackupDone}));
    QFile::remove(folder.file(QStringLiteral("DB/20240305093000.bmp")));
    folder.db().execute(QStringLiteral("DELETE FROM TGGP"));
    QCOMPARE(restoreThroughTheMenu(archive), (QStringList{QStringLiteral("选择广告数据备份文件"), kRestoreDone}));
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/20240305093000.bmp"))), bmp);
    folder.dm->DataModuleCreate();
    QCOMPARE(folder.db().scalar(QStringLiteral("SELECT GGPCode FROM TGGP")).toString(), QStringLiteral("scanned"));
}

// A scanned A4 page at 300 dpi saved as BMP: white, a line or three of text and a
// stamp; it packs at some hundreds to one. The page is drawn once, and each number marks
// its copy with a line of its own.
QByteArray scannedA4Page(int number)
{
    // The blank page is drawn once per process by a static initializer: 2480 by 3508 pixels at 3
    // bytes each is 26,099,520 bytes of pixels. Each call then copies it.
    static const QByteArray blank = [] {
        QImage page(2480, 3508, QImage::Format_RGB888);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            QFont font = painter.font();
            font.setPixelSize(48);
            painter.setFont(font);
            painter.setPen(Qt::black);
            for (int line = 0; line < 3; ++line)
                painter.drawText(300, 400 + line * 90, QStringLiteral("东门广场灯箱 合同附件扫描件 第%1行").arg(line + 1));
            painter.setPen(QPen(QColor(200, 30, 30), 12));
            painter.drawEllipse(QPoint(1900, 3000), 220, 220);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "BMP");
        return bytes;
    }();
    QByteArray page = blank;
    const qsizetype row = 2480 * 3;   // bytes of a row, no padding at this width
    // Counts back from the end of the file by 600 + 7 * number rows and then forward by 900 + 3 *
    // number bytes. For number 0 that is 600 rows back plus 900 bytes, where 600 bytes are
    // overwritten; for number 57 it is 999 rows back plus 1071 bytes, where 2823 bytes are
    // overwritten. Every run fits inside one row, and each page differs from every other.
    const qsizetype at = page.size() - row * (600 + 7 * number) + 900 + 3 * number;
    for (qsizetype x = 0; x < 3 * (200 + number * 13); ++x)
        page[at + x] = char(0x20);
    return page;
}

// An office's scanned contract pages (58 pages, 1.51 GB, packing at about 400 to one) back
// up and restore through the menu, byte for byte.
void TstBackup::scannedPagesRoundTripThroughTheMenu()
{
    testsupport::ProgramFolder folder;
    const QString data = folder.file(QStringLiteral("DB"));
    const QDateTime first(QDate(2024, 3, 5), QTime(9, 0));
    // 58 pages of about 26.1 MB each come to about 1.51 GB, and the check below requires more than
    // 1.5e9 bytes.
    const int pages = 58;
    // The names are time stamps one second apart, counted from first, and are rebuilt the same way
    // for removal and comparison.
    auto pageName = [&](int i) { return paths::joinBare(data, paths::timeStampedName(first.addSecs(i), QStringLiteral(".bmp"))); };
    qint64 total = 0;
    for (int i = 0; i < pages; ++i)
        total += QFileInfo(writeFile(pageName(i), scannedA4Page(i))).size();
    QVERIFY2(total > 1500000000, qPrintable(QString::number(total)));
    folder.db().execute(QStringLiteral("INSERT INTO TGGP (GGPCode) VALUES ('scanned')"));

    const QString archive = folder.file(QStringLiteral("Bak/20240305.GGBK"));
    QCOMPARE(backUpThroughTheMenu(archive), (QStringList{QStringLiteral(" 存储户外广告数据库"), kBackupDone}));
    // Requires a ratio above 250 to one: for about 1.51 GB, the archive must stay under about 6
    // MB.
    QVERIFY2(QFileInfo(archive).size() * 250 < total, "the pages should pack far beyond 250 to one");
    for (int i = 0; i < pages; ++i)
        QVERIFY(QFile::remove(pageName(i)));
    folder.db().execute(QStringLiteral("DELETE FROM TGGP"));
    QCOMPARE(restoreThroughTheMenu(archive), (QStringList{QStringLiteral("选择广告数据备份文件"), kRestoreDone}));
    for (int i = 0; i < pages; ++i)
        QVERIFY2(readFile(pageName(i)) == scannedA4Page(i), qPrintable(pageName(i)));
    folder.dm->DataModuleCreate();
    QCOMPARE(folder.db().scalar(QStringLiteral("SELECT GGPCode FROM TGGP")).toString(), QStringLiteral("scanned"));
}

// Room the declared sizes had at the start can be taken while the entries are unpacked
// (another program writes to the disk): the restore counts what it writes against the
// room left and stops with the disk-full message, the data folder as it was.
void TstBackup::restoreStopsWhenTheRoomRunsOutWhileUnpacking()
{
    testsupport::ProgramFolder folder;
    const QString data = folder.file(QStringLiteral("DB"));
    for (int i = 0; i < 4; ++i) {
        // Four 4 MiB attachments of seeded random words pack hardly at all, so the archive
        // declares about 16 MiB to unpack.
        QByteArray attachment(4 << 20, Qt::Uninitialized);
        QRandomGenerator(20 + i).fillRange(reinterpret_cast<quint32 *>(attachment.data()), attachment.size() / 4);
        writeFile(paths::joinBare(data, QStringLiteral("2024030510000%1.pdf").arg(i)), attachment);
    }
    const QString archive = folder.file(QStringLiteral("Bak/a.GGBK"));
    backup::WriteBackup(folder.db().path(), data, archive);
    // Changed after the backup, so a restore that got part of the way through would show up as a
    // difference in the hashes.
    writeFile(folder.file(QStringLiteral("DB/GGPStu.txt")), "live layout");
    const QMap<QString, QByteArray> before = treeHash(data);

    int probes = 0;
    // Counts calls to the probe. The first call reports 1 TiB and every later call 8 MiB, which is
    // less than the 16 MiB still to be written.
    backup::SetFreeSpaceProbe([&](const QString &) {
        // Room for everything at the check; then another program takes all but 8 MB.
        return ++probes == 1 ? qint64(1) << 40 : qint64(8) << 20;
    });
    QCOMPARE(restoreThroughTheMenu(archive).last(), kRestoreNoRoom);
    backup::SetFreeSpaceProbe({});
    // Hashes equal to those taken before show that no file from the archive reached DB.
    QCOMPARE(treeHash(data), before);
    QCOMPARE(leftovers(folder.path()), QStringList());
}

void TstBackup::backupFailureSaysWhy_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("older");
    QTest::addColumn<QString>("pattern");
    // Captures four sizes, each a number followed by KB, MB or GB. In order they are: what the
    // backup needs, the database copy, the expected archive, and the free space.
    const QString noRoom = QStringLiteral(
        "^备份没有完成：目标位置所在磁盘的空间不足！\n"
        "备份需要约(%1)的空间（数据库副本(%1)，新备份文件约(%1)），磁盘可用(%1)。\n").arg(QStringLiteral("[0-9.]+ [KMG]B"));
    // This text goes between the figures and the closing advice, and only in the row that has an
    // older archive.
    const QString olderKept = QStringLiteral(
        "同名的旧备份文件（[0-9.]+ [KMG]B）要保留到新备份文件检查完毕后才被替换，它占用的空间不能用于本次备份。\n");
    const QString tail = QStringLiteral("请腾出空间，或把备份存到其他位置。$");
    // The first column, full, read-only or missing, chooses the target used below.
    QTest::newRow("full disk") << QStringLiteral("full") << false << noRoom + tail;
    QTest::newRow("full disk with an older archive") << QStringLiteral("full") << true << noRoom + olderKept + tail;
    QTest::newRow("read-only disk") << QStringLiteral("read-only") << false
        << QStringLiteral("^备份文件发生错误，确认目标位置可写入！\n目标位置所在的磁盘是只读的。$");
    QTest::newRow("missing folder") << QStringLiteral("missing") << false
        << QStringLiteral("^备份文件发生错误，确认目标位置可写入！\n目标文件夹不存在。$");
}

// A failed backup says its own reason; the older archive of the name stays as it was and
// nothing else is left on the target disk.
void TstBackup::backupFailureSaysWhy()
{
    QFETCH(QString, target);
    QFETCH(bool, older);
    QFETCH(QString, pattern);
    testsupport::ProgramFolder folder;
    QByteArray attachment(6 << 20, Qt::Uninitialized);   // packs hardly at all
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(attachment.data()), attachment.size() / 4);
    writeFile(folder.file(QStringLiteral("DB/20240305093000.pdf")), attachment);

    // SmallDisk needs a tmpfs mount. The missing row never touches the disk, so it runs even where
    // the mount fails.
    SmallDisk disk(4);
    if (target != QLatin1String("missing") && !disk.mounted())
        QSKIP("cannot mount a tmpfs here");
    // In the missing row, the folder NoSuchFolder does not exist. The last check makes sure the
    // backup did not create it.
    const QString archive = target == QLatin1String("missing") ? folder.file(QStringLiteral("NoSuchFolder/x.GGBK"))
                                                               : disk.path() + QStringLiteral("x.GGBK");
    QByteArray olderBytes;
    if (older) {
        // The older archive holds the database and the first 1 MiB of the attachment. Its bytes
        // are kept to prove it is left untouched.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), databaseBytes(folder.db(), folder.file(QStringLiteral("s.dat")))},
                          {QStringLiteral("20240305093000.pdf"), attachment.left(1 << 20)}});
        olderBytes = readFile(archive);
    }
    if (target == QLatin1String("read-only"))
        QVERIFY(disk.remountReadOnly());

    const QStringList texts = backUpThroughTheMenu(archive);
    // Two texts are expected: the save dialog's title and the failure message.
    QCOMPARE(texts.size(), 2);
    const QString said = texts.last();
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(said);
    QVERIFY2(match.hasMatch(), qPrintable(said));
    if (target == QLatin1String("full")) {
        // The figures: what the backup needs is above what the disk offers.
        auto megabytes = [](const QString &text) {
            const double value = text.chopped(2).toDouble();
            return text.endsWith(QLatin1String("GB")) ? value * 1024 : text.endsWith(QLatin1String("KB")) ? value / 1024 : value;
        };
        const double needed = megabytes(match.captured(1));
        const double copy = megabytes(match.captured(2));
        const double packed = megabytes(match.captured(3));
        const double free = megabytes(match.captured(4));
        // The 6 MiB random attachment must still be estimated at 5.5 MB or more once packed. The
        // need must be at least copy plus archive, allowing 0.1 for rounding, and must exceed the
        // free space. Free space must be under 4.1 MB.
        QVERIFY2(copy > 0 && packed >= 5.5 && needed >= copy + packed - 0.1 && needed > free && free < 4.1, qPrintable(said));
    }
    if (target != QLatin1String("missing")) {
        // On the disk, only the older archive (if any) remains, and no work folder such as
        // .backup-* is left there.
        QCOMPARE(disk.files(), older ? QStringList{QStringLiteral("x.GGBK")} : QStringList());
        QCOMPARE(QDir(disk.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
    if (older)
        QCOMPARE(readFile(archive), olderBytes);
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("NoSuchFolder"))));
}

// The backup works off the window thread behind a box with 取消 and the wait cursor;
// 取消 leaves the older archive of the name as it was and nothing else behind.
void TstBackup::backupShowsProgressAndCancelLeavesTheOlderArchive()
{
    testsupport::ProgramFolder folder;
    QByteArray attachment(64 << 20, Qt::Uninitialized);   // packs hardly at all: a while to write
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(attachment.data()), attachment.size() / 4);
    writeFile(folder.file(QStringLiteral("DB/20240305093000.pdf")), attachment);
    const QString archive = folder.file(QStringLiteral("Bak/20240305.GGBK"));
    makeZip(archive, {{QStringLiteral("ZYDB.dat"), databaseBytes(folder.db(), folder.file(QStringLiteral("s.dat")))}});
    const QByteArray older = readFile(archive);
    const QMap<QString, QByteArray> before = treeHash(folder.file(QStringLiteral("DB")));

    // BackupDatabase is given this shown window. While it waits for the backup, the event loop
    // keeps turning, which lets the timer below fire.
    QWidget window;
    window.setWindowTitle(QStringLiteral("户外广告管理系统"));
    window.show();
    QString seen;
    QTimer watch;
    watch.setInterval(10);
    // Every 10 ms, looks for a visible progress box. The first one found has its title, label,
    // first button's text and the wait-cursor state recorded, and then that button is clicked to
    // cancel. Once seen is set, later ticks do nothing.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QProgressDialog *>(w);
            if (!box || !box->isVisible() || !seen.isEmpty())
                continue;
            const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
            const bool cursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            seen = QStringLiteral("%1|%2|%3|%4").arg(box->windowTitle(), box->labelText(),
                                                    buttons.isEmpty() ? QString() : buttons.first()->text())
                       .arg(cursor);
            buttons.first()->click();
        }
    });
    watch.start();
    dlg::Script script;
    script.file(archive);
    BackupDatabase(&window);
    watch.stop();
    QCOMPARE(seen, QStringLiteral("备份数据库|正在备份数据……|取消|1"));
    // Only the save dialog's title is recorded: a cancelled backup shows no message.
    QCOMPARE(script.texts(), QStringList{QStringLiteral(" 存储户外广告数据库")});
    // The wait cursor has been taken down again after the cancel.
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(readFile(archive), older);
    QCOMPARE(QDir(folder.file(QStringLiteral("Bak"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("20240305.GGBK")});
    QCOMPARE(treeHash(folder.file(QStringLiteral("DB"))), before);
    QCOMPARE(leftovers(folder.path()), QStringList());
}

// An archive that the restore would refuse is never reported as a backup made, and the
// older archive of that name stays as it was.
void TstBackup::backupCheckedAsTheRestoreChecksIt()
{
    testsupport::ProgramFolder folder;
    QByteArray attachment(2 << 20, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(attachment.data()), attachment.size() / 4);
    writeFile(folder.file(QStringLiteral("DB/20240305093000.pdf")), attachment);
    const QString archive = folder.file(QStringLiteral("Bak/monthly.GGBK"));
    makeZip(archive, {{QStringLiteral("ZYDB.dat"), databaseBytes(folder.db(), folder.file(QStringLiteral("s.dat")))}});
    const QByteArray older = readFile(archive);
    // With 1 MiB per file and 1 GiB in total, the 2 MiB attachment fails the restore's check. The
    // backup can still be written, but it must not be reported as done.
    backup::SetExtractLimits({quint64(1) << 20, quint64(1) << 30});   // the restore takes no file this large

    dlg::Script script;
    script.file(archive);
    BackupDatabase();
    QCOMPARE(script.texts().size(), 2);
    QVERIFY2(script.texts().last().startsWith(kBackupCheckFailed), qPrintable(script.texts().last()));
    QCOMPARE(readFile(archive), older);
    QCOMPARE(QDir(folder.file(QStringLiteral("Bak"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("monthly.GGBK")});
}

// A backup of the previous release holds the contract layout's picture and whatever
// else lay in the data folder: the picture is restored where the layout reads it, the
// rest is skipped and named once the restore has succeeded. A new backup carries the
// picture and names what it leaves out.
void TstBackup::olderBackupWithOtherFilesRestores()
{
    testsupport::ProgramFolder folder;
    const QByteArray logo = testsupport::pngBytes(16, 8, 0xffcc2200);
    writeFile(folder.file(QStringLiteral("DB/FJImage/a.JPG")), "picture a");
    const QString archive = folder.file(QStringLiteral("Bak/older.GGBK"));
    // The expected message lists Thumbs.db, the .doc whose name is not a time stamp, and the entry
    // fjimage as not restored. Contract.html and logo.png are restored.
    makeZip(archive, {{QStringLiteral("ZYDB.dat"), databaseBytes(folder.db(), folder.file(QStringLiteral("s.dat")))},
                      {QStringLiteral("Contract.html"), "<img src=\"logo.png\">"},
                      {QStringLiteral("logo.png"), logo},
                      {QStringLiteral("Thumbs.db"), "thumbnails"},
                      {QStringLiteral("说明.doc"), "a note"},
                      {QStringLiteral("fjimage"), "never in place of the attachment store"}});
    {
        dlg::Script script;
        script.file(archive);
        RestoreDatabase();
        QCOMPARE(script.texts(), (QStringList{QStringLiteral("选择广告数据备份文件"), kRestoreDone,
                                              QStringLiteral("以下文件不是本系统的数据文件，没有还原：\nThumbs.db\n说明.doc\nfjimage")}));
    }
    QCOMPARE(readFile(AppFile(QStringLiteral("DB/logo.png"))), logo);
    // The entry fjimage, which differs from FJImage only in case, did not replace the attachment
    // store.
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/FJImage/a.JPG"))), QByteArray("picture a"));
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("DB/Thumbs.db"))));
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("DB/说明.doc"))));

    folder.dm->DataModuleCreate();
    // Thumbs.db is put back so that the new backup has a file to leave out and name.
    writeFile(folder.file(QStringLiteral("DB/Thumbs.db")), "thumbnails");
    const QString fresh = folder.file(QStringLiteral("Bak/fresh.GGBK"));
    {
        dlg::Script script;
        script.file(fresh);
        BackupDatabase();
        QCOMPARE(script.texts(), (QStringList{QStringLiteral(" 存储户外广告数据库"), kBackupDone,
                                              QStringLiteral("以下文件不是本系统的数据文件，没有备份：\nThumbs.db")}));
    }
    QStringList names = backup::CheckArchive(fresh);
    names.sort();
    // The new archive keeps Contract.html and logo.png, so restoring it would bring the picture
    // back again.
    QCOMPARE(names, (QStringList{QStringLiteral("Contract.html"), QStringLiteral("ZYDB.dat"), QStringLiteral("logo.png")}));
}

void TstBackup::restoreRefusesBadArchives_data()
{
    QTest::addColumn<QString>("kind");
    // Each name here is one row. restoreRefusesBadArchives picks its setup by comparing kind with
    // the exact same text, so names here and branches there must match.
    for (const char *kind : {"not a zip", "empty file", "parent entry", "absolute entry", "folder entry",
                             "backslash entry", "symlink entry", "no database", "duplicate names",
                             "database of bytes", "database with another key", "damaged database",
                             "foreign database", "truncated archive", "damaged entry",
                             "file named as a folder",
                             "reserved name", "entry above the limit", "entries above the limit together",
                             "line break in a name", "right-to-left override in a name",
                             "zero-width space in a name", "many entries of zeros",
                             "no room on the disk"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TstBackup::restoreRefusesBadArchives()
{
    QFETCH(QString, kind);
    testsupport::ProgramFolder folder;
    // The live state every refusal must leave in place: one row, a layout file and an attachment.
    folder.db().execute(QStringLiteral("INSERT INTO TGGP (GGPCode) VALUES ('live')"));
    writeFile(folder.file(QStringLiteral("DB/GGPStu.txt")), "live layout");
    writeFile(folder.file(QStringLiteral("DB/FJImage/a.JPG")), "picture");
    const QString scratch = folder.file(QStringLiteral("scratch.dat"));
    // goodDb is a copy of the live database, so in most rows the database entry itself would
    // restore and the refusal comes from the other entry.
    const QByteArray goodDb = databaseBytes(folder.db(), scratch);
    const QString archive = folder.file(QStringLiteral("Bak/bad.GGBK"));

    if (kind == QLatin1String("not a zip")) {
        writeFile(archive, "This is not an archive at all.");
    } else if (kind == QLatin1String("empty file")) {
        writeFile(archive, QByteArray());
    } else if (kind == QLatin1String("parent entry")) {
        // The parent, absolute and backslash entries each name a place outside DB. The final check
        // that no file x appeared in the program folder covers ../x.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("../x"), "escaped"}});
    } else if (kind == QLatin1String("absolute entry")) {
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("/etc/x"), "escaped"}});
    } else if (kind == QLatin1String("folder entry")) {
        // An entry with a folder part, which would write into the attachment store.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("FJImage/a.JPG"), "pic"}});
    } else if (kind == QLatin1String("backslash entry")) {
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("..\\x"), "escaped"}});
    } else if (kind == QLatin1String("symlink entry")) {
        // A symbolic link to /etc/passwd, under the name of a real data file.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("GGPStu.txt"), "/etc/passwd", true}});
    } else if (kind == QLatin1String("no database")) {
        makeZip(archive, {{QStringLiteral("GGPStu.txt"), "layout"}});
    } else if (kind == QLatin1String("duplicate names")) {
        // The two names differ only in case.
        // restoreDropsJournalEntriesAndTakesDatabaseNameInAnyCase shows that the database is taken
        // under either case.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("zydb.DAT"), goodDb}});
    } else if (kind == QLatin1String("database of bytes")) {
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), QByteArray(8192, 'z')}});
    } else if (kind == QLatin1String("database with another key")) {
        const QString other = folder.file(QStringLiteral("other.dat"));
        {
            // Made with another key but given the program's tables, so only the key is wrong.
            auto foreign = db::Database::create(other, QStringLiteral("another key"));
            schema::createTables(*foreign);
        }
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), readFile(other)}});
    } else if (kind == QLatin1String("damaged database")) {
        QByteArray damaged = goodDb;
        // XOR with 0x5a over 64 bytes in the middle of the file damages the content while keeping
        // the size.
        for (int i = 0; i < 64; ++i)
            damaged[damaged.size() / 2 + i] = char(damaged[damaged.size() / 2 + i] ^ 0x5a);
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), damaged}});
    } else if (kind == QLatin1String("foreign database")) {
        const QString other = folder.file(QStringLiteral("other.dat"));
        {
            // The right key, but none of the program's tables.
            auto foreign = db::Database::create(other, db::Database::configuredKey());
            foreign->execute(QStringLiteral("CREATE TABLE Something (x)"));
        }
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), readFile(other)}});
    } else if (kind == QLatin1String("truncated archive")) {
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("GGPStu.txt"), "layout"}});
        const QByteArray whole = readFile(archive);
        // Only the first half of the bytes is kept, which cuts off the end of the archive.
        writeFile(archive, whole.left(whole.size() / 2));
    } else if (kind == QLatin1String("file named as a folder")) {
        // It would take the folder's place, and the old folder would go with the old data.
        writeFile(folder.file(QStringLiteral("DB/20240305100000/a.txt")), "kept");
        // The entry 20240305100000 is a plain file, while DB holds a folder of that name.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("20240305100000"), "not a folder"}});
    } else if (kind == QLatin1String("reserved name")) {
        // The row treats .restored-files as a reserved name, so an entry of that name must be
        // refused.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral(".restored-files"), "GGPStu.txt"}});
    } else if (kind == QLatin1String("entry above the limit")) {
        // The per-file limit is the database's size and the total is four times that. The database
        // entry just fits, and the attachment is one byte over.
        backup::SetExtractLimits({quint64(goodDb.size()), quint64(goodDb.size()) * 4});
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("20240305100000.doc"), QByteArray(goodDb.size() + 1, 'b')}});
    } else if (kind == QLatin1String("entries above the limit together")) {
        // Every entry fits the per-file limit, but together they exceed the total of twice the
        // database's size by 10 bytes.
        backup::SetExtractLimits({quint64(goodDb.size()), quint64(goodDb.size()) * 2});
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("20240305100000.doc"), QByteArray(goodDb.size(), 'a')},
                          {QStringLiteral("20240305100001.doc"), QByteArray(10, 'b')}});
    } else if (kind == QLatin1String("line break in a name")) {
        // A line break inside a name splits it across two lines in any list that shows it.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("20240305100000.d\noc"), "split"}});
    } else if (kind == QLatin1String("right-to-left override in a name")) {
        // Shown as "20240305100000.exe.doc" in a list: the name lies about the file.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("20240305100000.\u202Ecod.exe"), "MZ"}});
    } else if (kind == QLatin1String("zero-width space in a name")) {
        // The zero-width space makes a name that looks like an ordinary .doc name but is a
        // different one.
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}, {QStringLiteral("20240305100000.d\u200Boc"), "twin"}});
    } else if (kind == QLatin1String("many entries of zeros")) {
        // 2 GB from a few MB, no entry on its own suspicious.
        QVector<ZipEntry> entries{{QStringLiteral("ZYDB.dat"), goodDb}};
        // 2048 entries of 1 MiB of zeros each, named one second apart, unpack to 2 GiB, while the
        // probe reports only 1 GiB free.
        const QByteArray zeros(1 << 20, '\0');
        const QDateTime first(QDate(2024, 3, 5), QTime(9, 0));
        for (int i = 0; i < 2048; ++i)
            entries.push_back({paths::timeStampedName(first.addSecs(i), QStringLiteral(".doc")), zeros});
        makeZip(archive, entries);
        backup::SetFreeSpaceProbe([](const QString &) { return qint64(1) << 30; });   // a disk with 1 GB free
    } else if (kind == QLatin1String("no room on the disk")) {
        // The probe reports only as many free bytes as the database entry holds.
        backup::SetFreeSpaceProbe([&](const QString &) { return qint64(goodDb.size()); });
        makeZip(archive, {{QStringLiteral("ZYDB.dat"), goodDb}});
    } else if (kind == QLatin1String("damaged entry")) {
        // Stored entries, so that a flipped byte lands in the data and only the
        // checksum, read while extracting, finds it.
        makeZip(archive, {{QStringLiteral("GGPStu.txt"), QByteArray(4000, 'L')}, {QStringLiteral("ZYDB.dat"), goodDb}});
        QByteArray bytes = readFile(archive);
        // If libzip stored the run of L bytes as-is, one byte inside a 64-byte run is changed.
        // Otherwise a byte a third of the way into the file is flipped.
        const int at = bytes.indexOf(QByteArray(64, 'L'));
        if (at >= 0) {
            bytes[at + 10] = 'M';
        } else {   // compressed: damage the middle of the data instead
            bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0xff);
        }
        writeFile(archive, bytes);
    }

    const QMap<QString, QByteArray> before = treeHash(folder.file(QStringLiteral("DB")));
    // closed records whether the close callback ran, and refused whether a BackupError came out.
    bool closed = false;
    bool refused = false;
    try {
        backup::RestoreBackup(archive, folder.file(QStringLiteral("DB")), [&] { closed = true; });
    } catch (const backup::BackupError &e) {
        refused = true;
        qDebug("%s: %s", qPrintable(kind), e.what());
    }
    QVERIFY(refused);
    // A refused archive never gets as far as closing the live connection.
    QVERIFY(!closed);
    QCOMPARE(treeHash(folder.file(QStringLiteral("DB"))), before);
    QCOMPARE(leftovers(folder.path()), QStringList());
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("x"))));
    // The live row is still readable through the connection that stayed open.
    QCOMPARE(count(folder.db(), QStringLiteral("TGGP")), qint64(1));
}

void TstBackup::restoreTooLargeThroughTheMenu_data()
{
    QTest::addColumn<bool>("room");
    QTest::addColumn<QString>("message");
    // With room true, the limits quoted in the message are set: 2 MiB per file and 6 GiB in total.
    // With room false, the limits are left alone and the probe reports 4 MiB free.
    QTest::newRow("above the limit") << true
        << QStringLiteral("数据文件还原失败，备份文件中的数据超过允许的大小（单个文件不超过2 MB，合计不超过6 GB）！\n"
                          "软件将关闭，请手工重新启动系统。");
    QTest::newRow("no room on the disk") << false
        << kRestoreNoRoom;
}

void TstBackup::restoreTooLargeThroughTheMenu()
{
    QFETCH(bool, room);
    QFETCH(QString, message);
    testsupport::ProgramFolder folder;
    const QString archive = folder.file(QStringLiteral("Bak/big.GGBK"));
    // 3 MiB of random words exceeds the 2 MiB per-file limit in one row, and meets the 4 MiB
    // free-space report in the other.
    QByteArray attachment(3 << 20, Qt::Uninitialized);   // a scan, say: packs hardly at all
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(attachment.data()), attachment.size() / 4);
    makeZip(archive, {{QStringLiteral("ZYDB.dat"), databaseBytes(folder.db(), folder.file(QStringLiteral("s.dat")))},
                      {QStringLiteral("20240305100000.pdf"), attachment}});
    if (room)
        backup::SetExtractLimits({quint64(2) << 20, quint64(6) << 30});
    else
        backup::SetFreeSpaceProbe([](const QString &) { return qint64(4) << 20; });
    const QMap<QString, QByteArray> before = treeHash(folder.file(QStringLiteral("DB")));
    dlg::Script script;
    script.file(archive);
    RestoreDatabase();
    QCOMPARE(script.texts().last(), message);
    QCOMPARE(treeHash(folder.file(QStringLiteral("DB"))), before);
    QCOMPARE(leftovers(folder.path()), QStringList());
}

// A restore of many attachments shows how far it is and syncs the unpacked files once,
// not file by file, while every rename of the swap still follows a sync of what it
// renames and of the folder that holds the name.
void TstBackup::restoreOfManyAttachmentsShowsProgressAndSyncsOnce()
{
    testsupport::ProgramFolder folder;
    const QString data = folder.file(QStringLiteral("DB"));
    const QDateTime first(QDate(2024, 3, 5), QTime(9, 0));
    // 300 attachments, one second apart, each holding its number repeated 50 times. With the
    // database, the archive holds 301 files; the FJImage file is not packed.
    for (int i = 0; i < 300; ++i)
        writeFile(paths::joinBare(data, paths::timeStampedName(first.addSecs(i), QStringLiteral(".doc"))),
                  QByteArray::number(i).repeated(50));
    writeFile(folder.file(QStringLiteral("DB/FJImage/a.JPG")), "picture a");
    const QString archive = folder.file(QStringLiteral("Bak/many.GGBK"));
    backup::WriteBackup(folder.db().path(), data, archive);

    // Each sync by what it syncs, each step of the swap as it is reached.
    const QString parent = QFileInfo(data).absolutePath();
    QStringList log;
    // Wraps the sync call. The descriptor's path is read from /proc/self/fd and logged as parent
    // for DB's parent folder, or else as its name up to the first hyphen, so DB.restore-Qw12Er
    // logs as DB.restore. FileSystem syncs log as all, the others as folder, and the real sync
    // still runs.
    backup::SetSyncCall([&](int fd, backup::SyncKind kind) {
        const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
        QString role = path == parent ? QStringLiteral("parent") : QFileInfo(path).fileName().section(QLatin1Char('-'), 0, 0);
        log << (kind == backup::SyncKind::FileSystem ? QStringLiteral("all ") : QStringLiteral("folder ")) + role;
        return backup::SystemSync(fd, kind);
    });
    QString progressSeen;
    // Logs each swap step as it is reached. At Extracted, it also records the label, value and
    // maximum of the visible progress box.
    backup::SetSwapStepHook([&](backup::SwapStep step) {
        log << QStringLiteral("step %1").arg(int(step));
        if (step != backup::SwapStep::Extracted)
            return;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QProgressDialog *>(w); box && box->isVisible())
                progressSeen = QStringLiteral("%1 %2/%3").arg(box->labelText()).arg(box->value()).arg(box->maximum());
    });
    dlg::Script script;
    script.file(archive);
    RestoreDatabase();
    QCOMPARE(script.texts(), (QStringList{QStringLiteral("选择广告数据备份文件"), kRestoreDone}));
    // The progress reaches 1000 of 1000, a scale that does not depend on the 300 files.
    QCOMPARE(progressSeen, QStringLiteral("正在还原数据…… 1000/1000"));

    // What must be on disk before each step: the unpacked files before the first rename,
    // then the folder of each renamed name.
    const QMap<int, QStringList> needed{
        {int(backup::SwapStep::Extracted), {QStringLiteral("all DB.restore")}},
        {int(backup::SwapStep::OldAside), {QStringLiteral("folder parent")}},
        {int(backup::SwapStep::NewInPlace), {QStringLiteral("folder parent")}},
        {int(backup::SwapStep::CarriedOver), {QStringLiteral("folder DB"), QStringLiteral("folder DB.old")}},
        {int(backup::SwapStep::Committed), {QStringLiteral("folder parent")}},
    };
    // Walks the log: syncs gather in since until the next step, which must find every sync it
    // needs among them. since is then emptied, so a sync counts only for the step that comes right
    // after it.
    QStringList since;
    QSet<int> steps;
    for (const QString &entry : std::as_const(log)) {
        if (!entry.startsWith(QLatin1String("step "))) {
            since << entry;
            continue;
        }
        const int step = entry.mid(5).toInt();
        steps.insert(step);
        for (const QString &sync : needed.value(step))
            QVERIFY2(since.contains(sync), qPrintable(QStringLiteral("%1 before step %2: %3").arg(sync).arg(step).arg(log.join(QLatin1String(", ")))));
        since.clear();
    }
    QCOMPARE(steps.size(), 6);   // every step, CarriedOne for the attachment store
    // Every log entry that is not a step is a sync. With a bound of 10 for 301 files, a restore
    // that syncs file by file fails.
    const qsizetype syncs = log.size() - log.filter(QStringLiteral("step ")).size();
    QVERIFY2(syncs <= 10, qPrintable(QStringLiteral("%1 syncs for 301 files").arg(syncs)));
    QCOMPARE(QDir(data).entryList({QStringLiteral("2024*.doc")}, QDir::Files).size(), 300);
}

void TstBackup::restoreFailureThroughTheMenuEndsProgram()
{
    testsupport::ProgramFolder folder;
    const QString archive = folder.file(QStringLiteral("Bak/junk.GGBK"));
    // The file is not an archive: the restore fails, the end hook still runs once, and DB stays as
    // it was.
    writeFile(archive, "junk");
    const QMap<QString, QByteArray> before = treeHash(folder.file(QStringLiteral("DB")));
    dlg::Script script;
    script.file(archive);
    RestoreDatabase();
    QCOMPARE(script.texts().last(), kRestoreFailed);
    QCOMPARE(m_ends, 1);
    QCOMPARE(treeHash(folder.file(QStringLiteral("DB"))), before);
}

void TstBackup::restoreAsksThePasswordFirst_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("goesOn");
    // stored becomes CurLogPass through HashPassword. asked says whether the password prompt
    // appears, and goesOn whether the file dialog follows it.
    QTest::newRow("no password") << QString() << QString() << false << true;
    QTest::newRow("marker") << QStringLiteral("947") << QString() << false << true;
    QTest::newRow("right") << QStringLiteral("Secret ") << QStringLiteral("Secret ") << true << true;
    // The typed password must match exactly, including the trailing blank and the case.
    QTest::newRow("without the blank") << QStringLiteral("Secret ") << QStringLiteral("Secret") << true << false;
    QTest::newRow("other case") << QStringLiteral("Secret ") << QStringLiteral("secret ") << true << false;
}

void TstBackup::restoreAsksThePasswordFirst()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, asked);
    QFETCH(bool, goesOn);
    testsupport::ProgramFolder folder;
    CurLogPass = HashPassword(stored);
    dlg::Script script;
    if (asked)
        script.text(typed);
    // An empty file answer cancels the open dialog, so no row restores anything.
    script.file(QString());   // the open dialog, when it comes, is cancelled
    RestoreDatabase();

    QStringList expected;
    if (asked)
        expected << QStringLiteral("请输入登陆/管理密码：");
    expected << (goesOn ? QStringLiteral("选择广告数据备份文件") : QStringLiteral("密码错误！"));
    QCOMPARE(script.texts(), expected);
    if (asked)
        QCOMPARE(script.shown().first().title, QStringLiteral("请输入登陆/管理密码："));
    QCOMPARE(m_ends, 0);   // nothing chosen: the program goes on
    // The connection is still open, since no restore began.
    QVERIFY(folder.dm->connected());
}

void TstBackup::restoreDropsJournalEntriesAndTakesDatabaseNameInAnyCase()
{
    testsupport::ProgramFolder folder;
    folder.db().execute(QStringLiteral("INSERT INTO TGGP (GGPCode) VALUES ('from archive')"));
    const QByteArray goodDb = databaseBytes(folder.db(), folder.file(QStringLiteral("scratch.dat")));
    folder.db().execute(QStringLiteral("DELETE FROM TGGP"));
    // The archive's suffix is lower case, the database entry is zydb.DAT, a journal entry sits
    // beside it, and the layout file is named GGPStu.Txt.
    const QString archive = folder.file(QStringLiteral("Bak/old.ggbk"));
    makeZip(archive, {{QStringLiteral("zydb.DAT"), goodDb},
                      {QStringLiteral("zydb.dat-journal"), QByteArray(1024, 'j')},
                      {QStringLiteral("GGPStu.Txt"), "old layout"}});
    backup::RestoreBackup(archive, folder.file(QStringLiteral("DB")), [&] { folder.dm->closeConnection(); });

    QStringList files = QDir(folder.file(QStringLiteral("DB"))).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    // The database lands as ZYDB.dat, the journal entry is not written, and the other names keep
    // the case they had in the archive.
    QCOMPARE(files, (QStringList{QStringLiteral("GGPStu.Txt"), QStringLiteral("ZYDB.dat")}));
    folder.dm->DataModuleCreate();
    QCOMPARE(folder.db().scalar(QStringLiteral("SELECT GGPCode FROM TGGP")).toString(), QStringLiteral("from archive"));
}

namespace {
struct Killed {};   // stands for the program dying where the hook throws it
}

void TstBackup::swapKilledAtEachStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("committed");
    // Each row names the step at which the hook throws. Only a throw at Committed makes the
    // restored folder the outcome.
    QTest::newRow("extracted") << int(backup::SwapStep::Extracted) << false;
    QTest::newRow("old folder aside") << int(backup::SwapStep::OldAside) << false;
    QTest::newRow("restored folder in place") << int(backup::SwapStep::NewInPlace) << false;
    QTest::newRow("one entry carried over") << int(backup::SwapStep::CarriedOne) << false;
    QTest::newRow("all carried over") << int(backup::SwapStep::CarriedOver) << false;
    QTest::newRow("committed") << int(backup::SwapStep::Committed) << true;
}

// The program dies between two steps of the swap; at the next start the data folder is
// the old one, whole (or, once committed, the restored one, whole), and nothing is left
// beside it.
void TstBackup::swapKilledAtEachStep()
{
    QFETCH(int, step);
    QFETCH(bool, committed);
    testsupport::ProgramFolder folder;
    const QString data = folder.file(QStringLiteral("DB"));
    folder.db().execute(QStringLiteral("INSERT INTO TGGP (GGPCode) VALUES ('archived')"));
    writeFile(folder.file(QStringLiteral("DB/GGPStu.txt")), "archived layout");
    const QString archive = folder.file(QStringLiteral("Bak/a.GGBK"));
    backup::WriteBackup(folder.db().path(), data, archive);

    // The live state now differs from the archive in the database, the layout and later.doc, and
    // it holds attachments the archive does not have.
    folder.db().execute(QStringLiteral("UPDATE TGGP SET GGPCode = 'live'"));
    writeFile(folder.file(QStringLiteral("DB/GGPStu.txt")), "live layout");
    writeFile(folder.file(QStringLiteral("DB/later.doc")), "added after the backup");
    writeFile(folder.file(QStringLiteral("DB/FJImage/a.JPG")), "picture a");
    writeFile(folder.file(QStringLiteral("DB/FJImage/b.JPG")), "picture b");
    // The connection is closed before the first hash, just as it is before the second hash below.
    folder.dm->closeConnection();
    const QMap<QString, QByteArray> before = treeHash(data);

    // Throws Killed at the chosen step. It reaches the catch below, leaving the swap wherever the
    // hook stopped it.
    backup::SetSwapStepHook([step](backup::SwapStep reached) {
        if (int(reached) == step)
            throw Killed{};
    });
    bool killed = false;
    try {
        backup::RestoreBackup(archive, data, [&] { folder.dm->closeConnection(); });
    } catch (const Killed &) {
        killed = true;
    }
    QVERIFY(killed);
    backup::SetSwapStepHook({});
    QVERIFY(!leftovers(folder.path()).isEmpty());   // a half-done swap

    // The next start.
    folder.dm->DataModuleCreate();
    QVERIFY(folder.dm->connected());
    QCOMPARE(leftovers(folder.path()), QStringList());
    QCOMPARE(folder.db().scalar(QStringLiteral("SELECT group_concat(GGPCode) FROM TGGP")).toString(),
             committed ? QStringLiteral("archived") : QStringLiteral("live"));
    if (!committed) {
        folder.dm->closeConnection();
        QCOMPARE(treeHash(data), before);
        return;
    }
    // After the commit, later.doc and the attachment store were carried over from the live folder,
    // while GGPStu.txt and the database came from the archive.
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/GGPStu.txt"))), QByteArray("archived layout"));
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/later.doc"))), QByteArray("added after the backup"));
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/FJImage/a.JPG"))), QByteArray("picture a"));
    QCOMPARE(readFile(folder.file(QStringLiteral("DB/FJImage/b.JPG"))), QByteArray("picture b"));
    QStringList names = QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("FJImage"), QStringLiteral("GGPStu.txt"), QStringLiteral("ZYDB.dat"),
                                 QStringLiteral("later.doc")}));
}

// Work folders and partial archives of killed backups, and unpacked folders of killed
// restores, go at the next start and at the next backup; those of a backup still
// running, and the user's own files, stay.
void TstBackup::leftoversRemovedAtStartAndBackup()
{
    testsupport::ProgramFolder folder;
    // One leftover of each kind: a backup work folder in Bak, a partial archive with a suffix of
    // its own, and an unpacked restore folder beside DB.
    auto leave = [&] {
        writeFile(folder.file(QStringLiteral("Bak/.backup-Ab12Cd/ZYDB.dat")), "copy");
        writeFile(folder.file(QStringLiteral("Bak/20240305.GGBK.x1Y2z3")), "partial");
        writeFile(folder.file(QStringLiteral("DB.restore-Qw12Er/ZYDB.dat")), "unpacked");
    };
    // User files whose names come close to those patterns must stay.
    writeFile(folder.file(QStringLiteral("Bak/mine.GGBK.txt")), "user's");
    writeFile(folder.file(QStringLiteral("Bak/old.GGBK")), "user's");
    const QStringList kept{QStringLiteral("mine.GGBK.txt"), QStringLiteral("old.GGBK")};
    auto bak = [&] {
        QStringList names = QDir(folder.file(QStringLiteral("Bak"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };

    leave();
    folder.dm->DataModuleCreate();
    QVERIFY(folder.dm->connected());
    QCOMPARE(bak(), kept);
    QCOMPARE(leftovers(folder.path()), QStringList());

    leave();
    backup::WriteBackup(folder.db().path(), folder.file(QStringLiteral("DB")), folder.file(QStringLiteral("Bak/new.GGBK")));
    QCOMPARE(bak(), (QStringList{QStringLiteral("mine.GGBK.txt"), QStringLiteral("new.GGBK"), QStringLiteral("old.GGBK")}));
    QCOMPARE(leftovers(folder.path()), QStringList());

    // A backup still running in another program holds its work folder.
    writeFile(folder.file(QStringLiteral("Bak/.backup-Zz99Yy/ZYDB.dat")), "copy");
    writeFile(folder.file(QStringLiteral("Bak/new.GGBK.Zz99Yy")), "being written");
    // Holding an exclusive flock on the work folder marks a backup that is still running.
    // RemoveBackupLeftovers must then keep both the folder and the partial archive with the same
    // suffix.
    const int fd = ::open(QFile::encodeName(folder.file(QStringLiteral("Bak/.backup-Zz99Yy"))).constData(), O_RDONLY);
    QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
    backup::RemoveBackupLeftovers(folder.file(QStringLiteral("Bak")));
    ::close(fd);
    // The two kept files plus new.GGBK, the held work folder and its partial archive make 5.
    QCOMPARE(bak().size(), kept.size() + 3);
}

QTEST_MAIN(TstBackup)
#include "tst_backup.moc"
