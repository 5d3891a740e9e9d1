// The main program's start, exactly as its main() runs it (app/porvex_start.cpp),
// ending at the first event after the main window's first paint. bench_startup times it
// beside a bare Qt MDI window.
//
//   startup_porvex PROGRAM_FOLDER     the folder that holds DB/ZYDB.dat (and NotFirst.txt)
#include "porvex_start.h"
#include "uMain.h"
#include "uPub.h"

#include <QEvent>
#include <QTimer>
#include <unistd.h>

namespace {

// Ends the process at the first event after the first paint of the watched widget.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, [] { _exit(0); });   // tear-down is not part of the wait
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        AppPath = QString::fromLocal8Bit(argv[1]);
    PaintWatch watch;
    return RunPorvex(argc, argv, [&watch](TfrmOrvexMain &mainWindow) {
        mainWindow.mdiArea()->viewport()->installEventFilter(&watch);
    });
}
