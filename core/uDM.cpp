#include "uDM.h"

#include "Dialogs.h"
#include "ProgressBox.h"
#include "uBackup.h"
#include "uPub.h"
#include "uSchema.h"

#include <QApplication>
#include <chrono>
#include <optional>
#include <utility>

TDM *DM = nullptr;

TDM::TDM(QObject *parent) : QObject(parent)
{
    if (!DM)
        DM = this;
}

TDM::~TDM()
{
    if (m_opening.joinable())
        m_opening.join();
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate()
{
    StartOpening();
    FinishOpening();
}

void TDM::StartOpening()
{
    FinishOpening();
    if (AppPath.isEmpty())
        AppPath = ExecutableFolder();
    m_db.reset();
    m_para = {};
    m_upgradePermille = -1;
    m_openDone = false;
    m_opening = std::thread([this, dataDir = AppFile(QStringLiteral("DB")), backupDir = AppFile(QStringLiteral("Bak")),
                             file = AppFile(QStringLiteral("DB/ZYDB.dat")), key = db::Database::configuredKey()] {
        m_opened = open(dataDir, backupDir, file, key,
                        [this](double part) { m_upgradePermille = int(part * 1000); });
        m_openDone = true;
    });
}

void TDM::waitForOpen(QWidget *parent)
{
    using namespace std::chrono_literals;
    // A wait called from within the box's own events only waits.
    const bool withBox = !m_waiting && qobject_cast<QApplication *>(QCoreApplication::instance());
    if (withBox)
        m_waiting = true;
    std::optional<ProgressBox> progress;
    while (!m_openDone) {
        const int permille = m_upgradePermille;
        if (withBox && permille >= 0 && !progress) {
            if (QWidget *over = parent ? parent : QApplication::activeWindow()) {
                progress.emplace(over, QString::fromUtf8(kDbUpgradingMessage), 500);
                progress->withoutCancel();
            }
        }
        if (progress)
            progress->report(permille / 1000.0);
        std::this_thread::sleep_for(20ms);
    }
    if (withBox)
        m_waiting = false;
}

void TDM::FinishOpening(QWidget *parent)
{
    if (!m_opening.joinable())
        return;
    waitForOpen(parent);
    if (!m_opening.joinable())   // finished by a call from within the progress box's events
        return;
    m_opening.join();
    m_db = std::move(m_opened.db);
    m_para = std::exchange(m_opened.para, {});
    const QString notice = std::exchange(m_opened.notice, {});
    const QString reason = std::exchange(m_opened.noticeReason, {});
    if (!m_db)
        dlg::error(QString::fromUtf8(kDbOpenFailedMessage));
    else if (!notice.isEmpty())
        dlg::errorWithReason(notice, reason, parent);
}

namespace {

// Why a database could not be written, as the user can act on it.
QString unwritableReason(const db::DbError &e)
{
    switch (e.code()) {
    case 8:    // SQLITE_READONLY
    case 14:   // SQLITE_CANTOPEN: the journal beside the file cannot be made
        return QStringLiteral("数据库文件或其所在的文件夹是只读的");
    case 13:   // SQLITE_FULL
        return QStringLiteral("磁盘空间不足");
    case 5:    // SQLITE_BUSY
    case 6:    // SQLITE_LOCKED
        return QStringLiteral("数据库正被其他程序使用");
    default:
        return QStringLiteral("读写数据库文件时出错");
    }
}

}  // namespace

TDM::Opened TDM::open(const QString &dataDir, const QString &backupDir, const QString &file, const QString &key,
                      const std::function<void(double)> &progress)
{
    // Before the database is opened: a restore that a crash interrupted is undone or
    // finished, and what killed backups and restores left behind is removed.
    backup::RecoverInterruptedRestore(dataDir);
    backup::RemoveBackupLeftovers(backupDir);
    Opened opened;
    int stamped = 0;
    try {
        opened.db = db::Database::open(file, key);
        opened.para = opened.db->query(QStringLiteral("select * from TPara"));
        stamped = schema::version(*opened.db);
    } catch (const db::DbError &) {
        return {};
    }
    if (!schema::isKnownVersion(stamped)) {
        // Never written: the connection only reads (see prepareConnection).
        opened.notice = schema::unknownVersionRefusal(stamped) + QLatin1Char('\n')
                        + QString::fromUtf8(stamped > schema::kSchemaVersion ? kDbNewerVersionReadOnly
                                                                             : kDbUnknownVersionReadOnly);
        opened.noticeReason = schema::versionComparison(stamped);
    } else {
        try {
            schema::upgrade(*opened.db, progress);
        } catch (const db::DbError &e) {
            // A database that cannot be written now is read as it is; the due rule reads
            // its never-tracked customers as the upgrade would leave them. An up-to-date
            // one that only misses an index or a trigger is still the same data.
            if (stamped < schema::kSchemaVersion) {
                opened.notice = QString::fromUtf8(kDbNotUpgradedMessage) + unwritableReason(e) + QStringLiteral("！\n")
                                + QString::fromUtf8(kDbNotUpgradedEnd);
                opened.noticeReason = e.message();
            }
        }
    }
    try {
        schema::prepareConnection(*opened.db);
    } catch (const db::DbError &) {
        // Without the bookings the status filters fail, and their lists stay empty, as
        // with any failing list.
    }
    return opened;
}

std::unique_ptr<db::Database> OpenWorkerConnection(const QString &file, const QString &key)
{
    auto connection = db::Database::open(file, key);
    schema::prepareConnection(*connection);
    return connection;
}

bool DatabaseReady(QWidget *parent)
{
    // A command given before the first-show steps finished the open waits for it.
    if (DM)
        DM->FinishOpening(parent);
    if (DM && DM->connected())
        return true;
    dlg::error(QStringLiteral("读取数据发生错误！"), parent);
    return false;
}

db::Database &TDM::ADOLocal()
{
    FinishOpening();
    if (!m_db)
        throw db::DbError(QStringLiteral("数据库没有打开"), 21 /* SQLITE_MISUSE */);
    return *m_db;
}

void TDM::closeConnection()
{
    FinishOpening();
    m_db.reset();
}

QVariant TDM::paraValue(const QString &field) const
{
    return m_para.value(0, field);
}

void TDM::reopenPara()
{
    m_para = {};
    if (!m_db)
        return;
    try {
        m_para = m_db->query(QStringLiteral("select * from TPara"));
    } catch (const db::DbError &) {
        m_para = {};
    }
}

QString TDM::valueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

QString TDM::GetDataBySQL(const QString &sql, const db::Params &params)
{
    try {
        return valueText(valueChecked(sql, params));
    } catch (const db::DbError &) {
        return QString();
    }
}

void TDM::GetDataBySQLToItems(const QString &sql, QStringList &items, bool clearFirst, const db::Params &params)
{
    QStringList rows;
    try {
        rows = listChecked(sql, params);
    } catch (const db::DbError &) {
        return;
    }
    if (clearFirst)
        items.clear();
    for (const QString &text : rows)
        if (!text.isEmpty())
            items << text;
}

QVariant TDM::valueChecked(const QString &sql, const db::Params &params)
{
    return ADOLocal().scalar(sql, params);
}

QStringList TDM::listChecked(const QString &sql, const db::Params &params)
{
    const db::Rows rows = ADOLocal().query(sql, params);
    QStringList out;
    out.reserve(rows.size());
    for (const auto &row : rows.rows)
        out << (row.isEmpty() ? QString() : valueText(row[0]));
    return out;
}
