#include "testsupport.h"

#include "RowStore.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

// The compact rows of a result, or of rows made by code: every value reads back as the
// engine gives it, across the chunks a long result is kept in, and cells order as the
// database orders them.
class TstRowStore : public QObject {
    Q_OBJECT
private slots:
    void valuesReadBackAsStored_data();
    void valuesReadBackAsStored();
    void cellsOrderAsTheDatabase();
};

namespace {

struct Scratch {
    QTemporaryDir dir;
    std::unique_ptr<db::Database> db;
    Scratch()
    {
        db = db::Database::create(dir.filePath("t.dat"), "k");
        db->executeScript("CREATE TABLE M (ID INTEGER PRIMARY KEY, Any, T TEXT COLLATE JET)");
    }
};

QVariant anyValue(int i, QRandomGenerator &rnd)
{
    switch (rnd.bounded(7)) {
    case 0: return QVariant(qint64(rnd.bounded(2000000)) - 1000000);
    case 1: return QVariant(rnd.bounded(100000) / 7.0);
    case 2: return QVariant(QByteArray("\0b\xff", 3));
    case 3: return QVariant(QStringLiteral("值%1 é").arg(i % 17));
    case 4: return QVariant(QString(QLatin1String("")));   // an empty text is not a null
    case 5: return QVariant(QString(rnd.bounded(300), QLatin1Char('x')));
    default: return QVariant();
    }
}

RowStore readAll(db::Database &d, const QString &sql)
{
    db::Statement st(d, sql);
    st.bind({});
    return RowStore::read(st);
}

}  // namespace

void TstRowStore::valuesReadBackAsStored_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("the first chunk growing") << 700;
    QTest::newRow("several chunks") << 9000;
}

void TstRowStore::valuesReadBackAsStored()
{
    QFETCH(int, rows);
    Scratch s;
    QRandomGenerator rnd(17);
    {
        db::Transaction tx(*s.db);
        db::Statement insert(*s.db, "INSERT INTO M (ID, Any, T) VALUES (?, ?, ?)");
        for (int i = 1; i <= rows; ++i)
            insert.execute({i, anyValue(i, rnd), i % 5 ? QVariant(QStringLiteral("G%1").arg(i)) : QVariant()});
        tx.commit();
    }
    const QString sql = QStringLiteral("SELECT ID, Any, T FROM M ORDER BY ID");
    const db::Rows expected = s.db->query(sql);
    const RowStore store = readAll(*s.db, sql);
    QCOMPARE(store.columns(), expected.columns);
    QCOMPARE(store.rowCount(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        for (int c = 0; c < 3; ++c) {
            const QVariant got = store.value(r, c);
            const QVariant &want = expected.rows[r][c];
            const QString where = QStringLiteral("row %1, column %2").arg(r + 1).arg(c);
            QVERIFY2(got.typeId() == want.typeId() && got == want, qPrintable(where));
            if (want.typeId() == QMetaType::QString)
                QVERIFY2(!got.toString().isNull(), qPrintable(where));
        }
    }
    QVERIFY(!store.value(rows, 0).isValid());
    QVERIFY(!store.value(0, 3).isValid());

    // The same rows made by code read back the same (byte values aside: code makes none).
    RowStore::Builder builder(expected.columns);
    for (const auto &row : expected.rows) {
        builder.addRow();
        for (int c = 0; c < 3; ++c) {
            if (row[c].typeId() == QMetaType::LongLong)
                builder.setInteger(c, row[c].toLongLong());
            else if (row[c].typeId() == QMetaType::Double)
                builder.setReal(c, row[c].toDouble());
            else if (row[c].typeId() == QMetaType::QString)
                builder.setText(c, row[c].toString().toUtf8());
        }
    }
    const RowStore made = builder.finish();
    QCOMPARE(made.rowCount(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        for (int c = 0; c < 3; ++c)
            if (expected.rows[r][c].typeId() != QMetaType::QByteArray)
                QVERIFY2(made.value(r, c) == store.value(r, c) && made.type(r, c) == store.type(r, c),
                         qPrintable(QStringLiteral("made: row %1, column %2").arg(r + 1).arg(c)));

    // With a limit: the first rows, and whether the statement had more.
    for (const int limit : {rows / 2, rows}) {
        db::Statement st(*s.db, sql);
        st.bind({});
        bool complete = false;
        const RowStore part = RowStore::read(st, limit, &complete);
        QCOMPARE(part.rowCount(), limit);
        QCOMPARE(complete, limit == rows);
        if (limit > 0)
            QCOMPARE(part.value(limit - 1, 0), expected.rows[limit - 1][0]);
    }
}

void TstRowStore::cellsOrderAsTheDatabase()
{
    // Mixed kinds and texts that the collation orders apart from their bytes: letters
    // without case, GBK order for Chinese (东 before 西), ASCII before Chinese.
    Scratch s;
    const QVariantList values = {QVariant(), 3, 2.5, -7, QStringLiteral("西区"), QStringLiteral("东区"),
                                 QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a1"), QByteArray("z"),
                                 QByteArray("a"), QStringLiteral("东"), QStringLiteral("Zone"), 1e9};
    for (int i = 0; i < values.size(); ++i)
        s.db->execute("INSERT INTO M (ID, Any, T) VALUES (?, ?, ?)", {i, values[i], values[i]});
    for (const char *column : {"Any", "T"}) {
        // The column T carries the text collation; Any sorts texts by it through the
        // same comparison (the store does not know a column's declared collation).
        const RowStore store = readAll(*s.db, QStringLiteral("SELECT %1 FROM M ORDER BY ID").arg(column));
        const db::Rows ordered = s.db->query(
            QStringLiteral("SELECT ID FROM M ORDER BY %1 COLLATE JET, ID").arg(column));
        for (int i = 0; i + 1 < ordered.size(); ++i) {
            const int a = int(ordered.rows[i][0].toLongLong());
            const int b = int(ordered.rows[i + 1][0].toLongLong());
            QVERIFY2(store.compare(a, b, 0) <= 0, qPrintable(QStringLiteral("%1: %2 before %3").arg(column).arg(a).arg(b)));
            QCOMPARE(store.compare(b, a, 0), -store.compare(a, b, 0));
        }
    }
}

QTEST_MAIN(TstRowStore)
#include "tst_rowstore.moc"
