// Applies offline updates through the updater's own code, for the kill tests
// (tst_updatekill). Each round applies the next version of a small package: the program
// files A.txt and B.txt and a script that sets TMark.v, all to the round's number.
//
//   qv_update_worker step <program folder> <package folder> <secret key file> <step>
//       one round, killed (SIGKILL) when the apply reaches the step (an ApplyStep number)
//   qv_update_worker loop <program folder> <package folder> <secret key file>
//       rounds without end; prints "ready", then "applied <round>" per round
#include "Db.h"
#include "UpdateEngine.h"
#include "UpdateSignature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>

using namespace update;

namespace {

const qint64 kFirstVersion = 2027000000;

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

QByteArray line(qint64 version, const QByteArray &entry, const QByteArray &bytes)
{
    return QByteArray::number(version) + entry + '\t' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()
        + '\t' + QByteArray::number(bytes.size()) + "\r\n";
}

// The package of a round; the files grow a little each round so that no two rounds agree.
void makePackage(const QString &package, int round, const QByteArray &secretKey)
{
    const qint64 version = kFirstVersion + round;
    const QByteArray content = "v" + QByteArray::number(round) + '\n' + QByteArray(round % 7 * 1000, 'x');
    const QByteArray script = "update TMark set v = " + QByteArray::number(round) + "\r\nGO\r\n";
    write(package + "/CLIENT/A.txt", content);
    write(package + "/CLIENT/B.txt", content);
    write(package + "/SQL/s.sql", script);
    const QByteArray list = line(version, "[SQL]s.sql\ts.sql", script) + line(version, "[CLIENT]A.txt\tA.txt", content)
        + line(version, "[CLIENT]B.txt\tB.txt", content);
    write(package + "/UpdateCnt.txt", list);
    write(package + "/UpdateCnt.txt.sig", signDetached(list, secretKey));
}

// Runs one offline round; the round number, or -1 when the update did not complete.
int applyRound(const QString &folder, const QString &package, const QByteArray &secretKey, int killAt)
{
    QByteArray pub = secretKey.right(32);   // an Ed25519 secret key ends with its public half
    UpdateConfig config;
    config.programFolder = folder;
    config.publicKey = pub;
    UpdateServices services = defaultServices(nullptr, 300);
    services.stopProgram = [](const QString &) { return 0; };
    services.startProgram = [](const QString &) {};
    services.stepReached = [killAt](ApplyStep step) {
        if (int(step) == killAt)
            ::raise(SIGKILL);
    };
    QString message;
    UpdateView view;
    view.databaseStatus = view.status = view.caption = [](const QString &) {};
    view.progress = [](qint64, qint64) {};
    view.message = view.error = [&message](const QString &text) { message = text; };
    view.confirm = [](const QString &) { return true; };
    view.pickList = [&package] { return package + QStringLiteral("/UpdateCnt.txt"); };
    UpdateEngine engine(config, services, view);
    if (!engine.checkDatabase())
        return -1;
    const int round = int(engine.installedVersion().toLongLong() - kFirstVersion) + 1;
    makePackage(package, qMax(round, 1), secretKey);
    engine.run();
    if (message != QStringLiteral("升级已完成！")) {
        std::printf("error %s\n", message.toUtf8().constData());
        return -1;
    }
    return qMax(round, 1);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4)
        return 2;
    QFile keyFile(args[3]);
    if (!keyFile.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray secretKey = decodeSecretKey(keyFile.readAll());
    const QString folder = args[1], package = args[2];
    if (args[0] == QLatin1String("step") && args.size() == 5)
        return applyRound(folder, package, secretKey, args[4].toInt()) > 0 ? 0 : 1;
    if (args[0] != QLatin1String("loop"))
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int round = applyRound(folder, package, secretKey, -1);
        if (round < 0)
            return 1;
        std::printf("applied %d\n", round);
        std::fflush(stdout);
    }
}
