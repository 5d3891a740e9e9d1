// The main program's start, exactly as its main() runs it, in a program folder of the
// test's, until the e-map's page is ready. Then it reports, on one line, the map
// window's frame size and the screen's available size, keeps running a few seconds
// more (a web engine that fails does so a moment after the window shows) and ends.
//
//   qv_porvex_map PROGRAM_FOLDER
// Output: "ready WxH screen WxH" and exit 0, or "not ready" and exit 2.
#include "Dialogs.h"
#include "MapView.h"
#include "porvex_start.h"
#include "uEMap.h"
#include "uPub.h"

#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPollMs = 100;
constexpr int kReadyWithinMs = 90000;
constexpr int kAliveAfterReadyMs = 4000;

[[noreturn]] void finish(const QByteArray &line, int code)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::_Exit(code);   // the web engine's teardown is not under test
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 64;
    AppPath = QString::fromLocal8Bit(argv[1]);
    emap::SetMapLibraryPath(QStringLiteral(MAP_LIBRARY_PATH));
    dlg::Script answers;   // any message is answered, not waited for
    return RunPorvex(argc, argv, [](TfrmOrvexMain &) {
        auto *poll = new QTimer(qApp);
        auto *waited = new int(0);
        QObject::connect(poll, &QTimer::timeout, [poll, waited] {
            *waited += kPollMs;
            if (!frmEMap || !frmEMap->pageReady()) {
                if (*waited > kReadyWithinMs)
                    finish("not ready", 2);
                return;
            }
            poll->stop();
            QTimer::singleShot(kAliveAfterReadyMs, [] {
                QWidget *frame = frmEMap->parentWidget() ? frmEMap->parentWidget() : frmEMap;
                const QSize screen = frame->screen()->availableGeometry().size();
                finish(QStringLiteral("ready %1x%2 screen %3x%4")
                           .arg(frame->width())
                           .arg(frame->height())
                           .arg(screen.width())
                           .arg(screen.height())
                           .toLatin1(),
                       0);
            });
        });
        poll->start(kPollMs);
    });
}
