// Bare names: what a name read from the database, an archive or an update list may be
// before it is joined onto its folder.
#include "Paths.h"

#include <QTest>

// Each slot pair is data-driven: the `_data` method adds one row per case, and the slot of the
// same name runs once per row with the values fetched by column name.
class TstPaths : public QObject {
    Q_OBJECT
private slots:
    void bareNames_data();
    void bareNames();
    void timeStampedNames_data();
    void timeStampedNames();
};

// Three rows are accepted; the rejected ones cover the empty name, the two dot names, either
// separator, a drive prefix and control characters from the C0 range, DEL and the C1 range.
void TstPaths::bareNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bare");
    QTest::newRow("plain") << QStringLiteral("GGPStu.txt") << true;
    QTest::newRow("chinese") << QStringLiteral("合同扫描件.pdf") << true;
    QTest::newRow("inner blank") << QStringLiteral("a b.doc") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("backslash") << QStringLiteral("..\\x") << false;
    QTest::newRow("drive") << QStringLiteral("C:x") << false;
    QTest::newRow("line feed") << QStringLiteral("a\nb.txt") << false;
    QTest::newRow("carriage return") << QStringLiteral("a\rb.txt") << false;
    QTest::newRow("tab") << QStringLiteral("\ta.txt") << false;
    // Built from QChar values so that the control character sits between two ordinary letters.
    QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
    QTest::newRow("delete") << QStringLiteral("a\x7f.txt") << false;
    QTest::newRow("next line (C1)") << QString(QStringLiteral("a") + QChar(0x85) + QStringLiteral("b")) << false;
}

void TstPaths::bareNames()
{
    QFETCH(QString, name);
    QFETCH(bool, bare);
    // The two calls must agree. joinBare gives an empty string exactly for the rejected names, so
    // a caller can test the joined result alone.
    QCOMPARE(paths::isBareName(name), bare);
    QCOMPARE(paths::joinBare(QStringLiteral("/data/DB"), name).isEmpty(), !bare);
}

void TstPaths::timeStampedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stamped");
    QTest::newRow("with extension") << QStringLiteral("20240315140509.pdf") << true;
    QTest::newRow("dotted extension") << QStringLiteral("20240315140509.d.e") << true;
    // Fourteen digits with no point pass, but fourteen digits followed by a bare point fail.
    QTest::newRow("no extension") << QStringLiteral("20240315140509") << true;
    QTest::newRow("point only") << QStringLiteral("20240315140509.") << false;
    QTest::newRow("13 digits") << QStringLiteral("2024031514050.pdf") << false;
    QTest::newRow("letter") << QStringLiteral("2024031514050x.pdf") << false;
    // The first character is a fullwidth digit and the row must fail, so only ASCII 0 to 9 count
    // as digits.
    QTest::newRow("wide digits") << QStringLiteral("２0240315140509.pdf") << false;
    QTest::newRow("line break") << QStringLiteral("20240315140509.p\ndf") << false;
    QTest::newRow("layout file") << QStringLiteral("GGPStu.txt") << false;
}

void TstPaths::timeStampedNames()
{
    QFETCH(QString, name);
    QFETCH(bool, stamped);
    QCOMPARE(paths::isTimeStampedName(name), stamped);
}

QTEST_GUILESS_MAIN(TstPaths)
#include "tst_paths.moc"
