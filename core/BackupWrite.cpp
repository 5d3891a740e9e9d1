// The backup: a consistent copy of the database and the data folder's files packed into
// a new archive, checked as a restore checks it before it takes the archive's name.
#include "uBackup.h"

#include "BackupShared.h"
#include "DateTime.h"
#include "uPub.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>

namespace backup {

using namespace detail;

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

}  // namespace backup
