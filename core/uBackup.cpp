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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
// What the contract layout reads beside itself by a relative address (<img src="logo.png">,
// a linked style sheet), known by the file's suffix.
const QStringList kLayoutResourceSuffixes = {
    QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
    QStringLiteral("bmp"), QStringLiteral("svg"), QStringLiteral("webp"), QStringLiteral("ico"),
    QStringLiteral("css")};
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
    const int error = errno;
    ::close(fd);
    errno = error;
    return result == 0;
}

// A write that failed: for want of room on the disk (blocks, file slots or quota) it is
// said so, since the user can do something about it.
BackupError writeFailure(const QString &what, int error)
{
    const QString text = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
    if (error == ENOSPC || error == EDQUOT)
        return BackupError(Reason::NoSpace, text);
    return BackupError(Reason::CannotWrite, text);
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
        throw writeFailure(QStringLiteral("cannot sync %1").arg(folder), errno);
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

// A name that shows as what it is: a bare name (no control characters among others) with
// no format characters (U+202E shows "x.exe.doc" as something else, U+200B makes a twin
// of a name) and no line or paragraph separators.
bool isSafeName(const QString &name)
{
    if (!paths::isBareName(name))
        return false;
    for (const char32_t c : QStringView(name).toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Format || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

// The entries of an archive that a restore takes, and the names of those it passes over.
struct CheckedArchive {
    std::vector<Entry> taken;
    QStringList skipped;
};

// Every entry, checked; throws on the first entry that cannot be restored safely.
// archiveSize is the size of the archive file, which bounds what its entries may unpack to.
CheckedArchive checkedEntries(zip_t *za, quint64 archiveSize)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        throw BackupError(Reason::NotAnArchive, zipErrorText(za));
    CheckedArchive checked;
    QSet<QString> seen;
    bool hasDatabase = false;
    quint64 total = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        const QString name = entryName(za, i);
        if (!isSafeName(name))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry is not a bare file name: %1").arg(name));
        const QString key = name.toLower();
        if (seen.contains(key))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry name repeated: %1").arg(name));
        seen.insert(key);
        if (sameName(name, kRestoredList))
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry has a reserved name: %1").arg(name));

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

        // What else an older backup took of the data folder is passed over, never read.
        if (!IsDataFolderFile(name)) {
            checked.skipped << name;
            continue;
        }

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) < 0)
            throw BackupError(Reason::NotAnArchive, zipErrorText(za));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry is encrypted: %1").arg(name));
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry packed in an unknown way: %1").arg(name));
        if (!(st.valid & ZIP_STAT_SIZE))
            throw BackupError(Reason::NotAnArchive, QStringLiteral("entry without a size: %1").arg(name));
        if (st.size > g_limits.perEntry)
            throw BackupError(Reason::TooLarge, QStringLiteral("entry %1 holds %2 bytes").arg(name).arg(st.size));
        total += st.size;
        if (total > g_limits.total)
            throw BackupError(Reason::TooLarge, QStringLiteral("the entries hold more than %1 bytes").arg(g_limits.total));

        hasDatabase = hasDatabase || sameName(name, QLatin1String(kDatabaseName));
        checked.taken.push_back({i, name, st.size});
    }
    // The whole archive, not entry by entry: a thousand small files of zeros are each
    // harmless and together fill the disk.
    const quint64 bound = std::max(g_limits.archiveFloor, archiveSize * g_limits.archiveRatio);
    if (total > bound)
        throw BackupError(Reason::UnsafeEntry,
                          QStringLiteral("the entries unpack %1 bytes from an archive of %2").arg(total).arg(archiveSize));
    if (!hasDatabase)
        throw BackupError(Reason::NoDatabase, QStringLiteral("the archive holds no %1").arg(QLatin1String(kDatabaseName)));
    return checked;
}

