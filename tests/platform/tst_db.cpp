#include "testsupport.h"

#include "DateTime.h"

#include <QDir>
#include <QRandomGenerator>

class TstDb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensFreshDatabase();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
    void createRefusesExistingFile();
    void oneStatementPerText_data();
    void oneStatementPerText();
    void transactionsRollBack();
    void savepointsRollBack();
    void failuresAreTold_data();
    void failuresAreTold();
    void likeAnywhereTakesTextLiterally_data();
    void likeAnywhereTakesTextLiterally();
    void jetCollation_data();
    void jetCollation();
    void queryReadsValuesAsStored();
    void pageCacheFollowsTheFile_data();
    void pageCacheFollowsTheFile();
    void openedFileGetsItsPageCache();
    void logLeftBesideTheFile_data();
    void logLeftBesideTheFile();

private:
    // A small database of its own: one table T(ID, Name).
    struct Scratch {
        QTemporaryDir dir;
        std::unique_ptr<db::Database> db;
        Scratch()
        {
            db = db::Database::create(dir.filePath("t.dat"), "k1");
            db->executeScript("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "Name TEXT COLLATE JET UNIQUE CHECK(length(Name) <= 5))");
        }
        int count() { return db->scalar("SELECT count(*) FROM T").toInt(); }
    };
    // Shared by the read-only cases: L(ID, V) with texts for the LIKE filters.
    Scratch m_shared;
};

void TstDb::initTestCase()
{
    m_shared.db->executeScript("CREATE TABLE L (ID INTEGER PRIMARY KEY, V TEXT COLLATE JET)");
    for (const char *v : {"xaby", "50%ab", "a_b\\ab", "axxb", "o'b"})
        m_shared.db->execute("INSERT INTO L (V) VALUES (?)", {QString::fromUtf8(v)});
}

void TstDb::opensFreshDatabase()
{
    testsupport::ProgramFolder folder;
    QVERIFY(folder.dm->connected());
    QVERIFY(folder.db().tableExists("TPara"));
    QVERIFY(folder.db().tableExists("v_ggpdate"));
    QVERIFY(!folder.db().tableExists("NoSuchTable"));
}

void TstDb::refusesWhatItCannotRead_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("wrong key") << "wrong key";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("random bytes") << "foreign";
    QTest::newRow("plain text") << "text";
}

// A wrong key, a missing file or a file that is no database of ours fails the open;
// a missing file is not created and a foreign one is not touched.
void TstDb::refusesWhatItCannotRead()
{
    QFETCH(QString, situation);
    QTemporaryDir dir;
    const QString path = dir.filePath("DB/ZYDB.dat");
    QDir().mkpath(dir.filePath("DB"));
    QString key = "right";
    if (situation == "wrong key") {
        auto made = db::Database::create(path, "right");
        made->executeScript("CREATE TABLE T (x)");
        key = "wrong";
    } else if (situation == "foreign") {
        QByteArray bytes(8192, '\0');
        QRandomGenerator gen(42);
        for (char &b : bytes)
            b = char(gen.bounded(256));
        testsupport::writeFile(path, bytes);
    } else if (situation == "text") {
        testsupport::writeFile(path, QByteArray("Provider=Microsoft.Jet.OLEDB.4.0;\r\n").repeated(200));
    }
    const QStringList before = QDir(dir.filePath("DB")).entryList(QDir::Files);
    const QByteArray bytes = testsupport::readFile(path);

    QVERIFY_THROWS_EXCEPTION(db::DbError, db::Database::open(path, key));

    QCOMPARE(QDir(dir.filePath("DB")).entryList(QDir::Files), before);
    QCOMPARE(testsupport::readFile(path), bytes);
}

void TstDb::createRefusesExistingFile()
{
    QTemporaryDir dir;
    const QString path = testsupport::writeFile(dir.filePath("x.dat"), "mine");
    QVERIFY_THROWS_EXCEPTION(db::DbError, db::Database::create(path, "k"));
    QCOMPARE(testsupport::readFile(path), QByteArray("mine"));
}

