// The customer list and its pickers: which rows it shows, the filters (typed text
// taken literally), the delete refusal, and what the pickers hand back.
#include "testsupport.h"
#include "Dialogs.h"

#include "DataGrid.h"
#include "uCLientList.h"
#include "uClient.h"
#include "uPub.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Defaults make a formal customer: region 0, ClientType 1, UserType 0. A null QVariant stores
// NULL, which fillCustomers uses for the empty user type.
qint64 addCustomer(db::Database &d, const QString &name, const QString &code, int areaClass = 0,
                   const QVariant &clientType = 1, const QVariant &userType = 0)
{
    d.execute("insert into TBuy (Name, Code, AreaClass, ClientType, UserType) values (?, ?, ?, ?, ?)",
              {name, code, areaClass, clientType, userType});
    return d.lastInsertId();
}

// The fixture's customers, plus rows the list must never show.
void fillCustomers(db::Database &d)
{
    addCustomer(d, QStringLiteral("华东广告有限公司"), QStringLiteral("CDGG"), 0);
    addCustomer(d, QStringLiteral("O'Brien Media"), QStringLiteral("OBM"), 1);
    addCustomer(d, QStringLiteral("百分百%传媒"), QStringLiteral("BFB"), 1);
    addCustomer(d, QStringLiteral("香港_公司"), QStringLiteral("XG_GS"), 2);
    addCustomer(d, QStringLiteral("广告意向"), QStringLiteral("GGYX"), 0, 0, 0);           // prospect
    addCustomer(d, QStringLiteral("广告其他用户"), QStringLiteral("GGQT"), 0, 1, 1);       // user type 1
    addCustomer(d, QStringLiteral("广告空用户"), QStringLiteral("GGKY"), 0, 1, QVariant()); // user type empty
}

// The Name column of every row, in list order.
QStringList names(RecordSet &list)
{
    return testsupport::columnTexts(list, "Name");
}

using testsupport::onNextDialog;

}  // namespace

// Each test builds its own ProgramFolder, so the tests share no data.
class TstClientList : public QObject {
    Q_OBJECT
private slots:
    void listsFormalCustomersOnlyByCode();
    void filters_data();
    void filters();
    void deleteRefusedWhileContractUsesCustomer();
    void emptyListMessages();
    void pickers();
    void valuesShowWholeWhenOpened();
    void titleClickSortsWithSharedToggle();
    void requeriesAfterAdd();
    void screenshot();
};

// Only the four formal rows are listed, ordered by code (BFB, CDGG, OBM, XG_GS); in Manage mode
// the select button is hidden and add is shown.
void TstClientList::listsFormalCustomersOnlyByCode()
{
    testsupport::ProgramFolder folder;
    fillCustomers(folder.db());
    TfrmCLientList frm(TfrmCLientList::Mode::Manage);
    QVERIFY(frm.ReadyData());
    QCOMPARE(names(frm.list()), (QStringList{QStringLiteral("百分百%传媒"), QStringLiteral("华东广告有限公司"),
                                             QStringLiteral("O'Brien Media"), QStringLiteral("香港_公司")}));
    QCOMPARE(frm.windowTitle(), QStringLiteral("客户信息管理"));
    QVERIFY(!frm.cmdSelect->isVisibleTo(&frm));
    QVERIFY(frm.cmdAdd->isVisibleTo(&frm));
    // The region class shows as the list names it.
    const int area = frm.DBGridEh1->findColumnByField("AreaClass");
    // Row 0 is 百分百%传媒, stored with AreaClass 1, and the grid shows it by name instead of the
    // number.
    QCOMPARE(frm.DBGridEh1->displayText(0, area), QStringLiteral("国内其他地区"));
}

