// Saves, backs up and restores in a loop through the program's own code, for the kill
// and concurrency tests (tst_killloops, tst_concurrency). It prints "ready" once its
// connection is open and a line per finished step; the tests kill it at random moments
// or let it run to the end.
//
//   qv_reliability_worker contract <folder> <worker>          20-line contracts, new and re-saved
//   qv_reliability_worker client   <folder>                   customers with three contacts
//   qv_reliability_worker backup   <folder>                   backups over Bak/loop.GGBK
//   qv_reliability_worker restore  <folder> <a.GGBK> <b.GGBK> restores of a and b in turn
//   qv_reliability_worker window   <folder> <worker> <count> <shared contract>
//       contracts saved through the contract editor, each followed by an edit of the
//       shared contract that removes one of its lines and adds one on a space of the
//       worker's own "X<worker>" spaces; prints "saved <id> <marker>" (for the shared
//       contract "saved <id> <price> <its spaces as saved> <its spaces as read>", each
//       a sorted list) or "message <text>" per save.
//   qv_reliability_worker hold     <folder> [<statement>...]
//       begins a write, runs the statements in it and prints "ready"; then "commit" on
//       its input commits (and prints "committed"); anything else, or the input's end,
//       rolls back and ends it.
#include "ClientRecord.h"
#include "ContractRecord.h"
#include "ContractRules.h"
#include "DateTime.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "porvex_openers.h"
#include "uBackup.h"
#include "uContractEdit.h"
#include "uDM.h"
#include "uPub.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>

#include <cstdio>
#include <memory>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Space {
    int id;
    QString code;
    QString address;
};

// The 20 spaces of a worker, made by the test: codes "<prefix><worker>-01" to "-20".
QVector<Space> spacesOf(db::Database &d, const QString &prefix, int worker)
{
    QVector<Space> spaces;
    const db::Rows rows = d.query(QStringLiteral("select ID, GGPCode, Address from TGGP where GGPCode like ? order by GGPCode"),
                                  {QStringLiteral("%1%2-%").arg(prefix).arg(worker)});
    for (const auto &r : rows.rows)
        spaces.append({r[0].toInt(), r[1].toString(), r[2].toString()});
    return spaces;
}

ContractLine lineFor(const Space &s, double marker)
{
    ContractLine l;
    l.GGPID = s.id;
    l.GGPCode = s.code;
    l.GGPName = s.address;
    l.GGPType = QStringLiteral("路牌");
    l.GGPStyle = QStringLiteral("单面");
    l.Price = marker;
    l.Qty = 1;
    l.Total = contract::LineTotal(marker, 1, 0, 0);
    return l;
}

// Every line of a save carries the same price (the marker) and the header the sum, so a
// contract written by halves shows.
double newMarker()
{
    return 1 + QRandomGenerator::global()->bounded(900000);
}

int contractLoop(const QString &folder, int worker)
{
    auto d = db::Database::open(folder + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey());
    const QVector<Space> spaces = spacesOf(*d, QStringLiteral("W"), worker);
    const int client = d->scalar(QStringLiteral("select min(ID) from TBuy")).toInt();
    const int saler = d->scalar(QStringLiteral("select min(ID) from TEmployee")).toInt();
    say(QStringLiteral("ready"));
    for (int round = 0;; ++round) {
        ContractRecord record(*d);
        const int latest = d->scalar(QStringLiteral("select max(ID) from TContract")).toInt();
        const bool resave = latest > 0 && round % 2 == 1;
        record.load(resave ? latest : -1);
        ContractFields f = record.fields();
        const double marker = newMarker();
        if (resave) {
            while (!record.lines().isEmpty())
                record.removeLine(0);
        } else {
            // Periods do not overlap, so the spaces are free for every new contract.
            const qint64 n = d->scalar(QStringLiteral("select count(*) from TContract")).toLongLong();
            f.PubStart = 46000 + 3 * n;
            f.PubEnd = f.PubStart + 1;
            f.ClientID = client;
            f.SalerID = saler;
        }
        for (const Space &s : spaces)
            record.addLine(lineFor(s, marker), QStringLiteral("东区"));
        f.PreTotal = f.Total = record.receivable();
        record.save(f, Clock::today());
        say(QStringLiteral("saved %1").arg(record.contractID()));
    }
}

int clientLoop(const QString &folder)
{
    auto d = db::Database::open(folder + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey());
    say(QStringLiteral("ready"));
    for (int round = 0;; ++round) {
        ClientRecord record(*d);
        const int latest = d->scalar(QStringLiteral("select max(ID) from TBuy where Name like 'K%'")).toInt();
        const bool resave = latest > 0 && round % 2 == 1;
        record.load(resave ? latest : -1);
        ClientFields f = record.fields();
        const QString marker = QStringLiteral("G%1").arg(newMarker());
        if (resave) {
            while (!record.contacts().isEmpty())
                record.removeContact(0);
        } else {
            f.Name = QStringLiteral("K%1-%2").arg(QCoreApplication::applicationPid()).arg(round);
        }
        f.Desp = marker;
        for (int i = 0; i < 3; ++i) {
            LinkerFields c;
            c.Name = QStringLiteral("联系人%1").arg(i);
            c.Duty = marker;
            record.addContact(c);
        }
        record.save(f);
        say(QStringLiteral("saved %1").arg(record.savedID()));
    }
}

int backupLoop(const QString &folder)
{
    auto d = db::Database::open(folder + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey());
    say(QStringLiteral("ready"));
    for (int round = 0;; ++round) {
        // The data changes between backups, so each archive differs from the one before.
        d->execute(QStringLiteral("update TPara set EntName = ?"), {QStringLiteral("备份%1").arg(round)});
        backup::WriteBackup(d->path(), folder + QStringLiteral("DB"), folder + QStringLiteral("Bak/loop.GGBK"));
        say(QStringLiteral("backed up"));
    }
}

