/*
 * Holds one prospect in two record sets: its TBuy row with the salesperson's name, and its
 * TPreClientDetail tracking records. load() must run first; it reads the row or appends a pending
 * one for a new prospect. fields() feeds the editor, and addTrack, updateTrack and
 * removeNewestTrack change the records only in memory. save() validates, copies the editor's
 * values into the row and writes both sets through RecordSet::applyTogether, where the tracks
 * receive the prospect's identity.
 */
#include "PreClientRecord.h"

#include "DateTime.h"
#include "PreClientData.h"

PreClientRecord::PreClientRecord(db::Database &database) : m_db(database), m_prospect(database), m_tracks(database)
{
    // The update tables are set once here, so load() only needs to change the statement.
    m_prospect.setUpdateTable(QStringLiteral("TBuy"));
    m_tracks.setUpdateTable(QStringLiteral("TPreClientDetail"));
}

void PreClientRecord::load(int id)
{
    m_prospect.close();
    // SalerName comes from a subquery and is null when the salesperson row is gone.
    m_prospect.setSql(QStringLiteral("select TBuy.*,(select Name from TEmployee where ID=TBuy.SalerID) as SalerName"
                                     " from TBuy where ID=?"),
                      {id});
    m_prospect.open();
    // No row for the ID, -1 included, means a new prospect with one pending row.
    m_isNew = m_prospect.isEmpty();
    if (m_isNew)
        m_prospect.append();
    // A new prospect starts with no records, even when stray records carry the ID.
    preclient::openTracks(m_tracks, m_isNew ? -1 : id);
}

PreClientFields PreClientRecord::fields() const
{
    PreClientFields v;
    if (m_isNew) {
        // For a new prospect only the two dates are filled, both with the current time; every
        // other field keeps its default.
        const double now = dt::fromDateTime(Clock::now());
        v.RecordDate = now;
        v.TrackDate = now;
        return v;
    }
    auto text = [&](const char *field) { return m_prospect.value(0, QLatin1String(field)).toString(); };
    // A null column reads as 0 through toLongLong.
    auto number = [&](const char *field) { return int(m_prospect.value(0, QLatin1String(field)).toLongLong()); };
    v.Name = text("Name");
    v.Code = text("Code");
    // A row that the prospect editor never saved (a customer with no tracking status)
    // has no sex and no level chosen yet, whatever the columns' defaults hold.
    const bool tracked = !m_prospect.value(0, QStringLiteral("TrackStu")).isNull();
    v.Sex = tracked ? number("Sex") : -1;
    v.SFSn = text("SFSn");
    v.JGSn = text("JGSn");
    v.Tel = text("Tel");
    v.Mobile = text("Mobile");
    v.Fax = text("Fax");
    v.Address = text("Address");
    v.PostCode = text("PostCode");
    v.EMail = text("EMail");
    v.TaxCode = text("TaxCode");
    v.Bank = text("Bank");
    v.BankNo = text("BankNo");
    const QVariant saler = m_prospect.value(0, QStringLiteral("SalerID"));
    // A missing salesperson reads as -1, which keeps it apart from ID 0.
    v.SalerID = saler.isNull() ? -1 : int(saler.toLongLong());
    v.SalerName = text("SalerName");
    v.YXClass = tracked ? number("YXClass") : -1;
    v.RecordDate = m_prospect.value(0, QStringLiteral("RecordDate")).toDouble();
    v.LinkName = text("LinkName");
    v.LinkTel = text("LinkTel");
    // A null TrackStu reads as 0, which is Tracking.
    v.TrackStu = number("TrackStu");
    v.TrackDate = m_prospect.value(0, QStringLiteral("TrackDate")).toDouble();
    v.Desp = text("Desp");
    v.ClientType = number("ClientType");
    return v;
}

void PreClientRecord::writeTrack(int row, const TrackFields &values)
{
    // The stored result description comes from the result number and is never typed.
    const preclient::TrackEffect effect = preclient::effectOf(values.TrackResult);
    m_tracks.setValue(row, QStringLiteral("TrackerName"), values.TrackerName);
    m_tracks.setValue(row, QStringLiteral("TrackDesp"), values.TrackDesp);
    m_tracks.setValue(row, QStringLiteral("TrackDate"), values.TrackDate);
    m_tracks.setValue(row, QStringLiteral("TrackResult"), values.TrackResult);
    m_tracks.setValue(row, QStringLiteral("TrackResultDesp"), effect.resultDesp);
}

int PreClientRecord::addTrack(const TrackFields &values)
{
    const int row = m_tracks.append();
    // A new prospect has no ID yet; save() sets MainID on its pending records.
    if (!m_isNew)
        m_tracks.setValue(row, QStringLiteral("MainID"), m_prospect.value(0, QStringLiteral("ID")));
    writeTrack(row, values);
    // The returned status is the one the result leads to, for example result 2 gives GivenUp (2).
    return preclient::effectOf(values.TrackResult).trackStu;
}

