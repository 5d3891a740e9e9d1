// The applying of program files as one decision. Each new file is first written beside
// its target under a temporary name; a journal of the planned renames is synced before
// the first rename; each old file is kept under a second name until the database commit,
// which is the point of no return. After a kill, the next start of either program
// finishes the apply (the database holds the new version: the old copies go) or undoes it
// (the old files come back), then removes the journal.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace db {
class Database;
}

namespace update {

inline constexpr const char *kJournalFile = ".qvupdate.journal";
inline constexpr const char *kLockFile = ".qvupdate.lock";

// The names that the updater itself uses in the program folder and the staging folder
// (the journal, its temporary name, the lock, old, new and partly downloaded files):
// never a name that an update may deliver.
bool isWorkingName(const QString &name);

// One program file of an apply, by its bare name in the program folder.
struct PlannedFile {
    QString name;
    bool hadOld = false;   // a file of that name was there before
};

struct Journal {
    QByteArray version;   // the version stamp that the committed database holds
    QVector<PlannedFile> files;
    // Written with a checksum that held when it was read. A journal of an earlier
    // release has none: its new files are then never removed on its word alone.
    bool checked = true;
};

// The new file's temporary name and the old file's name while the apply lasts.
QString freshPath(const QString &folder, const QString &name);
QString backupPath(const QString &folder, const QString &name);

// Written under a temporary name, synced and renamed into place; an error text on failure.
QString writeJournal(const QString &folder, const Journal &journal);
void removeJournal(const QString &folder);

// Keeps the old file under its backup name and renames the new one over the target.
QString swapIn(const QString &folder, const PlannedFile &file);
// Puts the old files back and removes the new ones (also those not yet renamed). With
// keepNewTargets, a target that had no old file is left where it is.
void undoSwaps(const QString &folder, const QVector<PlannedFile> &files, bool keepNewTargets = false);
// Removes the old copies once the database has committed.
void dropBackups(const QString &folder, const QVector<PlannedFile> &files);

// Held while an update runs or a recovery, so that the main program starting meanwhile
// does not undo an apply under way, and a second updater does not work on the same
// files. The lock file is removed when the lock is given up.
class UpdateLock {
public:
    UpdateLock() = default;
    ~UpdateLock();
    UpdateLock(const UpdateLock &) = delete;
    UpdateLock &operator=(const UpdateLock &) = delete;
    // False when another program holds it (or it cannot be made). True when this one
    // already holds it.
    bool tryLock(const QString &folder);
    void unlock();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    QString m_path;
};

// The start-up step of both programs: finishes or undoes an apply that a kill
// interrupted and removes what killed applies and downloads left behind. Opens the
// database only when a journal is found, unless an open connection is given. Does
// nothing while an update holds the lock (heldLock: the caller's own, already taken), or
// when the database cannot be read (the journal then stays). A journal that does not
// check is left alone with everything of its apply: the message naming it is returned
// (empty otherwise).
QString RecoverInterruptedApply(const QString &programFolder, db::Database *openDatabase = nullptr,
                                UpdateLock *heldLock = nullptr);

}  // namespace update
