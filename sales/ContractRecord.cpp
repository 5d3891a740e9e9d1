/*
 * Loads a contract into four record sets and saves them together: the header (joined with the
 * saler's and client's names), its lines, its attachments and the client's TBuy row. The editor's
 * changes go into the sets: lines added from a space, from every space of a class, or copied from
 * another contract, then changed or removed. load must run first, because it sets m_contractID,
 * m_isNew and the period and spaces as read, which checkBookings compares against. save writes the
 * header fields and marks the client, then applies all four sets in one transaction, which checks
 * concurrent changes and bookings and assigns BillID and FinStu before the snapshot is refreshed.
 */
#include "ContractRecord.h"

#include "BillNumber.h"
#include "ContractPayments.h"
#include "ContractRules.h"
#include "DateTime.h"

namespace {

// The two subqueries add SalerName and ClientName, which are null when no TEmployee or TBuy row
// matches. The trailing space lets a where clause be appended directly.
const char *kHeaderSelect =
    "select TContract.*, (select Name from TEmployee where ID = TContract.SalerID) as SalerName, "
    "(select Name from TBuy where ID = TContract.ClientID) as ClientName from TContract ";

// The where text is read as Latin-1, so only ASCII clauses with ? placeholders belong here.
QString headerSql(const char *where)
{
    return QString::fromLatin1(kHeaderSelect) + QString::fromLatin1(where);
}

// Treats both an invalid QVariant (no such column) and a database null as null.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// A null value reads as 0.0, and so does a value that QVariant cannot convert to a number.
double numberAt(const RecordSet &set, int row, const QString &field)
{
    const QVariant v = set.value(row, field);
    return isNull(v) ? 0.0 : v.toDouble();
}

QString textAt(const RecordSet &set, int row, const QString &field)
{
    const QVariant v = set.value(row, field);
    return isNull(v) ? QString() : v.toString();
}

// Appends a line of the contract for row r of a TGGP read: the space's identity, code,
// address, type, style and price, as every line starts from its space.
int appendSpaceLine(RecordSet &lines, int contractID, const db::Rows &spaces, int r)
{
    // Only the space's own columns are set here. Unit, Qty, costs, Total and AreaClass stay unset,
    // and importClass fills them afterwards.
    auto v = [&](const char *column) { return spaces.value(r, QLatin1String(column)); };
    const int row = lines.append();
    lines.setValue(row, QStringLiteral("MainID"), contractID);
    lines.setValue(row, QStringLiteral("GGPID"), v("ID"));
    lines.setValue(row, QStringLiteral("GGPCode"), v("GGPCode"));
    lines.setValue(row, QStringLiteral("GGPName"), v("Address"));
    lines.setValue(row, QStringLiteral("GGPType"), v("MideaType"));
    lines.setValue(row, QStringLiteral("GGPStyle"), v("MideaStyle"));
    lines.setValue(row, QStringLiteral("Price"), v("Price"));
    return row;
}

// The line columns that a copy of a contract carries over (not Desp, not FTYYE).
const char *const kCopiedLineColumns[] = {"GGPID", "GGPCode", "GGPName",  "GGPType", "GGPStyle", "Unit",
                                          "Price", "Qty",     "PubCust",  "MakeCust", "Total",   "AreaClass"};

}  // namespace

// setUpdateTable names the table that each set's writes go to. The header's extra SalerName and
// ClientName columns come from the join in kHeaderSelect.
ContractRecord::ContractRecord(db::Database &database)
    : m_db(database), m_header(database), m_lines(database), m_attachments(database), m_customer(database)
{
    m_header.setUpdateTable(QStringLiteral("TContract"));
    m_lines.setUpdateTable(QStringLiteral("TContractDetail"));
    m_attachments.setUpdateTable(QStringLiteral("TContractFJ"));
    m_customer.setUpdateTable(QStringLiteral("TBuy"));
}

