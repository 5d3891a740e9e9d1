// The backup: a consistent copy of the database and the data folder's files packed into
// a new archive, checked as a restore checks it before it takes the archive's name.
#include "uBackup.h"

#include "BackupShared.h"
#include "DateTime.h"
#include "uPub.h"

#include "Db.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace backup {

using namespace detail;

namespace {

// How far the backup is: the files are packed (the first half), then the new archive is
// read back (the second half). Once the caller has said stop, every later call says so.
class Progress {
public:
    explicit Progress(const BackupProgress &report) : m_report(report) {}
    bool report(double part)
    {
        if (!m_stopped && m_report && !m_report(part))
            m_stopped = true;
        return !m_stopped;
    }
    void orStop(double part)
    {
        if (!report(part))
            throw BackupError(Reason::Cancelled, QStringLiteral("cancelled"));
    }
    bool stopped() const { return m_stopped; }

private:
    const BackupProgress &m_report;
    bool m_stopped = false;
};

// The packing of the files: the bytes read so far (for the progress, and for the room the
// archive needs when the disk fills), and the file that could not be read, if one.
struct Packing {
    explicit Packing(Progress &report) : progress(report) {}
    Progress &progress;
    quint64 total = 0;
    quint64 read = 0;
    QString unreadable;
    int readError = 0;
    double part() const { return total ? double(read) / double(total) : 0.0; }
};

// One file of the data folder as the archive writer reads it: counted as it is read,
// and failing the writer once 取消 was pressed.
struct FileFeed {
    FileFeed(Packing *packing, const QString &path, quint64 size, time_t modified)
        : packing(packing), path(path), size(size), modified(modified)
    {
        zip_error_init(&error);
    }
    ~FileFeed() { zip_error_fini(&error); }
    Packing *packing;
    QString path;
    quint64 size;
    time_t modified;
    int fd = -1;
    quint64 done = 0;
    zip_error_t error;
};

zip_int64_t feedFile(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *feed = static_cast<FileFeed *>(state);
    auto failed = [feed](int code, int system) {
        zip_error_set(&feed->error, code, system);
        if (code != ZIP_ER_CANCELLED && feed->packing->unreadable.isEmpty()) {
            feed->packing->unreadable = feed->path;
            feed->packing->readError = system;
        }
        return zip_int64_t(-1);
    };
    switch (command) {
    case ZIP_SOURCE_OPEN:
        feed->fd = ::open(QFile::encodeName(feed->path).constData(), O_RDONLY | O_CLOEXEC);
        feed->done = 0;
        return feed->fd < 0 ? failed(ZIP_ER_OPEN, errno) : 0;
    case ZIP_SOURCE_READ: {
        // Never more than the size given to the writer, should the file grow meanwhile.
        const size_t wanted = size_t(std::min<quint64>(length, feed->size - feed->done));
        ssize_t n;
        do
            n = ::read(feed->fd, data, wanted);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return failed(ZIP_ER_READ, errno);
        feed->done += quint64(n);
        Packing &packing = *feed->packing;
        packing.read += quint64(n);
        if (!packing.progress.report(packing.part() / 2))
            return failed(ZIP_ER_CANCELLED, 0);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        if (feed->fd >= 0)
            ::close(feed->fd);
        feed->fd = -1;
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &feed->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = feed->size;
        st->mtime = feed->modified;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&feed->error, data, length);
    case ZIP_SOURCE_FREE:
        if (feed->fd >= 0)
            ::close(feed->fd);
        delete feed;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&feed->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The folder beside the target that holds the database copy and the new archive until the
// archive has passed its check; removed with whatever it holds.
class WorkFolder {
public:
    explicit WorkFolder(const QString &beside)
    {
        QByteArray name = QFile::encodeName(beside + QStringLiteral("/.backup-XXXXXX"));
        if (!::mkdtemp(name.data()))
            throw writeFailure(QStringLiteral("cannot write in %1").arg(beside), errno);
        m_path = QFile::decodeName(name);
    }
    ~WorkFolder() { QDir(m_path).removeRecursively(); }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
};

// The disk of the target filled up. What the new archive needs is known once it is
// written whole; before that, it is what was written when the disk filled (the room the
// disk had less the copy) in the proportion of the files read so far.
// Before any file was read, the files' own size stands for it.
BackupError noRoom(const QString &what, int error, BackupError::Room room, const Packing &packing,
                   std::optional<quint64> archiveSize)
{
    if (archiveSize) {
        room.archive = *archiveSize;
    } else {
        const quint64 written = room.free > room.copy ? room.free - room.copy : 0;
        const double part = packing.part();
        room.archive = packing.read == 0 || part < 0.02 ? std::max(written, packing.total)
                                                        : std::max(written, quint64(double(written) / part));
    }
    BackupError failure(Reason::NoSpace, QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))), error);
    failure.setRoom(room);
    return failure;
}

bool isNoRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// What a check of the new archive found, as the reason the backup was not made.
BackupError checkFailure(const BackupError &found)
{
    BackupError failure(Reason::CheckFailed, QStringLiteral("the new archive fails its check: %1").arg(found.detail()));
    failure.setCause(found.reason());
    return failure;
}

}  // namespace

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

