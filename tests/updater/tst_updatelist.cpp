// The parsers of outside bytes: the update list, its selection rule, entry texts and
// the GO splitter of update scripts; and the fuzz entry point over the fixtures.
#include "Gbk.h"
#include "UpdateList.h"
#include "UpdateSettings.h"
#include "UpdateSignature.h"

#include <QDir>
#include <QtTest>

// The fuzz entry point takes a pointer and a length. It is declared here so the test can call it
// directly with the bytes of the fixture files, as fuzzEntryOverFixtures does below.
void fuzzUpdateParsers(const uint8_t *data, size_t size);

using namespace update;

namespace {

// Each non-empty line of the list ended with a hash and a size, as the signing tool does.
QByteArray hashed(const QByteArray &list)
{
    QByteArray out;
    for (const QByteArray &line : list.split('\n'))
        out += line.isEmpty() ? QByteArray("\n") : line + '\t' + QByteArray(64, 'a') + "\t12\n";
    // split gives one more piece than there are line breaks, so the last piece adds a newline too
    // many. Chopping it keeps the input's breaks: "x\n" becomes "x\t" + 64 'a' + "\t12\n", and
    // "\nL\n\n\n" keeps its blank lines around the hashed L.
    out.chop(1);
    return out;
}

}  // namespace

// Data-driven checks of the update list parser and its selection, the entry parser, the GO batch
// splitter and GBK decoding of scripts, detached signatures, server address and key settings, and
// the fuzz entry over every fixture.
class TestUpdateList : public QObject {
    Q_OBJECT
private slots:
    void selection_data();
    void selection();
    void listRefusals_data();
    void listRefusals();
    void listLines();
    void entries_data();
    void entries();
    void goSplitter_data();
    void goSplitter();
    void scriptNotGbk();
    void signatures();
    void settings_data();
    void settings();
    void fuzzEntryOverFixtures();
};

void TestUpdateList::selection_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("installed");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("newest");

    // The stamps rise line by line, so the rows below can place the installed version before,
    // between or after them.
    const QByteArray list = "2024010100[SQL]a.sql\ta1.sql\n"
                            "2024020100[CLIENT]x\tx2\n"
                            "2024030100[CLIENT]y\ty3\n";
    // With no installed version every line is newer; the selection walks from the last line to the
    // first, so y (2024030100) comes before x and a.
    QTest::newRow("empty installed version selects all, last line first")
        << list << QByteArray() << QStringList{"[CLIENT]y\ty3", "[CLIENT]x\tx2", "[SQL]a.sql\ta1.sql"}
        << "2024030100";
    QTest::newRow("older entries are left out") << list << QByteArray("2024020100")
                                                << QStringList{"[CLIENT]y\ty3"} << "2024030100";
    QTest::newRow("all equal or older: nothing") << list << QByteArray("2024030100") << QStringList() << "2024030100";
    QTest::newRow("installed newer than the list keeps its version")
        << list << QByteArray("2099010100") << QStringList() << "2099010100";
    // "20240101" is a prefix of the stamp "2024010100" and counts as older, so the entry is still
    // selected and the stamp becomes newest.
    QTest::newRow("an installed version that a stamp begins with is smaller")
        << QByteArray("2024010100[SQL]a\tb\n") << QByteArray("20240101") << QStringList{"[SQL]a\tb"} << "2024010100";
    QTest::newRow("an installed version of letters is greater than any stamp")
        << QByteArray("2024010100[SQL]a\tb\n") << QByteArray("V1") << QStringList() << "V1";
    // Walking from the end, [SQL]a at 2024030100 is met first; the copy at 2024010100 is then
    // passed over, which leaves the order a, c.
    QTest::newRow("a repeated entry is taken once, the one nearest the end")
        << QByteArray("2024010100[SQL]a\tb\n2024020100[CLIENT]c\td\n2024030100[SQL]a\tb\n") << QByteArray("2023")
        << QStringList{"[SQL]a\tb", "[CLIENT]c\td"} << "2024030100";
    // A repeat is judged on the whole entry text, local and remote name, so p\tp1 and p\tp2 are
    // both kept.
    QTest::newRow("same local name, different remote names: both")
        << QByteArray("2024010100[CLIENT]p\tp1\n2024020100[CLIENT]p\tp2\n") << QByteArray()
        << QStringList{"[CLIENT]p\tp2", "[CLIENT]p\tp1"} << "2024020100";
    QTest::newRow("empty lines are passed over") << QByteArray("\n2024010100[SQL]a\tb\n\n\n") << QByteArray()
                                                  << QStringList{"[SQL]a\tb"} << "2024010100";
}

