/*
 * Exercises the parameter form TfrmParaSet and the password form TfrmPassSet against the single
 * TPara row of a fresh program folder. Each test builds a testsupport::ProgramFolder and shapes
 * TPara with direct SQL. It then drives a form through ReadyData, SaveData, CheckPass or its
 * buttons, and reads the stored columns back through the para helper. dlg::Script captures the
 * message boxes a step raises, so their texts can be compared instead of blocking the run.
 * CurLogPass is global state shared with the password code, so cleanup clears it after every test.
 */
#include "testsupport.h"

#include "uPara.h"
#include "uPassSet.h"
#include "uPassword.h"
#include "uPub.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Reads one column of the lowest-rowid TPara row. The column name is pasted into the SQL text
// rather than bound, because a column name cannot be a query parameter, so only fixed names from
// these tests are passed.
QVariant para(db::Database &database, const QString &column)
{
    return database.scalar(QStringLiteral("SELECT %1 FROM TPara ORDER BY rowid LIMIT 1").arg(column));
}

// Types into a box as a user does: select everything, then the keys.
void typeInto(QWidget *box, const QString &text)
{
    // Focus first so the key events reach the box. Ctrl+A then selects the current text so the
    // typed keys replace it instead of being added to it: a box holding 10 and typed "15" ends at
    // 15, not 1015.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

}  // namespace

class TstPara : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function. Tests assign CurLogPass directly, and without this the next
    // test would start with the previous test's password in force.
    void cleanup() { CurLogPass.clear(); }
    void emptyTableOpensBlankAndSaveAddsTheRow();
    void readsTheRowAndSavesOnlyItsColumns();
    void storedValuesOutsideTheLists_data();
    void storedValuesOutsideTheLists();
    void dayBoxKeepsTheLastValidPosition_data();
    void dayBoxKeepsTheLastValidPosition();
    void readAndSaveFailures();
    void passwordChange_data();
    void passwordChange();
    void passwordMismatchAndWrongOld();
    void passwordOnEmptyTable();
    void screenshots();
};

void TstPara::emptyTableOpensBlankAndSaveAddsTheRow()
{
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    // With the row gone, ReadyData finds nothing to read. The boxes start blank, the filter combo
    // at 0, both day boxes at 1 and the style combo with no selection (-1).
    database.execute(QStringLiteral("DELETE FROM TPara"));
    TfrmParaSet form;
    QVERIFY(form.ReadyData());
    QCOMPARE(form.EditEntName->text(), QString());
    QCOMPARE(form.EditContractTitle->text(), QString());
    QCOMPARE(form.cmbQDMap->currentIndex(), 0);
    QCOMPARE(form.UDSHHintDays->value(), 1);
    QCOMPARE(form.UDDQHintDays->value(), 1);
    QCOMPARE(form.cmbGGPShowMapType->currentIndex(), -1);

    form.EditEntName->setText(QStringLiteral("广告公司"));
    // The script must exist before the click so any message box is captured; an empty texts() list
    // proves the save raised none.
    dlg::Script script;
    form.cmdReg->click();
    QCOMPARE(script.texts(), QStringList());
    QVERIFY(!form.notSaved());
    // Saving with no row inserts one, and a count of exactly one shows it was not inserted twice.
    // The unselected style combo is stored as its index -1.
    QCOMPARE(database.scalar(QStringLiteral("SELECT count(*) FROM TPara")).toLongLong(), qint64(1));
    QCOMPARE(para(database, QStringLiteral("EntName")).toString(), QStringLiteral("广告公司"));
    QCOMPARE(para(database, QStringLiteral("GGPShowMapType")).toLongLong(), qint64(-1));
    QCOMPARE(para(database, QStringLiteral("GGPGL")).toLongLong(), qint64(0));
    QCOMPARE(para(database, QStringLiteral("SHHintDays")).toLongLong(), qint64(1));
    QCOMPARE(para(database, QStringLiteral("DQHintDays")).toLongLong(), qint64(1));
}

