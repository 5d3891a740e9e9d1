// Maintenance records (TXZDetail): the statement both windows read them with, the
// list's conditions, the space look-ups and the width rule of the description.
// Knows nothing of widgets.
#pragma once

#include "Db.h"

#include <QDate>
#include <QString>

namespace xz {

// The description takes at most 100 bytes of GBK text (50 Chinese characters).
inline constexpr int kContentBytes = 100;

inline constexpr const char *kListFailedMessage = "导入休整情况数据列表数据失败!";
inline constexpr const char *kNoSpaceMessage = "请选择休整的广告位！";
inline constexpr const char *kNoContentMessage = "请输入休整内容！";
inline constexpr const char *kContentTooLongMessage = "休整内容不能超过100个字节（50个汉字）！";

// The records with the space's code, area and address and the recorder's name.
QString selectSql();

struct ListFilter {
    QString space;          // part of a space's code or address
    QString content;        // part of the description
    bool usePeriod = true;
    QDate start;            // whole days, the end day included
    QDate end;
};
// The list statement, newest first; params receives the bound values.
QString listSql(const ListFilter &filter, db::Params &params);

// The GBK length of a text in bytes.
int gbkBytes(const QString &text);

struct Space {
    int id = 0;
    QString code;
    QString area;
    QString address;
};
// The space with this code (the first when several share it). False when there is none
// or it cannot be read.
bool spaceByCode(db::Database &database, const QString &code, Space &space);
// Area and address of the space with this identity; false when it cannot be read.
bool spaceById(db::Database &database, int id, Space &space);

// The first check that refuses a record: empty text when it may be saved.
QString validate(int ggpID, const QString &code, const QString &content);

}  // namespace xz
