#include "uSchema.h"
#include "DueFollowUp.h"
#include "uPassword.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <iterator>
#include <vector>

namespace schema {

namespace {

// ---------------------------------------------------------------- table definitions
//
// The tables are declared once, here, and the statements are generated from the
// declarations, so that the text widths, defaults and rounding triggers cannot drift
// apart from the column list.

enum class Type {
    AutoNumber,   // identity assigned by the database, never reused
    Long,         // whole number; fractional writes are rounded by a trigger
    Double,
    DateTime,     // day number since 1899-12-30, 0 = no date
    YesNo,
    Text,
};

// Text columns whose width the program does not fix get the engine's usual limit.
constexpr int kDefaultTextWidth = 255;

struct Column {
    const char *name;
    Type type;
    int width = 0;   // Text only; 0 = kDefaultTextWidth
    bool unique = false;
    bool noDefault = false;   // numbers: NULL instead of 0 when a write leaves it out
};

struct Table {
    const char *name;
    std::vector<Column> columns;
};

struct Trigger {
    QString name;
    QString sql;
};

constexpr Column id{"ID", Type::AutoNumber};
constexpr Column lng(const char *n) { return {n, Type::Long}; }
constexpr Column dbl(const char *n) { return {n, Type::Double}; }
constexpr Column date(const char *n) { return {n, Type::DateTime}; }
constexpr Column yesNo(const char *n) { return {n, Type::YesNo}; }
constexpr Column text(const char *n, int width = 0) { return {n, Type::Text, width}; }
constexpr Column noDefault(Column c)
{
    c.noDefault = true;
    return c;
}

const Table kTables[] = {
    {"TGGP",
     {id, text("ClassCode", 50), text("GGPCode", 50), text("MideaType", 50), text("MideaStyle", 50),
      text("AreaClass", 50), text("Address", 50), text("Size", 50), text("DPosition", 50),
      text("DRoute", 50), text("AreaClassPY", 50), text("AddressPY", 50), dbl("Price"), lng("Unit"),
      lng("UseStu"), text("Desp", 100), lng("SalerID"), lng("HasBZ"), dbl("WD"), dbl("JD"),
      lng("PosBandID"), lng("ActStu"), text("SelfDField1", 100), text("SelfDField2", 100),
      text("SelfDField3", 100), text("SelfDField4", 100), text("SelfDField5", 100),
      text("XZDesp", 50), text("Livelyland", 50)}},
    // Addressed by its code; the rows have no identity column.
    {"TGGPClass",
     {{"TypeCode", Type::Text, 0, true}, text("TypeName"), text("ParTypeCode"), lng("nLeveal")}},
    {"TGGPFJ", {id, lng("MainID"), lng("FJType"), text("FJName"), text("FileName")}},
    {"TXZDetail", {id, lng("GGPID"), date("OcrTime"), lng("Recorder"), text("XZContent")}},
    {"TSelfDataField",
     {yesNo("ShowField1"), yesNo("ShowField2"), yesNo("ShowField3"), yesNo("ShowField4"),
      yesNo("ShowField5"), text("FieldName1"), text("FieldName2"), text("FieldName3"),
      text("FieldName4"), text("FieldName5"), lng("FieldWidth1"), lng("FieldWidth2"),
      lng("FieldWidth3"), lng("FieldWidth4"), lng("FieldWidth5")}},
    // YXClass holds the intention levels, one a line, with no limit of their own.
    // LogPass holds a salted hash, not the password.
    {"TPara",
     {text("EntName"), text("EntAddress"), text("EntTele"), text("ContractTitle"), lng("GGPGL"),
      lng("SHHintDays"), lng("DQHintDays"), lng("GGPShowMapType"), text("LogPass", 255),
      text("YXClass", 4000), text("ClientVer")}},
    {"TEmployee",
     {id, text("Name", 20), text("Code"), lng("Sex"), text("Tel"), text("Address"),
      text("PostCode"), text("EMail"), text("Desp"), lng("IsSystemUser"), lng("WorkStu"),
      lng("DepartID"), text("Pass"), lng("EmpType")}},
    {"TDepart", {id, text("DepartName")}},
    // The customer editor never writes TrackStu and TrackDate: they stay NULL there,
    // so that formal customers do not count as due follow-ups.
    {"TBuy",
     {id, text("Name", 50), text("Code"), lng("ClientType"), lng("UserType"), lng("AreaClass"),
      text("City"), text("Address"), text("PostCode"), text("HomePage"), text("LinkName"),
      text("Tel"), text("Mobile"), text("EMail"), text("Desp"), text("Fax"), text("TaxCode"),
      text("Bank"), text("BankNo"), text("LinkTel"), text("SFSn"), text("JGSn"), text("SFCode"),
      lng("Sex"), lng("YXClass"), date("RecordDate"), noDefault(date("TrackDate")),
      noDefault(lng("TrackStu")), lng("SalerID")}},
    {"TBuyLinker",
     {id, lng("MainID"), text("Name"), text("Duty"), text("Email"), text("WorkTel"),
      text("Mobile"), text("Fax"), text("SFCode")}},
    {"TCustprovince", {text("province"), text("provinceID")}},
    // The city identity is assigned by the program (highest plus one).
    {"TCustcity", {lng("ID"), text("cityID"), text("city"), text("father")}},
    {"TContract",
     {id, text("BillID", 50), text("TrueContractNo", 50), date("RecDate"), lng("ClientID"),
      lng("SalerID"), date("PubStart"), date("PubEnd"), text("PubContent", 250), dbl("PreTotal"),
      dbl("OtherCust"), dbl("ZK"), dbl("Total"), text("Desp", 100), lng("FinStu"),
      text("OcrYear", 10), text("OcrQuarter", 10), text("OcrMonth", 10),
      text("PubContentFJName", 50), lng("CheckStu")}},
    {"TContractDetail",
     {id, lng("MainID"), lng("GGPID"), text("GGPCode", 50), text("GGPName", 100),
      text("GGPType", 50), text("GGPStyle", 50), text("AreaClass", 50), lng("Unit"), dbl("Price"),
      dbl("Qty"), dbl("PubCust"), lng("MakeCust"), dbl("Total"), text("Desp", 50), dbl("FTYYE")}},
    {"TContractFJ", {id, lng("MainID"), text("FJName"), text("ExdNAME"), text("FileName")}},
    {"TContractHK",
     {id, text("BillID"), lng("BillType"), lng("ClientID"), text("MainBillID"), date("OcrTime"),
      dbl("HKTotal"), text("Desp"), text("OcrYear"), text("OcrMonth"), text("OcrDay")}},
    {"TPreClientDetail",
     {id, lng("MainID"), text("TrackerName"), text("TrackDesp"), date("TrackDate"),
      lng("TrackResult"), text("TrackResultDesp")}},
    {"NeedGLClient", {lng("ClientID"), text("ClientName")}},
    {"NeedGLClientGGP", {lng("ClientID"), lng("GGPID")}},
};

// The look-ups of the lists, sub-selects and delete checks (name, table, columns).
struct Index {
    const char *name;
    const char *table;
    const char *columns;
    bool unique = false;
};

const Index kIndexes[] = {
    // The latest line of a space and its contract, read from the index alone.
    {"IX_TContractDetail_GGPID_ID_MainID", "TContractDetail", "GGPID, ID, MainID"},
    // A contract's lines; the statistic by ad space over a period of up to a year or two
    // reads the lines of the period's contracts, with what it sums, from the index alone.
    {"IX_TContractDetail_MainID_GGPID", "TContractDetail", "MainID, GGPID, GGPCode, GGPName, Total"},
    // The statistic by ad space over a long period: every line in group order with its
    // contract and total, summed from the index alone without a sort.
    {"IX_TContractDetail_GGPID_GGPCode_GGPName", "TContractDetail", "GGPID, GGPCode, GGPName, MainID, Total"},
    // Contract numbers; the contract list in number order, filtered by salesperson or
    // customer, from the index alone.
    {"IX_TContract_BillID_SalerID_ClientID", "TContract", "BillID, SalerID, ClientID"},
    {"IX_TContract_RecDate", "TContract", "RecDate"},
    {"IX_TContract_PubStart", "TContract", "PubStart"},
    {"IX_TContract_PubEnd", "TContract", "PubEnd"},
    // A customer's or a salesperson's contracts, their numbers and amounts from the index
    // alone: the contract list's rows and its footer sum under those filters.
    {"IX_TContract_ClientID_BillID_Total", "TContract", "ClientID, BillID, Total"},
    {"IX_TContract_SalerID_Total", "TContract", "SalerID, Total"},
    {"IX_TContractHK_MainBillID", "TContractHK", "MainBillID"},
    {"IX_TContractFJ_MainID", "TContractFJ", "MainID"},
    {"IX_TGGP_ClassCode", "TGGP", "ClassCode"},
    {"IX_TGGP_SalerID", "TGGP", "SalerID"},
    {"IX_TGGP_PosBandID", "TGGP", "PosBandID"},
    {"IX_TGGPFJ_MainID", "TGGPFJ", "MainID"},
    {"IX_TXZDetail_GGPID", "TXZDetail", "GGPID"},
    // The customer and prospect lists: their rows in code order, and the names that
    // their filters and the contract list's customer filter search, from the index alone.
    {"IX_TBuy_ClientType_UserType_Code_Name", "TBuy", "ClientType, UserType, Code, Name"},
    // A prospect's records in date order: its newest one is read without a sort.
    {"IX_TPreClientDetail_MainID", "TPreClientDetail", "MainID, TrackDate, ID"},
    // A short code may not repeat, whatever the case of its letters.
    {"UX_TEmployee_Code", "TEmployee", "Code COLLATE JET", true},
    // The bookings table (below): idle and publishing ask whether a booking of the space
    // ends on or after a day, booked whether one starts on or after a day; the contract
    // triggers find the bookings of one contract.
    {"IX_TGGPBooking_GGPID_PubEnd_PubStart", "TGGPBooking", "GGPID, PubEnd, PubStart"},
    {"IX_TGGPBooking_GGPID_PubStart", "TGGPBooking", "GGPID, PubStart"},
    {"IX_TGGPBooking_MainID", "TGGPBooking", "MainID"},
};

// Indexes of older installations that a wider one above took the place of; an older
// database drops them once it has the wider one.
const char *const kReplacedIndexes[] = {
    "IX_TContractDetail_GGPID_ID",
    "IX_TContract_ClientID",
    "IX_TContract_SalerID",
    "IX_TBuy_ClientType_UserType_Code",
    "IX_TBuy_ClientType_UserType",
    "IX_TContract_BillID",
};

// One booking per contract line, with its contract's publishing period.
const char *kViewGGPDate =
    "CREATE VIEW V_GGPDate AS "
    "SELECT TContractDetail.GGPID AS GGPID, TContract.PubStart AS PubStart, "
    "TContract.PubEnd AS PubEnd "
    "FROM TContractDetail INNER JOIN TContract ON TContract.ID = TContractDetail.MainID";

// ---------------------------------------------------------------- bookings table
//
// TGGPBooking holds the rows of V_GGPDate, one per contract line whose contract exists,
// with the line's ID, GGPID and MainID and the contract's PubStart and PubEnd. The
// status filters and the idle reminder ask of each space whether it has a booking in a
// period: one step down the index on (GGPID, PubEnd, PubStart) or (GGPID, PubStart)
// per space, instead of joining every line to its contract on each query. The
// triggers below keep it in step with every write of TContractDetail and TContract.
//
// The triggers read the line and the contract as stored, not NEW, so that the rounding
// triggers of the Long columns (which rewrite a fractional GGPID or MainID after the
// write, in whichever order the engine runs them beside these) leave the whole number
// here too.

const char *kBookingsTable = "TGGPBooking";

// The same column affinities as the columns of V_GGPDate, so that the values compare
// and read back the same.
const char *kCreateBookings =
    "CREATE TABLE TGGPBooking (ID INTEGER PRIMARY KEY, GGPID INTEGER, MainID INTEGER, "
    "PubStart REAL, PubEnd REAL);\n";

// Writes the bookings of the lines that meet a condition on D (a line) or C (its
// contract), replacing the rows of the same line IDs.
QString writeBookings(const char *condition)
{
    return QStringLiteral("INSERT OR REPLACE INTO TGGPBooking (ID, GGPID, MainID, PubStart, PubEnd) "
                          "SELECT D.ID, D.GGPID, D.MainID, C.PubStart, C.PubEnd "
                          "FROM TContractDetail D INNER JOIN TContract C ON C.ID = D.MainID WHERE %1;")
        .arg(QLatin1String(condition));
}

Trigger trigger(const char *name, const char *event, const char *when, const QString &body)
{
    return {QString::fromLatin1(name),
            QStringLiteral("CREATE TRIGGER %1 AFTER %2 FOR EACH ROW %3BEGIN %4 END;\n")
                .arg(QLatin1String(name), QLatin1String(event),
                     *when ? QStringLiteral("WHEN %1 ").arg(QLatin1String(when)) : QString(), body)};
}

QVector<Trigger> bookingTriggers()
{
    // A line: its booking when its contract exists. An insert that replaces a line of
    // the same ID (INSERT OR REPLACE, which fires no delete trigger) drops the old
    // booking first, so a line whose contract does not exist leaves none. A line moved to
    // another space or contract, or given another ID by any name of its key (ID, rowid),
    // replaces its old booking, and the booking of a line that it replaced under its new
    // ID (UPDATE OR REPLACE, which fires no delete trigger either).
    return {trigger("TR_TContractDetail_BookingInsert", "INSERT ON TContractDetail", "",
                    QStringLiteral("DELETE FROM TGGPBooking WHERE ID = NEW.ID; ") + writeBookings("D.ID = NEW.ID")),
            trigger("TR_TContractDetail_BookingUpdate",
                    "UPDATE ON TContractDetail",
                    "OLD.ID IS NOT NEW.ID OR OLD.GGPID IS NOT NEW.GGPID OR OLD.MainID IS NOT NEW.MainID",
                    QStringLiteral("DELETE FROM TGGPBooking WHERE ID IN (OLD.ID, NEW.ID); ") + writeBookings("D.ID = NEW.ID")),
            trigger("TR_TContractDetail_BookingDelete", "DELETE ON TContractDetail", "",
                    QStringLiteral("DELETE FROM TGGPBooking WHERE ID = OLD.ID;")),
            // A contract: the bookings of its lines, including lines written before it. A
            // contract whose ID changes leaves the lines of its old ID without a contract,
            // and gives one to lines that named the new ID. A contract that replaces one
            // of the same ID gives its lines its own period.
            trigger("TR_TContract_BookingInsert", "INSERT ON TContract", "",
                    QStringLiteral("DELETE FROM TGGPBooking WHERE MainID = NEW.ID; ") + writeBookings("C.ID = NEW.ID")),
            trigger("TR_TContract_BookingUpdate",
                    "UPDATE ON TContract",
                    "OLD.ID IS NOT NEW.ID OR OLD.PubStart IS NOT NEW.PubStart OR OLD.PubEnd IS NOT NEW.PubEnd",
                    QStringLiteral("DELETE FROM TGGPBooking WHERE MainID = OLD.ID; ") + writeBookings("C.ID = NEW.ID")),
            trigger("TR_TContract_BookingDelete", "DELETE ON TContract", "",
                    QStringLiteral("DELETE FROM TGGPBooking WHERE MainID = OLD.ID;"))};
}

// The rows that the customer editor saved and nobody tracked since, in a database whose
// TBuy gave TrackStu and TrackDate the default 0: that editor's fixed values (ClientType
// 1, UserType 0, SFCode " "), the tracking columns still at those zeros with no reception
// date (the prospect editor always writes a reception date and a next follow-up date),
// and no tracking record. They get no tracking status and no date, as that editor's
// rows get now.
// The due rule leaves the same rows out in a database not yet brought up to date.
QString neverTrackedCustomersCleared()
{
    return QStringLiteral("UPDATE TBuy SET TrackStu=NULL, TrackDate=NULL WHERE %1")
        .arg(QLatin1String(kNeverTrackedCustomer));
}

// Where the file cannot be written when an older database is opened: the same rows,
// read through the join each time, for this connection only.
const char *kBookingsTempView =
    "CREATE TEMP VIEW IF NOT EXISTS TGGPBooking AS "
    "SELECT D.ID AS ID, D.GGPID AS GGPID, D.MainID AS MainID, C.PubStart AS PubStart, C.PubEnd AS PubEnd "
    "FROM TContractDetail D INNER JOIN TContract C ON C.ID = D.MainID";

// The province list of the region picker (GB/T 2260 keys).
const struct {
    const char *id;
    const char *name;
} kProvinces[] = {
    {"110000", "北京市"},          {"120000", "天津市"},          {"130000", "河北省"},
    {"140000", "山西省"},          {"150000", "内蒙古自治区"},    {"210000", "辽宁省"},
    {"220000", "吉林省"},          {"230000", "黑龙江省"},        {"310000", "上海市"},
    {"320000", "江苏省"},          {"330000", "浙江省"},          {"340000", "安徽省"},
    {"350000", "福建省"},          {"360000", "江西省"},          {"370000", "山东省"},
    {"410000", "河南省"},          {"420000", "湖北省"},          {"430000", "湖南省"},
    {"440000", "广东省"},          {"450000", "广西壮族自治区"},  {"460000", "海南省"},
    {"500000", "重庆市"},          {"510000", "四川省"},          {"520000", "贵州省"},
    {"530000", "云南省"},          {"540000", "西藏自治区"},      {"610000", "陕西省"},
    {"620000", "甘肃省"},          {"630000", "青海省"},          {"640000", "宁夏回族自治区"},
    {"650000", "新疆维吾尔自治区"}, {"710000", "台湾省"},          {"810000", "香港特别行政区"},
    {"820000", "澳门特别行政区"},
};

// The version stamp of a fresh installation: yyyyMMdd and a two-digit serial, compared
// as text with the stamps of the update list.
const char *kFirstVersionStamp = "2026121201";
const char *kDefaultContractTitle = "广告发布合同";
const int kDefaultHintDays = 10;

// ---------------------------------------------------------------- statement text

QString columnDefinition(const Column &c)
{
    const QString name = QString::fromLatin1(c.name);
    switch (c.type) {
    case Type::AutoNumber:
        return name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    case Type::Long:
    case Type::YesNo:
        return name + (c.noDefault ? QStringLiteral(" INTEGER") : QStringLiteral(" INTEGER DEFAULT 0"));
    case Type::Double:
    case Type::DateTime:
        return name + (c.noDefault ? QStringLiteral(" REAL") : QStringLiteral(" REAL DEFAULT 0"));
    case Type::Text: {
        const int width = c.width > 0 ? c.width : kDefaultTextWidth;
        return QStringLiteral("%1 TEXT COLLATE JET%2 CHECK(length(%1) <= %3)")
            .arg(name, c.unique ? QStringLiteral(" UNIQUE") : QString())
            .arg(width);
    }
    }
    return name;
}

QString createTable(const Table &t)
{
    QStringList defs;
    for (const Column &c : t.columns)
        defs << columnDefinition(c);
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n);\n")
        .arg(QString::fromLatin1(t.name), defs.join(QStringLiteral(",\n  ")));
}

// A Long column keeps whole numbers: a fractional value written to it (12.6) is
// replaced by the nearest whole number (13), halves away from zero, as the original
// engine stored it. One trigger after insert and one after update of those columns.
QVector<Trigger> roundingTriggers(const Table &t)
{
    QStringList longs;
    for (const Column &c : t.columns)
        if (c.type == Type::Long)
            longs << QString::fromLatin1(c.name);
    if (longs.isEmpty())
        return {};

    QStringList anyReal, assignments;
    for (const QString &col : longs) {
        anyReal << QStringLiteral("typeof(NEW.%1) = 'real'").arg(col);
        assignments << QStringLiteral("%1 = CASE WHEN typeof(%1) = 'real' THEN CAST(round(%1) AS INTEGER) "
                                      "ELSE %1 END")
                           .arg(col);
    }
    const QString table = QString::fromLatin1(t.name);
    const QString when = anyReal.join(QStringLiteral(" OR "));
    const QString body = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = NEW.rowid;")
                             .arg(table, assignments.join(QStringLiteral(", ")));
    const QString insertName = QStringLiteral("TR_%1_RoundInsert").arg(table);
    const QString updateName = QStringLiteral("TR_%1_RoundUpdate").arg(table);
    return {{insertName, QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW\n"
                                        "WHEN %3\nBEGIN %4 END;\n")
                             .arg(insertName, table, when, body)},
            {updateName, QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 FOR EACH ROW\n"
                                        "WHEN %4\nBEGIN %5 END;\n")
                             .arg(updateName, longs.join(QStringLiteral(", ")), table, when, body)}};
}

