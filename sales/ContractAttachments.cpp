/*
 * Two layers over the attachment files. The contractfj functions name, place and copy a file into
 * DB/. ContractAttachments uses them for one editor window: it changes only the window's
 * TContractFJ rows and notes the full paths of the files it added and of the files whose rows it
 * removed. The files are settled at the end: saved() deletes the removed ones, cancelled() deletes
 * the added ones, and each call empties both lists.
 */
#include "ContractAttachments.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "Paths.h"
#include "RecordSet.h"
#include "Shell.h"
#include "uPub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace contractfj {

AttachmentError::AttachmentError(const QString &reason) : std::runtime_error(reason.toStdString()) {}

QString folder()
{
    return paths::withSlash(AppFile(QStringLiteral("DB")));
}

QString pathOf(const QString &storedName)
{
    return paths::joinBare(folder(), storedName);
}

bool isAttachmentName(const QString &storedName)
{
    return paths::isTimeStampedName(storedName);
}

// "C:/my.docs/README" gives an empty extension and "a/report.tar.gz" gives "gz": only the text
// after the last point of the file name counts.
QString extensionOf(const QString &path)
{
    // The file name alone: a point in a folder's name is no extension.
    return QFileInfo(QFileInfo(path).fileName()).suffix();
}

namespace {

// "." + ext, or nothing for a file without an extension.
QString suffixOf(const QString &ext)
{
    // A source without an extension is therefore stored under the 14 digits alone, with no
    // trailing point.
    return ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
}

}  // namespace

QString storedNameAt(const QDateTime &moment, const QString &ext)
{
    return paths::timeStampedName(moment, suffixOf(ext));
}

QString freeStoredName(const QDateTime &moment, const QString &ext)
{
    return paths::freeTimeStampedName(folder(), moment, suffixOf(ext));
}

StoredCopy copyIn(const QString &sourcePath)
{
    const QFileInfo source(sourcePath);
    if (!source.isFile())
        throw AttachmentError(QStringLiteral("不是可以复制的文件：%1").arg(sourcePath));
    // This is tested before a name is chosen, so a missing folder fails without any copy attempt.
    if (!QFileInfo(folder()).isDir())
        throw AttachmentError(QStringLiteral("数据文件夹不存在：%1").arg(folder()));

    StoredCopy copy;
    copy.FJName = source.fileName();
    copy.ExdNAME = extensionOf(sourcePath);
    // freeStoredName moves on to a later second when the name is taken, so two attachments copied
    // in the same second do not share a file.
    copy.FileName = freeStoredName(Clock::now(), copy.ExdNAME);
    const QString target = pathOf(copy.FileName);
    if (target.isEmpty())   // an extension cannot hold a separator; kept as a guard
        throw AttachmentError(QStringLiteral("附件文件名不正确：%1").arg(copy.FileName));
    try {
        CopyFileTo(sourcePath, target);
    } catch (const FileCopyError &e) {
        // The copy error becomes an AttachmentError, so add() catches a single error type.
        throw AttachmentError(e.message());
    }
    // A stored copy is data, whatever the source was: never executable.
    if (!QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                           | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther)) {
        // The copied file is removed before throwing, so a failed call leaves nothing in DB/.
        QFile::remove(target);
        throw AttachmentError(QStringLiteral("无法设置文件权限：%1").arg(target));
    }
    return copy;
}

}  // namespace contractfj

// ---------------------------------------------------------------- one editor window

ContractAttachments::ContractAttachments(RecordSet &rows) : m_rows(rows) {}

bool ContractAttachments::add(const QString &sourcePath, QString *reason)
{
    // Without a FileName field the rows were never read, and a copy made now would have no row to
    // go into.
    if (!m_rows.hasField(QStringLiteral("FileName"))) {
        if (reason)
            *reason = QStringLiteral("附件列表没有读入。");
        return false;
    }
    contractfj::StoredCopy copy;
    try {
        copy = contractfj::copyIn(sourcePath);
    } catch (const contractfj::AttachmentError &e) {
        if (reason)
            *reason = e.reason();
        return false;
    }
    // The path is recorded before the row exists, so cancelled() removes the copy whatever then
    // happens to the row.
    m_added << contractfj::pathOf(copy.FileName);
    m_rows.append();
    m_rows.setValue(QStringLiteral("FJName"), copy.FJName);
    m_rows.setValue(QStringLiteral("ExdNAME"), copy.ExdNAME);
    m_rows.setValue(QStringLiteral("FileName"), copy.FileName);
    return true;
}

bool ContractAttachments::addChosen(QWidget *parent)
{
    const QString chosen = dlg::openFile(QStringLiteral("选择附件文件"), QString(), QStringLiteral("*.*"), parent);
    if (chosen.isEmpty())
        return false;
    QString reason;
    if (!add(chosen, &reason)) {
        dlg::error(QString::fromUtf8(contractfj::kCopyFailedMessage) + QLatin1Char('\n') + reason, parent);
        return false;
    }
    return true;
}

bool ContractAttachments::openCurrent(QWidget *parent)
{
    // With no rows or a negative recNo(), this returns false without a message.
    if (m_rows.isEmpty() || m_rows.recNo() < 0)
        return false;
    const QString name = m_rows.text(QStringLiteral("FileName"));
    const QString path = contractfj::pathOf(name);
    if (path.isEmpty()) {
        dlg::warning(QStringLiteral("附件的文件名不正确，不能打开：%1").arg(name), parent);
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        dlg::warning(QStringLiteral("附件文件不存在：%1").arg(path), parent);
        return false;
    }
    if (!shell::openDocument(path)) {
        dlg::warning(QStringLiteral("无法打开附件文件：%1").arg(path), parent);
        return false;
    }
    return true;
}

bool ContractAttachments::removeCurrent(QWidget *parent)
{
    if (m_rows.isEmpty() || m_rows.recNo() < 0)
        return false;
    if (!dlg::confirmWarning(QString::fromUtf8(contractfj::kConfirmRemoveMessage), parent))
        return false;
    remove(m_rows.recNo());
    return true;
}

void ContractAttachments::remove(int row)
{
    if (row < 0 || row >= m_rows.recordCount())
        return;
    const QString name = m_rows.value(row, QStringLiteral("FileName")).toString();
    // Only a file of the attachment form is ever deleted; any other name loses its row
    // and keeps its file.
    if (contractfj::isAttachmentName(name)) {
        const QString path = contractfj::pathOf(name);
        // A path is listed once even when two rows with the same name are removed, so saved()
        // tries each file once.
        if (!m_removed.contains(path))
            m_removed << path;
    }
    m_rows.deleteRow(row);
}

void ContractAttachments::saved()
{
    // A file added and removed in the same window is in both lists, so saving deletes it as well.
    for (const QString &path : std::as_const(m_removed))
        QFile::remove(path);
    m_removed.clear();
    // Clearing the added list keeps a later cancelled() from deleting files that the saved
    // contract now names.
    m_added.clear();
}

void ContractAttachments::cancelled()
{
    for (const QString &path : std::as_const(m_added))
        QFile::remove(path);
    m_added.clear();
    // Clearing the removed list means a later saved() does not delete files whose rows this
    // cancelled window had removed.
    m_removed.clear();
}
