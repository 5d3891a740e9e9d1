// The customer editor, its contact dialog and the region picker: what a save writes,
// the all-or-nothing retry, the validations, the short code, the box limits and the
// cities the picker adds.
#include "testsupport.h"

#include "CustArea.h"
#include "DataGrid.h"
#include "uClient.h"
#include "uCustAreaSelect.h"
#include "uEditALinker.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

using testsupport::count;
using testsupport::grabIfAsked;
using testsupport::onNextDialog;

// Builds contact fields with only the name and the duty set; every other field keeps its default.
LinkerFields linker(const QString &name, const QString &duty = QString())
{
    LinkerFields v;
    v.Name = name;
    v.Duty = duty;
    return v;
}

}  // namespace

// Each private slot is one Qt Test case, and each _data slot gives rows to the slot of the same
// name.
class TstClient : public QObject {
    Q_OBJECT
private slots:
    void newCustomerWithTwoContactsWrittenOnceAfterFailure();
    void unknownIdGivesNewCustomer();
    void saveMeetingALongWriteSaysTryAgain();
    void validationsWriteNothing_data();
    void validationsWriteNothing();
    void editingExistingCustomerMakesItFormal();
    void savesOfAnotherProgramAreNotMerged_data();
    void savesOfAnotherProgramAreNotMerged();
    void shortCodeFollowsNameAndContactBoxes();
    void boxesLimitedToColumnWidths();
    void regionPickerButtonOnlyForOtherProvinces();
    void contactDialog();
    void regionPickerCities();
    void newCityIdIsOneMoreThanHighest();
    void enterMovesToNextField();
};

void TstClient::newCustomerWithTwoContactsWrittenOnceAfterFailure()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();

    TfrmClient frm;
    // An ID of -1 opens the editor for a new customer, as the title check shows.
    QVERIFY(frm.ReadyData(-1));
    QCOMPARE(frm.windowTitle(), QStringLiteral("新增竟买人信息"));
    frm.EditName->setText(QStringLiteral("广告公司"));
    frm.EditTel->setText(QStringLiteral("0571-1234"));
    frm.record().addContact(linker(QStringLiteral("张三"), QStringLiteral("经理")));
    // The second contact's name is wider than its column: the first try fails there,
    // after the customer row was already written inside the transaction.
    const int bad = frm.record().addContact(linker(QString(300, QLatin1Char('x'))));

    // The save fails on the second contact, and both counts stay 0, so the customer row written
    // earlier in the same transaction was rolled back too.
    QVERIFY(!frm.SaveData());
    QVERIFY(script.showed(QStringLiteral("保存数据发生错误，可能与服务器的连接已经断开！")));
    QCOMPARE(count(d, "select count(*) from TBuy"), 0);
    QCOMPARE(count(d, "select count(*) from TBuyLinker"), 0);

    // Replaces the bad contact at the same index; the retry uses the same form and the same
    // record.
    frm.record().updateContact(bad, linker(QStringLiteral("李四")));
    QVERIFY(frm.SaveData());
    QCOMPARE(count(d, "select count(*) from TBuy"), 1);
    const qint64 id = d.scalar("select ID from TBuy").toLongLong();
    // savedID reports the ID that the successful save gave the customer.
    QCOMPARE(frm.record().savedID(), int(id));
    QCOMPARE(count(d, "select count(*) from TBuyLinker where MainID=?", {id}), 2);
    // Exactly two contacts in the whole table: nothing is left over from the failed try.
    QCOMPARE(count(d, "select count(*) from TBuyLinker"), 2);

    const db::Rows row = d.query("select ClientType, UserType, SFCode, Name, Tel, AreaClass from TBuy");
    // A new customer is stored with ClientType 1, UserType 0, a single-blank SFCode and AreaClass
    // 0, the area box's first index.
    QCOMPARE(row.value(0, "ClientType").toInt(), 1);
    QCOMPARE(row.value(0, "UserType").toInt(), 0);
    QCOMPARE(row.value(0, "SFCode").toString(), QStringLiteral(" "));
    QCOMPARE(row.value(0, "Name").toString(), QStringLiteral("广告公司"));
    QCOMPARE(row.value(0, "Tel").toString(), QStringLiteral("0571-1234"));
    QCOMPARE(row.value(0, "AreaClass").toInt(), 0);
    // A contact confirmed without an identity-card number stores a single blank.
    QCOMPARE(d.scalar("select SFCode from TBuyLinker where Name='李四'").toString(), QStringLiteral(" "));
    QCOMPARE(d.scalar("select Duty from TBuyLinker where Name='张三'").toString(), QStringLiteral("经理"));
}