void TestUpdateList::selection()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, installed);
    QFETCH(QStringList, selected);
    QFETCH(QString, newest);
    // The rows are written without hashes and passed through hashed(), because a line with no hash
    // and size is refused (see "without hashes" below).
    const ParsedList parsed = parseUpdateList(hashed(list));
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    const Selection s = selectEntries(parsed.lines, installed);
    QStringList got;
    for (const ListLine &line : s.entries)
        got << QString::fromLatin1(line.entry);
    QCOMPARE(got, selected);
    QCOMPARE(QString::fromLatin1(s.newest), newest);
}

void TestUpdateList::listRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");   // a part of the message; empty: accepted

    QTest::newRow("empty list") << QByteArray() << "";
    // Chinese names in GBK double-byte codes must parse. hashed() appends only ASCII, so the GBK
    // bytes stay untouched.
    QTest::newRow("GBK Chinese names") << hashed(gbk::encode(QStringLiteral("2024010100[CLIENT]帮助.htm\t帮助.htm\n")))
                                       << "";
    QTest::newRow("without hashes: signed the old way") << QByteArray("2024010100[SQL]a\tb\n") << "旧的方式";
    QTest::newRow("hash too short") << QByteArray("2024010100[SQL]a\tb\tabc\t12\n") << "旧的方式";
    QTest::newRow("size not a number") << QByteArray("2024010100[SQL]a\tb\t") + QByteArray(64, 'a') + "\tx\n"
                                       << "大小不是数字";
    QTest::newRow("size over the bound") << QByteArray("2024010100[SQL]a\tb\t") + QByteArray(64, 'a') + "\t999999999999\n"
                                         << "过大";
    QTest::newRow("stamp of nine digits") << hashed("202401010[SQL]a\tb\n") << "版本号";
    QTest::newRow("stamp with blanks") << hashed("9         [SQL]a\tb\n") << "版本号";
    // Nine digits and then a GBK double-byte character: the tenth byte of the stamp is the
    // character's lead byte, not a digit.
    QTest::newRow("stamp split in a character") << hashed("202401010\xB0\xA1[SQL]a\tb\n") << "版本号";
    QTest::newRow("short line") << QByteArray("short\n") << "版本号";
    QTest::newRow("other tag") << hashed("2024010100[DOC]a\tb\n") << "更新条目";
    QTest::newRow("no tag") << hashed("2024010100a\tb\n") << "更新条目";
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF" "2024010100[SQL]a\tb\n") << "GBK";
    // The byte array is built with an explicit size of 6 so the NUL bytes are kept; built from the
    // literal alone, it would stop at the first NUL.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE" "2\0" "0\0", 6) << "GBK";
    QTest::newRow("NUL bytes") << QByteArray("2024010100[SQL]a\0\tb\n", 20) << "GBK";
    QTest::newRow("broken double-byte code") << QByteArray("2024010100[SQL]\x80\tb\n") << "GBK";
    QTest::newRow("lead byte at the end") << QByteArray("2024010100[SQL]a\tb\xB0") << "GBK";
    // One line of about a million bytes is refused as too long; its message is distinct from the
    // size limit of the whole list.
    QTest::newRow("a line of 1 MB") << QByteArray("2024010100[SQL]a\t") + QByteArray(1000 * 1000, 'x') << "过长";
    // 2000 newlines repeated 600 times give 1,200,000 bytes. That is over 1 MiB (1,048,576), so
    // the list is refused for its size although every line is empty.
    QTest::newRow("a list over 1 MiB") << QByteArray(2000, '\n').repeated(600) << "过大";
}

