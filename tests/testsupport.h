// Fixtures shared by the tests: a program folder in a temporary directory with a
// fresh database, opened by a data module, and the dialog script.
#pragma once

#include "Dialogs.h"
#include "uDM.h"
#include "uHintData.h"

#include <QRgb>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <sys/resource.h>
#include <memory>
#include <optional>

class RecordSet;

namespace testsupport {

// A fresh program folder: DB/ZYDB.dat as installed, DB/FJImage/, Help/, Bak/.
// Sets AppPath to it and opens it through a new data module (DM).
class ProgramFolder {
public:
    explicit ProgramFolder(bool open = true);
    ~ProgramFolder();

    QString path() const;                          // with a trailing slash
    QString file(const QString &relative) const;   // path() + relative
    db::Database &db() { return dm->ADOLocal(); }

    std::unique_ptr<TDM> dm;

private:
    QTemporaryDir m_dir;
};

// Puts a copy of a database of a released schema (a file of tests/fixtures) in the
// place of the folder's database, to be opened afterwards.
void useReleasedDatabase(const ProgramFolder &folder, const QString &fixture);

// Writes bytes to a file, creating folders; returns the path.
QString writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// A picture of one colour, encoded as PNG.
QByteArray pngBytes(int w, int h, QRgb colour);
QByteArray jpegBytes(int w, int h, QRgb colour);
// The files of the ad spaces' attachment store (DB/FJImage/), by name.
QStringList storeFiles();
// A ZIP archive of the members, in order, each under its name.
QByteArray zipOf(const QVector<QPair<QString, QByteArray>> &members);
// The start of an RTF file holding one table of rows x columns cells, each holding
// "r<row>c<column>" (0-based); the caller ends the file.
QByteArray rtfTable(int rows, int columns);

// ---- modal dialogs opened by the code under test (which is blocked in exec() meanwhile)

// Runs drive on the modal dialog open at the next turn of the event loop; the test
// fails when none is open.
void onNextDialog(const std::function<void(QWidget *)> &drive);
// Runs action on the next modal dialog once it is shown, looking every 10 ms, for code
// that does more before it opens the dialog.
void onNextModal(std::function<void(QWidget *)> action);

// Shows the widget and saves a picture of it under the folder that QV_SHOT_DIR
// names; does nothing when the variable is not set.
void grabIfAsked(QWidget *w, const QString &name);

// ---- reading back

// The text of a PDF file as a reader copies it out (pdftotext); empty when it
// cannot be read.
QString pdfText(const QString &pdf);

// The number that a query such as "select count(*) from TBuy" gives.
qint64 count(db::Database &d, const QString &sql, const db::Params &params = {});
// The texts of one column of a record set, row by row.
QStringList columnTexts(const RecordSet &rows, const QString &field);

// ---- rows of a fixture database; each returns the new row's ID

// A customer of user type 0; formal (ClientType 1) unless told otherwise.
qint64 addCustomer(db::Database &d, const QString &name, int clientType = 1);
// A salesperson in employment (WorkStu 0); an empty code is stored as none.
qint64 addSalesperson(db::Database &d, const QString &name, const QString &code = QString());
// A contract over the period (day numbers) with one line that books the space.
qint64 addBooking(db::Database &d, const QString &billID, double pubStart, double pubEnd, qint64 ggpID);

// While it lives, the files this process writes may grow to bytes only, as on a full
// disk: writes beyond fail (the signal they raise is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// A full disk: a tmpfs of the given size at a temporary folder, while the object lives.
// It can be mounted only as root (as the test run is); tests skip when it is not.
class SmallDisk {
public:
    explicit SmallDisk(int megabytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const;   // with a trailing slash
    bool remountReadOnly();
    // Fills the disk up to the last `spare` bytes.
    void fill(qint64 spare);
    void unfill();
    // The files on the disk, the filler aside.
    QStringList files() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// The ad-space classes 户外 (0001) and its one subclass 单立柱 (00010001).
void addSpaceClasses(db::Database &d);

// Makes the database as an earlier installation made it: without the bookings table
// TGGPBooking and the triggers that write it.
void dropBookings(db::Database &d);

// The daily reminder's counts as its worker makes them, on a connection of its own to
// the database file; none when the worker failed or did not finish.
std::optional<hint::DayCounts> dayCountsFromWorker(const QString &databasePath, const QDate &today);

}  // namespace testsupport

// A screenshot tool, not a test: scripts/screenshots runs it with QV_SHOT_DIR set to
// the folder that receives the pictures; the test run skips it.
#define QV_SHOT_TOOL(dirVar)                                                  \
    const QString dirVar = qEnvironmentVariable("QV_SHOT_DIR");              \
    if (dirVar.isEmpty())                                                     \
        QSKIP("screenshot tool: scripts/screenshots sets QV_SHOT_DIR")