void TstDb::oneStatementPerText_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("one") << "INSERT INTO T (Name) VALUES ('a')" << true;
    QTest::newRow("trailing semicolons") << "INSERT INTO T (Name) VALUES ('a') ; ;\n" << true;
    QTest::newRow("trailing comment") << "INSERT INTO T (Name) VALUES ('a'); -- first of the day" << true;
    QTest::newRow("two") << "INSERT INTO T (Name) VALUES ('a'); DELETE FROM T" << false;
    QTest::newRow("injected") << "INSERT INTO T (Name) VALUES ('a');DROP TABLE T" << false;
    QTest::newRow("after a comment") << "INSERT INTO T (Name) VALUES ('a'); /* x */ DELETE FROM T" << false;
}

// A text with a second statement is refused as a whole: nothing of it runs.
void TstDb::oneStatementPerText()
{
    QFETCH(QString, sql);
    QFETCH(bool, accepted);
    Scratch s;
    if (accepted) {
        QCOMPARE(s.db->execute(sql), 1);
        QCOMPARE(s.count(), 1);
    } else {
        QVERIFY_THROWS_EXCEPTION(db::DbError, s.db->execute(sql));
        QVERIFY_THROWS_EXCEPTION(db::DbError, s.db->query(sql));
        QVERIFY(s.db->tableExists("T"));
        QCOMPARE(s.count(), 0);
    }
}

void TstDb::transactionsRollBack()
{
    Scratch s;
    {
        db::Transaction t(*s.db);
        s.db->execute("INSERT INTO T (Name) VALUES ('a')");
        QVERIFY(s.db->inTransaction());
    }   // not committed
    QVERIFY(!s.db->inTransaction());
    QCOMPARE(s.count(), 0);

    try {
        db::Transaction t(*s.db);
        s.db->execute("INSERT INTO T (Name) VALUES ('a')");
        s.db->execute("INSERT INTO T (Name) VALUES ('A')");   // duplicate: throws
        t.commit();
        QFAIL("duplicate accepted");
    } catch (const db::DbError &e) {
        QVERIFY(e.isUniqueViolation());
    }
    QCOMPARE(s.count(), 0);

    {
        db::Transaction t(*s.db);
        s.db->execute("INSERT INTO T (Name) VALUES ('a')");
        t.commit();
    }
    QCOMPARE(s.count(), 1);
}

// A savepoint per row: a failing row is undone alone, the rest is committed.
void TstDb::savepointsRollBack()
{
    Scratch s;
    db::Transaction t(*s.db);
    const QStringList names{"a", "toolong", "b", "A", "c"};
    QStringList kept;
    for (const QString &name : names) {
        s.db->savepoint("row");
        try {
            s.db->execute("INSERT INTO T (Name) VALUES (?)", {name});
            s.db->release("row");
            kept << name;
        } catch (const db::DbError &) {
            s.db->rollbackTo("row");
        }
    }
    QVERIFY(s.db->inTransaction());
    t.commit();
    QCOMPARE(kept, (QStringList{"a", "b", "c"}));
    QCOMPARE(s.count(), 3);

    // Rolling back to an outer savepoint undoes the inner ones too.
    s.db->begin();
    s.db->savepoint("outer");
    s.db->execute("INSERT INTO T (Name) VALUES ('d')");
    s.db->savepoint("inner");
    s.db->execute("INSERT INTO T (Name) VALUES ('e')");
    s.db->release("inner");
    s.db->rollbackTo("outer");
    s.db->commit();
    QCOMPARE(s.count(), 3);
}

