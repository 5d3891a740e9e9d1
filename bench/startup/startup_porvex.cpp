// The main program's start, exactly as its main() runs it (app/porvex_start.cpp),
// ending at the first event after the main window's first paint. bench_startup times it
// beside a bare Qt MDI window.
//
//   startup_porvex PROGRAM_FOLDER     the folder that holds DB/ZYDB.dat (and NotFirst.txt)
#include "FirstPaint.h"
#include "porvex_start.h"
#include "uMain.h"
#include "uPub.h"

int main(int argc, char **argv)
{
    if (argc > 1)
        AppPath = QString::fromLocal8Bit(argv[1]);
    EndAfterFirstPaint watch;
    return RunPorvex(argc, argv, [&watch](TfrmOrvexMain &mainWindow) {
        mainWindow.mdiArea()->viewport()->installEventFilter(&watch);
    });
}
