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
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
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

        hasDatabase = hasDatabase || sameName(name, QLatin1String(kDatabaseName));
        entries.push_back({i, name, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
    }
    if (!hasDatabase)
        throw BackupError(Reason::NoDatabase, QStringLiteral("the archive holds no %1").arg(QLatin1String(kDatabaseName)));
    return entries;
}

// Copies one entry into a new file; the checksum is verified as the entry is read.
void extractEntry(zip_t *za, const Entry &entry, const QString &path)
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
        if (out.write(buffer.data(), n) != n)
            throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(path, out.errorString()));
        total += zip_uint64_t(n);
    }
    if (total != entry.size)
        throw BackupError(Reason::NotAnArchive, QStringLiteral("%1: size does not match").arg(entry.name));
    if (!out.flush())
        throw BackupError(Reason::CannotWrite, QStringLiteral("%1: %2").arg(path, out.errorString()));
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
    const QStringList old = QDir(oldDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : old) {
        if (taken.contains(name.toLower()) || isJournalOf(name, QLatin1String(kDatabaseName)))
            continue;
        if (!renamePath(oldDir + QLatin1Char('/') + name, newDir + QLatin1Char('/') + name)) {
            for (const QString &back : moved)
                renamePath(newDir + QLatin1Char('/') + back, oldDir + QLatin1Char('/') + back);
            throw BackupError(Reason::CannotSwap, QStringLiteral("cannot move %1 into the restored folder").arg(name));
        }
        moved << name;
    }
    return moved;
}

}  // namespace

QString DefaultBackupFile()
{
    return AppFile(QStringLiteral("Bak/")) + Clock::today().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".GGBK");
}

void WriteBackup(db::Database &live, const QString &dataDir, const QString &target)
{
    const QString databaseName = QFileInfo(live.path()).fileName();
    const QFileInfo targetInfo(target);

    // The consistent copy lies beside the target while the archive is written.
    QTemporaryDir work(targetInfo.absolutePath() + QStringLiteral("/.backup-XXXXXX"));
    if (!work.isValid())
        throw BackupError(Reason::CannotWrite, QStringLiteral("cannot write in %1").arg(targetInfo.absolutePath()));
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
                   const std::function<void()> &closeConnection)
{
    const QString data = QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    ZipPtr za = openArchive(archive);
    const std::vector<Entry> entries = checkedEntries(za.get());

    // Unpack beside the data folder, so that the swap is a rename on one file system.
    QTemporaryDir fresh(data + QStringLiteral(".restore-XXXXXX"));
    if (!fresh.isValid())
        throw BackupError(Reason::CannotWrite, QStringLiteral("cannot write beside %1").arg(data));
    for (const Entry &entry : entries) {
        if (isJournalOf(entry.name, QLatin1String(kDatabaseName)))
            continue;   // never part of a consistent copy; would be replayed into the database
        const QString name = sameName(entry.name, QLatin1String(kDatabaseName)) ? QString::fromLatin1(kDatabaseName)
                                                                               : entry.name;
        extractEntry(za.get(), entry, paths::joinBare(fresh.path(), name));
    }
    za.reset();
    checkDatabase(fresh.filePath(QLatin1String(kDatabaseName)));
    // The temporary folder is private to us; the data folder keeps its own access rights.
    QFile::setPermissions(fresh.path(), QFileInfo(data).permissions());

    if (closeConnection)
        closeConnection();

    const QString aside = unusedSibling(data, QStringLiteral("old"));
    if (!renamePath(data, aside))
        throw BackupError(Reason::CannotSwap, QStringLiteral("cannot move %1 aside").arg(data));
    if (!renamePath(fresh.path(), data)) {
        renamePath(aside, data);
        throw BackupError(Reason::CannotSwap, QStringLiteral("cannot move the restored folder into place"));
    }
    try {
        carryOver(aside, data);
    } catch (const BackupError &) {
        renamePath(data, fresh.path());   // removed with the temporary folder
        renamePath(aside, data);
        throw;
    }
    // Whatever is left of the old folder is the old database and its journal files.
    if (!QDir(aside).removeRecursively())
        qWarning("restore: could not remove %s", qPrintable(aside));
}

}  // namespace backup