void TstClientList::filters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("area");   // index of 区域类别; 3 = 全部
    QTest::addColumn<QStringList>("expected");
    // 广告 finds one row because the three other names with 广告 are the rows the list leaves out.
    QTest::newRow("name part") << QStringLiteral("广告") << 3 << QStringList{QStringLiteral("华东广告有限公司")};
    // Lower-case dg matches the code CDGG, so codes are searched as well and case does not matter.
    QTest::newRow("code part, any case") << QStringLiteral("dg") << 3 << QStringList{QStringLiteral("华东广告有限公司")};
    QTest::newRow("quote matches literally") << QStringLiteral("O'B") << 3 << QStringList{QStringLiteral("O'Brien Media")};
    QTest::newRow("lone quote") << QStringLiteral("'") << 3 << QStringList{QStringLiteral("O'Brien Media")};
    QTest::newRow("percent literal") << QStringLiteral("%") << 3 << QStringList{QStringLiteral("百分百%传媒")};
    QTest::newRow("underscore literal") << QStringLiteral("_") << 3 << QStringList{QStringLiteral("香港_公司")};
    // Region indexes 1 and 2 pick the rows stored with AreaClass 1 and 2; the results keep the
    // order by code.
    QTest::newRow("other provinces") << QString() << 1
                                     << QStringList{QStringLiteral("百分百%传媒"), QStringLiteral("O'Brien Media")};
    QTest::newRow("abroad") << QString() << 2 << QStringList{QStringLiteral("香港_公司")};
    QTest::newRow("text and area") << QStringLiteral("O") << 1 << QStringList{QStringLiteral("O'Brien Media")};
    // Text that holds a quote, a statement separator and a comment marker matches no row, and the
    // later count shows TBuy still has its seven rows.
    QTest::newRow("nothing matches") << QStringLiteral("'; drop table TBuy; --") << 3 << QStringList{};
}

void TstClientList::filters()
{
    QFETCH(QString, text);
    QFETCH(int, area);
    QFETCH(QStringList, expected);
    testsupport::ProgramFolder folder;
    dlg::Script script;
    fillCustomers(folder.db());

    // The same filter in the manage window and in the picker.
    for (auto mode : {TfrmCLientList::Mode::Manage, TfrmCLientList::Mode::Select}) {
        TfrmCLientList frm(mode);
        QVERIFY(frm.ReadyData());
        frm.EditName->setText(text);
        frm.cmbAreaType->setCurrentIndex(area);
        frm.cmdQueryClick();
        QCOMPARE(names(frm.list()), expected);
    }
    // No filter shows a message.
    QVERIFY(script.texts().isEmpty());
    QCOMPARE(folder.db().scalar("select count(*) from TBuy").toInt(), 7);
}

// A customer that a TContract row refers to cannot be deleted; a free one can, after a Yes, and
// its TBuyLinker contact row stays.
void TstClientList::deleteRefusedWhileContractUsesCustomer()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    db::Database &d = folder.db();
    const qint64 used = addCustomer(d, QStringLiteral("甲公司"), QStringLiteral("A"));
    const qint64 free = addCustomer(d, QStringLiteral("乙公司"), QStringLiteral("B"));
    d.execute("insert into TBuyLinker (MainID, Name) values (?, '联系人')", {free});
    d.execute("insert into TContract (BillID, ClientID) values ('C201101010001', ?)", {used});

    TfrmCLientList frm(TfrmCLientList::Mode::Manage);
    QVERIFY(frm.ReadyData());
    frm.list().setRecNo(0);
    // The list is in code order, so row 0 is 甲公司 (code A).
    QCOMPARE(frm.list().integer("ID"), used);
    frm.cmdDeleteClick();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("选定顾客资料已经在交易信息中使用，不能删除！")});
    QCOMPARE(d.scalar("select count(*) from TBuy").toInt(), 2);

    // Free customer: asks with its name; No keeps it, Yes deletes it (its contacts stay).
    script.clear();
    frm.list().setRecNo(1);
    script.no();
    frm.cmdDeleteClick();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("您确认删除选定信息[乙公司]吗？")});
    QCOMPARE(d.scalar("select count(*) from TBuy").toInt(), 2);
    script.yes();
    frm.cmdDeleteClick();
    QCOMPARE(d.scalar("select count(*) from TBuy where ID=?", {free}).toInt(), 0);
    QCOMPARE(names(frm.list()), QStringList{QStringLiteral("甲公司")});
    QCOMPARE(d.scalar("select count(*) from TBuyLinker").toInt(), 1);

    // A check that cannot run refuses the delete.
    script.clear();
    // Without TContract the use check cannot run, so the delete is refused with an error and the
    // count stays 1.
    d.execute("drop table TContract");
    frm.list().setRecNo(0);
    frm.cmdDeleteClick();
    QCOMPARE(script.texts(), QStringList{QStringLiteral("删除顾客资料发生错误!")});
    QCOMPARE(d.scalar("select count(*) from TBuy").toInt(), 1);
}