void TstClient::unknownIdGivesNewCustomer()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    // Contacts left behind by a deleted customer 999 must not join the new one.
    d.execute("insert into TBuyLinker (MainID, Name) values (999, '旧联系人')");

    TfrmClient frm;
    // No customer 999 exists, so the editor opens as new and does not load the contacts left under
    // that ID.
    QVERIFY(frm.ReadyData(999));
    QCOMPARE(frm.windowTitle(), QStringLiteral("新增竟买人信息"));
    QVERIFY(frm.record().contacts().isEmpty());
    frm.EditName->setText(QStringLiteral("新客户"));
    frm.record().addContact(linker(QStringLiteral("王五")));
    QVERIFY(frm.SaveData());

    const qint64 id = d.scalar("select ID from TBuy").toLongLong();
    // The new customer gets a fresh ID, so the orphaned contacts cannot attach to it.
    QVERIFY(id != 999);
    QCOMPARE(count(d, "select count(*) from TBuyLinker where MainID=? and Name='王五'", {id}), 1);
    // The orphaned contact is still there, untouched by the save.
    QCOMPARE(count(d, "select count(*) from TBuyLinker where MainID=999"), 1);
}

void TstClient::validationsWriteNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withContact");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty name") << QString() << true << QStringLiteral("受让人名称不能为空！");
    // A name of spaces only gets the same message as an empty name, so the check looks at the name
    // without its blanks.
    QTest::newRow("blank name") << QStringLiteral("   ") << true << QStringLiteral("受让人名称不能为空！");
    QTest::newRow("no contact") << QStringLiteral("客户") << false << QStringLiteral("至少需要录入一条联系人记录！");
}

void TstClient::validationsWriteNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, withContact);
    QFETCH(QString, message);
    testsupport::ProgramFolder folder;
    dlg::Script script;

    TfrmClient frm;
    QVERIFY(frm.ReadyData(-1));
    frm.EditName->setText(name);
    // A contact added and removed again leaves none.
    const int row = frm.record().addContact(linker(QStringLiteral("张三")));
    // Removing the only contact leaves none, which must trigger the contact message.
    if (!withContact)
        frm.record().removeContact(row);
    QVERIFY(!frm.SaveData());
    QCOMPARE(script.texts(), QStringList{message});
    // The form still counts as unsaved after a refused save, and neither table gains a row.
    QVERIFY(frm.notSaved());
    QCOMPARE(count(folder.db(), "select count(*) from TBuy"), 0);
    QCOMPARE(count(folder.db(), "select count(*) from TBuyLinker"), 0);
}

void TstClient::editingExistingCustomerMakesItFormal()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    // A prospect (client type 0, user type never written) with one contact.
    d.execute("insert into TBuy (Name, Code, ClientType, UserType, AreaClass, City, LinkName, Sex, Fax) "
              "values ('王小明', 'OLD', 0, NULL, 1, '浙江省\\杭州市', '', 1, '88')");
    const qint64 id = d.lastInsertId();
    d.execute("insert into TBuyLinker (MainID, Name) values (?, '甲')", {id});
    d.execute("insert into TBuyLinker (MainID, Name) values (?, '乙')", {id});

    TfrmClient frm;
    QVERIFY(frm.ReadyData(int(id)));
    QCOMPARE(frm.windowTitle(), QStringLiteral("查看/修改客户信息"));
    // No contact box was filled, so the stored code stays.
    QCOMPARE(frm.EditCode->text(), QStringLiteral("OLD"));
    // The stored AreaClass 1 selects index 1 and enables the picker button; the stored location is
    // shown as it was.
    QCOMPARE(frm.cmbAreaClass->currentIndex(), 1);
    QVERIFY(frm.sbCustCity->isEnabled());
    QCOMPARE(frm.EditCity->text(), QStringLiteral("浙江省\\杭州市"));
    QCOMPARE(frm.record().contacts().recordCount(), 2);

    RecordSet &contacts = frm.record().contacts();
    contacts.setRecNo(0);
    // Removes the first contact loaded; the later check that no row named 甲 is left shows it is
    // the first one inserted.
    frm.record().removeContact(0);
    frm.record().addContact(linker(QStringLiteral("丙")));
    frm.EditDesp->setText(QStringLiteral("备注"));
    QVERIFY(frm.SaveData());

    QCOMPARE(count(d, "select count(*) from TBuy"), 1);
    const db::Rows row = d.query("select * from TBuy");
    QCOMPARE(row.value(0, "ClientType").toInt(), 1);
    QCOMPARE(row.value(0, "UserType").toInt(), 0);
    QCOMPARE(row.value(0, "Desp").toString(), QStringLiteral("备注"));
    // Columns the editor does not own keep what they held.
    QCOMPARE(row.value(0, "Sex").toInt(), 1);
    QCOMPARE(row.value(0, "Fax").toString(), QStringLiteral("88"));
    // Two contacts remain: the second one loaded and the one added.
    QCOMPARE(d.query("select Name from TBuyLinker where MainID=? order by Name", {id}).size(), 2);
    QCOMPARE(count(d, "select count(*) from TBuyLinker where Name='甲'"), 0);
    QCOMPARE(count(d, "select count(*) from TBuyLinker where Name='丙' and MainID=?", {id}), 1);
}

