// The data module: the forgiving look-ups, the list filler, the parameter row and
// the start-up failure.
#include "testsupport.h"

#include "uPub.h"
#include "uSchema.h"

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace {

// The exact text the start-up failure must show; startupFailure compares the whole list of shown
// texts against this one entry.
const QString kStartupMessage = QString::fromUtf8(kDbOpenFailedMessage);

// Every file under a folder with its bytes: shows that nothing was written.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    // Keyed by full path, so a file that is added, removed or changed anywhere under the folder,
    // hidden ones included, makes two snapshots differ.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, testsupport::readFile(path));
    }
    return files;
}

}  // namespace

// One program folder serves the whole case, and initTestCase adds the rows the look-up tests count
// on. The tests that build their own TDM clear the global DM first and put it back afterwards.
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
    void upgradeShowsProgress();

private:
    // Direct writes and checks go through the folder's own connection rather than through DM.
    db::Database &db() { return m_folder->db(); }
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
};

void TstDm::initTestCase()
{
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    // DM is expected to be set and connected once the folder exists.
    QVERIFY(DM && DM->connected());
    db::Transaction t(db());
    db().execute("INSERT INTO TDepart (DepartName) VALUES ('销售部')");
    db().execute("INSERT INTO TContract (BillID, SalerID, Total) VALUES ('C202401010001', 7, 0.1)");
    // A sum rather than a literal, so the stored Total carries the rounding of 0.1 + 0.2 that the
    // '15 digits' row reads back.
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
    // Parameters bind to the question marks in order. A count with no match still gives one row,
    // which reads as 0.
    QTest::newRow("count none") << "Select count(*) from TContract where SalerID=?" << QVariantList{99} << "0";
    QTest::newRow("count") << "Select count(*) from TContract where SalerID=?" << QVariantList{7} << "1";
    // As a double, Total is about 0.30000000000000004; the expected "0.3" shows the text does not
    // carry the full double.
    QTest::newRow("15 digits") << "select Total from TContract" << QVariantList{} << "0.3";
    // A real with no fraction reads without a decimal point.
    QTest::newRow("whole real") << "select 5.0" << QVariantList{} << "5";
    QTest::newRow("max") << "Select Max(BillID) from TContract Where BillID Like ?" << QVariantList{"C20240101%"}
                         << "C202401010001";
    // Max over no rows gives one NULL row, which reads as empty text like the 'null' row.
    QTest::newRow("max of nothing") << "Select Max(BillID) from TContract Where BillID Like 'C1999%'"
                                    << QVariantList{} << "";
    // A ten-digit value comes back with all its digits.
    QTest::newRow("version stamp") << "Select ClientVer from TPara" << QVariantList{} << "2026121201";
    QTest::newRow("malformed") << "selec DepartName frm TDepart" << QVariantList{} << "";
    QTest::newRow("missing table") << "select * from NoSuch" << QVariantList{} << "";
    // The quote inside 'o'b' ends the literal early, so the statement cannot be parsed.
    QTest::newRow("quote in text") << "select count(*) from TGGP where MideaType like '%o'b%'" << QVariantList{}
                                   << "";
    // "select 1" alone would give "1"; the expected empty text means the second statement makes
    // the whole call fail.
    QTest::newRow("two statements") << "select 1; delete from TDepart" << QVariantList{} << "";
    QTest::newRow("missing parameter") << "select DepartName from TDepart where ID=?" << QVariantList{} << "";
}

// One value as text; every failure reads as empty text and shows nothing.
void TstDm::getDataBySQL()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QString, expected);
    // Script records any message box instead of showing it; none may appear, even for the failing
    // rows.
    dlg::Script script;
    QCOMPARE(DM->GetDataBySQL(sql, db::Params(params.begin(), params.end())), expected);
    QCOMPARE(script.shown().size(), 0);
    // TDepart still holding its single row shows that no row's statement changed data, the 'two
    // statements' delete in particular.
    QCOMPARE(db().scalar("select count(*) from TDepart").toInt(), 1);
}

