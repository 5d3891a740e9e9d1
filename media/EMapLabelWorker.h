// The label rebuild's work, off the window's thread: the rows of the filters read over a
// connection of its own, their labels, and the change set that brings the page from
// what it holds to them. The window receives only that change set. Knows nothing of
// widgets.
#pragma once

#include "EMapData.h"
#include "EMapPage.h"

#include <QMutex>
#include <QObject>
#include <memory>

class QThread;

namespace emap {

struct LabelRequest {
    bool read = true;             // false: the labels held are sent again as they are
    MapFilter filter;
    LabelOptions options;
    int demoClientId = 0;         // the demonstration customer, read when options.demoOnly
    QVector<MapLabel> labels;     // the labels held
    bool toPage = false;          // the page is up: the change set is wanted...
    PageLabels page;              // ...from what it holds
};

struct LabelAnswer {
    bool read = false;            // labels were read; else they are the labels held
    QVector<MapLabel> labels;
    bool toPage = false;
    quint64 pageRevision = 0;     // the revision of the page the change set starts from
    PageLabels page;              // what it holds once the script has run
    QString script;               // the change set; empty when nothing changed
};

// Does a request on d (the rows through reader, which keeps them while the database
// and the filters stay as they were). A read that fails (the database locked, the read
// interrupted) leaves the labels held; null d reads nothing.
LabelAnswer BuildLabels(db::Database *d, LabelReader &reader, const LabelRequest &request);

// Does the requests on a thread of its own, over a connection of its own (opened at the
// first and kept), so that neither a large database nor another program's lock keeps
// the window's thread waiting. One request at a time; deleting the worker interrupts a
// read under way, which then reports nothing.
class LabelWorker : public QObject {
    Q_OBJECT
public:
    LabelWorker(const QString &databasePath, const QString &key, QObject *parent = nullptr);
    ~LabelWorker() override;

    // Starts on a request; false while one is under way.
    bool build(const LabelRequest &request);
    bool busy() const { return m_busy; }
    // Takes labels and a page's labels that the window lets go of, so that they are freed
    // here at the next request: fifty thousand labels take milliseconds to free. Only
    // while no request is under way.
    void discard(QVector<MapLabel> labels, PageLabels page);

signals:
    // In the worker's own thread. connected false: the database could not be opened
    // here (nothing was done).
    void labelsBuilt(bool connected, const emap::LabelAnswer &answer);

private:
    void run(LabelRequest request);

    const QString m_path;
    const QString m_key;
    QThread *m_thread = nullptr;
    bool m_busy = false;
    std::unique_ptr<db::Database> m_connection;   // used by one request at a time
    LabelReader m_reader;                         // likewise
    QList<QVector<MapLabel>> m_discardedLabels;   // freed by the next request
    QList<PageLabels> m_discardedPages;
    QMutex m_mutex;                               // guards the two below
    sqlite3 *m_reading = nullptr;
    bool m_cancelled = false;
};

}  // namespace emap
