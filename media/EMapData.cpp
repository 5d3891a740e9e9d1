/*
 * Builds the e-map labels from two queries over TGGP: the spaces placed on the map and the spaces
 * bound to another's position, each row carrying its latest contract's period. MapFilterCondition
 * turns the filter boxes into LIKE clauses with parameters, and ReadMapRows runs them. RowStatuses
 * computes a status for each row at a moment, and MapLabels applies the status filter, the demo
 * set and the caption mode, stacking bound spaces under their host. LabelReader re-queries only
 * when the DataStamp or the text filters change, and rebuilds labels only when statuses or drawing
 * inputs change.
 */
#include "EMapData.h"

#include "DateTime.h"
#include "uGGPStatus.h"

#include <QHash>
#include <cmath>

namespace emap {

namespace {

// The columns a label needs, each row with its latest contract's period.
QString labelSelect(const QString &where)
{
    return ggpstatus::WithLatestContract(
        QStringLiteral("Select ID, GGPCode, AreaClass, Address, WD, JD, PosBandID from TGGP where ") + where,
        ggpstatus::LatestColumns::Period);
}

// The style of a row under the 状态 filter; false when the filter passes it over.
bool styleFor(int statusFilter, int rowStatus, LabelStyle &style)
{
    // Filter 0, and any value outside 1..3, passes every row. Values 1..3 index this table to
    // idle, booked and publishing, so filter 2 keeps only StuBooked rows; slot 0 is never read.
    static const int kFilterStatus[] = {-1, ggpstatus::StuIdle, ggpstatus::StuBooked, ggpstatus::StuPublishing};
    if (statusFilter > 0 && statusFilter < 4) {
        if (rowStatus != kFilterStatus[statusFilter])
            return false;
    }
    style = StatusStyle(rowStatus);
    return true;
}

}  // namespace

LabelStyle StatusStyle(int status)
{
    switch (status) {
    // Booked and publishing get their own styles; idle and any other status fall back to S01.
    case ggpstatus::StuBooked: return LabelStyle::S03;
    case ggpstatus::StuPublishing: return LabelStyle::S02;
    default: return LabelStyle::S01;
    }
}

SqlCondition MapFilterCondition(const MapFilter &f)
{
    SqlCondition c;
    auto contains = [&c](const QString &text, const char *column) {
        if (text.isEmpty())
            return;
        // Each non-empty box appends one AND clause. The ESCAPE clause lets backslashes in the
        // bound pattern mark % and _ as literal characters.
        c.text += QStringLiteral(" and %1 like ? ESCAPE '\\'").arg(QLatin1String(column));
        c.params << db::likeAnywhere(text);
    };
    contains(f.ggpCode, "GGPCode");
    if (!f.address.isEmpty()) {
        // The address box searches four columns at once, so the same pattern is bound four times,
        // once for each placeholder, in order.
        c.text += QStringLiteral(" and ((Address like ? ESCAPE '\\') Or (AreaClass like ? ESCAPE '\\')"
                                 " OR (AreaClassPY like ? ESCAPE '\\') OR (AddressPY like ? ESCAPE '\\'))");
        const QString p = db::likeAnywhere(f.address);
        c.params << p << p << p << p;
    }
    contains(f.mideaType, "MideaType");
    contains(f.dPosition, "DPosition");
    contains(f.dRoute, "DRoute");
    contains(f.mideaStyle, "MideaStyle");
    contains(f.size, "[Size]");
    if (!f.salerName.isEmpty()) {
        c.text += QStringLiteral(" and SalerID in (Select ID from TEmployee where Name like ? ESCAPE '\\')");
        c.params << db::likeAnywhere(f.salerName);
    }
    return c;
}

QString MapCaption(int showMapType, const QString &code, const QString &area, const QString &address)
{
    switch (showMapType) {
    case 1: return code;
    case 2: return QStringLiteral(" ");
    default: return code + QLatin1Char('>') + area + QLatin1Char('>') + address;
    }
}

MapRows ReadMapRows(db::Database &d, const MapFilter &filter)
{
    const SqlCondition cond = MapFilterCondition(filter);
    MapRows rows;
    rows.placed = d.query(labelSelect(QStringLiteral("HasBZ=1 and UseStu=1") + cond.text), cond.params);
    rows.bound = d.query(labelSelect(QStringLiteral("UseStu=1 and PosBandID>0") + cond.text), cond.params);
    return rows;
}

namespace {

// These indexes must follow labelSelect's column order; PubStart and PubEnd are read as the eighth
// and ninth columns.
enum { ID, Code, Area, Address, WD, JD, PosBand, PubStart, PubEnd };

// A stored position as a number: the engine gives numbers as such; text, null or an
// infinite value is none.
bool position(const QVariant &v, double &out)
{
    // Only numeric storage counts: a text value is rejected rather than parsed, and NaN or
    // infinity is rejected after conversion.
    const int type = v.typeId();
    if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int)
        return false;
    out = v.toDouble();
    return std::isfinite(out);
}

}  // namespace

