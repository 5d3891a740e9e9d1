#include "RevenueQuery.h"

#include "ContractListQuery.h"

#include <QHash>
#include <algorithm>
#include <numeric>
#include <vector>

namespace revenue {

namespace {

// " and RecDate>=? and RecDate<?" with its two values, as the contract list builds it.
QString periodCondition(const Period &period, db::Params &params)
{
    contractlist::Filter f;
    f.useDate = true;
    f.start = period.start;
    f.end = period.end;
    return contractlist::conditions(f, params);
}

// A period's contracts are read by the range of their identities while they fill at
// least this share (1/n) of it; sparser ones (registered out of order) each by its own.
constexpr qint64 kDenseShare = 4;
// The lines in the order of the ad-space groups, with the contract and total of each.
const char *const kGroupOrderIndex = "IX_TContractDetail_GGPID_GGPCode_GGPName";
// Lines summed as they come land all over memory, one group after another: from about
// a third of the contracts on, a walk through every line in group order, summed by the
// engine as it goes, takes less time.
constexpr qint64 kWalkShare = 3;

bool hasIndex(db::Database &database, const QString &name)
{
    return database.scalar(QStringLiteral("select count(*) from sqlite_master where type='index' and name=?"), {name})
               .toLongLong()
           > 0;
}

// The line totals of a period summed by space and by each spelling of the space's code
// and name that the lines stored, equal under the text collation as the engine groups
// them; texts stay in the engine's UTF-8.
class SpaceTotals {
public:
    // The line in the statement's current row: GGPID in column `c`, then GGPCode,
    // GGPName and Total.
    void add(const db::Statement &line, int c)
    {
        // A null text comes without bytes, an empty one with its (empty) bytes.
        const QByteArrayView code = line.columnUtf8(c + 1), name = line.columnUtf8(c + 2);
        int &head = headOf(line, c);
        int at = head, last = -1;
        while (at >= 0 && !(same(m_groups[at].code, code) && same(m_groups[at].name, name))) {
            last = at;
            at = m_groups[at].next;
        }
        if (at < 0) {
            at = int(m_groups.size());
            m_groups.push_back({line.columnIsNull(c), line.columnInt64(c), keep(code), keep(name)});
            (last >= 0 ? m_groups[last].next : head) = at;
        }
        const QVariant total = line.column(c + 3);
        if (!total.isNull()) {
            m_groups[at].total += total.toDouble();
            m_groups[at].summed = true;
        }
    }

    // GGPID, GGPCode, GGPName, Total: by space, code and name, in the engine's order.
    RowStore rows() const
    {
        // Space by space: lines without one, then by GGPID (those looked up by their place
        // lie between the negative and the large ones), each space's spellings sorted.
        std::vector<int> order;
        order.reserve(m_groups.size());
        const auto appendSpace = [&](int head) {
            const auto from = std::ptrdiff_t(order.size());
            for (int at = head; at >= 0; at = m_groups[at].next)
                order.push_back(at);
            std::sort(order.begin() + from, order.end(), [&](int a, int b) {
                if (const int byCode = compare(m_groups[a].code, m_groups[b].code))
                    return byCode < 0;
                return compare(m_groups[a].name, m_groups[b].name) < 0;
            });
        };
        appendSpace(m_firstWithoutSpace);
        QList<qint64> others = m_firstOfSpace.keys();
        std::sort(others.begin(), others.end());
        const auto firstLarge = std::lower_bound(others.cbegin(), others.cend(), 0);
        for (auto it = others.cbegin(); it != firstLarge; ++it)
            appendSpace(m_firstOfSpace.value(*it));
        for (const int head : m_firstByPlace)
            appendSpace(head);
        for (auto it = firstLarge; it != others.cend(); ++it)
            appendSpace(m_firstOfSpace.value(*it));
        RowStore::Builder rows({QStringLiteral("GGPID"), QStringLiteral("GGPCode"), QStringLiteral("GGPName"),
                                QStringLiteral("Total")});
        for (const int i : order) {
            const Group &g = m_groups[i];
            rows.addRow();
            if (!g.noSpace)
                rows.setInteger(0, g.ggpID);
            if (g.code.at >= 0)
                rows.setText(1, view(g.code));
            if (g.name.at >= 0)
                rows.setText(2, view(g.name));
            if (g.summed)
                rows.setReal(3, g.total);
        }
        return rows.finish();
    }

private:
    struct Text {
        qint32 at = -1;   // in m_texts; -1: null
        qint32 size = 0;
    };
    struct Group {
        bool noSpace;
        qint64 ggpID;
        Text code, name;
        double total = 0;
        bool summed = false;   // a total that is not null was added
        int next = -1;         // the space's next group
    };