QString createIndex(const Index &ix)
{
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4);\n")
        .arg(ix.unique ? QStringLiteral("UNIQUE ") : QString(), QString::fromLatin1(ix.name),
             QString::fromLatin1(ix.table), QString::fromLatin1(ix.columns));
}

// Every trigger of the schema: the rounding triggers of each table and the bookings
// triggers.
QVector<Trigger> allTriggers()
{
    QVector<Trigger> all;
    for (const Table &t : kTables)
        all += roundingTriggers(t);
    return all + bookingTriggers();
}

// ---------------------------------------------------------------- upgrade steps
//
// Each step brings a database of the version before it to its own version, inside the
// upgrade's transaction. Indexes and triggers that a step's table loses come back in
// the repair that follows the steps.

QSet<QString> namesOf(db::Database &database, const char *type)
{
    QSet<QString> names;
    for (const auto &row :
         database.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type=?"), {QString::fromLatin1(type)}).rows)
        names << row[0].toString().toLower();
    return names;
}

// The parts of a CREATE TABLE statement as written: the column definitions and table
// constraints of its list (each with its own spacing), and what follows the list.
struct TableText {
    QStringList parts;
    QString tail;
};

TableText splitCreateTable(const QString &sql)
{
    TableText out;
    const qsizetype open = sql.indexOf(QLatin1Char('('));
    const qsizetype close = sql.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return out;
    int depth = 0;
    QChar quote;   // the closing character of the quoted text we are in
    qsizetype from = open + 1;
    for (qsizetype i = open + 1; i < close; ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            quote = QLatin1Char(']');
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            out.parts << sql.mid(from, i - from);
            from = i + 1;
        }
    }
    out.parts << sql.mid(from, close - from);
    out.tail = sql.mid(close + 1);
    return out;
}

