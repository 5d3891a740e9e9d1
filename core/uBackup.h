// Backup archives of the data folder and their restore. No windows here: the menu
// commands (uBackupMenu) ask the questions and show the messages.
//
// A backup archive (".GGBK") is a ZIP file holding every file that lies directly in
// the data folder, each entry named by its bare file name. The database inside is a
// consistent copy taken from the open connection, never the live file mid-write.
#pragma once

#include "Db.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <stdexcept>

namespace backup {

inline constexpr const char *kDatabaseName = "ZYDB.dat";

// A backup or restore that could not be done. Nothing was changed when it was thrown,
// except where the reason says otherwise.
class BackupError : public std::runtime_error {
public:
    enum class Reason {
        CannotWrite,       // the archive could not be written
        NotAnArchive,      // not a ZIP file, or damaged
        UnsafeEntry,       // a folder, link, path or duplicate name in the archive
        NoDatabase,        // no database entry
        BadDatabase,       // the database does not open with the key or fails its check
        CannotSwap,        // the data folder could not be replaced (it was put back)
        TooLarge,          // an entry, or all of them together, above the extraction limits
        NoSpace,           // the disk beside the data folder has less room than the entries need
    };
    BackupError(Reason reason, const QString &detail);
    Reason reason() const { return m_reason; }
    QString detail() const { return QString::fromUtf8(what()); }

private:
    Reason m_reason;
};

// AppPath + "Bak/" + today as yyyyMMdd + ".GGBK".
QString DefaultBackupFile();

// Writes a fresh archive of every file directly in dataDir to target. The file of the
// live connection is packed as a consistent copy made with the backup API; its journal
// files are left out. The archive is written beside target and renamed over it, so a
// failure leaves an older archive of that name as it was. Throws BackupError.
void WriteBackup(db::Database &live, const QString &dataDir, const QString &target);

// What a data folder holds, and so all that a backup packs and a restore takes: the
// database (and its journal files, which a restore drops), the column-layout files, the
// contract print layouts and the contract attachments (time-stamped names).
bool IsDataFolderFile(const QString &name);

// The entries of an archive after the whole-archive check: a readable ZIP file whose
// entries are plain files with bare names (no folders, no "..", no absolute paths, no
// links, no two names differing only in case) of what a data folder holds, none packed
// at an absurd ratio, one of them the database. Throws BackupError.
QStringList CheckArchive(const QString &archive);

// What a restore may unpack: bounds against an archive that would fill the disk.
struct ExtractLimits {
    quint64 perEntry = quint64(4) << 30;   // 4 GB
    quint64 total = quint64(8) << 30;      // 8 GB
    // An entry above ratioFloor bytes unpacking to more than maxRatio times its packed
    // size is refused: the files of a data folder (an encrypted database, documents,
    // pictures) pack at a few to one, a file of repeated bytes at up to a thousand.
    quint64 ratioFloor = quint64(1) << 20;
    quint64 maxRatio = 100;
};
ExtractLimits CurrentExtractLimits();
void SetExtractLimits(const ExtractLimits &limits);   // tests

// The room left on the disk that holds a folder; tests put their own probe in place
// (an empty function restores the real one).
void SetFreeSpaceProbe(std::function<qint64(const QString &folder)> probe);

// The sync calls of the restore, so that a test can watch them: a whole-file-system
// sync (syncfs) for the unpacked files, an fsync for a folder after a rename.
enum class SyncKind { FileSystem, Entry };
using SyncCall = std::function<int(int fd, SyncKind kind)>;
int SystemSync(int fd, SyncKind kind);
void SetSyncCall(SyncCall call);   // an empty function restores SystemSync

// The steps of the folder swap; a test hook runs after each, and may stop the swap there
// as a crash would (by throwing anything but BackupError).
enum class SwapStep {
    Extracted,     // the restored folder is complete and synced beside the data folder
    OldAside,      // the data folder is renamed aside (DB.old-*)
    NewInPlace,    // the restored folder is renamed into place
    CarriedOne,    // one entry of the old folder moved into the restored one
    CarriedOver,   // every such entry moved
    Committed,     // the old folder is marked done (DB.done-*); no way back from here
};
void SetSwapStepHook(std::function<void(SwapStep)> hook);

// Start-up step, before the database is opened: a swap that a crash interrupted is undone
// (the old data folder comes back whole) or, once committed, finished; leftovers of
// killed restores beside dataDir are removed. Does nothing while another program holds
// the restore lock.
void RecoverInterruptedRestore(const QString &dataDir);
// Removes what killed backups left in folder: work folders (".backup-*") and partly
// written archives ("*.GGBK.XXXXXX"), except those of a backup still running.
void RemoveBackupLeftovers(const QString &folder);

// Restores an archive into dataDir:
//  1. checks the archive whole (CheckArchive), its sizes against the extraction limits,
//     and that no entry has the name of a folder of dataDir (such as the attachment store
//     "FJImage"), which would take that folder's place;
//  2. checks that the disk has room for the entries, extracts them into a temporary
//     folder beside dataDir (reporting the bytes unpacked so far to progress) and checks
//     that the database opens with the key and passes an integrity check;
//  3. calls closeConnection (the program's connection must be closed before the swap);
//  4. swaps the new folder in: the old folder is renamed aside, the new one renamed in,
//     and the old folder's subfolders (the attachment store) and the files the archive
//     does not hold are moved over; the old database's journal files are dropped with
//     the old folder. The unpacked files are synced once (their file system) before the
//     first rename, the folders after each rename, and the restored folder carries the
//     list of its own files until the swap is committed, so that
//     RecoverInterruptedRestore can put the old folder back after a crash.
// Any failure throws BackupError and leaves dataDir exactly as it was; closeConnection
// is not called when the archive fails its checks.
using RestoreProgress = std::function<void(quint64 done, quint64 total)>;
void RestoreBackup(const QString &archive, const QString &dataDir,
                   const std::function<void()> &closeConnection, const RestoreProgress &progress = {});

}  // namespace backup