namespace {

double nowOf(const LabelOptions &o)
{
    return dt::fromDateTime(o.now.isValid() ? o.now : Clock::now());
}

// The options that shape the labels (the clock acts through the statuses).
bool sameDrawing(const LabelOptions &a, const LabelOptions &b)
{
    // now is not compared here; labels() compares the computed statuses instead.
    return a.showMapType == b.showMapType && a.demoOnly == b.demoOnly && a.demoIds == b.demoIds && a.span == b.span;
}

}  // namespace

QVector<int> RowStatuses(const MapRows &rows, double now)
{
    QVector<int> statuses;
    statuses.reserve(rows.placed.size() + rows.bound.size());
    // Placed rows come first, then bound rows, so bound row r has status index placed.size() + r,
    // as MapLabels expects.
    for (const db::Rows *part : {&rows.placed, &rows.bound}) {
        for (const QVector<QVariant> &row : part->rows)
            statuses.append(ggpstatus::RowStatus(row[PubStart], row[PubEnd], now));
    }
    return statuses;
}

QVector<MapLabel> MapLabels(const MapRows &rows, int statusFilter, const LabelOptions &o)
{
    return MapLabels(rows, RowStatuses(rows, nowOf(o)), statusFilter, o);
}

QVector<MapLabel> MapLabels(const MapRows &rows, const QVector<int> &statuses, int statusFilter,
                            const LabelOptions &o)
{
    const int boundBase = rows.placed.size();
    // Every enabled space bound to another's position, grouped by that space.
    QHash<qint64, QVector<int>> boundOf;
    // Indexes bound rows by the ID of the host they are bound to; for example, two rows with
    // PosBandID 42 are both listed under 42, in query order.
    for (int r = 0; r < rows.bound.size(); ++r)
        boundOf[rows.bound.rows[r][PosBand].toLongLong()].append(r);

    QVector<MapLabel> labels;
    labels.reserve(rows.placed.size() + rows.bound.size());
    for (int p = 0; p < rows.placed.size(); ++p) {
        const QVector<QVariant> &row = rows.placed.rows[p];
        const qint64 id = row[ID].toLongLong();
        // The demo set limits only the hosts; spaces bound to a shown host are still stacked under
        // it.
        if (o.demoOnly && !o.demoIds.contains(id))
            continue;
        MapLabel label;
        if (!position(row[WD], label.wd) || !position(row[JD], label.jd))
            continue;
        if (!styleFor(statusFilter, statuses[p], label.style))
            continue;
        label.caption = MapCaption(o.showMapType, row[Code].toString(), row[Area].toString(), row[Address].toString());
        label.id = id;
        labels.append(label);

        const auto it = boundOf.constFind(id);
        if (it == boundOf.cend())
            continue;
        // k counts only the bound labels actually drawn, so filtered ones leave no gap. With span
        // 0.00125 and a host at wd 30.0, the first shown sits at 29.99875 and the second at
        // 29.9975.
        int k = 0;
        for (const int r : *it) {
            const QVector<QVariant> &b = rows.bound.rows[r];
            MapLabel stacked;
            if (!styleFor(statusFilter, statuses[boundBase + r], stacked.style))
                continue;
            ++k;
            stacked.caption = MapCaption(o.showMapType, b[Code].toString(), b[Area].toString(), b[Address].toString());
            stacked.id = b[ID].toLongLong();
            stacked.wd = label.wd - k * o.span;
            stacked.jd = label.jd;
            labels.append(stacked);
        }
    }
    return labels;
}

