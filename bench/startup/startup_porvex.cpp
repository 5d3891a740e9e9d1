// The main program's start, step by step as its main() runs it, ending as soon as the
// main window has been painted and its first-show steps have run. bench_startup times
// it beside a bare Qt MDI window.
//
//   startup_porvex PROGRAM_FOLDER     the folder that holds DB/ZYDB.dat (and NotFirst.txt)
#include "porvex_openers.h"
#include "uDM.h"
#include "uMain.h"
#include "uPub.h"

#include <QApplication>
#include <QTimer>
#include <unistd.h>

namespace {

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1)
        AppPath = QString::fromLocal8Bit(argv[1]);
    QApplication::setApplicationName(QStringLiteral("Quilvane管理系统"));
    QApplication::setQuitOnLastWindowClosed(false);

    TDM dm(&app);
    dm.DataModuleCreate();
    if (!dm.connected())
        return 1;

    RegisterMainOpeners();
    TfrmOrvexMain mainWindow;
    CreateStartupWindows(mainWindow);
    PaintWatch watch;
    mainWindow.mdiArea()->viewport()->installEventFilter(&watch);
    mainWindow.showMaximized();
    // The first-show steps run from a zero timer queued by the first show: one more turn
    // of the loop after the paint lets them finish.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watch.painted)
            QTimer::singleShot(0, [] { _exit(0); });
    });
    poll.start(0);
    return app.exec();
}
