#include "uBackupMenu.h"

#include "Dialogs.h"
#include "uBackup.h"
#include "uDM.h"
#include "uPassword.h"
#include "uPub.h"
#include "uReBulid.h"

#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>

#include <cstdlib>

namespace {

std::function<void()> g_restoreEnd;
const int kProgressSteps = 1000;

void endAfterRestore()
{
    if (g_restoreEnd) {
        g_restoreEnd();
        return;
    }
    // The connection is closed and the data folder replaced: nothing may run on.
    std::exit(0);
}

QString sizeText(quint64 bytes)
{
    if (bytes >= (quint64(1) << 30))
        return QStringLiteral("%1 GB").arg(QString::number(double(bytes) / double(quint64(1) << 30), 'g', 3));
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / double(quint64(1) << 20), 'g', 3));
}

// The files a backup left out or a restore passed over, a line each; a long list is cut
// short with the count of the rest.
QString fileLines(const QStringList &names)
{
    const qsizetype shown = 20;
    QString text = names.mid(0, shown).join(QLatin1Char('\n'));
    if (names.size() > shown)
        text += QStringLiteral("\n……等共%1个文件").arg(names.size());
    return text;
}

}  // namespace

void SetRestoreEndHook(std::function<void()> hook)
{
    g_restoreEnd = std::move(hook);
}

void BackupDatabase(QWidget *parent)
{
    if (!DatabaseReady(parent))
        return;
    QString target = dlg::saveFile(QStringLiteral(" 存储户外广告数据库"), backup::DefaultBackupFile(),
                                   QStringLiteral("户外广告数据库备份(*.GGBK)"), parent);
    if (target.isEmpty())
        return;
    // The file dialog asked about replacing only the name as typed: with the suffix added
    // here, an older archive of that name is asked about now.
    if (!target.endsWith(QStringLiteral(".GGBK"), Qt::CaseInsensitive)) {
        target += QStringLiteral(".GGBK");
        if (QFileInfo::exists(target) &&
            !dlg::confirm(QStringLiteral("文件“%1”已经存在，要替换它吗？").arg(QFileInfo(target).fileName()), parent,
                          QString(), false))
            return;
    }
    QStringList leftOut;
    try {
        leftOut = backup::WriteBackup(DM->ADOLocal(), AppFile(QStringLiteral("DB")), target);
    } catch (const std::runtime_error &e) {   // backup::BackupError, or db::DbError when not connected
        qWarning("backup failed: %s", e.what());
        dlg::error(QStringLiteral("备份文件发生错误，确认目标位置可写入！"), parent);
        return;
    }
    dlg::information(QStringLiteral("数据文件备份成功！"), parent);
    if (!leftOut.isEmpty())
        dlg::information(QStringLiteral("以下文件不是本系统的数据文件，没有备份：\n") + fileLines(leftOut), parent);
}

void RestoreDatabase(QWidget *parent)
{
    if (!CheckLoginPassword(QString::fromUtf8(kManagePrompt), parent))
        return;
    // Archives from the old system may carry the extension in any case.
    const QString archive = dlg::openFile(QStringLiteral("选择广告数据备份文件"), AppFile(QStringLiteral("Bak")),
                                          QStringLiteral("户外广告系统备份(*.GGBK *.ggbk)"), parent);
    if (archive.isEmpty())
        return;
    try {
        // Thousands of attachments take a while to unpack: the window shows how far it is.
        QProgressDialog progressBox(QStringLiteral("正在还原数据……"), QString(), 0, kProgressSteps, parent);
        progressBox.setWindowTitle(QStringLiteral("还原数据库"));
        progressBox.setCancelButton(nullptr);   // no way back once the swap may start
        progressBox.setWindowModality(Qt::ApplicationModal);
        progressBox.setMinimumDuration(0);
        progressBox.setAutoClose(false);
        progressBox.setAutoReset(false);
        progressBox.setValue(0);
        const QStringList skipped = backup::RestoreBackup(
            archive, AppFile(QStringLiteral("DB")),
            [] {
                if (DM)
                    DM->closeConnection();
            },
            [&progressBox](quint64 done, quint64 total) {
                const int step = total == 0 ? kProgressSteps : int(double(done) / double(total) * kProgressSteps);
                if (step != progressBox.value())
                    progressBox.setValue(step);   // also lets the window repaint
            });
        progressBox.close();
        dlg::information(QStringLiteral("还原数据成功，软件将关闭，请手工重新启动系统。"), parent);
        if (!skipped.isEmpty())
            dlg::information(QStringLiteral("以下文件不是本系统的数据文件，没有还原：\n") + fileLines(skipped), parent);
    } catch (const backup::BackupError &e) {
        qWarning("restore failed: %s", e.what());
        if (e.reason() == backup::BackupError::Reason::NoSpace) {
            dlg::error(QStringLiteral("数据文件还原失败，数据文件夹所在磁盘的空间不足，请腾出空间后再还原！\n"
                                      "软件将关闭，请手工重新启动系统。"),
                       parent);
        } else if (e.reason() == backup::BackupError::Reason::TooLarge) {
            const backup::ExtractLimits limits = backup::CurrentExtractLimits();
            dlg::error(QStringLiteral("数据文件还原失败，备份文件中的数据超过允许的大小（单个文件不超过%1，合计不超过%2）！\n"
                                      "软件将关闭，请手工重新启动系统。")
                           .arg(sizeText(limits.perEntry), sizeText(limits.total)),
                       parent);
        } else {
            dlg::error(QStringLiteral("数据文件还原失败，确认选择的文件是本系统自动升级文件，或该自动升级文件已损坏！\n"
                                      "软件将关闭，请手工重新启动系统。"),
                       parent);
        }
    }
    endAfterRestore();
}

void RebuildSystem(QWidget *parent, QMdiArea *mdi)
{
    if (!DatabaseReady(parent))
        return;
    if (!CheckLoginPassword(QString::fromUtf8(kManagePrompt), parent))
        return;
    ShowReBulid([mdi] {
        if (!mdi)
            return;
        // The e-map refuses to close and stays.
        for (QMdiSubWindow *child : mdi->subWindowList(QMdiArea::CreationOrder))
            child->close();
    });
}