void ContractRecord::load(int contractID)
{
    // An empty result means no such contract, and the record is then treated as new.
    m_header.setSql(headerSql("where TContract.ID = ?"), {contractID});
    m_header.open();
    m_isNew = m_header.isEmpty();
    // A new contract uses -1 as its ID, so its lines and attachments are read with MainID = -1.
    // save later rewrites MainID to the real ID.
    m_contractID = m_isNew ? -1 : int(m_header.integer(QStringLiteral("ID")));
    m_storedBillID = m_isNew ? QString() : m_header.text(QStringLiteral("BillID"));
    // A blank header row is appended so that save always has a row 0 to write.
    if (m_isNew)
        m_header.append();

    m_lines.setSql(QStringLiteral("select * from TContractDetail where MainID = ? order by ID"), {m_contractID});
    m_lines.open();
    // These read-time values are what checkBookings compares against to see whether the period
    // changed.
    m_readPubStart = m_isNew ? 0 : m_header.number(QStringLiteral("PubStart"));
    m_readPubEnd = m_isNew ? 0 : m_header.number(QStringLiteral("PubEnd"));
    m_readSpaces.clear();
    // Maps each line's ID to its space's GGPID; a null GGPID becomes 0. checkBookings uses it to
    // find lines whose space was changed.
    for (int row = 0; row < m_lines.recordCount(); ++row)
        m_readSpaces.insert(m_lines.value(row, QStringLiteral("ID")).toLongLong(),
                            m_lines.value(row, QStringLiteral("GGPID")).toLongLong());
    m_attachments.setSql(QStringLiteral("select * from TContractFJ where MainID = ? order by ID"),
                         {m_contractID});
    // tryOpen rather than open is used here; save checks hasField("ID") to tell whether the
    // attachments were actually read.
    m_attachments.tryOpen();
}

ContractFields ContractRecord::fields() const
{
    ContractFields f;
    // A new contract yields default-constructed fields.
    if (m_isNew)
        return f;
    f.BillID = m_header.text(QStringLiteral("BillID"));
    f.TrueContractNo = m_header.text(QStringLiteral("TrueContractNo"));
    f.RecDate = m_header.number(QStringLiteral("RecDate"));
    f.ClientID = int(m_header.integer(QStringLiteral("ClientID")));
    f.ClientName = m_header.text(QStringLiteral("ClientName"));
    f.SalerID = int(m_header.integer(QStringLiteral("SalerID")));
    f.SalerName = m_header.text(QStringLiteral("SalerName"));
    f.PubStart = m_header.number(QStringLiteral("PubStart"));
    f.PubEnd = m_header.number(QStringLiteral("PubEnd"));
    f.PubContent = m_header.text(QStringLiteral("PubContent"));
    f.PreTotal = m_header.number(QStringLiteral("PreTotal"));
    f.OtherCust = m_header.number(QStringLiteral("OtherCust"));
    f.ZK = m_header.number(QStringLiteral("ZK"));
    f.Total = m_header.number(QStringLiteral("Total"));
    f.Desp = m_header.text(QStringLiteral("Desp"));
    f.FinStu = int(m_header.integer(QStringLiteral("FinStu")));
    return f;
}

// Returns false when the query fails or no space has this ID, and adds no line in either case.
bool ContractRecord::presetSpace(int ggpID)
{
    db::Rows space;
    try {
        space = m_db.query(QStringLiteral("select * from TGGP where ID = ?"), {ggpID});
    } catch (const db::DbError &) {
        return false;
    }
    if (space.isEmpty())
        return false;
    appendSpaceLine(m_lines, m_contractID, space, 0);
    return true;
}