void TestUpdateList::listRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const ParsedList parsed = parseUpdateList(bytes);
    if (reason.isEmpty()) {
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    } else {
        QVERIFY(!parsed.ok());
        QVERIFY2(parsed.error.contains(reason), qPrintable(parsed.error));
        // A refused list carries no lines at all, not the ones read before the fault.
        QVERIFY(parsed.lines.isEmpty());
    }
}

void TestUpdateList::listLines()
{
    // The hash mixes the cases "F" and "f", so hex digits of either case are accepted; it is
    // compared as decoded bytes.
    const QByteArray hash = QByteArray(62, '0') + "Ff";
    // The lines end in CRLF, then in a lone CR, then in nothing at the end. The hash and size are
    // taken from the last two TAB fields, so "d\te" stays whole in the entry; a size of 0 is
    // accepted.
    const ParsedList parsed = parseUpdateList("2024010100[SQL]a\tb\t" + hash + "\t7\r\n2024010101[sql]c\td\te\t" + hash
                                              + "\t0\r2024010102[CLIENT]x\ty\t" + hash + "\t12");
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    QCOMPARE(parsed.lines.size(), 3);
    QCOMPARE(parsed.lines[0].entry, QByteArray("[SQL]a\tb"));
    QCOMPARE(parsed.lines[0].size, 7);
    QCOMPARE(parsed.lines[0].sha256, QByteArray::fromHex(hash));
    QCOMPARE(parsed.lines[1].stamp, QByteArray("2024010101"));
    QCOMPARE(parsed.lines[1].entry, QByteArray("[sql]c\td\te"));   // the remote name keeps its TAB
    QCOMPARE(parsed.lines[2].size, 12);
}

void TestUpdateList::entries_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote");

    QTest::newRow("program file") << QByteArray("[CLIENT]POrvex\tPOrvex_2") << int(Kind::Client) << true << "POrvex"
                                  << "POrvex_2";
    QTest::newRow("script") << QByteArray("[SQL]a.sql\tb.sql") << int(Kind::Sql) << true << "a.sql" << "b.sql";
    // A tag that is not all upper case still gives the kind, but applied is false.
    QTest::newRow("lower-case tag: downloaded, not applied") << QByteArray("[client]a\tb") << int(Kind::Client)
                                                             << false << "a" << "b";
    QTest::newRow("mixed-case sql") << QByteArray("[Sql]a\tb") << int(Kind::Sql) << false << "a" << "b";
    QTest::newRow("remote name keeps its TABs") << QByteArray("[SQL]a\tb\tc") << int(Kind::Sql) << true << "a"
                                                << "b\tc";
    QTest::newRow("GBK name") << gbk::encode(QStringLiteral("[CLIENT]帮助.htm\t帮助1.htm")) << int(Kind::Client)
                              << true << QStringLiteral("帮助.htm") << QStringLiteral("帮助1.htm");
    // Unknown or malformed entries give Kind::None with empty names, not an error.
    QTest::newRow("other tag") << QByteArray("[DOC]a\tb") << int(Kind::None) << false << "" << "";
    QTest::newRow("no TAB") << QByteArray("[SQL]a b") << int(Kind::None) << false << "" << "";
    QTest::newRow("no bracket") << QByteArray("SQL a\tb") << int(Kind::None) << false << "" << "";
    QTest::newRow("TAB before the bracket") << QByteArray("[SQL\t]a") << int(Kind::None) << false << "" << "";
    QTest::newRow("empty") << QByteArray() << int(Kind::None) << false << "" << "";
}