void TstDb::failuresAreTold_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<bool>("constraint");
    QTest::addColumn<bool>("unique");
    QTest::newRow("missing table") << "SELECT * FROM NoSuch" << QVariantList{} << false << false;
    QTest::newRow("missing column") << "SELECT Nope FROM T" << QVariantList{} << false << false;
    QTest::newRow("malformed") << "SELEC Name FROM T" << QVariantList{} << false << false;
    QTest::newRow("parameter count") << "SELECT * FROM T WHERE ID=?" << QVariantList{} << false << false;
    QTest::newRow("too long") << "INSERT INTO T (Name) VALUES (?)" << QVariantList{"123456"} << true << false;
    QTest::newRow("duplicate") << "INSERT INTO T (Name) VALUES (?)" << QVariantList{"KEEP"} << true << true;
}

void TstDb::failuresAreTold()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(bool, constraint);
    QFETCH(bool, unique);
    Scratch s;
    s.db->execute("INSERT INTO T (Name) VALUES ('keep')");
    try {
        s.db->query(sql, db::Params(params.begin(), params.end()));
        QFAIL("no error");
    } catch (const db::DbError &e) {
        QCOMPARE(e.isConstraintViolation(), constraint);
        QCOMPARE(e.isUniqueViolation(), unique);
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(s.count(), 1);
}

void TstDb::likeAnywhereTakesTextLiterally_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("plain, any case") << "AB" << QStringList{"xaby", "50%ab", "a_b\\ab"};
    QTest::newRow("per cent") << "0%" << QStringList{"50%ab"};
    QTest::newRow("underscore") << "a_b" << QStringList{"a_b\\ab"};
    QTest::newRow("backslash") << "\\" << QStringList{"a_b\\ab"};
    QTest::newRow("quote") << "o'b" << QStringList{"o'b"};
}

void TstDb::likeAnywhereTakesTextLiterally()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    QStringList got;
    for (const auto &r : m_shared.db->query("SELECT V FROM L WHERE V LIKE ? ESCAPE '\\' ORDER BY ID",
                                  {db::likeAnywhere(typed)})
                             .rows)
        got << r[0].toString();
    QCOMPARE(got, found);
}

void TstDb::jetCollation_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("case") << "wxm" << "WXM" << 0;
    QTest::newRow("letters") << "a" << "B" << -1;
    QTest::newRow("digits first") << "9" << "a" << -1;
    QTest::newRow("ASCII before Chinese") << "z" << "阿" << -1;
    QTest::newRow("pinyin a-l") << "阿" << "李" << -1;
    QTest::newRow("pinyin w-z") << "王" << "张" << -1;
    QTest::newRow("prefix") << "王" << "王五" << -1;
    QTest::newRow("empty") << "" << "a" << -1;
    QTest::newRow("outside GBK last") << QString(QChar(0x0E01)) << "张" << 1;
    // Texts that share their first bytes: the difference decides, wherever it lies.
    QTest::newRow("equal Chinese") << "杭州广告" << "杭州广告" << 0;
    QTest::newRow("Chinese prefix") << "杭州" << "杭州广告" << -1;
    // 五 E4 BA 94 and 二 E4 BA 8C share two bytes; GBK puts 二 (B6FE) before 五 (CEE5).
    QTest::newRow("inside a character") << "王五" << "王二" << 1;
    // 阿 E9 98 BF and 啊 E5 95 8A: their UTF-8 order is the reverse of the pinyin order.
    QTest::newRow("pinyin, not UTF-8") << "客户啊" << "客户阿" << -1;
    QTest::newRow("case after Chinese") << "杭州abc" << "杭州ABC" << 0;
    QTest::newRow("case decides nothing") << "杭州abd" << "杭州ABC" << 1;
    QTest::newRow("ASCII after a shared prefix") << "杭州Z" << "杭州阿" << -1;
    QTest::newRow("beyond the basic plane") << QString::fromUcs4(U"王\U00020000") << "王五" << 1;
    QTest::newRow("two beyond the basic plane")
        << QString::fromUcs4(U"\U00020001") << QString::fromUcs4(U"\U00020000") << 1;
}

