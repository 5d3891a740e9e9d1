// What the backup (BackupWrite.cpp), the archive check (BackupCheck.cpp) and the restore
// (BackupRestore.cpp) share; the interface is uBackup.h.
#pragma once

#include "uBackup.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace backup::detail {

using Reason = BackupError::Reason;

// The restored folder's own list of the files it brought, kept in it until the swap is
// committed: what else lies in the data folder then came from the old one.
extern const QString kRestoredList;
// The attachment store: always a folder of the data folder, even while it is missing.
extern const QString kAttachmentFolder;

// The test probe of SetFreeSpaceProbe; empty for the real disk.
extern std::function<qint64(const QString &)> g_freeSpace;
// The room left on the disk that holds folder (the probe's answer while one is set);
// below 0 when unknown.
qint64 freeRoom(const QString &folder);

// ---- syncing: a rename is durable only once the renamed entry's data and the folder
// holding the name are on disk.
bool syncPath(const QString &path, SyncKind kind);
void syncFolder(const QString &path);

// A write that failed: for want of room on the disk (blocks, file slots or quota) it is
// said so, since the user can do something about it.
BackupError writeFailure(const QString &what, int error);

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
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool locked() const { return m_locked; }

private:
    int m_fd;
    bool m_locked = false;
};

bool sameName(const QString &a, const QString &b);
// A journal file of the database: stale once the database beside it is replaced, and
// never part of a consistent copy.
bool isJournalOf(const QString &name, const QString &database);

// Plain rename of a file or folder (POSIX rename; the target must not be a
// non-empty folder).
bool renamePath(const QString &from, const QString &to);

// ---- archives
QString zipErrorText(zip_t *za);
QString zipErrorText(int code);

struct ZipCloser {
    void operator()(zip_t *za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct Entry {
    zip_uint64_t index;
    QString name;
    zip_uint64_t size;
};

// The entries of an archive that a restore takes, and the names of those it passes over.
struct CheckedArchive {
    std::vector<Entry> taken;
    QStringList skipped;
};

// ---- the archive check (BackupCheck.cpp)
ZipPtr openArchive(const QString &archive);
// Every entry, checked as CheckArchive describes; throws on the first entry that cannot
// be restored safely.
CheckedArchive checkedEntries(zip_t *za);
// A file named as a folder of the data folder would take that folder's place (and the
// folder would be dropped with the old data folder).
void checkFolderNames(const std::vector<Entry> &entries, const QString &data);
// Opens with the key, passes the integrity check and is this system's database.
void checkDatabase(const QString &path);
// Reads one entry through, verifying its size and checksum, and hands its bytes to sink
// as they come. unpacked counts the bytes read (of all entries) for the progress.
void readEntry(zip_t *za, const Entry &entry, const std::function<void(const char *, qint64)> &sink,
               const std::function<void(quint64)> &unpacked);

// ---- the restore (BackupRestore.cpp)
// Unpacked folders of killed restores, when no swap is half done.
void removeUnpackedLeftovers(const QString &data);

}  // namespace backup::detail