void TestUpdateList::entries()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    QFETCH(bool, applied);
    QFETCH(QString, local);
    QFETCH(QString, remote);
    const Entry e = parseEntry(text);
    QCOMPARE(int(e.kind), kind);
    QCOMPARE(e.applied, applied);
    QCOMPARE(e.localName, local);
    QCOMPARE(e.remoteName, remote);
}

void TestUpdateList::goSplitter_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("batches");

    // Every line in a batch ends in CRLF whatever the input used, as the LF rows show.
    QTest::newRow("GO ends a batch") << "a\r\nGO\r\nb\r\n" << QStringList{"a\r\n", "b\r\n"};
    QTest::newRow("go in lower case, Go with blanks and tabs")
        << "a\ngo\nb\n  Go \t\nc" << QStringList{"a\r\n", "b\r\n", "c\r\n"};
    QTest::newRow("last batch without a line break") << "a\r\nGO\r\nb" << QStringList{"a\r\n", "b\r\n"};
    QTest::newRow("ends in GO: nothing more") << "a\r\nb\r\nGO\r\n" << QStringList{"a\r\nb\r\n"};
    QTest::newRow("GO inside a string does not split") << "select 'GO'\nGO\n" << QStringList{"select 'GO'\r\n"};
    // Only a line holding GO alone, in any case and with blanks or tabs around it, ends a batch;
    // anything more on the line keeps it as text.
    QTest::newRow("GO; is not a GO line") << "a\nGO;\nb" << QStringList{"a\r\nGO;\r\nb\r\n"};
    QTest::newRow("GOTO is not a GO line") << "GOTO x\nGO" << QStringList{"GOTO x\r\n"};
    // Batches holding nothing but blanks are dropped, so leading GO lines and a blank batch give
    // only "a\r\n".
    QTest::newRow("blank batches do nothing") << "GO\r\nGO\r\n  \r\nGO\r\na" << QStringList{"a\r\n"};
    QTest::newRow("empty script") << "" << QStringList();
    QTest::newRow("lines in a batch keep their order and blanks")
        << "  create table T(\n  x int)\nGO" << QStringList{"  create table T(\r\n  x int)\r\n"};
}

void TestUpdateList::goSplitter()
{
    QFETCH(QString, script);
    QFETCH(QStringList, batches);
    // The splitter on text and parseSqlScript on the GBK-encoded bytes of the same script must
    // give the same batches.
    QCOMPARE(splitSqlBatches(script), batches);
    const ParsedScript parsed = parseSqlScript(gbk::encode(script));
    QVERIFY(parsed.ok());
    QCOMPARE(parsed.batches, batches);
}

void TestUpdateList::scriptNotGbk()
{
    // Bytes with a UTF-16 byte-order mark are not taken as GBK; the explicit size keeps the NULs.
    QVERIFY(!parseSqlScript(QByteArray("\xFF\xFE" "c\0r\0", 6)).ok());
    const ParsedScript chinese = parseSqlScript(gbk::encode(QStringLiteral("update TPara set EntName='广告'\nGO")));
    QVERIFY(chinese.ok());
    QCOMPARE(chinese.batches, QStringList{QStringLiteral("update TPara set EntName='广告'\r\n")});
}

