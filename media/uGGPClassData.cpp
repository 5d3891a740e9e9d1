/*
 * Reads and changes the ad-space class table TGGPClass through the local database. Class codes
 * nest: a child's code is its parent's code followed by a fixed-width serial, so a prefix selects
 * a whole subtree. nextChildCode derives the next free child code, and deleteClass refuses while
 * any space's class code starts with the given code.
 */
#include "uGGPClassData.h"

#include "Gbk.h"
#include "uDM.h"

namespace ggpclass {

db::Rows readClasses()
{
    return DM->ADOLocal().query(QStringLiteral("Select TGGPClass.* from TGGPClass Order by TypeCode"));
}

NextCode nextChildCode(const QString &parentCode)
{
    // Top-level rows may carry a null parent as well as the empty text.
    const QVariant max = DM->valueChecked(
        QStringLiteral("Select Max(TypeCode) from TGGPClass Where coalesce(ParTypeCode,'')=?"),
        {parentCode});
    const QString highest = TDM::valueText(max);
    // With no child yet, the first code is the parent followed by zeros and a 1. Example: with a
    // width of 4, parent "0001" gives "00010001".
    if (highest.isEmpty())
        return {parentCode + QString(kSerialWidth - 1, QLatin1Char('0')) + QLatin1Char('1'), false};

    // The serial is the last four digits of the highest child's code.
    const int serial = highest.right(kSerialWidth).toInt();
    // When the serial is full, the code is empty and the flag is true.
    if (serial >= kMaxChildren)
        return {QString(), true};
    // Example: highest child "00010007" gives serial 7, so the next code is "00010008".
    return {parentCode + QString::number(serial + 1).rightJustified(kSerialWidth, QLatin1Char('0')), false};
}

QString cutToGbkBytes(const QString &name, int maxBytes)
{
    QString out;
    int used = 0;
    for (const QChar ch : name) {
        // Counts ASCII as 1 byte and any other character as 2, and cuts only at whole characters.
        // Example: "ab广告" with 4 bytes gives "ab广".
        const int width = ch.unicode() < 0x80 ? 1 : 2;
        if (used + width > maxBytes)
            break;
        out += ch;
        used += width;
    }
    return out;
}

void insertClass(const QString &code, const QString &name, const QString &parentCode, int level)
{
    DM->ADOLocal().execute(
        QStringLiteral("Insert into TGGPClass (TypeCode,TypeName,ParTypeCode,nLeveal) Values(?,?,?,?)"),
        {code, name, parentCode, level});
}

void renameClass(const QString &code, const QString &name)
{
    DM->ADOLocal().execute(QStringLiteral("Update TGGPClass Set TypeName=? Where TypeCode=?"), {name, code});
}

int spacesInClass(const QString &code)
{
    // A class code is the prefix of the codes of its whole subtree.
    return DM->ADOLocal()
        .scalar(QStringLiteral("Select count(*) from TGGP Where substr(ClassCode,1,?)=?"), {code.size(), code})
        .toInt();
}

int deleteClass(const QString &code)
{
    db::Database &database = DM->ADOLocal();
    // The count and the delete run in one transaction. When spaces exist, the function returns
    // their count without committing or deleting, and only the row with this exact code is
    // removed.
    db::Transaction transaction(database);
    const int spaces = spacesInClass(code);
    if (spaces > 0)
        return spaces;
    database.execute(QStringLiteral("Delete from TGGPClass Where TypeCode=?"), {code});
    transaction.commit();
    return 0;
}

}  // namespace ggpclass