// Reads one entry through, verifying its size and checksum, and hands its bytes to sink
// as they come. unpacked counts the bytes read (of all entries) for the progress.
void readEntry(zip_t *za, const Entry &entry, const std::function<void(const char *, qint64)> &sink,
               const std::function<void(quint64)> &unpacked)
{
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> in(zip_fopen_index(za, entry.index, 0), zip_fclose);
    if (!in)
        throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: %2").arg(entry.name, zipErrorText(za)));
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
        if (sink)
            sink(buffer.data(), n);
        if (unpacked)
            unpacked(quint64(n));
    }
    if (total != entry.size)
        throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: size does not match").arg(entry.name));
}

// A new file, written with plain system calls so that the reason of a failed write
// (a full disk above all) is known.
class NewFile {
public:
    explicit NewFile(const QString &path)
        : m_path(path),
          m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666))
    {
        if (m_fd < 0)
            throw writeFailure(path, errno);
    }
    ~NewFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    void write(const char *data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw writeFailure(m_path, n < 0 ? errno : ENOSPC);
            data += n;
            size -= n;
        }
    }
    // Synced with the whole folder once every file is out (syncUnpacked).
    void close()
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            throw writeFailure(m_path, errno);
    }

private:
    QString m_path;
    int m_fd;
};

// Copies one entry into a new file; the checksum is verified as the entry is read.
void extractEntry(zip_t *za, const Entry &entry, const QString &path, const std::function<void(quint64)> &unpacked)
{
    NewFile out(path);
    readEntry(za, entry, [&out](const char *data, qint64 size) { out.write(data, size); }, unpacked);
    out.close();
}

// The disk must hold every entry with room to spare before the first byte is written.
// A file takes whole blocks, one at least however small it is, and a slot for its name.
void checkRoom(const QString &folder, const std::vector<Entry> &entries)
{
    const QStorageInfo disk(folder);
    const quint64 block = disk.blockSize() > 0 ? quint64(disk.blockSize()) : 4096;
    auto blocksOf = [block](quint64 bytes) { return std::max<quint64>(1, (bytes + block - 1) / block) * block; };
    quint64 needed = blocksOf(0);   // the list of restored files
    quint64 files = 2;              // that list and the folder
    for (const Entry &entry : entries) {
        if (isJournalOf(entry.name, QLatin1String(kDatabaseName)))
            continue;   // dropped, never written
        needed += blocksOf(entry.size);
        ++files;
    }
    const qint64 available = g_freeSpace ? g_freeSpace(folder) : disk.bytesAvailable();
    if (available >= 0 && quint64(available) < needed + quint64(kSpareRoom))
        throw BackupError(Reason::NoSpace, QStringLiteral("%1 bytes needed, %2 free").arg(needed).arg(available));
    struct statvfs fileSlots;
    if (!g_freeSpace && ::statvfs(QFile::encodeName(folder).constData(), &fileSlots) == 0 && fileSlots.f_files > 0 &&
        quint64(fileSlots.f_favail) < files)
        throw BackupError(Reason::NoSpace, QStringLiteral("%1 files to write, room for %2").arg(files).arg(fileSlots.f_favail));
}

// A file named as a folder of the data folder would take that folder's place (and the
// folder would be dropped with the old data folder).
void checkFolderNames(const std::vector<Entry> &entries, const QString &data)
{
    QStringList folders = QDir(data).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    folders << kAttachmentFolder;
    for (const Entry &entry : entries)
        for (const QString &folder : std::as_const(folders))
            if (sameName(entry.name, folder))
                throw BackupError(Reason::UnsafeEntry, QStringLiteral("entry has the name of a folder: %1").arg(entry.name));
}

