#include "Shell.h"

#include <QDesktopServices>
#include <QProcess>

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

bool openDocument(const QString &path)
{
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
