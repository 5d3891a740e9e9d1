/*
 * Routes each launch request either to the installed test Recorder or to the desktop: programs
 * start as detached processes, while documents and addresses go to the desktop's URL opener.
 * g_recorder is the only shared state. A Recorder's constructor installs it, and its destructor
 * clears it only while it is still the installed one, so destroying an older Recorder leaves a
 * newer one in place.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace shell {

namespace {
Recorder *g_recorder = nullptr;
}

bool startProgram(const QString &program, const QStringList &arguments)
{
    if (g_recorder) {
        g_recorder->record({Kind::Program, program, arguments});
        return true;
    }
    return QProcess::startDetached(program, arguments);
}

bool hasHandlerFor(const QString &path)
{
    if (g_recorder)
        return !g_recorder->noDocumentHandler();
    // Without xdg-mime the default program cannot be asked for, so the file counts as having no
    // handler.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return false;
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
    // Waits at most five seconds. A query still running after that is killed and reaped, so no
    // process is left behind, and it counts as no handler.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    // A handler exists only when the query ends normally with status 0 and prints a non-blank
    // program name.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
        && !query.readAllStandardOutput().trimmed().isEmpty();
}

bool openDocument(const QString &path)
{
    if (!hasHandlerFor(path))
        return false;
    if (g_recorder) {
        g_recorder->record({Kind::Document, path, {}});
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openUrl(const QUrl &url)
{
    if (g_recorder) {
        g_recorder->record({Kind::Url, url.toString(), {}});
        return true;
    }
    return QDesktopServices::openUrl(url);
}

Recorder::Recorder()
{
    g_recorder = this;
}

Recorder::~Recorder()
{
    if (g_recorder == this)
        g_recorder = nullptr;
}

}  // namespace shell
