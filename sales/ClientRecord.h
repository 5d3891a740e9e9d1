// One formal customer (a TBuy row) with its contacts (TBuyLinker rows), held in
// memory while the customer editor is open and written together in one transaction.
#pragma once

#include "RecordSet.h"

#include <QString>

// The boxes of the customer editor.
struct ClientFields {
    QString Name;
    QString Code;
    QString City;
    QString Address;
    QString PostCode;
    QString HomePage;
    QString LinkName;
    QString Tel;
    QString Mobile;
    QString EMail;
    QString Desp;
    int AreaClass = 0;   // 0 本省市, 1 其他省市, 2 境外(含港、澳、台)
};

// The boxes of the contact dialog.
struct LinkerFields {
    QString Name;
    QString Duty;
    QString SFCode;
    QString Email;
    QString WorkTel;
    QString Mobile;
    QString Fax;
};

namespace clientrec {

// A save refused because another program changed or deleted the record meanwhile.
inline constexpr const char *kChangedElsewhereMessage = "该顾客资料已在别处被修改或删除，请关闭后重新打开再修改！";

// AreaClass codes as the customer editor names them.
QStringList editorAreaNames();

// Width of a text column of the schema (the longest text a write accepts); 255 when
// the schema leaves it open. Edit boxes are limited to it.
int columnWidth(db::Database &database, const QString &table, const QString &column);

// The contact row of a record set as dialog boxes, and back. An empty identity-card
// number is stored as a single blank.
LinkerFields readLinker(const RecordSet &set, int row);
void writeLinker(RecordSet &set, int row, const LinkerFields &values);

}  // namespace clientrec

class ClientRecord {
public:
    explicit ClientRecord(db::Database &database);

    // Reads the customer row with this ID and its contacts; an ID that matches no row
    // (-1 by convention) gives a new customer. Throws db::DbError when a read fails.
    void load(int clientID);

    bool isNew() const { return m_isNew; }
    int openedID() const { return m_openedID; }
    ClientFields fields() const;   // as read (a new customer: area class 0, the rest empty)

    RecordSet &customer() { return m_customer; }
    RecordSet &contacts() { return m_contacts; }

    // Contacts change in memory only; save() writes them.
    int addContact(const LinkerFields &values);   // returns the new row
    void updateContact(int row, const LinkerFields &values);
    void removeContact(int row);
    // A row appended to contacts() from outside gets the customer's MainID here.
    void adoptContact(int row);

    enum class Check { Ok, EmptyName, NoContact };
    Check check(const ClientFields &values) const;

    // Sets the customer row from the boxes (with UserType 0, ClientType 1, SFCode " ")
    // and writes the row and every contact change in one transaction; a new customer's
    // identity goes to its contacts. Throws RecordChangedError when another program
    // changed or deleted the customer or its contacts since they were read, and
    // db::DbError; the database is then as before and everything is pending again, so
    // calling save() once more writes it once.
    void save(const ClientFields &values);

    int savedID() const;   // the customer's identity after a successful save

private:
    db::Database &m_db;
    RecordSet m_customer;
    RecordSet m_contacts;
    int m_openedID = -1;
    bool m_isNew = true;
};
