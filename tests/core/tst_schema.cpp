// The database file format: tables and columns, widths, defaults, whole-number
// columns, the text collation, identities, the bookings view, the indexes and the
// contents of a fresh database.
#include "testsupport.h"

#include "DateTime.h"
#include "DueFollowUp.h"
#include "uDM.h"
#include "uPub.h"
#include "uSchema.h"

#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>

namespace {

// The columns of a table as the file format has them: "Name:Kind", where the kind is
// A (AutoNumber), L (Long), D (Double), DT (Date/Time), B (Yes/No), T<n> (Text(n);
// T alone: 255 characters); a "?" after a number kind: no default (NULL).
struct ColumnSpec {
    QString name;
    // After parsing, one of A, L, D, DT, B or T: the "?" marker is removed, and a text kind's
    // number is moved into width.
    QString kind;
    // Character limit for T columns only: 255 when the spec says just T. It stays 0 for every
    // other kind.
    int width = 0;
    // Set when the kind ended in "?". columns() then expects NULL after INSERT DEFAULT VALUES
    // rather than the kind's usual default.
    bool noDefault = false;
};

// Splits the spec on spaces, skipping empty pieces, then splits each piece on its colon. Every
// item must be "Name:Kind", since parts[1] is read unchecked. Examples: "TrackStu:L?" gives kind L
// with noDefault set, "Desp:T100" gives kind T with width 100, and "Name:T" gives kind T with
// width 255.
QVector<ColumnSpec> parseColumns(const QString &spec)
{
    QVector<ColumnSpec> out;
    for (const QString &item : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        ColumnSpec c{parts[0], parts[1]};
        // The "?" is stripped before the text check so that a marked text kind would still reach
        // the width parse below.
        if (c.kind.endsWith(QLatin1Char('?'))) {
            c.kind.chop(1);
            c.noDefault = true;
        }
        if (c.kind.startsWith(QLatin1Char('T'))) {
            // mid(1) drops the leading T, so "T4000" gives a width of 4000.
            c.width = c.kind.size() > 1 ? c.kind.mid(1).toInt() : 255;
            // The kind becomes plain "T" so that callers compare against one string whatever the
            // width.
            c.kind = QStringLiteral("T");
        }
        out << c;
    }
    return out;
}

// Builds a space-separated spec of five numbered columns. For example, numbered("SelfDField",
// "T100") gives "SelfDField1:T100 SelfDField2:T100 … SelfDField5:T100", ready to join into a
// parseColumns spec.
QString numbered(const QString &prefix, const QString &kind)
{
    QStringList items;
    // Always five columns, numbered from 1 through 5.
    for (int i = 1; i <= 5; ++i)
        items << QStringLiteral("%1%2:%3").arg(prefix).arg(i).arg(kind);
    return items.join(QLatin1Char(' '));
}

// Text of n characters, Chinese, so that widths count characters, not bytes.
QString textOf(int n)
{
    // A character outside ASCII takes three bytes in UTF-8, so a length check that counted bytes
    // would reject texts already at the declared width.
    return QString(n, QChar(0x5E7F));   // 广
}

}  // namespace

// Each private slot is a Qt test, and each *_data slot supplies rows to the slot of the same name.
// Tests that use db() share one database made in initTestCase. The upgrade and install tests build
// their own folders and files.
class TstSchema : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any test. Every test that calls db() depends on this folder's data module
    // having connected.
    void initTestCase();
    // Runs once after the last test.
    void cleanupTestCase();

    void columns_data();
    void columns();
    // textWidths and longColumnsKeepWholeNumbers reuse the table/spec rows of columns, so a column
    // added to columns_data is checked by all three tests.
    void textWidths_data() { columns_data(); }
    void textWidths();
    void longColumnsKeepWholeNumbers_data() { columns_data(); }
    void longColumnsKeepWholeNumbers();
    void makeCustRounding_data();
    void makeCustRounding();
    void zeroDateIsNoDate();
    void employeeCodeIsUniqueWithoutCase_data();
    void employeeCodeIsUniqueWithoutCase();
    void collationOrder_data();
    void collationOrder();
    void identitiesAreNeverReused();
    void bookingsView();
    void indexes_data();
    void indexes();
    void olderDatabaseGainsIndexes();
    void repeatedValuesDoNotStopTheOpen();
    void firstReleaseIsUpgraded();
    void unknownVersionIsNeverWritten_data();
    void unknownVersionIsNeverWritten();
    void scriptObjectsSurviveTheRebuild();
    void notUpgradedCustomersAreNotDue();
    void replacingUpdateDropsTheBooking();
    void versionTwoGetsTheNewLineTrigger();
    void freshDatabaseContents();
    void installRefusesExistingFile();
    void installLeavesNothingOnFailure();

private:
    // Valid only while m_folder is set, that is, between initTestCase and cleanupTestCase.
    db::Database &db() { return m_folder->db(); }
    // Owns the shared program folder together with its data module and database connection.
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
};

void TstSchema::initTestCase()
{
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    QVERIFY(m_folder->dm->connected());
}

void TstSchema::cleanupTestCase()
{
    // Destroying the folder tears down its data module and connection before the test run ends.
    m_folder.reset();
}

