/*
 * Makes the replacement of program files recoverable after a crash. The apply writes each new file
 * under a hidden .qvnew name and writes a checksummed journal holding the target version and each
 * file with whether an old one existed; swapIn then keeps the old file as .qvold and renames the
 * new one over the target. After the commit dropBackups removes the copies. At the next start
 * RecoverInterruptedApply, under UpdateLock, compares the database's installed version with the
 * journal's: equal keeps the new files, otherwise undoSwaps restores the old ones, and in both
 * cases leftovers are then cleared.
 */
#include "UpdateJournal.h"

#include "Db.h"
#include "Gbk.h"
#include "Paths.h"
#include "UpdateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

namespace {

// The journal's first line; an earlier release wrote "QVUPDATE 1" and no checksum.
const QByteArray kJournalHeader = "QVUPDATE 2";
// A journal with this header has no checksum line; it is accepted but marked unchecked, and
// recovery then never deletes targets.
const QByteArray kLegacyHeader = "QVUPDATE 1";
const QByteArray kChecksumTag = "sha256 ";

QString journalPath(const QString &folder)
{
    return paths::withSlash(folder) + QLatin1String(kJournalFile);
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// QFileInfo::exists follows links and reports a dangling one as missing; the lstat check still
// counts it.
bool exists(const QString &path)
{
    return QFileInfo::exists(path) || isSymLink(path);
}

QByteArray checksum(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The journal's lines (header, version, files) and, for the current form, a last line
// with the checksum of everything before it. False when any of it does not check.
bool parseJournal(const QByteArray &bytes, Journal &journal)
{
    // A complete journal ends with a newline, so the split leaves an empty last part; its absence
    // means the file was cut short, and the journal is refused.
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 3 || !lines.last().isEmpty())
        return false;
    lines.removeLast();
    if (lines[0] == kJournalHeader) {
        const QByteArray &sum = lines.last();
        // body is everything before the checksum line, including the newline ending the line
        // before it, which is exactly what writeJournal hashed.
        const qsizetype body = bytes.size() - sum.size() - 1;
        if (!sum.startsWith(kChecksumTag) || sum.mid(kChecksumTag.size()) != checksum(bytes.left(body)))
            return false;
        lines.removeLast();
        journal.checked = true;
    } else if (lines[0] == kLegacyHeader) {
        journal.checked = false;
    } else {
        return false;
    }
    // After the checksum line is dropped, a header and a version line must remain; a journal with
    // no files is accepted.
    if (lines.size() < 2 || !lines[1].startsWith("version "))
        return false;
    // Skips the eight bytes of "version "; the rest stays raw bytes, compared later with the
    // GBK-encoded installed version.
    journal.version = lines[1].mid(8);
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // Each file line is "0" or "1", a tab, then the name. Names that paths::isBareName
        // rejects, and the updater's own working names, are refused, so recovery never renames
        // outside the folder or over its own files.
        if (line.size() < 3 || (line[0] != '0' && line[0] != '1') || line[1] != '\t')
            return false;
        PlannedFile f{QString::fromUtf8(line.mid(2)), line[0] == '1'};
        if (!paths::isBareName(f.name) || isWorkingName(f.name))
            return false;
        journal.files.append(f);
    }
    return true;
}

// The staging folder and its subfolders, where killed downloads leave partial files;
// none when the staging folder is a link.
QStringList stagingFolders(const QString &folder)
{
    // Only the staging folder and its CLIENT and SQL subfolders are searched; a link among them is
    // skipped, so removals never follow it.
    const QString staging = folder + QStringLiteral("NetUpdate");
    if (isSymLink(staging))
        return {};
    QStringList folders{staging};
    for (const char *sub : {"CLIENT", "SQL"}) {
        const QString path = staging + QLatin1Char('/') + QLatin1String(sub);
        if (!isSymLink(path))
            folders << path;
    }
    return folders;
}

// What killed applies and downloads leave when no journal names them: new files never
// renamed, old copies of a finished apply, a journal never put in place, the lock file,
// partly downloaded files. Full paths.
QStringList leftovers(const QString &folder)
{
    QStringList found;
    // Hidden is needed because the working names begin with a dot.
    const auto add = [&found](const QString &dir, const QStringList &patterns) {
        for (const QString &name : QDir(dir).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System))
            found << dir + QLatin1Char('/') + name;
    };
    // The lock file is listed too; the caller skips it when removing.
    add(QDir(folder).path(), {QStringLiteral(".*.qvnew"), QStringLiteral(".*.qvold"),
                              QLatin1String(kJournalFile) + QStringLiteral(".tmp"), QLatin1String(kLockFile)});
    for (const QString &staging : stagingFolders(folder))
        add(staging, {QStringLiteral(".*.part"), QStringLiteral("UpdateCnt.txt.part"), QStringLiteral("NowUpLoad.txt.part")});
    return found;
}

}  // namespace

