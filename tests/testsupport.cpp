/*
 * Supplies the helpers shared by the tests. ProgramFolder lays out a temporary program folder,
 * installs a new database with the configured key and can open the data module on it. Small
 * builders make files, pictures, zip archives and RTF tables. onNextDialog and onNextModal answer
 * the next modal window, and SmallDisk and FileSizeLimit limit how much a write may take. The row
 * inserters add customers, salespeople and bookings. A static constructor prepares the process the
 * way the program does before any test runs.
 */
#include "testsupport.h"

#include <csignal>
#include <unistd.h>

#include "FJStore.h"
#include "MapView.h"
#include "RecordSet.h"
#include "porvex_openers.h"
#include "uHintCounter.h"
#include "uPub.h"
#include "uSchema.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <zip.h>

namespace {

// As the program does before its application object: the e-map's web view shares the
// graphics contexts. The map library lies in the build's program folder, not beside
// the test programs.
void prepareLikeTheProgram()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    emap::SetMapLibraryPath(QStringLiteral(MAP_LIBRARY_PATH));
}
// Q_CONSTRUCTOR_FUNCTION runs this during static initialization, so it happens before QTEST_MAIN
// creates the application object.
Q_CONSTRUCTOR_FUNCTION(prepareLikeTheProgram)

}  // namespace

namespace testsupport {

// AppPath is set to the folder, with its trailing slash, before the data module is created.
// Without open, dm stays empty, which lets a test work on the database file first.
ProgramFolder::ProgramFolder(bool open)
{
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("DB/FJImage"));
    root.mkpath(QStringLiteral("Help"));
    root.mkpath(QStringLiteral("Bak"));
    schema::installFreshDatabase(file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
    AppPath = path();
    RegisterCrossOpeners();   // the windows under test open each other's windows
    if (open) {
        dm = std::make_unique<TDM>();
        dm->DataModuleCreate();
    }
}

ProgramFolder::~ProgramFolder()
{
    // Resetting dm in the body destroys the data module before any member such as m_dir, whatever
    // order the members are declared in.
    dm.reset();
}

QString ProgramFolder::path() const
{
    // The trailing slash lets file() append a relative path, so "DB/ZYDB.dat" becomes
    // "<tmp>/DB/ZYDB.dat".
    return m_dir.path() + QLatin1Char('/');
}

QString ProgramFolder::file(const QString &relative) const
{
    return path() + relative;
}

void useReleasedDatabase(const ProgramFolder &folder, const QString &fixture)
{
    const QString target = folder.file(QStringLiteral("DB/ZYDB.dat"));
    // QFile::copy does not overwrite an existing file, so the installed database is removed first.
    QFile::remove(target);
    QVERIFY(QFile::copy(QStringLiteral(SOURCE_DIR "/tests/fixtures/") + fixture, target));
    // A copy keeps the source's permissions, which may be read-only, so the owner is given read
    // and write access.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

// Creates any missing parent folders and aborts the run with qFatal if the file cannot be opened.
// It returns the path so calls can be chained.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

// Returns an empty array for a missing or unreadable file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

namespace {

// Encodes a solid-colour RGB32 image in the given format into memory, without writing a file.
QByteArray pictureBytes(int w, int h, QRgb colour, const char *format)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

}  // namespace

QByteArray pngBytes(int w, int h, QRgb colour)
{
    return pictureBytes(w, h, colour, "PNG");
}

QByteArray jpegBytes(int w, int h, QRgb colour)
{
    return pictureBytes(w, h, colour, "JPEG");
}

QStringList storeFiles()
{
    return QDir(fjstore::folder()).entryList(QDir::Files, QDir::Name);
}

// Builds the archive in a temporary folder and returns its bytes. zip_source_buffer is called with
// freep 0, so libzip does not take the member bytes; it reads them at zip_close, while members is
// still alive.
QByteArray zipOf(const QVector<QPair<QString, QByteArray>> &members)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.zip");
    int code = 0;
    zip_t *za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (const auto &m : members) {
        zip_source_t *s = zip_source_buffer(za, m.second.constData(), zip_uint64_t(m.second.size()), 0);
        zip_file_add(za, m.first.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(za);
    return readFile(path);
}

// Cell right edges fall at 120, 240 and so on. With rows=1 and columns=2 this gives
// \cellx120\cellx240 followed by the texts " r0c0\cell r0c1\cell".
QByteArray rtfTable(int rows, int columns)
{
    QByteArray rtf = "{\\rtf1\\ansi";
    for (int r = 0; r < rows; ++r) {
        rtf += "\\trowd";
        for (int c = 0; c < columns; ++c)
            rtf += "\\cellx" + QByteArray::number(120 * (c + 1));
        rtf += "\\pard\\intbl";
        for (int c = 0; c < columns; ++c)
            rtf += " r" + QByteArray::number(r) + "c" + QByteArray::number(c) + "\\cell";
        rtf += "\\row\n";
    }
    return rtf;
}

namespace {

// Runs a test's answer to a modal dialog. A check that fails inside it returns from the
// answer with the dialog still open, and the code under test would wait in it for ever:
// the dialog is closed then, so that the test goes on to report the failure.
void answer(QWidget *dialog, const std::function<void(QWidget *)> &drive)
{
    // QPointer becomes null if drive deletes the dialog, so it is never touched after being freed.
    const QPointer<QWidget> open(dialog);
    drive(dialog);
    if (!QTest::currentTestFailed() || !open || !open->isVisible())
        return;
    if (auto *d = qobject_cast<QDialog *>(open.data()))
        d->reject();
    else
        open->close();
}

}  // namespace

void onNextDialog(const std::function<void(QWidget *)> &drive)
{
    // A zero-delay timer fires only once an event loop runs, which here is the loop of the modal
    // dialog the code under test has entered. If no modal widget is active, QVERIFY fails and
    // returns without answering.
    QTimer::singleShot(0, [drive] {
        QWidget *w = QApplication::activeModalWidget();
        QVERIFY(w);
        answer(w, drive);
    });
}

void onNextModal(std::function<void(QWidget *)> action)
{
    // Polls every 10 ms until a modal window appears, for dialogs that open after several turns of
    // the event loop. The timer stops and deletes itself on the first one.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(w, action);
        }
    });
    timer->start();
}

