#include "uPub.h"

#include "Paths.h"

#include <QCoreApplication>

QString AppPath;
QString CurLogPass;
bool SortAscending = false;
QString GGPDateView;
QString YXClassList;
int GGPShowMapType = 0;
int GGPGL = 0;
int TargetClientID = 0;
QStringList MapGGPQueue;
int SHHintDays = 0;
int DQHintDays = 0;

QString AppFile(const QString &relative)
{
    return paths::withSlash(AppPath) + paths::canonical(relative);
}

QString ExecutableFolder()
{
    return paths::withSlash(QCoreApplication::applicationDirPath());
}
