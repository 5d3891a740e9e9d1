#include "testsupport.h"

#include "uPub.h"
#include "uSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

ProgramFolder::ProgramFolder(bool open)
{
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("DB/FJImage"));
    root.mkpath(QStringLiteral("Help"));
    root.mkpath(QStringLiteral("Bak"));
    schema::installFreshDatabase(file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
    AppPath = path();
    if (open) {
        dm = std::make_unique<TDM>();
        dm->DataModuleCreate();
    }
}

ProgramFolder::~ProgramFolder()
{
    dm.reset();
}

QString ProgramFolder::path() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString ProgramFolder::file(const QString &relative) const
{
    return path() + relative;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace testsupport