void TstClient::savesOfAnotherProgramAreNotMerged_data()
{
    QTest::addColumn<QString>("otherWrites");
    QTest::newRow("deleted") << "delete from TBuy where ID=?";
    QTest::newRow("its telephone changed") << "update TBuy set Tel='0571-1' where ID=?";
    QTest::newRow("tracked as a prospect") << "update TBuy set TrackStu=0, TrackDate=1 where ID=?";
    QTest::newRow("a contact added") << "insert into TBuyLinker (MainID, Name) values (?, '乙')";
}

// Another program saves the customer while it is open here: this save is refused as a
// whole and says why.
void TstClient::savesOfAnotherProgramAreNotMerged()
{
    QFETCH(QString, otherWrites);
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const qint64 id = testsupport::addCustomer(d, QStringLiteral("华东广告"));
    d.execute("insert into TBuyLinker (MainID, Name) values (?, '甲')", {id});
    TfrmClient frm;
    QVERIFY(frm.ReadyData(int(id)));
    // A second connection to the same file with the configured key; its statement is written
    // before this form saves.
    auto other = db::Database::open(folder.file("DB/ZYDB.dat"), db::Database::configuredKey());
    other->execute(otherWrites, {id});
    // Taken after the other program's write, so the comparison shows that the refused save changed
    // nothing in TBuy.
    const db::Rows before = d.query("select * from TBuy");
    frm.record().addContact(linker(QStringLiteral("丙")));
    frm.EditDesp->setText(QStringLiteral("备注"));
    QVERIFY(!frm.SaveData());
    QCOMPARE(script.texts(), QStringList{QStringLiteral("该顾客资料已在别处被修改或删除，请关闭后重新打开再修改！")});
    // The whole table is compared, so the new remark did not reach TBuy either.
    QCOMPARE(d.query("select * from TBuy").rows, before.rows);
    QCOMPARE(count(d, "select count(*) from TBuyLinker where Name='丙'"), 0);
}

void TstClient::shortCodeFollowsNameAndContactBoxes()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    d.execute("insert into TBuy (Name, Code, ClientType, UserType, LinkName) values ('王小明', 'OLD', 1, 0, '张')");

    TfrmClient frm;
    QVERIFY(frm.ReadyData(int(d.lastInsertId())));
    // Loading the contact person proposes the code again.
    QCOMPARE(frm.EditCode->text(), QStringLiteral("WXM"));
    frm.EditCode->setText(QStringLiteral("MINE"));
    frm.EditAddress->setText(QStringLiteral("A座12号"));
    // Editing the address keeps a code the user typed.
    QCOMPARE(frm.EditCode->text(), QStringLiteral("MINE"));
    frm.EditTel->setText(QStringLiteral("1"));
    // Editing the telephone proposes the code again and replaces MINE.
    QCOMPARE(frm.EditCode->text(), QStringLiteral("WXM"));
    frm.EditName->setText(QStringLiteral("咖啡"));
    // A new name proposes a new code: 咖啡 gives JF, as the test expects.
    QCOMPARE(frm.EditCode->text(), QStringLiteral("JF"));
    frm.record().addContact(linker(QStringLiteral("张三"), QStringLiteral("经理")));
    // Saves a picture of the editor only when a screenshot is asked for.
    grabIfAsked(&frm, QStringLiteral("client_editor.png"));
}