CheckedArchive checkArchiveFile(zip_t *za, const QString &archive)
{
    return checkedEntries(za, quint64(std::max<qint64>(0, QFileInfo(archive).size())));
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
    if (!isSafeName(name))
        return false;
    if (sameName(name, QLatin1String(kDatabaseName)) || isJournalOf(name, QLatin1String(kDatabaseName)))
        return true;
    for (const QString &layout : kLayoutFiles)
        if (sameName(name, layout))
            return true;
    const QFileInfo file(name);
    if (!file.completeBaseName().isEmpty() && kLayoutResourceSuffixes.contains(file.suffix(), Qt::CaseInsensitive))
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

QStringList WriteBackup(db::Database &live, const QString &dataDir, const QString &target)
{
    const QString databaseName = QFileInfo(live.path()).fileName();
    const QFileInfo targetInfo(target);
    const QString data = QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());

    // What killed backups left here goes first, and what killed restores left beside the
    // data folder (unless a restore is running in another program).
    RemoveBackupLeftovers(targetInfo.absolutePath());
    {
        const FolderLock lock(QFileInfo(data).absolutePath(), false);
        if (lock.locked())
            removeUnpackedLeftovers(data);
    }

    // The consistent copy and the new archive lie in a work folder beside the target until
    // the archive has passed its check; the lock tells other programs that the folder is in use.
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
    checkDatabase(copy);

    struct Item {
        QString name;
        QString path;
    };
    std::vector<Item> items{{databaseName, copy}};
    QStringList leftOut;
    // Plain files only: a pipe or device in the folder would block or make no sense.
    const QFileInfoList files = QDir(dataDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        if (sameName(name, databaseName) || isJournalOf(name, databaseName))
            continue;
        if (!IsDataFolderFile(name)) {   // a restore would not take it
            leftOut << name;
            continue;
        }
        items.push_back({name, file.absoluteFilePath()});
    }

    const QString packed = work.filePath(QStringLiteral("new.GGBK"));
    int code = 0;
    ZipPtr za(zip_open(QFile::encodeName(packed).constData(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!za)
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(packed, zipErrorText(code)));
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
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(packed, zipErrorText(za.get())));
    za.release();   // closed

    // The restore's own checks, and every entry read back against its checksum: an archive
    // that would not restore is no backup.
    {
        ZipPtr written = openArchive(packed);
        const CheckedArchive checked = checkArchiveFile(written.get(), packed);
        if (!checked.skipped.isEmpty())
            throw BackupError(Reason::CannotWrite, QStringLiteral("packed what a restore passes over: %1")
                                                       .arg(checked.skipped.join(QLatin1String(", "))));
        checkFolderNames(checked.taken, data);
        for (const Entry &entry : checked.taken)
            readEntry(written.get(), entry, {}, {});
    }
    // On disk before its name replaces the older archive's.
    {
        const int fd = ::open(QFile::encodeName(packed).constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!synced)
            throw writeFailure(packed, error);
    }
    if (!renamePath(packed, target))
        throw writeFailure(QStringLiteral("cannot move the archive to %1").arg(target), errno);
    syncFolder(targetInfo.absolutePath());
    for (const QString &name : std::as_const(leftOut))
        qWarning("backup: %s is nothing a data folder holds; left out", qPrintable(name));
    return leftOut;
}

QStringList CheckArchive(const QString &archive, QStringList *skipped)
{
    ZipPtr za = openArchive(archive);
    const CheckedArchive checked = checkArchiveFile(za.get(), archive);
    QStringList names;
    for (const Entry &entry : checked.taken)
        names << entry.name;
    if (skipped)
        *skipped = checked.skipped;
    return names;
}

QStringList RestoreBackup(const QString &archive, const QString &dataDir,
                          const std::function<void()> &closeConnection, const RestoreProgress &progress)
{
    const QString data = QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    const QString parent = QFileInfo(data).absolutePath();
    ZipPtr za = openArchive(archive);
    const CheckedArchive checked = checkArchiveFile(za.get(), archive);
    const std::vector<Entry> &entries = checked.taken;
    checkFolderNames(entries, data);

    const FolderLock lock(parent, true);
    recover(data);   // a swap that a crash interrupted is undone before another starts
    checkRoom(parent, entries);

    // Unpack beside the data folder, so that the swap is a rename on one file system. The
    // folder is removed here on failure; a crash leaves it to RecoverInterruptedRestore.
    QTemporaryDir made(data + QStringLiteral(".restore-XXXXXX"));
    if (!made.isValid())
        throw writeFailure(QStringLiteral("cannot write beside %1").arg(data), errno);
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
        NewFile list(paths::joinBare(fresh, kRestoredList));
        const QByteArray listed = restored.join(QLatin1Char('\n')).toUtf8();
        list.write(listed.constData(), listed.size());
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
    return checked.skipped;
}

}  // namespace backup
