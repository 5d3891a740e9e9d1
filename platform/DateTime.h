// Dates as the system stores them: day numbers since 1899-12-30, the time of day as
// the fraction. 0 means "no date"; any value below 100 is shown blank.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace dt {

constexpr double kBlankBelow = 100.0;

double fromDate(const QDate &date);             // midnight of that day
double fromDateTime(const QDateTime &dateTime); // local time
QDateTime toDateTime(double days);              // invalid for 0
QDate toDate(double days);                      // invalid for 0
bool isBlank(double days);                      // below 100

// "yyyy-MM-dd" (or the given format); empty text for a blank date.
QString format(double days, const QString &pattern = QStringLiteral("yyyy-MM-dd"));

}  // namespace dt

// "Today" and "now" for the whole program; tests set a fixed time.
namespace Clock {
QDateTime now();
QDate today();
void setFixed(const QDateTime &fixed);   // an invalid value returns to the real clock
}
