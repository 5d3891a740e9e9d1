/*
 * Holds one ad space while it is edited: its TGGP row and its TGGPFJ attachment rows. load reads
 * them, the field struct and the attachment methods change them, and save writes both sets
 * together. While editing, attachment files are only tracked: m_added holds the store paths of
 * files added and m_deleted those of removed rows, and dropAddedFiles and dropDeletedFiles later
 * delete them. load clears both lists, so calling it before either drop forgets those paths.
 */
#include "GGPRecord.h"

#include "FJStore.h"
#include "uPub.h"

namespace ggpedit {

QString spaceSql()
{
    // The subquery adds SalerName, which fieldsOf reads from a loaded row and from a copy source
    // alike.
    return QStringLiteral(
        "Select TGGP.*,(Select Name from TEmployee where ID=TGGP.SalerID) as SalerName "
        "from TGGP Where ID=?");
}

namespace {

// The fields that a loaded row and a copy source both put into the controls;
// value(column) reads the row.
template <class Value>
GGPFields fieldsOf(Value value)
{
    GGPFields f;
    auto text = [&](const char *column) { return value(QLatin1String(column)).toString(); };
    auto number = [&](const char *column) { return value(QLatin1String(column)).toInt(); };
    f.GGPCode = text("GGPCode");
    f.MideaType = text("MideaType");
    f.MideaStyle = text("MideaStyle");
    f.AreaClass = text("AreaClass");
    f.Address = text("Address");
    f.Size = text("Size");
    // Price is turned into text with AmountText for its control; save parses it back through
    // CleanNumStr.
    f.Price = AmountText(value(QLatin1String("Price")).toDouble());
    f.UseStu = number("UseStu");
    f.SalerID = number("SalerID");
    f.SalerName = text("SalerName");
    f.Unit = number("Unit");
    f.Desp = text("Desp");
    f.DPosition = text("DPosition");
    f.DRoute = text("DRoute");
    return f;
}

}  // namespace

GGPRecord::GGPRecord(db::Database &database)
    : m_db(database), m_space(database), m_fj(database)
{
    m_space.setUpdateTable(QStringLiteral("TGGP"));
    m_fj.setUpdateTable(QStringLiteral("TGGPFJ"));
}

void GGPRecord::load(const QString &callerClassCode, int ggpID, int copySourceID)
{
    classCode = callerClassCode;
    m_added.clear();
    m_deleted.clear();

    m_space.setSql(spaceSql(), {ggpID});
    m_space.open();
    m_new = m_space.isEmpty();
    if (m_new) {
        // Also an ID whose row is gone: the space starts afresh and adopts nothing
        // that may still name the old ID.
        m_id = -1;
        posBandID = 0;
        fields = GGPFields();
        m_space.append();
        // A copy takes the fields, class code and position band from the source but no
        // attachments, and the space stays new with ID -1.
        if (copySourceID > 0)
            copyFrom(copySourceID);
    } else {
        m_id = static_cast<int>(m_space.integer(QStringLiteral("ID")));
        fields = fieldsOf([this](const QString &column) { return m_space.value(0, column); });
        classCode = m_space.text(QStringLiteral("ClassCode"));
        posBandID = static_cast<int>(m_space.integer(QStringLiteral("PosBandID")));
    }

    m_fj.setSql(QStringLiteral("Select * from TGGPFJ where MainID=?"), {m_id});
    m_fj.open();
}

void GGPRecord::copyFrom(int sourceID)
{
    try {
        // The source is read straight from the database, leaving the record sets and their pending
        // changes untouched.
        const db::Rows source = m_db.query(spaceSql(), {sourceID});
        if (source.isEmpty())
            return;
        fields = fieldsOf([&source](const QString &column) { return source.value(0, column); });
        classCode = source.value(0, QStringLiteral("ClassCode")).toString();
        posBandID = source.value(0, QStringLiteral("PosBandID")).toInt();
    } catch (const db::DbError &) {
        // A copy that cannot be read leaves the new space empty.
    }
}

Problem GGPRecord::validate(const GGPFields &f)
{
    // Checks run in the order code, address, price, and the first failure is returned. A price
    // fails when it does not parse after CleanNumStr or when it is zero.
    if (f.GGPCode.isEmpty())
        return {Problem::Code, QString::fromUtf8(kNoCodeMessage)};
    if (f.Address.isEmpty())
        return {Problem::Address, QString::fromUtf8(kNoAddressMessage)};
    bool isNumber = false;
    const double price = CleanNumStr(f.Price).toDouble(&isNumber);
    if (!isNumber || price == 0)
        return {Problem::Price, QString::fromUtf8(kNoPriceMessage)};
    return {};
}

void GGPRecord::save(const GGPFields &f)
{
    // Every column goes into row 0 of the space set. GGPCode and Price pass through CleanNumStr,
    // and the two pinyin columns are made from area and address.
    auto set = [&](const char *column, const QVariant &value) {
        m_space.setValue(0, QLatin1String(column), value);
    };
    set("GGPCode", CleanNumStr(f.GGPCode));
    set("ClassCode", classCode);
    set("MideaType", f.MideaType);
    set("MideaStyle", f.MideaStyle);
    set("AreaClass", f.AreaClass);
    set("Address", f.Address);
    set("Size", f.Size);
    set("Desp", f.Desp);
    set("DPosition", f.DPosition);
    set("DRoute", f.DRoute);
    set("AreaClassPY", GetPinyinInitials(f.AreaClass));
    set("AddressPY", GetPinyinInitials(f.Address));
    set("Price", CleanNumStr(f.Price).toDouble());
    set("UseStu", f.UseStu);
    set("Unit", f.Unit);
    set("SalerID", f.SalerID);
    set("PosBandID", posBandID);

    // For the attachment set, the callback puts the space row's ID into MainID of every pending
    // row. This is how rows added to a new space get their ID, since addAttachment sets MainID
    // only when m_id > 0.
    RecordSet::applyTogether(m_db, {&m_space, &m_fj}, [this](RecordSet &written) {
        if (&written == &m_fj)
            m_fj.setAllPending(QStringLiteral("MainID"), m_space.value(0, QStringLiteral("ID")));
    });
    // The ID is read back after the write, so attachments added from now on get MainID directly.
    m_id = static_cast<int>(m_space.integer(QStringLiteral("ID")));
    m_new = false;
    fields = f;
}

void GGPRecord::addAttachment(int fjType, const QString &name, const QString &fileName)
{
    // Only names inside the store are tracked for deletion: pathOf gives empty text for anything
    // else, and a path already listed is not added again.
    const QString path = fjstore::pathOf(fileName);
    if (!path.isEmpty() && !m_added.contains(path))
        m_added << path;
    m_fj.append();
    if (m_id > 0)
        m_fj.setValue(QStringLiteral("MainID"), m_id);
    m_fj.setValue(QStringLiteral("FJType"), fjType);
    m_fj.setValue(QStringLiteral("FJName"), name);
    m_fj.setValue(QStringLiteral("FileName"), fileName);
}

void GGPRecord::changeAttachment(int row, const QString &name, const QString &fileName)
{
    if (row < 0 || row >= m_fj.recordCount())
        return;
    m_fj.setValue(row, QStringLiteral("FJName"), name);
    // FileName is written only when it changed, so a rename alone leaves that column untouched.
    if (m_fj.value(row, QStringLiteral("FileName")).toString() != fileName)
        m_fj.setValue(row, QStringLiteral("FileName"), fileName);
}

void GGPRecord::removeAttachment(int row)
{
    if (row < 0 || row >= m_fj.recordCount())
        return;
    // The file itself stays until dropDeletedFiles; only its path is recorded here.
    const QString path = fjstore::pathOf(m_fj.value(row, QStringLiteral("FileName")).toString());
    if (!path.isEmpty() && !m_deleted.contains(path))
        m_deleted << path;
    m_fj.deleteRow(row);
}

void GGPRecord::dropDeletedFiles()
{
    for (const QString &path : std::as_const(m_deleted)) {
        // Cutting the store folder's length off the path gives back the bare name, the form that
        // FileName holds.
        const QString name = path.mid(fjstore::folder().size());
        bool stillNamed = false;
        try {
            // A file still named by any attachment row, of this space or another, is kept.
            stillNamed = m_db.scalar(QStringLiteral("Select count(*) from TGGPFJ where FileName=?"), {name})
                             .toLongLong() > 0;
        } catch (const db::DbError &) {
            stillNamed = true;   // when in doubt, keep the file
        }
        if (!stillNamed)
            fjstore::removeFile(path);
    }
    m_deleted.clear();
}

void GGPRecord::dropAddedFiles()
{
    for (const QString &path : std::as_const(m_added))
        fjstore::removeFile(path);
    m_added.clear();
}

}  // namespace ggpedit
