#include "uGGPMainData.h"

#include "ListNames.h"
#include "RecordSet.h"
#include "uDM.h"
#include "uGGPStatus.h"
#include "uPub.h"

#include <QSet>
#include <algorithm>
#include <iterator>

namespace ggpmain {

namespace {

// A LIKE pattern matching every text that begins with prefix taken literally.
QString likePrefix(const QString &prefix)
{
    QString escaped;
    for (const QChar ch : prefix) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    return escaped + QLatin1Char('%');
}

// The columns the window shows or writes, rather than every column of TGGP: at tens of
// thousands of spaces, reading the unused ones is a large part of the wait.
const char kListSelect[] =
    "Select ID,ClassCode,GGPCode,MideaType,MideaStyle,DPosition,DRoute,Address,AreaClass,[Size],Unit,Price,"
    "HasBZ,UseStu,SelfDField1,SelfDField2,SelfDField3,SelfDField4,SelfDField5,PosBandID,SalerID,"
    "(Select Address from TGGP B where B.ID=TGGP.PosBandID) as PosBandName from TGGP where 1=1";

}  // namespace

SqlQuery GGPListQuery(const GGPListFilter &f, const QDate &today)
{
    SqlQuery q{QString::fromUtf8(kListSelect), {}};
    if (!f.classCode.isEmpty()) {
        q.sql += QStringLiteral(" and ClassCode Like ? ESCAPE '\\'");
        q.params << likePrefix(f.classCode);
    }
    auto contains = [&q](const QString &text, const char *column) {
        if (text.isEmpty())
            return;
        q.sql += QStringLiteral(" and %1 like ? ESCAPE '\\'").arg(QLatin1String(column));
        q.params << db::likeAnywhere(text);
    };
    contains(f.ggpCode, "GGPCode");
    contains(f.mideaType, "MideaType");
    contains(f.mideaStyle, "MideaStyle");
    contains(f.dPosition, "DPosition");
    contains(f.dRoute, "DRoute");
    if (!f.address.isEmpty()) {
        // One bound pattern used four times, by its number.
        const QString p = QStringLiteral("?%1 ESCAPE '\\'").arg(q.params.size() + 1);
        q.sql += QStringLiteral(" and ((Address like %1) Or (AreaClass like %1)"
                                " OR (AreaClassPY like %1) OR (AddressPY like %1))").arg(p);
        q.params << db::likeAnywhere(f.address);
    }
    contains(f.size, "[Size]");
    if (f.enabledOnly)
        q.sql += QStringLiteral(" and UseStu=1");

    const ggpstatus::SqlCondition status = ggpstatus::StatusFilterCondition(f.status, today);
    q.sql += status.text;
    q.params += status.params;
    return q;
}

void AddSalerNameField(RecordSet &list)
{
    listnames::AddNameField(list, QStringLiteral("SalerName"), QStringLiteral("SalerID"),
                            QStringLiteral("Select ID, Name from TEmployee"));
}

// The six lists in one pass over their columns. Duplicates are first removed by their
// stored bytes, which is cheap, so that the collation (letters without case, GBK order)
// only sorts the few values left; values that then differ in case alone are merged, as
// a distinct list under the collation does. Empty values are left out.
FilterLists ReadFilterLists()
{
    FilterLists lists;
    QStringList *const targets[] = {&lists.mideaType, &lists.mideaStyle, &lists.areaClass,
                                    &lists.size,      &lists.dPosition,  &lists.dRoute};
    constexpr int kColumns = int(std::size(targets));
    QSet<QByteArray> seen[kColumns];
    try {
        db::Statement st(DM->ADOLocal(),
                         QStringLiteral("Select MideaType,MideaStyle,AreaClass,[Size],DPosition,DRoute from TGGP"));
        st.bind({});
        while (st.step()) {
            for (int c = 0; c < kColumns; ++c) {
                const QByteArrayView text = st.columnUtf8(c);
                // Looked up in place; only a value not seen yet is copied.
                if (!text.isEmpty() && !seen[c].contains(QByteArray::fromRawData(text.data(), text.size())))
                    seen[c].insert(text.toByteArray());
            }
        }
    } catch (const db::DbError &) {
        return {};
    }
    for (int c = 0; c < kColumns; ++c) {
        QStringList values;
        values.reserve(seen[c].size());
        for (const QByteArray &bytes : std::as_const(seen[c]))
            values << QString::fromUtf8(bytes);
        std::stable_sort(values.begin(), values.end(),
                         [](const QString &a, const QString &b) { return db::compareJet(a, b) < 0; });
        for (const QString &v : std::as_const(values))
            if (targets[c]->isEmpty() || db::compareJet(targets[c]->last(), v) != 0)
                targets[c]->append(v);
    }
    return lists;
}

qint64 ContractLineCount(qint64 ggpId)
{
    return DM->valueChecked(QStringLiteral("Select count(*) from TContractDetail where GGPID=?"), {ggpId})
        .toLongLong();
}

void RecomputePinyin(const RecordSet &list)
{
    db::Database &d = DM->ADOLocal();
    db::Transaction tx(d);
    db::Statement update(d, QStringLiteral("Update TGGP set AreaClassPY=?, AddressPY=? where ID=?"));
    for (int row = 0; row < list.recordCount(); ++row)
        update.execute({GetPinyinInitials(list.value(row, QStringLiteral("AreaClass")).toString()),
                        GetPinyinInitials(list.value(row, QStringLiteral("Address")).toString()),
                        list.value(row, QStringLiteral("ID"))});
    tx.commit();
}

}  // namespace ggpmain
