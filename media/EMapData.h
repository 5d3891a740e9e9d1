// The e-map's queries: the labels of a rebuild (filters, row status, demonstration
// customer, bound spaces stacked), placing and locating a space, the latest contract
// of a label. Knows nothing of widgets.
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
    int status = 0;      // 0 全部, 1 空闲, 2 预定, 3 发布中 (the entries of 状态)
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
// spaces bound to its position, stacked beneath it. Rows come in the database's order.
// Throws db::DbError.
QVector<MapLabel> ReadMapLabels(db::Database &d, const MapFilter &filter, const LabelOptions &options);

// The IDs of the demonstration spaces of a customer; an error leaves what was read.
QSet<qint64> ReadDemoGGPIDs(db::Database &d, int clientId);

// Writes a space's position and marks it placed. Throws db::DbError; false when no
// such space exists (nothing written).
bool PlaceGGP(db::Database &d, qint64 ggpId, double wd, double jd);

// The stored position of a space; false when there is none or the look-up failed.
bool ReadGGPPosition(db::Database &d, qint64 ggpId, double &wd, double &jd);

// The contract of the space's most recently added line; 0 when it has none.
// Throws db::DbError.
qint64 LatestContractID(db::Database &d, qint64 ggpId);

// ---- row status ---------------------------------------------------------------
// LOCAL STAND-IN until the status query's shared rule and latest-contract columns
// land in uGGPStatus; to be replaced by those.
enum RowStatus { StatusIdle = 0, StatusBooked = 1, StatusPublishing = 2 };
int MapRowStatus(double pubStart, double pubEnd, double now);
// The marker style of a status.
LabelStyle StatusStyle(int status);

}  // namespace emap
