/*
 * Builds the status list's SQL. StatusListRows selects the enabled TGGP rows and appends the
 * class, text and status conditions with their positional parameters in placeholder order.
 * StatusListQuery then wraps that select so each row carries its latest contract.
 */
#include "uGGPStuData.h"

#include "uGGPStatus.h"

namespace ggpstu {

const char *const kListColumns =
    "ID,ClassCode,GGPCode,MideaType,MideaStyle,DPosition,DRoute,Address,AreaClass,[Size],XZDesp,"
    "SelfDField1,SelfDField2,SelfDField3,SelfDField4,SelfDField5";

ggpfilter::SqlQuery StatusListRows(const StuFilter &f, const QDate &today)
{
    // The base statement already has a where clause (UseStu=1), so each later condition is
    // appended beginning with " and ".
    ggpfilter::SqlQuery q{QStringLiteral("Select %1 from TGGP where UseStu=1").arg(QLatin1String(kListColumns)), {}};
    if (!f.classCode.isEmpty()) {
        // With includeSub the code is matched as a LIKE prefix, so subclasses whose codes begin
        // with it are listed too; backslash is the pattern's escape character.
        if (f.includeSub) {
            q.sql += QStringLiteral(" and ClassCode Like ? ESCAPE '\\'");
            q.params << ggpfilter::likePrefix(f.classCode);
        } else {
            q.sql += QStringLiteral(" and ClassCode=?");
            q.params << f.classCode;
        }
    } else if (!f.includeSub) {
        q.sql += QStringLiteral(" and (ClassCode='' or ClassCode is null)");
    }
    ggpfilter::AppendTextFilters(f.text, ggpfilter::AddressMatch::AddressAndArea, q);
    // The status condition comes last, and its params are appended in the same order as its text.
    const ggpstatus::SqlCondition status = ggpstatus::StatusFilterCondition(f.status, today);
    q.sql += status.text;
    q.params += status.params;
    return q;
}

QString WithLatestContract(const QString &rows)
{
    return ggpstatus::WithLatestContract(rows, ggpstatus::LatestColumns::Full);
}

ggpfilter::SqlQuery StatusListQuery(const StuFilter &f, const QDate &today)
{
    ggpfilter::SqlQuery q = StatusListRows(f, today);
    q.sql = WithLatestContract(q.sql);
    return q;
}

}  // namespace ggpstu
