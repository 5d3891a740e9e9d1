#include "uDM.h"

#include "Dialogs.h"
#include "uBackup.h"
#include "uPub.h"
#include "uSchema.h"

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
    m_opening = std::thread([this, dataDir = AppFile(QStringLiteral("DB")), backupDir = AppFile(QStringLiteral("Bak")),
                             file = AppFile(QStringLiteral("DB/ZYDB.dat")), key = db::Database::configuredKey()] {
        m_opened = open(dataDir, backupDir, file, key);
    });
}

void TDM::FinishOpening()
{
    if (!m_opening.joinable())
        return;
    m_opening.join();
    m_db = std::move(m_opened.db);
    m_para = std::exchange(m_opened.para, {});
    if (!m_db)
        dlg::error(QString::fromUtf8(kDbOpenFailedMessage));
}

TDM::Opened TDM::open(const QString &dataDir, const QString &backupDir, const QString &file, const QString &key)
{
    // Before the database is opened: a restore that a crash interrupted is undone or
    // finished, and what killed backups and restores left behind is removed.
    backup::RecoverInterruptedRestore(dataDir);
    backup::RemoveBackupLeftovers(backupDir);
    Opened opened;
    try {
        opened.db = db::Database::open(file, key);
        opened.para = opened.db->query(QStringLiteral("select * from TPara"));
    } catch (const db::DbError &) {
        return {};
    }
    try {
        schema::upgrade(*opened.db);
    } catch (const db::DbError &) {
        // A database that cannot be written now is used as it is.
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
        DM->FinishOpening();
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
