/*
 * Converts dates and times to and from day numbers counted from 1899-12-30, with the time of day
 * as the fraction, and supplies a program clock that returns a fixed time once one is set.
 */
#include "DateTime.h"

#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
QDateTime g_fixed;
}

namespace dt {

double fromDate(const QDate &date)
{
    return date.isValid() ? double(kEpoch.daysTo(date)) : 0.0;
}

double fromDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return 0.0;
    const QTime t = dateTime.time();
    // Milliseconds past midnight over the 86400000 in a day, so 18:00 gives 0.75.
    const double fraction = (t.msecsSinceStartOfDay()) / 86400000.0;
    return double(kEpoch.daysTo(dateTime.date())) + fraction;
}

QDateTime toDateTime(double days)
{
    // Zero, NaN and infinities give an invalid QDateTime.
    if (days == 0.0 || !std::isfinite(days))
        return {};
    const double whole = std::floor(days);
    qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    QDate date = kEpoch.addDays(qint64(whole));
    // Rounding can reach a whole day, for a fraction like 0.9999999999; that becomes midnight of
    // the next day so the QTime stays valid.
    if (ms >= 86400000) {
        date = date.addDays(1);
        ms -= 86400000;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QDate toDate(double days)
{
    return toDateTime(days).date();
}

bool isBlank(double days)
{
    return days < kBlankBelow;
}

QString format(double days, const QString &pattern)
{
    if (isBlank(days))
        return QString();
    return toDateTime(days).toString(pattern);
}

}  // namespace dt

namespace Clock {

QDateTime now()
{
    return g_fixed.isValid() ? g_fixed : QDateTime::currentDateTime();
}

QDate today()
{
    return now().date();
}

void setFixed(const QDateTime &fixed)
{
    g_fixed = fixed;
}

}  // namespace Clock
