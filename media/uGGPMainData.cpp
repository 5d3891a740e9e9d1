#include "uGGPMainData.h"

#include "RecordSet.h"
#include "uDM.h"
#include "uGGPStatus.h"
#include "uPub.h"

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
    "HasBZ,UseStu,SelfDField1,SelfDField2,SelfDField3,SelfDField4,SelfDField5,PosBandID,"
    "(Select Name from TEmployee where ID=TGGP.SalerID) as SalerName,"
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

// The distinct values of a column in the collation's order, empty values included
// (the data module leaves them out). Duplicates are first removed byte-wise, which
// is cheap, so that the collation (letters without case, GBK order) only compares the
// few values left; it then merges the ones that differ in case alone, as a distinct
// list under the collation does.
static QString distinctListSql(const char *column)
{
    return QStringLiteral("Select Distinct V COLLATE JET from "
                          "(Select Distinct %1 COLLATE BINARY as V from TGGP) Order by 1")
        .arg(QLatin1String(column));
}

FilterLists ReadFilterLists()
{
    FilterLists lists;
    DM->GetDataBySQLToItems(distinctListSql("MideaType"), lists.mideaType);
    DM->GetDataBySQLToItems(distinctListSql("MideaStyle"), lists.mideaStyle);
    DM->GetDataBySQLToItems(distinctListSql("AreaClass"), lists.areaClass);
    DM->GetDataBySQLToItems(distinctListSql("[Size]"), lists.size);
    DM->GetDataBySQLToItems(distinctListSql("DPosition"), lists.dPosition);
    DM->GetDataBySQLToItems(distinctListSql("DRoute"), lists.dRoute);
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
