/*
 * Makes zh_CN the default locale and installs Qt's own Chinese translation catalogs from Qt's
 * translations directory. Only the qtbase catalog decides the result.
 */
#include "ChineseLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

static bool installCatalog(const QLocale &locale, const QString &catalog)
{
    // The translator is parented to the application so that it lives as long as the application
    // does; a catalog that fails to load is deleted at once.
    auto *t = new QTranslator(QCoreApplication::instance());
    if (!t->load(locale, catalog, QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    return QCoreApplication::installTranslator(t);
}

bool InstallChineseLocale()
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // qtbase holds the standard dialogs and buttons; the web engine has its own catalog.
    const bool base = installCatalog(chinese, QStringLiteral("qtbase"));
    // The web engine catalog is optional; its failure does not change the result.
    installCatalog(chinese, QStringLiteral("qtwebengine"));
    return base;
}