void TstSchema::columns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("spec");

    QTest::newRow("TGGP") << "TGGP"
                          << "ID:A ClassCode:T50 GGPCode:T50 MideaType:T50 MideaStyle:T50 AreaClass:T50 "
                             "Address:T50 Size:T50 DPosition:T50 DRoute:T50 AreaClassPY:T50 AddressPY:T50 "
                             "Price:D Unit:L UseStu:L Desp:T100 SalerID:L HasBZ:L WD:D JD:D PosBandID:L "
                             "ActStu:L " + numbered("SelfDField", "T100") + " XZDesp:T50 Livelyland:T50";
    QTest::newRow("TGGPClass") << "TGGPClass" << "TypeCode:T TypeName:T ParTypeCode:T nLeveal:L";
    QTest::newRow("TGGPFJ") << "TGGPFJ" << "ID:A MainID:L FJType:L FJName:T FileName:T";
    QTest::newRow("TXZDetail") << "TXZDetail" << "ID:A GGPID:L OcrTime:DT Recorder:L XZContent:T";
    QTest::newRow("TSelfDataField") << "TSelfDataField"
                                    << numbered("ShowField", "B") + " " + numbered("FieldName", "T") + " "
                                           + numbered("FieldWidth", "L");
    QTest::newRow("TPara") << "TPara"
                           << "EntName:T EntAddress:T EntTele:T ContractTitle:T GGPGL:L SHHintDays:L "
                              "DQHintDays:L GGPShowMapType:L LogPass:T255 YXClass:T4000 ClientVer:T";
    QTest::newRow("TEmployee") << "TEmployee"
                               << "ID:A Name:T20 Code:T Sex:L Tel:T Address:T PostCode:T EMail:T Desp:T "
                                  "IsSystemUser:L WorkStu:L DepartID:L Pass:T EmpType:L";
    QTest::newRow("TDepart") << "TDepart" << "ID:A DepartName:T";
    // The "?" on TrackDate and TrackStu says that a bare insert leaves them NULL.
    // firstReleaseIsUpgraded and scriptObjectsSurviveTheRebuild check the same on upgraded files.
    QTest::newRow("TBuy") << "TBuy"
                          << "ID:A Name:T50 Code:T ClientType:L UserType:L AreaClass:L City:T Address:T "
                             "PostCode:T HomePage:T LinkName:T Tel:T Mobile:T EMail:T Desp:T Fax:T "
                             "TaxCode:T Bank:T BankNo:T LinkTel:T SFSn:T JGSn:T SFCode:T Sex:L YXClass:L "
                             "RecordDate:DT TrackDate:DT? TrackStu:L? SalerID:L";
    QTest::newRow("TBuyLinker") << "TBuyLinker"
                                << "ID:A MainID:L Name:T Duty:T Email:T WorkTel:T Mobile:T Fax:T SFCode:T";
    QTest::newRow("TCustprovince") << "TCustprovince" << "province:T provinceID:T";
    QTest::newRow("TCustcity") << "TCustcity" << "ID:L cityID:T city:T father:T";
    QTest::newRow("TContract") << "TContract"
                               << "ID:A BillID:T50 TrueContractNo:T50 RecDate:DT ClientID:L SalerID:L "
                                  "PubStart:DT PubEnd:DT PubContent:T250 PreTotal:D OtherCust:D ZK:D Total:D "
                                  "Desp:T100 FinStu:L OcrYear:T10 OcrQuarter:T10 OcrMonth:T10 "
                                  "PubContentFJName:T50 CheckStu:L";
    QTest::newRow("TContractDetail") << "TContractDetail"
                                     << "ID:A MainID:L GGPID:L GGPCode:T50 GGPName:T100 GGPType:T50 "
                                        "GGPStyle:T50 AreaClass:T50 Unit:L Price:D Qty:D PubCust:D MakeCust:L "
                                        "Total:D Desp:T50 FTYYE:D";
    QTest::newRow("TContractFJ") << "TContractFJ" << "ID:A MainID:L FJName:T ExdNAME:T FileName:T";
    QTest::newRow("TContractHK") << "TContractHK"
                                 << "ID:A BillID:T BillType:L ClientID:L MainBillID:T OcrTime:DT HKTotal:D "
                                    "Desp:T OcrYear:T OcrMonth:T OcrDay:T";
    QTest::newRow("TPreClientDetail") << "TPreClientDetail"
                                      << "ID:A MainID:L TrackerName:T TrackDesp:T TrackDate:DT TrackResult:L "
                                         "TrackResultDesp:T";
    QTest::newRow("NeedGLClient") << "NeedGLClient" << "ClientID:L ClientName:T";
    QTest::newRow("NeedGLClientGGP") << "NeedGLClientGGP" << "ClientID:L GGPID:L";
}

// Every column in order, with its default: numbers 0, text null, identities assigned.
void TstSchema::columns()
{
    QFETCH(QString, table);
    QFETCH(QString, spec);
    const QVector<ColumnSpec> expected = parseColumns(spec);

    // table_info yields one row per column in declaration order, so comparing the name lists
    // checks both the names and their order.
    const db::Rows info = db().query(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    QStringList actualNames, expectedNames;
    for (int r = 0; r < info.size(); ++r)
        actualNames << info.value(r, "name").toString();
    for (const ColumnSpec &c : expected)
        expectedNames << c.name;
    QCOMPARE(actualNames, expectedNames);

    // Every write in this test sits inside t. freshDatabaseContents expects the shared tables to
    // be empty, so these rows must not outlive the test.
    db::Transaction t(db());
    // DEFAULT VALUES fills every column from its declared default, so one row shows the default of
    // each column.
    db().execute(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
    const qint64 rowid = db().lastInsertId();
    // The row is found by rowid rather than ID because several tables, such as TGGPClass, TPara
    // and NeedGLClient, have no identity column.
    const db::Rows row = db().query(QStringLiteral("SELECT * FROM %1 WHERE rowid=?").arg(table), {rowid});
    QCOMPARE(row.size(), 1);
    for (const ColumnSpec &c : expected) {
        const QVariant v = row.value(0, c.name);
        // noDefault is checked first: a "?" column must read NULL whatever its kind.
        if (c.noDefault) {
            QVERIFY2(v.isNull(), qPrintable(c.name));
        } else if (c.kind == "A") {
            // An AutoNumber column must hold the same value as the new row's rowid.
            QCOMPARE(v.toLongLong(), rowid);
        } else if (c.kind == "T") {
            QVERIFY2(v.isNull(), qPrintable(c.name));
        } else if (c.kind == "L" || c.kind == "B") {
            // The type check makes sure the zero is stored as an integer, not as 0.0 or '0'.
            // Yes/No columns must be integers too.
            QVERIFY2(v.typeId() == QMetaType::LongLong && v.toLongLong() == 0, qPrintable(c.name));
        } else {
            // The remaining kinds are D and DT. Both must read back as a REAL 0.0, so dates
            // default to day number zero.
            QVERIFY2(v.typeId() == QMetaType::Double && v.toDouble() == 0.0, qPrintable(c.name));
        }
    }
}

// A text of exactly the column's width is stored; one character more fails the write
// and leaves the stored value alone.
void TstSchema::textWidths()
{
    QFETCH(QString, table);
    QFETCH(QString, spec);
    db::Transaction t(db());
    for (const ColumnSpec &c : parseColumns(spec)) {
        if (c.kind != "T")
            continue;
        // Exactly c.width characters, which must be accepted.
        const QString at = textOf(c.width);
        db().execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, c.name), {at});
        const qint64 rowid = db().lastInsertId();
        // The over-long update must throw. Reaching QFAIL means the width was not enforced.
        try {
            db().execute(QStringLiteral("UPDATE %1 SET %2=? WHERE rowid=?").arg(table, c.name),
                         {textOf(c.width + 1), rowid});
            QFAIL(qPrintable(c.name + " accepted a text longer than its width"));
        } catch (const db::DbError &e) {
            // Unique violations are excluded so that a rejected duplicate in a unique text column
            // cannot pass for a width check.
            QVERIFY2(e.isConstraintViolation() && !e.isUniqueViolation(), e.what());
        }
        // An over-long INSERT must be refused as well, not only an UPDATE.
        QVERIFY_THROWS_EXCEPTION(db::DbError,
                                 db().execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, c.name),
                                              {textOf(c.width + 1)}));
        // The failed update left the row as it was: it still holds the text of exactly the width.
        QCOMPARE(db().scalar(QStringLiteral("SELECT %2 FROM %1 WHERE rowid=?").arg(table, c.name), {rowid})
                     .toString(),
                 at);
    }
}

