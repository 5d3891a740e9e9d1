/*
 * Loads, edits and saves one customer. load() reads the TBuy row and its TBuyLinker rows into two
 * RecordSets; the contact methods change only the contacts set in memory; check() tests the boxes;
 * and save() fills the customer row and applies both sets in one transaction. m_openedID and
 * m_isNew, set by load(), decide the contact rows' MainID and what save() verifies.
 */
#include "ClientRecord.h"

#include <QRegularExpression>

namespace clientrec {

QStringList editorAreaNames()
{
    return {QStringLiteral("本省市"), QStringLiteral("其他省市"), QStringLiteral("境外(含港、澳、台)")};
}

int columnWidth(db::Database &database, const QString &table, const QString &column)
{
    // The schema enforces text widths with CHECK (length(Column) <= n); read n back
    // from the table's definition so that the boxes follow the file they edit.
    constexpr int kOpenWidth = 255;
    QString ddl;
    try {
        // The table name is matched without regard to case; a failing read gives the open width
        // rather than an error.
        ddl = database.scalar(QStringLiteral("select sql from sqlite_master where type='table' and name=? "
                                             "collate nocase"),
                              {table})
                  .toString();
    } catch (const db::DbError &) {
        return kOpenWidth;
    }
    // For column Name and the definition text "CHECK (length([Name]) <= 40)" this captures 40; the
    // quotes or brackets around the name are optional, and the first such check in the text wins.
    const QRegularExpression re(
        QStringLiteral(R"(length\s*\(\s*[\["`]?%1[\]"`]?\s*\)\s*<=\s*(\d+))")
            .arg(QRegularExpression::escape(column)),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(ddl);
    if (!m.hasMatch())
        return kOpenWidth;
    const int width = m.captured(1).toInt();
    // A captured 0 would allow no text at all, so it also falls back to the open width.
    return width > 0 ? width : kOpenWidth;
}

// Values come back as stored, so an identity-card number saved as a single blank reads back as "
// ".
LinkerFields readLinker(const RecordSet &set, int row)
{
    auto text = [&](const char *field) { return set.value(row, QLatin1String(field)).toString(); };
    LinkerFields v;
    v.Name = text("Name");
    v.Duty = text("Duty");
    v.SFCode = text("SFCode");
    v.Email = text("Email");
    v.WorkTel = text("WorkTel");
    v.Mobile = text("Mobile");
    v.Fax = text("Fax");
    return v;
}

void writeLinker(RecordSet &set, int row, const LinkerFields &values)
{
    set.setValue(row, QStringLiteral("Name"), values.Name);
    set.setValue(row, QStringLiteral("Duty"), values.Duty);
    set.setValue(row, QStringLiteral("Email"), values.Email);
    set.setValue(row, QStringLiteral("WorkTel"), values.WorkTel);
    set.setValue(row, QStringLiteral("Mobile"), values.Mobile);
    set.setValue(row, QStringLiteral("Fax"), values.Fax);
    set.setValue(row, QStringLiteral("SFCode"), values.SFCode.isEmpty() ? QStringLiteral(" ") : values.SFCode);
}

}  // namespace clientrec

ClientRecord::ClientRecord(db::Database &database)
    : m_db(database), m_customer(database), m_contacts(database)
{
    m_customer.setUpdateTable(QStringLiteral("TBuy"));
    m_contacts.setUpdateTable(QStringLiteral("TBuyLinker"));
}

void ClientRecord::load(int clientID)
{
    // Kept even when no row matches, so that adoptContact has an ID to write until save() gives
    // the real one.
    m_openedID = clientID;
    m_customer.setSql(QStringLiteral("select * from TBuy where ID=?"), {clientID});
    m_customer.open();
    m_isNew = m_customer.isEmpty();
    if (m_isNew) {
        m_customer.append();
        // The new row starts in area class 0, the first name of editorAreaNames().
        m_customer.setValue(QStringLiteral("AreaClass"), 0);
    }
    // A new customer starts with no contacts, even when old contact rows still carry
    // the ID it was opened with.
    m_contacts.setSql(QStringLiteral("select * from TBuyLinker where MainID=?"), {m_isNew ? -1 : clientID});
    m_contacts.open();
}

