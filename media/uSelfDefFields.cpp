/*
 * Provides the custom column settings outside the dialog. defaultSettings makes every column
 * hidden, named 自定义N and kDefaultWidth wide. readSettings reads the first TSelfDataField row, or
 * returns nullopt when the table is empty so callers can fall back to the defaults. fieldName maps
 * index i to the data field SelfDField(i+1).
 */
#include "uSelfDefFields.h"

#include "uDM.h"

namespace selfdef {

Settings defaultSettings()
{
    Settings s;
    for (int i = 0; i < kColumnCount; ++i)
        s[i] = {false, QStringLiteral("自定义%1").arg(i + 1), kDefaultWidth};
    return s;
}

std::optional<Settings> readSettings()
{
    const db::Rows rows = DM->ADOLocal().query(QStringLiteral("Select * from TSelfDataField"));
    if (rows.isEmpty())
        return std::nullopt;
    Settings s;
    for (int i = 0; i < kColumnCount; ++i) {
        const QString n = QString::number(i + 1);
        s[i].show = rows.value(0, QStringLiteral("ShowField") + n).toLongLong() != 0;
        s[i].name = rows.value(0, QStringLiteral("FieldName") + n).toString();
        s[i].width = rows.value(0, QStringLiteral("FieldWidth") + n).toInt();
    }
    return s;
}

QString fieldName(int i)
{
    return QStringLiteral("SelfDField%1").arg(i + 1);
}

}  // namespace selfdef
