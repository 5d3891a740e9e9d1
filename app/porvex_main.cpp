// The main program: data module, main window, the windows beside it, message loop.
#include "ChineseLocale.h"
#include "porvex_openers.h"
#include "uDM.h"
#include "uMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The e-map's web view shares the window system's graphics contexts.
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
    TfrmOrvexMain mainWindow;   // creation steps: defaults, parameters, demonstration customer
    CreateStartupWindows(mainWindow);
    mainWindow.showMaximized(); // first show: login check, first-run greeting, daily reminder
    return app.exec();
}
