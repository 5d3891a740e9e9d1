/*
 * Builds the condition tail of the ad-space queries. Each non-empty filter adds one condition
 * whose value is bound as a contains pattern escaped with backslash, and likePrefix makes the
 * matching begins-with pattern.
 */
#include "GGPFilters.h"

namespace ggpfilter {

void AppendTextFilters(const TextFilters &f, AddressMatch addressMatch, SqlQuery &q)
{
    auto contains = [&q](const QString &text, const char *column) {
        if (text.isEmpty())
            return;
        q.sql += QStringLiteral(" and %1 like ? ESCAPE '\\'").arg(QLatin1String(column));
        q.params << db::likeAnywhere(text);
    };
    contains(f.ggpCode, "GGPCode");
    if (addressMatch == AddressMatch::AddressOnly) {
        contains(f.address, "Address");
    } else if (!f.address.isEmpty()) {
        // One bound pattern used four times, by its number.
        const QString p = QStringLiteral("?%1 ESCAPE '\\'").arg(q.params.size() + 1);
        q.sql += QStringLiteral(" and ((Address like %1) Or (AreaClass like %1)"
                                " OR (AreaClassPY like %1) OR (AddressPY like %1))").arg(p);
        q.params << db::likeAnywhere(f.address);
    }
    contains(f.mideaType, "MideaType");
    contains(f.mideaStyle, "MideaStyle");
    contains(f.dPosition, "DPosition");
    contains(f.dRoute, "DRoute");
    contains(f.size, "[Size]");
    if (!f.salerName.isEmpty()) {
        q.sql += QStringLiteral(" and SalerID in (Select ID from TEmployee where Name like ? ESCAPE '\\')");
        q.params << db::likeAnywhere(f.salerName);
    }
}

QString likePrefix(const QString &prefix)
{
    QString escaped;
    // Each of \, % and _ gets a backslash before it: "a_b" becomes "a\_b%".
    for (const QChar ch : prefix) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    return escaped + QLatin1Char('%');
}

}  // namespace ggpfilter