// Every Long column stores a fractional write as the nearest whole number.
void TstSchema::longColumnsKeepWholeNumbers()
{
    QFETCH(QString, table);
    QFETCH(QString, spec);
    db::Transaction t(db());
    for (const ColumnSpec &c : parseColumns(spec)) {
        // Only plain L columns are checked here. B columns are integers too but are not written
        // with fractions.
        if (c.kind != "L")
            continue;
        // 1.5 must be stored as 2, since halves round away from zero (makeCustRounding shows 2.5 →
        // 3).
        db().execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, c.name), {1.5});
        const qint64 rowid = db().lastInsertId();
        const QString read = QStringLiteral("SELECT %2 FROM %1 WHERE rowid=?").arg(table, c.name);
        QVariant v = db().scalar(read, {rowid});
        // The LongLong type shows the value was converted to an integer, not kept as REAL 1.5.
        QVERIFY2(v.typeId() == QMetaType::LongLong && v.toLongLong() == 2, qPrintable(c.name));
        // -7.6 must become -8, the nearest whole number. Doing this on UPDATE covers the second
        // write path.
        db().execute(QStringLiteral("UPDATE %1 SET %2=? WHERE rowid=?").arg(table, c.name), {-7.6, rowid});
        v = db().scalar(read, {rowid});
        QVERIFY2(v.typeId() == QMetaType::LongLong && v.toLongLong() == -8, qPrintable(c.name));
    }
}

void TstSchema::makeCustRounding_data()
{
    // Each row gives the value bound for MakeCust and the integer the column must then hold.
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<qint64>("stored");
    QTest::newRow("12.6") << QVariant(12.6) << qint64(13);
    QTest::newRow("12.4") << QVariant(12.4) << qint64(12);
    // Halves go away from zero, 2.5 → 3 and -2.5 → -3, not to the even neighbours 2 and -2.
    QTest::newRow("2.5 away from zero") << QVariant(2.5) << qint64(3);
    QTest::newRow("-2.5 away from zero") << QVariant(-2.5) << qint64(-3);
    // -0.4 rounds to 0 and is stored as the integer 0.
    QTest::newRow("-0.4") << QVariant(-0.4) << qint64(0);
    QTest::newRow("whole") << QVariant(qint64(7)) << qint64(7);
    // Numeric text is converted as well: '12.6' is stored as the integer 13, not left as text.
    QTest::newRow("text 12.6") << QVariant(QStringLiteral("12.6")) << qint64(13);
}

void TstSchema::makeCustRounding()
{
    QFETCH(QVariant, written);
    QFETCH(qint64, stored);
    db::Transaction t(db());
    const QString read = QStringLiteral("SELECT MakeCust FROM TContractDetail WHERE ID=?");

    // MainID 1 matches no contract in the empty shared database, yet the insert must still
    // succeed.
    db().execute(QStringLiteral("INSERT INTO TContractDetail (MainID, MakeCust, Price) VALUES (1, ?, 2.5)"),
                 {written});
    const qint64 id = db().lastInsertId();
    QVariant v = db().scalar(read, {id});
    QCOMPARE(v.typeId(), QMetaType::LongLong);
    QCOMPARE(v.toLongLong(), stored);
    // Double columns beside it keep their fraction.
    QCOMPARE(db().scalar("SELECT Price FROM TContractDetail WHERE ID=?", {id}).toDouble(), 2.5);

    // Resetting to 0 first makes the next UPDATE a real change, so the update path's rounding is
    // exercised on a value that differs.
    db().execute(QStringLiteral("UPDATE TContractDetail SET MakeCust=0 WHERE ID=?"), {id});
    db().execute(QStringLiteral("UPDATE TContractDetail SET MakeCust=? WHERE ID=?"), {written, id});
    v = db().scalar(read, {id});
    QCOMPARE(v.typeId(), QMetaType::LongLong);
    QCOMPARE(v.toLongLong(), stored);
}

void TstSchema::zeroDateIsNoDate()
{
    db::Transaction t(db());
    // Only BillID is given, so the three date columns take their defaults.
    db().execute(QStringLiteral("INSERT INTO TContract (BillID) VALUES ('C202401010001')"));
    const db::Rows r = db().query(QStringLiteral("SELECT RecDate, PubStart, PubEnd FROM TContract WHERE ID=?"),
                                  {db().lastInsertId()});
    for (const QString &col : {QStringLiteral("RecDate"), QStringLiteral("PubStart"), QStringLiteral("PubEnd")}) {
        // Day number 0 is the blank date: isBlank holds, the QDate is invalid and the formatted
        // text is empty.
        const double days = r.value(0, col).toDouble();
        QCOMPARE(days, 0.0);
        QVERIFY(dt::isBlank(days));
        QVERIFY(!dt::toDate(days).isValid());
        QCOMPARE(dt::format(days), QString());
    }
    // A written date comes back as the same day number.
    const QDateTime when(QDate(2011, 3, 18), QTime(14, 30));
    // The QDateTime is bound directly. It must read back as a day number that dt::toDateTime turns
    // into the same day and time, the 14:30 included.
    db().execute(QStringLiteral("UPDATE TContract SET PubStart=?"), {when});
    QCOMPARE(dt::toDateTime(db().scalar("SELECT PubStart FROM TContract").toDouble()), when);
}

void TstSchema::employeeCodeIsUniqueWithoutCase_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("duplicate");
    // Each row gives the first code, the second code and whether the second insert must be
    // refused.
    QTest::newRow("same case") << "WXM" << "WXM" << true;
    QTest::newRow("lower then upper") << "wxm" << "WXM" << true;
    QTest::newRow("mixed") << "WxM" << "wXm" << true;
    QTest::newRow("Chinese") << "王小明" << "王小明" << true;
    QTest::newRow("different") << "wxm" << "wxn" << false;
    // "wx" against "WXM": a prefix is not equal, so both rows stay.
    QTest::newRow("prefix") << "wx" << "WXM" << false;
}

void TstSchema::employeeCodeIsUniqueWithoutCase()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, duplicate);
    db::Transaction t(db());
    // Name is the same every time and only Code varies, so a refusal can only come from the Code
    // column.
    const QString insert = QStringLiteral("INSERT INTO TEmployee (Name, Code) VALUES ('王小明', ?)");
    db().execute(insert, {first});
    try {
        db().execute(insert, {second});
        // Reaching here means the second insert succeeded, which is allowed only for distinct
        // codes.
        QVERIFY(!duplicate);
    } catch (const db::DbError &e) {
        QVERIFY2(duplicate, e.what());
        // A duplicate must fail as a unique violation, not as some other constraint.
        QVERIFY(e.isUniqueViolation());
    }
    // A refused insert leaves the first row in place: 1 row for a duplicate, 2 otherwise.
    QCOMPARE(db().scalar("SELECT count(*) FROM TEmployee").toInt(), duplicate ? 1 : 2);
}