// Copies the header fields except BillID, RecDate and FinStu, then appends the source's lines
// after the current ones. Returns false only when the source cannot be read or does not exist.
bool ContractRecord::copyFrom(const QString &billID, ContractFields &into)
{
    db::Rows source;
    try {
        source = m_db.query(headerSql("where TContract.BillID = ?"), {billID});
    } catch (const db::DbError &) {
        return false;
    }
    if (source.isEmpty())
        return false;

    auto text = [&](const char *field) {
        const QVariant v = source.value(0, QLatin1String(field));
        return isNull(v) ? QString() : v.toString();
    };
    // A null numeric column converts to 0 here, and no isNull check is needed.
    auto number = [&](const char *field) { return source.value(0, QLatin1String(field)).toDouble(); };
    into.ClientID = int(number("ClientID"));
    into.ClientName = text("ClientName");
    into.TrueContractNo = text("TrueContractNo");
    into.SalerID = int(number("SalerID"));
    into.SalerName = text("SalerName");
    into.PubStart = number("PubStart");
    into.PubEnd = number("PubEnd");
    into.PubContent = text("PubContent");
    into.PreTotal = number("PreTotal");
    into.OtherCust = number("OtherCust");
    into.ZK = number("ZK");
    into.Total = number("Total");
    into.Desp = text("Desp");

    db::Rows lines;
    try {
        lines = m_db.query(QStringLiteral("select TContractDetail.* from TContractDetail where MainID = ? order by ID"),
                           {source.value(0, QStringLiteral("ID"))});
    } catch (const db::DbError &) {
        // A failed line read still returns true; the header fields are already copied into `into`
        // by this point.
        return true;
    }
    for (int r = 0; r < lines.size(); ++r) {
        const int row = m_lines.append();
        // A new contract's ID is -1 here; save sets the stored ID on every line whose MainID
        // differs.
        m_lines.setValue(row, QStringLiteral("MainID"), m_contractID);
        for (const char *column : kCopiedLineColumns)
            m_lines.setValue(row, QLatin1String(column), lines.value(r, QLatin1String(column)));
    }
    return true;
}

// Null numeric columns read as 0 and null text as empty, so a line added by presetSpace reads with
// Unit, Qty and Total at 0.
ContractLine ContractRecord::line(int row) const
{
    ContractLine l;
    l.GGPID = int(numberAt(m_lines, row, QStringLiteral("GGPID")));
    l.GGPCode = textAt(m_lines, row, QStringLiteral("GGPCode"));
    l.GGPName = textAt(m_lines, row, QStringLiteral("GGPName"));
    l.GGPType = textAt(m_lines, row, QStringLiteral("GGPType"));
    l.GGPStyle = textAt(m_lines, row, QStringLiteral("GGPStyle"));
    l.Unit = int(numberAt(m_lines, row, QStringLiteral("Unit")));
    l.Price = numberAt(m_lines, row, QStringLiteral("Price"));
    l.Qty = numberAt(m_lines, row, QStringLiteral("Qty"));
    l.PubCust = numberAt(m_lines, row, QStringLiteral("PubCust"));
    l.MakeCust = numberAt(m_lines, row, QStringLiteral("MakeCust"));
    l.Total = numberAt(m_lines, row, QStringLiteral("Total"));
    return l;
}

// Returns the first row whose GGPID equals ggpID, skipping rows where it is null. Returns -1 when
// there is none.
int ContractRecord::findSpace(int ggpID) const
{
    for (int row = 0; row < m_lines.recordCount(); ++row) {
        const QVariant v = m_lines.value(row, QStringLiteral("GGPID"));
        if (!isNull(v) && v.toLongLong() == ggpID)
            return row;
    }
    return -1;
}

void ContractRecord::setLine(int row, const ContractLine &values, const QString &areaClass)
{
    m_lines.setValue(row, QStringLiteral("MainID"), m_contractID);
    m_lines.setValue(row, QStringLiteral("GGPID"), values.GGPID);
    m_lines.setValue(row, QStringLiteral("GGPCode"), values.GGPCode);
    m_lines.setValue(row, QStringLiteral("GGPName"), values.GGPName);
    m_lines.setValue(row, QStringLiteral("GGPType"), values.GGPType);
    m_lines.setValue(row, QStringLiteral("GGPStyle"), values.GGPStyle);
    m_lines.setValue(row, QStringLiteral("Unit"), values.Unit);
    m_lines.setValue(row, QStringLiteral("Price"), values.Price);
    m_lines.setValue(row, QStringLiteral("Qty"), values.Qty);
    m_lines.setValue(row, QStringLiteral("PubCust"), values.PubCust);
    // MakeCust is stored through StoredMakeCust rather than as given, and an empty areaClass is
    // stored as null.
    m_lines.setValue(row, QStringLiteral("MakeCust"), contract::StoredMakeCust(values.MakeCust));
    m_lines.setValue(row, QStringLiteral("Total"), values.Total);
    m_lines.setValue(row, QStringLiteral("AreaClass"), areaClass.isEmpty() ? QVariant() : QVariant(areaClass));
}

int ContractRecord::addLine(const ContractLine &values, const QString &areaClass)
{
    const int row = m_lines.append();
    setLine(row, values, areaClass);
    return row;
}