// The name that a column definition begins with, without its quotes, in lower case.
QString definedName(const QString &definition)
{
    static const QRegularExpression name(QStringLiteral("^\\s*(?:\"([^\"]*)\"|\\[([^\\]]*)\\]|`([^`]*)`|(\\S+))"));
    const QRegularExpressionMatch m = name.match(definition);
    for (int i = 1; i <= 4; ++i)
        if (m.hasCaptured(i))
            return m.captured(i).toLower();
    return QString();
}

// Version 1: TBuy without the defaults 0 of TrackStu and TrackDate, which made every
// customer that the customer editor saved a due follow-up. The table is made again from
// its own statement with only those defaults taken out, so that whatever an update
// script gave it (columns with their constraints and collations, table constraints,
// indexes, triggers) comes over. The rows that editor saved and nobody ever tracked
// lose the zeros those defaults gave them (see kNeverTrackedCustomer).
void stepTrackingWithoutDefaults(db::Database &database)
{
    const QString statement =
        database.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name='TBuy'")).toString();
    TableText table = splitCreateTable(statement);
    if (table.parts.isEmpty())
        throw db::DbError(QStringLiteral("unreadable definition of TBuy: %1").arg(statement), 11 /* SQLITE_CORRUPT */);
    static const QRegularExpression defaultClause(
        QStringLiteral("\\s+DEFAULT\\s+(?:\\([^()]*\\)|'(?:[^']|'')*'|[-+]?\\s*[\\w.]+)"),
        QRegularExpression::CaseInsensitiveOption);
    for (QString &part : table.parts) {
        const QString name = definedName(part);
        if (name == QLatin1String("trackstu") || name == QLatin1String("trackdate"))
            part.remove(defaultClause);
    }
    const QString create = QStringLiteral("CREATE TABLE TBuy (%1)%2").arg(table.parts.join(QLatin1Char(',')), table.tail);

    QStringList columns;
    for (const auto &row : database.query(QStringLiteral("PRAGMA table_info(TBuy)")).rows)
        columns << QLatin1Char('"') + row[1].toString() + QLatin1Char('"');
    // The table's own indexes and triggers, made again once the rows are in their new
    // form (so that no trigger fires on the move); the indexes of its constraints come
    // with the statement.
    QStringList objects;
    for (const auto &row : database.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type IN ('index', 'trigger') "
                                                         "AND lower(tbl_name)='tbuy' AND sql IS NOT NULL "
                                                         "ORDER BY type='trigger', rowid"))
                               .rows)
        objects << row[0].toString();
    // Identities are never reused: the counter goes over with the rows.
    const QVariant counter = database.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='TBuy'"));
    // The old table takes its indexes and triggers with it when it goes.
    database.execute(QStringLiteral("ALTER TABLE TBuy RENAME TO TBuy_before_upgrade"));
    database.execute(create);
    database.execute(QStringLiteral("INSERT INTO TBuy (%1) SELECT %1 FROM TBuy_before_upgrade").arg(columns.join(QLatin1Char(','))));
    database.execute(QStringLiteral("DROP TABLE TBuy_before_upgrade"));
    if (!counter.isNull()
        && database.execute(QStringLiteral("UPDATE sqlite_sequence SET seq=max(seq, ?) WHERE name='TBuy'"), {counter}) == 0)
        database.execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('TBuy', ?)"), {counter});
    // Part of the new form of the rows, before the script's triggers are back.
    database.execute(neverTrackedCustomersCleared());
    for (const QString &object : objects)
        database.execute(object);
}