void TstSchema::collationOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ordered");
    QTest::addColumn<QString>("probe");   // Name=probe matches this many rows
    QTest::addColumn<int>("matches");
    // Chinese names sort by their pinyin: 阿 (a), 李 (li), 王 (wang), 张 (zhang).
    QTest::newRow("pinyin") << QStringList{"张三", "阿明", "王五", "李四"}
                            << QStringList{"阿明", "李四", "王五", "张三"} << "王五" << 1;
    // Case is ignored: "A", then "a1", then "b", then "C". The probe "B" matches the single "b".
    QTest::newRow("ASCII without case") << QStringList{"b", "C", "A", "a1"} << QStringList{"A", "a1", "b", "C"}
                                        << "B" << 1;
    // Digits come first, then Latin letters, then Chinese. The probe "zED" equals "Zed" when case
    // is ignored.
    QTest::newRow("ASCII before Chinese") << QStringList{"阿", "Zed", "1"} << QStringList{"1", "Zed", "阿"}
                                          << "zED" << 1;
    // A shorter string sorts before its extensions. "王" equals neither row, so equality compares
    // whole strings, not prefixes.
    QTest::newRow("prefix first") << QStringList{"王五五", "王五"} << QStringList{"王五", "王五五"} << "王" << 0;
}

void TstSchema::collationOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, ordered);
    db::Transaction t(db());
    for (const QString &n : names)
        db().execute(QStringLiteral("INSERT INTO TBuy (Name) VALUES (?)"), {n});
    QStringList got;
    // The query names no collation, so ORDER BY uses the one declared on the Name column.
    const db::Rows rows = db().query(QStringLiteral("SELECT Name FROM TBuy ORDER BY Name"));
    for (const auto &r : rows.rows)
        got << r[0].toString();
    QCOMPARE(got, ordered);
    // Equality follows the same collation.
    QFETCH(QString, probe);
    QFETCH(int, matches);
    // Name=? compares with the column's collation too, so '=' alone matches without regard to
    // case.
    QCOMPARE(db().scalar("SELECT count(*) FROM TBuy WHERE Name=?", {probe}).toInt(), matches);
}

void TstSchema::identitiesAreNeverReused()
{
    db::Transaction t(db());
    const QString insert = QStringLiteral("INSERT INTO TDepart (DepartName) VALUES (?)");
    db().execute(insert, {"一部"});
    db().execute(insert, {"二部"});
    // The two inserts get consecutive IDs, so second is the highest ID at this point.
    const qint64 second = db().lastInsertId();
    db().execute(QStringLiteral("DELETE FROM TDepart WHERE ID=?"), {second});
    db().execute(insert, {"三部"});
    // Deleting the highest row does not free its number: the next insert gets second + 1, not
    // second again.
    QCOMPARE(db().lastInsertId(), second + 1);
    db().execute(QStringLiteral("DELETE FROM TDepart"));
    db().execute(insert, {"四部"});
    // Even with the table emptied, numbering goes on at second + 2, so the counter is kept apart
    // from the rows.
    QCOMPARE(db().lastInsertId(), second + 2);
}

void TstSchema::bookingsView()
{
    db::Transaction t(db());
    const QString contract = QStringLiteral("INSERT INTO TContract (BillID, PubStart, PubEnd) VALUES (?, ?, ?)");
    const QString line = QStringLiteral("INSERT INTO TContractDetail (MainID, GGPID) VALUES (?, ?)");
    // a2 carries a half-day fraction, so the view must pass the end time through unchanged.
    const double a1 = dt::fromDate(QDate(2024, 1, 1)), a2 = dt::fromDate(QDate(2024, 1, 31)) + 0.5;
    const double b1 = dt::fromDate(QDate(2024, 3, 1)), b2 = dt::fromDate(QDate(2024, 6, 30));
    db().execute(contract, {"C202401010001", a1, a2});
    const qint64 a = db().lastInsertId();
    db().execute(contract, {"C202401010002", b1, b2});
    const qint64 b = db().lastInsertId();
    // This third contract has no lines, so it must add nothing to the view.
    db().execute(contract, {"C202401010003", b1, b2});   // no lines: no bookings
    db().execute(line, {a, 10});
    db().execute(line, {a, 11});
    db().execute(line, {b, 10});

    // One row per contract line, giving the line's GGPID and its contract's dates. Ordering by
    // start and then GGPID fixes the row order compared below.
    const db::Rows rows = db().query(
        QStringLiteral("SELECT GGPID, PubStart, PubEnd FROM V_GGPDate ORDER BY PubStart, GGPID"));
    // Three lines in all: two under contract a and one under b.
    QCOMPARE(rows.size(), 3);
    const QVector<QVector<QVariant>> expected{
        {qint64(10), a1, a2}, {qint64(11), a1, a2}, {qint64(10), b1, b2}};
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(rows.rows[r][0].toLongLong(), expected[r][0].toLongLong());
        QCOMPARE(rows.rows[r][1].toDouble(), expected[r][1].toDouble());
        QCOMPARE(rows.rows[r][2].toDouble(), expected[r][2].toDouble());
    }
    // The status filter's sub-select form.
    QCOMPARE(db().scalar("SELECT count(*) FROM V_GGPDate WHERE GGPID=10 AND PubEnd>=?",
                         {dt::fromDate(QDate(2024, 2, 1))})
                 .toInt(),
             1);
}

void TstSchema::indexes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<bool>("unique");
    // The row name reads "table(col1,col2)", for example "TContract(BillID,SalerID,ClientID)".
    // unique defaults to false.
    const auto row = [](const char *table, QStringList cols, bool unique = false) {
        QTest::addRow("%s(%s)", table, qPrintable(cols.join(','))) << QString::fromLatin1(table) << cols << unique;
    };
    // Columns are listed in index order, and the index must match that order exactly.
    row("TContractDetail", {"GGPID", "ID", "MainID"});
    row("TContractDetail", {"MainID", "GGPID", "GGPCode", "GGPName", "Total"});
    row("TContract", {"BillID", "SalerID", "ClientID"});
    row("TContract", {"RecDate"});
    row("TContract", {"PubStart"});
    row("TContract", {"PubEnd"});
    row("TContract", {"ClientID", "BillID", "Total"});
    row("TContract", {"SalerID", "Total"});
    row("TContractHK", {"MainBillID"});
    row("TContractFJ", {"MainID"});
    row("TGGP", {"ClassCode"});
    row("TGGP", {"SalerID"});
    row("TGGP", {"PosBandID"});
    row("TGGPFJ", {"MainID"});
    row("TXZDetail", {"GGPID"});
    row("TBuy", {"ClientType", "UserType", "Code", "Name"});
    row("TPreClientDetail", {"MainID", "TrackDate", "ID"});
    // These two rows are the only ones that expect a unique index.
    row("TEmployee", {"Code"}, true);
    row("TGGPClass", {"TypeCode"}, true);
    // The bookings table: a space's bookings by end or by start, a contract's bookings.
    row("TGGPBooking", {"GGPID", "PubEnd", "PubStart"});
    row("TGGPBooking", {"GGPID", "PubStart"});
    row("TGGPBooking", {"MainID"});
}

