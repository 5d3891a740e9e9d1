// The restore: an archive unpacked beside the data folder and swapped in, and the
// start-up step that finishes or undoes a swap that a crash interrupted.
#include "uBackup.h"

#include "BackupShared.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <sys/statvfs.h>

namespace backup {

namespace detail {

namespace {

// Room kept free on the disk beyond what the entries need.
const qint64 kSpareRoom = qint64(16) << 20;

std::function<void(SwapStep)> g_swapHook;

void reached(SwapStep step)
{
    if (g_swapHook)
        g_swapHook(step);
}

// Every file unpacked into the folder, with the folder, in one call however many files
// there are (an fsync per file costs seconds per thousand).
void syncUnpacked(const QString &folder)
{
    if (!syncPath(folder, SyncKind::FileSystem))
        throw writeFailure(QStringLiteral("cannot sync %1").arg(folder), errno);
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

// What the restore writes, counted against the room on the disk. Before the first byte
// is written the disk must hold every entry by its declared size, with room to spare; while
// the entries are unpacked the room left is asked again at each file and every
// kRoomProbeStep bytes, and the restore stops once the rest no longer fits (another
// program may be writing to the disk too). A file takes whole blocks, one at least however
// small it is, and a slot for its name.
class RoomMeter {
public:
    RoomMeter(const QString &folder, const std::vector<Entry> &entries) : m_folder(folder)
    {
        const QStorageInfo disk(folder);
        m_block = disk.blockSize() > 0 ? quint64(disk.blockSize()) : 4096;
        m_needed = blocksOf(0);   // the list of restored files
        quint64 files = 2;        // that list and the folder
        for (const Entry &entry : entries) {
            if (isJournalOf(entry.name, QLatin1String(kDatabaseName)))
                continue;   // dropped, never written
            m_needed += blocksOf(entry.size);
            ++files;
        }
        check();
        struct statvfs fileSlots;
        if (!g_freeSpace && ::statvfs(QFile::encodeName(folder).constData(), &fileSlots) == 0 && fileSlots.f_files > 0 &&
            quint64(fileSlots.f_favail) < files)
            throw BackupError(Reason::NoSpace, QStringLiteral("%1 files to write, room for %2").arg(files).arg(fileSlots.f_favail));
    }

    // A new file begins.
    void nextFile()
    {
        if (m_inFile)
            m_filesWritten += blocksOf(m_fileBytes);
        m_inFile = true;
        m_fileBytes = 0;
        m_written = m_filesWritten;
        check();
    }
    void wrote(quint64 bytes)
    {
        m_fileBytes += bytes;
        m_written = m_filesWritten + m_fileBytes;
        m_sinceCheck += bytes;
        if (m_sinceCheck >= kRoomProbeStep)
            check();
    }

private:
    static constexpr quint64 kRoomProbeStep = quint64(16) << 20;

    quint64 blocksOf(quint64 bytes) const { return std::max<quint64>(1, (bytes + m_block - 1) / m_block) * m_block; }
    void check()
    {
        m_sinceCheck = 0;
        const qint64 available = freeRoom(m_folder);
        // The file being written may hold one block more than its bytes.
        const quint64 rest = m_needed > m_written ? m_needed - m_written : 0;
        if (available >= 0 && quint64(available) + (m_written ? m_block : 0) < rest + quint64(kSpareRoom))
            throw BackupError(Reason::NoSpace, QStringLiteral("%1 bytes still to write, %2 free").arg(rest).arg(available));
    }

    QString m_folder;
    quint64 m_block = 4096;
    quint64 m_needed = 0;
    quint64 m_filesWritten = 0;   // in whole blocks
    quint64 m_fileBytes = 0;      // of the file being written
    bool m_inFile = false;
    quint64 m_written = 0;
    quint64 m_sinceCheck = 0;
};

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

}  // namespace

void removeUnpackedLeftovers(const QString &data)
{
    if (!QFileInfo(data).isDir() || !siblings(data, QStringLiteral("old")).isEmpty())
        return;
    const QString parent = QFileInfo(data).absolutePath();
    for (const QString &fresh : siblings(data, QStringLiteral("restore")))
        QDir(parent + QLatin1Char('/') + fresh).removeRecursively();
}

namespace {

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

}  // namespace detail

using namespace detail;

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

QStringList RestoreBackup(const QString &archive, const QString &dataDir,
                          const std::function<void()> &closeConnection, const RestoreProgress &progress)
{
    const QString data = QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    const QString parent = QFileInfo(data).absolutePath();
    ZipPtr za = openArchive(archive);
    const CheckedArchive checked = checkedEntries(za.get());
    const std::vector<Entry> &entries = checked.taken;
    checkFolderNames(entries, data);

    const FolderLock lock(parent, true);
    recover(data);   // a swap that a crash interrupted is undone before another starts
    RoomMeter room(parent, entries);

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
    auto counted = [&](quint64 bytes) {
        written += bytes;
        if (progress)
            progress(written, total);
    };
    auto unpacked = [&](quint64 bytes) {
        room.wrote(bytes);
        counted(bytes);
    };
    QStringList restored;
    try {
        for (const Entry &entry : entries) {
            if (isJournalOf(entry.name, QLatin1String(kDatabaseName))) {
                counted(entry.size);
                continue;   // never part of a consistent copy; would be replayed into the database
            }
            const QString name = sameName(entry.name, QLatin1String(kDatabaseName))
                ? QString::fromLatin1(kDatabaseName)
                : entry.name;
            room.nextFile();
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
