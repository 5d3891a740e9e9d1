// Stopping our own program: only processes of the current user whose executable is
// exactly the given file, never another program whose name merely contains its name.
#pragma once

#include <QString>
#include <QVector>

namespace proc {

// Process ids of the current user's processes running exactly this executable
// (also when the file has since been replaced on disk).
QVector<qint64> findByExecutable(const QString &executable);

// Asks each such process to close (SIGTERM), waits up to graceMs for it to end, then
// forces the ones still running (SIGKILL) and waits for them briefly. Returns how many
// were running.
int stopProgram(const QString &executable, int graceMs);

}  // namespace proc
