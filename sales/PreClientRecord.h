// One prospect (a TBuy row) with its tracking records (TPreClientDetail rows), held
// in memory while the prospect editor is open and written together in one
// transaction.
#pragma once

#include "RecordSet.h"

#include <QString>

// The boxes of the prospect editor.
struct PreClientFields {
    QString Name;
    QString Code;
    int Sex = 0;              // -1: not chosen (the stored value stays)
    QString SFSn;
    QString JGSn;
    QString Tel;
    QString Mobile;
    QString Fax;
    QString Address;
    QString PostCode;
    QString EMail;
    QString TaxCode;
    QString Bank;
    QString BankNo;
    int SalerID = -1;         // -1: none chosen
    QString SalerName;        // shown only
    int YXClass = 0;          // position in the intention-level list; -1 as Sex
    double RecordDate = 0;    // 接待日期
    QString LinkName;
    QString LinkTel;
    int TrackStu = 0;         // follows the tracking records
    double TrackDate = 0;     // 计划下次跟踪时间
    QString Desp;
    int ClientType = 0;       // 0 意向客户, 1 正式客户
};

// One tracking record as the tracking dialog shows it.
struct TrackFields {
    QString TrackerName;
    QString TrackDesp;
    double TrackDate = 0;
    int TrackResult = 0;
};

class PreClientRecord {
public:
    explicit PreClientRecord(db::Database &database);

    // Reads the TBuy row with this ID (with its salesperson's name) and its tracking
    // records; an ID that matches no row gives a new prospect with no records. Throws
    // db::DbError when a read fails.
    void load(int id);

    bool isNew() const { return m_isNew; }
    // The row as read; a new prospect: the given defaults.
    PreClientFields fields() const;

    RecordSet &prospect() { return m_prospect; }
    RecordSet &tracks() { return m_tracks; }

    // Tracking records change in memory only; save() writes them. Each returns the
    // status that the record's result gives the prospect.
    int addTrack(const TrackFields &values);
    int updateTrack(int row, const TrackFields &values);
    TrackFields track(int row) const;
    // Removes the newest record; false when there is none.
    bool removeNewestTrack();

    enum class Check {
        Ok,
        EmptyName,       // 客户名称 empty
        EmptyMobile,     // 手机 empty
        NextDateNotSet,  // still tracked, with records, and the next follow-up not after today
    };
    Check check(const PreClientFields &values, const QDate &today) const;

    // Checks again, then sets the row from the boxes (status 已成交 makes it a formal
    // customer) and writes it and every tracking change in one transaction; a new
    // prospect's identity goes to its records. Nothing is written unless the check
    // passes. Throws RecordChangedError when another program changed or deleted the
    // prospect or its records since they were read, and db::DbError; the database is then
    // as before and everything is pending again, so saving once more writes it once.
    Check save(const PreClientFields &values, const QDate &today);

    int savedID() const;   // the prospect's identity after a successful save

private:
    void writeTrack(int row, const TrackFields &values);

    db::Database &m_db;
    RecordSet m_prospect;
    RecordSet m_tracks;
    bool m_isNew = true;
};
