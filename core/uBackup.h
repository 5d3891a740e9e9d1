// Backup archives of the data folder and their restore. No windows here: the menu
// commands (uBackupMenu) ask the questions and show the messages.
//
// A backup archive (".GGBK") is a ZIP file holding every file of the data folder that a
// restore takes (IsDataFolderFile), each entry named by its bare file name. The database
// inside is a consistent copy taken with the backup API, never the live file mid-write.
// Whatever WriteBackup writes, RestoreBackup takes: the archive passes the restore's
// checks before it is reported as made.
//
// The units: BackupWrite.cpp (the backup), BackupCheck.cpp (the archive check),
// BackupRestore.cpp (the restore and its recovery), uBackup.cpp (what they share).
#pragma once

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
        CannotWrite,       // the archive could not be written (systemError says why)
        CannotRead,        // a file of the data folder, or the database, could not be read
        Busy,              // another program held the database past the wait
        CheckFailed,       // the new archive failed the restore's checks (cause says which)
        Cancelled,         // 取消 was pressed
        NotAnArchive,      // not a ZIP file, or damaged
        UnsafeEntry,       // a folder, link, path, unsafe or duplicate name in the archive
        NoDatabase,        // no database entry
        BadDatabase,       // the database does not open with the key or fails its check
        CannotSwap,        // the data folder could not be replaced (it was put back)
        TooLarge,          // an entry, or all of them together, above the extraction limits
        NoSpace,           // the disk has less room than the work needs, or ran out of room
                           // while it was written
    };
    // What a backup that ran out of room needed on the target disk, in bytes: the
    // database copy and the new archive (estimated from what was written when the disk
    // filled), beside the older archive of the same name, which stays until the new one
    // has passed its check; and the room the disk had when the backup began.
    struct Room {
        quint64 copy = 0;
        quint64 archive = 0;
        quint64 older = 0;
        quint64 free = 0;
    };
    BackupError(Reason reason, const QString &detail, int systemError = 0);
    Reason reason() const { return m_reason; }
    QString detail() const { return QString::fromUtf8(what()); }
    int systemError() const { return m_systemError; }   // errno of a failed call; 0 if none
    // CheckFailed: the reason the archive check gave.
    Reason cause() const { return m_cause; }
    void setCause(Reason cause) { m_cause = cause; }
    // NoSpace in a backup: the room it needed and had.
    const Room &room() const { return m_room; }
    void setRoom(const Room &room) { m_room = room; }

private:
    Reason m_reason;
    int m_systemError;
    Reason m_cause = Reason::CheckFailed;
    Room m_room;
};

// AppPath + "Bak/" + today as yyyyMMdd + ".GGBK".
QString DefaultBackupFile();

// How far a backup is, from 0 to 1. It is called on the thread that writes the backup;
// false stops the backup (Reason::Cancelled) as if it had not begun.
using BackupProgress = std::function<bool(double part)>;

// Writes a fresh archive of the data folder's files (IsDataFolderFile) directly in
// dataDir to target, checks it as a restore would (every entry read back against its
// checksum, the database copy opened and checked) and only then renames it over target,
// so a failure or 取消 leaves an older archive of that name as it was and nothing else.
// The database file is packed as a consistent copy made with the backup API, through a
// connection of the backup's own (so any thread may run it); its journal files are left
// out. Returns the names of the other files of dataDir, which a restore would not take
// and the archive therefore does not hold. Throws BackupError.
QStringList WriteBackup(const QString &databaseFile, const QString &dataDir, const QString &target,
                        const BackupProgress &progress = {});

// What a data folder holds, and so all that a backup packs and a restore takes: the
// database (and its journal files, which a restore drops), the column-layout files, the
// contract print layouts, what the contract layout reads beside itself (pictures and
// style sheets such as "logo.png") and the contract attachments (time-stamped names).
// Names with control or format characters (such as U+202E, which shows a name reversed)
// are none of these.
bool IsDataFolderFile(const QString &name);

// The entries a restore takes after the whole-archive check: a readable ZIP file whose
// entries are plain files with bare names (no folders, no "..", no absolute paths, no
// links, no control or format characters, no two names differing only in case), within
// the extraction limits, one of them the database. Entries that are nothing a data folder
// holds are passed over (skipped, when given, receives their names). Throws BackupError.
QStringList CheckArchive(const QString &archive, QStringList *skipped = nullptr);

// What a restore may unpack. Each bound is far above any data folder: an attachment may
// be a file of any kind and size, and scanned pages pack at hundreds to one, so what keeps
// an archive from filling the disk is the room check (see RestoreBackup), not a ratio.
struct ExtractLimits {
    quint64 perEntry = quint64(64) << 30;   // 64 GB
    quint64 total = quint64(256) << 30;     // 256 GB
};
ExtractLimits CurrentExtractLimits();
void SetExtractLimits(const ExtractLimits &limits);   // tests

// The room left on the disk that holds a folder, in bytes; tests put their own probe in
// place (an empty function restores the real one). The restore counts what the entries
// take in whole blocks of that disk, one block at least for each file; the backup asks
// it for the room of the target's disk.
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
//  2. checks that the disk has room (and blocks) for the entries by their declared sizes,
//     extracts them into a temporary folder beside dataDir (reporting the bytes unpacked
//     so far to progress), counting what it writes against the room left, which it asks
//     again as it goes: once the rest no longer fits (another program took the room), it
//     stops with NoSpace; then checks that the database opens with the key and passes an
//     integrity check;
//  3. calls closeConnection (the program's connection must be closed before the swap);
//  4. swaps the new folder in: the old folder is renamed aside, the new one renamed in,
//     and the old folder's subfolders (the attachment store) and the files the archive
//     does not hold are moved over; the old database's journal files are dropped with
//     the old folder. The unpacked files are synced once (their file system) before the
//     first rename, the folders after each rename, and the restored folder carries the
//     list of its own files until the swap is committed, so that
//     RecoverInterruptedRestore can put the old folder back after a crash.
// Returns the names of the entries passed over (nothing a data folder holds: what an
// older backup took of the folder, such as "Thumbs.db").
// Any failure throws BackupError and leaves dataDir exactly as it was; closeConnection
// is not called when the archive fails its checks.
using RestoreProgress = std::function<void(quint64 done, quint64 total)>;
QStringList RestoreBackup(const QString &archive, const QString &dataDir,
                          const std::function<void()> &closeConnection, const RestoreProgress &progress = {});

}  // namespace backup
