// Pinyin initials, both variants, on the GBK bytes of the text.
#include "testsupport.h"

#include "Gbk.h"
#include "uPub.h"

class TstPinyin : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void codes_data();
    void codes();
    void pinyinInitialReadsTwoBytes();
};

void TstPinyin::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("range");   // GetPinyinInitials
    QTest::addColumn<QString>("table");   // GetPinyinCode
    QTest::newRow("王小明") << "王小明" << "WXM" << "WXM";
    QTest::newRow("A座12号") << "A座12号" << "AZ12H" << "AZ12H";
    QTest::newRow("abc路") << "abc路" << "abcL" << "ABCL";
    QTest::newRow("咖啡 (咖 is BFA7)") << "咖啡" << "KF" << "JF";
    QTest::newRow("迅 (D1B8)") << "迅" << "Y" << "X";
    QTest::newRow("亍, level 2 (D8A1)") << "亍" << " " << "Z";
    QTest::newRow("full-width bracket (A3A8)") << "（" << " " << "A";
    QTest::newRow("blank and punctuation stay") << "东 方-1" << "D F-1" << "D F-1";
    QTest::newRow("empty") << "" << "" << "";
}

void TstPinyin::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, range);
    QFETCH(QString, table);
    QCOMPARE(GetPinyinInitials(text), range);
    QCOMPARE(GetPinyinCode(text), table);
}

// Byte input: the boundaries of both tables, a lone lead byte at the end, a zero byte.
void TstPinyin::codes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QByteArray>("table");
    const auto code = [](quint16 c) {
        QByteArray bytes;
        bytes.append(char(c >> 8)).append(char(c & 0xFF));
        return bytes;
    };
    struct Case {
        quint16 code;
        char range;
        char table;
    };
    const Case cases[] = {
        {0x8140, ' ', 'A'}, {0xB0A0, ' ', 'A'}, {0xB0A1, 'A', 'A'}, {0xB0C4, 'A', 'A'}, {0xB0C5, 'B', 'B'},
        {0xB9FD, 'G', 'G'}, {0xB9FE, 'H', 'H'}, {0xBBF6, 'H', 'H'}, {0xBBF7, 'J', 'J'}, {0xBFA5, 'J', 'J'},
        {0xBFA6, 'K', 'J'}, {0xBFA7, 'K', 'J'}, {0xBFA8, 'K', 'K'}, {0xC0AB, 'K', 'K'}, {0xC0AC, 'L', 'L'},
        {0xC5B5, 'N', 'N'}, {0xC5B6, 'O', 'O'}, {0xC5BD, 'O', 'O'}, {0xC5BE, 'P', 'P'}, {0xCDD9, 'T', 'T'},
        {0xCDDA, 'W', 'W'}, {0xCEF3, 'W', 'W'}, {0xCEF4, 'X', 'X'}, {0xD188, 'X', 'X'}, {0xD189, 'Y', 'X'},
        {0xD1B8, 'Y', 'X'}, {0xD1B9, 'Y', 'Y'}, {0xD4D0, 'Y', 'Y'}, {0xD4D1, 'Z', 'Z'}, {0xD7F9, 'Z', 'Z'},
        {0xD7FA, ' ', 'Z'}, {0xF7FE, ' ', 'Z'}, {0xFEFF, ' ', 'Z'},
    };
    for (const Case &c : cases)
        QTest::newRow(qPrintable(QString::number(c.code, 16).toUpper()))
            << code(c.code) << QByteArray(1, c.range) << QByteArray(1, c.table);

    // A text ending in a lone lead byte: the range variant reads a second byte of 0
    // (C000 is in K's range), the table variant copies the byte.
    QTest::newRow("lone lead byte") << QByteArray("ab\xC0") << QByteArray("abK") << QByteArray("AB\xC0");
    QTest::newRow("lone lead byte outside") << QByteArray("\xB0") << QByteArray(" ") << QByteArray("\xB0");
    // The table variant ends at a zero byte; the range variant copies it.
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("a\0b", 3) << QByteArray("A");
    QTest::newRow("lead byte before zero") << QByteArray("\xC0\0x", 3) << QByteArray("Kx") << QByteArray("\xC0");
}

void TstPinyin::codes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, table);
    QCOMPARE(GetPinyinInitialsGbk(bytes), range);
    QCOMPARE(GetPinyinCodeGbk(bytes), table);
}

void TstPinyin::pinyinInitialReadsTwoBytes()
{
    QCOMPARE(gbk::encode("咖"), QByteArray("\xBF\xA7"));
    QCOMPARE(gbk::encode("迅"), QByteArray("\xD1\xB8"));
    QCOMPARE(gbk::encode("亍"), QByteArray("\xD8\xA1"));
    QCOMPARE(PinyinInitial("路口"), QChar('L'));
    QCOMPARE(PinyinInitialGbk(QByteArray("\xC0")), 'K');
    QCOMPARE(PinyinInitialGbk(QByteArray()), ' ');
    QCOMPARE(PinyinInitial("a"), QChar(' '));   // 6100 lies outside the table
}

QTEST_MAIN(TstPinyin)
#include "tst_pinyin.moc"