void TstDm::getDataBySQLToItems_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QStringList>("expected");
    // Ordered by ID, the rows come back in the order initTestCase inserted them.
    const QString types = "Select MideaType from TGGP order by ID";
    QTest::newRow("skips empty and null, keeps duplicates")
        << types << true << QStringList{"灯箱", "Billboard", "灯箱"};
    QTest::newRow("appends without clearFirst") << types << false << QStringList{"old", "灯箱", "Billboard", "灯箱"};
    // With NULL and the empty text dropped, each remaining type appears once.
    QTest::newRow("distinct, ordered") << "Select Distinct MideaType from TGGP Order by MideaType" << true
                                       << QStringList{"Billboard", "灯箱"};
    QTest::newRow("no rows empties the list") << "Select MideaType from TGGP where ID<0" << true << QStringList{};
    QTest::newRow("numbers as text") << "Select ID from TDepart" << true << QStringList{"1"};
    // These three failure rows ask for clearFirst yet expect 'old', so the list is emptied only
    // after the query has succeeded.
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
    // The list starts with 'old' so that both appending and keeping can be seen.
    QStringList items{"old"};
    DM->GetDataBySQLToItems(sql, items, clearFirst);
    QCOMPARE(items, expected);
    QCOMPARE(script.shown().size(), 0);
    // The five set-up rows are all still there, so the appended delete never ran.
    QCOMPARE(db().scalar("select count(*) from TGGP").toInt(), 5);
}

// The checked forms tell a failure from an empty answer.
void TstDm::checkedFormsThrow()
{
    // No row gives a null value and an empty list, while a missing table throws DbError. The
    // forgiving look-ups give empty text for both cases.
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
    // reopenPara reads the row again, and only then does the new name show.
    DM->reopenPara();
    QCOMPARE(DM->paraValue("EntName").toString(), QStringLiteral("户外传媒"));
    // Puts EntName back to NULL and rereads it, so later tests see the row as start-up left it.
    db().execute("UPDATE TPara SET EntName=NULL");
    DM->reopenPara();
}

void TstDm::startupFailure_data()
{
    QTest::addColumn<QString>("situation");
    // 'missing' matches no branch below, so no database file is written at all.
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
    // Both the value and whether it was set are kept, so an unset variable goes back to unset
    // rather than to an empty value.
    const bool hadKey = qEnvironmentVariableIsSet("QUILVANE_DB_PASSWORD");
    // The guard runs on every exit, including the early return of a failed QCOMPARE, so later
    // tests get back the program path and the key.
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
        // A database made with the configured key; the variable then names another key for the
        // start-up.
        db::Database::create(file, db::Database::configuredKey())->executeScript("CREATE TABLE TPara (x)");
        qputenv("QUILVANE_DB_PASSWORD", "not-the-key");
    } else if (situation == "foreign") {
        // 4096 bytes from a fixed seed, giving the same content on every run.
        QByteArray bytes(4096, '\0');
        QRandomGenerator gen(7);
        for (char &b : bytes)
            b = char(gen.bounded(256));
        testsupport::writeFile(file, bytes);
    } else if (situation == "no TPara") {
        // A readable database that has no TPara table.
        db::Database::create(file, db::Database::configuredKey())->executeScript("CREATE TABLE TGGP (ID)");
    }
    // Taken after the set-up, so any later difference comes from the start-up.
    const auto before = snapshot(dir.path());

    TDM *previous = DM;
    // Cleared so that the TDM below can take the global slot; the check right after its
    // construction confirms it did.
    DM = nullptr;
    {
        // The scratch database sits at DB/ZYDB.dat under this path.
        AppPath = dir.path() + "/";
        dlg::Script script;
        TDM dm;
        QCOMPARE(DM, &dm);
        // Create must not throw: the failure shows as one message and leaves the module
        // unconnected.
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
        // The count is still one, so the look-ups above added no message.
        QCOMPARE(script.shown().size(), 1);
    }
    // Restored only after dm is destroyed at the end of the block, and the snapshot is compared
    // after that as well.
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
        // DatabaseReady is called straight after StartOpening, while the open may still be
        // running. Once it returns true, the open must be over.
        dm.StartOpening();
        QVERIFY(DatabaseReady());
        QVERIFY(!dm.opening());
        QVERIFY(dm.connected());
        // The parameter row has been read by the time the open is over.
        QCOMPARE(dm.paraValue("SHHintDays").toInt(), 10);
        QVERIFY(script.shown().isEmpty());
    }
    DM = previous;
}

