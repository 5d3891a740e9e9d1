#include "uBackup.h"

#include "DateTime.h"
#include "Gbk.h"
#include "Paths.h"
#include "uPub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace backup {

BackupError::BackupError(Reason reason, const QString &detail)
    : std::runtime_error(detail.toStdString()), m_reason(reason)
{
}

using Reason = BackupError::Reason;

namespace {

const QStringList kJournalSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                      QStringLiteral("-shm")};

// The restored folder's own list of the files it brought, kept in it until the swap is
// committed: what else lies in the data folder then came from the old one.
const QString kRestoredList = QStringLiteral(".restored-files");
// The attachment store: always a folder of the data folder, even while it is missing.
const QString kAttachmentFolder = QStringLiteral("FJImage");

// Files a data folder holds besides the database and the attachments.
const QStringList kLayoutFiles = {QStringLiteral("GGPMain.txt"), QStringLiteral("GGPStu.txt"),
                                  QStringLiteral("ContractTrack.txt"), QStringLiteral("Contract.html"),
                                  QStringLiteral("Contract.RAV")};
// Room kept free on the disk beyond what the entries need.
const qint64 kSpareRoom = qint64(16) << 20;

ExtractLimits g_limits;
std::function<void(SwapStep)> g_swapHook;
std::function<qint64(const QString &)> g_freeSpace;
SyncCall g_sync;

void reached(SwapStep step)
{
    if (g_swapHook)
        g_swapHook(step);
}

// ---- syncing: a rename is durable only once the renamed entry's data and the folder
// holding the name are on disk.

bool syncPath(const QString &path, SyncKind kind)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int result = g_sync ? g_sync(fd, kind) : SystemSync(fd, kind);
    ::close(fd);
    return result == 0;
}

void syncFolder(const QString &path)
{
    syncPath(path, SyncKind::Entry);
}

// Every file unpacked into the folder, with the folder, in one call however many files
// there are (an fsync per file costs seconds per thousand).
void syncUnpacked(const QString &folder)
{
    if (!syncPath(folder, SyncKind::FileSystem))
        throw BackupError(Reason::CannotWrite, QStringLiteral("cannot sync %1").arg(folder));
}

// An advisory lock on the folder that holds the data folder, held by a restore from the
// extraction to its end, so that a program starting meanwhile neither undoes nor clears
// what the restore is doing.
class FolderLock {
public:
    FolderLock(const QString &folder, bool wait)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0)
            m_locked = true;
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);   // releases the lock
    }
    bool locked() const { return m_locked; }

private:
    int m_fd;
    bool m_locked = false;
};

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A journal file of the database: stale once the database beside it is replaced, and
// never part of a consistent copy.
bool isJournalOf(const QString &name, const QString &database)
{
    for (const QString &suffix : kJournalSuffixes)
        if (sameName(name, database + suffix))
            return true;
    return false;
}

QString zipErrorText(zip_t *za)
{
    return QString::fromUtf8(zip_strerror(za));
}

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