bool isWorkingName(const QString &name)
{
    // Compared without case, so a name differing from the journal or lock only in case is still
    // treated as a working name.
    for (const char *own : {kJournalFile, kLockFile})
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return true;
    if (name.compare(QLatin1String(kJournalFile) + QStringLiteral(".tmp"), Qt::CaseInsensitive) == 0)
        return true;
    // The suffix forms need a leading dot, as freshPath and backupPath add one: ".a.exe.qvnew" is
    // a working name, "a.exe.qvnew" is not.
    if (!name.startsWith(QLatin1Char('.')))
        return false;
    for (const char *suffix : {".qvold", ".qvnew", ".part"})
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    return false;
}

QString freshPath(const QString &folder, const QString &name)
{
    // For folder "/opt/p/" and name "a.exe": "/opt/p/.a.exe.qvnew".
    return paths::withSlash(folder) + QLatin1Char('.') + name + QStringLiteral(".qvnew");
}

QString backupPath(const QString &folder, const QString &name)
{
    return paths::withSlash(folder) + QLatin1Char('.') + name + QStringLiteral(".qvold");
}

QString writeJournal(const QString &folder, const Journal &journal)
{
    QByteArray bytes = kJournalHeader + "\nversion " + journal.version + '\n';
    for (const PlannedFile &f : journal.files)
        bytes += (f.hadOld ? "1\t" : "0\t") + f.name.toUtf8() + '\n';
    // The checksum covers the header, the version and every file line, and is written as the last
    // line, where parseJournal looks for it.
    bytes += kChecksumTag + checksum(bytes) + '\n';
    // Written and synced under a temporary name, then renamed over the journal, so a reader sees
    // either the old state or a complete journal; the folder sync makes the rename durable.
    const QString temporary = journalPath(folder) + QStringLiteral(".tmp");
    QString error;
    std::unique_ptr<NewFile> file = NewFile::create(temporary, error);
    if (!file)
        return error;
    if (file->write(bytes) != bytes.size())
        return file->errorString();
    error = file->finish();
    if (!error.isEmpty())
        return error;
    if (::rename(native(temporary).constData(), native(journalPath(folder)).constData()) != 0)
        return fileErrorText(journalPath(folder), errno);
    if (!syncFolder(folder))
        return fileErrorText(folder, errno);
    return QString();
}

void removeJournal(const QString &folder)
{
    ::unlink(native(journalPath(folder)).constData());
    syncFolder(folder);
}

QString swapIn(const QString &folder, const PlannedFile &file)
{
    const QByteArray target = native(paths::withSlash(folder) + file.name);
    const QByteArray backup = native(backupPath(folder, file.name));
    // A stale backup is removed first so that link can create the name.
    if (file.hadOld) {
        ::unlink(backup.constData());
        // A second link keeps the target in place throughout; where links cannot be
        // made, the old file moves aside.
        if (::link(target.constData(), backup.constData()) != 0 && ::rename(target.constData(), backup.constData()) != 0)
            return ioErrorText(errno);
    }
    // rename replaces the target in one step; a file with no old one is simply renamed in.
    if (::rename(native(freshPath(folder, file.name)).constData(), target.constData()) != 0)
        return ioErrorText(errno);
    return QString();
}