void TstSchema::indexes()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(bool, unique);
    // index_list gives every index on the table, automatic ones included. Each is tried in turn
    // until one matches.
    const db::Rows list = db().query(QStringLiteral("PRAGMA index_list(%1)").arg(table));
    bool found = false;
    for (int i = 0; i < list.size() && !found; ++i) {
        const db::Rows info =
            db().query(QStringLiteral("PRAGMA index_info(\"%1\")").arg(list.value(i, "name").toString()));
        QStringList cols;
        for (int c = 0; c < info.size(); ++c)
            cols << info.value(c, "name").toString();
        // A match needs the same columns in the same order and the same uniqueness. A wider index
        // that starts with the wanted columns does not count.
        found = cols == columns && (list.value(i, "unique").toInt() == 1) == unique;
    }
    QVERIFY(found);
}

namespace {

// Indexes SQLite makes for UNIQUE or PRIMARY KEY constraints are left out, so only explicitly
// created indexes are compared. Sorting by name keeps the list in a stable order.
QStringList indexNames(db::Database &d)
{
    QStringList names;
    for (const auto &r : d.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' "
                                                "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name"))
                             .rows)
        names << r[0].toString();
    return names;
}

// A program folder whose database was made by an older installation: prepare() changes
// the fresh database before the program opens it. Restores the shared program folder.
struct OlderInstallation {
    // The order of steps matters. The folder is made with false as its argument, the file is
    // opened directly, and the fresh index list is taken before prepare changes anything. Leaving
    // the block closes that connection before the new TDM opens the file.
    explicit OlderInstallation(const std::function<void(db::Database &)> &prepare)
    {
        // AppPath is saved here and put back once the new data module is up, so the shared
        // folder's tests keep their path.
        const QString shared = AppPath;
        folder = std::make_unique<testsupport::ProgramFolder>(false);
        {
            auto d = db::Database::open(folder->file("DB/ZYDB.dat"), db::Database::configuredKey());
            fresh = indexNames(*d);
            prepare(*d);
        }
        // A new data module opens the changed file the way the program does.
        folder->dm = std::make_unique<TDM>();
        folder->dm->DataModuleCreate();
        AppPath = shared;
    }
    // Owns the older installation's folder and its data module.
    std::unique_ptr<testsupport::ProgramFolder> folder;
    QStringList fresh;   // the indexes of a database made now
};

}  // namespace

void TstSchema::olderDatabaseGainsIndexes()
{
    OlderInstallation old([](db::Database &d) {
        // No index at all, but narrower ones that the schema's wider ones replaced.
        for (const QString &name : indexNames(d))
            d.execute(QStringLiteral("DROP INDEX %1").arg(name));
        // Two narrower indexes take the place of the wider ones that cover these columns.
        d.execute(QStringLiteral("CREATE INDEX IX_TContract_ClientID ON TContract (ClientID)"));
        d.execute(QStringLiteral("CREATE INDEX IX_TBuy_ClientType_UserType_Code ON TBuy (ClientType, UserType, Code)"));
        // Confirms that these two are the only indexes left before the program opens the file.
        QCOMPARE(indexNames(d).size(), 2);
    });
    QVERIFY(old.folder->dm->connected());
    db::Database &d = old.folder->db();
    // Guards against an empty fresh list, which would make the comparison below pass trivially.
    QVERIFY(old.fresh.size() > 10);
    // The narrower indexes are gone, and exactly the fresh set exists under the same names.
    QCOMPARE(indexNames(d), old.fresh);
    // Opened again, an up-to-date database is left as it is.
    const QVariant version = d.scalar(QStringLiteral("PRAGMA schema_version"));
    schema::ensureIndexes(d);
    QCOMPARE(d.scalar(QStringLiteral("PRAGMA schema_version")), version);
}

void TstSchema::repeatedValuesDoNotStopTheOpen()
{
    // Codes that differ in case only, saved before the code had its unique index.
    OlderInstallation old([](db::Database &d) {
        // UX_TEmployee_Code cannot be rebuilt over 'wxm' and 'WXM', which the code column treats
        // as equal. The RecDate index is dropped as an unrelated index that can still be restored.
        d.execute(QStringLiteral("DROP INDEX UX_TEmployee_Code"));
        d.execute(QStringLiteral("DROP INDEX IX_TContract_RecDate"));
        d.execute(QStringLiteral("INSERT INTO TEmployee (Code, Name) VALUES ('wxm', '王小明'), ('WXM', '魏晓梅')"));
    });
    QVERIFY(old.folder->dm->connected());
    db::Database &d = old.folder->db();
    QStringList expected = old.fresh;
    // The unique index stays missing, and the open goes on regardless.
    expected.removeOne(QStringLiteral("UX_TEmployee_Code"));
    QCOMPARE(indexNames(d), expected);   // the other missing index came
    // Both rows are kept: no data is deleted to make the index fit.
    QCOMPARE(d.scalar(QStringLiteral("SELECT count(*) FROM TEmployee WHERE Code='wxm'")).toInt(), 2);
}

namespace {

// The definitions of the schema's tables, indexes and triggers, by name.
QStringList definitions(db::Database &d)
{
    // simplified() collapses whitespace, so the comparison ignores how the SQL was laid out.
    // SQLite's own sqlite_ objects are left out.
    QStringList out;
    for (const auto &r : d.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                                                "ORDER BY name"))
                             .rows)
        out << r[0].toString() + QStringLiteral(": ") + r[1].toString().simplified();
    return out;
}

}  // namespace