void TstDb::jetCollation()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    QCOMPARE(sign(db::compareJet(a, b)), order);
    QCOMPARE(sign(db::compareJet(b, a)), -order);
    // The engine's UTF-8 gives the same order as the decoded texts.
    QCOMPARE(sign(db::compareJetUtf8(a.toUtf8(), b.toUtf8())), order);
    QCOMPARE(sign(db::compareJetUtf8(b.toUtf8(), a.toUtf8())), -order);
    // Bytes that are not UTF-8 (a cut character, a stray byte) order as their decoded form.
    for (const QByteArray &bad : {QByteArray("\xE4\xBA"), QByteArray("\xFF"), QByteArray("\xC0\x80")}) {
        const QByteArray badA = a.toUtf8() + bad;
        QCOMPARE(sign(db::compareJetUtf8(badA, b.toUtf8())),
                 sign(db::compareJet(QString::fromUtf8(badA), b)));
    }
    // The engine uses the same order.
    QCOMPARE(sign(m_shared.db->scalar("SELECT CASE WHEN ? < ? COLLATE JET THEN -1 WHEN ? = ? COLLATE JET THEN 0 ELSE 1 END",
                            {a, b, a, b})
                      .toInt()),
             order);
}

// A list repeats texts (types, areas, names) that are read once and shared, and has
// columns of texts that seldom repeat; either way every row reads what is stored, an
// empty text stays apart from null, and mixed kinds in one column keep their types.
void TstDb::queryReadsValuesAsStored()
{
    Scratch s;
    s.db->executeScript("CREATE TABLE M (ID INTEGER PRIMARY KEY, Kind TEXT, Code TEXT, Any)");
    QVector<QVector<QVariant>> expected;
    {
        db::Transaction tx(*s.db);
        db::Statement insert(*s.db, "INSERT INTO M (ID, Kind, Code, Any) VALUES (?, ?, ?, ?)");
        for (int i = 1; i <= 3000; ++i) {
            const QVariant kind = i % 11 == 0 ? QVariant() : QVariant(QStringLiteral("类型%1").arg(i % 7));
            const QString empty = QStringLiteral("");
            const QVariant code = QVariant(i % 13 == 0 ? empty : QStringLiteral("G%1").arg(i));
            QVariant any;
            switch (i % 5) {
            case 0: any = QVariant(qint64(i)); break;
            case 1: any = QVariant(i / 4.0); break;
            case 2: any = QVariant(QByteArray("\0b", 3)); break;
            case 3: any = QVariant(QStringLiteral("值%1").arg(i % 3)); break;
            default: break;   // null
            }
            insert.execute({i, kind, code, any});
            expected.append({QVariant(qint64(i)), kind, code, any});
        }
        tx.commit();
    }
    const db::Rows rows = s.db->query("SELECT ID, Kind, Code, Any FROM M ORDER BY ID");
    QCOMPARE(rows.size(), expected.size());
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 4; ++c) {
            const QVariant &got = rows.rows[r][c];
            const QVariant &want = expected[r][c];
            const QString where = QStringLiteral("row %1, column %2").arg(r + 1).arg(rows.columns[c]);
            QVERIFY2(got.typeId() == want.typeId() && got == want, qPrintable(where));
            if (want.typeId() == QMetaType::QString)
                QVERIFY2(!got.toString().isNull(), qPrintable(where));
        }
    }
}

void TstDb::pageCacheFollowsTheFile_data()
{
    QTest::addColumn<qint64>("fileMB");
    QTest::addColumn<qint64>("memoryMB");
    QTest::addColumn<qint64>("expectedKiB");
    QTest::newRow("small file: the least") << qint64(1) << qint64(16384) << qint64(65536);
    QTest::newRow("no file yet") << qint64(0) << qint64(16384) << qint64(65536);
    QTest::newRow("the file and a quarter") << qint64(400) << qint64(16384) << qint64(500 * 1024);
    QTest::newRow("at most 1 GB") << qint64(2048) << qint64(65536) << qint64(1024 * 1024);
    QTest::newRow("at most a quarter of the memory") << qint64(400) << qint64(1024) << qint64(256 * 1024);
    QTest::newRow("memory unknown") << qint64(400) << qint64(0) << qint64(500 * 1024);
}

