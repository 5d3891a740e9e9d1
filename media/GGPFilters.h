// The text filters of the ad-space lists that the status query and the reminders share:
// each typed text is matched anywhere in its column, taken literally (quotes, %, _ and
// \ included) and bound, never written into the statement.
#pragma once

#include "Db.h"

#include <QString>

namespace ggpfilter {

// A statement and its bound values.
struct SqlQuery {
    QString sql;
    db::Params params;
};

// The filter boxes of a list; an empty text adds nothing.
struct TextFilters {
    QString ggpCode;
    QString address;
    QString mideaType;
    QString mideaStyle;
    QString dPosition;
    QString dRoute;
    QString size;
    QString salerName;   // a salesperson whose name contains the text
};

// What the 位置 box searches.
enum class AddressMatch {
    AddressAndArea,   // the address, the area, or the pinyin initials of either
    AddressOnly,
};

// Appends " and ..." conditions on TGGP's columns, in the order of the filter bar.
void AppendTextFilters(const TextFilters &filters, AddressMatch addressMatch, SqlQuery &query);

// A LIKE pattern (ESCAPE '\') matching every text that begins with prefix taken literally.
QString likePrefix(const QString &prefix);

}  // namespace ggpfilter