    // The first group of the line's space. Space identities are small numbers: most are
    // looked up by their place.
    int &headOf(const db::Statement &line, int c)
    {
        if (line.columnIsNull(c))
            return m_firstWithoutSpace;
        const qint64 space = line.columnInt64(c);
        if (space >= 0 && space < kPlacedSpaces) {
            if (space >= qint64(m_firstByPlace.size()))
                m_firstByPlace.resize(std::size_t(std::max(space + 1, qint64(m_firstByPlace.size()) * 2)), -1);
            return m_firstByPlace[std::size_t(space)];
        }
        return m_firstOfSpace.insert(space, m_firstOfSpace.value(space, -1)).value();
    }
    QByteArrayView view(Text t) const { return QByteArrayView(m_texts.constData() + t.at, t.size); }
    Text keep(QByteArrayView text)
    {
        if (text.isNull())
            return {};
        const Text kept{qint32(m_texts.size()), qint32(text.size())};
        m_texts.append(text);
        return kept;
    }
    bool same(Text kept, QByteArrayView text) const
    {
        if ((kept.at < 0) != text.isNull())
            return false;
        // Mostly the same bytes; otherwise equal under the collation.
        const QByteArrayView k = view(kept);
        return text.isNull() || k == text || db::compareJetUtf8(k, text) == 0;
    }
    // Null first, then texts under the collation.
    int compare(Text a, Text b) const
    {
        if (a.at < 0 || b.at < 0)
            return int(b.at < 0) - int(a.at < 0);
        return db::compareJetUtf8(view(a), view(b));
    }