void grabIfAsked(QWidget *w, const QString &name)
{
    // Does nothing unless QV_SHOT_DIR is set. The widget is shown and events are processed so that
    // it is laid out before grab().
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    w->show();
    QApplication::processEvents();
    w->grab().save(dir + QLatin1Char('/') + name);
}

SmallDisk::SmallDisk(int megabytes)
{
    // Mounts a tmpfs of the given size only when running as root with a valid temporary folder.
    // Otherwise m_mounted stays false and path() is an ordinary temporary folder.
    if (::geteuid() == 0 && m_dir.isValid())
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       QStringLiteral("size=%1m").arg(megabytes), QStringLiteral("tmpfs"),
                                       m_dir.path()}) == 0;
}

SmallDisk::~SmallDisk()
{
    // "-l" unmounts lazily, so files still open there do not make the unmount fail.
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
}

QString SmallDisk::path() const
{
    return m_dir.path() + QLatin1Char('/');
}

bool SmallDisk::remountReadOnly()
{
    return QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir.path()}) == 0;
}

void SmallDisk::fill(qint64 spare)
{
    QFile filler(path() + QStringLiteral("filler"));
    filler.open(QIODevice::WriteOnly);
    const QByteArray block(4096, 'x');
    // Writes 4096-byte blocks until a write or flush fails, meaning the disk is full. It then
    // shrinks the filler to leave spare bytes plus any partial block. For example, with size
    // 10,000,000 and spare 8192, the result is 10,000,000 − 8192 − 1664 = 9,990,144.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    const qint64 size = QFileInfo(filler).size();
    filler.resize(qMax<qint64>(0, size - spare - size % 4096));
}

void SmallDisk::unfill()
{
    QFile::remove(path() + QStringLiteral("filler"));
}

QStringList SmallDisk::files() const
{
    // Hidden files are listed too, and only the filler is left out.
    QStringList names = QDir(path()).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral("filler"));
    return names;
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    // "-" makes pdftotext write to standard output. A run longer than 30 s is killed, and an empty
    // text is returned on a timeout or a non-zero exit.
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

qint64 count(db::Database &d, const QString &sql, const db::Params &params)
{
    return d.scalar(sql, params).toLongLong();
}

QStringList columnTexts(const RecordSet &rows, const QString &field)
{
    QStringList out;
    for (int row = 0; row < rows.recordCount(); ++row)
        out << rows.value(row, field).toString();
    return out;
}

qint64 addCustomer(db::Database &d, const QString &name, int clientType)
{
    d.execute(QStringLiteral("insert into TBuy (Name, ClientType, UserType) values (?, ?, 0)"), {name, clientType});
    return d.lastInsertId();
}

qint64 addSalesperson(db::Database &d, const QString &name, const QString &code)
{
    d.execute(QStringLiteral("insert into TEmployee (Name, Code, WorkStu) values (?, ?, 0)"),
              {name, code.isEmpty() ? QVariant() : QVariant(code)});
    return d.lastInsertId();
}

qint64 addBooking(db::Database &d, const QString &billID, double pubStart, double pubEnd, qint64 ggpID)
{
    d.execute(QStringLiteral("insert into TContract (BillID, PubStart, PubEnd) values (?, ?, ?)"),
              {billID, pubStart, pubEnd});
    const qint64 id = d.lastInsertId();
    d.execute(QStringLiteral("insert into TContractDetail (MainID, GGPID) values (?, ?)"), {id, ggpID});
    return id;
}

void dropBookings(db::Database &d)
{
    // Triggers are found through sqlite_master by matching any SQL that mentions the table, and
    // each is dropped by name.
    d.execute(QStringLiteral("DROP TABLE TGGPBooking"));
    for (const auto &r :
         d.query(QStringLiteral("select name from sqlite_master where type='trigger' and sql like '%TGGPBooking%'")).rows)
        d.execute(QStringLiteral("DROP TRIGGER ") + r[0].toString());
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process. The destructor restores the limit and then the handler.
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit small = m_old;
    small.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &small);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_oldHandler);
}

void addSpaceClasses(db::Database &d)
{
    d.execute(QStringLiteral("insert into TGGPClass values('0001','户外','',0),('00010001','单立柱','0001',1)"));
}

std::optional<hint::DayCounts> dayCountsFromWorker(const QString &databasePath, const QDate &today)
{
    hint::DayCountWorker worker(databasePath, db::Database::configuredKey(), today);
    std::optional<hint::DayCounts> counts;
    bool done = false;
    // The worker emits from its own thread, so this lambda runs queued on the test's thread. That
    // is why qWaitFor below processes events until done is set. The result is nullopt on a timeout
    // or when ok is false.
    QObject::connect(&worker, &hint::DayCountWorker::counted, [&](bool ok, const hint::DayCounts &c) {
        done = true;
        if (ok)
            counts = c;
    });
    worker.start();
    if (!worker.wait(20000))
        return std::nullopt;
    QTest::qWaitFor([&] { return done; }, 5000);
    return counts;
}

}  // namespace testsupport