int PreClientRecord::updateTrack(int row, const TrackFields &values)
{
    writeTrack(row, values);
    return preclient::effectOf(values.TrackResult).trackStu;
}

TrackFields PreClientRecord::track(int row) const
{
    TrackFields v;
    v.TrackerName = m_tracks.value(row, QStringLiteral("TrackerName")).toString();
    v.TrackDesp = m_tracks.value(row, QStringLiteral("TrackDesp")).toString();
    v.TrackDate = m_tracks.value(row, QStringLiteral("TrackDate")).toDouble();
    v.TrackResult = int(m_tracks.value(row, QStringLiteral("TrackResult")).toLongLong());
    return v;
}

bool PreClientRecord::removeNewestTrack()
{
    // The record removed is the newest by date and identity, not the selected row.
    const int row = preclient::newestTrackRow(m_tracks);
    if (row < 0)
        return false;
    m_tracks.deleteRow(row);
    return true;
}

PreClientRecord::Check PreClientRecord::check(const PreClientFields &values, const QDate &today) const
{
    // Trimming refuses names that hold only spaces.
    if (values.Name.trimmed().isEmpty())
        return Check::EmptyName;
    if (values.Mobile.trimmed().isEmpty())
        return Check::EmptyMobile;
    // Still being tracked after a contact: the next one must be planned for a later day.
    if (values.TrackStu == preclient::Tracking && !m_tracks.isEmpty()) {
        const QDate planned = dt::toDate(values.TrackDate);
        // A planned day equal to today fails, and so does a track date that gives no valid day.
        if (!planned.isValid() || !(today < planned))
            return Check::NextDateNotSet;
    }
    return Check::Ok;
}

PreClientRecord::Check PreClientRecord::save(const PreClientFields &values, const QDate &today)
{
    const Check result = check(values, today);
    if (result != Check::Ok)
        return result;
    RecordSet &p = m_prospect;
    // The value calls without a row number below write to row 0.
    p.setRecNo(0);
    p.setValue(QStringLiteral("Name"), values.Name);
    p.setValue(QStringLiteral("Code"), values.Code);
    // Not chosen: what is stored stays.
    if (values.Sex >= 0)
        p.setValue(QStringLiteral("Sex"), values.Sex);
    if (values.YXClass >= 0)
        p.setValue(QStringLiteral("YXClass"), values.YXClass);
    // A deal forces ClientType 1; otherwise the box's type is written.
    p.setValue(QStringLiteral("ClientType"), values.TrackStu == preclient::Deal ? 1 : values.ClientType);
    p.setValue(QStringLiteral("Tel"), values.Tel);
    p.setValue(QStringLiteral("Mobile"), values.Mobile);
    p.setValue(QStringLiteral("Fax"), values.Fax);
    p.setValue(QStringLiteral("Address"), values.Address);
    p.setValue(QStringLiteral("PostCode"), values.PostCode);
    p.setValue(QStringLiteral("EMail"), values.EMail);
    p.setValue(QStringLiteral("TaxCode"), values.TaxCode);
    p.setValue(QStringLiteral("Bank"), values.Bank);
    p.setValue(QStringLiteral("BankNo"), values.BankNo);
    p.setValue(QStringLiteral("Desp"), values.Desp);
    p.setValue(QStringLiteral("RecordDate"), values.RecordDate);
    p.setValue(QStringLiteral("TrackDate"), values.TrackDate);
    p.setValue(QStringLiteral("SalerID"), values.SalerID);
    p.setValue(QStringLiteral("SFSn"), values.SFSn);
    p.setValue(QStringLiteral("JGSn"), values.JGSn);
    p.setValue(QStringLiteral("LinkName"), values.LinkName);
    p.setValue(QStringLiteral("LinkTel"), values.LinkTel);
    p.setValue(QStringLiteral("TrackStu"), values.TrackStu);

    const bool stored = !m_isNew;
    // m_prospect comes first in the list and the tracks' callback reads its ID, so keep that
    // order.
    RecordSet::applyTogether(m_db, {&m_prospect, &m_tracks}, [this, stored](RecordSet &set) {
        // Only a stored prospect is compared; a new one has nothing stored to compare with.
        if (&set == &m_prospect && stored) {
            // Inside the transaction: what another program saved or deleted meanwhile is
            // neither overwritten nor merged with these records.
            m_prospect.checkUnchanged();
            m_tracks.checkUnchanged();
        }
        if (&set == &m_tracks)
            m_tracks.setAllPending(QStringLiteral("MainID"), m_prospect.value(0, QStringLiteral("ID")));
    });
    // Reached only when the write did not throw, so after a failure a new prospect stays new.
    m_isNew = false;
    return Check::Ok;
}

int PreClientRecord::savedID() const
{
    // A pending row that has not been written has a null ID, which reads as 0 here rather than -1.
    return m_prospect.isEmpty() ? -1 : int(m_prospect.value(0, QStringLiteral("ID")).toLongLong());
}
