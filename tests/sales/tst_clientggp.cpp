// Demonstration customers and their spaces, and the start-up picker of the target
// customer.
#include "testsupport.h"

#include "ClientGGPData.h"
#include "DataGrid.h"
#include "uCLientList.h"
#include "uClientGGP.h"
#include "uOpeners.h"
#include "uSelectYSClient.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>

namespace {

using testsupport::count;
using testsupport::onNextDialog;

// Inserts one TGGP space in which only the code and the address vary; the media type, style,
// district and the size '6×3' are fixed, which is why later checks can expect that size in the
// grid. Returns the new row's id, which is the id the ClientGGP link rows refer to.
qint64 addSpace(db::Database &d, const QString &code, const QString &address)
{
    d.execute("insert into TGGP (GGPCode, MideaType, MideaStyle, AreaClass, Address, [Size]) values (?, '灯箱', '喷绘',"
              " '西湖区', ?, '6×3')",
              {code, address});
    return d.lastInsertId();
}

// Picks the customer of this name in the customer picker that opens next.
void pickCustomer(const QString &name)
{
    // The handler runs against the customer list dialog that opens next, so it must be set up
    // before the button that opens that dialog is clicked.
    onNextDialog([name](QWidget *w) {
        auto *picker = qobject_cast<TfrmCLientList *>(w);
        QVERIFY(picker);
        RecordSet &list = picker->list();
        // Every row is compared; if several rows carry the name, the last one stays current, and
        // if none does, the current row is left as it was.
        for (int row = 0; row < list.recordCount(); ++row)
            if (list.value(row, "Name").toString() == name)
                list.setRecNo(row);
        // The choice goes through the picker's own select handler, the same way a click on its
        // button would.
        picker->cmdSelectClick();
    });
}

}  // namespace

// init gives each test a fresh program folder and database, and cleanup puts back the global
// SelectOneGGP picker, because several tests replace it with a stub.
class TstClientGGP : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void customersListedOnceEach();
    void sameSpaceTwiceGivesTwoRows();
    void removingACustomerTakesItsSpacesOnly();
    void removalIsAllOrNothing();
    void needsACustomerFirst();
    void picker();
    void pickerWithoutDatabase();
    void screenshots();

private:
    db::Database &db() { return m_folder->db(); }
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    // The SelectOneGGP function as it was before the test, restored in cleanup.
    std::function<bool(int &, QString &, QString &)> m_savedPicker;
};

void TstClientGGP::init()
{
    m_folder = std::make_unique<testsupport::ProgramFolder>();
    m_savedPicker = openers::SelectOneGGP;
}

void TstClientGGP::cleanup()
{
    openers::SelectOneGGP = m_savedPicker;
    m_folder.reset();
}

// The title of GroupBox2 follows the current customer, and a customer can be added to the
// demonstration list only once; the list is read back in name order.
void TstClientGGP::customersListedOnceEach()
{
    testsupport::addCustomer(db(), "华东广告");
    testsupport::addCustomer(db(), "北方传媒");
    dlg::Script script;
    TfrmClientGGP frm;
    frm.ReadyData();
    QCOMPARE(frm.GroupBox2->title(), QStringLiteral("顾客XXX设定的演示广告位"));

    pickCustomer("华东广告");
    frm.Button1Click();
    pickCustomer("北方传媒");
    frm.Button1Click();
    // Neither of the first two adds shows a message.
    QVERIFY(script.texts().isEmpty());
    QCOMPARE(testsupport::columnTexts(frm.customers(), "ClientName"), (QStringList{"北方传媒", "华东广告"}));
    QCOMPARE(frm.GroupBox2->title(), QStringLiteral("顾客[北方传媒]的演示广告位"));   // the one just added

    pickCustomer("华东广告");
    frm.Button1Click();
    // The third add is refused with a message, and the table still holds two rows.
    QCOMPARE(script.texts(), QStringList{"选定客户记录已经存在！"});
    QCOMPARE(count(db(), "select count(*) from NeedGLClient"), 2);

    // The name is a copy taken when the customer was added.
    db().execute("update TBuy set Name='华东广告集团' where Name='华东广告'");
    // TBuy is renamed, yet the reloaded list shows the old name, because NeedGLClient keeps its
    // own copy of the name.
    frm.ReadyData();
    QCOMPARE(testsupport::columnTexts(frm.customers(), "ClientName"), (QStringList{"北方传媒", "华东广告"}));
}

