// Fuzz entry point for backup archives: arbitrary bytes as a ".GGBK" file that a user
// picks for a restore. The archive goes through the whole-archive check and, when it
// passes, through a restore into a scratch data folder. Run by the fuzz targets and by
// the tests.
#include "uBackup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

void fuzzBackupArchive(const uint8_t *data, size_t size)
{
    static QTemporaryDir scratch;
    if (!scratch.isValid())
        __builtin_trap();
    const QString archive = scratch.filePath(QStringLiteral("in.GGBK"));
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            __builtin_trap();
    }
    try {
        backup::CheckArchive(archive);
    } catch (const backup::BackupError &) {
        return;
    }
    const QString dataDir = scratch.filePath(QStringLiteral("DB"));
    QDir().mkpath(dataDir);
    try {
        backup::RestoreBackup(archive, dataDir, [] {});
    } catch (const backup::BackupError &) {
    }
    // Whatever happened, the data folder is a folder again and nothing is left beside it.
    const QStringList beside = QDir(scratch.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("DB")})
        __builtin_trap();
}