// A database of the first release is brought up to date when it is opened: the same
// tables, indexes and triggers as a fresh one, the bookings filled, and the customers
// that its customer editor saved no longer due follow-ups, while every tracked row keeps
// its status and date.
void TstSchema::firstReleaseIsUpgraded()
{
    const QString shared = AppPath;
    // The guard puts AppPath back however the test ends, including on a failed check.
    const auto restore = qScopeGuard([&] { AppPath = shared; });
    // A database made now by this program, used for its definitions and version.
    testsupport::ProgramFolder fresh(false);
    QStringList freshDefinitions;
    {
        auto d = db::Database::open(fresh.file("DB/ZYDB.dat"), db::Database::configuredKey());
        freshDefinitions = definitions(*d);
        QCOMPARE(schema::version(*d), schema::kSchemaVersion);
    }
    testsupport::ProgramFolder folder(false);
    // Swaps in a released first-release file, stamped version 0.
    testsupport::useReleasedDatabase(folder, QStringLiteral("ZYDB-2026121201.dat"));
    // Dates are written relative to today's day number, so the outcome does not depend on the day
    // the test runs.
    const double today = dt::fromDate(Clock::today());
    {
        // Rows that later versions of the program wrote into such a database.
        auto d = db::Database::open(folder.file("DB/ZYDB.dat"), db::Database::configuredKey());
        QCOMPARE(schema::version(*d), 0);
        // Adds a customer the way the customer editor does, with ClientType 1, and returns its new
        // ID.
        const auto customer = [&](const QString &name) {
            d->execute(QStringLiteral("insert into TBuy (Name, UserType, ClientType, SFCode) values (?, 0, 1, ' ')"), {name});
            return d->lastInsertId();
        };
        // The prospect editor: reception and next follow-up dates, tracking status.
        d->execute(QStringLiteral("insert into TBuy (Name, ClientType, TrackStu, TrackDate, RecordDate, Sex, YXClass,"
                                  " SalerID, Mobile) values ('意向丙', 0, 0, ?, ?, 1, 1, -1, '139')"),
                   {today - 2, today - 9});
        // Gives one customer a tracking record dated three days ago. After the upgrade its TBuy
        // row must read status 0 and date 0.0.
        d->execute(QStringLiteral("insert into TPreClientDetail (MainID, TrackDesp, TrackDate, TrackResult)"
                                  " values (?, '来电', ?, 0)"),
                   {customer(QStringLiteral("跟踪中的顾客")), today - 3});
        // A given-up customer: TrackStu 2 must survive the upgrade.
        d->execute(QStringLiteral("update TBuy set TrackStu=2 where ID=?"), {customer(QStringLiteral("放弃的顾客"))});
        d->execute(QStringLiteral("update TBuy set TrackDate=?, RecordDate=? where ID=?"),
                   {today - 1, today - 30, customer(QStringLiteral("转正的意向客户"))});
        // Adds a customer and deletes it again, so the upgrade must keep the identity counter past
        // this ID.
        d->execute(QStringLiteral("delete from TBuy where ID=?"), {customer(QStringLiteral("已删除"))});
    }
    // Opening the file through the data module brings it up to date.
    TDM dm;
    dm.DataModuleCreate();
    QVERIFY(dm.connected());
    db::Database &d = dm.ADOLocal();
    QCOMPARE(schema::version(d), schema::kSchemaVersion);
    // The upgraded file's tables, indexes and triggers must read exactly like a fresh file's.
    QCOMPARE(definitions(d), freshDefinitions);

    const struct {
        const char *name;
        QVariant trackStu;
        QVariant trackDate;
    } rows[] = {
        {"华东广告", {}, {}},                       // the customer editor's, never tracked
        {"西湖文化", {}, {}},
        {"意向丙", qint64(0), today - 2},           // the prospect editor's
        {"跟踪中的顾客", qint64(0), 0.0},            // has a tracking record
        {"放弃的顾客", qint64(2), 0.0},              // given up
        {"转正的意向客户", qint64(0), today - 1},    // tracked in the prospect editor first
    };
    for (const auto &r : rows) {
        const db::Rows got = d.query(QStringLiteral("select TrackStu, TrackDate from TBuy where Name=?"),
                                     {QString::fromUtf8(r.name)});
        QCOMPARE(got.size(), 1);
        // A default-constructed QVariant stands for NULL: the customer editor's rows must have
        // neither status nor date.
        QVERIFY2(got.rows[0][0] == r.trackStu && got.rows[0][1] == r.trackDate, r.name);
    }
    QCOMPARE(CountDueFollowUps(d, Clock::today()), qint64(3));
    // A row written now gets no tracking status; identities go on after the deleted one.
    d.execute(QStringLiteral("insert into TBuy (Name) values ('新顾客')"));
    // The file's two customers plus the five added above (one of them deleted) used IDs up to 7,
    // so the new row gets 8.
    QCOMPARE(d.lastInsertId(), qint64(8));
    // After the upgrade, TrackStu has no default, so a bare insert leaves it NULL.
    QVERIFY(d.scalar(QStringLiteral("select TrackStu from TBuy where ID=8")).isNull());
    QCOMPARE(testsupport::count(d, QStringLiteral("select count(*) from TBuyLinker")), qint64(2));
    // The upgrade filled TGGPBooking from the file's existing contract lines, giving one booking.
    QCOMPARE(testsupport::count(d, QStringLiteral("select count(*) from TGGPBooking")), qint64(1));

    // Opened again, the up-to-date database is only read.
    const QVariant version = d.scalar(QStringLiteral("PRAGMA schema_version"));
    // An up-to-date file must be left unchanged, which an equal schema_version shows.
    schema::upgrade(d);
    QCOMPARE(d.scalar(QStringLiteral("PRAGMA schema_version")), version);
}

void TstSchema::unknownVersionIsNeverWritten_data()
{
    QTest::addColumn<int>("stamp");
    QTest::addColumn<QString>("message");
    // kSchemaVersion + 1 is the lowest stamp this build does not know.
    QTest::newRow("a later release's") << schema::kSchemaVersion + 1
                                       << QStringLiteral("该数据库属于更新版本的本软件，本程序不能修改它！");
    // A negative stamp gets a different message from a later release's stamp.
    QTest::newRow("negative") << -1 << QStringLiteral("无法识别该数据库的版本，本程序不能修改它！");
}

// A file stamped with a version this program does not know keeps every byte: an index
// that the later release made otherwise, a trigger it left out, bookings it filled by its
// own rule. The program says so and reads it; writes fail on every connection.
void TstSchema::unknownVersionIsNeverWritten()
{
    QFETCH(int, stamp);
    QFETCH(QString, message);
    const QString shared = AppPath;
    const auto restore = qScopeGuard([&] { AppPath = shared; });
    testsupport::ProgramFolder folder(false);
    const QString file = folder.file("DB/ZYDB.dat");
    {
        auto d = db::Database::open(file, db::Database::configuredKey());
        // The index is rebuilt over different columns, so an upgrade that ran would show up as a
        // changed file.
        d->execute(QStringLiteral("DROP INDEX IX_TContract_RecDate"));
        d->execute(QStringLiteral("CREATE INDEX IX_TContract_RecDate ON TContract (RecDate, SalerID)"));
        d->execute(QStringLiteral("DROP TRIGGER TR_TContract_BookingDelete"));
        // A booking with no matching line. It must survive, because nothing may rewrite the file.
        d->execute(QStringLiteral("INSERT INTO TGGPBooking (ID, GGPID, MainID, PubStart, PubEnd) VALUES (7, 1, 1, 0, 0)"));
        // The stamp goes into user_version, which schema::version reads back.
        d->execute(QStringLiteral("PRAGMA user_version = %1").arg(stamp));
    }
    // A byte copy of the whole file, compared with the file after every connection has closed.
    const QByteArray before = testsupport::readFile(file);
    dlg::Script script;
    {
        TDM dm;
        dm.DataModuleCreate();
        QVERIFY(dm.connected());
        // Exactly one message while the data module opens the file.
        QCOMPARE(script.texts().size(), 1);
        QVERIFY2(script.texts().first().startsWith(message), qPrintable(script.texts().first()));
        // The message must name the stamp it found.
        QVERIFY(script.texts().first().contains(QString::number(stamp)));
        db::Database &d = dm.ADOLocal();
        QCOMPARE(d.scalar(QStringLiteral("SELECT count(*) FROM TGGPBooking")).toInt(), 1);
        // The data module's own connection refuses writes.
        QVERIFY_THROWS_EXCEPTION(db::DbError, d.execute(QStringLiteral("INSERT INTO TDepart (DepartName) VALUES ('x')")));
        // A worker connection to the same file refuses writes too.
        auto worker = OpenWorkerConnection(file, db::Database::configuredKey());
        QVERIFY_THROWS_EXCEPTION(db::DbError, worker->execute(QStringLiteral("DELETE FROM TGGPBooking")));
        // The callers that only want the indexes or the bookings leave it alone too.
        auto other = db::Database::open(file, db::Database::configuredKey());
        // Neither call may change the file, which the byte comparison below confirms.
        schema::ensureIndexes(*other);
        schema::ensureBookings(*other);
    }
    QCOMPARE(testsupport::readFile(file), before);
    // No rollback journal is left beside the file either.
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-journal")));
}

