// What the kill and concurrency tests share: the worker program and the fixture rows it
// expects.
#pragma once

#include "testsupport.h"

#include <QCoreApplication>
#include <QProcess>

namespace reliability {

// The worker program built beside the tests.
inline QString workerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qv_reliability_worker");
}

// How many kills each loop makes: QV_KILLS, else 50.
inline int killCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QV_KILLS", &ok);
    return ok && n > 0 ? n : 50;
}

// Twenty spaces coded "<prefix>-01" to "-20", as the worker looks them up.
inline void addSpaces(db::Database &d, const QString &prefix)
{
    for (int i = 1; i <= 20; ++i)
        d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode, MideaType, MideaStyle, AreaClass, Address, "
                                 "Price, Unit, UseStu) values ('0001', ?, '路牌', '单面', '东区', ?, 100, 0, 1)"),
                  {QStringLiteral("%1-%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("人民路%1号").arg(i)});
}

// Starts the worker and waits for its "ready"; false when it did not come.
inline bool startWorker(QProcess &p, const QStringList &args)
{
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(workerPath(), args);
    if (!p.waitForStarted(10000))
        return false;
    while (!p.canReadLine())
        if (!p.waitForReadyRead(60000))
            return false;
    return p.readLine().trimmed() == "ready";
}

}  // namespace reliability
