#include "UpdateJournal.h"

#include "Db.h"
#include "Gbk.h"
#include "Paths.h"
#include "UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace update {

namespace {

const char *const kLockFile = ".qvupdate.lock";
const QByteArray kJournalHeader = "QVUPDATE 1";

QString journalPath(const QString &folder)
{
    return paths::withSlash(folder) + QLatin1String(kJournalFile);
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path) || isSymLink(path);
}

bool parseJournal(const QByteArray &bytes, Journal &journal)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 3 || lines[0] != kJournalHeader || !lines[1].startsWith("version ") || !lines.last().isEmpty())
        return false;
    journal.version = lines[1].mid(8);
    for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.size() < 3 || (line[0] != '0' && line[0] != '1') || line[1] != '\t')
            return false;
        PlannedFile f{QString::fromUtf8(line.mid(2)), line[0] == '1'};
        if (!paths::isBareName(f.name))
            return false;
        journal.files.append(f);
    }
    return true;
}

// What killed applies leave when no journal names them: new files never renamed, old
// copies of a finished apply, a journal never put in place.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.qvnew"), QStringLiteral(".*.qvold"),
                                   QLatin1String(kJournalFile) + QStringLiteral(".tmp")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace

QString freshPath(const QString &folder, const QString &name)
{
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
    if (file.hadOld) {
        ::unlink(backup.constData());
        // A second link keeps the target in place throughout; where links cannot be
        // made, the old file moves aside.
        if (::link(target.constData(), backup.constData()) != 0 && ::rename(target.constData(), backup.constData()) != 0)
            return ioErrorText(errno);
    }
    if (::rename(native(freshPath(folder, file.name)).constData(), target.constData()) != 0)
        return ioErrorText(errno);
    return QString();
}

void undoSwaps(const QString &folder, const QVector<PlannedFile> &files)
{
    for (const PlannedFile &f : files) {
        const QString target = paths::withSlash(folder) + f.name;
        const QString fresh = freshPath(folder, f.name);
        const QString backup = backupPath(folder, f.name);
        if (f.hadOld) {
            if (exists(backup))
                ::rename(native(backup).constData(), native(target).constData());
        } else if (!exists(fresh)) {
            ::unlink(native(target).constData());   // the new file was renamed in
        }
        ::unlink(native(fresh).constData());
    }
    syncFolder(folder);
}

void dropBackups(const QString &folder, const QVector<PlannedFile> &files)
{
    for (const PlannedFile &f : files) {
        ::unlink(native(backupPath(folder, f.name)).constData());
        ::unlink(native(freshPath(folder, f.name)).constData());
    }
    syncFolder(folder);
}

UpdateLock::~UpdateLock()
{
    if (m_fd >= 0)
        ::close(m_fd);   // releases the lock
}

bool UpdateLock::tryLock(const QString &folder)
{
    const QByteArray path = native(paths::withSlash(folder) + QLatin1String(kLockFile));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

void RecoverInterruptedApply(const QString &programFolder, db::Database *openDatabase)
{
    const QString folder = paths::withSlash(programFolder);
    const bool journaled = exists(journalPath(folder));
    if (!journaled && leftovers(folder).isEmpty())
        return;
    UpdateLock lock;
    if (!lock.tryLock(folder))
        return;
    if (journaled) {
        Journal journal;
        QFile file(journalPath(folder));
        if (isSymLink(file.fileName()) || !file.open(QIODevice::ReadOnly) || !parseJournal(file.read(64 * 1024), journal))
            return;
        QByteArray installed;
        try {
            std::unique_ptr<db::Database> own;
            db::Database *d = openDatabase;
            if (!d) {
                own = db::Database::open(folder + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey());
                d = own.get();
            }
            installed = gbk::encode(d->scalar(QStringLiteral("select ClientVer from TPara")).toString());
        } catch (const db::DbError &) {
            return;
        }
        if (installed == journal.version)
            dropBackups(folder, journal.files);
        else
            undoSwaps(folder, journal.files);
        removeJournal(folder);
    }
    for (const QString &name : leftovers(folder))
        QFile::remove(folder + name);
}

}  // namespace update