// Restores the state before the apply, whether it stopped before, during or after the swaps.
void undoSwaps(const QString &folder, const QVector<PlannedFile> &files, bool keepNewTargets)
{
    for (const PlannedFile &f : files) {
        const QString target = paths::withSlash(folder) + f.name;
        const QString fresh = freshPath(folder, f.name);
        const QString backup = backupPath(folder, f.name);
        // Renaming the backup back over the target restores the old file, whether the new one was
        // renamed in or the target is still the old file's second link.
        if (f.hadOld) {
            if (exists(backup))
                ::rename(native(backup).constData(), native(target).constData());
        } else if (!keepNewTargets && !exists(fresh)) {
            ::unlink(native(target).constData());   // the new file was renamed in
        }
        ::unlink(native(fresh).constData());
    }
    syncFolder(folder);
}

void dropBackups(const QString &folder, const QVector<PlannedFile> &files)
{
    // After the commit only the copies go; the targets, now the new files, stay.
    for (const PlannedFile &f : files) {
        ::unlink(native(backupPath(folder, f.name)).constData());
        ::unlink(native(freshPath(folder, f.name)).constData());
    }
    syncFolder(folder);
}

UpdateLock::~UpdateLock()
{
    unlock();
}

bool UpdateLock::tryLock(const QString &folder)
{
    // Already held by this object: true without opening again.
    if (m_fd >= 0)
        return true;
    const QString path = paths::withSlash(folder) + QLatin1String(kLockFile);
    // The holder removes the file when it gives the lock up: a lock taken on a file that
    // is no longer the one under the name is given up and taken again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // No O_EXCL, since the file may already exist for another holder; O_NOFOLLOW refuses a
        // link at the name.
        const int fd = ::open(native(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // LOCK_NB: when another process holds the lock, false at once instead of waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        struct stat held {}, named {};
        // The holder unlinks the file before releasing, so a process that opened the old file and
        // then gets the lock finds a different inode under the name and tries again, three times
        // at most.
        if (::fstat(fd, &held) == 0 && ::lstat(native(path).constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            m_fd = fd;
            m_path = path;
            return true;
        }
        ::close(fd);
    }
    return false;
}

void UpdateLock::unlock()
{
    if (m_fd < 0)
        return;
    ::unlink(native(m_path).constData());   // while still held
    ::close(m_fd);                          // releases the lock
    m_fd = -1;
}

// Returns text only for a journal that cannot be read; no work to do, a lock held elsewhere or a
// database error give an empty string and leave the files for a later run.
QString RecoverInterruptedApply(const QString &programFolder, db::Database *openDatabase, UpdateLock *heldLock)
{
    const QString folder = paths::withSlash(programFolder);
    const bool journaled = exists(journalPath(folder));
    if (!journaled && leftovers(folder).isEmpty())
        return QString();
    UpdateLock ownLock;
    // A lock passed in is taken on the caller's object, so the caller keeps it after this returns.
    UpdateLock &lock = heldLock ? *heldLock : ownLock;
    if (!lock.tryLock(folder))
        return QString();
    if (journaled) {
        Journal journal;
        QFile file(journalPath(folder));
        if (isSymLink(file.fileName()) || !file.open(QIODevice::ReadOnly) || !parseJournal(file.read(64 * 1024), journal))
            return QStringLiteral("升级日志文件%1已损坏，无法判断上次升级是否完成。\n"
                                  "程序没有改动它和上次升级留下的文件，请联系软件供应商处理。")
                .arg(QDir::toNativeSeparators(file.fileName()));
        QByteArray installed;
        try {
            std::unique_ptr<db::Database> own;
            db::Database *d = openDatabase;
            if (!d) {
                own = db::Database::open(folder + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey());
                d = own.get();
            }
            installed = gbk::encode(d->scalar(QStringLiteral("select ClientVer from main.TPara")).toString());
        } catch (const db::DbError &) {
            return QString();
        }
        // Equal versions mean the version stamp was committed, so the new files are kept;
        // otherwise the old ones return, and an unchecked journal keeps new targets in place.
        if (installed == journal.version)
            dropBackups(folder, journal.files);
        else
            undoSwaps(folder, journal.files, !journal.checked);
        // Removed only after the files are settled, so a crash during the undo or the drop repeats
        // it at the next start.
        removeJournal(folder);
    }
    // The lock file is skipped because the lock is still held on it; unlock removes it.
    for (const QString &path : leftovers(folder))
        if (path != folder + QLatin1String(kLockFile))
            QFile::remove(path);
    return QString();
}

}  // namespace update