struct ZipCloser {
    void operator()(zip_t *za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Plain rename of a file or folder (POSIX rename; the target must not be a
// non-empty folder).
bool renamePath(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A name beside path that nothing uses yet.
QString unusedSibling(const QString &path, const QString &tag)
{
    for (;;) {
        const QString candidate = path + QLatin1Char('.') + tag + QLatin1Char('-')
            + QString::number(QRandomGenerator::global()->generate(), 16);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// Entry names are UTF-8 in our own archives; archives written on the old system
// carry them in the GBK code page.
QString entryName(zip_t *za, zip_uint64_t index)
{
    const char *raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return QString();
    const QByteArray bytes(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? gbk::decode(bytes) : text;
}

struct Entry {
    zip_uint64_t index;
    QString name;
    zip_uint64_t size;
};

ZipPtr openArchive(const QString &archive)
{
    if (!QFileInfo(archive).isFile())
        throw BackupError(Reason::NotAnArchive, QStringLiteral("no such file: %1").arg(archive));
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za)
        throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: %2").arg(archive, zipErrorText(code)));
    return ZipPtr(za);
}

// Every entry, checked; throws on the first entry that cannot be restored safely.
std::vector<Entry> checkedEntries(zip_t *za)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        throw BackupError(Reason::NotAnArchive, zipErrorText(za));
    std::vector<Entry> entries;
    QSet<QString> seen;
    bool hasDatabase = false;
    quint64 total = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        const QString name = entryName(za, i);
        if (!paths::isBareName(name))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry is not a bare file name: %1").arg(name));
        const QString key = name.toLower();
        if (seen.contains(key))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry name repeated: %1").arg(name));
        seen.insert(key);

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) < 0)
            throw BackupError(Reason::NotAnArchive, zipErrorText(za));
        if (attributes & 0x10)   // the MS-DOS folder attribute
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry is a folder: %1").arg(name));
        if (opsys == ZIP_OPSYS_UNIX) {
            const mode_t mode = attributes >> 16;
            if (S_ISLNK(mode) || S_ISDIR(mode))
                throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry is a link or folder: %1").arg(name));
        }

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) < 0)
            throw BackupError(Reason::NotAnArchive, zipErrorText(za));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry is encrypted: %1").arg(name));
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry packed in an unknown way: %1").arg(name));

        if (sameName(name, kRestoredList))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry has a reserved name: %1").arg(name));
        if (!IsDataFolderFile(name))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry is nothing a data folder holds: %1").arg(name));
        if (!(st.valid & ZIP_STAT_SIZE))
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry without a size: %1").arg(name));
        if (st.size > g_limits.perEntry)
            throw BackupError(Reason::TooLarge, QStringLiteral("entry %1 holds %2 bytes").arg(name).arg(st.size));
        if (!(st.valid & ZIP_STAT_COMP_SIZE))
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry without a packed size: %1").arg(name));
        if (st.size > g_limits.ratioFloor && st.size / std::max<zip_uint64_t>(st.comp_size, 1) > g_limits.maxRatio)
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry %1 unpacks %2 bytes from %3")
                                                       .arg(name).arg(st.size).arg(st.comp_size));
        total += st.size;
        if (total > g_limits.total)
            throw BackupError(Reason::TooLarge, QStringLiteral("the entries hold more than %1 bytes").arg(g_limits.total));

        hasDatabase = hasDatabase || sameName(name, QLatin1String(kDatabaseName));
        entries.push_back({i, name, st.size});
    }
    if (!hasDatabase)
        throw BackupError(Reason::NoDatabase, QStringLiteral("the archive holds no %1").arg(QLatin1String(kDatabaseName)));
    return entries;
}

// Copies one entry into a new file; the checksum is verified as the entry is read.
// unpacked counts the bytes written (of all entries) for the progress.
void extractEntry(zip_t *za, const Entry &entry, const QString &path, const std::function<void(quint64)> &unpacked)
{
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> in(zip_fopen_index(za, entry.index, 0), zip_fclose);
    if (!in)
        throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: %2").arg(entry.name, zipErrorText(za)));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(path, out.errorString()));
    std::vector<char> buffer(1 << 16);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw BackupError(Reason::NotAnArchive,
                              QStringLiteral("%1: %2").arg(entry.name, QString::fromUtf8(zip_file_strerror(in.get()))));
        if (n == 0)
            break;
        total += zip_uint64_t(n);
        if (total > entry.size)   // more than the archive said: never write past the bound
            throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: size does not match").arg(entry.name));
        if (out.write(buffer.data(), n) != n)
            throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(path, out.errorString()));
        unpacked(quint64(n));
    }
    if (total != entry.size)
        throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: size does not match").arg(entry.name));
    // Synced with the whole folder once every entry is out (syncUnpacked).
    if (!out.flush())
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(path, out.errorString()));
    out.close();
    if (out.error() != QFileDevice::NoError)
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(path, out.errorString()));
}

// The disk must hold every entry with room to spare before the first byte is written.
void checkRoom(const QString &folder, const std::vector<Entry> &entries)
{
    quint64 needed = 0;
    for (const Entry &entry : entries)
        needed += entry.size;
    const qint64 available = g_freeSpace ? g_freeSpace(folder) : QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && quint64(available) < needed + quint64(kSpareRoom))
        throw BackupError(Reason::NoSpace, QStringLiteral("%1 bytes needed, %2 free").arg(needed).arg(available));
}

void checkDatabase(const QString &path)
{
    try {
        std::unique_ptr<db::Database> database = db::Database::open(path, db::Database::configuredKey());
        if (!database->integrityOk())
            throw BackupError(Reason::BadDatabase, QStringLiteral("the database fails its integrity check"));
        if (!database->tableExists(QStringLiteral("TPara")))
            throw BackupError(Reason::BadDatabase, QStringLiteral("the database is not this system's"));
    } catch (const db::DbError &e) {
        throw BackupError(Reason::BadDatabase, QStringLiteral("the database does not open: %1").arg(e.message()));
    }
}

