// A bare Qt MDI window: the least any Qt Widgets program of this kind waits for at
// start. Ends as soon as the window has been painted once. bench_startup times it
// beside the main program's start.
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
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
    QMainWindow window;
    auto *mdi = new QMdiArea(&window);
    window.setCentralWidget(mdi);
    window.setWindowTitle(QStringLiteral("MDI"));
    PaintWatch watch;
    mdi->viewport()->installEventFilter(&watch);
    window.showMaximized();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watch.painted)
            _exit(0);   // what follows (tear-down) is not part of the wait
    });
    poll.start(0);
    return app.exec();
}