// On an empty list, edit and delete each show a message, select shows none, and nothing is chosen.
void TstClientList::emptyListMessages()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    TfrmCLientList frm(TfrmCLientList::Mode::SelectOrEdit);
    QVERIFY(frm.ReadyData());
    frm.cmdEditClick();
    frm.cmdDeleteClick();
    frm.cmdSelectClick();
    QCOMPARE(script.texts(), (QStringList{QStringLiteral("没有资料可查看/修改！"), QStringLiteral("没有可删除的信息！")}));
    QVERIFY(!frm.chosen());

    // A failing query leaves an empty list and says so.
    script.clear();
    // The text passed to ReadyData is appended to the list's query; a condition on a missing
    // column makes the query fail, so ReadyData returns false, shows the read error and leaves an
    // empty list.
    QVERIFY(!frm.ReadyData(QStringLiteral(" and NoSuchColumn=1")));
    QCOMPARE(script.texts(), QStringList{QStringLiteral("读取数据发生错误！")});
    QCOMPARE(frm.list().recordCount(), 0);
}

// SelectClient opens the list as a picker with only select and close; SelectOrEditClient opens it
// with every button and the manage title.
void TstClientList::pickers()
{
    testsupport::ProgramFolder folder;
    dlg::Script script;
    const qint64 id = addCustomer(folder.db(), QStringLiteral("甲公司"), QStringLiteral("A"));

    // Closed without a choice: false, with 0 and empty text.
    int clientID = 5;
    QString name = QStringLiteral("old");
    onNextDialog([](QWidget *w) {
        auto *frm = static_cast<TfrmCLientList *>(w);
        QCOMPARE(frm->windowTitle(), QStringLiteral("选择受让人信息"));
        QVERIFY(!frm->cmdAdd->isVisible());
        QVERIFY(!frm->cmdEdit->isVisible());
        QVERIFY(!frm->cmdDelete->isVisible());
        QVERIFY(frm->cmdSelect->isVisible());
        // Closing resets the id to 0 and the name to empty, like the demonstration picker does.
        frm->cmdCLose->click();
    });
    QVERIFY(!SelectClient(clientID, name));
    QCOMPARE(clientID, 0);
    QVERIFY(name.isEmpty());

    // A double click (row activation) chooses the row.
    onNextDialog([](QWidget *w) {
        auto *frm = static_cast<TfrmCLientList *>(w);
        // Row activation chooses row 0, just as the select button does.
        emit frm->DBGridEh1->rowActivated(0);
    });
    QVERIFY(SelectClient(clientID, name));
    QCOMPARE(clientID, int(id));
    QCOMPARE(name, QStringLiteral("甲公司"));

    onNextDialog([](QWidget *w) {
        auto *frm = static_cast<TfrmCLientList *>(w);
        QCOMPARE(frm->windowTitle(), QStringLiteral("客户信息管理"));
        for (QPushButton *b : {frm->cmdAdd, frm->cmdEdit, frm->cmdDelete, frm->cmdSelect, frm->cmdCLose})
            QVERIFY(b->isVisible());
        frm->cmdSelect->click();
    });
    clientID = 0;
    QVERIFY(SelectOrEditClient(clientID, name));
    QCOMPARE(clientID, int(id));

    // The list cannot be read: not shown, arguments untouched.
    folder.db().execute("drop table TBuy");
    clientID = 7;
    name = QStringLiteral("keep");
    QVERIFY(!SelectClient(clientID, name));
    QCOMPARE(clientID, 7);
    QCOMPARE(name, QStringLiteral("keep"));
    QVERIFY(!ShowClientList());
    QVERIFY(script.showed(QStringLiteral("读取数据发生错误！")));
}