void TstPara::readsTheRowAndSavesOnlyItsColumns()
{
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    const QString hash = HashPassword(QStringLiteral("secret"));
    // Every column is filled, including LogPass, YXClass and ClientVer, which the form has no
    // field for, so the later checks can prove that SaveData leaves them alone.
    database.execute(QStringLiteral("UPDATE TPara SET EntName = '公司', EntAddress = '路1号', EntTele = '123', "
                                    "ContractTitle = '广告合同', GGPGL = 1, SHHintDays = 7, DQHintDays = 20, "
                                    "GGPShowMapType = 2, LogPass = ?, YXClass = 'A', ClientVer = '2024010101'"),
                     {hash});
    TfrmParaSet form;
    QVERIFY(form.ReadyData());
    QCOMPARE(form.EditEntName->text(), QStringLiteral("公司"));
    QCOMPARE(form.EditAddress->text(), QStringLiteral("路1号"));
    QCOMPARE(form.EditTele->text(), QStringLiteral("123"));
    QCOMPARE(form.EditContractTitle->text(), QStringLiteral("广告合同"));
    // GGPGL = 1 shows as index 1 of cmbQDMap, and GGPShowMapType = 2 as index 2: the combo index
    // is the stored number itself.
    QCOMPARE(form.cmbQDMap->currentIndex(), 1);
    QCOMPARE(form.UDSHHintDays->value(), 7);
    QCOMPARE(form.UDDQHintDays->value(), 20);
    QCOMPARE(form.cmbGGPShowMapType->currentIndex(), 2);

    form.cmbQDMap->setCurrentIndex(0);
    form.cmbGGPShowMapType->setCurrentIndex(1);
    form.UDDQHintDays->setValue(30);
    form.EditContractTitle->setText(QStringLiteral("发布合同"));
    // SaveData is called directly rather than through cmdReg, so the save result can be checked as
    // a return value.
    QVERIFY(form.SaveData());
    QCOMPARE(para(database, QStringLiteral("GGPGL")).toLongLong(), qint64(0));
    QCOMPARE(para(database, QStringLiteral("GGPShowMapType")).toLongLong(), qint64(1));
    QCOMPARE(para(database, QStringLiteral("DQHintDays")).toLongLong(), qint64(30));
    QCOMPARE(para(database, QStringLiteral("ContractTitle")).toString(), QStringLiteral("发布合同"));
    // What the form does not show stays as it was.
    QCOMPARE(para(database, QStringLiteral("LogPass")).toString(), hash);
    QCOMPARE(para(database, QStringLiteral("YXClass")).toString(), QStringLiteral("A"));
    QCOMPARE(para(database, QStringLiteral("ClientVer")).toString(), QStringLiteral("2024010101"));
    // Still one row: saving over an existing row updates it instead of adding another.
    QCOMPARE(database.scalar(QStringLiteral("SELECT count(*) FROM TPara")).toLongLong(), qint64(1));
}

void TstPara::storedValuesOutsideTheLists_data()
{
    QTest::addColumn<qint64>("storedStyle");
    QTest::addColumn<qint64>("storedFilter");
    QTest::addColumn<qint64>("storedDays");
    QTest::addColumn<int>("shownStyle");
    QTest::addColumn<int>("shownFilter");
    QTest::addColumn<int>("shownDays");
    // Stored values the widgets cannot show. The combos fall back to -1 for an index past their
    // lists or below zero, and the day box clamps the stored days: 150 shows as 100 and 0 as 1.
    QTest::newRow("style 3, filter 5, 150 days") << qint64(3) << qint64(5) << qint64(150) << -1 << -1 << 100;
    QTest::newRow("negative, 0 days") << qint64(-1) << qint64(-2) << qint64(0) << -1 << -1 << 1;
}

