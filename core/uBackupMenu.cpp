#include "uBackupMenu.h"

#include "Dialogs.h"
#include "uBackup.h"
#include "uDM.h"
#include "uPassword.h"
#include "uPub.h"
#include "uReBulid.h"

#include "ProgressBox.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

std::function<void()> g_restoreEnd;
const int kProgressSteps = 1000;
const char *const kBackupUnreadable = "备份没有完成：读取数据文件时出错，原有的同名备份文件保持不变！";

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
    if (bytes < (quint64(1) << 20))
        return QStringLiteral("%1 KB").arg(QString::number(double(bytes) / double(quint64(1) << 10), 'g', 3));
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / double(quint64(1) << 20), 'g', 3));
}

// The box over the window while the data is backed up or restored: at once, and modal, so
// that no other command runs meanwhile.
std::unique_ptr<QProgressDialog> makeProgressBox(const QString &title, const QString &label, bool cancellable, QWidget *parent)
{
    auto box = std::make_unique<QProgressDialog>(label, cancellable ? QStringLiteral("取消") : QString(), 0, kProgressSteps,
                                                 parent);
    box->setWindowTitle(title);
    if (!cancellable)
        box->setCancelButton(nullptr);
    box->setWindowModality(Qt::ApplicationModal);
    box->setMinimumDuration(0);
    box->setAutoClose(false);
    box->setAutoReset(false);
    box->setValue(0);
    return box;
}

// Why a target could not be written, from the system's error number.
QString unwritableReason(int error)
{
    switch (error) {
    case EROFS:
        return QStringLiteral("目标位置所在的磁盘是只读的。");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入目标位置的权限。");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("目标文件夹不存在。");
    case EISDIR:
        return QStringLiteral("目标名称是一个文件夹。");
    case EIO:
        return QStringLiteral("写入目标位置时发生读写错误，磁盘或存储设备可能有问题。");
    default:
        return error ? QStringLiteral("写入目标位置时出错（错误代码%1）。").arg(error) : QString();
    }
}

// Why the new archive failed its check before it took the name.
QString checkFailedReason(backup::BackupError::Reason cause)
{
    using Reason = backup::BackupError::Reason;
    switch (cause) {
    case Reason::TooLarge: {
        const backup::ExtractLimits limits = backup::CurrentExtractLimits();
        return QStringLiteral("其中的数据超过还原允许的大小（单个文件不超过%1，合计不超过%2）。")
            .arg(sizeText(limits.perEntry), sizeText(limits.total));
    }
    case Reason::BadDatabase:
        return QStringLiteral("数据库副本打不开或没有通过完整性检查。");
    case Reason::UnsafeEntry:
    case Reason::NoDatabase:
        return QStringLiteral("其中有还原不能接受的文件。");
    default:
        return QStringLiteral("读回的备份文件已损坏，磁盘或存储设备可能有问题。");
    }
}

// What the user reads when a backup failed, by its reason.
QString backupFailedText(const backup::BackupError &e)
{
    using Reason = backup::BackupError::Reason;
    switch (e.reason()) {
    case Reason::NoSpace: {
        const backup::BackupError::Room &room = e.room();
        QString text = QStringLiteral("备份没有完成：目标位置所在磁盘的空间不足！\n"
                                      "备份需要约%1的空间（数据库副本%2，新备份文件约%3），磁盘可用%4。\n")
                           .arg(sizeText(room.copy + room.archive), sizeText(room.copy), sizeText(room.archive),
                                sizeText(room.free));
        if (room.older > 0)
            text += QStringLiteral("同名的旧备份文件（%1）要保留到新备份文件检查完毕后才被替换，它占用的空间不能用于本次备份。\n")
                        .arg(sizeText(room.older));
        return text + QStringLiteral("请腾出空间，或把备份存到其他位置。");
    }
    case Reason::CheckFailed:
        return QStringLiteral("备份没有完成：新备份文件写好后没有通过检查，原有的同名备份文件保持不变！\n")
            + checkFailedReason(e.cause());
    case Reason::CannotRead:
        return QString::fromUtf8(kBackupUnreadable);
    case Reason::Busy:
        return QStringLiteral("备份没有完成：另一个程序正在使用数据库，请稍后再备份！");
    default: {
        const QString reason = unwritableReason(e.systemError());
        return QStringLiteral("备份文件发生错误，确认目标位置可写入！")
            + (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason);
    }
    }
}

// Runs work on a thread of its own while the window thread keeps the box (and the windows
// under it) painted and 取消 answered; returns, or throws what work threw, once it is done.
void runBehindBox(QProgressDialog &box, const std::atomic<int> &permille, const std::function<void()> &work)
{
    std::exception_ptr failure;
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &box, [&] {
        if (!box.wasCanceled() && permille != box.value())
            box.setValue(permille);
    });
    tick.start(50);
    thread->start();
    loop.exec();
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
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
        const QString databaseFile = DM->ADOLocal().path();
        const QString dataDir = AppFile(QStringLiteral("DB"));
        // Gigabytes of attachments take a while to pack and read back: the work runs off the
        // window thread, and 取消 stops it with the older archive as it was.
        std::unique_ptr<QProgressDialog> box =
            makeProgressBox(QStringLiteral("备份数据库"), QStringLiteral("正在备份数据……"), true, parent);
        std::atomic<int> permille{0};
        std::atomic<bool> cancelled{false};
        QObject::connect(box.get(), &QProgressDialog::canceled, box.get(), [&cancelled] { cancelled = true; });
        const WaitCursor waiting;
        runBehindBox(*box, permille, [&] {
            leftOut = backup::WriteBackup(databaseFile, dataDir, target, [&](double part) {
                permille = int(part * kProgressSteps);
                return !cancelled;
            });
        });
    } catch (const backup::BackupError &e) {
        qWarning("backup failed: %s", e.what());
        if (e.reason() != backup::BackupError::Reason::Cancelled)
            dlg::error(backupFailedText(e), parent);
        return;
    } catch (const std::runtime_error &e) {   // db::DbError when the connection is gone
        qWarning("backup failed: %s", e.what());
        dlg::error(QString::fromUtf8(kBackupUnreadable), parent);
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
        // No way back once the swap may start: no 取消.
        std::unique_ptr<QProgressDialog> box =
            makeProgressBox(QStringLiteral("还原数据库"), QStringLiteral("正在还原数据……"), false, parent);
        QProgressDialog &progressBox = *box;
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
