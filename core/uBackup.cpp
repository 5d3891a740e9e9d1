// What the backup, the archive check and the restore share: the error, names, syncing,
// locks and archive handles.
#include "uBackup.h"

#include "BackupShared.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/statvfs.h>

namespace backup {

// The detail passes through std::string as UTF-8, which detail() decodes back unchanged.
BackupError::BackupError(Reason reason, const QString &detail, int systemError)
    : std::runtime_error(detail.toStdString()), m_reason(reason), m_systemError(systemError)
{
}

namespace detail {

namespace {

const QStringList kJournalSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                      QStringLiteral("-shm")};

// Empty means the real SystemSync is used.
SyncCall g_sync;

}  // namespace

const QString kRestoredList = QStringLiteral(".restored-files");
// Empty means freeRoom asks the disk through statvfs.
std::function<qint64(const QString &)> g_freeSpace;

// Opens with O_DIRECTORY, so only folders can be synced; a file path fails the open and returns
// false. errno is saved across close so the caller sees the sync's error, not the close's.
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

// A full disk or an exceeded quota becomes NoSpace; any other errno becomes CannotWrite. The text
// reads "what: system message".
BackupError writeFailure(const QString &what, int error)
{
    const QString text = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
    if (error == ENOSPC || error == EDQUOT)
        return BackupError(Reason::NoSpace, text, error);
    return BackupError(Reason::CannotWrite, text, error);
}

qint64 freeRoom(const QString &folder)
{
    if (g_freeSpace)
        return g_freeSpace(folder);
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return -1;
    // Blocks free to unprivileged users times the fragment size, e.g. 1000 blocks of 4096 bytes
    // give 4096000; -1 when statvfs fails.
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

void syncFolder(const QString &path)
{
    // The result is ignored: a failed folder sync does not stop the caller.
    syncPath(path, SyncKind::Entry);
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Case is ignored, so "zydb.dat-wal" counts as a journal of "ZYDB.dat".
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

bool renamePath(const QString &from, const QString &to)
{
    // On POSIX, rename replaces an existing file at the target in one step.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace detail

using namespace detail;

int SystemSync(int fd, SyncKind kind)
{
    // FileSystem syncs the whole file system holding fd; Entry syncs only fd itself.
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

}  // namespace backup