void TstClient::boxesLimitedToColumnWidths()
{
    testsupport::ProgramFolder folder;
    TfrmClient frm;
    QCOMPARE(frm.EditName->maxLength(), 50);        // TBuy.Name is Text(50)
    // The contact name box's limit is set by the editor itself, not by a column.
    QCOMPARE(frm.EditLinkName->maxLength(), 150);   // the editor's own limit
    QCOMPARE(frm.EditAddress->maxLength(), 100);
    QCOMPARE(frm.EditDesp->maxLength(), 255);
    TfrmEditALinker dialog;
    // The contact dialog's own name box allows 255 characters.
    QCOMPARE(dialog.EditLinkName->maxLength(), 255);
}

void TstClient::regionPickerButtonOnlyForOtherProvinces()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    TfrmClient frm;
    QVERIFY(frm.ReadyData(-1));
    QCOMPARE(frm.cmbAreaClass->currentIndex(), 0);
    // The picker button is enabled only at index 1; indexes 0 and 2 disable it.
    QVERIFY(!frm.sbCustCity->isEnabled());
    frm.cmbAreaClass->setCurrentIndex(1);
    QVERIFY(frm.sbCustCity->isEnabled());
    frm.EditCity->setText(QStringLiteral("某地"));
    frm.cmbAreaClass->setCurrentIndex(2);
    QVERIFY(!frm.sbCustCity->isEnabled());
    // Disabling the button keeps the typed location.
    QCOMPARE(frm.EditCity->text(), QStringLiteral("某地"));
    // A double click on the location opens nothing while the button is disabled.
    QTest::mouseDClick(frm.EditCity, Qt::LeftButton);
    // No modal window opened after the double click.
    QVERIFY(!QApplication::activeModalWidget());
}

void TstClient::contactDialog()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    RecordSet contacts(folder.db());
    // MainID -1 gives an empty set that is bound to TBuyLinker, to which the dialog can add rows.
    contacts.setSql("select * from TBuyLinker where MainID=-1");
    contacts.setUpdateTable("TBuyLinker");
    contacts.open();

    // Cancelled: nothing added.
    onNextDialog([](QWidget *w) { static_cast<TfrmEditALinker *>(w)->cmdCancel->click(); });
    QVERIFY(!EditALinker(contacts, 0));
    QVERIFY(contacts.isEmpty());

    // An empty name is refused and the dialog stays; then confirmed with a blank ID card.
    onNextDialog([&script](QWidget *w) {
        auto *d = static_cast<TfrmEditALinker *>(w);
        d->cmdEnsure->click();
        QVERIFY(script.showed(QStringLiteral("请输入联系人姓名！")));
        // The empty name was refused and the dialog is still open, so the second click is what
        // confirms it.
        QVERIFY(d->isVisible());
        d->EditLinkName->setText(QStringLiteral("张三"));
        d->EditTel->setText(QStringLiteral("123"));
        d->cmdEnsure->click();
    });
    QVERIFY(EditALinker(contacts, 0));
    QCOMPARE(contacts.recordCount(), 1);
    QCOMPARE(contacts.text("Name"), QStringLiteral("张三"));
    QCOMPARE(contacts.text("WorkTel"), QStringLiteral("123"));
    // A confirmed contact with no identity-card number stores a single blank.
    QCOMPARE(contacts.text("SFCode"), QStringLiteral(" "));

    // Mode 1 shows the current row and replaces its values.
    onNextDialog([](QWidget *w) {
        auto *d = static_cast<TfrmEditALinker *>(w);
        QCOMPARE(d->EditLinkName->text(), QStringLiteral("张三"));
        d->EditLinkName->setText(QStringLiteral("张三丰"));
        d->EditSFCode->setText(QStringLiteral("330101"));
        d->cmdEnsure->click();
    });
    QVERIFY(EditALinker(contacts, 1));
    QCOMPARE(contacts.recordCount(), 1);
    QCOMPARE(contacts.text("Name"), QStringLiteral("张三丰"));
    QCOMPARE(contacts.text("SFCode"), QStringLiteral("330101"));
    QCOMPARE(contacts.text("WorkTel"), QStringLiteral("123"));
}

