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
    QDateTime moment = openedAt;
    for (;;) {
        const QString name = moment.toString(QStringLiteral("yyyyMMddhhmmss")) + ext;
        if (!QFileInfo::exists(pathOf(name)))
            return name;
        moment = moment.addSecs(1);
    }
}

bool removeFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    return QFile::remove(path);
}

}  // namespace fjstore
