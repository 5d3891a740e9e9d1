// The e-map's queries: the labels of a rebuild (filters, row status, demonstration
// customer, bound spaces stacked), placing and locating a space. Knows nothing of
// widgets.
#pragma once

#include "Db.h"
#include "EMapPage.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <optional>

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

private:
    QVector<MapLabel> labels(const MapFilter &filter, const LabelOptions &options);

    std::optional<DataStamp> m_stamp;
    MapFilter m_filter;
    MapRows m_rows;
    bool m_labelsValid = false;
    int m_statusFilter = 0;
    LabelOptions m_options;
    QVector<int> m_statuses;
    QVector<MapLabel> m_labels;
};

// The IDs of the demonstration spaces of a customer. Throws db::DbError: the labels
// drawn from an answer that was not read would be none at all.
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