// Moves the entries of the old data folder that the restored folder does not replace
// (the attachment store, files added since the backup) into the restored folder.
// Returns the names moved; on failure moves them back and throws.
QStringList carryOver(const QString &oldDir, const QString &newDir)
{
    const QStringList restored = QDir(newDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QSet<QString> taken;
    for (const QString &name : restored)
        taken.insert(name.toLower());

    QStringList moved;
    const QFileInfoList old = QDir(oldDir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : old) {
        const QString name = entry.fileName();
        if (isJournalOf(name, QLatin1String(kDatabaseName)))
            continue;
        if (taken.contains(name.toLower())) {
            // A restored file stands in the place of a folder: never drop the folder.
            if (entry.isDir() && !entry.isSymLink())
                throw BackupError(Reason::UnsafeEntry, QStringLiteral("a restored file takes the place of the folder %1").arg(name));
            continue;
        }
        if (!renamePath(oldDir + QLatin1Char('/') + name, newDir + QLatin1Char('/') + name))
            throw BackupError(Reason::CannotSwap, QStringLiteral("cannot move %1 into the restored folder").arg(name));
        moved << name;
        reached(SwapStep::CarriedOne);
    }
    syncFolder(newDir);
    syncFolder(oldDir);
    return moved;
}

QStringList siblings(const QString &data, const QString &tag)
{
    const QFileInfo info(data);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QLatin1Char('.') + tag + QStringLiteral("-*")},
                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
}

// Puts the old data folder back after a swap that did not get to its commit: entries that
// the restored folder did not bring go back into the old folder, the restored folder is
// moved off and removed, and the old folder takes its name again.
bool undoSwap(const QString &data, const QString &aside)
{
    const QString parent = QFileInfo(data).absolutePath();
    if (QFileInfo(data).isDir()) {
        QFile list(data + QLatin1Char('/') + kRestoredList);
        if (!list.open(QIODevice::ReadOnly)) {
            // Not a restored folder: nothing tells what is whose. Leave both for a person.
            qWarning("restore: %s and %s both exist; left as they are", qPrintable(data), qPrintable(aside));
            return false;
        }
        QSet<QString> restored;
        for (const QByteArray &line : list.readAll().split('\n'))
            if (!line.isEmpty())
                restored.insert(QString::fromUtf8(line).toLower());
        list.close();
        const QStringList present = QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : present) {
            if (restored.contains(name.toLower()) || name == kRestoredList)
                continue;
            const QString target = aside + QLatin1Char('/') + name;
            if (!QFileInfo::exists(target) && !renamePath(data + QLatin1Char('/') + name, target)) {
                qWarning("restore: cannot move %s back", qPrintable(name));
                return false;
            }
        }
        syncFolder(aside);
        const QString discard = unusedSibling(data, QStringLiteral("restore"));
        if (!renamePath(data, discard))
            return false;
        syncFolder(parent);
        QDir(discard).removeRecursively();
    }
    if (!renamePath(aside, data))
        return false;
    syncFolder(parent);
    return true;
}

// After the commit: the old folder goes, and the restored folder's list with it.
void finishSwap(const QString &data)
{
    for (const QString &done : siblings(data, QStringLiteral("done")))
        QDir(QFileInfo(data).absolutePath() + QLatin1Char('/') + done).removeRecursively();
    QFile::remove(data + QLatin1Char('/') + kRestoredList);
}

// Unpacked folders of killed restores, when no swap is half done.
void removeUnpackedLeftovers(const QString &data)
{
    if (!QFileInfo(data).isDir() || !siblings(data, QStringLiteral("old")).isEmpty())
        return;
    const QString parent = QFileInfo(data).absolutePath();
    for (const QString &fresh : siblings(data, QStringLiteral("restore")))
        QDir(parent + QLatin1Char('/') + fresh).removeRecursively();
}

void recover(const QString &data)
{
    const QString parent = QFileInfo(data).absolutePath();
    const QStringList aside = siblings(data, QStringLiteral("old"));
    if (aside.size() == 1) {
        if (!undoSwap(data, parent + QLatin1Char('/') + aside.first()))
            return;
    } else if (aside.size() > 1) {
        qWarning("restore: several old data folders beside %s; left as they are", qPrintable(data));
        return;
    }
    if (!QFileInfo(data).isDir())
        return;   // nothing to fall back on: whatever lies beside stays for a person
    finishSwap(data);
    removeUnpackedLeftovers(data);
}

}  // namespace

