#include "uDM.h"
#include "uPub.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quilvane管理系统"));
    TDM dm;
    dm.DataModuleCreate();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quilvane管理系统"));
    window.showMaximized();
    return app.exec();
}
