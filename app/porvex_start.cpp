#include "porvex_start.h"

#include "ChineseLocale.h"
#include "porvex_openers.h"
#include "uDM.h"
#include "uMain.h"

#include <QApplication>

int RunPorvex(int argc, char **argv, const std::function<void(TfrmOrvexMain &)> &beforeShow)
{
    // The e-map's web view (loaded later, from the map library) shares the window
    // system's graphics contexts; this must be said before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quilvane管理系统"));
    InstallChineseLocale();
    // The main window decides when the program ends (also while the daily reminder,
    // a window of its own, is open).
    QApplication::setQuitOnLastWindowClosed(false);

    TDM dm(&app);
    dm.DataModuleCreate();

    RegisterMainOpeners();
    TfrmOrvexMain mainWindow;   // creation steps: defaults, parameters
    CreateStartupWindows(mainWindow);
    if (beforeShow)
        beforeShow(mainWindow);
    // First show: login check, first-run greeting, daily reminder; then the steps that
    // wait for the start (the e-map's view).
    mainWindow.showMaximized();
    return app.exec();
}
