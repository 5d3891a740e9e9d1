// The updater: one window that brings the installation up to date and ends.
#include "ChineseLocale.h"
#include "ProgramIcon.h"
#include "uServerUpdate.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quilvane管理系统自动升级"));
    InstallChineseLocale();
    QApplication::setWindowIcon(ProgramIcon());

    TfrmServerUpdate frmServerUpdate;
    frmServerUpdate.show();
    app.exec();
    return 0;   // every end of a run ends with exit code 0
}