QStringList WriteBackup(const QString &databaseFile, const QString &dataDir, const QString &target,
                        const BackupProgress &report)
{
    const QString databaseName = QFileInfo(databaseFile).fileName();
    const QFileInfo targetInfo(target);
    const QString targetFolder = targetInfo.absolutePath();
    const QString data = QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    Progress progress(report);
    progress.orStop(0);

    // What killed backups left here goes first, and what killed restores left beside the
    // data folder (unless a restore is running in another program).
    RemoveBackupLeftovers(targetFolder);
    {
        const FolderLock lock(QFileInfo(data).absolutePath(), false);
        if (lock.locked())
            removeUnpackedLeftovers(data);
    }

    // The room the target's disk has; the older archive of the name keeps its own until
    // the new one has passed its check.
    BackupError::Room room;
    room.free = quint64(std::max<qint64>(0, freeRoom(targetFolder)));
    room.older = targetInfo.isFile() ? quint64(targetInfo.size()) : 0;
    room.copy = quint64(std::max<qint64>(0, QFileInfo(databaseFile).size()));

    struct Item {
        QString name;
        QString path;
        quint64 size;
        time_t modified;
    };
    auto itemOf = [](const QString &name, const QFileInfo &file) {
        return Item{name, file.absoluteFilePath(), quint64(file.size()), time_t(file.lastModified().toSecsSinceEpoch())};
    };
    std::vector<Item> items;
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
        items.push_back(itemOf(name, file));
    }
    Packing packing(progress);
    packing.total = room.copy;
    for (const Item &item : items)
        packing.total += item.size;

    // The lock on the work folder tells other programs that it is in use.
    const WorkFolder work(targetFolder);
    const FolderLock workLock(work.path(), true);
    const QString copy = work.filePath(databaseName);
    try {
        // A connection of our own: the program's may be in use on another thread.
        std::unique_ptr<db::Database> source = db::Database::open(databaseFile, db::Database::configuredKey());
        source->backupTo(copy);
    } catch (const db::DbError &e) {
        if (e.code() == 13)   // SQLITE_FULL
            throw noRoom(QStringLiteral("database copy"), ENOSPC, room, packing, std::nullopt);
        throw BackupError(e.isBusy() ? Reason::Busy : Reason::CannotRead,
                          QStringLiteral("database copy failed: %1").arg(e.message()));
    }
    try {
        checkDatabase(copy);
    } catch (const BackupError &e) {
        throw checkFailure(e);
    }
    progress.orStop(0);
    items.insert(items.begin(), itemOf(databaseName, QFileInfo(copy)));
    packing.total = packing.total - room.copy + items.front().size;
    room.copy = items.front().size;

    const QString packed = work.filePath(QStringLiteral("new.GGBK"));
    int code = 0;
    ZipPtr za(zip_open(QFile::encodeName(packed).constData(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!za)
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(packed, zipErrorText(code)));
    for (const Item &item : items) {
        auto *feed = new FileFeed(&packing, item.path, item.size, item.modified);
        zip_source_t *source = zip_source_function(za.get(), feedFile, feed);
        if (!source) {
            delete feed;
            throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(item.path, zipErrorText(za.get())));
        }
        if (zip_file_add(za.get(), item.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(item.name, zipErrorText(za.get())));
        }
    }
    if (zip_close(za.get()) < 0) {
        if (progress.stopped())
            throw BackupError(Reason::Cancelled, QStringLiteral("cancelled"));
        if (!packing.unreadable.isEmpty())
            throw BackupError(Reason::CannotRead, QStringLiteral("cannot read %1: %2").arg(packing.unreadable, zipErrorText(za.get())),
                              packing.readError);
        const int system = zip_error_code_system(zip_get_error(za.get()));
        if (isNoRoom(system))
            throw noRoom(packed, system, room, packing, std::nullopt);
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(packed, zipErrorText(za.get())), system);
    }
    za.release();   // closed

    // The restore's own checks, and every entry read back against its checksum: an archive
    // that would not restore is no backup.
    try {
        ZipPtr written = openArchive(packed);
        const CheckedArchive checked = checkedEntries(written.get());
        if (!checked.skipped.isEmpty())
            throw BackupError(Reason::UnsafeEntry, QStringLiteral("packed what a restore passes over: %1")
                                                       .arg(checked.skipped.join(QLatin1String(", "))));
        checkFolderNames(checked.taken, data);
        quint64 total = 0;
        for (const Entry &entry : checked.taken)
            total += entry.size;
        quint64 read = 0;
        auto readBack = [&](quint64 bytes) {
            read += bytes;
            progress.orStop(0.5 + 0.5 * (total ? double(read) / double(total) : 1.0));
        };
        for (const Entry &entry : checked.taken)
            readEntry(written.get(), entry, {}, readBack);
    } catch (const BackupError &e) {
        if (e.reason() == Reason::Cancelled)
            throw;
        throw checkFailure(e);
    }
    // On disk before its name replaces the older archive's.
    {
        const int fd = ::open(QFile::encodeName(packed).constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!synced && isNoRoom(error))
            throw noRoom(packed, error, room, packing, quint64(QFileInfo(packed).size()));
        if (!synced)
            throw writeFailure(packed, error);
    }
    // 取消 until here; from here on the backup is made.
    progress.orStop(1);
    if (!renamePath(packed, target))
        throw writeFailure(QStringLiteral("cannot move the archive to %1").arg(target), errno);
    syncFolder(targetFolder);
    for (const QString &name : std::as_const(leftOut))
        qWarning("backup: %s is nothing a data folder holds; left out", qPrintable(name));
    return leftOut;
}

}  // namespace backup