void TstPara::storedValuesOutsideTheLists()
{
    QFETCH(qint64, storedStyle);
    QFETCH(qint64, storedFilter);
    QFETCH(qint64, storedDays);
    QFETCH(int, shownStyle);
    QFETCH(int, shownFilter);
    QFETCH(int, shownDays);
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    database.execute(QStringLiteral("UPDATE TPara SET GGPShowMapType = ?, GGPGL = ?, SHHintDays = ?"),
                     {storedStyle, storedFilter, storedDays});
    TfrmParaSet form;
    QVERIFY(form.ReadyData());
    QCOMPARE(form.cmbGGPShowMapType->currentIndex(), shownStyle);
    QCOMPARE(form.cmbQDMap->currentIndex(), shownFilter);
    QCOMPARE(form.UDSHHintDays->value(), shownDays);
    // Saving writes back what the widgets show, not what was read. A stored style 3 comes back as
    // -1, filter -2 as -1, and 150 days as 100.
    QVERIFY(form.SaveData());
    QCOMPARE(para(database, QStringLiteral("GGPShowMapType")).toLongLong(), qint64(shownStyle));
    QCOMPARE(para(database, QStringLiteral("GGPGL")).toLongLong(), qint64(shownFilter));
    QCOMPARE(para(database, QStringLiteral("SHHintDays")).toLongLong(), qint64(shownDays));
}

void TstPara::dayBoxKeepsTheLastValidPosition_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("leaveBox");
    QTest::addColumn<qint64>("saved");
    // Each row gives the typed text, whether focus leaves the box before saving, and the value
    // expected in SHHintDays. Out-of-range or non-numeric input saves the previous 10 whether or
    // not focus left. A valid 15 is saved even without leaving, so the click alone commits valid
    // typed text.
    QTest::newRow("150") << QStringLiteral("150") << false << qint64(10);
    QTest::newRow("150, box left") << QStringLiteral("150") << true << qint64(10);
    QTest::newRow("0") << QStringLiteral("0") << false << qint64(10);
    QTest::newRow("letters") << QStringLiteral("abc") << true << qint64(10);
    QTest::newRow("15") << QStringLiteral("15") << false << qint64(15);
    QTest::newRow("100") << QStringLiteral("100") << true << qint64(100);
}

void TstPara::dayBoxKeepsTheLastValidPosition()
{
    QFETCH(QString, typed);
    QFETCH(bool, leaveBox);
    QFETCH(qint64, saved);
    testsupport::ProgramFolder folder;   // delivered with 10 reminder days
    TfrmParaSet form;
    QVERIFY(form.ReadyData());
    // The form must be shown and active for focus and key events to reach the spin box; without
    // the wait the typed keys may go nowhere.
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.UDSHHintDays->value(), 10);
    typeInto(form.UDSHHintDays, typed);
    if (leaveBox)
        form.EditTele->setFocus();
    // Swallows any message box the click raises, so the test cannot block on a dialog.
    dlg::Script script;
    form.cmdReg->click();
    QCOMPARE(para(folder.db(), QStringLiteral("SHHintDays")).toLongLong(), saved);
    // DQHintDays was also delivered as 10 and is untouched, so typing in one day box does not
    // carry over to the other.
    QCOMPARE(para(folder.db(), QStringLiteral("DQHintDays")).toLongLong(), qint64(10));
}

