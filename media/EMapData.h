// The e-map's queries: the labels of a rebuild (filters, row status, demonstration
// customer, bound spaces stacked), placing and locating a space. Knows nothing of
// widgets.
#pragma once

#include "Db.h"
#include "EMapPage.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class QThread;

namespace emap {

// The filter boxes of the map window; each text matches anywhere, taken literally.
struct MapFilter {
    QString ggpCode;
    QString address;     // address, area or the pinyin initials of either
    QString mideaType;
    QString dPosition;
    QString dRoute;
    QString mideaStyle;
    QString size;
    QString salerName;
    int status = 0;      // ggpstatus::StatusFilter: the entries of 状态 (全部, 空闲, 预定, 发布中)

    bool operator==(const MapFilter &) const = default;
};

struct SqlCondition {
    QString text;        // begins with " and "; empty for no filter
    db::Params params;
};
SqlCondition MapFilterCondition(const MapFilter &filter);

// What one rebuild draws, besides the filters.
struct LabelOptions {
    int showMapType = 0;          // GGPShowMapType: 0 code>area>address, 1 code, 2 icon only
    bool demoOnly = false;        // GGPGL is 1: only the demonstration spaces (not their bound ones)
    QSet<qint64> demoIds;
    double span = 0.00125;        // latitude step between stacked labels
    QDateTime now;                // for the row status
};

// The caption of a label by GGPShowMapType.
QString MapCaption(int showMapType, const QString &code, const QString &area, const QString &address);

// The rows behind the labels: the enabled spaces placed on the map and the enabled
// spaces bound to another's position, in the database's order, each with its latest
// contract's period. Throws db::DbError.
struct MapRows {
    db::Rows placed;
    db::Rows bound;
};
MapRows ReadMapRows(db::Database &d, const MapFilter &filter);

// The row status (ggpstatus::RowStatus) of every row at now: the placed rows, then
// the bound ones.
QVector<int> RowStatuses(const MapRows &rows, double now);

// The labels of those rows: each placed space followed by the spaces bound to it,
// stacked beneath it; the status filter and the styles follow the row status of the
// latest contract. A space whose stored position is not a number is not drawn, nor are
// the spaces bound to it.
QVector<MapLabel> MapLabels(const MapRows &rows, int statusFilter, const LabelOptions &options);
QVector<MapLabel> MapLabels(const MapRows &rows, const QVector<int> &statuses, int statusFilter,
                            const LabelOptions &options);

// Both at once. Throws db::DbError.
QVector<MapLabel> ReadMapLabels(db::Database &d, const MapFilter &filter, const LabelOptions &options);

// What the rows depend on in the database: a commit of another connection changes the
// data version, a write of this connection its change count.
struct DataStamp {
    const void *connection = nullptr;
    qint64 dataVersion = 0;
    qint64 changes = 0;
    bool operator==(const DataStamp &) const = default;
};
DataStamp ReadDataStamp(db::Database &d);   // throws db::DbError (busy while locked)

// The labels of the rebuilds, reading the rows again only when the database or the
// filters changed since the last read, and making the labels again only when the rows,
// the options or a row's status (which follows the clock) changed.
class LabelReader {
public:
    QVector<MapLabel> read(db::Database &d, const MapFilter &filter, const LabelOptions &options);

    // True when rows were read for these filters and only a commit of another
    // connection has changed the database since: they may be read elsewhere (adopt).
    bool changedElsewhere(const DataStamp &stamp, const MapFilter &filter) const;
    // The stamp of the rows held; none before the first read.
    std::optional<DataStamp> stamp() const { return m_stamp; }
    // Takes rows read on another connection, after stamp was read on this one, for
    // filter; the next read makes the labels from them.
    void adopt(const MapRows &rows, const DataStamp &stamp, const MapFilter &filter);
    // The labels of the rows held, without reading (none before the first read).
    QVector<MapLabel> labels(const MapFilter &filter, const LabelOptions &options);

private:
    std::optional<DataStamp> m_stamp;
    MapFilter m_filter;
    MapRows m_rows;
    bool m_labelsValid = false;
    int m_statusFilter = 0;
    LabelOptions m_options;
    QVector<int> m_statuses;
    QVector<MapLabel> m_labels;
};

// Reads the rows of the labels on a thread of its own, over a connection of its own
// (opened at the first read and kept), so that another program's commit never keeps
// the UI thread waiting for the query. One read at a time; deleting the reader
// interrupts a read under way, which then reports nothing.
class BackgroundRowReader : public QObject {
    Q_OBJECT
public:
    BackgroundRowReader(const QString &databasePath, const QString &key, QObject *parent = nullptr);
    ~BackgroundRowReader() override;

    // Starts reading the rows of filter; false while a read is under way.
    bool read(const MapFilter &filter);
    bool busy() const { return m_busy; }
    // Waits for a read under way (tests). True when none is left.
    bool wait(int ms);

signals:
    // In the reader's own thread. ok false: the database could not be opened or read.
    void rowsRead(bool ok, const emap::MapFilter &filter, const emap::MapRows &rows);

private:
    void run(const MapFilter &filter);

    const QString m_path;
    const QString m_key;
    QThread *m_thread = nullptr;
    bool m_busy = false;
    std::unique_ptr<db::Database> m_connection;   // used by one read at a time
    QMutex m_mutex;                               // guards the two below
    sqlite3 *m_reading = nullptr;
    bool m_cancelled = false;
};

// The IDs of the demonstration spaces of a customer; an error leaves what was read.
QSet<qint64> ReadDemoGGPIDs(db::Database &d, int clientId);

// Writes a space's position and marks it placed. Throws db::DbError; false when no
// such space exists (nothing written).
bool PlaceGGP(db::Database &d, qint64 ggpId, double wd, double jd);

// The stored position of a space; false when there is none or the look-up failed.
bool ReadGGPPosition(db::Database &d, qint64 ggpId, double &wd, double &jd);

// The marker style of a row status (ggpstatus::RowStatus): S01 idle, S02 publishing,
// S03 booked.
LabelStyle StatusStyle(int rowStatus);

}  // namespace emap