void ContractRecord::updateLine(int row, const ContractLine &values, const QString &areaClass)
{
    setLine(row, values, areaClass);
    // Also makes the changed row the set's current record.
    m_lines.setRecNo(row);
}

void ContractRecord::removeLine(int row)
{
    m_lines.deleteRow(row);
}

// Unlike presetSpace, a query failure here propagates as db::DbError. Spaces already on the
// contract are not skipped: importing a class of 3 spaces, one of them already listed, appends 3
// lines and returns 3.
int ContractRecord::importClass(const QString &classCode)
{
    const db::Rows spaces =
        m_db.query(QStringLiteral("select * from TGGP where ClassCode = ? order by ID"), {classCode});
    for (int r = 0; r < spaces.size(); ++r) {
        auto v = [&](const char *column) { return spaces.value(r, QLatin1String(column)); };
        const int row = appendSpaceLine(m_lines, m_contractID, spaces, r);
        m_lines.setValue(row, QStringLiteral("Unit"), v("Unit"));
        // Each imported line starts at a quantity of 1 with no extra costs, so its Total equals
        // the space's Price.
        m_lines.setValue(row, QStringLiteral("Qty"), 1);
        m_lines.setValue(row, QStringLiteral("PubCust"), 0);
        m_lines.setValue(row, QStringLiteral("MakeCust"), 0);
        m_lines.setValue(row, QStringLiteral("Total"), v("Price"));
        m_lines.setValue(row, QStringLiteral("AreaClass"), v("AreaClass"));
    }
    return spaces.size();
}

// Sums every line's Total, with null counting as 0. Lines removed through deleteRow count only if
// the set still reports them in recordCount.
double ContractRecord::receivable() const
{
    double sum = 0;
    for (int row = 0; row < m_lines.recordCount(); ++row)
        sum += numberAt(m_lines, row, QStringLiteral("Total"));
    return sum;
}

