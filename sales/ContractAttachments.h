// Contract attachments: files of any kind that belong to a contract. Each is a byte copy
// of the user's file lying directly in the data folder DB/ under a time-based name
// (yyyyMMddhhmmss + "." + the source's extension); the database (TContractFJ) knows it
// by that bare name only. No windows here; questions and messages go through the
// dialog layer, files are opened through the shell layer.
//
// In the contract editor (one object per editor window, over its TContractFJ rows):
//
//   ContractAttachments m_fj{m_record.attachments()};
//   void Button5Click()   { m_fj.addChosen(this); }      // 新增文档: pick, copy, new row
//   void cmdEditClick()   { m_fj.openCurrent(this); }    // 查看/修改(&E), double-click
//   void cmdDeleteClick() { m_fj.removeCurrent(this); }  // 删除(&D): asks; row leaves the window
//   after SaveData() succeeded:          m_fj.saved();      // deletes the removed attachments' files
//   when the window closes unsaved:      m_fj.cancelled();  // deletes the files added in this window
//
// The rows reach the database with the contract's save (MainID is set there). Files of
// removed rows stay until the save, so a cancelled editor keeps its attachments; files
// added by an editor that is cancelled (or cannot save, as in view mode) are removed.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>

class QWidget;
class RecordSet;

namespace contractfj {

inline constexpr const char *kCopyFailedMessage = "复制选定的文件失败！";
inline constexpr const char *kConfirmRemoveMessage = "您确认删除选定的附件吗？";

// A file that could not be copied in; the text says why.
class AttachmentError : public std::runtime_error {
public:
    explicit AttachmentError(const QString &reason);
    QString reason() const { return QString::fromUtf8(what()); }
};

// AppPath + "DB/".
QString folder();

// The data folder's path of a stored name; empty text when the name is not a bare file
// name ("../x", "a/b", "/etc/x", "C:x"), so such a name never reaches outside DB/.
QString pathOf(const QString &storedName);

// True for a name of the attachment form: 14 digits, then nothing or "." and more. Only
// such files are ever deleted, so a damaged row cannot take the database with it.
bool isAttachmentName(const QString &storedName);

// The extension of a chosen file: what follows the last "." of its file name (the
// folders do not count); empty for a name without a point ("README", "my.docs/README").
QString extensionOf(const QString &path);

// "yyyyMMddhhmmss" of the moment, plus "." + ext when ext is not empty.
QString storedNameAt(const QDateTime &moment, const QString &ext);

// storedNameAt(moment, ext), or, when such a file is already in DB/ (two attachments
// in the same second), the first later second whose name is free.
QString freeStoredName(const QDateTime &moment, const QString &ext);

// What one copied attachment writes into its TContractFJ row.
struct StoredCopy {
    QString FJName;     // the chosen file's name, without its folder
    QString ExdNAME;    // its extension (extensionOf)
    QString FileName;   // the stored name in DB/
};

// Copies the file (a regular, readable file) into DB/ under a free time-based name from
// Clock::now(), readable and writable, never executable. Throws AttachmentError; DB/
// then holds no part of it.
StoredCopy copyIn(const QString &sourcePath);

}  // namespace contractfj

// The attachment rows of one editor window and the files this window added or removed.
class ContractAttachments {
public:
    // rows: TContractFJ rows of the contract (FJName, ExdNAME, FileName), kept by the caller.
    explicit ContractAttachments(RecordSet &rows);

    // 新增文档: asks for a file ("选择附件文件", any kind), copies it and appends its row.
    // False when nothing was chosen or the copy failed (after "复制选定的文件失败！").
    bool addChosen(QWidget *parent = nullptr);
    // The same for a given file, without a dialog or message; reason receives the cause.
    bool add(const QString &sourcePath, QString *reason = nullptr);

    // 查看/修改: opens the current row's file with the desktop's default program. A name
    // that is not bare, a missing file or a failed start gets a message; false then, and
    // when there is no row.
    bool openCurrent(QWidget *parent = nullptr);

    // 删除: with a current row, asks "您确认删除选定的附件吗？"; on Yes removes the row
    // (remove()). True when it was removed.
    bool removeCurrent(QWidget *parent = nullptr);
    // Removes the row from the window; its file is deleted by saved().
    void remove(int row);

    // The contract was saved: deletes the files of the removed rows (a file that cannot
    // be deleted stays, without a message) and keeps the added ones.
    void saved();
    // The window closes without saving: deletes the files added in this window.
    void cancelled();

    // Full paths of the files added in this window, and of those to delete at the save.
    const QStringList &addedFiles() const { return m_added; }
    const QStringList &removedFiles() const { return m_removed; }

private:
    RecordSet &m_rows;
    QStringList m_added;
    QStringList m_removed;
};
