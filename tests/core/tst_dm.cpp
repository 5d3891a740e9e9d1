// The data module: the forgiving look-ups, the list filler, the parameter row and
// the start-up failure.
#include "testsupport.h"

#include "uPub.h"

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QScopeGuard>

namespace {

const QString kStartupMessage = QString::fromUtf8(kDbOpenFailedMessage);

// Every file under a folder with its bytes: shows that nothing was written.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, testsupport::readFile(path));
    }
    return files;
}

}  // namespace

class TstDm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void getDataBySQL_data();
    void getDataBySQL();
    void getDataBySQLToItems_data();
    void getDataBySQLToItems();
    void checkedFormsThrow();
    void readsTheParameterRow();
    void startupFailure_data();
    void startupFailure();
    void commandDuringTheOpen();

private:
    db::Database &db() { return m_folder->db(); }
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
};

void TstDm::initTestCase()
{
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    QVERIFY(DM && DM->connected());
    db::Transaction t(db());
    db().execute("INSERT INTO TDepart (DepartName) VALUES ('销售部')");
    db().execute("INSERT INTO TContract (BillID, SalerID, Total) VALUES ('C202401010001', 7, 0.1)");
    db().execute("UPDATE TContract SET Total = Total + 0.2");
    // Types of spaces: a duplicate, an empty text and a null among them.
    for (const QVariant &type : {QVariant("灯箱"), QVariant(), QVariant(""), QVariant("Billboard"), QVariant("灯箱")})
        db().execute("INSERT INTO TGGP (MideaType) VALUES (?)", {type});
    t.commit();
}

void TstDm::cleanupTestCase()
{
    m_folder.reset();
}

void TstDm::getDataBySQL_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << "select DepartName from TDepart" << QVariantList{} << "销售部";
    QTest::newRow("no row") << "select DepartName from TDepart where ID=-1" << QVariantList{} << "";
    QTest::newRow("null") << "select EntName from TPara" << QVariantList{} << "";
    QTest::newRow("count none") << "Select count(*) from TContract where SalerID=?" << QVariantList{99} << "0";
    QTest::newRow("count") << "Select count(*) from TContract where SalerID=?" << QVariantList{7} << "1";
    QTest::newRow("15 digits") << "select Total from TContract" << QVariantList{} << "0.3";
    QTest::newRow("whole real") << "select 5.0" << QVariantList{} << "5";
    QTest::newRow("max") << "Select Max(BillID) from TContract Where BillID Like ?" << QVariantList{"C20240101%"}
                         << "C202401010001";
    QTest::newRow("max of nothing") << "Select Max(BillID) from TContract Where BillID Like 'C1999%'"
                                    << QVariantList{} << "";
    QTest::newRow("version stamp") << "Select ClientVer from TPara" << QVariantList{} << "2026121201";
    QTest::newRow("malformed") << "selec DepartName frm TDepart" << QVariantList{} << "";
    QTest::newRow("missing table") << "select * from NoSuch" << QVariantList{} << "";
    QTest::newRow("quote in text") << "select count(*) from TGGP where MideaType like '%o'b%'" << QVariantList{}
                                   << "";
    QTest::newRow("two statements") << "select 1; delete from TDepart" << QVariantList{} << "";
    QTest::newRow("missing parameter") << "select DepartName from TDepart where ID=?" << QVariantList{} << "";
}

// One value as text; every failure reads as empty text and shows nothing.
void TstDm::getDataBySQL()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QString, expected);
    dlg::Script script;
    QCOMPARE(DM->GetDataBySQL(sql, db::Params(params.begin(), params.end())), expected);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(db().scalar("select count(*) from TDepart").toInt(), 1);
}

void TstDm::getDataBySQLToItems_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QStringList>("expected");
    const QString types = "Select MideaType from TGGP order by ID";
    QTest::newRow("skips empty and null, keeps duplicates")
        << types << true << QStringList{"灯箱", "Billboard", "灯箱"};
    QTest::newRow("appends without clearFirst") << types << false << QStringList{"old", "灯箱", "Billboard", "灯箱"};
    QTest::newRow("distinct, ordered") << "Select Distinct MideaType from TGGP Order by MideaType" << true
                                       << QStringList{"Billboard", "灯箱"};
    QTest::newRow("no rows empties the list") << "Select MideaType from TGGP where ID<0" << true << QStringList{};
    QTest::newRow("numbers as text") << "Select ID from TDepart" << true << QStringList{"1"};
    QTest::newRow("failure keeps the list") << "Select Nope from TGGP" << true << QStringList{"old"};
    QTest::newRow("malformed keeps the list") << "Select Distinct from" << true << QStringList{"old"};
    QTest::newRow("second statement keeps the list") << types + "; delete from TGGP" << true << QStringList{"old"};
}

