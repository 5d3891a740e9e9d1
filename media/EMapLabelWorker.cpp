/*
 * Builds the labels and the page's change set for a request, and runs that work on a thread
 * started for each request, over a connection the worker opens once and keeps. build starts a
 * thread that calls run. run calls BuildLabels and posts the answer back through a queued call,
 * which clears m_busy. m_reading and m_cancelled, guarded by m_mutex, let the destructor interrupt
 * a read under way.
 */
#include "EMapLabelWorker.h"

#include "uDM.h"

#include <QThread>
#include <sqlcipher/sqlite3.h>

namespace emap {

LabelAnswer BuildLabels(db::Database *d, LabelReader &reader, const LabelRequest &request)
{
    LabelAnswer answer;
    // Because the answer starts from the labels held, a read that is skipped, throws or is
    // interrupted still answers with them.
    answer.labels = request.labels;
    if (request.read && d) {
        try {
            LabelOptions options = request.options;
            if (options.demoOnly)
                options.demoIds = ReadDemoGGPIDs(*d, request.demoClientId);
            answer.labels = reader.read(*d, request.filter, options);
            answer.read = true;
        } catch (const db::DbError &) {
        }
    }
    answer.toPage = request.toPage;
    answer.pageRevision = request.page.revision();
    if (request.toPage) {
        answer.page = request.page;
        answer.script = answer.page.update(answer.labels);
    }
    return answer;
}

LabelWorker::LabelWorker(const QString &databasePath, const QString &key, QObject *parent)
    : QObject(parent), m_path(databasePath), m_key(key)
{
}

LabelWorker::~LabelWorker()
{
    {
        // Either run sees m_cancelled before it publishes its handle and returns, or it has
        // already published it and the read is interrupted here. The shared mutex means no read
        // can start unseen between the two.
        QMutexLocker lock(&m_mutex);
        m_cancelled = true;
        if (m_reading)
            sqlite3_interrupt(m_reading);
    }
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool LabelWorker::build(const LabelRequest &request)
{
    if (m_busy)
        return false;
    if (m_thread) {
        m_thread->wait();   // ended: it reported
        delete m_thread;
    }
    m_busy = true;
    m_thread = QThread::create([this, request]() mutable { run(std::move(request)); });
    m_thread->start();
    return true;
}

void LabelWorker::discard(QVector<MapLabel> labels, PageLabels page)
{
    if (m_busy)
        return;
    m_discardedLabels.append(std::move(labels));
    m_discardedPages.append(std::move(page));
}

void LabelWorker::run(LabelRequest request)
{
    // The discarded lists are freed here, on the worker thread. discard refuses while busy because
    // this thread clears these lists.
    m_discardedLabels.clear();
    m_discardedPages.clear();
    bool connected = false;
    LabelAnswer answer;
    try {
        if (!m_connection)
            m_connection = OpenWorkerConnection(m_path, m_key);
        connected = true;
    } catch (const db::DbError &) {
    }
    if (connected) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_cancelled)
                return;
            m_reading = m_connection->handle();
        }
        answer = BuildLabels(m_connection.get(), m_reader, request);
        QMutexLocker lock(&m_mutex);
        m_reading = nullptr;
    }
    // Delivered in the worker's own thread; dropped when the worker has gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, connected, answer] {
            m_busy = false;
            emit labelsBuilt(connected, answer);
        },
        Qt::QueuedConnection);
}

}  // namespace emap
