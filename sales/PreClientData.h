// Prospects and their tracking: the code tables, the intention-level list, the
// prospect list's query and the order of tracking records. No widgets here.
#pragma once

#include "RecordSet.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

namespace preclient {

// ---- code tables (the stored number is the position)
QStringList trackStuNames();     // TBuy.TrackStu: 正在跟踪, 已成交, 已放弃
QStringList trackResultNames();  // TPreClientDetail.TrackResult: 继续跟踪, 已成交, 放弃跟踪
QStringList clientTypeNames();   // TBuy.ClientType: 意向客户, 正式客户
QStringList sexNames();          // TBuy.Sex: 男, 女, 组织

enum TrackStu { Tracking = 0, Deal = 1, GivenUp = 2 };

// What a tracking record's result does to its prospect when it is saved.
struct TrackEffect {
    int trackStu;          // the prospect's new status (the same number as the result)
    bool makesCustomer;    // the prospect becomes a formal customer (ClientType 1)
    QString resultDesp;    // TrackResultDesp stored with the record
};
// The effect of a result 0..2; an unknown result counts as 继续跟踪.
TrackEffect effectOf(int trackResult);

// ---- intention levels (TPara.YXClass, one name a line)

// The level names of the stored text: lines end with CR, LF or CR LF; a break at the
// very end adds no level; empty lines inside are levels with empty names.
QStringList levelNames(const QString &stored);
// The text stored for the lines of an edit box: every line followed by CR LF (an
// empty box stores empty text).
QString storedLevels(const QString &boxText);
// The edit box's text for the stored levels: every level followed by a line break, so
// that storedLevels() gives the same levels back.
QString boxLevels(const QString &stored);

// ---- the prospect list

struct ListFilter {
    QString salerName;        // part of the salesperson's name
    QString clientName;       // part of the name or the short code
    int trackStu = -1;        // a status, or -1 for all
    int yxClass = -1;         // a level's position, or -1 for all
    bool needTrack = false;   // only follow-ups due by the end of today
    bool useDate = false;     // registered within [start, end + 1 day); ignored with needTrack
    QDate start;
    QDate end;
};

// The filter's conditions, in the list's order, with their bound values. Texts are
// matched literally (quotes, % and _ included); 需立即跟踪 is the due follow-up rule
// (core/DueFollowUp.h).
QString conditions(const ListFilter &filter, const QDate &today, db::Params &params);

// The newest tracking description of each prospect, read when a row first asks for
// it (a list shows a few dozen rows of tens of thousands) and kept until cleared.
class LastTrackDesp {
public:
    explicit LastTrackDesp(db::Database &database) : m_db(database) {}
    // Empty text when the prospect has no records or the read fails.
    QString of(qint64 prospectID);
    void clear() { m_cache.clear(); }

private:
    db::Database &m_db;
    QHash<qint64, QString> m_cache;
};

// The list's statement with its conditions.
QString listSql(const QString &condition);
// Opens the list: every column of TBuy with the salesperson's name (empty for a
// deleted one), by name, and the newest tracking description as the computed column
// LastTrackDesp. Throws db::DbError.
void openList(RecordSet &list, LastTrackDesp &lastTrack, const QString &condition = QString(),
              const db::Params &params = {});

// ---- tracking records

// The records of one prospect, oldest first (date, then identity). Throws db::DbError.
void openTracks(RecordSet &tracks, qint64 prospectID);
// The newest record: the latest date, then the highest identity, a record not yet
// written counting above every written one. -1 when there is none.
int newestTrackRow(const RecordSet &tracks);

// ---- single look-ups

// The ID of a TBuy row with exactly this name (customers included); -1 when none
// or when the look-up fails.
qint64 findByName(db::Database &database, const QString &name);
enum class DeleteResult { Deleted, UsedByContract };
// Deletes the TBuy row with its tracking records, in one transaction, unless a contract
// refers to it (checked inside the transaction). Throws db::DbError.
DeleteResult deleteProspect(db::Database &database, qint64 id);

}  // namespace preclient