    static constexpr qint64 kPlacedSpaces = 1 << 22;
    std::vector<Group> m_groups;
    std::vector<int> m_firstByPlace;     // by GGPID below kPlacedSpaces
    QHash<qint64, int> m_firstOfSpace;   // by any other GGPID
    int m_firstWithoutSpace = -1;
    QByteArray m_texts;
};

void reopen(RecordSet &rows, const QString &sql, const db::Params &params)
{
    rows.close();
    rows.setSql(sql, params);
    rows.open();
}

}  // namespace

void openBySaler(RecordSet &rows, const Period &period)
{
    db::Params params;
    const QString p = periodCondition(period, params);
    // The period's contracts are summed per salesperson first; each name is then read
    // once, by its identity. A row whose salesperson is not on the staff says so, with
    // its identity, so that several such rows can be told apart; one on the staff shows
    // the name as stored, even an empty one.
    reopen(rows,
           QStringLiteral("select Sums.SalerID as SalerID,case"
                          " when TEmployee.ID is not null then TEmployee.Name"
                          " when Sums.SalerID is null then '（无）'"
                          " when Sums.SalerID<=0 then '（无）['||cast(Sums.SalerID as integer)||']'"
                          " else '（已删除）['||cast(Sums.SalerID as integer)||']' end as name,"
                          "Sums.TotalA as TotalA from"
                          " (select SalerID,Sum(Total) as TotalA from TContract where 1=1 ")
               + p
               + QStringLiteral(" Group by SalerID) as Sums left join TEmployee on TEmployee.ID=Sums.SalerID"
                                " Order by Sums.SalerID"),
           params);
}

LineRead openByGGP(RecordSet &rows, const Period &period)
{
    // A statement that groups the period's lines sorts them all first, which takes several
    // times as long as reading them: they are summed here as they come, and only the
    // groups are sorted. The lines come from an index that holds what is summed.
    db::Database &database = rows.database();
    db::Params params;
    const QString p = periodCondition(period, params);
    std::vector<qint64> contracts;
    {
        db::Statement ids(database, QStringLiteral("select ID from TContract where 1=1 ") + p);
        ids.bind(params);
        while (ids.step())
            contracts.push_back(ids.columnInt64(0));
    }
    SpaceTotals totals;
    LineRead read = LineRead::None;
    if (!contracts.empty()) {
        const auto [lowest, highest] = std::minmax_element(contracts.cbegin(), contracts.cend());
        const qint64 first = *lowest, span = *highest - first + 1;
        const qint64 count = qint64(contracts.size());
        // All contracts are reckoned by the span of their identities (deleted ones counted
        // too): two look-ups, where counting them would read a whole index.
        if (count * kWalkShare > database.scalar(QStringLiteral("select max(ID)-min(ID)+1 from TContract")).toLongLong()
            && hasIndex(database, QLatin1String(kGroupOrderIndex))) {
            // The range of identities rules most other lines out before their contract is
            // looked up; when the period's contracts fill it, the range alone decides.
            db::Params walk{first, *highest};
            if (count < span)
                walk += params;
            reopen(rows,
                   QStringLiteral("SELECT GGPID,GGPCode,GGPName,Sum(Total) as Total from TContractDetail INDEXED BY ")
                       + QLatin1String(kGroupOrderIndex) + QStringLiteral(" where MainID>=? and MainID<=?")
                       + (count < span ? QStringLiteral(" and MainID in (Select ID from TContract where 1=1 ") + p
                                             + QStringLiteral(")")
                                       : QString())
                       + QStringLiteral(" group by GGPID,GGPCode,GGPName order by GGPID,GGPCode,GGPName"),
                   walk);
            return LineRead::SpaceOrder;
        }
        QString sql = QStringLiteral("select MainID,GGPID,GGPCode,GGPName,Total from TContractDetail where ");
        db::Params lineParams;
        // Contracts are mostly registered in date order, so that a period's identities
        // fill a range: its lines are read in one pass, those of other contracts in the
        // range left out here.
        std::vector<bool> inPeriod;
        if (count * kDenseShare >= span) {
            read = LineRead::IdentityRange;
            sql += QStringLiteral("MainID>=? and MainID<=?");
            lineParams = {first, *highest};
            if (count < span) {
                inPeriod.assign(std::size_t(span), false);
                for (const qint64 id : contracts)
                    inPeriod[std::size_t(id - first)] = true;
            }
        } else {
            read = LineRead::EachContract;
            sql += QStringLiteral("MainID in (Select ID from TContract where 1=1 ") + p + QStringLiteral(")");
            lineParams = params;
        }
        db::Statement lines(database, sql);
        lines.bind(lineParams);
        while (lines.step())
            if (inPeriod.empty() || inPeriod[std::size_t(lines.columnInt64(0) - first)])
                totals.add(lines, 1);
    }
    rows.close();
    rows.openRows(totals.rows());
    return read;
}

void openByTime(RecordSet &rows, const Period &period, bool byQuarter, bool byMonth)
{
    QString groups = QStringLiteral("OcrYear");
    if (byQuarter)
        groups += QStringLiteral(",OcrQuarter");
    if (byMonth)
        groups += QStringLiteral(",OcrMonth");
    db::Params params;
    const QString p = periodCondition(period, params);
    reopen(rows,
           QStringLiteral("select ") + groups + QStringLiteral(",Sum(Total) as TotalA from TContract where 1=1 ") + p
               + QStringLiteral(" Group by ") + groups + QStringLiteral(" Order by ") + groups,
           params);
}

void openByClient(RecordSet &rows, const Period &period)
{
    // The period's contracts are read once and summed per customer; each customer then
    // comes by its identity.
    db::Params params;
    const QString p = periodCondition(period, params);
    reopen(rows,
           QStringLiteral("select TBuy.*,Sums.Total as Total From TBuy join (Select ClientID,Sum(Total) as Total"
                          " from TContract where 1=1 ")
               + p + QStringLiteral(" Group by ClientID) as Sums on Sums.ClientID=TBuy.ID"),
           params);
}

void openContracts(RecordSet &rows, const Period &period, Group group, const QVariant &key)
{
    db::Params params;
    QString condition = periodCondition(period, params);
    switch (group) {
    case Group::Saler:
        condition += QStringLiteral(" and SalerID is ?");   // "is": also the contracts without one
        break;
    case Group::GGP:
        condition += QStringLiteral(" and ID in (Select MainID from TContractDetail where GGPID=?)");
        break;
    case Group::Client:
        condition += QStringLiteral(" and ClientID=?");
        break;
    }
    params << key;
    contractlist::open(rows, condition, params);
}

}  // namespace revenue
