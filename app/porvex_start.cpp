#include "porvex_start.h"

#include "ChineseLocale.h"
#include "Dialogs.h"
#include "UpdateJournal.h"
#include "porvex_openers.h"
#include "uDM.h"
#include "uMain.h"
#include "uPub.h"

#include <QApplication>
#include <unistd.h>

namespace {

// The web engine refuses to run as root with its sandbox, and the program would end
// without a word a moment after its window shows: as root, the map's web engine runs
// without its sandbox.
void AllowWebEngineAsRoot()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

}  // namespace

int RunPorvex(int argc, char **argv, const std::function<void(TfrmOrvexMain &)> &beforeShow)
{
    // The e-map's web view (loaded later, from the map library) shares the window
    // system's graphics contexts; this must be said before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AllowWebEngineAsRoot();
    QApplication app(argc, argv);
    // An update that a kill interrupted is finished or undone before anything of the
    // program folder is read.
    const QString damagedJournal = update::RecoverInterruptedApply(AppPath.isEmpty() ? ExecutableFolder() : AppPath);
    // The database opens (its key derivation is slow) while the main window is built and
    // painted; the main window's first-show steps wait for it.
    TDM dm(&app);
    dm.StartOpening();
    QApplication::setApplicationName(QStringLiteral("Quilvane管理系统"));
    InstallChineseLocale();
    if (!damagedJournal.isEmpty())
        dlg::warning(damagedJournal);
    // The main window decides when the program ends (also while the daily reminder,
    // a window of its own, is open).
    QApplication::setQuitOnLastWindowClosed(false);

    RegisterMainOpeners();
    TfrmOrvexMain mainWindow;   // creation steps: defaults (the parameters follow the open)
    CreateStartupWindows(mainWindow);
    if (beforeShow)
        beforeShow(mainWindow);
    // Once painted: login check, first-run greeting, daily reminder; then the steps that
    // wait for the start (the e-map).
    mainWindow.showMaximizedOnScreen();
    return app.exec();
}
