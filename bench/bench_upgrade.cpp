// The first start after an install over a first-release database at the scale of ten
// times a large office (50,000 spaces, 250,000 contracts with 1,000,000 lines, 120,000
// customers and prospects): the open that brings it up to date, through the data
// module as the program runs it, beside the open of the same file once it is up to
// date. The upgrade alone (its statements on an open connection) is printed as well.
//
// The first-release file is the released fixture with its rows replaced by the
// synthetic company's, kept in build/bench-cache/ beside the company.
#include "BenchSupport.h"
#include "testsupport.h"

#include "uPub.h"
#include "uSchema.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

constexpr double kTargetMs = 60000;   // a wait of a minute at most, once, behind a progress box

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

QStringList columnsOf(db::Database &d, const QString &schemaName, const QString &table)
{
    QStringList names;
    for (const auto &row : d.query(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schemaName, table)).rows)
        names << row[1].toString();
    return names;
}

// The released first-release fixture holding the company's rows, made once.
QString firstReleaseFile(const QString &company)
{
    const QString kept = QFileInfo(company).absolutePath() + QStringLiteral("/first-release-") + QFileInfo(company).fileName();
    if (QFileInfo::exists(kept))
        return kept;
    const QString making = kept + QStringLiteral(".making");
    QFile::remove(making);
    if (!QFile::copy(QStringLiteral(SOURCE_DIR "/tests/fixtures/ZYDB-2026121201.dat"), making))
        qFatal("cannot copy the fixture");
    QFile::setPermissions(making, QFile::ReadOwner | QFile::WriteOwner);
    {
        auto d = db::Database::open(making, db::Database::configuredKey());
        d->execute(QStringLiteral("ATTACH DATABASE ? AS c KEY ?"), {company, db::Database::configuredKey()});
        db::Transaction t(*d);
        for (const auto &row :
             d->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")).rows) {
            const QString table = row[0].toString();
            const QStringList theirs = columnsOf(*d, QStringLiteral("c"), table);
            QStringList common;
            for (const QString &column : columnsOf(*d, QStringLiteral("main"), table))
                if (theirs.contains(column, Qt::CaseInsensitive))
                    common << QLatin1Char('"') + column + QLatin1Char('"');
            if (common.isEmpty())
                continue;
            d->execute(QStringLiteral("DELETE FROM main.%1").arg(table));
            d->execute(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM c.%1").arg(table, common.join(QLatin1Char(','))));
        }
        // As that release's customer editor left its customers: the tracking columns at
        // the zeros of the table's defaults.
        d->execute(QStringLiteral("UPDATE TBuy SET TrackStu=0, TrackDate=0 WHERE TrackStu IS NULL"));
        t.commit();
        d->execute(QStringLiteral("DETACH DATABASE c"));
    }
    QFile::rename(making, kept);
    return kept;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString company = bench::cachedCompanyFile(bench::Scale::office());
    const QString firstRelease = firstReleaseFile(company);

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("DB/FJImage"));
    QDir(dir.path()).mkpath(QStringLiteral("Bak"));
    AppPath = dir.path() + QLatin1Char('/');
    const QString file = AppPath + QStringLiteral("DB/ZYDB.dat");
    const auto copyFirstRelease = [&] {
        QFile::remove(file);
        if (!QFile::copy(firstRelease, file))
            qFatal("cannot copy the first-release file");
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    };
    {
        auto d = db::Database::open(firstRelease, db::Database::configuredKey());
        std::printf("first-release file: %lld MB, %lld lines, %lld contracts, %lld customers and prospects\n",
                    QFileInfo(firstRelease).size() / (1024 * 1024),
                    d->scalar(QStringLiteral("SELECT count(*) FROM TContractDetail")).toLongLong(),
                    d->scalar(QStringLiteral("SELECT count(*) FROM TContract")).toLongLong(),
                    d->scalar(QStringLiteral("SELECT count(*) FROM TBuy")).toLongLong());
    }

    // The upgrade alone, on an open connection.
    copyFirstRelease();
    double upgradeMs = 0;
    {
        auto d = db::Database::open(file, db::Database::configuredKey());
        QElapsedTimer t;
        t.start();
        schema::upgrade(*d);
        upgradeMs = ms(t);
    }

    // The program's open: the key, the parameter row, the upgrade, the connection.
    copyFirstRelease();
    double openMs = 0;
    {
        TDM dm;
        QElapsedTimer t;
        t.start();
        dm.DataModuleCreate();
        openMs = ms(t);
        if (!dm.connected() || schema::version(dm.ADOLocal()) != schema::kSchemaVersion)
            qFatal("the first-release file was not brought up to date");
    }
    // The floor: the same open of the file now up to date.
    double floorMs = 0;
    {
        TDM dm;
        QElapsedTimer t;
        t.start();
        dm.DataModuleCreate();
        floorMs = ms(t);
    }

    bench::printHeader();
    bench::printLimitRow(QStringLiteral("first start: upgrade statements alone"), upgradeMs, 0, QString(), true);
    bench::printRow(QStringLiteral("first start: open of a first-release file, upgrade included"), openMs, floorMs, 0,
                    kTargetMs);
    return bench::exitStatus();
}