// An update script gave TBuy a column with its constraints, a unique index and a trigger:
// the table rebuilt without the tracking defaults keeps them all.
void TstSchema::scriptObjectsSurviveTheRebuild()
{
    const QString shared = AppPath;
    const auto restore = qScopeGuard([&] { AppPath = shared; });
    testsupport::ProgramFolder folder(false);
    testsupport::useReleasedDatabase(folder, QStringLiteral("ZYDB-2026121201.dat"));
    {
        auto d = db::Database::open(folder.file("DB/ZYDB.dat"), db::Database::configuredKey());
        // The added column carries NOT NULL, a DEFAULT, COLLATE JET and a CHECK, and the rebuilt
        // table must keep all four.
        d->execute(QStringLiteral("ALTER TABLE TBuy ADD COLUMN VendorCode TEXT NOT NULL DEFAULT 'V' COLLATE JET "
                                  "CHECK(length(VendorCode) <= 4)"));
        // Gives each existing row a distinct code, 'V1' and 'V2', so the unique index below can be
        // built.
        d->execute(QStringLiteral("UPDATE TBuy SET VendorCode = 'V' || ID"));
        d->execute(QStringLiteral("CREATE UNIQUE INDEX UX_TBuy_VendorCode ON TBuy (VendorCode)"));
        d->execute(QStringLiteral("CREATE TABLE TBuyLog (BuyID INTEGER)"));
        d->execute(QStringLiteral("CREATE TRIGGER TR_TBuy_Log AFTER UPDATE ON TBuy BEGIN "
                                  "INSERT INTO TBuyLog (BuyID) VALUES (NEW.ID); END"));
    }
    dlg::Script script;
    TDM dm;
    dm.DataModuleCreate();
    // No message is shown: the rebuild goes through without complaint.
    QVERIFY(script.texts().isEmpty());
    db::Database &d = dm.ADOLocal();
    QCOMPARE(schema::version(d), schema::kSchemaVersion);
    // The existing rows and their codes come through the rebuild in ID order.
    QCOMPARE(d.query(QStringLiteral("SELECT VendorCode FROM TBuy ORDER BY ID")).rows,
             (QVector<QVector<QVariant>>{{QStringLiteral("V1")}, {QStringLiteral("V2")}}));
    // The tracking columns lost their defaults.
    d.execute(QStringLiteral("INSERT INTO TBuy (Name, VendorCode) VALUES ('新顾客', 'V3')"));
    QVERIFY(d.scalar(QStringLiteral("SELECT TrackStu FROM TBuy WHERE VendorCode='V3'")).isNull());
    const char *refused[] = {
        "INSERT INTO TBuy (Name, VendorCode) VALUES ('重复', 'v1')",     // unique, whatever the case
        "INSERT INTO TBuy (Name, VendorCode) VALUES ('太长', 'V1234')",  // its CHECK
        "INSERT INTO TBuy (Name, VendorCode) VALUES ('空', NULL)",       // NOT NULL
    };
    for (const char *statement : refused)
        QVERIFY_THROWS_EXCEPTION(db::DbError, d.execute(QString::fromUtf8(statement)));
    // Updating row 2 must fire TR_TBuy_Log once, logging BuyID 2.
    d.execute(QStringLiteral("UPDATE TBuy SET Tel='1' WHERE VendorCode='V2'"));
    QCOMPARE(d.scalar(QStringLiteral("SELECT group_concat(BuyID) FROM TBuyLog")).toString(), QStringLiteral("2"));
    // The schema's own index and triggers of the table came back as well.
    QVERIFY(d.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE tbl_name='TBuy' AND name IN "
                                    "('IX_TBuy_ClientType_UserType_Code_Name', 'TR_TBuy_RoundInsert', "
                                    "'TR_TBuy_RoundUpdate')"))
                .toInt()
            == 3);
}

// A first-release file read as it is (not brought up to date): the customers that its
// customer editor saved are not due, the prospects that are still are.
void TstSchema::notUpgradedCustomersAreNotDue()
{
    const QString shared = AppPath;
    const auto restore = qScopeGuard([&] { AppPath = shared; });
    testsupport::ProgramFolder folder(false);
    testsupport::useReleasedDatabase(folder, QStringLiteral("ZYDB-2026121201.dat"));
    auto d = db::Database::open(folder.file("DB/ZYDB.dat"), db::Database::configuredKey());
    QCOMPARE(schema::version(*d), 0);
    QCOMPARE(CountDueFollowUps(*d, Clock::today()), qint64(0));
    const double today = dt::fromDate(Clock::today());
    d->execute(QStringLiteral("insert into TBuy (Name, ClientType, TrackStu, TrackDate, RecordDate) "
                              "values ('意向丙', 0, 0, ?, ?)"),
               {today - 2, today - 9});
    QCOMPARE(CountDueFollowUps(*d, Clock::today()), qint64(1));
}