void TstClientList::valuesShowWholeWhenOpened()
{
    // Opened as the menu and the pickers open it, every phone number reads whole.
    testsupport::ProgramFolder folder;
    dlg::Script script;
    const qint64 id = addCustomer(folder.db(), QStringLiteral("甲公司"), QStringLiteral("A"));
    folder.db().execute("update TBuy set Tel='0574-87770012', Mobile='13905740000123', LinkName='欧阳建国先生'"
                        " where ID=?",
                        {id});
    QStringList cut;
    onNextDialog([&cut](QWidget *w) {
        auto *frm = static_cast<TfrmCLientList *>(w);
        TDataGrid *g = frm->DBGridEh1;
        // A cell is taken to be cut when eliding its text to the column width, less twice the
        // focus-frame margin plus one pixel on each side, changes the text.
        const int margins = 2 * (g->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, g) + 1);
        for (const char *field : {"Tel", "Mobile", "LinkName"}) {
            const int c = g->findColumnByField(QLatin1String(field));
            const QString text = g->displayText(0, c);
            if (g->fontMetrics().elidedText(text, Qt::ElideRight, g->columnWidth(c) - margins) != text)
                cut << text;
        }
        frm->cmdCLose->click();
    });
    // The list is opened as the menu opens it; the handler closes it, and the call still returns
    // true.
    QVERIFY(ShowClientList());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(' ')));
}

void TstClientList::titleClickSortsWithSharedToggle()
{
    testsupport::ProgramFolder folder;
    fillCustomers(folder.db());
    TfrmCLientList frm(TfrmCLientList::Mode::Manage);
    QVERIFY(frm.ReadyData());
    // SortAscending is a shared flag that each title click flips, so starting from false the first
    // click sorts ascending.
    SortAscending = false;
    const int nameColumn = frm.DBGridEh1->findColumnByField("Name");
    emit frm.DBGridEh1->titleClicked(nameColumn);
    QVERIFY(SortAscending);
    QCOMPARE(frm.list().value(0, "Name").toString(), QStringLiteral("O'Brien Media"));   // ASCII before GBK
    emit frm.DBGridEh1->titleClicked(nameColumn);
    QVERIFY(!SortAscending);
    // The second click sorts descending, so the first row is then 香港_公司.
    QCOMPARE(frm.list().value(0, "Name").toString(), QStringLiteral("香港_公司"));
}

// After a customer is added, the list is read again without the filter, although the filter box
// keeps its text.
void TstClientList::requeriesAfterAdd()
{
    testsupport::ProgramFolder folder;
    fillCustomers(folder.db());
    dlg::Script script;
    TfrmCLientList frm(TfrmCLientList::Mode::Manage);
    QVERIFY(frm.ReadyData());
    const int whole = frm.list().recordCount();
    frm.EditName->setText(QStringLiteral("华东"));
    frm.cmdQueryClick();
    QCOMPARE(frm.list().recordCount(), 1);

    // The editor gets a name and one contact before it is confirmed; if it is still open after the
    // confirm, it is rejected so the modal loop ends.
    testsupport::onNextModal([](QWidget *w) {
        auto *editor = qobject_cast<TfrmClient *>(w);
        QVERIFY(editor);
        editor->EditName->setText(QStringLiteral("新开户公司"));
        LinkerFields contact;
        contact.Name = QStringLiteral("张三");
        editor->record().addContact(contact);
        editor->cmdEnsure->click();
        if (editor->isVisible())
            editor->reject();
    });
    frm.cmdAdd->click();
    // Adding must show no message; the texts are printed if any was shown.
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.texts().join('|')));
    // the whole list again, the new customer in it; the filter box keeps its text
    QCOMPARE(frm.list().recordCount(), whole + 1);
    QVERIFY(names(frm.list()).contains(QStringLiteral("新开户公司")));
    QCOMPARE(frm.EditName->text(), QStringLiteral("华东"));
}

void TstClientList::screenshot()
{
    QV_SHOT_TOOL(dir);
    testsupport::ProgramFolder folder;
    fillCustomers(folder.db());
    TfrmCLientList frm(TfrmCLientList::Mode::SelectOrEdit);
    QVERIFY(frm.ReadyData());
    // The form is shown and pending events are processed before the grab, so the image has the
    // window as laid out.
    frm.show();
    QApplication::processEvents();
    frm.grab().save(dir + QStringLiteral("/client_list.png"));
}

QTEST_MAIN(TstClientList)
#include "tst_clientlist.moc"
