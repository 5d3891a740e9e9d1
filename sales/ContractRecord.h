// One contract (a TContract row) with its lines (TContractDetail) and attachment rows
// (TContractFJ), held in memory while the contract editor is open and written together,
// with the customer's promotion to a formal customer, in one transaction.
#pragma once

#include "RecordSet.h"

#include <QDate>
#include <QString>

#include <stdexcept>

// The contract's customer is no longer stored (deleted by another program meanwhile).
class CustomerMissingError : public std::runtime_error {
public:
    CustomerMissingError() : std::runtime_error("the contract's customer does not exist") {}
};

// A line would book a space that another contract books in the contract's period.
class BookingClashError : public std::runtime_error {
public:
    BookingClashError(const QString &code, const QString &list)
        : std::runtime_error("a space of the contract is booked by another contract"), ggpCode(code), conflicts(list)
    {
    }
    QString ggpCode;
    QString conflicts;   // as contract::ConflictText lists them
};

// The header boxes of the contract editor. Dates are day numbers with the time of day;
// an unchecked period picker is written as 0.
struct ContractFields {
    QString BillID;
    QString TrueContractNo;
    double RecDate = 0;
    int ClientID = 0;
    QString ClientName;
    int SalerID = 0;
    QString SalerName;
    double PubStart = 0;
    double PubEnd = 0;
    QString PubContent;
    double PreTotal = 0;
    double OtherCust = 0;
    double ZK = 0;
    double Total = 0;
    QString Desp;
    int FinStu = 0;
};

// The values of one line as the line dialog edits them.
struct ContractLine {
    int GGPID = 0;
    QString GGPCode;
    QString GGPName;    // the space's address
    QString GGPType;
    QString GGPStyle;
    int Unit = 0;
    double Price = 0;
    double Qty = 0;
    double PubCust = 0;
    double MakeCust = 0;   // as typed; the line stores it whole
    double Total = 0;
};

class ContractRecord {
public:
    explicit ContractRecord(db::Database &database);

    // Reads the contract with this identity, its lines and its attachment rows; an
    // identity that matches no row (-1 by convention) gives a new contract with one
    // pending header row. Throws db::DbError when the header or the lines cannot be
    // read; a failure reading the attachment rows leaves them empty.
    void load(int contractID);

    bool isNew() const { return m_isNew; }
    // TContract.ID; -1 until a new contract is stored.
    int contractID() const { return m_contractID; }
    // The number stored with the contract; empty while it is not stored.
    QString storedBillID() const { return m_storedBillID; }
    ContractFields fields() const;   // the header row as read

    // New contracts only. The space becomes a first line (code, address, type, style,
    // price; no unit, quantity, fees or total yet). False when it cannot be read.
    bool presetSpace(int ggpID);
    // Copies the header of the contract with that number into `into` (customer,
    // salesperson, period, content, amounts, remark, official number) and appends copies
    // of its lines. False, with nothing copied, when the contract cannot be read or does
    // not exist; a failure reading its lines leaves them out.
    bool copyFrom(const QString &billID, ContractFields &into);

    RecordSet &header() { return m_header; }
    RecordSet &lines() { return m_lines; }
    RecordSet &attachments() { return m_attachments; }

    // ---- lines (in memory until save())
    ContractLine line(int row) const;
    // The first line with that space, -1 when none.
    int findSpace(int ggpID) const;
    int addLine(const ContractLine &values, const QString &areaClass);
    void updateLine(int row, const ContractLine &values, const QString &areaClass);
    void removeLine(int row);
    // Appends one line per space of the class (quantity 1, no fees, total = price),
    // unchecked. Throws db::DbError when the spaces cannot be read; returns the count.
    int importClass(const QString &classCode);
    // Sum of the lines' totals (an empty total counts 0).
    double receivable() const;

    // Sets the header row from the boxes and writes, in one transaction: the header (a
    // new contract gets its number here, from the stored numbers of numberDay), every
    // line and attachment change with the contract's identity, and ClientType 1 for the
    // customer; FinStu is set from the stored payments (已完成 exactly when they reach
    // the total). Inside the transaction, the lines added since load() (by any route), lines
    // moved to another space and, when the period changed, all lines are checked against
    // the other contracts' bookings: a clash throws BookingClashError. Unchanged lines of
    // an unchanged period are not checked again, so a contract that already clashes can
    // still be edited. Throws CustomerMissingError when the customer is gone, RecordChangedError
    // when another program saved or deleted this contract, its lines or its attachment
    // rows since they were read, and db::DbError or BillNumberError; the database is then as
    // before and everything is pending again, so calling save() once more writes it once.
    void save(const ContractFields &values, const QDate &numberDay);

private:
    void setLine(int row, const ContractLine &values, const QString &areaClass);
    void checkBookings(double pubStart, double pubEnd) const;

    db::Database &m_db;
    RecordSet m_header;
    RecordSet m_lines;
    RecordSet m_attachments;
    RecordSet m_customer;
    int m_contractID = -1;
    bool m_isNew = true;
    QString m_storedBillID;
    // As read by load(): the period, and each stored line's space by the line's identity.
    double m_readPubStart = 0;
    double m_readPubEnd = 0;
    QHash<qint64, qint64> m_readSpaces;
};
