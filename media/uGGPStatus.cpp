#include "uGGPStatus.h"

#include "DateTime.h"

#include <QRegularExpression>
#include <stdexcept>

namespace ggpstatus {

SqlCondition StatusFilterCondition(int status, const QDate &today, const QString &view)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(view).hasMatch())
        throw std::invalid_argument("bookings view name is not an identifier");

    const double day = dt::fromDate(today);
    const QString from = QStringLiteral("(Select GGPID from ") + view + QStringLiteral(" where ");
    switch (status) {
    case Idle:
        // GGPID is never null in a booking; the guard keeps one stray null from hiding
        // every space (NOT IN over a set holding a null is never true).
        return {QStringLiteral(" and ID Not in ") + from + QStringLiteral("PubEnd>=? and GGPID is not null)"),
                {day}};
    case Booked:
        return {QStringLiteral(" and ID in ") + from + QStringLiteral("PubStart>=?)"), {day}};
    case Publishing:
        return {QStringLiteral(" and ID in ") + from + QStringLiteral("PubStart<=? and PubEnd>=?)"), {day, day}};
    default:
        return {};
    }
}

}  // namespace ggpstatus
