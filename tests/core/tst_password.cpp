// The login password: hashing, the rule shared by start-up, restore and rebuild, and
// the prompt that returns what was typed however it is closed.
#include "testsupport.h"

#include "uPassInput.h"
#include "uPassword.h"
#include "uPub.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

class TstPassword : public QObject {
    Q_OBJECT
private slots:
    void passwordIsSet_data();
    void passwordIsSet();
    void hashing();
    void verify_data();
    void verify();
    void rule_data();
    void rule();
    void prompt_data();
    void prompt();
};

void TstPassword::passwordIsSet_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("set");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("marker") << "947" << false;
    // Only the empty string and exactly the marker mean no password. The marker with a blank,
    // longer digits or a lone blank all count as set, so no trimming or prefix matching is
    // applied.
    QTest::newRow("marker with blank") << "947 " << true;
    QTest::newRow("other digits") << "9470" << true;
    QTest::newRow("blank") << " " << true;
    QTest::newRow("text") << "secret" << true;
}

void TstPassword::passwordIsSet()
{
    QFETCH(QString, stored);
    QFETCH(bool, set);
    QCOMPARE(PasswordIsSet(stored), set);
}

void TstPassword::hashing()
{
    const QString hash = HashPassword("Abc 密码");
    QVERIFY(hash != "Abc 密码");
    QVERIFY(!hash.contains("Abc"));
    QVERIFY(IsPasswordHash(hash));
    QVERIFY(PasswordIsSet(hash));
    QVERIFY(hash.size() < 128);   // fits LogPass
    QVERIFY(HashPassword("Abc 密码") != hash);   // salted
    // The no-password values stay recognisable.
    QCOMPARE(HashPassword(""), QString(""));
    QCOMPARE(HashPassword("947"), QString("947"));
    QVERIFY(!IsPasswordHash("secret"));
    // A string that only starts like a hash is not taken for one, so a malformed value falls back
    // to plain-text handling.
    QVERIFY(!IsPasswordHash("$argon2id$not-a-hash"));
}

void TstPassword::verify_data()
{
    QTest::addColumn<QString>("stored");   // "#x": the hash of x
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("right");
    QTest::newRow("hash, exact") << "#Abc" << "Abc" << true;
    QTest::newRow("hash, lower case") << "#Abc" << "abc" << false;
    QTest::newRow("hash, trailing blank needed") << "#pw " << "pw" << false;
    QTest::newRow("hash, with the blank") << "#pw " << "pw " << true;
    QTest::newRow("hash, chinese") << "#密码" << "密码" << true;
    QTest::newRow("hash, empty answer") << "#Abc" << "" << false;
    QTest::newRow("old plain text, exact") << "Abc" << "Abc" << true;
    QTest::newRow("old plain text, case") << "Abc" << "ABC" << false;
    QTest::newRow("empty needs empty") << "" << "" << true;
    QTest::newRow("marker needs marker") << "947" << "947" << true;
    QTest::newRow("marker, empty answer") << "947" << "" << false;
}

void TstPassword::verify()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, right);
    // Rows marked with '#' are hashed at run time. Each hash is salted and differs from call to
    // call, so it cannot be written into the table.
    if (stored.startsWith('#'))
        stored = HashPassword(stored.mid(1));
    QCOMPARE(VerifyPassword(typed, stored), right);
}

void TstPassword::rule_data()
{
    QTest::addColumn<QString>("stored");   // "#x": the hash of x
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");           // answer of the prompt: 确认 or 取消
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("none: empty") << "" << "" << true << false << true;
    QTest::newRow("none: marker") << "947" << "" << true << false << true;
    QTest::newRow("right") << "#Abc" << "Abc" << true << true << true;
    QTest::newRow("wrong case") << "#Abc" << "abc" << true << true << false;
    QTest::newRow("cancelled with the right text") << "#Abc" << "Abc" << false << true << true;
    QTest::newRow("cancelled empty") << "#Abc" << "" << false << true << false;
    QTest::newRow("old plain-text database") << "Abc" << "Abc" << true << true << true;
    QTest::newRow("old plain-text, wrong") << "Abc" << "abc" << true << true << false;
}

void TstPassword::rule()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(bool, asked);
    QFETCH(bool, accepted);
    // Same '#' convention as verify; other values are stored as they are, as in a database from
    // before hashing.
    CurLogPass = stored.startsWith('#') ? HashPassword(stored.mid(1)) : stored;
    dlg::Script script;
    // Queues the prompt's answer: the text and whether it was confirmed.
    script.text(typed, ok);
    // CheckLoginPassword reads CurLogPass. With no password set it accepts without showing the
    // prompt, so script.texts() stays empty.
    QCOMPARE(CheckLoginPassword(QString::fromUtf8(kManagePrompt)), accepted);
    QStringList expected;
    if (asked)
        expected << QString::fromUtf8(kManagePrompt);
    // The wrong-password message follows the prompt only on refusal. The cancelled-with-right-text
    // row shows the typed text is still checked after a cancel.
    if (!accepted)
        expected << "密码错误！";
    QCOMPARE(script.texts(), expected);
    if (asked)
        QCOMPARE(script.shown().first().title, QString::fromUtf8(kManagePrompt));
    // TstPassword has no cleanup slot, so the global is cleared here to keep later rows from
    // inheriting it.
    CurLogPass.clear();
}

// The real prompt, driven by keys: what the box holds comes back however it closes.
void TstPassword::prompt_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("确认") << "ensure";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("取消") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TstPassword::prompt()
{
    QFETCH(QString, how);
    QString caption, hint;
    bool masked = false;
    // InputPassword blocks in the modal dialog's event loop, so this zero-delay timer runs inside
    // it. It records caption, hint and masking, types Abc, then closes the dialog in one of five
    // ways.
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TfrmPassInput *>(QApplication::activeModalWidget());
        if (!form)
            return;
        caption = form->windowTitle();
        hint = form->lblHint->text();
        masked = form->EditPass->echoMode() == QLineEdit::Password;
        QTest::keyClicks(form->EditPass, "Abc");
        if (how == "ensure")
            form->cmdEnsure->click();
        else if (how == "enter")
            QTest::keyClick(form->EditPass, Qt::Key_Return);
        else if (how == "cancel")
            form->cmdCancel->click();
        else if (how == "esc")
            QTest::keyClick(form->EditPass, Qt::Key_Escape);
        else
            form->close();
    });
    QTimer watchdog;   // a prompt that would not close fails instead of hanging
    watchdog.setSingleShot(true);
    // Closing whatever modal widget is up ends InputPassword, so a stuck prompt fails the checks
    // below instead of hanging the run.
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    watchdog.start(5000);
    const QString typed = InputPassword("请输入登陆密码：", "请输入登陆密码：");
    // Still active means the prompt closed by itself before the five-second watchdog fired.
    QVERIFY(watchdog.isActive());
    QCOMPARE(typed, QString("Abc"));
    QCOMPARE(caption, QString("请输入登陆密码："));
    QCOMPARE(hint, QString("请输入登陆密码："));
    QVERIFY(masked);
}

QTEST_MAIN(TstPassword)
#include "tst_password.moc"