void TstDb::pageCacheFollowsTheFile()
{
    QFETCH(qint64, fileMB);
    QFETCH(qint64, memoryMB);
    QFETCH(qint64, expectedKiB);
    QCOMPARE(db::pageCacheKiB(fileMB * 1024 * 1024, memoryMB * 1024 * 1024), expectedKiB);
}

void TstDb::openedFileGetsItsPageCache()
{
    // A file of 300 MB (sparse: only its first pages were ever written) gets a cache
    // that holds it; a fixed cache would leave the lists reading pages from the file.
    QTemporaryDir dir;
    const QString path = dir.filePath("big.dat");
    db::Database::create(path, "k1")->executeScript("CREATE TABLE T (ID INTEGER PRIMARY KEY)");
    QFile file(path);
    QVERIFY(file.resize(qint64(300) * 1024 * 1024));
    const auto opened = db::Database::open(path, "k1");
    const qint64 kib = -opened->scalar("PRAGMA cache_size").toLongLong();
    QVERIFY2(kib > 64 * 1024, qPrintable(QString::number(kib)));
}

void TstDb::logLeftBesideTheFile_data()
{
    QTest::addColumn<bool>("cutShort");
    QTest::newRow("whole") << false;
    QTest::newRow("main file cut short") << true;
}

// Another program's write-ahead log, as it leaves it when it is killed: the newest pages,
// past the end of the main file, are in the log. Such a file opens with everything
// committed to it. One whose main file lost pages the log does not hold is refused, and
// the refusal writes nothing: the log is not copied into the file.
void TstDb::logLeftBesideTheFile()
{
    QFETCH(bool, cutShort);
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dat");
    {
        auto other = db::Database::create(dir.filePath("other.dat"), "k1");
        other->executeScript("CREATE TABLE U (ID INTEGER PRIMARY KEY, V TEXT); CREATE TABLE T (ID INTEGER PRIMARY KEY, V TEXT)");
        for (int i = 0; i < 50; ++i)
            other->execute("INSERT INTO U (V) VALUES (?)", {QString(200, QChar('u'))});
        QCOMPARE(other->scalar("PRAGMA journal_mode = WAL").toString(), QString("wal"));
        other->executeScript("PRAGMA wal_autocheckpoint = 0");
        other->begin();
        for (int i = 0; i < 200; ++i)
            other->execute("INSERT INTO T (V) VALUES (?)", {QString(200, QChar('t'))});
        other->commit();
        QVERIFY(QFile::copy(dir.filePath("other.dat"), path));
        QVERIFY(QFile::copy(dir.filePath("other.dat-wal"), path + "-wal"));
    }
    QVERIFY(QFileInfo(path + "-wal").size() > QFileInfo(path).size());
    if (cutShort) {
        QFile main(path);
        QVERIFY(main.resize(main.size() / 2));   // pages of U, which only the main file holds
    }
    const QByteArray mainBytes = testsupport::readFile(path);
    const QByteArray logBytes = testsupport::readFile(path + "-wal");

    if (cutShort) {
        QVERIFY_THROWS_EXCEPTION(db::DbError, db::Database::open(path, "k1"));
        QCOMPARE(testsupport::readFile(path), mainBytes);
        QCOMPARE(testsupport::readFile(path + "-wal"), logBytes);
        return;
    }
    std::unique_ptr<db::Database> opened;
    try {
        opened = db::Database::open(path, "k1");
    } catch (const db::DbError &e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(opened->scalar("SELECT count(*) FROM T").toInt(), 200);
    QCOMPARE(opened->scalar("SELECT count(*) FROM U").toInt(), 50);
    QVERIFY(opened->integrityOk());
}

QTEST_MAIN(TstDb)
#include "tst_db.moc"
