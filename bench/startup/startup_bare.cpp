// A bare Qt MDI window built the way the main program builds its frame: the same
// application attribute, the Chinese locale with Qt's Chinese translations, and a menu
// bar with the program's seven Chinese menu titles; nothing else. The least any Qt
// Widgets program of this kind waits for at start. Ends at the first event after the
// window's first paint. bench_startup times it beside the main program's start.
#include "ChineseLocale.h"
#include "FirstPaint.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    InstallChineseLocale();
    QMainWindow window;
    auto *mdi = new QMdiArea(&window);
    window.setCentralWidget(mdi);
    window.setWindowTitle(QStringLiteral("MDI"));
    for (const char *title : {"系统(&S)", "媒体资源管理(&G)", "销售管理(&S)", "统计报表(&C)", "基本信息(&B)", "窗口(&W)",
                              "帮助(&H)"})
        window.menuBar()->addMenu(QString::fromUtf8(title));
    EndAfterFirstPaint watch;
    mdi->viewport()->installEventFilter(&watch);
    window.showMaximized();
    return app.exec();
}