// Spaces are not checked for duplicates: picking the same space twice stores two link rows, and
// both appear in the grid with the code, address and size of the TGGP row.
void TstClientGGP::sameSpaceTwiceGivesTwoRows()
{
    const qint64 customer = testsupport::addCustomer(db(), "华东广告");
    const qint64 space = addSpace(db(), "A-01", "人民路口");
    QCOMPARE(clientggp::addCustomer(db(), customer, "华东广告"), clientggp::AddResult::Added);
    int asked = 0;
    // The stub counts its calls and fills all three out-parameters; returning true reports that a
    // space was chosen.
    openers::SelectOneGGP = [&](int &id, QString &code, QString &address) {
        ++asked;
        id = int(space);
        code = "A-01";
        address = "人民路口";
        return true;
    };
    dlg::Script script;
    TfrmClientGGP frm;
    frm.ReadyData();
    frm.Button2Click();
    frm.Button2Click();
    QCOMPARE(asked, 2);
    QCOMPARE(count(db(), "select count(*) from NeedGLClientGGP where ClientID=? and GGPID=?", {customer, space}), 2);
    TDataGrid *grid = frm.DBGridEh1;
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->displayText(0, 0), QStringLiteral("A-01"));
    QCOMPARE(grid->displayText(0, grid->findColumnByField("Address")), QStringLiteral("人民路口"));
    QCOMPARE(grid->displayText(0, grid->findColumnByField("ASize")), QStringLiteral("6×3"));

    // Deleting one of them leaves the other.
    script.yes();
    // The confirmation names the address of the current space, and Yes removes only that one link
    // row from the database and from the list.
    frm.Button3Click();
    QCOMPARE(script.texts(), QStringList{"您确认删除选定广告位[人民路口]吗？"});
    QCOMPARE(frm.spaces().recordCount(), 1);
    QCOMPARE(count(db(), "select count(*) from NeedGLClientGGP"), 1);

    // Nothing to pick from: the button is off.
    openers::SelectOneGGP = nullptr;
    // This form is built after the picker was cleared, and no ReadyData is called, so Button2 is
    // already disabled when the form is constructed.
    TfrmClientGGP bare;
    QVERIFY(!bare.Button2->isEnabled());
}

// Removing a customer deletes its NeedGLClient row and every link row it owns, including
// duplicates, while other customers' links and the TBuy rows stay.
void TstClientGGP::removingACustomerTakesItsSpacesOnly()
{
    const qint64 a = testsupport::addCustomer(db(), "华东广告");
    const qint64 b = testsupport::addCustomer(db(), "北方传媒");
    const qint64 space = addSpace(db(), "A-01", "人民路口");
    clientggp::addCustomer(db(), a, "华东广告");
    clientggp::addCustomer(db(), b, "北方传媒");
    clientggp::addSpace(db(), a, space);
    clientggp::addSpace(db(), a, space);
    clientggp::addSpace(db(), b, space);

    dlg::Script script;
    TfrmClientGGP frm;
    frm.ReadyData();
    // The list is in name order (北方传媒, 华东广告), so row 1 is 华东广告.
    frm.customers().setRecNo(1);   // 华东广告
    script.no();
    // After No the customer row is still there; the same question is asked again before the Yes.
    frm.Button4Click();
    QCOMPARE(count(db(), "select count(*) from NeedGLClient"), 2);
    script.yes();
    frm.Button4Click();
    QCOMPARE(script.texts(), (QStringList{"您确认删除选定客户[华东广告]的演示广告位定义吗？",
                                          "您确认删除选定客户[华东广告]的演示广告位定义吗？"}));
    QCOMPARE(count(db(), "select count(*) from NeedGLClientGGP where ClientID=?", {a}), 0);
    QCOMPARE(count(db(), "select count(*) from NeedGLClientGGP where ClientID=?", {b}), 1);
    QCOMPARE(count(db(), "select count(*) from NeedGLClient"), 1);
    QCOMPARE(count(db(), "select count(*) from TBuy"), 2);   // the customers themselves stay
    QCOMPARE(testsupport::columnTexts(frm.customers(), "ClientName"), QStringList{"北方传媒"});
}

// A trigger makes the delete of the customer row fail; the failure message is shown, and the space
// link is still there both in the database and in the form's list.
void TstClientGGP::removalIsAllOrNothing()
{
    const qint64 a = testsupport::addCustomer(db(), "华东广告");
    const qint64 space = addSpace(db(), "A-01", "人民路口");
    clientggp::addCustomer(db(), a, "华东广告");
    clientggp::addSpace(db(), a, space);
    // The customer's row cannot be removed: its spaces must stay as well.
    db().execute("create trigger KeepCustomer before delete on NeedGLClient begin select raise(abort, 'kept'); end");

    dlg::Script script;
    TfrmClientGGP frm;
    frm.ReadyData();
    frm.Button4Click();
    QCOMPARE(script.texts().last(), QStringLiteral("删除数据失败！"));
    QCOMPARE(count(db(), "select count(*) from NeedGLClientGGP"), 1);
    QCOMPARE(frm.spaces().recordCount(), 1);
}