int restoreLoop(const QString &folder, const QString &a, const QString &b)
{
    const QString data = folder + QStringLiteral("DB");
    say(QStringLiteral("ready"));
    // Either archive first, so that kills find both restored.
    for (int round = int(QRandomGenerator::global()->bounded(2));; ++round) {
        // Like the program: an open connection, closed just before the swap.
        std::unique_ptr<db::Database> live = db::Database::open(data + QStringLiteral("/ZYDB.dat"), db::Database::configuredKey());
        backup::RestoreBackup(round % 2 ? b : a, data, [&] { live.reset(); });
        say(QStringLiteral("restored"));
    }
}

int windowLoop(const QString &folder, int worker, int count, int shared)
{
    TDM dm;
    dm.DataModuleCreate();
    if (!dm.connected())
        return 2;
    RegisterCrossOpeners();
    dlg::Script script;
    const QVector<Space> spaces = spacesOf(dm.ADOLocal(), QStringLiteral("W"), worker);
    const QVector<Space> extras = spacesOf(dm.ADOLocal(), QStringLiteral("X"), worker);
    QSet<int> added;
    const int client = dm.ADOLocal().scalar(QStringLiteral("select min(ID) from TBuy")).toInt();
    const int saler = dm.ADOLocal().scalar(QStringLiteral("select min(ID) from TEmployee")).toInt();
    auto report = [&](bool ok, int id, double marker, const QString &lines = QString()) {
        if (ok)
            say(QStringLiteral("saved %1 %2 %3").arg(id).arg(marker).arg(lines).trimmed());
        for (const QString &text : script.texts())
            say(QStringLiteral("message %1").arg(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        if (!ok && script.texts().isEmpty())
            say(QStringLiteral("message"));   // a failure without a word
        script.clear();
    };
    for (int i = 0; i < count; ++i) {
        {
            TfrmContractEdit frm;
            frm.setOpenerState(-1, -1, -1, QString());
            frm.ReadyData();
            frm.setClient(client, QStringLiteral("客户"));
            frm.setSaler(saler, QStringLiteral("业务员"));
            const double start = 47000 + 1000 * worker + 3 * i;
            frm.dtPubStart->setValue(start);
            frm.dtPubEnd->setValue(start + 1);
            const double marker = newMarker();
            for (const Space &s : spaces)
                frm.appendLine(lineFor(s, marker));
            const bool ok = frm.SaveData();
            report(ok, frm.contractID(), marker);
        }
        {
            // The shared contract: every worker takes off one line and adds one of its
            // own; a save that meets another's must fail whole, or the lines of two
            // saves are merged.
            TfrmContractEdit frm;
            frm.setOpenerState(shared, -1, -1, QString());
            frm.ReadyData();
            // The new line takes the price of the one taken off: the contract's total,
            // and so its header, stay as read, and only the checks of the save can tell
            // that another program changed the lines meanwhile.
            RecordSet &lines = frm.record().lines();
            auto spacesText = [&] {
                QList<int> ids;
                for (int row = 0; row < lines.recordCount(); ++row)
                    ids << lines.value(row, QStringLiteral("GGPID")).toInt();
                std::sort(ids.begin(), ids.end());
                QStringList texts;
                for (int id : ids)
                    texts << QString::number(id);
                return texts.join(QLatin1Char(','));
            };
            const QString asRead = spacesText();
            lines.setRecNo(int(QRandomGenerator::global()->bounded(lines.recordCount())));
            const double price = lines.value(lines.recNo(), QStringLiteral("Price")).toDouble();
            frm.Button2Click();   // confirmed by the script
            script.clear();
            const double marker = price;
            // A space this worker never added before: no state of the contract comes twice.
            for (const Space &s : extras) {
                if (added.contains(s.id))
                    continue;
                if (!frm.appendLine(lineFor(s, marker)))
                    return 3;
                added.insert(s.id);
                break;
            }
            const QString asSaved = spacesText();
            QThread::msleep(QRandomGenerator::global()->bounded(5));
            const bool ok = frm.SaveData();
            report(ok, shared, marker, asSaved + QLatin1Char(' ') + asRead);
        }
    }
    return 0;
}

// Holds a write on the database as another program does while it saves, until the test
// lets it go.
int holdWrite(const QString &folder, const QStringList &statements)
{
    auto d = db::Database::open(folder + QStringLiteral("DB/ZYDB.dat"), db::Database::configuredKey());
    d->begin();
    for (const QString &sql : statements)
        d->execute(sql);
    say(QStringLiteral("ready"));
    char line[64] = {};
    if (std::fgets(line, sizeof line, stdin) && QByteArray(line).trimmed() == "commit") {
        d->commit();
        say(QStringLiteral("committed"));
    } else {
        d->rollback();
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args[1];
    AppPath = args[2].endsWith(QLatin1Char('/')) ? args[2] : args[2] + QLatin1Char('/');
    try {
        if (mode == QLatin1String("contract") && args.size() == 4)
            return contractLoop(AppPath, args[3].toInt());
        if (mode == QLatin1String("client"))
            return clientLoop(AppPath);
        if (mode == QLatin1String("backup"))
            return backupLoop(AppPath);
        if (mode == QLatin1String("restore") && args.size() == 5)
            return restoreLoop(AppPath, args[3], args[4]);
        if (mode == QLatin1String("hold"))
            return holdWrite(AppPath, args.mid(3));
        if (mode == QLatin1String("window") && args.size() == 6)
            return windowLoop(AppPath, args[3].toInt(), args[4].toInt(), args[5].toInt());
    } catch (const std::exception &e) {
        say(QStringLiteral("error %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 2;
}