QVector<MapLabel> ReadMapLabels(db::Database &d, const MapFilter &filter, const LabelOptions &o)
{
    return MapLabels(ReadMapRows(d, filter), filter.status, o);
}

DataStamp ReadDataStamp(db::Database &d)
{
    DataStamp s;
    s.connection = &d;
    s.dataVersion = d.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
    s.changes = d.scalar(QStringLiteral("select total_changes()")).toLongLong();
    return s;
}

namespace {

// The filters that the query applies (the status is applied to the rows).
MapFilter rowFilterOf(MapFilter filter)
{
    filter.status = 0;
    return filter;
}

}  // namespace

QVector<MapLabel> LabelReader::read(db::Database &d, const MapFilter &filter, const LabelOptions &o)
{
    const DataStamp stamp = ReadDataStamp(d);
    const MapFilter rowFilter = rowFilterOf(filter);
    // Rows are read again when nothing is cached, when the stamp differs (another connection
    // committed or this one wrote), or when a text filter changed. A change of status filter alone
    // reuses the rows.
    if (!m_stamp || !(*m_stamp == stamp) || !(m_filter == rowFilter)) {
        // The stamp is cleared before querying, so if ReadMapRows throws, the cache stays empty
        // and the next read queries again.
        m_stamp.reset();
        m_labelsValid = false;
        m_rows = ReadMapRows(d, rowFilter);
        m_stamp = stamp;
        m_filter = rowFilter;
    }
    return labels(filter, o);
}

QVector<MapLabel> LabelReader::labels(const MapFilter &filter, const LabelOptions &o)
{
    if (!m_stamp)
        return {};
    QVector<int> statuses = RowStatuses(m_rows, nowOf(o));
    // Statuses are computed on every call because they follow the clock. The cached labels are
    // returned only when the statuses and every drawing input match.
    if (m_labelsValid && statuses == m_statuses && filter.status == m_statusFilter && sameDrawing(o, m_options))
        return m_labels;
    m_labels = MapLabels(m_rows, statuses, filter.status, o);
    m_statuses = std::move(statuses);
    m_statusFilter = filter.status;
    m_options = o;
    m_labelsValid = true;
    return m_labels;
}

QSet<qint64> ReadDemoGGPIDs(db::Database &d, int clientId)
{
    QSet<qint64> ids;
    const db::Rows rows = d.query(QStringLiteral("Select GGPID from NeedGLClientGGP where ClientID=?"), {clientId});
    for (const auto &row : rows.rows)
        ids.insert(row[0].toLongLong());
    return ids;
}

bool PlaceGGP(db::Database &d, qint64 ggpId, double wd, double jd)
{
    return d.execute(QStringLiteral("Update TGGP Set HasBZ=1,WD=?,JD=? where ID=?"), {wd, jd, ggpId}) > 0;
}

bool ReadGGPPosition(db::Database &d, qint64 ggpId, double &wd, double &jd)
{
    try {
        const db::Rows rows = d.query(QStringLiteral("Select WD, JD from TGGP where ID=?"), {ggpId});
        if (rows.isEmpty())
            return false;
        wd = rows.rows[0][0].toDouble();
        jd = rows.rows[0][1].toDouble();
        return true;
    } catch (const db::DbError &) {
        return false;
    }
}

}  // namespace emap