void ContractRecord::save(const ContractFields &values, const QDate &numberDay)
{
    // The record date decides the OcrYear, OcrQuarter and OcrMonth written below.
    const QDate recDay = dt::toDate(values.RecDate);
    const contract::PeriodTexts period = contract::PeriodTextsOf(recDay);
    auto set = [this](const char *field, const QVariant &value) {
        m_header.setValue(QLatin1String(field), value);
    };
    // Empty texts are stored as null rather than as empty strings.
    auto textOrNull = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    m_header.setRecNo(0);
    set("TrueContractNo", textOrNull(values.TrueContractNo));
    set("RecDate", values.RecDate);
    set("ClientID", values.ClientID);
    set("SalerID", values.SalerID);
    set("PubStart", values.PubStart);
    set("PubEnd", values.PubEnd);
    set("FinStu", values.FinStu);
    set("PubContent", textOrNull(values.PubContent));
    set("PreTotal", contract::Round2(values.PreTotal));
    set("Total", contract::Round2(values.Total));
    set("OtherCust", contract::Round2(values.OtherCust));
    set("ZK", contract::Round2(values.ZK));
    set("Desp", textOrNull(values.Desp));
    set("OcrYear", period.year);
    set("OcrQuarter", period.quarter);
    set("OcrMonth", period.month);

    // The chosen client is marked with ClientType 1, and that change is written in the same
    // transaction as the contract.
    m_customer.setSql(QStringLiteral("select ID, ClientType from TBuy where ID = ?"), {values.ClientID});
    m_customer.open();
    if (!m_customer.isEmpty())
        m_customer.setValue(QStringLiteral("ClientType"), 1);

    // A missing client is rejected before anything is written. It is checked again inside the
    // transaction, in case the client is deleted in between.
    if (m_customer.isEmpty())
        throw CustomerMissingError();

    // Read before the transaction, because m_isNew only becomes false after a successful save.
    const bool stored = !m_isNew;
    // The callback runs for each set being written. The header branch does every check, so any
    // throw there rolls back all four sets.
    RecordSet::applyTogether(m_db, {&m_header, &m_lines, &m_attachments, &m_customer}, [&](RecordSet &written) {
        if (&written == &m_header) {
            // Checked inside the transaction: what another program saved meanwhile is
            // neither overwritten nor merged with this editor's lines.
            if (stored) {
                m_header.checkUnchanged();
                m_lines.checkUnchanged();
                if (m_attachments.hasField(QStringLiteral("ID")))   // not when they could not be read
                    m_attachments.checkUnchanged();
            }
            // Checked again inside the transaction, so that a client deleted since the read at 418
            // cannot be referenced.
            if (m_db.scalar(QStringLiteral("select count(*) from TBuy where ID = ?"), {values.ClientID}).toLongLong() == 0)
                throw CustomerMissingError();
            checkBookings(values.PubStart, values.PubEnd);
            // The number is taken here, inside the transaction, so two editors saving
            // on the same day cannot both take the same serial.
            if (m_header.rowState(0) == RecordSet::RowState::Inserted ||
                m_header.text(QStringLiteral("BillID")).isEmpty())
                m_header.setValue(0, QStringLiteral("BillID"), contract::NextContractNumber(m_db, numberDay));
            // A changed total may finish the contract or open it again: its state follows
            // the payments stored now, as a payment's save sets it.
            const qint64 paid = payments::paidCents(m_db, m_header.text(QStringLiteral("BillID")));
            // The payments and the total are compared in whole cents. For example, a Total of
            // 1234.5 becomes 123450, and FinStu becomes 1 only when reachesTotal accepts the paid
            // cents against it.
            const qint64 total = payments::toCents(m_header.value(0, QStringLiteral("Total")).toDouble());
            m_header.setValue(0, QStringLiteral("FinStu"), payments::reachesTotal(paid, total) ? 1 : 0);
            return;
        }
        // For lines and attachments, any row whose MainID is null or differs gets the header's ID.
        // This covers lines added while the contract was new (MainID -1) and lines copied from
        // another contract.
        const QVariant id = m_header.value(0, QStringLiteral("ID"));
        if (&written == &m_lines || &written == &m_attachments) {
            for (int row = 0; row < written.recordCount(); ++row) {
                const QVariant mainID = written.value(row, QStringLiteral("MainID"));
                if (isNull(mainID) || mainID.toLongLong() != id.toLongLong())
                    written.setValue(row, QStringLiteral("MainID"), id);
            }
        }
    });

    // This runs only when applyTogether returned. The refreshed snapshot means the next save
    // re-checks only lines and period changes made after this one.
    m_contractID = int(m_header.integer(QStringLiteral("ID")));
    m_storedBillID = m_header.text(QStringLiteral("BillID"));
    m_isNew = false;
    m_readPubStart = values.PubStart;
    m_readPubEnd = values.PubEnd;
    m_readSpaces.clear();
    for (int row = 0; row < m_lines.recordCount(); ++row)
        m_readSpaces.insert(m_lines.value(row, QStringLiteral("ID")).toLongLong(),
                            m_lines.value(row, QStringLiteral("GGPID")).toLongLong());
}

void ContractRecord::checkBookings(double pubStart, double pubEnd) const
{
    if (pubEnd <= 100)
        return;   // a contract without an end date meets no other
    // A changed period, or a new contract, re-checks every line. Otherwise only added lines and
    // lines whose space changed are checked.
    const bool periodChanged = m_isNew || pubStart != m_readPubStart || pubEnd != m_readPubEnd;
    for (int row = 0; row < m_lines.recordCount(); ++row) {
        const qint64 space = m_lines.value(row, QStringLiteral("GGPID")).toLongLong();
        const bool added = m_lines.rowState(row) == RecordSet::RowState::Inserted;
        const auto read = m_readSpaces.constFind(m_lines.value(row, QStringLiteral("ID")).toLongLong());
        // An existing line counts as moved when its ID was not read, or when the read space
        // differs from the current one. For example, a line read with space 7 and now set to 9 is
        // moved; a line still on space 7 is skipped unless the period changed.
        const bool moved = !added && (read == m_readSpaces.cend() || read.value() != space);
        if (!periodChanged && !added && !moved)
            continue;
        // This contract's own ID is passed in, and an empty result means no clash. The first clash
        // found ends the save with the line's GGPCode.
        const QString conflicts = contract::CheckUse(m_db, int(space), pubStart, pubEnd, m_contractID);
        if (!conflicts.isEmpty())
            throw BookingClashError(textAt(m_lines, row, QStringLiteral("GGPCode")), conflicts);
    }
}
