// The updater: one window that brings the installation up to date and ends.
#include "uServerUpdate.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quilvane管理系统自动升级"));
    // The message boxes' own buttons in Chinese, whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qtChinese;
    if (qtChinese.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtChinese);

    TfrmServerUpdate frmServerUpdate;
    frmServerUpdate.show();
    app.exec();
    return 0;   // every end of a run ends with exit code 0
}