bool IsDataFolderFile(const QString &name)
{
    if (!paths::isBareName(name))
        return false;
    if (sameName(name, QLatin1String(kDatabaseName)) || isJournalOf(name, QLatin1String(kDatabaseName)))
        return true;
    for (const QString &layout : kLayoutFiles)
        if (sameName(name, layout))
            return true;
    return paths::isTimeStampedName(name);
}

int SystemSync(int fd, SyncKind kind)
{
    return kind == SyncKind::FileSystem ? ::syncfs(fd) : ::fsync(fd);
}

void SetSyncCall(SyncCall call)
{
    g_sync = std::move(call);
}

void SetFreeSpaceProbe(std::function<qint64(const QString &)> probe)
{
    g_freeSpace = std::move(probe);
}

ExtractLimits CurrentExtractLimits()
{
    return g_limits;
}

void SetExtractLimits(const ExtractLimits &limits)
{
    g_limits = limits;
}

void SetSwapStepHook(std::function<void(SwapStep)> hook)
{
    g_swapHook = std::move(hook);
}

void RecoverInterruptedRestore(const QString &dataDir)
{
    const QString data = QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    FolderLock lock(QFileInfo(data).absolutePath(), false);
    if (!lock.locked())
        return;   // a restore is running in another program
    recover(data);
}

void RemoveBackupLeftovers(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    // A running backup holds a lock on its work folder; its partial archive is then
    // left alone too, since nothing tells which one is its own.
    bool running = false;
    for (const QFileInfo &work : dir.entryInfoList({QStringLiteral(".backup-*")},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        FolderLock lock(work.absoluteFilePath(), false);
        if (lock.locked())
            QDir(work.absoluteFilePath()).removeRecursively();
        else
            running = true;
    }
    if (running)
        return;
    // The archive library writes "<name>.XXXXXX" beside the archive and renames it on close.
    static const QRegularExpression partial(QStringLiteral(R"(\.GGBK\.[A-Za-z0-9]{6}$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (partial.match(file.fileName()).hasMatch())
            QFile::remove(file.absoluteFilePath());
}

QString DefaultBackupFile()
{
    return AppFile(QStringLiteral("Bak/")) + Clock::today().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".GGBK");
}

void WriteBackup(db::Database &live, const QString &dataDir, const QString &target)
{
    const QString databaseName = QFileInfo(live.path()).fileName();
    const QFileInfo targetInfo(target);

    // What killed backups left here goes first, and what killed restores left beside the
    // data folder (unless a restore is running in another program).
    RemoveBackupLeftovers(targetInfo.absolutePath());
    {
        const QString data = QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
        const FolderLock lock(QFileInfo(data).absolutePath(), false);
        if (lock.locked())
            removeUnpackedLeftovers(data);
    }

    // The consistent copy lies beside the target while the archive is written; the lock
    // tells other programs that this work folder is in use.
    QTemporaryDir work(targetInfo.absolutePath() + QStringLiteral("/.backup-XXXXXX"));
    if (!work.isValid())
        throw BackupError(Reason::CannotWrite, QStringLiteral("cannot write in %1").arg(targetInfo.absolutePath()));
    const FolderLock workLock(work.path(), true);
    const QString copy = work.filePath(databaseName);
    try {
        live.backupTo(copy);
    } catch (const db::DbError &e) {
        throw BackupError(Reason::CannotWrite, QStringLiteral("database copy failed: %1").arg(e.message()));
    }

    struct Item {
        QString name;
        QString path;
    };
    std::vector<Item> items{{databaseName, copy}};
    // Plain files only: a pipe or device in the folder would block or make no sense.
    const QFileInfoList files = QDir(dataDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        if (sameName(name, databaseName) || isJournalOf(name, databaseName))
            continue;
        if (!IsDataFolderFile(name)) {   // a restore would refuse it, and with it the archive
            qWarning("backup: %s is nothing a data folder holds; left out", qPrintable(name));
            continue;
        }
        items.push_back({name, file.absoluteFilePath()});
    }

    // Truncate: a fresh archive even when one of that name exists. The library writes
    // into a new file beside the target and renames it over the target on close.
    int code = 0;
    ZipPtr za(zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!za)
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(target, zipErrorText(code)));
    for (const Item &item : items) {
        zip_source_t *source = zip_source_file(za.get(), QFile::encodeName(item.path).constData(), 0, -1);
        if (!source)
            throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(item.path, zipErrorText(za.get())));
        if (zip_file_add(za.get(), item.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(item.name, zipErrorText(za.get())));
        }
    }
    if (zip_close(za.get()) < 0)
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(target, zipErrorText(za.get())));
    za.release();   // closed
}

