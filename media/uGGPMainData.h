// The ad-space catalogue's queries: the list statement built from the filters, the
// filter lists, the delete check and the pinyin recomputation. Knows nothing of widgets.
#pragma once

#include "Db.h"

#include <QDate>
#include <QString>
#include <QStringList>

class RecordSet;

namespace ggpmain {

struct GGPListFilter {
    QString classCode;     // empty: every class; otherwise the class and its subtree
    QString ggpCode;       // each text: contained anywhere, matched literally
    QString address;       // address, area or the pinyin initials of either
    QString mideaType;
    QString mideaStyle;
    QString dPosition;
    QString dRoute;
    QString size;
    int status = 0;        // ggpstatus::StatusFilter
    bool enabledOnly = false;   // the picker lists enabled spaces only
};

struct SqlQuery {
    QString sql;
    db::Params params;
};

// The columns of TGGP that the window shows or writes, plus PosBandName, in the
// database's order (no ORDER BY; the user sorts by a column title). Every typed text is
// bound. The salesperson's name (SalerName) is added by AddSalerNameField.
SqlQuery GGPListQuery(const GGPListFilter &filter, const QDate &today);

// Adds the salesperson's name of each space (SalerName) to a list of GGPListQuery,
// reading the names once. Throws db::DbError.
void AddSalerNameField(RecordSet &list);

// The distinct values offered by the filter boxes, read forgivingly: a failed query
// leaves its list empty.
struct FilterLists {
    QStringList mideaType, mideaStyle, areaClass, size, dPosition, dRoute;
};
FilterLists ReadFilterLists();

// Contract lines that book the space. Throws db::DbError: the delete check must not
// read an error as "unused".
qint64 ContractLineCount(qint64 ggpId);

// Sets AreaClassPY and AddressPY of every space in the list from its AreaClass and
// Address, in one transaction. Throws db::DbError; nothing is then written.
void RecomputePinyin(const RecordSet &list);

}  // namespace ggpmain
