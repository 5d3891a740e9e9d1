/*
 * Loads the shared library that supplies the map view and creates views through the factory it
 * exports, from the path set by SetMapLibraryPath or, when none is set, a fixed file beside the
 * program.
 */
#include "MapView.h"

#include <QCoreApplication>
#include <QLibrary>

namespace emap {

namespace {

QString &configuredPath()
{
    static QString path;
    return path;
}

}  // namespace

QString MapLibraryPath()
{
    if (!configuredPath().isEmpty())
        return configuredPath();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libqv_mapview.so");
}

void SetMapLibraryPath(const QString &path)
{
    configuredPath() = path;
}

MapView *CreateMapView(QWidget *parent, QString *reason)
{
    // Loaded once and kept: the web engine cannot be unloaded from a running program.
    static QString loadedFrom;
    static CreateMapViewFunction create = nullptr;
    const QString path = MapLibraryPath();
    // A changed path loads again; on failure the loader's error goes to reason and the earlier
    // factory stays cached.
    if (!create || loadedFrom != path) {
        QLibrary library(path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        const auto found = library.load()
                               ? reinterpret_cast<CreateMapViewFunction>(library.resolve(kCreateMapViewSymbol))
                               : nullptr;
        if (!found) {
            if (reason)
                *reason = library.errorString();
            return nullptr;
        }
        create = found;
        loadedFrom = path;
    }
    return create(parent);
}

}  // namespace emap