// UPDATE OR REPLACE of a line without a contract onto a booked line's ID: the replaced
// line's booking goes with it.
void TstSchema::replacingUpdateDropsTheBooking()
{
    db::Transaction t(db());
    // One contract with one booked line, whose ID is read next.
    const qint64 contract = testsupport::addBooking(db(), QStringLiteral("C209901010001"), 1000, 2000, 10);
    const qint64 booked = db().scalar(QStringLiteral("SELECT ID FROM TContractDetail WHERE MainID=?"), {contract}).toLongLong();
    // MainID 999999 matches no contract, so this line gets no booking.
    db().execute(QStringLiteral("INSERT INTO TContractDetail (MainID, GGPID) VALUES (999999, 11)"));
    const qint64 unbooked = db().lastInsertId();
    // OR REPLACE deletes the booked line that holds the target ID before moving the unbooked line
    // onto it.
    db().execute(QStringLiteral("UPDATE OR REPLACE TContractDetail SET ID=? WHERE ID=?"), {booked, unbooked});
    QCOMPARE(testsupport::count(db(), QStringLiteral("SELECT count(*) FROM TGGPBooking WHERE ID=?"), {booked}), qint64(0));
    // Bookings and view rows must still agree in number after the replace.
    QCOMPARE(testsupport::count(db(), QStringLiteral("SELECT count(*) FROM TGGPBooking")),
             testsupport::count(db(), QStringLiteral("SELECT count(*) FROM V_GGPDate")));
}

// A database of version 2 gets the line trigger of version 3 and its bookings renewed.
void TstSchema::versionTwoGetsTheNewLineTrigger()
{
    QStringList freshDefinitions;
    // The fresh definitions are captured before anything is changed. After the upgrade, the file
    // must match them again.
    OlderInstallation old([&](db::Database &d) {
        freshDefinitions = definitions(d);
        testsupport::addBooking(d, QStringLiteral("C209901010001"), 1000, 2000, 10);
        d.execute(QStringLiteral("DROP TRIGGER TR_TContractDetail_BookingUpdate"));
        // Puts back a different form of the line update trigger, so the upgrade has to replace it.
        d.execute(QStringLiteral("CREATE TRIGGER TR_TContractDetail_BookingUpdate AFTER UPDATE ON TContractDetail "
                                 "FOR EACH ROW WHEN OLD.ID IS NOT NEW.ID OR OLD.GGPID IS NOT NEW.GGPID OR "
                                 "OLD.MainID IS NOT NEW.MainID BEGIN DELETE FROM TGGPBooking WHERE ID = OLD.ID; "
                                 "INSERT OR REPLACE INTO TGGPBooking (ID, GGPID, MainID, PubStart, PubEnd) "
                                 "SELECT D.ID, D.GGPID, D.MainID, C.PubStart, C.PubEnd FROM TContractDetail D "
                                 "INNER JOIN TContract C ON C.ID = D.MainID WHERE D.ID = NEW.ID; END;"));
        // Emptying the bookings shows whether the upgrade refills them.
        d.execute(QStringLiteral("DELETE FROM TGGPBooking"));   // to see them refilled
        // Stamping version 2 makes the open run the steps from version 2 on.
        d.execute(QStringLiteral("PRAGMA user_version = 2"));
    });
    db::Database &d = old.folder->db();
    QCOMPARE(schema::version(d), schema::kSchemaVersion);
    QCOMPARE(definitions(d), freshDefinitions);
    // One booking, rebuilt from the single booked line.
    QCOMPARE(testsupport::count(d, QStringLiteral("SELECT count(*) FROM TGGPBooking")), qint64(1));
}

void TstSchema::freshDatabaseContents()
{
    const db::Rows provinces = db().query(QStringLiteral("SELECT provinceID, province FROM TCustprovince"));
    // A fresh database holds 34 province rows.
    QCOMPARE(provinces.size(), 34);
    QHash<QString, QString> byKey;
    for (const auto &r : provinces.rows)
        byKey.insert(r[0].toString(), r[1].toString());
    // A repeated key would collapse in the hash and leave fewer than 34 entries.
    QCOMPARE(byKey.size(), 34);   // keys are distinct
    QCOMPARE(byKey.value("110000"), QStringLiteral("北京市"));
    QCOMPARE(byKey.value("440000"), QStringLiteral("广东省"));
    QCOMPARE(byKey.value("650000"), QStringLiteral("新疆维吾尔自治区"));
    // Only the start of these three names is fixed.
    QVERIFY(byKey.value("810000").startsWith(QStringLiteral("香港")));
    QVERIFY(byKey.value("820000").startsWith(QStringLiteral("澳门")));
    QVERIFY(byKey.value("710000").startsWith(QStringLiteral("台湾")));

    const db::Rows para = db().query(QStringLiteral("SELECT * FROM TPara"));
    QCOMPARE(para.size(), 1);
    QCOMPARE(para.value(0, "SHHintDays").toInt(), 10);
    QCOMPARE(para.value(0, "DQHintDays").toInt(), 10);
    QCOMPARE(para.value(0, "GGPGL").toInt(), 0);
    QCOMPARE(para.value(0, "GGPShowMapType").toInt(), 0);
    QCOMPARE(para.value(0, "LogPass").toString(), QStringLiteral("947"));   // the form's hint names it
    QCOMPARE(para.value(0, "YXClass").toString(), QString());
    QVERIFY(!para.value(0, "ContractTitle").toString().isEmpty());
    const QString stamp = para.value(0, "ClientVer").toString();
    // Ten characters, the first eight a valid yyyyMMdd date. The last two are not checked.
    QCOMPARE(stamp.size(), 10);
    QVERIFY(QDate::fromString(stamp.left(8), QStringLiteral("yyyyMMdd")).isValid());
    // The data module read the same row.
    QCOMPARE(m_folder->dm->paraValue("ClientVer").toString(), stamp);

    // Every one of these tables starts out empty.
    for (const char *empty : {"TGGP", "TGGPClass", "TSelfDataField", "TEmployee", "TDepart", "TBuy", "TCustcity",
                              "TContract", "TContractDetail", "TContractHK", "NeedGLClient"})
        QVERIFY2(db().scalar(QStringLiteral("SELECT count(*) FROM %1").arg(empty)).toInt() == 0, empty);
    // SQLite's own integrity check must pass on the fresh file.
    QVERIFY(db().integrityOk());
}

void TstSchema::installRefusesExistingFile()
{
    QTemporaryDir dir;
    const QString path = testsupport::writeFile(dir.filePath("ZYDB.dat"), "keep me");
    // A file already at the path must be refused and left exactly as it was.
    QVERIFY_THROWS_EXCEPTION(db::DbError, schema::installFreshDatabase(path, db::Database::configuredKey()));
    QCOMPARE(testsupport::readFile(path), QByteArray("keep me"));
}

void TstSchema::installLeavesNothingOnFailure()
{
    QTemporaryDir dir;
    // The parent folder does not exist, so making the database must fail.
    const QString path = dir.filePath("missing/ZYDB.dat");
    QVERIFY_THROWS_EXCEPTION(db::DbError, schema::installFreshDatabase(path, db::Database::configuredKey()));
    QVERIFY(!QFileInfo::exists(path));
    // The failure leaves no file or folder behind in the temporary directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Creates the application object and runs each private slot as a test.
QTEST_MAIN(TstSchema)
#include "tst_schema.moc"