void TstPara::readAndSaveFailures()
{
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    {
        TfrmParaSet form;
        QVERIFY(form.ReadyData());
        form.EditEntName->setText(QStringLiteral("new name"));
        form.show();
        // A temporary trigger aborts any UPDATE of TPara, so the save fails after the form has
        // already read the row. A TEMP trigger lives only on this connection.
        database.execute(QStringLiteral("CREATE TEMP TRIGGER Refuse BEFORE UPDATE ON main.TPara "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        dlg::Script script;
        form.cmdReg->click();
        QCOMPARE(script.texts(), QStringList{QStringLiteral("存储数据发生错误！")});
        // A failed save leaves the form marked unsaved and open, keeping what the user typed.
        QVERIFY(form.notSaved());
        QVERIFY(form.isVisible());   // stays open with what was entered
        QCOMPARE(form.EditEntName->text(), QStringLiteral("new name"));
    }
    // Renaming the table makes the read fail, so ShowParaSet reports the read error and returns
    // false instead of opening the form.
    database.execute(QStringLiteral("ALTER TABLE TPara RENAME TO TParaGone"));
    dlg::Script script;
    QVERIFY(!ShowParaSet());
    QCOMPARE(script.texts(), QStringList{QStringLiteral("读取数据发生错误！")});
}

void TstPara::passwordChange_data()
{
    QTest::addColumn<QString>("stored");     // as typed by the user who set it
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("newPass");
    QTest::addColumn<bool>("storedAsHash");
    // Moving to the empty value or to the marker stores them unhashed, so they still mean no
    // password; any other new value is hashed.
    QTest::newRow("none to set") << QString() << QString() << QStringLiteral("Abc 1") << true;
    QTest::newRow("marker to set") << QStringLiteral("947") << QStringLiteral("947") << QStringLiteral("x") << true;
    QTest::newRow("set to marker") << QStringLiteral("Abc ") << QStringLiteral("Abc ") << QStringLiteral("947") << false;
    QTest::newRow("set to empty") << QStringLiteral("Abc ") << QStringLiteral("Abc ") << QString() << false;
    QTest::newRow("old plain value") << QStringLiteral("plain!") << QStringLiteral("plain!") << QStringLiteral("new") << true;
}

void TstPara::passwordChange()
{
    QFETCH(QString, stored);
    QFETCH(QString, old);
    QFETCH(QString, newPass);
    QFETCH(bool, storedAsHash);
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    // A database from before hashing holds the password in the clear.
    const QString storedValue = QTest::currentDataTag() == QLatin1String("old plain value") ? stored : HashPassword(stored);
    database.execute(QStringLiteral("UPDATE TPara SET LogPass = ?"), {storedValue});
    // CurLogPass is set to match LogPass, as it would be after login; the checks below show the
    // form replaces it on success.
    CurLogPass = storedValue;

    TfrmPassSet form;
    QCOMPARE(form.EditOld->text(), QString());   // the stored value is never shown
    QCOMPARE(form.EditOld->echoMode(), QLineEdit::Password);
    form.EditOld->setText(old);
    form.EditNew->setText(newPass);
    form.EditNewEnsure->setText(newPass);
    dlg::Script script;
    // One success message and a true result mean the change went through without any other dialog.
    QVERIFY(form.CheckPass());
    QCOMPARE(script.texts(), QStringList{QStringLiteral("修改密码成功！")});

    const QString now = para(database, QStringLiteral("LogPass")).toString();
    // After success CurLogPass holds the exact stored value, hash included, not the plain new
    // password.
    QCOMPARE(CurLogPass, now);
    QCOMPARE(IsPasswordHash(now), storedAsHash);
    if (storedAsHash) {
        // The hash differs from the plain text, accepts the new password and rejects a changed one
        // (upper-cased plus one more character).
        QVERIFY(now != newPass);
        QVERIFY(VerifyPassword(newPass, now));
        QVERIFY(!VerifyPassword(newPass.toUpper() + QStringLiteral("?"), now));
    } else {
        QCOMPARE(now, newPass);   // "no password" stays recognisable
        QVERIFY(!PasswordIsSet(CurLogPass));
    }
}

void TstPara::passwordMismatchAndWrongOld()
{
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    // The trailing blank is part of the password; the second step relies on it to show that typed
    // text is not trimmed.
    const QString hash = HashPassword(QStringLiteral("right "));
    database.execute(QStringLiteral("UPDATE TPara SET LogPass = ?"), {hash});
    CurLogPass = hash;
    TfrmPassSet form;
    dlg::Script script;

    form.EditOld->setText(QStringLiteral("right "));
    form.EditNew->setText(QStringLiteral("one"));
    form.EditNewEnsure->setText(QStringLiteral("two"));
    QVERIFY(!form.CheckPass());
    // Mismatched new entries clear both new boxes but keep the old one, so the user only retypes
    // the new password.
    QCOMPARE(script.texts(), QStringList{QStringLiteral("新密码与确认输入的新密码不一致！")});
    QCOMPARE(form.EditNew->text(), QString());
    QCOMPARE(form.EditNewEnsure->text(), QString());
    QCOMPARE(form.EditOld->text(), QStringLiteral("right "));

    // The trailing blank belongs to the password; only the old box is cleared.
    script.clear();
    form.EditOld->setText(QStringLiteral("right"));
    form.EditNew->setText(QStringLiteral("new"));
    form.EditNewEnsure->setText(QStringLiteral("new"));
    QVERIFY(!form.CheckPass());
    QCOMPARE(script.texts(), QStringList{QStringLiteral("要修改密码，必须输入正确的原密码！")});
    QCOMPARE(form.EditOld->text(), QString());
    QCOMPARE(form.EditNew->text(), QStringLiteral("new"));
    QCOMPARE(form.EditNewEnsure->text(), QStringLiteral("new"));
    // A wrong old password changes neither the stored hash nor CurLogPass.
    QCOMPARE(para(database, QStringLiteral("LogPass")).toString(), hash);
    QCOMPARE(CurLogPass, hash);

    // A failed write closes the form and leaves the old password in force.
    script.clear();
    database.execute(QStringLiteral("CREATE TEMP TRIGGER Refuse BEFORE UPDATE ON main.TPara "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // EditNew and EditNewEnsure still hold "new" from the step before, so only the old box needs
    // refilling.
    form.EditOld->setText(QStringLiteral("right "));
    QVERIFY(form.CheckPass());
    QCOMPARE(script.texts(), QStringList{QStringLiteral("存储数据发生错误！")});
    // CurLogPass is replaced only after a successful write, so after the refused update the old
    // hash stays in force.
    QCOMPARE(CurLogPass, hash);
}

void TstPara::passwordOnEmptyTable()
{
    testsupport::ProgramFolder folder;
    db::Database &database = folder.db();
    database.execute(QStringLiteral("DELETE FROM TPara"));
    TfrmPassSet form;
    // EditOld stays empty, yet the change succeeds and inserts the missing row with the new
    // password hashed.
    form.EditNew->setText(QStringLiteral("first"));
    form.EditNewEnsure->setText(QStringLiteral("first"));
    dlg::Script script;
    QVERIFY(form.CheckPass());
    QCOMPARE(database.scalar(QStringLiteral("SELECT count(*) FROM TPara")).toLongLong(), qint64(1));
    QVERIFY(VerifyPassword(QStringLiteral("first"), para(database, QStringLiteral("LogPass")).toString()));
}

void TstPara::screenshots()
{
    QV_SHOT_TOOL(dir);
    testsupport::ProgramFolder folder;
    TfrmParaSet para;
    QVERIFY(para.ReadyData());
    para.show();
    QVERIFY(QTest::qWaitForWindowExposed(&para));
    // grab renders the widget into a pixmap; save returns false if the file cannot be written,
    // which fails the test.
    QVERIFY(para.grab().save(QDir(dir).filePath(QStringLiteral("TfrmParaSet.png"))));
    TfrmPassSet pass;
    pass.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pass));
    QVERIFY(pass.grab().save(QDir(dir).filePath(QStringLiteral("TfrmPassSet.png"))));
}

QTEST_MAIN(TstPara)
#include "tst_para.moc"