void TstClientGGP::needsACustomerFirst()
{
    int asked = 0;
    // The comma expression counts the call and returns false; the test expects it never to be
    // reached.
    openers::SelectOneGGP = [&](int &, QString &, QString &) { return ++asked, false; };
    dlg::Script script;
    TfrmClientGGP frm;
    frm.ReadyData();
    // With no customer, adding a space only shows the hint, and the picker is never called.
    frm.Button2Click();
    QCOMPARE(script.texts(), QStringList{"请首先增加或选定演示的顾客对象！"});
    QCOMPARE(asked, 0);
    frm.Button3Click();   // no space: nothing asked
    frm.Button4Click();   // no customer: nothing asked
    QCOMPARE(script.texts().size(), 1);
}

// SelectYSClient lists the NeedGLClient rows by name; customer 99 has no TBuy row but is listed
// all the same.
void TstClientGGP::picker()
{
    const qint64 a = testsupport::addCustomer(db(), "华东广告");
    clientggp::addCustomer(db(), a, "华东广告");
    clientggp::addCustomer(db(), 99, "北方传媒");

    int id = -5;
    QString name = "旧";
    onNextDialog([](QWidget *w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("选择演示目标客户"));
        qobject_cast<TfrmSelectYSClient *>(w)->cmdClose->click();
    });
    // Closing without a choice returns false and resets the out-parameters to 0 and an empty
    // string, whatever they held before.
    QVERIFY(!SelectYSClient(id, name));
    QCOMPARE(id, 0);
    QCOMPARE(name, QString());

    onNextDialog([](QWidget *w) {
        auto *picker = qobject_cast<TfrmSelectYSClient *>(w);
        picker->list().setRecNo(1);   // by name: 北方传媒, 华东广告
        picker->DBGridEh1->setFocus();
        // Return in the grid chooses the current row, here 华东广告, and hands back its client id.
        QTest::keyClick(picker->DBGridEh1, Qt::Key_Return);
    });
    QVERIFY(SelectYSClient(id, name));
    QCOMPARE(id, int(a));
    QCOMPARE(name, QStringLiteral("华东广告"));

    // An empty list: 选中 does nothing.
    db().execute("delete from NeedGLClient");
    onNextDialog([](QWidget *w) {
        auto *picker = qobject_cast<TfrmSelectYSClient *>(w);
        // With no rows the select button leaves the dialog open; reject is what closes it, and the
        // call then returns false.
        picker->cmdSelect->click();
        QVERIFY(picker->isVisible());
        picker->reject();
    });
    QVERIFY(!SelectYSClient(id, name));
}

// When the list cannot be read, no picker is shown, an error message appears and the
// out-parameters keep their values.
void TstClientGGP::pickerWithoutDatabase()
{
    dlg::Script script;
    int id = 7;
    QString name = "原值";
    // An unreadable list: not shown, the values untouched.
    db().execute("drop table NeedGLClient");
    QVERIFY(!SelectYSClient(id, name));
    QCOMPARE(id, 7);
    QCOMPARE(name, QStringLiteral("原值"));
    QCOMPARE(script.texts(), QStringList{"读取数据发生错误！"});

    // Once the connection is closed, both calls fail and each adds one message, three in all;
    // afterwards no top-level window may remain visible.
    m_folder->dm->closeConnection();
    QVERIFY(!SelectYSClient(id, name));
    QVERIFY(!ShowClientGGP());
    QCOMPARE(script.texts().size(), 3);
    QCOMPARE(id, 7);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

// The form and the picker are each passed with a file name to grabIfAsked, and their contents are
// checked: the title follows the single customer, and both of its spaces are listed.
void TstClientGGP::screenshots()
{
    const qint64 a = testsupport::addCustomer(db(), "杭州星光广告有限公司");
    clientggp::addCustomer(db(), a, "杭州星光广告有限公司");
    clientggp::addSpace(db(), a, addSpace(db(), "HZ-0001", "延安路与庆春路交叉口"));
    clientggp::addSpace(db(), a, addSpace(db(), "HZ-0002", "文三路数码港东侧"));
    TfrmClientGGP frm;
    frm.ReadyData();
    frm.resize(1000, 480);
    testsupport::grabIfAsked(&frm, "clientggp.png");
    QCOMPARE(frm.GroupBox2->title(), QStringLiteral("顾客[杭州星光广告有限公司]的演示广告位"));
    QCOMPARE(frm.spaces().recordCount(), 2);

    TfrmSelectYSClient picker;
    // ReadyDepart loads the picker's list; it lists the one demonstration customer.
    QVERIFY(picker.ReadyDepart());
    testsupport::grabIfAsked(&picker, "selectysclient.png");
    QCOMPARE(picker.list().recordCount(), 1);
}

QTEST_MAIN(TstClientGGP)
#include "tst_clientggp.moc"
