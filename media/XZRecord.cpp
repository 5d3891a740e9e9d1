/*
 * Builds the statements that read maintenance records with their space's code, area and address
 * and the recorder's name, looks spaces up, and checks a description before it is saved. listSql
 * extends selectSql with optional conditions and pushes each bound value onto params in the same
 * order as its placeholders. spaceByCode finds an identity and then hands over to spaceById, so
 * both look-ups fill a Space the same way. Database errors in the look-ups are caught and reported
 * as false.
 */
#include "XZRecord.h"

#include "DateTime.h"
#include "Gbk.h"

namespace xz {

QString selectSql()
{
    return QStringLiteral(
        "select TXZDetail.*,"
        "(Select GGPCode from TGGP where ID=TXZDetail.GGPID) as GGPCode,"
        "(Select AreaClass from TGGP where ID=TXZDetail.GGPID) as AreaClass,"
        "(Select Address from TGGP where ID=TXZDetail.GGPID) as Address,"
        "(Select Name from TEmployee where ID=TXZDetail.Recorder) as OpName from TXZDetail");
}

QString listSql(const ListFilter &filter, db::Params &params)
{
    // " where 1=1 " lets every optional condition below begin with "and", whether or not an
    // earlier one was added.
    QString sql = selectSql() + QStringLiteral(" where 1=1 ");
    if (!filter.space.isEmpty()) {
        // The C++ literal '\\' puts a single backslash into the SQL as the escape character of
        // both patterns.
        sql += QStringLiteral(" and GGPID in (Select ID from TGGP where GGPCode like ? ESCAPE '\\'"
                              " or Address like ? ESCAPE '\\')");
        // The same pattern is bound twice, first for the code and then for the address, matching
        // the two placeholders in that order.
        params << db::likeAnywhere(filter.space) << db::likeAnywhere(filter.space);
    }
    if (!filter.content.isEmpty()) {
        sql += QStringLiteral(" and XZContent like ? ESCAPE '\\'");
        params << db::likeAnywhere(filter.content);
    }
    if (filter.usePeriod) {
        sql += QStringLiteral(" And OcrTime>=? And OcrTime<?");
        // The end bound is exclusive and one day later, so the whole end day is included; start
        // and end on the same day cover that one day.
        params << dt::fromDate(filter.start) << dt::fromDate(filter.end.addDays(1));
    }
    return sql + QStringLiteral(" Order by OcrTime Desc");
}

int gbkBytes(const QString &text)
{
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // GBK spells ASCII in one byte and every other character it knows in two; a
        // character it does not know is written as one '?'.
        if (c.unicode() < 0x80)
            bytes += 1;
        else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            bytes += 1, ++i;
        else
            bytes += gbk::codeOf(c.unicode()) > 0xFF ? 2 : 1;
    }
    return bytes;
}

bool spaceById(db::Database &database, int id, Space &space)
{
    try {
        const db::Rows rows =
            database.query(QStringLiteral("Select GGPCode, AreaClass, Address from TGGP where ID=?"), {id});
        if (rows.isEmpty())
            return false;
        space.id = id;
        space.code = rows.value(0, QStringLiteral("GGPCode")).toString();
        space.area = rows.value(0, QStringLiteral("AreaClass")).toString();
        space.address = rows.value(0, QStringLiteral("Address")).toString();
        return true;
    } catch (const db::DbError &) {
        return false;
    }
}

bool spaceByCode(db::Database &database, const QString &code, Space &space)
{
    if (code.isEmpty())
        return false;
    try {
        // With several spaces sharing the code, the ordering puts the lowest identity first.
        const QVariant id = database.scalar(QStringLiteral("Select ID from TGGP where GGPCode=? order by ID"), {code});
        // An invalid variant means no row came back, a null one means the row's ID is NULL; both
        // count as no space.
        if (!id.isValid() || id.isNull())
            return false;
        return spaceById(database, id.toInt(), space);
    } catch (const db::DbError &) {
        return false;
    }
}

QString validate(int ggpID, const QString &code, const QString &content)
{
    // An empty code or an identity of zero or below means no space has been chosen.
    if (code.isEmpty() || ggpID <= 0)
        return QString::fromUtf8(kNoSpaceMessage);
    if (content.isEmpty())
        return QString::fromUtf8(kNoContentMessage);
    // 51 characters that take two bytes each make 102 bytes, over the limit of 100, so the record
    // is refused.
    if (gbkBytes(content) > kContentBytes)
        return QString::fromUtf8(kContentTooLongMessage);
    return QString();
}

}  // namespace xz
