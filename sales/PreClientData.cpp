/*
 * Implements the prospect rules with no widgets: fixed code tables, translation of intention
 * levels between stored text and the edit box, and the list query assembled from a filter.
 * LastTrackDesp supplies the computed LastTrackDesp column that openList registers, one prospect
 * at a time. openTracks and newestTrackRow agree on the same order of records (date, then
 * identity). deleteProspect checks for contracts and deletes inside one transaction.
 */
#include "PreClientData.h"

#include "DateTime.h"
#include "ClientListQuery.h"
#include "DueFollowUp.h"

#include <limits>

namespace preclient {

QStringList trackStuNames()
{
    // Each list's position is the stored number, matching the TrackStu values.
    return {QStringLiteral("正在跟踪"), QStringLiteral("已成交"), QStringLiteral("已放弃")};
}

QStringList trackResultNames()
{
    return {QStringLiteral("继续跟踪"), QStringLiteral("已成交"), QStringLiteral("放弃跟踪")};
}

QStringList clientTypeNames()
{
    return {QStringLiteral("意向客户"), QStringLiteral("正式客户")};
}

QStringList sexNames()
{
    return {QStringLiteral("男"), QStringLiteral("女"), QStringLiteral("组织")};
}

TrackEffect effectOf(int trackResult)
{
    switch (trackResult) {
    case Deal:
        // A deal is recorded as the customer having come to the shop.
        return {Deal, true, QStringLiteral("已到店")};
    case GivenUp:
        return {GivenUp, false, QStringLiteral("放弃跟踪")};
    // Every other number, negative ones included, counts as still tracking.
    default:
        return {Tracking, false, QStringLiteral("继续跟踪")};
    }
}

QStringList levelNames(const QString &stored)
{
    // Splitting an empty string would give one empty name, so empty text gives no levels.
    if (stored.isEmpty())
        return {};
    QString text = stored;
    // CR LF is replaced before a lone CR; the other order would turn each CR LF into two breaks
    // and add an empty level.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only one trailing break is dropped: "A\n\n" gives the levels "A" and "".
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QString storedLevels(const QString &boxText)
{
    QString out;
    // A box of "A\nB" stores "A\r\nB\r\n".
    for (const QString &line : levelNames(boxText))
        out += line + QStringLiteral("\r\n");
    return out;
}

QString boxLevels(const QString &stored)
{
    QString box;
    // Stored "A\r\nB\r\n" gives "A\nB\n", which storedLevels turns back into the same text.
    for (const QString &line : levelNames(stored))
        box += line + QLatin1Char('\n');
    return box;
}

// Each condition starts with " and " so it can follow listSql's "where 1=1"; the values are
// appended in placeholder order, so a condition and its values must stay together.
QString conditions(const ListFilter &filter, const QDate &today, db::Params &params)
{
    QString sql;
    if (!filter.salerName.isEmpty()) {
        sql += QStringLiteral(" and SalerID in (select ID from TEmployee where Name like ? ESCAPE '\\')");
        params << db::likeAnywhere(filter.salerName);
    }
    if (!filter.clientName.isEmpty()) {
        sql += QStringLiteral(" and (Name like ? ESCAPE '\\' or Code like ? ESCAPE '\\')");
        // The same pattern is bound twice, once for each placeholder.
        params << db::likeAnywhere(filter.clientName) << db::likeAnywhere(filter.clientName);
    }
    if (filter.trackStu >= 0) {
        sql += QStringLiteral(" and TrackStu=?");
        params << filter.trackStu;
    }
    if (filter.yxClass >= 0) {
        // Rows with no tracking status show no level in the list, so they must not match a level
        // either.
        sql += QStringLiteral(" and YXClass=? and TrackStu is not null");
        params << filter.yxClass;
    }
    // The due follow-up rule takes precedence, and the date range is then left out.
    if (filter.needTrack) {
        sql += DueFollowUpCondition(today, params);
    } else if (filter.useDate && filter.start.isValid() && filter.end.isValid()) {
        sql += QStringLiteral(" and RecordDate>=? and RecordDate<?");
        // The bound is the day after the end, with "<", so records from any time on the end day
        // are included.
        params << dt::fromDate(filter.start) << dt::fromDate(filter.end.addDays(1));
    }
    return sql;
}

QString LastTrackDesp::of(qint64 prospectID)
{
    // Empty results are cached too, so a prospect without records is queried only once.
    const auto cached = m_cache.constFind(prospectID);
    if (cached != m_cache.constEnd())
        return *cached;
    QString desp;
    try {
        // The newest record: the latest date, then the highest identity.
        desp = m_db.scalar(QStringLiteral("select TrackDesp from TPreClientDetail where MainID=?"
                                          " order by TrackDate desc, ID desc limit 1"),
                           {prospectID})
                   .toString();
    } catch (const db::DbError &) {
        // A failure is not cached, so a later call reads again.
        return QString();
    }
    m_cache.insert(prospectID, desp);
    return desp;
}

QString listSql(const QString &condition)
{
    // A customer nobody tracked (no tracking status) has no level and no sex yet, as
    // its editor shows, whatever the columns' defaults hold. These come before TBuy.*:
    // a record set reads a name from its first column.
    return QStringLiteral("select case when TBuy.TrackStu is null then null else TBuy.YXClass end as YXClass,"
                          "case when TBuy.TrackStu is null then null else TBuy.Sex end as Sex,"
                          "TBuy.*,(select Name from TEmployee where ID=TBuy.SalerID) as SalerName"
                          " from TBuy where 1=1")
           + condition + QStringLiteral(" order by Name asc");
}

void openList(RecordSet &list, LastTrackDesp &lastTrack, const QString &condition, const db::Params &params)
{
    list.close();
    // The list is about to be reopened, so descriptions cached from the earlier contents are
    // dropped.
    lastTrack.clear();
    // The lambda holds lastTrack by reference, so lastTrack must live as long as the list
    // evaluates this column.
    list.addComputedField(QStringLiteral("LastTrackDesp"), [&lastTrack](const RecordSet &set, int row) {
        return QVariant(lastTrack.of(set.value(row, QStringLiteral("ID")).toLongLong()));
    });
    list.setSql(listSql(condition), params);
    list.setUpdateTable(QStringLiteral("TBuy"));
    list.open();
}

void openTracks(RecordSet &tracks, qint64 prospectID)
{
    tracks.close();
    tracks.setSql(QStringLiteral("select * from TPreClientDetail where MainID=? order by TrackDate, ID"),
                  {prospectID});
    tracks.setUpdateTable(QStringLiteral("TPreClientDetail"));
    tracks.open();
}

int newestTrackRow(const RecordSet &tracks)
{
    int newest = -1;
    // newestDate and newestID are only compared once newest is set, so their starting values never
    // decide.
    double newestDate = 0;
    qint64 newestID = 0;
    for (int row = 0; row < tracks.recordCount(); ++row) {
        const double date = tracks.value(row, QStringLiteral("TrackDate")).toDouble();
        const QVariant idValue = tracks.value(row, QStringLiteral("ID"));
        // Not yet written: above every written identity, later appends above earlier.
        const qint64 id = idValue.isNull() ? std::numeric_limits<qint64>::max() / 2 + row : idValue.toLongLong();
        // Strict comparisons keep the first row when date and identity are both equal.
        if (newest < 0 || date > newestDate || (date == newestDate && id > newestID)) {
            newest = row;
            newestDate = date;
            newestID = id;
        }
    }
    return newest;
}

qint64 findByName(db::Database &database, const QString &name)
{
    try {
        const QVariant id = database.scalar(QStringLiteral("select ID from TBuy where Name=?"), {name});
        return id.isNull() ? -1 : id.toLongLong();
    } catch (const db::DbError &) {
        return -1;
    }
}

DeleteResult deleteProspect(db::Database &database, qint64 id)
{
    // The transaction is opened before the contract check, so the check and the deletes see the
    // same data.
    db::Transaction transaction(database);
    switch (clientlist::checkDelete(database, id)) {
    case clientlist::DeleteCheck::UsedByContract:
        return DeleteResult::UsedByContract;
    case clientlist::DeleteCheck::CheckFailed:
        // A check that could not run is raised as an error, so it is never treated as permission
        // to delete.
        throw db::DbError(QStringLiteral("the contracts of the customer could not be read"), 1 /* SQLITE_ERROR */);
    case clientlist::DeleteCheck::Allowed:
        break;
    }
    // The tracking records are deleted before their TBuy row, within the same transaction.
    database.execute(QStringLiteral("delete from TPreClientDetail where MainID=?"), {id});
    database.execute(QStringLiteral("delete from TBuy where ID=?"), {id});
    transaction.commit();
    return DeleteResult::Deleted;
}

}  // namespace preclient