// Version 2: the bookings triggers also follow an insert that replaces a row and a key
// changed through rowid; the table is refilled with them.
void stepBookingTriggers(db::Database &database)
{
    const QSet<QString> present = namesOf(database, "trigger");
    for (const Trigger &t : bookingTriggers())
        if (present.contains(t.name.toLower()))
            database.execute(QStringLiteral("DROP TRIGGER %1").arg(t.name));
}

// Version 3: the line update trigger also drops the booking of a line that the update
// replaced; the same renewal as version 2.

using Step = void (*)(db::Database &);
const Step kSteps[] = {stepTrackingWithoutDefaults, stepBookingTriggers, stepBookingTriggers};
static_assert(std::size(kSteps) == kSchemaVersion);

// What the file holds of the schema's objects, by lower-case name.
struct Present {
    QSet<QString> tables;
    QSet<QString> triggers;
    QHash<QString, QString> indexes;   // the statement that made each
};

Present presentObjects(db::Database &database)
{
    Present p{namesOf(database, "table"), namesOf(database, "trigger"), {}};
    for (const auto &row : database.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index'")).rows)
        p.indexes.insert(row[0].toString().toLower(), row[1].toString().simplified());
    return p;
}

QString indexStatement(const Index &ix)
{
    return createIndex(ix).trimmed().chopped(1);
}

// Whether an index of the schema is to be made: missing, or made otherwise by an older
// installation. An index of a table that this database does not have is left to the table.
bool indexToMake(const Present &present, const Index &ix)
{
    const bool tableThere = present.tables.contains(QString::fromLatin1(ix.table).toLower())
                            || qstrcmp(ix.table, kBookingsTable) == 0;
    const auto made = present.indexes.constFind(QString::fromLatin1(ix.name).toLower());
    return tableThere && (made == present.indexes.constEnd() || *made != indexStatement(ix));
}

// The upgrade's progress: each step, each index made and the triggers with the bookings
// count one piece of work (the indexes of a large file take most of the time).
class Work {
public:
    Work(const UpgradeProgress &progress, int pieces) : m_progress(progress), m_pieces(pieces)
    {
        if (m_progress && m_pieces > 0)
            m_progress(0);
    }
    void pieceDone()
    {
        ++m_done;
        if (m_progress && m_pieces > 0)
            m_progress(std::min(1.0, double(m_done) / m_pieces));
    }

private:
    const UpgradeProgress &m_progress;
    int m_pieces;
    int m_done = 0;
};

// Re-creates what is missing: the bookings table, any index and any trigger of the
// schema; drops the narrower indexes that wider ones replaced. When the bookings table
// or one of its triggers was missing, the table is filled again from the lines.
// Returns whether anything was written.
bool repair(db::Database &database, Work &work)
{
    const Present present = presentObjects(database);
    bool wrote = false;
    bool refill = false;
    if (!present.tables.contains(QString::fromLatin1(kBookingsTable).toLower())) {
        database.execute(QString::fromLatin1(kCreateBookings));
        refill = wrote = true;
    }
    for (const Index &ix : kIndexes) {
        if (!indexToMake(present, ix))
            continue;
        database.savepoint(QStringLiteral("ensure_index"));
        try {
            // An index of an older installation under the same name covers other columns.
            if (present.indexes.contains(QString::fromLatin1(ix.name).toLower()))
                database.execute(QStringLiteral("DROP INDEX %1").arg(QLatin1String(ix.name)));
            database.execute(indexStatement(ix));
            database.release(QStringLiteral("ensure_index"));
            wrote = true;
        } catch (const db::DbError &e) {
            database.rollbackTo(QStringLiteral("ensure_index"));
            // Values that already repeat in an old database keep the program usable; the
            // index is left out until they are cleaned up.
            if (!(ix.unique && e.isConstraintViolation()))
                throw;
        }
        work.pieceDone();
    }
    for (const char *name : kReplacedIndexes)
        if (present.indexes.contains(QString::fromLatin1(name).toLower())) {
            database.execute(QStringLiteral("DROP INDEX %1").arg(QLatin1String(name)));
            wrote = true;
        }
    const QVector<Trigger> bookings = bookingTriggers();
    for (const Trigger &t : allTriggers()) {
        if (present.triggers.contains(t.name.toLower()))
            continue;
        database.execute(t.sql);
        wrote = true;
        refill = refill || std::any_of(bookings.begin(), bookings.end(), [&](const Trigger &b) { return b.name == t.name; });
    }
    if (refill) {
        database.execute(QStringLiteral("DELETE FROM TGGPBooking"));
        database.execute(writeBookings("1"));
    }
    work.pieceDone();
    return wrote;
}

// The pieces of work that upgrade() has before it, 0 when the file is up to date.
int piecesOfWork(db::Database &database, int from)
{
    const Present present = presentObjects(database);
    int pieces = std::max(0, kSchemaVersion - from);
    for (const Index &ix : kIndexes)
        pieces += indexToMake(present, ix) ? 1 : 0;
    const QVector<Trigger> triggers = allTriggers();
    const bool triggerMissing = std::any_of(triggers.cbegin(), triggers.cend(), [&](const Trigger &t) {
        return !present.triggers.contains(t.name.toLower());
    });
    const bool bookingsMissing = !present.tables.contains(QString::fromLatin1(kBookingsTable).toLower());
    return pieces == 0 && !triggerMissing && !bookingsMissing ? 0 : pieces + 1;
}

void stamp(db::Database &database, int version)
{
    // A pragma takes no bound value; the number is ours.
    database.execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void removeHalfMadeFile(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"),
                                  QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

}  // namespace

void createTables(db::Database &database)
{
    QString script;
    for (const Table &t : kTables)
        script += createTable(t);
    script += QString::fromLatin1(kViewGGPDate) + QStringLiteral(";\n");
    script += QString::fromLatin1(kCreateBookings);
    for (const Index &ix : kIndexes)
        script += createIndex(ix);
    for (const Trigger &t : allTriggers())
        script += t.sql;
    database.executeScript(script);
    stamp(database, kSchemaVersion);
}

int version(db::Database &database)
{
    return int(database.scalar(QStringLiteral("PRAGMA user_version")).toLongLong());
}

bool isKnownVersion(int version)
{
    return version >= 0 && version <= kSchemaVersion;
}

QString unknownVersionRefusal(int version)
{
    return version > kSchemaVersion ? QStringLiteral("该数据库属于更新版本的本软件，本程序不能修改它！")
                                    : QStringLiteral("无法识别该数据库的版本，本程序不能修改它！");
}

QString versionComparison(int version)
{
    return QStringLiteral("数据库版本：%1，本程序的数据库版本：%2").arg(version).arg(kSchemaVersion);
}

void upgrade(db::Database &database, const UpgradeProgress &progress)
{
    // A later release's file (or one whose stamp is damaged) keeps every byte: this
    // program's rules could undo what that release made.
    if (!isKnownVersion(version(database)))
        return;
    if (database.isReadOnly()) {
        if (version(database) < kSchemaVersion)
            throw db::DbError(QStringLiteral("database opened read-only, schema version %1 of %2")
                                  .arg(version(database))
                                  .arg(kSchemaVersion),
                              8 /* SQLITE_READONLY */);
        return;
    }
    db::Transaction transaction(database);
    // Read again under the write lock: another program may have upgraded it meanwhile.
    const int from = version(database);
    if (!isKnownVersion(from))
        return;
    Work work(progress, piecesOfWork(database, from));
    for (int v = from; v < kSchemaVersion; ++v) {
        kSteps[v](database);
        work.pieceDone();
    }
    const bool repaired = repair(database, work);
    if (from < kSchemaVersion)
        stamp(database, kSchemaVersion);
    if (from < kSchemaVersion || repaired)
        transaction.commit();
}

void prepareConnection(db::Database &database)
{
    if (database.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?"),
                        {QString::fromLatin1(kBookingsTable)})
            .toLongLong() == 0)
        database.execute(QString::fromLatin1(kBookingsTempView));
    // Every write through the connection fails as on a write-protected file.
    if (!isKnownVersion(version(database)))
        database.execute(QStringLiteral("PRAGMA query_only = 1"));
}

void ensureIndexes(db::Database &database)
{
    upgrade(database);
}

void ensureBookings(db::Database &database)
{
    try {
        upgrade(database);
    } catch (const db::DbError &) {
        // Read-only or busy now: this connection reads the bookings through the join.
    }
    prepareConnection(database);
}

void installFreshDatabase(const QString &path, const QString &key)
{
    if (QFileInfo::exists(path))
        throw db::DbError(QStringLiteral("file exists: %1").arg(path), 14 /* SQLITE_CANTOPEN */);
    try {
        auto database = db::Database::create(path, key);
        db::Transaction transaction(*database);
        createTables(*database);

        db::Statement province(*database,
                               QStringLiteral("INSERT INTO TCustprovince (province, provinceID) VALUES (?, ?)"));
        for (const auto &p : kProvinces)
            province.execute({QString::fromUtf8(p.name), QString::fromLatin1(p.id)});

        database->execute(QStringLiteral("INSERT INTO TPara (ContractTitle, GGPGL, SHHintDays, DQHintDays, "
                                         "GGPShowMapType, LogPass, YXClass, ClientVer) "
                                         "VALUES (?, 0, ?, ?, 0, ?, '', ?)"),
                          {QString::fromUtf8(kDefaultContractTitle), kDefaultHintDays, kDefaultHintDays,
                           // the no-password marker, which the password form's hint names
                           QString::fromLatin1(kNoPasswordMarker), QString::fromLatin1(kFirstVersionStamp)});
        transaction.commit();
    } catch (...) {
        // The connection is closed by now (the database object went out of scope).
        removeHalfMadeFile(path);
        throw;
    }
}

}  // namespace schema
