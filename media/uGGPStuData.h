// The status query's list statement: the enabled spaces of a class with the status
// filter and the text filters, each with its latest contract. Knows nothing of widgets.
#pragma once

#include "GGPFilters.h"

#include <QDate>
#include <QString>

namespace ggpstu {

struct StuFilter {
    // Empty: the root of the tree, which stands for no class. With includeSub it lists
    // every enabled space; without, the spaces whose class code is empty.
    QString classCode;
    bool includeSub = true;   // the class and all its subclasses
    ggpfilter::TextFilters text;
    int status = 0;           // ggpstatus::StatusFilter
};

// The TGGP columns that the list shows, exports or acts on; ActStu is not among them,
// since the window computes it (ggpstatus::RowStatus).
extern const char *const kListColumns;

// The spaces the list shows: a plain select over TGGP with the class, text and status
// conditions; no ORDER BY.
ggpfilter::SqlQuery StatusListRows(const StuFilter &filter, const QDate &today);
// Wraps rows of TGGP (StatusListRows, or a part of them) into the statement that shows
// each with the latest contract's PubStart, PubEnd, PubContent, ClientID and ClientName.
QString WithLatestContract(const QString &rows);
// The whole list: WithLatestContract(StatusListRows(...)).
ggpfilter::SqlQuery StatusListQuery(const StuFilter &filter, const QDate &today);

}  // namespace ggpstu