// The first start after an install brings a large first-release file up to date: a box
// over the window says so, without 取消, and the window's events go on meanwhile.
void TstDm::upgradeShowsProgress()
{
    TDM *previous = DM;
    const QString shared = AppPath;
    // DM and AppPath come back on every exit, because a failed check returns early.
    const auto restore = qScopeGuard([&] {
        DM = previous;
        AppPath = shared;
    });
    DM = nullptr;
    testsupport::ProgramFolder folder(false);
    testsupport::useReleasedDatabase(folder, QStringLiteral("ZYDB-2026121201.dat"));
    // A second connection, opened before any TDM exists, fills the file and later holds it.
    auto reader = db::Database::open(folder.file("DB/ZYDB.dat"), db::Database::configuredKey());
    // 50000 detail lines under 5000 contracts, one contract for every ten lines.
    const int lines = 50000;
    {
        db::Transaction t(*reader);
        db::Statement contract(*reader, QStringLiteral("INSERT INTO TContract (BillID, ClientID, RecDate, PubStart, "
                                                       "PubEnd, Total) VALUES (?, 1, ?, ?, ?, 100)"));
        db::Statement line(*reader, QStringLiteral("INSERT INTO TContractDetail (MainID, GGPID, GGPCode, Total) "
                                                   "VALUES (?, ?, 'A-01', 10)"));
        qint64 contractID = 0;
        for (int i = 0; i < lines; ++i) {
            if (i % 10 == 0) {
                // BillIDs are C followed by twelve zero-padded digits (C000000000000 for i=0).
                // Dates cycle over 700 values, and the end date is 30 after the start.
                contract.execute({QStringLiteral("C%1").arg(i, 12, 10, QLatin1Char('0')), 46000 + i % 700,
                                  46000 + i % 700, 46030 + i % 700});
                contractID = reader->lastInsertId();
            }
            // Each line refers to the contract inserted last, and GGPID alternates between 1 and
            // 2.
            line.execute({contractID, 1 + i % 2});
        }
        t.commit();
    }
    // A reader holds the file until the box has been seen, so the upgrade cannot end
    // before; only a live window lets the test let go of it.
    reader->executeScript(QStringLiteral("BEGIN"));
    // The count runs inside the open transaction, so this connection has read the file and keeps
    // its hold until COMMIT.
    reader->scalar(QStringLiteral("SELECT count(*) FROM TBuy"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quilvane管理系统"));
    window.resize(800, 600);
    window.show();
    // The box is expected over this window, so it is made the active one.
    QApplication::setActiveWindow(&window);
    QString label;
    // Starts true, so the check on the cancel button also fails if no box is ever seen.
    bool cancelShown = true;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QProgressDialog *>(w);
            // Only the first visible progress box counts; once its label is taken, later ticks do
            // nothing.
            if (!box || !box->isVisible() || !label.isEmpty())
                continue;
            label = box->labelText();
            const QPushButton *cancel = box->findChild<QPushButton *>();
            // A missing push button and a hidden one both count as no cancel button.
            cancelShown = cancel && cancel->isVisible();
            testsupport::grabIfAsked(box, QStringLiteral("upgrade-progress.png"));
            // Releasing the reader lets the upgrade finish, so the upgrade can finish only after
            // the box has been recorded.
            reader->executeScript(QStringLiteral("COMMIT"));
        }
    });
    // Ticks every 10 ms. They fire only while events are processed during the opening, which is
    // how the test sees the window stay live.
    timer.start(10);
    dlg::Script script;
    TDM dm;
    dm.StartOpening();
    dm.FinishOpening();
    timer.stop();
    // If the box never showed, the reader still holds its transaction; commit it so the checks
    // below can read the file.
    if (label.isEmpty())
        reader->executeScript(QStringLiteral("COMMIT"));
    QCOMPARE(label, QStringLiteral("正在将数据库升级到本版本软件的格式，请稍候……"));
    QVERIFY(!cancelShown);
    QVERIFY(script.texts().isEmpty());
    QVERIFY(dm.connected());
    db::Database &d = dm.ADOLocal();
    // The upgraded file has to carry the current schema version.
    QCOMPARE(schema::version(d), schema::kSchemaVersion);
    QCOMPARE(testsupport::count(d, QStringLiteral("SELECT count(*) FROM TGGPBooking")), qint64(lines + 1));
}

QTEST_MAIN(TstDm)
#include "tst_dm.moc"
