// The customer list's query and delete rules: formal customers only (ClientType 1,
// UserType 0), filtered by name or short code and by region class.
#pragma once

#include "RecordSet.h"

#include <QStringList>

namespace clientlist {

// AreaClass codes as the customer list names them; the filter adds 全部 after them.
QStringList listAreaNames();

struct Filter {
    QString text;         // anywhere in the name or the short code; taken literally
    int areaClass = -1;   // -1: every region class
};

// The condition text appended to the list's statement, with its bound values.
QString conditions(const Filter &filter, db::Params &params);

// Opens the list with the condition text; throws db::DbError.
void open(RecordSet &list, const QString &condition = QString(), const db::Params &params = {});

enum class DeleteCheck { Allowed, UsedByContract, CheckFailed };
inline constexpr const char *kUsedByContractMessage = "选定顾客资料已经在交易信息中使用，不能删除！";
inline constexpr const char *kDeleteFailedMessage = "删除顾客资料发生错误!";
// Whether a contract refers to the customer; a failing look-up refuses the delete.
DeleteCheck checkDelete(db::Database &database, qint64 clientID);

}  // namespace clientlist