void TstDm::getDataBySQLToItems()
{
    QFETCH(QString, sql);
    QFETCH(bool, clearFirst);
    QFETCH(QStringList, expected);
    dlg::Script script;
    QStringList items{"old"};
    DM->GetDataBySQLToItems(sql, items, clearFirst);
    QCOMPARE(items, expected);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(db().scalar("select count(*) from TGGP").toInt(), 5);
}

// The checked forms tell a failure from an empty answer.
void TstDm::checkedFormsThrow()
{
    QVERIFY(DM->valueChecked("select DepartName from TDepart where ID=-1").isNull());
    QVERIFY(DM->listChecked("select DepartName from TDepart where ID=-1").isEmpty());
    QVERIFY_THROWS_EXCEPTION(db::DbError, DM->valueChecked("select * from NoSuch"));
    QVERIFY_THROWS_EXCEPTION(db::DbError, DM->listChecked("select * from NoSuch"));
}

void TstDm::readsTheParameterRow()
{
    QVERIFY(!DM->paraEmpty());
    QCOMPARE(DM->paraValue("SHHintDays").toInt(), 10);
    QCOMPARE(DM->paraValue("shhintdays").toInt(), 10);   // names without regard to case
    db().execute("UPDATE TPara SET EntName=?", {"户外传媒"});
    QVERIFY(DM->paraValue("EntName").isNull());           // as read at start-up
    DM->reopenPara();
    QCOMPARE(DM->paraValue("EntName").toString(), QStringLiteral("户外传媒"));
    db().execute("UPDATE TPara SET EntName=NULL");
    DM->reopenPara();
}

void TstDm::startupFailure_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("wrong key") << "wrong key";
    QTest::newRow("foreign file") << "foreign";
    QTest::newRow("no parameter table") << "no TPara";
}

// The message once, no connection, nothing written, and the program goes on.
void TstDm::startupFailure()
{
    QFETCH(QString, situation);
    const QString savedAppPath = AppPath;
    const QByteArray savedKey = qgetenv("QUILVANE_DB_PASSWORD");
    const bool hadKey = qEnvironmentVariableIsSet("QUILVANE_DB_PASSWORD");
    const auto restore = qScopeGuard([&] {
        if (hadKey)
            qputenv("QUILVANE_DB_PASSWORD", savedKey);
        else
            qunsetenv("QUILVANE_DB_PASSWORD");
        AppPath = savedAppPath;
    });

    QTemporaryDir dir;
    QDir(dir.path()).mkpath("DB");
    const QString file = dir.filePath("DB/ZYDB.dat");
    if (situation == "wrong key") {
        db::Database::create(file, db::Database::configuredKey())->executeScript("CREATE TABLE TPara (x)");
        qputenv("QUILVANE_DB_PASSWORD", "not-the-key");
    } else if (situation == "foreign") {
        QByteArray bytes(4096, '\0');
        QRandomGenerator gen(7);
        for (char &b : bytes)
            b = char(gen.bounded(256));
        testsupport::writeFile(file, bytes);
    } else if (situation == "no TPara") {
        db::Database::create(file, db::Database::configuredKey())->executeScript("CREATE TABLE TGGP (ID)");
    }
    const auto before = snapshot(dir.path());

    TDM *previous = DM;
    DM = nullptr;
    {
        AppPath = dir.path() + "/";
        dlg::Script script;
        TDM dm;
        QCOMPARE(DM, &dm);
        dm.DataModuleCreate();
        QCOMPARE(script.texts(), QStringList{kStartupMessage});
        QVERIFY(!dm.connected());
        QVERIFY(dm.paraEmpty());
        QVERIFY_THROWS_EXCEPTION(db::DbError, dm.ADOLocal());
        // Every window's look-ups then quietly come back empty.
        QStringList items{"old"};
        dm.GetDataBySQLToItems("select province from TCustprovince", items);
        QCOMPARE(items, QStringList{"old"});
        QCOMPARE(dm.GetDataBySQL("select count(*) from TPara"), QString());
        QCOMPARE(script.shown().size(), 1);
    }
    DM = previous;
    QCOMPARE(snapshot(dir.path()), before);
    if (situation == "missing")
        QVERIFY(!QFileInfo::exists(file));
}

// The open runs beside the main window's first paint: a command given before the
// first-show steps finished it waits for the open instead of reporting a missing database.
void TstDm::commandDuringTheOpen()
{
    TDM *previous = DM;
    DM = nullptr;
    {
        dlg::Script script;
        TDM dm;
        dm.StartOpening();
        QVERIFY(DatabaseReady());
        QVERIFY(!dm.opening());
        QVERIFY(dm.connected());
        QCOMPARE(dm.paraValue("SHHintDays").toInt(), 10);
        QVERIFY(script.shown().isEmpty());
    }
    DM = previous;
}

QTEST_MAIN(TstDm)
#include "tst_dm.moc"
