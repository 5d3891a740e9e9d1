// One ad space (a row of TGGP) with its attachments (rows of TGGPFJ) as the ad-space
// editor holds them: loading for new, copy and change, the checks before saving, the
// save of the space and its attachments in one transaction, and the fate of attachment
// files when the editing ends. Knows nothing of widgets.
#pragma once

#include "Db.h"
#include "RecordSet.h"

#include <QString>
#include <QStringList>

namespace ggpedit {

// Widths of the TGGP text columns; the editor's boxes are limited to them.
inline constexpr int kTextWidth = 50;    // GGPCode, MideaType, ..., Address, Size
inline constexpr int kDespWidth = 100;   // Desp

enum FJType { FJPicture = 0, FJDocument = 1 };

// What the editor's controls show and the save writes.
struct GGPFields {
    QString GGPCode;
    QString MideaType;
    QString MideaStyle;
    QString AreaClass;
    QString DPosition;
    QString DRoute;
    QString Address;
    QString Size;
    QString Price;       // the price box's text; "0.00" format when loaded
    QString Desp;
    int Unit = 0;        // 0 天, 1 月, 2 年
    int UseStu = 1;      // 0 禁用, 1 启用
    int SalerID = 0;     // 0: none chosen
    QString SalerName;
};

// The first check that refuses the fields, in the order the editor checks them.
struct Problem {
    enum Field { None, Code, Address, Price };
    Field field = None;
    QString message;
    bool ok() const { return field == None; }
};

inline constexpr const char *kNoCodeMessage = "请输入广告牌编码，以方便查询！";
inline constexpr const char *kNoAddressMessage = "请输入广告牌详细地址，以方便查询！";
inline constexpr const char *kNoPriceMessage = "请输入基本报价！";

class GGPRecord {
public:
    explicit GGPRecord(db::Database &database);

    // Loads the space ID (-1 for a new space). When there is no such row the space is
    // new, and a copySourceID above 0 fills it from that space (its fields, class,
    // salesperson and position binding; not its attachments, map position or custom
    // columns). A failed read throws db::DbError; a failed copy is ignored.
    void load(const QString &classCode, int ggpID, int copySourceID = 0);

    bool isNew() const { return m_new; }
    int ggpID() const { return m_id; }           // -1 until a new space is saved
    QString classCode;                           // the class the space is saved in
    int posBandID = 0;                           // kept from the row or the copy source
    GGPFields fields;                            // as loaded

    // The checks before saving: code, then address, then a price other than 0.
    static Problem validate(const GGPFields &fields);

    // Writes the space and every pending attachment change in one transaction; a new
    // space's ID goes to its new attachment rows. Throws db::DbError; then nothing is
    // written, the changes stay pending and saving again writes them once.
    void save(const GGPFields &fields);

    // ---- attachments (pending until save)
    RecordSet &attachments() { return m_fj; }
    void addAttachment(int fjType, const QString &name, const QString &fileName);
    void changeAttachment(int row, const QString &name, const QString &fileName);
    void removeAttachment(int row);

    // Full paths of files made while editing, and of files whose attachment was removed.
    // A stored file name that is not a bare name never enters these lists.
    const QStringList &addedFiles() const { return m_added; }
    const QStringList &deletedFiles() const { return m_deleted; }

    // After a save: delete the files of removed attachments, except a file that some
    // attachment row still names (old data may share one file between two rows).
    void dropDeletedFiles();
    // After a cancel: delete the files made while editing. Failures are skipped.
    void dropAddedFiles();

private:
    void copyFrom(int sourceID);

    db::Database &m_db;
    RecordSet m_space;
    RecordSet m_fj;
    int m_id = -1;
    bool m_new = true;
    QStringList m_added;
    QStringList m_deleted;
};

// The statement that reads one space with its salesperson's name.
QString spaceSql();

}  // namespace ggpedit
