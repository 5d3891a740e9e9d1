// The e-map's queries: the labels of a rebuild (filters, row status, demonstration
// customer, bound spaces stacked), placing and locating a space. Knows nothing of
// widgets.
#pragma once

#include "Db.h"
#include "EMapPage.h"

#include <QDateTime>
#include <QSet>
#include <QString>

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

// The labels of the enabled spaces placed on the map, each followed by the enabled
// spaces bound to its position, stacked beneath it. Rows come in the database's order;
// the status filter and the styles follow the row status of the latest contract.
// Throws db::DbError.
QVector<MapLabel> ReadMapLabels(db::Database &d, const MapFilter &filter, const LabelOptions &options);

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