void TestUpdateList::signatures()
{
    QByteArray secret, pub, otherSecret, otherPub;
    makeKeyPair(secret, pub);
    makeKeyPair(otherSecret, otherPub);
    const QByteArray data = "2024010100[SQL]a\tb\n";
    // A detached signature must check out only for the same bytes and the matching public key;
    // each line below changes one of these.
    const QByteArray sig = signDetached(data, secret);
    QVERIFY(verifyDetached(data, sig, pub));
    QVERIFY(!verifyDetached(data + "x", sig, pub));              // tampered content
    QVERIFY(!verifyDetached(data, sig, otherPub));               // another publisher
    QVERIFY(!verifyDetached(data, signDetached(data, otherSecret), pub));
    QVERIFY(!verifyDetached(data, QByteArray(), pub));           // no signature
    QVERIFY(!verifyDetached(data, "not base64 !!", pub));
    QVERIFY(!verifyDetached(data, sig, QByteArray()));           // no key
    // A public key is read from either base64 or hex, and a trailing newline is allowed; text that
    // decodes to neither gives an empty key.
    QCOMPARE(decodePublicKey(QString::fromLatin1(pub.toBase64())), pub);
    QCOMPARE(decodePublicKey(QString::fromLatin1(pub.toHex()) + "\n"), pub);
    QVERIFY(decodePublicKey(QStringLiteral("abc")).isEmpty());
    QCOMPARE(decodeSecretKey(secret.toBase64()), secret);
}

void TestUpdateList::settings_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("address");

    QTest::newRow("none") << "" << "" << "";
    QTest::newRow("file beside the program, trailing slash dropped") << "" << "https://up.example.com/x/\n"
                                                                     << "https://up.example.com/x";
    QTest::newRow("variable before the file") << "http://127.0.0.1:8080" << "https://other.example"
                                              << "http://127.0.0.1:8080";
    QTest::newRow("not http") << "ftp://up.example.com" << "" << "";
    QTest::newRow("not an address") << "up example" << "" << "";
}

void TestUpdateList::settings()
{
    QFETCH(QString, env);
    QFETCH(QString, file);
    QFETCH(QString, address);
    QTemporaryDir dir;
    if (!file.isEmpty()) {
        QFile f(dir.filePath(kServerFile));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file.toUtf8());
    }
    // The variable is set even when it is empty, and is cleared afterwards so the later rows and
    // the key check below do not read it.
    qputenv(kServerVariable, env.toUtf8());
    QCOMPARE(baseAddress(dir.path()), address);
    qunsetenv(kServerVariable);

    QByteArray secret, pub;
    makeKeyPair(secret, pub);
    // With no key file in the folder the key is empty. Once the base64 key and its newline are
    // written, the same bytes come back.
    QVERIFY(publicKey(dir.path()).isEmpty());
    QFile key(dir.filePath(kKeyFile));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write(pub.toBase64() + "\n");
    key.close();
    QCOMPARE(publicKey(dir.path()), pub);
}

void TestUpdateList::fuzzEntryOverFixtures()
{
    // SOURCE_DIR is a macro supplied by the build, so the fixtures are read from the source tree
    // and not from the build folder.
    const QDir fixtures(QStringLiteral(SOURCE_DIR "/tests/updater/fixtures"));
    const QStringList names = fixtures.entryList(QDir::Files);
    // At least four fixtures must exist, so an empty or wrong folder cannot let the loop pass with
    // nothing checked.
    QVERIFY(names.size() >= 4);
    for (const QString &name : names) {
        QFile f(fixtures.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Each fixture whole, cut at every length and with single bytes changed.
        for (qsizetype n = 0; n <= bytes.size(); ++n)
            fuzzUpdateParsers(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(n));
        // Each byte in turn is replaced by NUL, TAB, newline, ']' or 'G' (delimiters of the
        // formats), 0x81 or 0xFF. A fixture of n bytes thus gives 7n changed inputs besides its
        // n+1 prefixes.
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            for (char c : {'\0', '\t', '\n', ']', 'G', '\x81', '\xFF'}) {
                QByteArray changed = bytes;
                changed[i] = c;
                fuzzUpdateParsers(reinterpret_cast<const uint8_t *>(changed.constData()), size_t(changed.size()));
            }
        }
    }
}

// Builds a main that runs the test object with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestUpdateList)
#include "tst_updatelist.moc"