void TstClient::regionPickerCities()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    // The program folder brings provinces but no cities.
    QVERIFY(count(d, "select count(*) from TCustprovince") > 0);
    QCOMPARE(count(d, "select count(*) from TCustcity"), 0);

    TfrmCustAreaSelect frm;
    QVERIFY(frm.ReadyData());
    QCOMPARE(frm.windowTitle(), QStringLiteral("全国区县选择"));
    QVERIFY(frm.provinces().recNo() >= 0);
    // The second province, so the final check can show that the first one lists none of these
    // cities.
    frm.provinces().setRecNo(1);
    const QString province = frm.provinces().text("province");
    const QString provinceID = frm.provinces().text("provinceID");

    // No city: 确认 does nothing.
    frm.cmdEnsureClick();
    // With no city, the confirm button leaves the chosen area empty.
    QVERIFY(frm.chosenArea().isEmpty());

    script.text(QStringLiteral("新城"));
    frm.cmdAddCityClick();
    QCOMPARE(script.shown().last().text, QStringLiteral("请输入新的地区名称："));
    // The prompt uses the same text as its label and as its title.
    QCOMPARE(script.shown().last().title, QStringLiteral("请输入新的地区名称："));
    const db::Rows city = d.query("select ID, cityID, city, father from TCustcity");
    QCOMPARE(city.size(), 1);
    // The first city gets ID 1 and the province's provinceID as its father.
    QCOMPARE(city.value(0, "ID").toLongLong(), 1);
    QCOMPARE(city.value(0, "cityID").toString(), QStringLiteral("000111"));
    QCOMPARE(city.value(0, "city").toString(), QStringLiteral("新城"));
    QCOMPARE(city.value(0, "father").toString(), provinceID);
    QCOMPARE(frm.cities().recordCount(), 1);

    script.text(QStringLiteral("第二城"));
    frm.cmdAddCityClick();
    // The next city gets ID 2, one more than the highest ID.
    QCOMPARE(d.scalar("select ID from TCustcity where city='第二城'").toLongLong(), 2);

    // A cancelled or empty answer adds nothing.
    script.text(QStringLiteral("不要"), false).text(QString());
    frm.cmdAddCityClick();
    frm.cmdAddCityClick();
    QCOMPARE(count(d, "select count(*) from TCustcity"), 2);

    // Rename the current city.
    frm.cities().setRecNo(0);
    const QString before = frm.cities().text("city");
    script.text(QStringLiteral("改名城"));
    frm.cmdEditCityClick();
    // Renaming keeps the row count but leaves no row with the old name.
    QCOMPARE(count(d, "select count(*) from TCustcity where city=?", {before}), 0);
    QCOMPARE(count(d, "select count(*) from TCustcity where city='改名城'"), 1);

    // Delete asks first; No keeps the city.
    frm.cities().setRecNo(0);
    const QString doomed = frm.cities().text("city");
    script.no();
    frm.cmdDeleteCityClick();
    // Answering No keeps both cities.
    QCOMPARE(count(d, "select count(*) from TCustcity"), 2);
    script.yes();
    frm.cmdDeleteCityClick();
    QVERIFY(script.showed(QStringLiteral("您确认删除选定地区信息吗？")));
    QCOMPARE(count(d, "select count(*) from TCustcity where city=?", {doomed}), 0);
    // After the delete, the city list holds the one remaining city.
    QCOMPARE(frm.cities().recordCount(), 1);

    frm.cities().setRecNo(0);
    const QString remaining = frm.cities().text("city");
    frm.cmdEnsureClick();
    // The chosen area is the province, a backslash and the city.
    QCOMPARE(frm.chosenArea(), province + QStringLiteral("\\") + remaining);

    // Other provinces do not list it.
    frm.provinces().setRecNo(0);
    // The first province lists no city, since both cities were added under the second.
    QCOMPARE(frm.cities().recordCount(), 0);
    grabIfAsked(&frm, QStringLiteral("region_picker.png"));
}

