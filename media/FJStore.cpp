/*
 * Turns store names into paths under the program's DB/FJImage folder and deletes store files,
 * counting an empty path or a file already gone as deleted.
 */
#include "FJStore.h"

#include "Paths.h"
#include "uPub.h"

#include <QFile>
#include <QFileInfo>

namespace fjstore {

QString folder()
{
    return paths::withSlash(AppFile(QStringLiteral("DB/FJImage")));
}

QString pathOf(const QString &fileName)
{
    return paths::joinBare(folder(), fileName);
}

QString newFileName(const QDateTime &openedAt, const QString &ext)
{
    return paths::freeTimeStampedName(folder(), openedAt, ext);
}

bool removeFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    return QFile::remove(path);
}

}  // namespace fjstore