QStringList CheckArchive(const QString &archive)
{
    ZipPtr za = openArchive(archive);
    QStringList names;
    for (const Entry &entry : checkedEntries(za.get()))
        names << entry.name;
    return names;
}

void RestoreBackup(const QString &archive, const QString &dataDir,
                   const std::function<void()> &closeConnection, const RestoreProgress &progress)
{
    const QString data = QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    const QString parent = QFileInfo(data).absolutePath();
    ZipPtr za = openArchive(archive);
    const std::vector<Entry> entries = checkedEntries(za.get());

    // A file named as a folder of the data folder would take that folder's place (and the
    // folder would be dropped with the old data folder).
    QStringList folders = QDir(data).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    folders << kAttachmentFolder;
    for (const Entry &entry : entries)
        for (const QString &folder : std::as_const(folders))
            if (sameName(entry.name, folder))
                throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry has the name of a folder: %1").arg(entry.name));

    const FolderLock lock(parent, true);
    recover(data);   // a swap that a crash interrupted is undone before another starts
    checkRoom(parent, entries);

    // Unpack beside the data folder, so that the swap is a rename on one file system. The
    // folder is removed here on failure; a crash leaves it to RecoverInterruptedRestore.
    QTemporaryDir made(data + QStringLiteral(".restore-XXXXXX"));
    if (!made.isValid())
        throw BackupError(Reason::CannotWrite, QStringLiteral("cannot write beside %1").arg(data));
    made.setAutoRemove(false);
    const QString fresh = made.path();
    auto removeFresh = [&] { QDir(fresh).removeRecursively(); };

    quint64 total = 0;
    for (const Entry &entry : entries)
        total += entry.size;
    quint64 written = 0;
    auto unpacked = [&](quint64 bytes) {
        written += bytes;
        if (progress)
            progress(written, total);
    };
    QStringList restored;
    try {
        for (const Entry &entry : entries) {
            if (isJournalOf(entry.name, QLatin1String(kDatabaseName))) {
                unpacked(entry.size);
                continue;   // never part of a consistent copy; would be replayed into the database
            }
            const QString name = sameName(entry.name, QLatin1String(kDatabaseName))
                ? QString::fromLatin1(kDatabaseName)
                : entry.name;
            extractEntry(za.get(), entry, paths::joinBare(fresh, name), unpacked);
            restored << name;
        }
        za.reset();
        checkDatabase(paths::joinBare(fresh, QLatin1String(kDatabaseName)));
        QFile list(paths::joinBare(fresh, kRestoredList));
        if (!list.open(QIODevice::WriteOnly | QIODevice::NewOnly) || list.write(restored.join(QLatin1Char('\n')).toUtf8()) < 0 ||
            !list.flush())
            throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(list.fileName(), list.errorString()));
        list.close();
        // The temporary folder is private to us; the data folder keeps its own access rights.
        QFile::setPermissions(fresh, QFileInfo(data).permissions());
        syncUnpacked(fresh);   // the files, the folder and its name in parent
    } catch (const BackupError &) {
        removeFresh();
        throw;
    }
    if (progress)
        progress(total, total);
    reached(SwapStep::Extracted);

    if (closeConnection)
        closeConnection();

    const QString aside = unusedSibling(data, QStringLiteral("old"));
    if (!renamePath(data, aside)) {
        removeFresh();
        throw BackupError(Reason::CannotSwap, QStringLiteral("cannot move %1 aside").arg(data));
    }
    syncFolder(parent);
    reached(SwapStep::OldAside);
    try {
        if (!renamePath(fresh, data))
            throw BackupError(Reason::CannotSwap, QStringLiteral("cannot move the restored folder into place"));
        syncFolder(parent);
        reached(SwapStep::NewInPlace);
        carryOver(aside, data);
        reached(SwapStep::CarriedOver);
    } catch (const BackupError &) {
        if (QFileInfo(fresh).isDir())
            removeFresh();
        if (!undoSwap(data, aside))
            qWarning("restore: could not put %s back", qPrintable(data));
        throw;
    }

    // The commit: from here on the restored folder stays.
    const QString done = unusedSibling(data, QStringLiteral("done"));
    if (!renamePath(aside, done)) {
        if (!undoSwap(data, aside))
            qWarning("restore: could not put %s back", qPrintable(data));
        throw BackupError(Reason::CannotSwap, QStringLiteral("cannot move %1 away").arg(aside));
    }
    syncFolder(parent);
    reached(SwapStep::Committed);
    // Whatever is left of the old folder is the old database and its journal files.
    finishSwap(data);
    syncFolder(data);
}

}  // namespace backup
