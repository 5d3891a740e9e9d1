// The daily reminder's counts made in a worker thread, on a connection of its own, so
// that the program's start does not wait for them. Knows nothing of widgets.
#pragma once

#include "uHintData.h"

#include <QDate>
#include <QMutex>
#include <QObject>

class QThread;
struct sqlite3;

namespace hint {

class DayCountWorker : public QObject {
    Q_OBJECT
public:
    // Counts in the database file (opened with key) as of today.
    DayCountWorker(const QString &databasePath, const QString &key, const QDate &today, QObject *parent = nullptr);
    // Interrupts counting that is still running and waits for the worker to end; the
    // counts are then never reported.
    ~DayCountWorker() override;

    void start();
    // Waits for the worker thread (tests). True when it has ended.
    bool wait(int ms);

signals:
    // In the thread that made the worker. ok false: the database could not be opened or
    // a count failed.
    void counted(bool ok, const hint::DayCounts &counts);

private:
    void run();

    const QString m_path;
    const QString m_key;
    const QDate m_today;
    QThread *m_thread = nullptr;
    QMutex m_mutex;                // guards the two below
    sqlite3 *m_connection = nullptr;
    bool m_cancelled = false;
};

}  // namespace hint