void TstClient::newCityIdIsOneMoreThanHighest()
{
    testsupport::ProgramFolder folder;
    db::Database &d = folder.db();
    d.execute("insert into TCustcity (ID, cityID, city, father) values (41, '1', '甲', '01')");
    d.execute("insert into TCustcity (ID, cityID, city, father) values (7, '1', '乙', '01')");
    // With IDs 41 and 7, the new ID is 42, the highest plus one; it is neither the count plus one
    // (3) nor the last inserted plus one (8).
    QCOMPARE(custarea::addCity(d, QStringLiteral("丙"), QStringLiteral("02")), qint64(42));
    QCOMPARE(d.scalar("select father from TCustcity where ID=42").toString(), QStringLiteral("02"));
    // A failing write adds nothing.
    QVERIFY_THROWS_EXCEPTION(db::DbError, custarea::addCity(d, QString(300, QLatin1Char('x')), "02"));
    QCOMPARE(count(d, "select count(*) from TCustcity"), 3);

    // Picked from the editor: the chosen area replaces the location.
    const db::Rows first = d.query("select province, provinceID from TCustprovince order by province limit 1");
    // A city under the first province by name, so the picker opened from the editor lists it as
    // row 0.
    custarea::addCity(d, QStringLiteral("丁"), first.value(0, "provinceID").toString());
    dlg::Script script;
    TfrmClient frm;
    QVERIFY(frm.ReadyData(-1));
    frm.cmbAreaClass->setCurrentIndex(1);
    onNextDialog([](QWidget *w) {
        auto *picker = static_cast<TfrmCustAreaSelect *>(w);
        picker->cities().setRecNo(0);
        picker->cmdEnsureClick();
    });
    frm.sbCustCity->click();
    // The picked province and city replace the location text.
    QCOMPARE(frm.EditCity->text(), first.value(0, "province").toString() + QStringLiteral("\\丁"));
}

void TstClient::enterMovesToNextField()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    TfrmEditALinker dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.EditLinkName->setFocus();
    // Return in the name box moves the focus to the duty box and does not confirm the dialog.
    QTest::keyClick(dialog.EditLinkName, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.EditDuty);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.confirmed());

    TfrmClient frm;
    QVERIFY(frm.ReadyData(-1));
    frm.show();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    frm.EditName->setFocus();
    QTest::keyClick(frm.EditName, Qt::Key_Return);
    // In the editor, Return in the name box moves the focus to the code box and leaves the window
    // open.
    QCOMPARE(QApplication::focusWidget(), frm.EditCode);
    QVERIFY(frm.isVisible());
}

// Another program holding a long write: the save waits out the busy timeout, says the
// database is in use and that nothing was written, and goes through once it is free.
void TstClient::saveMeetingALongWriteSaysTryAgain()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    d.execute("insert into TBuy (Name, Code, ClientType, UserType, AreaClass) values ('远航贸易', 'YH', 1, 0, 0)");
    const qint64 id = d.lastInsertId();
    d.execute("insert into TBuyLinker (MainID, Name) values (?, '甲')", {id});

    TfrmClient frm;
    QVERIFY(frm.ReadyData(int(id)));
    frm.EditDesp->setText(QStringLiteral("备注"));
    {
        auto other = db::Database::open(folder.file(QStringLiteral("DB/ZYDB.dat")), db::Database::configuredKey());
        // BEGIN IMMEDIATE takes the write lock at once, so the save meets a held write for its
        // whole busy timeout.
        other->execute(QStringLiteral("BEGIN IMMEDIATE"));
        other->execute(QStringLiteral("update TPara set EntName = '另一个程序'"));
        QVERIFY(!frm.SaveData());
        // The rollback frees the lock and drops the other program's TPara change.
        other->execute(QStringLiteral("ROLLBACK"));
    }
    // The busy message is the only text shown, and the remark was not written.
    QCOMPARE(script.texts(), QStringList{QString::fromUtf8(dlg::kDatabaseBusy)});
    QCOMPARE(count(d, "select count(*) from TBuy where Desp = '备注'"), 0);

    script.clear();
    // The same form saves once the lock is free, with no change needed to its fields.
    QVERIFY(frm.SaveData());
    QCOMPARE(count(d, "select count(*) from TBuy where Desp = '备注'"), 1);
}

QTEST_MAIN(TstClient)
#include "tst_client.moc"
