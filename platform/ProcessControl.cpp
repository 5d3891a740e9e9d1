/*
 * Finds the current user's processes whose /proc executable link names a given file, and stops
 * them. findByExecutable resolves the file to its canonical path and scans the numeric /proc
 * entries, skipping this process. stopProgram sends SIGTERM to that list, and waitGone polls every
 * 20 ms, pruning the list in place. Whatever survives the grace period gets SIGKILL and a further
 * wait of up to 2000 ms.
 */
#include "ProcessControl.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace proc {

namespace {

QString exeOf(qint64 pid)
{
    // A process that has ended (or a zombie) has no readable executable link.
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

// The executable must already be canonical, because the link target is compared as an exact
// string.
bool runs(qint64 pid, const QString &executable)
{
    QString exe = exeOf(pid);
    // The kernel marks the link of an executable replaced while it runs.
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    return !exe.isEmpty() && exe == executable;
}

bool ownedByUs(qint64 pid)
{
    struct stat st {};
    const QByteArray path = QByteArray("/proc/") + QByteArray::number(pid);
    // The owner of the /proc/<pid> directory is compared with the effective uid, not the real one.
    return ::stat(path.constData(), &st) == 0 && st.st_uid == ::geteuid();
}

// Waits until none of pids still runs the executable; true when they all ended.
bool waitGone(QVector<qint64> &pids, const QString &executable, int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pids.erase(std::remove_if(pids.begin(), pids.end(), [&](qint64 p) { return !runs(p, executable); }),
                   pids.end());
        if (pids.isEmpty())
            return true;
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
}

}  // namespace

QVector<qint64> findByExecutable(const QString &executable)
{
    QVector<qint64> found;
    const QString target = QFileInfo(executable).canonicalFilePath();
    // A file that does not exist resolves to an empty path, so no process is returned.
    if (target.isEmpty())
        return found;
    const qint64 self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        if (runs(pid, target) && ownedByUs(pid))
            found.append(pid);
    }
    return found;
}

int stopProgram(const QString &executable, int graceMs)
{
    const QString target = QFileInfo(executable).canonicalFilePath();
    QVector<qint64> pids = findByExecutable(executable);
    const int count = pids.size();
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!waitGone(pids, target, graceMs)) {
        // Each pid is checked again before SIGKILL, since it may have ended and been reused by
        // some other program.
        for (qint64 pid : pids)
            if (runs(pid, target) && ownedByUs(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        waitGone(pids, target, 2000);
    }
    // This counts the processes found at the start, not how many actually ended.
    return count;
}

}  // namespace proc
