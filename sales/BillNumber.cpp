#include "BillNumber.h"

#include <QRegularExpression>

BillNumberError::BillNumberError(Reason reason, const QString &detail)
    : std::runtime_error(detail.toStdString()), m_reason(reason)
{
}

QString NextBillNumber(db::Database &database, const QString &table, const QString &prefix,
                       const QDate &day)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(table).hasMatch())
        throw std::invalid_argument("NextBillNumber: not a table name");

    const QString stem = prefix + day.toString(QStringLiteral("yyyyMMdd"));
    // The day's numbers lie between the stem and the stem with its last digit raised:
    // a range the BillID index answers; LIKE then keeps exactly the stem's prefix.
    QString stemEnd = stem;
    stemEnd[stemEnd.size() - 1] = QChar(stemEnd.at(stemEnd.size() - 1).unicode() + 1);
    const int serialStart = int(stem.size()) + 1;   // substr() counts from 1

    QVariant highest;
    try {
        highest = database.scalar(
            QStringLiteral("select max(CAST(substr(BillID, ?1) AS INTEGER)) from %1 "
                           "where BillID >= ?2 and BillID < ?3 and BillID LIKE ?4 ESCAPE '\\' "
                           "and length(BillID) >= ?1 and substr(BillID, ?1) NOT GLOB '*[^0-9]*'")
                .arg(table),
            {serialStart, stem, stemEnd, db::likeAnywhere(stem).mid(1)});   // "stem%", stem escaped
    } catch (const db::DbError &e) {
        throw BillNumberError(BillNumberError::ReadFailed, e.message());
    }

    const qint64 serial = (highest.isValid() && !highest.isNull()) ? highest.toLongLong() + 1 : 1;
    if (serial > kLastBillSerial)
        throw BillNumberError(BillNumberError::Exhausted, QStringLiteral("serials of %1 used up").arg(stem));
    return stem + QStringLiteral("%1").arg(serial, 4, 10, QLatin1Char('0'));
}