ClientFields ClientRecord::fields() const
{
    auto text = [&](const char *field) { return m_customer.text(QLatin1String(field)); };
    ClientFields v;
    v.Name = text("Name");
    v.Code = text("Code");
    v.City = text("City");
    v.Address = text("Address");
    v.PostCode = text("PostCode");
    v.HomePage = text("HomePage");
    v.LinkName = text("LinkName");
    v.Tel = text("Tel");
    v.Mobile = text("Mobile");
    v.EMail = text("EMail");
    v.Desp = text("Desp");
    v.AreaClass = int(m_customer.integer(QStringLiteral("AreaClass")));
    return v;
}

int ClientRecord::addContact(const LinkerFields &values)
{
    const int row = m_contacts.append();
    clientrec::writeLinker(m_contacts, row, values);
    adoptContact(row);
    return row;
}

void ClientRecord::updateContact(int row, const LinkerFields &values)
{
    clientrec::writeLinker(m_contacts, row, values);
}

void ClientRecord::removeContact(int row)
{
    m_contacts.deleteRow(row);
}

void ClientRecord::adoptContact(int row)
{
    // A new customer's contacts get its identity when it is written.
    m_contacts.setValue(row, QStringLiteral("MainID"), m_openedID);
}

ClientRecord::Check ClientRecord::check(const ClientFields &values) const
{
    if (values.Name.trimmed().isEmpty())
        return Check::EmptyName;
    // The test looks at the contacts set in memory, not at the database.
    if (m_contacts.isEmpty())
        return Check::NoContact;
    return Check::Ok;
}

void ClientRecord::save(const ClientFields &values)
{
    RecordSet &c = m_customer;
    // first() makes the single customer row current before the field writes.
    c.first();
    c.setValue(QStringLiteral("Name"), values.Name);
    c.setValue(QStringLiteral("Code"), values.Code);
    c.setValue(QStringLiteral("City"), values.City);
    c.setValue(QStringLiteral("Address"), values.Address);
    c.setValue(QStringLiteral("PostCode"), values.PostCode);
    c.setValue(QStringLiteral("AreaClass"), values.AreaClass);
    c.setValue(QStringLiteral("HomePage"), values.HomePage);
    c.setValue(QStringLiteral("LinkName"), values.LinkName);
    c.setValue(QStringLiteral("Tel"), values.Tel);
    c.setValue(QStringLiteral("Mobile"), values.Mobile);
    c.setValue(QStringLiteral("EMail"), values.EMail);
    c.setValue(QStringLiteral("Desp"), values.Desp);
    c.setValue(QStringLiteral("UserType"), 0);
    c.setValue(QStringLiteral("ClientType"), 1);
    // An empty identity-card number is stored as a single blank, as writeLinker does for contacts.
    c.setValue(QStringLiteral("SFCode"), QStringLiteral(" "));

    // m_customer comes before m_contacts, so the customer row is handled ahead of the contacts
    // whose MainID the callback takes from it.
    RecordSet::applyTogether(m_db, {&m_customer, &m_contacts}, [this](RecordSet &set) {
        // For an existing customer, both sets are checked once, at the customer's turn.
        if (&set == &m_customer && !m_isNew) {
            // Inside the transaction: what another program saved or deleted meanwhile is
            // neither overwritten nor merged with these contacts.
            m_customer.checkUnchanged();
            m_contacts.checkUnchanged();
        }
        // A new customer's pending contacts, including those adopted with the opened ID, get the
        // ID the customer row now holds.
        if (&set == &m_contacts && m_isNew)
            m_contacts.setAllPending(QStringLiteral("MainID"), m_customer.value(0, QStringLiteral("ID")));
    });
}

int ClientRecord::savedID() const
{
    // Gives -1 when the set holds no row, the same value load() takes for a new customer.
    return m_customer.isEmpty() ? -1 : int(m_customer.value(0, QStringLiteral("ID")).toLongLong());
}
