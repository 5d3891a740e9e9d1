/*
 * Counts the daily reminder away from the main thread. start runs run() in a new QThread; run
 * opens its own connection and posts counted back through the worker's event queue. The mutex
 * shares the live sqlite3 handle and the cancelled flag between run and the destructor. The
 * destructor interrupts a running count and joins the thread before deleting it.
 */
#include "uHintCounter.h"

#include "Db.h"
#include "uDM.h"

#include <QThread>
#include <sqlcipher/sqlite3.h>

namespace hint {

DayCountWorker::DayCountWorker(const QString &databasePath, const QString &key, const QDate &today, QObject *parent)
    : QObject(parent), m_path(databasePath), m_key(key), m_today(today)
{
}

DayCountWorker::~DayCountWorker()
{
    {
        QMutexLocker lock(&m_mutex);
        m_cancelled = true;
        if (m_connection)
            sqlite3_interrupt(m_connection);
    }
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void DayCountWorker::start()
{
    // A second call to start does nothing.
    if (m_thread)
        return;
    m_thread = QThread::create([this] { run(); });
    m_thread->start();
}

bool DayCountWorker::wait(int ms)
{
    return !m_thread || m_thread->wait(ms);
}

void DayCountWorker::run()
{
    bool ok = false;
    DayCounts counts;
    try {
        const std::unique_ptr<db::Database> connection = OpenWorkerConnection(m_path, m_key);
        {
            QMutexLocker lock(&m_mutex);
            // The destructor has already begun: stop before publishing the handle, and report
            // nothing.
            if (m_cancelled)
                return;
            m_connection = connection->handle();
        }
        try {
            counts = CountDayHints(*connection, m_today);
            ok = true;
        } catch (const db::DbError &) {
        }
        QMutexLocker lock(&m_mutex);
        // Cleared while still locked and before the connection closes at the end of the block, so
        // the destructor never interrupts a closed handle.
        m_connection = nullptr;
    } catch (const db::DbError &) {
    }
    // Delivered in the worker's own thread; dropped when the worker has gone by then.
    QMetaObject::invokeMethod(
        this, [this, ok, counts] { emit counted(ok, counts); }, Qt::QueuedConnection);
}

}  // namespace hint
